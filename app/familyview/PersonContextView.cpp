#include "familyview/PersonContextView.h"

#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewGenerationBand.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewLine.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "panes/AppImages.h"
#include "panes/Drawing_Additions.h"

#include "foundation/StringTables.h"
#include "layers/AnimationClock.h"
#include "layers/Transaction.h"
#include "reports/KinshipAnalyser.h"
#include "reports/KinshipLocalizer.h"
#include "model/Person.h"

#include <QRegion>
#include <QTimer>

#include <cmath>
#include <utility>

namespace {

PersonContextView::FamilySearchInterfaceFactory& interfaceFactory()
{
    static PersonContextView::FamilySearchInterfaceFactory factory;
    return factory;
}

// An application picture at twice its size in points, so that it stays sharp on dense screens.
QImage applicationImageNamed(const QString& name)
{
    const QSizeF points = AppImages::sizeOfImageNamed(name);
    if (points.isEmpty())
        return {};
    QImage image = AppImages::iconNamed(name).pixmap((points * 2).toSize()).toImage();
    image.setDevicePixelRatio(2.0);
    return image;
}

} // namespace

void PersonContextView::setFamilySearchInterfaceFactory(FamilySearchInterfaceFactory factory)
{
    interfaceFactory() = std::move(factory);
}

PersonContextView::PersonContextView(QWidget* parent)
    : BaseCALayerView(parent),
      m_backgroundLayer(std::make_shared<PersonContextViewBackgroundLayer>(this)),
      m_personContainerLayer(Layer::layer()),
      m_generationBandsContainerLayer(Layer::layer())
{
    setFocusPolicy(Qt::StrongFocus);
    // The background layer covers the whole view: nothing to fill beneath it on every repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    Transaction::begin();
    Transaction::setDisableActions(true);
    for (const auto& layer : {std::static_pointer_cast<Layer>(m_backgroundLayer), m_generationBandsContainerLayer, m_personContainerLayer}) {
        layer->setFrame(QRectF(0, 0, width(), height()));
        rootLayer()->addSublayer(layer);
    }
    Transaction::commit();
}

PersonContextView::~PersonContextView()
{
    m_delegate = {};
    delete m_lazyGenerateTimer;
    m_lazyGenerateTimer = nullptr;
    delete m_showGhostsTimer;
    m_showGhostsTimer = nullptr;
    m_generating = true;
    removeGhostPersonsIfNecessary();
    removeAllConnectionLines();
    if (m_familySearchInterface)
        m_familySearchInterface->removeCurrentQuery();
    m_familySearchInterface.reset();
    removeAllConnectionNodes();
    removeAllPersons();
}

// ---- Settings ----

void PersonContextView::recalculateAllCards(bool andContents)
{
    Transaction::begin();
    Transaction::setDisableActions(true);
    for (const CardPtr& card : std::as_const(m_persons)) {
        card->recalculateBoundsSize();
        if (andContents)
            card->updateLayerContents();
    }
    Transaction::commit();
}

void PersonContextView::setPersonXWidth(qint32 width)
{
    // Even, so that a card's centre stays on a whole point.
    m_personXWidth = width / 2 * 2;
    recalculateAllCards(true);
    regenerate();
}

void PersonContextView::setPersonYSpacing(qint32 spacing)
{
    m_personYSpacing = spacing;
    regenerate();
}

void PersonContextView::setMaxParentLevel(qint32 levels)
{
    m_maxParentLevel = levels;
    regenerate();
}

void PersonContextView::setMaxChildLevel(qint32 levels)
{
    m_maxChildLevel = levels;
    regenerate();
}

void PersonContextView::setShowPersonPictures(bool on)
{
    m_showPersonPictures = on;
    regenerate();
}

void PersonContextView::setShowPersonBirthDates(bool on)
{
    m_showPersonBirthDates = on;
    recalculateAllCards(false);
    regenerate();
}

void PersonContextView::setShowPersonDeathDates(bool on)
{
    m_showPersonDeathDates = on;
    recalculateAllCards(false);
    regenerate();
}

void PersonContextView::setShowPersonKinships(bool on)
{
    m_showPersonKinships = on;
    recalculateAllCards(false);
    regenerate();
}

void PersonContextView::setGenerationBandMode(qint32 mode)
{
    m_generationBandMode = mode;
    updateGenerationBands();
}

void PersonContextView::setExtentTreeWithFamilySearchIfAvailable(qint32 mode)
{
    m_extentTreeWithFamilySearchIfAvailable = mode;
    if (m_familySearchInterface)
        m_familySearchInterface->setQueryFullPersonRecords(mode != 1);
    regenerate();
}

void PersonContextView::setColoringMode(qint32 mode)
{
    m_coloringMode = mode;
    regenerate();
}

void PersonContextView::setDelegate(PersonContextViewDelegate delegate)
{
    m_delegate = std::move(delegate);
}

