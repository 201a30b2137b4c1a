#include "charts/DiagramObjectsContainer.h"

#include "charts/BaseDiagramObject.h"

#include <algorithm>
#include <cmath>

namespace {

// A scaling factor that is not a positive finite number counts as 1: it would make pages infinite.
double usableScalingFactor(float factor)
{
    return (std::isfinite(factor) && factor > 0.0f) ? double(factor) : 1.0;
}

} // namespace

std::size_t DiagramObjectsContainer::IndexKeyHash::operator()(const IndexKey& key) const noexcept
{
    std::size_t h = key.type.hash_code();
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const void* p : key.info.fromObjects)
        mix(std::hash<const void*>()(p));
    mix(0x51);
    for (const void* p : key.info.toObjects)
        mix(std::hash<const void*>()(p));
    mix(std::hash<qint64>()(key.info.tag));
    return h;
}

DiagramObjectsContainer::DiagramObjectsContainer() = default;

DiagramObjectsContainer::~DiagramObjectsContainer()
{
    // Objects outlive the container only when someone else holds them; they lose their host.
    for (const auto& object : m_objects)
        object->setHostObjectsContainer(nullptr);
    for (auto* delegate : std::as_const(m_delegates))
        delegate->m_registeredContainers.removeAll(this);
}

// ---- Objects ----

void DiagramObjectsContainer::addDiagramObject(const std::shared_ptr<BaseDiagramObject>& object)
{
    if (!object || m_sequence.contains(object.get()))
        return;
    // An object belongs to one container at a time.
    if (DiagramObjectsContainer* previous = object->hostObjectsContainer(); previous && previous != this)
        previous->removeDiagramObject(object.get(), true);
    object->setHostObjectsContainer(this);
    m_objects.push_back(object);
    m_sequence.insert(object.get(), m_nextSequence++);
    indexInsert(object.get(), object->comparisonInfo());
    object->objectPropertiesDidChange();
}

void DiagramObjectsContainer::removeDiagramObject(BaseDiagramObject* object)
{
    removeDiagramObject(object, true);
}

void DiagramObjectsContainer::detachObject(BaseDiagramObject* object, bool notify)
{
    if (notify)
        callSelectorForAllDelegates([object](auto* d) { d->objectWillBeDeleted(object); });
    if (m_changedObjectsInTransaction)
        m_changedObjectsInTransaction->removeOne(object);
    object->willBeRemovedFromContainer();
    object->setHostObjectsContainer(nullptr);
    indexRemove(object, object->comparisonInfo());
    m_sequence.remove(object);
}

void DiagramObjectsContainer::removeDiagramObject(BaseDiagramObject* object, bool notify)
{
    if (!object || !m_sequence.contains(object))
        return;
    const auto it = std::find_if(m_objects.begin(), m_objects.end(), [object](const auto& o) { return o.get() == object; });
    const std::shared_ptr<BaseDiagramObject> keepAlive = *it;
    detachObject(object, notify);
    m_objects.erase(std::find_if(m_objects.begin(), m_objects.end(), [object](const auto& o) { return o.get() == object; }));
    if (notify)
        callSelectorForAllDelegates([object](auto* d) { d->objectHasBeenDeleted(object); });
}

void DiagramObjectsContainer::removeDiagramObjectsIf(const std::function<bool(const BaseDiagramObject*)>& shouldRemove,
                                                     bool notify)
{
    std::vector<std::shared_ptr<BaseDiagramObject>> removed;
    for (const auto& object : m_objects) {
        if (shouldRemove(object.get()))
            removed.push_back(object);
    }
    if (removed.empty())
        return;
    for (const auto& object : removed)
        detachObject(object.get(), notify);
    std::erase_if(m_objects, [this](const auto& o) { return !m_sequence.contains(o.get()); });
    if (notify) {
        for (const auto& object : removed)
            callSelectorForAllDelegates([o = object.get()](auto* d) { d->objectHasBeenDeleted(o); });
    }
}

