#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// Record text (names, places, titles, file and computer names: whatever a database, a file or another
// computer brings) on its way to the screen. Stored values never pass through here.
namespace DisplayText {

// The most of one record text a single line shows (list cells, labels, menu items, window titles).
// Nothing on screen is that wide, and measuring or eliding more costs time for nothing.
inline constexpr qsizetype LongestLine = 300;
// The most of a text a tool tip or a message shows.
inline constexpr qsizetype LongestParagraph = 2000;

struct CleaningRules
{
    // Zero-width joiner and non-joiner spell words in Persian and Indic scripts; they move nothing.
    bool keepJoiners = true;
    // Private-use and unassigned code points: a record may hold characters of a newer Unicode or a
    // private font; a name another computer chooses may not.
    bool keepPrivateAndUnassigned = true;
    // Multi-line texts (notes) keep their line breaks; a single line turns them into spaces.
    bool keepLineBreaks = false;
};

// The text without what reorders or hides the text around it: direction marks, overrides, embeddings
// and isolates and the other format characters go; control characters (a bell, an escape, a tab) and
// line or paragraph separators become spaces. At most `longest` code points come back (the last one an
// ellipsis when the text was longer); a negative `longest` keeps them all.
[[nodiscard]] QString withoutHiddenCharacters(QStringView text, qsizetype longest = -1, CleaningRules rules = {});

// The whole text without hidden characters, as above; the very same string (null stays null) when it
// holds none, so that what is drawn from an ordinary name does not change at all.
[[nodiscard]] QString withoutHiddenCharacters(const QString& text);

// The text cut to at most `longest` code points, the last an ellipsis when it was longer.
[[nodiscard]] QString cut(QStringView text, qsizetype longest);

// One line of record text as shown: cleaned and cut.
[[nodiscard]] QString shown(QStringView text, qsizetype longest = LongestLine);

// A paragraph of record text as shown (a message, a note, a description): cleaned, line breaks kept,
// cut to what a tool tip or message shows.
[[nodiscard]] QString paragraph(QStringView text);

// Text that a Qt widget guessing the format (tool tips, labels and message boxes left at Qt::AutoText)
// shows exactly as written: markup in it is never laid out, so no text can cost more than its length.
[[nodiscard]] QString plain(const QString& text);

// A tool tip showing the text as written: a paragraph that is never taken as markup.
[[nodiscard]] QString toolTip(QStringView text);

// A menu item's title for a record text: shown on one line, with '&' doubled so that it stays a letter
// instead of marking a shortcut.
[[nodiscard]] QString menuTitle(QStringView text, qsizetype longest = LongestLine);

// The text of an HTML fragment that holds only text, its '<', '>', '&' and '"' escaped (the way
// QString::toHtmlEscaped writes them).
[[nodiscard]] QString fromEscapedHtml(QStringView html);

// The words of an HTML page as plain text, in one pass and without laying anything out: tags go
// (paragraphs, breaks, headings, rows and list items start new lines, a list item with a bullet),
// scripts, styles and comments go whole, entities become their characters, runs of white space one
// space. At most `longest` code points come back.
[[nodiscard]] QString textOfHtml(QStringView html, qsizetype longest);

// What an item model hands a view: text for Qt::DisplayRole shown on one line, text for Qt::ToolTipRole
// as a tool tip; other roles and values that are not text pass unchanged.
[[nodiscard]] QVariant forItemRole(const QVariant& value, int role);

} // namespace DisplayText
