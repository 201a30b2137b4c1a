#pragma once

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/SortDescriptor.h"

#include "foundation/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

class ManagedObject;

// The records of one entity with one text key folded for "CONTAINS[cd]" searching, in the order of a
// sort key, kept current with the context's changes. It answers exactly what the predicate
// "key CONTAINS[cd] w1 AND key CONTAINS[cd] w2 ... AND !(self IN excluded)" answers, without reading a
// record per keystroke: the pickers over 100,000 persons search it as the user types.
//
// One index per context, entity and key is shared by every picker (indexFor).
class FoldedKeyIndex : public QObject
{
    Q_OBJECT
public:
    FoldedKeyIndex(ManagedObjectContext* context, QString entityName, QString key, QString sortKey);
    ~FoldedKeyIndex() override;

    [[nodiscard]] static std::shared_ptr<FoldedKeyIndex> indexFor(ManagedObjectContext* context, const QString& entityName,
                                                                  const QString& key, const QString& sortKey);

    // Reads every record once (on first use).
    void ensureBuilt();
    [[nodiscard]] bool isBuilt() const { return m_built; }
    [[nodiscard]] int count() const { return int(m_entries.size()); }

    // The words of a search text: split at single spaces, empty pieces skipped.
    [[nodiscard]] static QStringList wordsOfSearchText(const QString& text);
    [[nodiscard]] static QString folded(const QString& text);
    // The records whose key holds every word (any case, any accents), minus the excluded, in order.
    [[nodiscard]] QVariantList search(const QStringList& words, const QSet<const ManagedObject*>& excluded);
    // The distinct values of the key that begin with the text (any case, any accents): what
    // "key BEGINSWITH[cd] text" finds, without missing values. In the index's order.
    [[nodiscard]] QStringList valuesBeginningWith(const QString& text);

private:
    struct Entry
    {
        ManagedObject* object;
        QString folded;
        QVariant sortValue;
    };
    void contextChanged(const QVariantMap& userInfo);
    void insertEntry(ManagedObject* object);
    void removeEntry(const ManagedObject* object);
    bool belongs(const ManagedObject* object) const;

    QPointer<ManagedObjectContext> m_context;
    QString m_entityName;
    QString m_key;
    QString m_sortKey;
    std::vector<Entry> m_entries;
    bool m_built = false;
    ObserverToken m_observer;
};
