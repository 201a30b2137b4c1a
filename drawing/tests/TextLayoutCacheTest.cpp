/*
 * Checks the per-thread cache of text layouts through the functions that measure and draw strings.
 * Tests read the cache's statistics before and after some work and compare the hits and misses, or
 * compare sizes and pixels with those made while the cache is off. Measuring keeps a layout only
 * from the second time on, whereas drawing keeps it at once, and many expected counts rest on this
 * difference. Statistics belong to the calling thread, so work on another thread has to be counted
 * there, while clearing takes effect for all threads.
 */
#include "VTCGContextCreationHelper.h"
#include "VTStringDrawingHelper.h"
#include "VTTextLayoutCache.h"

#include <QFontDatabase>
#include <QPainter>

#include <gtest/gtest.h>

#include <cfloat>
#include <thread>

namespace {

using S = VTStringDrawingHelper;
namespace Cache = VTTextLayoutCache;

QFont dejaVu(double size = 12)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(size);
    return font;
}

// Hits and misses of this thread over `work`.
template <typename Work>
std::pair<qint64, qint64> counted(Work work)
{
    // Counters keep running across calls, so the difference of two snapshots isolates the work.
    // Both snapshots and the work must be on the same thread, since other threads have counters of
    // their own.
    const Cache::Statistics before = Cache::statisticsForCurrentThread();
    work();
    const Cache::Statistics after = Cache::statisticsForCurrentThread();
    return {after.hits - before.hits, after.misses - before.misses};
}

template <typename Draw>
QImage drawn(QSize size, Draw draw)
{
    // The callback receives no painter: the string functions draw into the context begun here, so
    // it must be open while the callback runs.
    auto context = VTCGContextCreationHelper::beginCGContextWithSize(QSizeF(size));
    draw();
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

class TextLayoutCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
            GTEST_SKIP() << "DejaVu Sans is not installed";
        // Each test starts with the cache on and empty, whatever an earlier one kept. TearDown()
        // turns it on again because some tests switch it off for a while and could end early.
        Cache::setEnabled(true);
        Cache::clear();
    }
    void TearDown() override { Cache::setEnabled(true); }
};

} // namespace

TEST_F(TextLayoutCacheTest, MeasuringAndDrawingShareOneLayout)
{
    // Long enough to wrap at a width of 90, so that the shared layout has more than one line.
    const QString name = QStringLiteral("Johanna Theresia Kleinschmidt");
    // Measured a second time, a text is kept.
    const QSizeF measured = S::sizeOfString(name, dejaVu(), QSizeF(90, FLT_MAX));
    EXPECT_EQ(S::sizeOfString(name, dejaVu(), QSizeF(90, FLT_MAX)), measured);
    EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 1);
    EXPECT_GT(measured.height(), 20); // wraps
    // Drawn left-aligned and word-wrapped in the measured width, then embossed: no new layout.
    const auto [hits, misses] = counted([&] {
        (void)drawn(QSize(100, 60), [&] {
            S::drawString(name, QRectF(0, 0, 90, measured.height()), dejaVu(), QColor(), 2, 0);
            S::drawBlackEmbossedString(name, QRectF(0, 0, 90, measured.height()), dejaVu(), 2, 0);
            EXPECT_EQ(S::sizeOfString(name, dejaVu(), QSizeF(90, FLT_MAX)), measured);
        });
    });
    EXPECT_EQ(misses, 0);
    // One hit comes from the plain drawing, two from the embossed one, which draws highlight and
    // text separately, and one from the measuring.
    EXPECT_EQ(hits, 4);
    // A height limit cuts lines off the kept layout, as it cut them off a fresh one.
    EXPECT_LT(S::sizeOfString(name, dejaVu(), QSizeF(90, 20)).height(), measured.height());
}

