#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class GedcomImporterLine;

// The lines an import did not take, as a user can read them: grouped by tag with a count each, the
// first lines of every tag (in file order) kept in full, the rest only counted. Its memory does not
// grow with the file: a file of millions of unknown lines gives a report of a few thousand.
class GedcomImportReport
{
public:
    // Lines kept in full per tag.
    static constexpr qsizetype LinesShownPerTag = 100;
    // Tags listed on their own; lines of further tags are counted together.
    static constexpr qsizetype MaximumTags = 100;
    // A value longer than this is kept cut, with an ellipsis.
    static constexpr qsizetype MaximumValueLength = 2000;

    GedcomImportReport();
    ~GedcomImportReport();
    GedcomImportReport(const GedcomImportReport&) = delete;
    GedcomImportReport& operator=(const GedcomImportReport&) = delete;

    // Counts `line` under its tag and keeps a copy of it (with the tags above it) while it is among
    // the first of its tag. The line itself is not kept: its record may be freed at once.
    void add(const GedcomImporterLine* line, const QString& reason = QString());

    // Every line counted.
    [[nodiscard]] qint64 size() const { return m_count; }
    [[nodiscard]] bool isEmpty() const { return m_count == 0; }

    // The lines kept in full, in file order (lines the import made itself, numbered 0, first).
    [[nodiscard]] QList<GedcomImporterLine*> lines() const;
    // Why a kept line was not used, where its tag and place do not tell (empty otherwise).
    [[nodiscard]] QString reason(const GedcomImporterLine* line) const;

    struct Group
    {
        QString tag;
        bool otherTags = false;   // the lines of the tags past MaximumTags, whatever their tag
        qint64 count = 0;   // lines counted
        qsizetype shown = 0;   // of them kept in full
    };
    // The tags in the order of their first line in the file.
    [[nodiscard]] std::vector<Group> groups() const;
    // Whether any line was counted without being kept.
    [[nodiscard]] bool isCut() const;

private:
    struct Entry
    {
        std::unique_ptr<GedcomImporterLine> top;   // the copy of the record line, owning the chain
        GedcomImporterLine* line = nullptr;   // the copy of the line itself, at the end of the chain
        QString reason;
        qint64 order = 0;   // the line number first, then the order of arrival
    };
    struct TagGroup
    {
        QString tag;
        bool otherTags = false;
        qint64 count = 0;
        // A heap on `order`: the latest of the kept lines on top, to give way to an earlier one.
        std::vector<Entry> entries;
    };
    [[nodiscard]] static qint64 orderOf(int lineNumber, qint64 arrival);

    std::vector<TagGroup> m_groups;
    QHash<QString, qsizetype> m_groupIndex;
    qsizetype m_otherTagsIndex = -1;
    qint64 m_count = 0;
};