FamilySearchCoordinator* PersonContextView::delegateCoordinator() const
{
    return m_delegate.familySearchCoordinator ? m_delegate.familySearchCoordinator() : nullptr;
}

void PersonContextView::checkAndAllocateFamilySearchInterface()
{
    if (m_extentTreeWithFamilySearchIfAvailable == 0) {
        if (m_familySearchInterface) {
            m_familySearchInterface->removeCurrentQuery();
            m_familySearchInterface.reset();
        }
        return;
    }
    if (m_familySearchInterface || !interfaceFactory())
        return;
    FamilySearchCoordinator* coordinator = delegateCoordinator();
    // Not logged in: nothing now, the next rebuild tries again.
    if (!coordinator || !coordinator->isLoggedIn())
        return;
    m_familySearchInterface = interfaceFactory()(coordinator, this);
    if (m_familySearchInterface)
        m_familySearchInterface->setQueryFullPersonRecords(m_extentTreeWithFamilySearchIfAvailable != 1);
}

// ---- Pictures and kinship ----

QImage PersonContextView::personImageWithName(const QString& name, const QColor& color)
{
    // Keyed by the exact colour: two colours must never share a tinted picture.
    const QString key = name + QLatin1Char('#')
                        + (color.isValid() ? QString::number(quint64(color.rgba64()), 16) : QStringLiteral("none"));
    const auto it = m_personImageCache.constFind(key);
    if (it != m_personImageCache.constEnd())
        return *it;
    QImage image = applicationImageNamed(name);
    if (!image.isNull() && color.isValid()) {
        const qreal ratio = image.devicePixelRatio();
        image = DrawingAdditions::imageTintedWithColor(image, color);
        image.setDevicePixelRatio(ratio);
    }
    m_personImageCache.insert(key, image);
    return image;
}

void PersonContextView::analyseKinship(Person* root)
{
    KinshipAnalyser analyser;
    analyser.setDepthOfGrandparents(quint32(std::max(0, m_maxParentLevel + 1)));
    analyser.setDepthOfInLawGrandparents(quint32(std::max(0, m_maxParentLevel + 1)));
    analyser.setDepthOfGrandchildren(quint32(std::max(0, m_maxChildLevel + 1)));
    analyser.setDepthOfInLawGrandchildren(quint32(std::max(0, m_maxChildLevel + 1)));
    analyser.setAnalyseGrandchildren_InLaw(true);
    analyser.setAnalyseGrandparents_InLaw(true);
    m_kinshipLocalizer = std::make_unique<KinshipLocalizer>(StringTables::currentLanguage());
    const auto dict = analyser.kinshipDictOfPerson(root, true);
    if (dict)
        m_kinshipDictionary = std::make_unique<KinshipPersonKeyDict>(analyser.convertToPersonKeyKinshipDict(*dict));
}

QString PersonContextView::localizedKinshipStringForPerson(const Person* person) const
{
    if (!person || !m_kinshipDictionary || !m_kinshipLocalizer)
        return {};
    const auto it = m_kinshipDictionary->persons.constFind(person->objectIDString());
    if (it == m_kinshipDictionary->persons.constEnd())
        return {};
    QString text;
    for (const auto& entry : *it) {
        const QString term = m_kinshipLocalizer->localizedStringForKinshipKey(entry->kinshipKey());
        // Several relations read as a list, as chart captions do.
        if (!term.isEmpty())
            text += (text.isEmpty() ? QString() : QStringLiteral(", ")) + term;
    }
    return text;
}

// ---- Family nodes ----

PersonContextViewConnectionNode* PersonContextView::createAndAddNewConnectionNode()
{
    auto node = std::make_shared<PersonContextViewConnectionNode>(this);
    m_connectionNodes.append(node);
    m_personContainerLayer->addSublayer(node);
    return node.get();
}

void PersonContextView::removeConnectionNode(PersonContextViewConnectionNode* node)
{
    for (qsizetype i = 0; i < m_connectionNodes.size(); ++i) {
        if (m_connectionNodes.at(i).get() == node) {
            const NodePtr kept = m_connectionNodes.takeAt(i);
            kept->setMan(nullptr);
            kept->setWoman(nullptr);
            kept->setFamily(nullptr);
            kept->removeAllConnectionLines();
            kept->setPersonContextView(nullptr);
            kept->removeFromSuperlayer();
            return;
        }
    }
}

void PersonContextView::removeAllConnectionNodes()
{
    while (!m_connectionNodes.isEmpty())
        removeConnectionNode(m_connectionNodes.last().get());
}

// ---- Scrolling ----

QPointF PersonContextView::scrollOffset() const
{
    const QTransform t = m_personContainerLayer->sublayerTransform();
    return QPointF(t.dx(), t.dy());
}

