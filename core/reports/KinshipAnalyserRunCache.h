#pragma once

#include "reports/KinshipAnalyser.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

class KinshipLocalizer;

// First-level relatives as the walks read them: the non-empty sets only, by relation key. Small, as a
// run keeps one for every person it meets.
struct KinshipRelativesList
{
    QList<std::pair<QString, QList<Person*>>> sets;

    // The relatives under `key`; empty for a key without any.
    [[nodiscard]] KinshipPersonSet value(const QString& key) const;
    [[nodiscard]] static KinshipRelativesList from(const KinshipRelations& relations);
};

// Answers that stay the same while one run analyses many persons of an unchanged database: the
// first-level relatives of each person, object identifier strings, group keys, localized terms and,
// for the kinship report, the cells of each relative's row. A run that writes a kinship table for
// every person meets the same relatives again and again; with the cache each is read once.
//
// One cache serves one run of one report description and data provider over a database that does not
// change meanwhile. Filled on first use; it belongs to the thread that uses it.
class KinshipAnalyserRunCache
{
public:
    KinshipAnalyserRunCache();
    ~KinshipAnalyserRunCache();
    KinshipAnalyserRunCache(const KinshipAnalyserRunCache&) = delete;
    KinshipAnalyserRunCache& operator=(const KinshipAnalyserRunCache&) = delete;

    using Kind = KinshipAnalyser::RelativesKind;
    // The stored first-level relatives, or null.
    [[nodiscard]] const KinshipRelativesList* relatives(Kind kind, const Person* person, bool blood, bool adopt,
                                                        bool step) const;
    void storeRelatives(Kind kind, const Person* person, bool blood, bool adopt, bool step,
                        const KinshipRelativesList& relations);

    [[nodiscard]] const QString& objectIDString(const Person* person);
    // Null for an unknown key, as the analyser answers.
    [[nodiscard]] QString groupKeyForRelationKey(const KinshipAnalyser& analyser, const QString& key);
    [[nodiscard]] KinshipLocalizer& localizer(const QString& localizationIdentifier);
    // The localized group terms in display order for one set of group keys (sorted by the caller).
    [[nodiscard]] const QStringList* orderedGroupTerms(const QString& joinedGroupKeys) const;
    void storeOrderedGroupTerms(const QString& joinedGroupKeys, const QStringList& terms);

    // Other texts the report makes again and again, by a key of the caller's.
    [[nodiscard]] const QString* text(const QString& key) const;
    void storeText(const QString& key, const QString& text);

    // The parts of a relative's report row around its relation term, and what the rows sort by.
    struct ReportRow
    {
        QString head; // up to the relation cell's content
        QString tail; // after it, to the row's end
        QDateTime birth;
        QString name;
    };
    [[nodiscard]] const ReportRow* reportRow(const Person* person) const;
    const ReportRow& storeReportRow(const Person* person, ReportRow row);

private:
    struct RelativesKey
    {
        const Person* person;
        quint8 kindAndFlags;
        friend bool operator==(const RelativesKey&, const RelativesKey&) = default;
        friend size_t qHash(const RelativesKey& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.person, key.kindAndFlags);
        }
    };
    [[nodiscard]] static RelativesKey keyOf(Kind kind, const Person* person, bool blood, bool adopt, bool step);

    // What the database answers.
    QHash<RelativesKey, KinshipRelativesList> m_relatives;
    QHash<const Person*, QString> m_ids;
    QHash<const Person*, ReportRow> m_reportRows;
    QHash<QString, QString> m_groupKeys;
    QHash<QString, std::shared_ptr<KinshipLocalizer>> m_localizers;
    QHash<QString, QStringList> m_orderedGroupTerms;
    QHash<QString, QString> m_texts;
};
