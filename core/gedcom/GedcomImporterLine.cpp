#include "gedcom/GedcomImporterLine.h"

#include "gedcom/GedcomImporter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control;
}

// An optional sign and the leading digits; no digits read as 0. Out-of-range values clamp, so a
// huge level can never wrap around to a fitting one.
int leadingInteger(QStringView word)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == u'+' || word[i] == u'-')) {
        negative = word[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    for (; i < word.size() && word[i] >= u'0' && word[i] <= u'9'; ++i) {
        value = value * 10 + (word[i].unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            value = std::numeric_limits<int>::max();
    }
    return int(negative ? -value : value);
}

} // namespace

GedcomImporterLine::GedcomImporterLine(QStringView line, int lineNumber, bool gedcom7) : m_lineNumber(lineNumber)
{
    parseLineInformations(line, gedcom7);
}

std::unique_ptr<GedcomImporterLine> GedcomImporterLine::malformedLine(QStringView text, int lineNumber)
{
    auto line = std::make_unique<GedcomImporterLine>();
    line->m_lineNumber = lineNumber;
    line->m_malformed = true;
    line->m_tag = GedcomTag_UNKNOWN;
    const QStringView trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        line->m_content = trimmed.toString();
    return line;
}

bool GedcomImporterLine::lacksLevel(QStringView text)
{
    qsizetype pos = 0;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;
    if (text.mid(pos).trimmed().isEmpty())
        return false;   // a blank line is no line at all, not a broken one
    // A digit anywhere in the first word will do: a byte-order mark read as text before "0" must
    // still give the header its level.
    for (; pos < text.size() && text[pos] != u' '; ++pos)
        if (text[pos] >= u'0' && text[pos] <= u'9')
            return false;
    return true;
}

GedcomImporterLine::~GedcomImporterLine()
{
    releaseSublines();
}

void GedcomImporterLine::releaseSublines()
{
    // Tear the tree down without recursion: a hostile file may nest lines very deeply.
    std::vector<std::unique_ptr<GedcomImporterLine>> pending = std::move(m_sublines);
    m_sublines.clear();
    while (!pending.empty()) {
        std::unique_ptr<GedcomImporterLine> line = std::move(pending.back());
        pending.pop_back();
        for (auto& sub : line->m_sublines)
            pending.push_back(std::move(sub));
        line->m_sublines.clear();
    }
}

namespace {

// The level word's end and its value; -1 when the line ends inside its first word (no level).
qsizetype readLevel(QStringView line, int* level)
{
    const qsizetype n = line.size();
    qsizetype pos = 0;
    while (pos < n && line[pos] == u' ')
        ++pos;
    qsizetype wordEnd = pos;
    while (wordEnd < n && line[wordEnd] != u' ')
        ++wordEnd;
    if (wordEnd >= n)
        return -1;
    QStringView levelWord = line.mid(pos, wordEnd - pos);
    while (!levelWord.isEmpty() && isControl(levelWord.front()))
        levelWord = levelWord.mid(1);
    while (!levelWord.isEmpty() && isControl(levelWord.back()))
        levelWord.chop(1);
    *level = leadingInteger(levelWord);
    return wordEnd;
}

} // namespace

int GedcomImporterLine::levelOfLine(QStringView line)
{
    int level = -1;
    (void)readLevel(line, &level);
    return level;
}

void GedcomImporterLine::parseLineInformations(QStringView line, bool gedcom7)
{
    if (line.isEmpty())
        return;
    const qsizetype n = line.size();
    const qsizetype wordEnd = readLevel(line, &m_level);
    if (wordEnd < 0)
        return;   // the line ends inside its first word: no level

    qsizetype pos = wordEnd;
    while (pos < n && line[pos] == u' ')
        ++pos;
    if (pos >= n)
        return;
    qsizetype tagEnd = pos;
    while (tagEnd < n && line[tagEnd] != u' ')
        ++tagEnd;
    if (line[pos] == u'@' && (tagEnd - pos == 1 || line[tagEnd - 1] != u'@')) {
        // GEDCOM 5.5.1 allows blanks inside an identifier ("@I 1@"): it runs to its closing "@".
        if (const qsizetype close = line.indexOf(u'@', pos + 1); close > pos)
            tagEnd = close + 1;
    }
    const QStringView tagWord = line.mid(pos, tagEnd - pos);
    if (tagWord.front() == u'@') {
        m_tag = GedcomTag_ObjectIdentifier;
        m_tagString = tagWord.toString();
    } else {
        m_tag = GedcomImporter::gedcomTagForTagString(tagWord);
        if (m_tag == GedcomTag_UNKNOWN && tagWord.size() > 4) {
            // A long form of a known tag is that tag; any other keeps its whole text, so that the
            // report names it as the file does ("_FREL", not "_FRE").
            m_tag = GedcomImporter::gedcomTagForTagString(tagWord.left(4));
            if (m_tag == GedcomTag_UNKNOWN)
                m_tagString = tagWord.toString();
        } else if (m_tag == GedcomTag_UNKNOWN) {
            m_tagString = tagWord.toString();
        }
    }

    pos = tagEnd;
    qsizetype end = n;
    if (m_tag == GedcomTag_CONT || m_tag == GedcomTag_CONC) {
        // Continued text keeps its blanks: a text cut at a space must join up again unchanged.
        // Only the one delimiter after the tag is not part of the value.
        if (pos < n)
            ++pos;
    } else {
        while (pos < n && line[pos] == u' ')
            ++pos;
        while (end > pos && line[end - 1] == u' ')
            --end;
        if (end > pos)
            m_trailingBlanks = quint16(std::min<qsizetype>(n - end, std::numeric_limits<quint16>::max()));
    }
    if (end <= pos)
        return;
    m_content = line.mid(pos, end - pos).toString();
    m_contentIsPointer = m_content.startsWith(u'@') && !m_content.startsWith(QLatin1String("@@"));
    if (gedcom7) {
        // GEDCOM 7 doubles only a value's first "@"; any other "@@" is two of them.
        if (m_content.startsWith(QLatin1String("@@")))
            m_content.remove(0, 1);
        return;
    }
    // "@@" stands for one "@" in a value.
    // (A search for one character first: most values hold no "@" at all, and it is far cheaper.)
    if (!m_contentIsPointer && m_content.contains(u'@') && m_content.contains(QLatin1String("@@")))
        m_content.replace(QLatin1String("@@"), QLatin1String("@"));
}

GedcomImporterLine* GedcomImporterLine::addSubline(std::unique_ptr<GedcomImporterLine> line)
{
    line->m_superline = this;
    m_sublines.push_back(std::move(line));
    return m_sublines.back().get();
}

void GedcomImporterLine::removeSublinesIf(const std::function<bool(const GedcomImporterLine*)>& condition)
{
    std::erase_if(m_sublines, [&condition](const std::unique_ptr<GedcomImporterLine>& line) { return condition(line.get()); });
}

std::unique_ptr<GedcomImporterLine> GedcomImporterLine::removeSubline(GedcomImporterLine* line)
{
    // From the end: the line removed is most often the one just added.
    for (auto it = m_sublines.end(); it != m_sublines.begin();) {
        --it;
        if (it->get() == line) {
            std::unique_ptr<GedcomImporterLine> removed = std::move(*it);
            m_sublines.erase(it);
            removed->m_superline = nullptr;
            return removed;
        }
    }
    return nullptr;
}

QString GedcomImporterLine::tagString() const
{
    if (!m_tagString.isNull())
        return m_tagString;
    return GedcomImporter::tagStringForGedcomTag(m_tag);
}

std::unique_ptr<GedcomImporterLine> GedcomImporterLine::detachedCopy(qsizetype maximumValueLength, int maximumDepth,
                                                                   GedcomImporterLine** copy) const
{
    auto line = std::make_unique<GedcomImporterLine>();
    line->m_level = m_level;
    line->m_tag = m_tag;
    line->m_tagString = m_tagString;
    line->m_content = m_content.size() > maximumValueLength
                          ? m_content.left(maximumValueLength - (m_content[maximumValueLength - 1].isHighSurrogate() ? 1 : 0))
                                + QChar(0x2026)
                          : m_content;
    line->m_lineNumber = m_lineNumber;
    line->m_contentIsPointer = m_contentIsPointer;
    line->m_malformed = m_malformed;
    line->m_taken = m_taken;
    line->m_listed = m_listed;
    *copy = line.get();
    // The root (no superline of its own) shows nothing and is not copied.
    int depth = 0;
    for (const GedcomImporterLine* above = m_superline; above && above->m_superline && depth < maximumDepth;
         above = above->m_superline, ++depth) {
        auto parent = std::make_unique<GedcomImporterLine>();
        parent->m_level = above->m_level;
        parent->m_tag = above->m_tag;
        parent->m_tagString = above->m_tagString;
        parent->m_lineNumber = above->m_lineNumber;
        parent->addSubline(std::move(line));
        line = std::move(parent);
    }
    return line;
}

QString GedcomImporterLine::allSuperTagsForUserDisplay() const
{
    QString path;
    for (const GedcomImporterLine* line = m_superline; line; line = line->m_superline) {
        const QString text = line->tagString();
        if (text.isEmpty())
            continue;
        if (!path.isEmpty())
            path += QStringLiteral(" - ");
        path += text;
    }
    return path;
}

void GedcomImporterLine::appendContinuation(const GedcomImporterLine& next)
{
    // After the first line of a run, every CONT starts a new line whatever came before.
    if (next.m_tag == GedcomTag_CONT)
        m_content += u'\n';
    if (next.hasContent())
        m_content += next.m_content;
}

QString GedcomImporterLine::continuedText(QString text) const
{
    return joinedText(std::move(text), false);
}

QString GedcomImporterLine::takeContinuedText(QString text)
{
    return joinedText(std::move(text), true);
}

namespace {

// `text` then `piece`, made in `piece`'s buffer where it has room for `text` in front: the piece is
// the large one (a run of continuation lines read into one), the text a line or two.
QString prependInPlace(const QString& text, QString piece)
{
    const qsizetype pieceSize = piece.size();
    const qsizetype textSize = text.size();
    if (piece.capacity() - pieceSize < textSize || !piece.isDetached()) {
        piece.prepend(text);
        return piece;
    }
    piece.resize(pieceSize + textSize);
    QChar* data = piece.data();
    std::memmove(data + textSize, data, size_t(pieceSize) * sizeof(QChar));
    std::copy_n(text.constData(), textSize, data);
    return piece;
}

} // namespace

QString GedcomImporterLine::joinedText(QString text, bool take) const
{
    // Only the first continuation of an empty text starts it without a line break; an empty CONT
    // after that is a blank line of its own.
    bool continued = !text.isEmpty();
    bool first = true;
    bool moved = false;
    for (const auto& sub : m_sublines) {
        const bool isCont = sub->m_tag == GedcomTag_CONT;
        if (!isCont && sub->m_tag != GedcomTag_CONC)
            continue;
        sub->take();
        if (isCont && continued)
            text += u'\n';
        // A text cut at a blank ("designated " + CONC "locality") keeps it.
        if (!isCont && first && m_trailingBlanks > 0 && !text.isEmpty())
            text += QString(m_trailingBlanks, u' ');
        first = false;
        continued = true;
        if (sub->hasContent()) {
            if (!take || sub->m_content.size() <= text.size()) {
                text += sub->m_content;
            } else {
                text = text.isEmpty() ? std::move(sub->m_content) : prependInPlace(text, std::move(sub->m_content));
                moved = true;
            }
            if (take)
                sub->m_content = QString();
        }
        for (const auto& nested : sub->m_sublines) {
            nested->take();
            if (nested->hasContent())
                text += nested->m_content;
            if (isCont && !text.isEmpty())
                text += u'\n';
        }
    }
    // A run's spare room goes once the text is whole (a text still shared would be copied instead).
    if (moved && text.isDetached())
        text.squeeze();
    return text;
}

int GedcomImporterLine::joinContinuations()
{
    int joinedLines = 0;
    // Walked with a list of its own: a file may nest lines as deep as it likes.
    std::vector<GedcomImporterLine*> pending{this};
    const auto isContinuation = [](const std::unique_ptr<GedcomImporterLine>& line) {
        return line->m_tag == GedcomTag_CONC || line->m_tag == GedcomTag_CONT;
    };
    while (!pending.empty()) {
        GedcomImporterLine* line = pending.back();
        pending.pop_back();
        for (const auto& sub : line->m_sublines) {
            if (std::any_of(sub->m_sublines.cbegin(), sub->m_sublines.cend(), isContinuation)) {
                // A value split over lines is one value wherever it stands (a long title, a place).
                for (const auto& continuation : sub->m_sublines)
                    if (isContinuation(continuation))
                        joinedLines += 1 + int(continuation->m_sublines.size());
                QString joined = sub->takeContinuedText(std::move(sub->m_content));
                if (!joined.isEmpty())
                    sub->m_content = std::move(joined);
                std::erase_if(sub->m_sublines, isContinuation);
            }
            if (!sub->m_sublines.empty())
                pending.push_back(sub.get());
        }
    }
    return joinedLines;
}