void PersonContextView::setScrollOffset(const QPointF& offset)
{
    m_personContainerLayer->setSublayerTransform(QTransform::fromTranslate(offset.x(), offset.y()));
    // Bands follow vertical scrolling only: they always span the view.
    m_generationBandsContainerLayer->setSublayerTransform(QTransform::fromTranslate(0, offset.y()));
}

Layer* PersonContextView::backgroundLayer() const
{
    return m_backgroundLayer.get();
}

void PersonContextView::centerView()
{
    const QRectF b = m_personContainerLayer->bounds();
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    if (!m_rootPerson) {
        setScrollOffset(QPointF(std::round(b.width() / 2), std::round(b.height() / 2)));
        Transaction::commit();
        callDidScrollDelegate();
        return;
    }
    const QRectF all = requiredFrameForAllPersons();
    QPointF t(b.width() / 2 - all.center().x(), b.height() / 2 - all.center().y());
    const QRectF visible = QRectF(b.x() - t.x(), b.y() - t.y(), b.width(), b.height()).adjusted(50, 50, -50, -50);
    const QRectF rootFrame = m_rootPerson->cardFrame();
    // A tree too large for the view is centred on its root instead.
    if (!visible.intersects(rootFrame))
        t = QPointF(b.width() / 2 - rootFrame.center().x(), b.height() / 2 - rootFrame.center().y());
    setScrollOffset(QPointF(std::round(t.x()), std::round(t.y())));
    Transaction::commit();
    callDidScrollDelegate();
}

void PersonContextView::centerViewIfRootPersonIsNotVisible()
{
    if (!m_rootPerson)
        return;
    const QRectF b = m_personContainerLayer->bounds();
    const QRectF rootFrame = m_rootPerson->cardFrame().translated(scrollOffset());
    const QRectF inner = b.adjusted(rootFrame.width(), rootFrame.height(), -rootFrame.width(), -rootFrame.height());
    if (!inner.intersects(rootFrame))
        centerView();
}

// Repaint only what animates where that is cheap to know: the root mark turns for hours.
void PersonContextView::animationFrameChanged()
{
    if (!isVisible())
        return;
    // Animations that turn a layer in place (root mark, loading indicator, badge, placeholder
    // figure) need only their own square repainted; anything else repaints the view.
    static const QStringList inPlace{QStringLiteral("rotationAnimation"), QStringLiteral("rotationAnim"), QStringLiteral("pulsate"),
                                     QStringLiteral("rotate")};
    QRegion dirty;
    bool everything = false;
    // Only what the tick moved is looked at: a large view holds thousands of layers, the mark one.
    for (Layer* layer : AnimationClock::instance()->tickedLayers()) {
        if (layer->rootLayer() != rootLayer())
            continue;
        const QStringList keys = layer->animationKeys();
        // No key left: an animation ended in this tick, and what it moved may be anywhere.
        bool turning = !keys.isEmpty();
        for (const QString& key : keys) {
            if (!inPlace.contains(key))
                turning = false;
        }
        if (!turning) {
            everything = true;
            break;
        }
        const QRectF r = layer->convertRectToLayer(layer->bounds(), nullptr);
        const qreal radius = std::hypot(r.width(), r.height()) / 2 + 2;
        const QPointF c = r.center();
        dirty += QRectF(c.x() - radius, height() - c.y() - radius, 2 * radius, 2 * radius).toAlignedRect();
    }
    // The last frame's region too: an animation that ended in this tick has no key left, yet its final
    // state still has to be drawn.
    const bool lastEverything = std::exchange(m_lastFrameRepaintedAll, everything);
    const QRegion lastDirty = std::exchange(m_lastFrameDirty, dirty);
    if (everything || lastEverything) {
        m_pendingInPlace = QRegion();
        update();
        return;
    }
    // A mark turning in place changes little from tick to tick: it is repainted at a lower rate,
    // which keeps a view that shows it for hours cheap. What no longer animates is drawn at once.
    m_pendingInPlace += dirty + lastDirty;
    const double now = AnimationClock::currentTime();
    if (!dirty.isEmpty() && now >= m_lastInPlacePaint && now - m_lastInPlacePaint < kInPlaceRepaintInterval)
        return;
    m_lastInPlacePaint = now;
    if (!m_pendingInPlace.isEmpty())
        update(std::exchange(m_pendingInPlace, QRegion()));
}

void PersonContextView::setRootMarksAnimating(bool on)
{
    if (m_rootPerson)
        m_rootPerson->setRootMarkTurning(on);
}

void PersonContextView::showEvent(QShowEvent* event)
{
    BaseCALayerView::showEvent(event);
    if (!m_hasBeenShown) {
        m_hasBeenShown = true;
        centerView();
    }
    setRootMarksAnimating(true);
}

void PersonContextView::hideEvent(QHideEvent* event)
{
    // A hidden view keeps nothing turning: the animation clock stops when nothing else animates.
    setRootMarksAnimating(false);
    BaseCALayerView::hideEvent(event);
}