bool DiagramObjectsContainer::containsObject(const BaseDiagramObject* object) const
{
    return m_sequence.contains(object);
}

std::shared_ptr<BaseDiagramObject> DiagramObjectsContainer::sharedObject(const BaseDiagramObject* object) const
{
    if (!containsObject(object))
        return {};
    return const_cast<BaseDiagramObject*>(object)->shared_from_this();
}

QList<BaseDiagramObject*> DiagramObjectsContainer::zOrderedObjects() const
{
    QList<BaseDiagramObject*> list;
    list.reserve(qsizetype(m_objects.size()));
    for (const auto& object : m_objects)
        list.append(object.get());
    std::stable_sort(list.begin(), list.end(),
                     [](const BaseDiagramObject* a, const BaseDiagramObject* b) { return a->zPosition() < b->zPosition(); });
    return list;
}

// ---- Comparison index ----

void DiagramObjectsContainer::indexInsert(BaseDiagramObject* object, const DiagramComparisonInfo& info)
{
    if (info.isNull())
        return;
    auto& bucket = m_index[IndexKey{std::type_index(typeid(*object)), info}];
    const quint64 seq = m_sequence.value(object);
    // Buckets stay in list order; a new object has the largest sequence and goes to the end.
    const auto pos = std::upper_bound(bucket.begin(), bucket.end(), seq,
                                      [this](quint64 s, const BaseDiagramObject* o) { return s < m_sequence.value(o); });
    bucket.insert(pos, object);
}

void DiagramObjectsContainer::indexRemove(BaseDiagramObject* object, const DiagramComparisonInfo& info)
{
    if (info.isNull())
        return;
    const auto it = m_index.find(IndexKey{std::type_index(typeid(*object)), info});
    if (it == m_index.end())
        return;
    std::erase(it->second, object);
    if (it->second.empty())
        m_index.erase(it);
}

void DiagramObjectsContainer::objectComparisonInfoDidChange(BaseDiagramObject* object, const DiagramComparisonInfo& previous)
{
    if (!containsObject(object))
        return;
    indexRemove(object, previous);
    indexInsert(object, object->comparisonInfo());
}

BaseDiagramObject* DiagramObjectsContainer::findDiagramObjectOfClass(std::type_index type,
                                                                     const DiagramComparisonInfo& info,
                                                                     const ExclusionSet* excluded) const
{
    if (info.isNull())
        return nullptr;
    const auto it = m_index.find(IndexKey{type, info});
    if (it == m_index.end())
        return nullptr;
    for (BaseDiagramObject* object : it->second) {
        if (excluded && excluded->contains(object))
            continue;
        if (object->isObjectForEqualComparisonInfo(info))
            return object;
    }
    return nullptr;
}

// ---- Transactions ----

void DiagramObjectsContainer::beginChanges()
{
    if (!m_changedObjectsInTransaction)
        m_changedObjectsInTransaction.emplace();
    ++m_beginTransactionCount;
}

void DiagramObjectsContainer::objectDidChange(BaseDiagramObject* object)
{
    if (m_beginTransactionCount > 0 && m_changedObjectsInTransaction) {
        m_changedObjectsInTransaction->append(object);
        return;
    }
    notifyChanged(DiagramObjectSet{object});
    handleChangeForObject(object);
}

void DiagramObjectsContainer::handleChangeForObject(BaseDiagramObject* object)
{
    object->updateLayerForZoomFactor(0.0f, true);
}

void DiagramObjectsContainer::endChanges()
{
    if (m_changedObjectsInTransaction && m_beginTransactionCount == 1) {
        while (!m_changedObjectsInTransaction->isEmpty()) {
            const DiagramObjectSet pass = *m_changedObjectsInTransaction;
            m_changedObjectsInTransaction->clear();
            for (BaseDiagramObject* object : pass)
                handleChangeForObject(object);
            // An object removed while the layers were updated is not reported.
            DiagramObjectSet alive;
            for (BaseDiagramObject* object : pass) {
                if (containsObject(object))
                    alive.append(object);
            }
            if (!alive.isEmpty())
                notifyChanged(alive);
        }
        m_changedObjectsInTransaction.reset();
    }
    --m_beginTransactionCount;
}

