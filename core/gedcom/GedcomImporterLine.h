#pragma once

#include "gedcom/GedcomTag.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <vector>

// One line of a GEDCOM document, linked into the tree of its record by level numbers. Each line
// owns its sub-lines; the superline link is not owning.
class GedcomImporterLine
{
public:
    // The root form: level -1, no tag, no value.
    GedcomImporterLine() = default;
    // `gedcom7`: the line is of a GEDCOM 7 file, where only a value's leading "@@" stands for "@".
    explicit GedcomImporterLine(QStringView line, int lineNumber = 0, bool gedcom7 = false);
    ~GedcomImporterLine();

    GedcomImporterLine(const GedcomImporterLine&) = delete;
    GedcomImporterLine& operator=(const GedcomImporterLine&) = delete;

    // A line that is no GEDCOM line (its first word holds no level number): it keeps its whole text
    // as its value, for the warnings, and takes no part in the tree.
    [[nodiscard]] static std::unique_ptr<GedcomImporterLine> malformedLine(QStringView text, int lineNumber);
    // Whether a text line lacks the level number every GEDCOM line starts with.
    [[nodiscard]] static bool lacksLevel(QStringView text);
    [[nodiscard]] bool isMalformed() const { return m_malformed; }

    // Fills level, tag, tag text and value from one text line; an empty text changes nothing.
    void parseLineInformations(QStringView line, bool gedcom7 = false);
    // The level a text line would get, without the rest of it (-1 when it gives none).
    [[nodiscard]] static int levelOfLine(QStringView line);

    GedcomImporterLine* addSubline(std::unique_ptr<GedcomImporterLine> line);
    std::unique_ptr<GedcomImporterLine> removeSubline(GedcomImporterLine* line);
    // Destroys every line below this one (a record that has been read and is needed no more).
    void releaseSublines();
    // Destroys the sub-lines (with theirs) that `condition` picks.
    void removeSublinesIf(const std::function<bool(const GedcomImporterLine*)>& condition);
    void setSuperline(GedcomImporterLine* line) { m_superline = line; }
    // Takes `text` as the value when the value equals it, so that many lines share one copy.
    void shareContent(const QString& text)
    {
        if (m_content == text)
            m_content = text;
    }

    [[nodiscard]] const std::vector<std::unique_ptr<GedcomImporterLine>>& sublines() const { return m_sublines; }
    [[nodiscard]] GedcomImporterLine* superline() const { return m_superline; }
    [[nodiscard]] int level() const { return m_level; }
    [[nodiscard]] GedcomTag tag() const { return m_tag; }
    // Null when nothing follows the tag word; never empty otherwise.
    [[nodiscard]] const QString& content() const { return m_content; }
    [[nodiscard]] bool hasContent() const { return !m_content.isNull(); }
    // The value points to a record ("@I1@"); a value escaped as "@@..." does not.
    [[nodiscard]] bool isPointer() const { return m_contentIsPointer; }
    // The kept text (cross-reference identifier, or a tag outside the vocabulary), else the
    // vocabulary's text of tag(); null for the root.
    [[nodiscard]] QString tagString() const;
    [[nodiscard]] bool isCrossReference() const { return m_tag == GedcomTag_ObjectIdentifier; }

    // Where the line stands: the tag texts of the enclosing lines, nearest first, joined by " - ".
    [[nodiscard]] QString allSuperTagsForUserDisplay() const;

    // 1-based number of the line in its file (0 when not read from a file); diagnostics name it
    // instead of repeating the line's personal data.
    [[nodiscard]] int lineNumber() const { return m_lineNumber; }

    [[nodiscard]] bool isContinuation() const { return m_tag == GedcomTag_CONC || m_tag == GedcomTag_CONT; }
    // Takes the next continuation line of the same kind into this one's value, as continuedText()
    // would join the two. The value keeps its spare room, so that the text it continues can be put in
    // front of it in place (takeContinuedText).
    void appendContinuation(const GedcomImporterLine& next);

    // Text continued over CONC and CONT sub-lines, appended to `start`; those lines count as taken.
    [[nodiscard]] QString continuedText(QString start) const;
    // The same for the one reader of the text: the values of the continuation lines are moved into
    // it, not copied, and those lines are left without a value. A note continued over hundreds of
    // megabytes is then never held twice.
    [[nodiscard]] QString takeContinuedText(QString start);
    // Takes the CONC and CONT lines below every line under this one into their line's value;
    // answers how many lines were joined.
    int joinContinuations();

    // The import used the line; a line not taken is listed in the warnings.
    void take() const { m_taken = true; }
    [[nodiscard]] bool isTaken() const { return m_taken; }
    // The line is in the warnings (a line is listed once).
    void markListed() const { m_listed = true; }
    [[nodiscard]] bool isListed() const { return m_listed; }

    // A copy for the warnings that lives on when the file's lines are freed: tag, value (cut at
    // `maximumValueLength`, with an ellipsis) and number, below copies of up to `maximumDepth` lines
    // above it that keep only their tags. Answers the topmost copy, which owns the chain; `copy`
    // receives the copy of this line.
    [[nodiscard]] std::unique_ptr<GedcomImporterLine> detachedCopy(qsizetype maximumValueLength, int maximumDepth,
                                                                   GedcomImporterLine** copy) const;

    // For a record whose lines below are kept as text until they are read: where the importer keeps
    // that text (-1 when it keeps none).
    [[nodiscard]] int keptTextIndex() const { return m_keptTextIndex; }
    void setKeptTextIndex(int index) { m_keptTextIndex = index; }

private:
    [[nodiscard]] QString joinedText(QString text, bool take) const;

    std::vector<std::unique_ptr<GedcomImporterLine>> m_sublines;
    GedcomImporterLine* m_superline = nullptr;
    int m_level = -1;
    GedcomTag m_tag = GedcomTag_None;
    QString m_tagString;
    QString m_content;
    int m_lineNumber = 0;
    int m_keptTextIndex = -1;
    // Blanks cut from the end of the value: a CONC after it continues the text after them.
    quint16 m_trailingBlanks = 0;
    bool m_contentIsPointer = false;
    bool m_malformed = false;
    mutable bool m_taken = false;
    mutable bool m_listed = false;
};
