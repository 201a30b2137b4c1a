#pragma once

#include <QFont>
#include <QRectF>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <vector>

class QPainter;

// Text laid out once and kept, shaped glyphs included, so that measuring a string and drawing it,
// and drawing it again, shape it only once. Charts measure a name, then draw it twice (embossed),
// and repeat their labels in every box.
//
// Each thread keeps its own cache: a laid-out text holds the thread's font engines and is changed
// while it draws, so it is never handed to another thread. Every cache is bounded by an estimate of
// its bytes and drops its least recently used texts.
namespace VTTextLayoutCache {

// What a text is laid out from; two equal keys give the same lines and glyphs.
struct Key
{
    QString text; // as given; line breaks become line separators
    QFont font;
    double width = 0; // the line width, and the eliding width
    QTextOption::WrapMode wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    int alignment = 0; // Qt::Alignment
    int elideMode = -1; // Qt::TextElideMode of each paragraph; -1 none
    bool paragraphsApart = false; // each paragraph laid out on its own (the one-line modes)
    bool unboundedAbove = false; // a width beyond 1e6 lays out on single lines 1e6 wide

    friend bool operator==(const Key&, const Key&) = default;
};
size_t qHash(const Key& key, size_t seed = 0) noexcept;

struct LaidOutText
{
    struct Line
    {
        double height = 0;
        double naturalWidth = 0;
    };
    struct Paragraph
    {
        std::unique_ptr<QTextLayout> layout; // its lines from y = 0 down, leading included
        std::vector<Line> lines;
        double height = 0;
    };
    std::vector<Paragraph> paragraphs;

    // The widest line and the lines' height, leaving out every line from the first (but the
    // first) whose bottom would pass `maxHeight`.
    [[nodiscard]] QSizeF sizeWithin(double maxHeight) const;
    // Each paragraph below the previous one from the rectangle's top left, until one ends below
    // its bottom. The painter's pen colours the glyphs.
    void draw(QPainter* painter, const QRectF& rect) const;
};

// The laid-out text for `key` from this thread's cache, laid out and kept on a miss. Use it on
// this thread only.
[[nodiscard]] std::shared_ptr<const LaidOutText> laidOutText(const Key& key);

// laidOutText(key)->sizeWithin(maxHeight), from this thread's cache where the text is kept. A text
// measured for the first time is laid out without being kept: most measured texts (the names and
// dates of a whole database) are measured once, and keeping them would push out the texts that
// repeat. Measured again, it is kept.
[[nodiscard]] QSizeF measuredSize(const Key& key, double maxHeight);

// Drops every thread's texts (each thread at its next look-up), as when the installed fonts change.
void clear();

// Off: texts are laid out afresh at every call and nothing is kept.
void setEnabled(bool enabled);
[[nodiscard]] bool isEnabled();

// This thread's counts since its cache began.
struct Statistics
{
    qint64 hits = 0;
    qint64 misses = 0;
    qsizetype entries = 0;
    qsizetype bytes = 0; // estimated
};
[[nodiscard]] Statistics statisticsForCurrentThread();

// The bound of each thread's cache, in estimated bytes.
inline constexpr qsizetype kMaximumBytesPerThread = qsizetype(8) << 20;

} // namespace VTTextLayoutCache