// Most measured texts (a database's names and dates) are measured once: the first measuring keeps
// nothing, the second keeps the text, and all of them give the size of a fresh layout.
TEST_F(TextLayoutCacheTest, OneOffMeasuringKeepsNothingAndMeasuresAlike)
{
    const QString name = QStringLiteral("Johanna Theresia Kleinschmidt");
    const QString event = QStringLiteral("Taufe 1923\nSankt Johann im Pongau, Salzburg, Österreich");
    const struct
    {
        QString text;
        QSizeF constraint;
    } cases[] = {
        {name, QSizeF(FLT_MAX, FLT_MAX)},
        {name, QSizeF(90, FLT_MAX)},
        {name, QSizeF(90, 20)}, // lines cut off
        {event, QSizeF(FLT_MAX, FLT_MAX)},
        {event, QSizeF(120, FLT_MAX)},
        {event, QSizeF(120, 30)}, // cut in the second paragraph
    };
    for (const auto& c : cases) {
        // The reference size is taken with the cache off. The cache is then turned on and emptied,
        // so each case begins as a text never measured before.
        Cache::setEnabled(false);
        const QSizeF fresh = S::sizeOfString(c.text, dejaVu(), c.constraint);
        Cache::setEnabled(true);
        Cache::clear();
        // The first measuring leaves no entry, the second leaves one, and the third is a pure hit.
        // All three must agree with the reference.
        EXPECT_EQ(S::sizeOfString(c.text, dejaVu(), c.constraint), fresh) << c.text.toStdString();
        EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 0);
        EXPECT_EQ(S::sizeOfString(c.text, dejaVu(), c.constraint), fresh);
        EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 1);
        EXPECT_EQ(counted([&] { EXPECT_EQ(S::sizeOfString(c.text, dejaVu(), c.constraint), fresh); }),
                  std::make_pair(qint64(1), qint64(0)));
    }
    // Makes sure the height limit really cuts lines off; otherwise the bounded cases above would
    // prove nothing beyond the unbounded ones.
    EXPECT_GT(S::sizeOfString(event, dejaVu(), QSizeF(120, FLT_MAX)).height(),
              S::sizeOfString(event, dejaVu(), QSizeF(120, 30)).height());
}

TEST_F(TextLayoutCacheTest, AnyDifferenceInTextFontWidthOrModeMisses)
{
    const QString text = QStringLiteral("Getauft in Sankt Peter");
    const QRectF rect(0, 0, 120, 40);
    // Draws once in a new context and returns the hits and misses of that single drawing.
    const auto draw = [](const QString& t, const QRectF& r, const QFont& f, int alignment, int mode) {
        return counted([&] { (void)drawn(QSize(130, 50), [&] { S::drawString(t, r, f, QColor(), alignment, mode); }); });
    };
    // The first drawing misses and keeps its layout at once, so the red drawing that follows
    // already hits.
    EXPECT_EQ(draw(text, rect, dejaVu(), 2, 0), std::make_pair(qint64(0), qint64(1)));
    // Another colour lays out the same; only the pen differs.
    EXPECT_EQ(counted([&] {
                  (void)drawn(QSize(130, 50), [&] { S::drawString(text, rect, dejaVu(), QColor(Qt::red), 2, 0); });
              }),
              std::make_pair(qint64(1), qint64(0)));

    QFont bold = dejaVu();
    bold.setBold(true);
    QFont serif = dejaVu();
    serif.setFamily(QStringLiteral("DejaVu Serif"));
    QFont italic = dejaVu();
    italic.setItalic(true);
    QFont spaced = dejaVu();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    // Each row changes one property of the drawing made above, so a miss can be traced to that
    // property. The width row differs by a single unit, 121 instead of 120.
    const struct
    {
        const char* what;
        QString text;
        QRectF rect;
        QFont font;
        int alignment;
        int mode;
    } cases[] = {
        {"text", text + QLatin1Char('!'), rect, dejaVu(), 2, 0},
        {"size", text, rect, dejaVu(12.5), 2, 0},
        {"weight", text, rect, bold, 2, 0},
        {"family", text, rect, serif, 2, 0},
        {"style", text, rect, italic, 2, 0},
        {"spacing", text, rect, spaced, 2, 0},
        {"width", text, QRectF(0, 0, 121, 40), dejaVu(), 2, 0},
        {"alignment", text, rect, dejaVu(), 1, 0},
        {"wrap anywhere", text, rect, dejaVu(), 2, 1},
        {"one line", text, rect, dejaVu(), 2, 2},
        {"truncate tail", text, rect, dejaVu(), 2, 4},
        {"truncate middle", text, rect, dejaVu(), 2, 5},
    };
    // If two rows shared a layout, the later one would hit in this loop. The second loop then
    // shows that none has pushed another out.
    for (const auto& c : cases)
        EXPECT_EQ(draw(c.text, c.rect, c.font, c.alignment, c.mode), std::make_pair(qint64(0), qint64(1))) << c.what;
    // Each is kept apart: all of them again hit.
    for (const auto& c : cases)
        EXPECT_EQ(draw(c.text, c.rect, c.font, c.alignment, c.mode), std::make_pair(qint64(1), qint64(0))) << c.what;
    // Height is no part of the layout.
    EXPECT_EQ(draw(text, QRectF(5, 5, 120, 10), dejaVu(), 2, 0), std::make_pair(qint64(1), qint64(0)));
}