void DiagramObjectsContainer::notifyChanged(const DiagramObjectSet& objects)
{
    callSelectorForAllDelegates([&objects](auto* d) { d->objectsPropertiesDidChange(objects); });
}

// ---- Delegates ----

void DiagramObjectsContainer::addDelegate(DiagramObjectsContainerDelegateProtocol* delegate)
{
    if (!delegate || m_delegateSet.contains(delegate))
        return;
    m_delegates.append(delegate);
    m_delegateSet.insert(delegate);
    delegate->m_registeredContainers.append(this);
}

void DiagramObjectsContainer::removeDelegate(DiagramObjectsContainerDelegateProtocol* delegate)
{
    if (!m_delegateSet.remove(delegate))
        return;
    m_delegates.removeOne(delegate);
    delegate->m_registeredContainers.removeOne(this);
}

void DiagramObjectsContainer::callSelectorForAllDelegates(
    const std::function<void(DiagramObjectsContainerDelegateProtocol*)>& call)
{
    if (m_delegates.isEmpty())
        return;
    // A snapshot: delegates may come and go meanwhile; one that is destroyed is skipped.
    std::vector<std::pair<DiagramObjectsContainerDelegateProtocol*, std::weak_ptr<int>>> snapshot;
    snapshot.reserve(std::size_t(m_delegates.size()));
    for (auto* delegate : std::as_const(m_delegates))
        snapshot.emplace_back(delegate, delegate->m_lifeToken);
    for (auto& [delegate, alive] : snapshot) {
        if (!alive.expired())
            call(delegate);
    }
}

// ---- Bounds ----

QRectF DiagramObjectsContainer::boundsForAllObjects() const
{
    return boundsForAllObjectsWithZoomFactor(1.0f);
}

QRectF DiagramObjectsContainer::boundsForAllObjectsWithZoomFactor(float zoom) const
{
    if (m_objects.empty())
        return {};
    QRectF united;
    bool first = true;
    for (const auto& object : m_objects) {
        QRectF r = object->bounds();
        if (zoom != 1.0f)
            r = QRectF(r.x() * zoom, r.y() * zoom, r.width() * zoom, r.height() * zoom);
        if (first) {
            united = r;
            first = false;
        } else {
            // Edge by edge, so that a rectangle of zero width or height still counts.
            const double left = std::min(united.left(), r.left());
            const double bottom = std::min(united.top(), r.top());
            const double right = std::max(united.right(), r.right());
            const double top = std::max(united.bottom(), r.bottom());
            united = QRectF(left, bottom, right - left, top - bottom);
        }
    }
    return united;
}

void DiagramObjectsContainer::moveAllObjectsToBottomLeft()
{
    const QRectF b = boundsForAllObjects();
    const QPointF delta(-b.x(), -(b.y() + b.height()));
    for (const auto& object : ObjectList(m_objects))
        object->moveObjectByDelta(delta);
}

void DiagramObjectsContainer::centerAllObjects()
{
    const QRectF b = boundsForAllObjects();
    const QPointF delta(-(b.x() + b.width() * 0.5), -(b.y() + b.height() * 0.5));
    for (const auto& object : ObjectList(m_objects))
        object->moveObjectByDelta(delta);
}

// ---- Pagination ----

QSizeF DiagramObjectsContainer::pageSizeWithoutMarginsIncludingScaling(bool includingScaling) const
{
    if (!m_printInfo)
        return {};
    QSizeF size = m_printInfo->imageablePageBounds.size();
    if (includingScaling) {
        const double factor = usableScalingFactor(m_printInfo->scalingFactor);
        size = QSizeF(size.width() / factor, size.height() / factor);
    }
    return size;
}

