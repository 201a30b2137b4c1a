#pragma once

#include "reports/BaseReportGenerator.h"
#include "reports/KinshipAnalyserRunCache.h"

#include <QMutex>

#include <memory>
#include <vector>

class Person;

// Every relative of one person that the kinship analyser finds, one table row each, grouped under
// localized relation groups in display order, with optional birth and death columns.
//
// Description keys: "personObject" (required), the line switches "showAdoptedLine", "showExInLawLine",
// "showStepLine", "showInLawLine", the kinds "showPartners", "showParents", "showParentsInLaw",
// "showChildren", "showChildrenInLaw", "showBrothersAndSisters", "showBrothersAndSistersInLaw",
// "showUnclesAndAuntsInLaw", the depths counted from 1 ("grandparentsDepth", "grandparentsInLawDepth",
// "grandchildrenDepth", "grandchildrenInLawDepth", "nephewsAndNeicesDepth"; 0 turns the kind off),
// "unclesAndAuntsDepth" and "siblingsOfUnclesAndAuntsDepth" (passed unchanged), the columns
// "showBirthDate", "showBirthPlace", "showDeathDate", "showDeathPlace", and "hideLivingPersonDetails".
// Relation terms follow the application's language; the title and column heads the "localization" key.
class KinshipAnalyzerReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

    [[nodiscard]] QString startTableWithDescription(const QVariantMap& description);
    [[nodiscard]] QString groupHeaderRowForString(const QString& groupName) const;
    [[nodiscard]] QString rowForPerson(Person* person, const QString& andKinshipString,
                                       const QVariantMap& withDescription) const;
    [[nodiscard]] static QString endTable();

    [[nodiscard]] qint32 countOfTableColumns() const { return m_countOfTableColumns; }

    // A table worked out but not yet written: what is left is plain text work, which any thread may do.
    struct KinshipTable
    {
        struct Row
        {
            QString head, term, tail, name;
            qint64 birth = 0;
            bool hasBirth = false;
        };
        struct Group
        {
            QString headerRow;
            QList<Row> rows;
        };
        QString start, end;
        QList<Group> groups;

        [[nodiscard]] bool isEmpty() const;
        // The table as innerGeneratePageWithDescription answers it.
        [[nodiscard]] QString html() const;
    };
    // As generatePageWithDescription, stopping short of the text; nullopt where the page would be.
    [[nodiscard]] std::optional<KinshipTable> generateTableWithDescription(const QVariantMap& description);

    // For a run that writes the table of many persons with one description and data provider over an
    // unchanged database: relatives and their rows are then worked out once for the whole run.
    void setRunCache(std::shared_ptr<KinshipAnalyserRunCache> cache) { m_runCache = std::move(cache); }

    // The tables of many persons made on several threads; see prepareTableRun().
    class TableRun;
    // Reads on the calling thread all that the tables of `persons` need under `description` (whose
    // "personObject" is ignored): the relatives of the persons and of everyone related to them, their
    // rows, the table's head. The answer makes those tables on any thread, without the database, the
    // same as generateTableWithDescription() makes them; the database must not change meanwhile.
    // `withoutContentEditable`: the tables come as removeContentEditableTagsFromHTML() leaves them.
    [[nodiscard]] std::shared_ptr<const TableRun> prepareTableRun(const QVariantMap& description,
                                                                  const QList<Person*>& persons,
                                                                  bool withoutContentEditable = false);

private:
    // A row is its head, the escaped relation term and its tail.
    [[nodiscard]] QString rowHeadForPerson(Person* person) const;
    [[nodiscard]] QString rowTailForPerson(Person* person, const QVariantMap& withDescription) const;
    const KinshipAnalyserRunCache::ReportRow& cachedRow(Person* person, const QVariantMap& description) const;
    [[nodiscard]] std::optional<KinshipTable> tableWithDescription(const QVariantMap& description);
    [[nodiscard]] static QString groupHeaderRow(qint32 columns, const QString& groupName);

    qint32 m_countOfTableColumns = 0;
    std::shared_ptr<KinshipAnalyserRunCache> m_runCache;
    bool m_keepTable = false;
    std::optional<KinshipTable> m_keptTable;
};

class KinshipAnalyzerReportGenerator::TableRun
{
public:
    TableRun();
    ~TableRun();
    TableRun(const TableRun&) = delete;
    TableRun& operator=(const TableRun&) = delete;

    // The table of one of the prepared persons, nullopt where generateTableWithDescription() answers
    // nullopt. May be called from several threads at once.
    [[nodiscard]] std::optional<KinshipTable> tableForPerson(Person* person) const;
    // tableForPerson(person)->html(), or an empty string where there is no table; made straight from
    // the prepared rows.
    [[nodiscard]] QString htmlForPerson(Person* person) const;

    struct Data;
    struct Scratch;

private:
    friend class KinshipAnalyzerReportGenerator;

    std::unique_ptr<Scratch> takeScratch() const;
    void giveBackScratch(std::unique_ptr<Scratch> scratch) const;

    std::unique_ptr<const Data> m_data;
    // Working memory of finished tables, reused by the next one on any thread.
    mutable QMutex m_idleMutex;
    mutable std::vector<std::unique_ptr<Scratch>> m_idle;
};