TEST_F(TextLayoutCacheTest, CachedDrawingLooksLikeFreshDrawing)
{
    const QString text = QStringLiteral("Taufe 1923\nSankt Johann im Pongau, Salzburg, Österreich");
    const auto picture = [&] {
        return drawn(QSize(160, 120), [&] {
            // Covers six modes, with the alignment cycling through 0, 1, 2 as mode % 3. Rows are
            // 18 apart and 34 high, so they may overlap, which is fine since the images are only
            // compared with each other.
            for (int mode : {0, 1, 2, 3, 4, 5})
                S::drawString(text, QRectF(4, 4 + 18 * mode, 150, 34), dejaVu(9), QColor(Qt::darkBlue), mode % 3, mode);
            S::drawBlackEmbossedString(text, QRectF(4, 100, 150, 16), dejaVu(), 1, 5);
        });
    };
    Cache::setEnabled(false);
    const QImage fresh = picture();
    // Nothing may be stored while the cache is off, otherwise the next picture would not start
    // from an empty cache.
    EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 0);
    Cache::setEnabled(true);
    const QImage first = picture();
    // The picture before this one filled the cache, so this one must be drawn without any new
    // layout and still match the uncached image pixel for pixel.
    const auto [hits, misses] = counted([&] { EXPECT_EQ(picture(), fresh); });
    EXPECT_EQ(first, fresh);
    EXPECT_EQ(misses, 0);
    EXPECT_GT(hits, 0);
}

TEST_F(TextLayoutCacheTest, BoundedAndClearedForEveryThread)
{
    // Long texts: a few hundred fill the bound; the oldest go first.
    // (Each is measured twice: texts measured once are not kept.)
    const auto measureTwice = [](const QString& text, const QSizeF& constraint = QSizeF(FLT_MAX, FLT_MAX)) {
        (void)S::sizeOfString(text, dejaVu(), constraint);
        (void)S::sizeOfString(text, dejaVu(), constraint);
    };
    const QString first = QStringLiteral("first %1").arg(QString(2000, QLatin1Char('x')));
    // Kept before all the others, which makes it the oldest entry and the first to go once the
    // bound is reached.
    measureTwice(first, QSizeF(300, FLT_MAX));
    // The running number makes each text different, so every round adds an entry instead of
    // hitting an earlier one.
    for (int i = 0; i < 400; ++i)
        measureTwice(QStringLiteral("%1 %2").arg(i).arg(QString(2000, QLatin1Char('y'))), QSizeF(300, FLT_MAX));
    const Cache::Statistics full = Cache::statisticsForCurrentThread();
    EXPECT_LE(full.bytes, Cache::kMaximumBytesPerThread);
    // 1 + 400 texts were kept, so fewer than 401 entries means that some were dropped. More than
    // 10 means that reaching the bound does not empty the whole cache.
    EXPECT_LT(full.entries, 401);
    EXPECT_GT(full.entries, 10);
    EXPECT_EQ(counted([&] { (void)S::sizeOfString(first, dejaVu(), QSizeF(300, FLT_MAX)); }).second, 1);

    // A clear on another thread reaches this thread's texts at its next look-up.
    const QString kept = QStringLiteral("kept");
    measureTwice(kept);
    EXPECT_EQ(counted([&] { (void)S::sizeOfString(kept, dejaVu()); }).second, 0);
    // Joining at once ensures that the clear is complete before this thread looks up its text
    // again.
    std::thread([] { Cache::clear(); }).join();
    EXPECT_EQ(counted([&] { (void)S::sizeOfString(kept, dejaVu()); }).second, 1);
    // After a clear, counting begins anew: the measuring just done is a first one and keeps
    // nothing. The next one misses as well but leaves the entry, which gives the final count of 1.
    EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 0);
    EXPECT_EQ(counted([&] { (void)S::sizeOfString(kept, dejaVu()); }).second, 1);
    EXPECT_EQ(Cache::statisticsForCurrentThread().entries, 1);
}

TEST_F(TextLayoutCacheTest, ThreadsKeepTheirOwnLayouts)
{
    const QString text = QStringLiteral("Großmutter väterlicherseits");
    // Drawing here first puts the layout into this thread's cache, so a cache shared between
    // threads would show a hit below.
    const QImage here = drawn(QSize(200, 20), [&] { S::drawString(text, QRectF(0, 0, 200, 20), dejaVu(), QColor(), 2, 5); });
    QImage there;
    std::pair<qint64, qint64> counts;
    std::thread([&] {
        // Counted inside the new thread, because the statistics of the test's own thread would not
        // show this work. The join makes the image and the counts ready to read.
        counts = counted([&] {
            there = drawn(QSize(200, 20), [&] { S::drawString(text, QRectF(0, 0, 200, 20), dejaVu(), QColor(), 2, 5); });
        });
    }).join();
    // The other thread laid the text out itself and drew the same pixels.
    EXPECT_EQ(counts, std::make_pair(qint64(0), qint64(1)));
    EXPECT_EQ(there, here);
}