QRectF DiagramObjectsContainer::pageBase() const
{
    if (m_objects.empty())
        return QRectF(0, 0, 200, 200);
    return boundsForAllObjects();
}

DiagramObjectsContainer::Grid DiagramObjectsContainer::pageGrid() const
{
    const QRectF b = pageBase();
    const QSizeF page = pageSizeWithoutMarginsIncludingScaling(true);
    Grid g{};
    g.pw = page.width();
    g.ph = page.height();
    if (!(g.pw > 0) || !(g.ph > 0)) {
        // No printable area: one page that is the chart itself.
        g.ox = b.x();
        g.oy = b.y();
        g.pw = std::max(b.width(), 1.0);
        g.ph = std::max(b.height(), 1.0);
        g.columns = g.rows = 1;
        return g;
    }
    g.ox = g.pw * std::floor(float(b.x() / g.pw));
    g.oy = g.ph * std::floor(float(b.y() / g.ph));
    // A chart of zero width or height on a page boundary still needs one column and row.
    g.columns = std::max<qint32>(1, qint32(std::ceil(float((b.width() + (b.x() - g.ox)) / g.pw))));
    g.rows = std::max<qint32>(1, qint32(std::ceil(float((b.height() + (b.y() - g.oy)) / g.ph))));
    return g;
}

QRectF DiagramObjectsContainer::singlePageRect() const
{
    const QRectF b = pageBase();
    if (!m_printInfo)
        return b;
    const QSizeF page = pageSizeWithoutMarginsIncludingScaling(true);
    if (!(page.width() > 0) || !(page.height() > 0))
        return b;
    const float sx = float(b.width() / page.width());
    const float sy = float(b.height() / page.height());
    const double s = sx >= sy ? sx : sy;
    const double w = page.width() * s;
    const double h = page.height() * s;
    return QRectF(b.x(), b.y() - (h - b.height()), w, h);
}

QRectF DiagramObjectsContainer::rectOfPageAtIndex(qint32 index) const
{
    if (!pagesInGrid())
        return singlePageRect();
    const Grid g = pageGrid();
    const qint32 column = index % g.columns;
    const qint32 row = index / g.columns;
    return QRectF(g.ox + column * g.pw, g.oy + ((g.rows - 1) - row) * g.ph, g.pw, g.ph);
}

qint32 DiagramObjectsContainer::requiredPagesCount() const
{
    if (!pagesInGrid())
        return 1;
    const Grid g = pageGrid();
    return g.columns * g.rows;
}

QRectF DiagramObjectsContainer::boundsForAllPages() const
{
    if (!pagesInGrid())
        return rectOfPageAtIndex(0);
    const Grid g = pageGrid();
    return QRectF(g.ox, g.oy, g.columns * g.pw, g.rows * g.ph);
}

float DiagramObjectsContainer::perPageScalingFactor() const
{
    if (m_printToMultiplePages) {
        if (m_printInfo && m_printInfo->scalingFactor > 0.0f && std::isfinite(m_printInfo->scalingFactor))
            return m_printInfo->scalingFactor;
        return 1.0f;
    }
    const QRectF page0 = rectOfPageAtIndex(0);
    if (!(page0.width() > 0))
        return 1.0f;
    if (!m_printInfo)
        return 1.0f;
    return float(pageSizeWithoutMarginsIncludingScaling(false).width() / page0.width());
}

// ---- Print settings ----

void DiagramObjectsContainer::setPrintToMultiplePages(bool multiple)
{
    if (m_printToMultiplePages == multiple)
        return;
    m_printToMultiplePages = multiple;
    callSelectorForAllDelegates([](auto* d) { d->printInfoDidChange(); });
}

void DiagramObjectsContainer::setPrintInfo(const std::optional<PrintSettings>& printInfo)
{
    if (m_printInfo == printInfo)
        return;
    m_printInfo = printInfo;
    callSelectorForAllDelegates([](auto* d) { d->printInfoDidChange(); });
}
