#include "panes/FoldedKeyIndex.h"

#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/Predicate.h"

#include <QDebug>
#include <QHash>

#include <algorithm>
#include <map>
#include <tuple>

namespace {

using IndexKey = std::tuple<const void*, QString, QString>;

std::map<IndexKey, std::weak_ptr<FoldedKeyIndex>>& indexes()
{
    static std::map<IndexKey, std::weak_ptr<FoldedKeyIndex>> map;
    return map;
}

int compareSortValues(const QVariant& a, const QVariant& b)
{
    return SortDescriptor::compareValues(a, b, SortDescriptor::Selector::Compare);
}

} // namespace

FoldedKeyIndex::FoldedKeyIndex(ManagedObjectContext* context, QString entityName, QString key, QString sortKey)
    : m_context(context), m_entityName(std::move(entityName)), m_key(std::move(key)), m_sortKey(std::move(sortKey))
{
}

FoldedKeyIndex::~FoldedKeyIndex() = default;

std::shared_ptr<FoldedKeyIndex> FoldedKeyIndex::indexFor(ManagedObjectContext* context, const QString& entityName,
                                                         const QString& key, const QString& sortKey)
{
    const IndexKey k{context, entityName, key};
    auto& map = indexes();
    // Drop indexes nobody holds any more (their context may be gone).
    for (auto it = map.begin(); it != map.end();)
        it = it->second.expired() ? map.erase(it) : std::next(it);
    if (auto existing = map[k].lock())
        if (existing->m_context == context)
            return existing;
    auto index = std::make_shared<FoldedKeyIndex>(context, entityName, key, sortKey);
    map[k] = index;
    return index;
}

QString FoldedKeyIndex::folded(const QString& text)
{
    return PredicateValues::foldedString(text, Predicate::CaseInsensitive | Predicate::DiacriticInsensitive);
}

QStringList FoldedKeyIndex::wordsOfSearchText(const QString& text)
{
    QStringList words;
    for (const QString& piece : text.split(QLatin1Char(' ')))
        if (!piece.isEmpty())
            words.append(piece);
    return words;
}

void FoldedKeyIndex::ensureBuilt()
{
    if (m_built || !m_context)
        return;
    m_built = true;
    FetchRequest request(m_entityName);
    request.setSortDescriptors({SortDescriptor(m_sortKey, true)});
    request.setReturnsObjectsAsFaults(false);
    Error error;
    const QList<ManagedObject*> objects = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        qWarning().noquote() << QStringLiteral("Search list of %1 could not be read: %2")
                                    .arg(m_entityName, error.localizedDescription());
    m_entries.reserve(size_t(objects.size()));
    for (ManagedObject* o : objects)
        m_entries.push_back(Entry{o, folded(o->value(m_key).toString()), o->value(m_sortKey)});
    m_observer = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, m_context.data(),
        [this](const Notification& n) { contextChanged(n.userInfo); });
}

QVariantList FoldedKeyIndex::search(const QStringList& words, const QSet<const ManagedObject*>& excluded)
{
    ensureBuilt();
    QStringList foldedWords;
    for (const QString& w : words)
        foldedWords.append(folded(w));
    QVariantList result;
    for (const Entry& e : m_entries) {
        if (!excluded.isEmpty() && excluded.contains(e.object))
            continue;
        bool all = true;
        for (const QString& w : std::as_const(foldedWords))
            if (!e.folded.contains(w)) {
                all = false;
                break;
            }
        if (all)
            result.append(e.object->variant());
    }
    return result;
}

QStringList FoldedKeyIndex::valuesBeginningWith(const QString& text)
{
    ensureBuilt();
    const QString prefix = folded(text);
    QStringList values;
    QSet<QString> seen;
    for (const Entry& e : m_entries) {
        if (!e.folded.startsWith(prefix))
            continue;
        const QVariant v = e.object->value(m_key);
        if (!v.isValid() || v.isNull())
            continue;
        const QString s = v.toString();
        if (!seen.contains(s)) {
            seen.insert(s);
            values.append(s);
        }
    }
    return values;
}

bool FoldedKeyIndex::belongs(const ManagedObject* object) const
{
    for (const EntityDescription* e = object->entity(); e; e = e->superentity())
        if (e->name() == m_entityName)
            return true;
    return false;
}

void FoldedKeyIndex::removeEntry(const ManagedObject* object)
{
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [object](const Entry& e) { return e.object == object; }),
                    m_entries.end());
}

void FoldedKeyIndex::insertEntry(ManagedObject* object)
{
    Entry entry{object, folded(object->value(m_key).toString()), object->value(m_sortKey)};
    // After the records of an equal sort value, as the store orders them.
    const auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry, [](const Entry& a, const Entry& b) {
        return compareSortValues(a.sortValue, b.sortValue) < 0;
    });
    m_entries.insert(at, std::move(entry));
}

void FoldedKeyIndex::contextChanged(const QVariantMap& userInfo)
{
    if (userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool()) {
        m_entries.clear();
        m_built = false;
        m_observer.reset();
        return;
    }
    for (const QVariant& v : userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList())
        if (ManagedObject* o = ManagedObject::fromVariant(v); o && belongs(o))
            removeEntry(o);
    for (const QVariant& v : userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList())
        if (ManagedObject* o = ManagedObject::fromVariant(v); o && belongs(o)) {
            removeEntry(o);
            insertEntry(o);
        }
    for (const QVariant& v : userInfo.value(ManagedObjectContext::UpdatedObjectsKey).toList()) {
        ManagedObject* o = ManagedObject::fromVariant(v);
        if (!o || !belongs(o) || o->isDeleted())
            continue;
        const auto it = std::find_if(m_entries.begin(), m_entries.end(), [o](const Entry& e) { return e.object == o; });
        const QString name = folded(o->value(m_key).toString());
        const QVariant sortValue = o->value(m_sortKey);
        if (it != m_entries.end() && it->folded == name && compareSortValues(it->sortValue, sortValue) == 0)
            continue;
        removeEntry(o);
        insertEntry(o);
    }
}
