/*
 * Feeds rows to a MacLinkedDevicesView and reads back the layers, bars, pixels and legend entries
 * that result, then draws a LinkedDevicesLegendView from hand-made entries and probes its picture.
 * Each arrow starts with addStartHeight, which places its two stubs; checkForHeightAndWidthAdjust
 * then separates arrows that would overlap, and updateBodyPositionAndLength fits the vertical bars
 * to the stubs. Tests that check separated positions therefore call these in that order. Layer
 * positions count y upwards, whereas widget geometry and image pixels count it downwards. The
 * animation switch is shared by the whole process, so the fixture sets it before each test and
 * resets it afterwards.
 */
#include "syncui/LinkedDevicesLegendView.h"
#include "syncui/MacLinkedDevicesView.h"
#include "syncui/MacUnlinkButton.h"

#include "layers/AnimationClock.h"
#include "layers/Transaction.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The view is a fixed 120 × 400, and the numbers in the tests rest on that: half the width is 60,
// and a y-up height of 300 is pixel row 100. A test that resizes the view must work out its own
// numbers.
struct ViewFixture : ::testing::Test
{
    MacLinkedDevicesView view;
    void SetUp() override
    {
        // With animations finishing at once, positions and colours can be read right after a call,
        // without waiting. The removal of cleared stubs still takes time, as the clearing test
        // shows.
        AnimationClock::setAnimationsFinishInstantly(true);
        view.resize(120, 400);
    }
    void TearDown() override { AnimationClock::setAnimationsFinishInstantly(false); }

    // Plain copies of an arrow's geometry. Because they hold values and not layers, a placement
    // taken earlier stays as it was when the view lays out again, so two passes can be compared.
    struct Placed
    {
        QPointF startPos, endPos;
        double startWidth, endWidth;
    };
    std::vector<Placed> placement() const
    {
        // The result keeps the order of connectionsToDraw. The tests index it by the order of
        // their addStartHeight calls, so index 0 is the arrow added first.
        std::vector<Placed> result;
        for (const auto& arrow : view.connectionsToDraw())
            result.push_back({arrow->startStub()->position(), arrow->endStub()->position(),
                              arrow->startStub()->bounds().width(), arrow->endStub()->bounds().width()});
        return result;
    }
    // The colour drawn at a y-up point of the view.
    QColor pixelAt(double x, double yUp)
    {
        // Grabbing renders the view anew, so the pixel reflects the layers at this moment. At the
        // height of 400, yUp 300 reads image row 400 − 300 = 100.
        const QImage image = view.grab().toImage();
        return image.pixelColor(int(x), int(view.height() - yUp));
    }
    bool isSublayer(const Layer* layer) const
    {
        // Compares addresses only and never reads through the pointer. This lets a test ask about
        // a layer that may already have been destroyed.
        for (const auto& sub : view.rootLayer()->sublayers())
            if (sub.get() == layer)
                return true;
        return false;
    }
};

TEST_F(ViewFixture, ServerAndTwoClientArrowsOfADatabaseAreKeptApart)
{
    // A database with a server device and two client devices.
    view.addStartHeight({1, 300}, {1, 50}, 0, 0, 1);
    // The arguments are the start point, the end point, the start row, the end row and the link
    // type. The type picks the colour and the bar: both arrows of type 2 share the bar kept under
    // "2", while the arrow of type 1 has its own under "1".
    view.addStartHeight({1, 300}, {1, 60}, 0, 1, 2);
    view.addStartHeight({1, 300}, {1, 80}, 0, 2, 2);
    view.checkForHeightAndWidthAdjust();
    view.updateBodyPositionAndLength();

    // A stub sits 10 below the height passed in, so 300 becomes 290. Separation then moves only
    // the start: 285 for the server arrow and 295 for the clients. The ends stay at 60 − 10 = 50
    // and 80 − 10 = 70.
    const auto placed = placement();
    ASSERT_EQ(placed.size(), 3u);
    const double half = 60;
    // The server arrow 5 lower and shorter, the clients 5 higher and longer.
    EXPECT_EQ(placed[0].startPos, QPointF(4, 285));
    EXPECT_EQ(placed[0].startWidth, half - 2);
    EXPECT_EQ(placed[0].endWidth, half - 2);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(placed[i].startPos, QPointF(4, 295)) << i;
        EXPECT_EQ(placed[i].startWidth, half + 2) << i;
    }
    EXPECT_EQ(placed[1].endPos, QPointF(4, 50));
    EXPECT_EQ(placed[2].endPos, QPointF(4, 70));
    // One cyan bar joins the server arrow, one purple bar spans both clients.
    ASSERT_EQ(view.bodyToDraw().size(), 2);
    const auto cyan = view.bodyToDraw().value(QStringLiteral("1"));
    const auto purple = view.bodyToDraw().value(QStringLiteral("2"));
    // A bar's position is 8 above its lowest end stub: 40 + 8 = 48 for cyan and 50 + 8 = 58 for
    // purple. Its length is read from the vertical scale of the transform, 285 − 40 + 4 = 249 and
    // 295 − 50 + 4 = 249. The second client's end at 70 lies inside the purple span and so does
    // not change it.
    EXPECT_EQ(cyan->position(), QPointF(58, 48));
    EXPECT_DOUBLE_EQ(cyan->transform().m22(), 285 - 40 + 4);
    EXPECT_EQ(purple->position(), QPointF(66, 58));
    EXPECT_DOUBLE_EQ(purple->transform().m22(), 295 - 50 + 4);
    EXPECT_EQ(cyan->fillColor(), QColor::fromRgbF(0.0f, 0.8f, 0.8f, 1.0f));
    EXPECT_EQ(purple->fillColor(), QColor::fromRgbF(0.656f, 0.0f, 0.656f, 1.0f));

    // A second pass gives the same picture.
    view.checkForHeightAndWidthAdjust();
    // The offsets must not add up. If a pass started from the already shifted stubs, the server
    // start would sink from 285 to 280 and the clients would rise from 295 to 300.
    view.updateBodyPositionAndLength();
    const auto again = placement();
    for (size_t i = 0; i < placed.size(); ++i) {
        EXPECT_EQ(again[i].startPos, placed[i].startPos) << i;
        EXPECT_EQ(again[i].endPos, placed[i].endPos) << i;
        EXPECT_EQ(again[i].startWidth, placed[i].startWidth) << i;
    }
    EXPECT_EQ(view.bodyToDraw().value(QStringLiteral("2"))->position(), QPointF(66, 58));

    // The legend gets one entry per kind of arrow.
    const QVariantList legend = view.descriptionOfArrows();
    // Three arrows but two entries, since both clients are of the same type. The entry colours
    // must equal the bar colours, or the legend would explain the wrong arrow.
    ASSERT_EQ(legend.size(), 2);
    EXPECT_EQ(legend[0].toMap().value(QStringLiteral("color")).value<QColor>(), cyan->fillColor());
    EXPECT_EQ(legend[1].toMap().value(QStringLiteral("color")).value<QColor>(), purple->fillColor());
}

TEST_F(ViewFixture, RowEndsAreClampedToTheirTablesPart)
{
    struct Case
    {
        QPointF start, end;
        double startY, endY;
    };
    // Unclamped, each y would be the passed height minus 10. So 100 gives 90 and is raised to 187,
    // 1000 gives 990 and is lowered to 380, an end at 300 gives 290 and is lowered to 101, and −40
    // gives −50 and is raised to 10. Values within range, such as 250 to 240, pass unchanged.
    const Case cases[] = {
        {{1, 100}, {1, 60}, 187, 50},     // below the databases part: 187
        {{1, 1000}, {1, 60}, 380, 50},    // scrolled far up: the view's height − 20
        {{1, 250}, {1, 300}, 240, 101},   // a device row above the devices part: 66 + 35
        {{1, 250}, {1, -40}, 240, 10},    // a device row below the view
    };
    int row = 0;
    for (const Case& c : cases) {
        // Each case uses its own pair of rows. With a repeated pair the view would move the
        // existing arrow instead of adding one, and back() would no longer be the arrow of this
        // case.
        view.addStartHeight(c.start, c.end, row, row, 2);
        const auto& arrow = view.connectionsToDraw().back();
        EXPECT_EQ(arrow->startStub()->position().y(), c.startY) << row;
        EXPECT_EQ(arrow->endStub()->position().y(), c.endY) << row;
        ++row;
    }
}

TEST_F(ViewFixture, ASecondAddForTheSameRowsOnlyMovesTheArrow)
{
    view.addStartHeight({1, 300}, {1, 50}, 3, 4, 2);
    // The pair of rows identifies an arrow. The second call carries type 6, yet the arrow keeps
    // type 2 and only its stubs move, to 320 − 10 = 310 and 70 − 10 = 60. No second bar appears
    // either.
    view.addStartHeight({1, 320}, {1, 70}, 3, 4, 6);
    ASSERT_EQ(view.connectionsToDraw().size(), 1u);
    const auto& arrow = view.connectionsToDraw().front();
    EXPECT_EQ(arrow->type, 2);
    EXPECT_EQ(arrow->startStub()->position().y(), 310);
    EXPECT_EQ(arrow->endStub()->position().y(), 60);
    EXPECT_EQ(view.bodyToDraw().size(), 1);
}

TEST_F(ViewFixture, LinkTypesDrawTheirColoursAndTheUnlinkButton)
{
    // A child widget reports isVisible only while its window is shown, so without this the button
    // check for the linked type would fail.
    view.show();
    // Not linked: translucent red, no button.
    view.addStartHeight({1, 300}, {1, 60}, 0, 0, 6);
    view.checkForHeightAndWidthAdjust();
    EXPECT_FALSE(view.unlinkButton()->isVisible());
    // The red is translucent and mixes with the background, so the test takes channel limits
    // instead of one exact colour.
    QColor red = pixelAt(30, 300);
    EXPECT_GT(red.red(), 200);
    EXPECT_LT(red.green(), 200);
    EXPECT_EQ(view.descriptionOfArrows().size(), 1);

    // Linked: green, with the button and the legend's unlink entry.
    view.clearAllConnections();
    view.addStartHeight({1, 300}, {1, 60}, 0, 0, 3);
    view.checkForHeightAndWidthAdjust();
    EXPECT_TRUE(view.unlinkButton()->isVisible());
    EXPECT_TRUE(view.unlinkButton()->isEnabled());
    // The button's left edge is half the view's width minus 15, here 60 − 15 = 45. The resize test
    // meets the same rule at width 200, where 100 − 15 gives 85.
    EXPECT_EQ(view.unlinkButton()->geometry(), QRect(45, 400 - 181, 36, 36));
    const QColor green = pixelAt(30, 300);
    EXPECT_GT(green.green(), 150);
    EXPECT_LT(green.red(), 100);
    const QVariantList legend = view.descriptionOfArrows();
    ASSERT_EQ(legend.size(), 2);
    EXPECT_TRUE(legend[1].toMap().value(QStringLiteral("hasUnlinkButton")).toBool());
    EXPECT_EQ(legend[1].toMap().value(QStringLiteral("color")).value<QColor>(), QColor(Qt::white));

    // An unknown type draws nothing and keeps the grey colour.
    view.clearAllConnections();
    // The reference pixel is taken after clearing and before adding, at the same point, so the
    // comparison shows only what the new arrow changes.
    const QColor background = pixelAt(30, 300);
    view.addStartHeight({1, 300}, {1, 60}, 0, 0, 9);
    EXPECT_EQ(pixelAt(30, 300), background);
    EXPECT_EQ(view.connectionsToDraw().front()->startStub()->fillColor(), QColor::fromRgbF(0.6f, 0.6f, 0.6f, 1.0f));
    const QVariantMap entry = view.descriptionOfArrows().value(0).toMap();
    EXPECT_FALSE(entry.contains(QStringLiteral("name")));
}

TEST_F(ViewFixture, ClearingRemovesBarsAtOnceAndStubsAfterTheirFade)
{
    view.addStartHeight({1, 300}, {1, 60}, 0, 0, 1);
    view.updateBodyPositionAndLength();
    Transaction::flush();
    // The raw pointers are taken before clearing because the view's lists no longer lead to these
    // layers afterwards. They serve as identities for isSublayer and must not be dereferenced
    // later.
    const Layer* stub = view.connectionsToDraw().front()->startStub();
    const Layer* bar = view.bodyToDraw().value(QStringLiteral("1")).get();
    ASSERT_TRUE(isSublayer(stub));

    view.clearAllConnections();
    Transaction::flush();
    EXPECT_FALSE(isSublayer(bar));
    EXPECT_TRUE(view.connectionsToDraw().empty());
    EXPECT_TRUE(isSublayer(stub)) << "still fading";
    // The two waits bracket the fade: the stub is still there after 40 ms and gone after about 190
    // ms in total. Shortening the second wait or lengthening the first makes the test depend on
    // timing.
    QTest::qWait(40);
    EXPECT_TRUE(isSublayer(stub));
    QTest::qWait(150);
    EXPECT_FALSE(isSublayer(stub));
}

struct RecordingDelegate : MacLinkedDevicesViewDelegate
{
    int asked = 0;
    void updateAllLinks() override { ++asked; }
};

TEST_F(ViewFixture, AResizeAsksForEveryArrowAgain)
{
    RecordingDelegate delegate;
    view.setDelegate(&delegate);
    view.addStartHeight({1, 300}, {1, 60}, 0, 0, 2);
    view.show();
    QApplication::processEvents();
    // Showing the view may deliver a resize of its own. Resetting the count after those events
    // leaves only the resize below to be counted.
    delegate.asked = 0;
    view.resize(200, 400);
    QApplication::processEvents();
    EXPECT_EQ(delegate.asked, 1);
    // The delegate merely counts and adds no arrows, so the new width of 98, which is 200 / 2 − 2,
    // comes from the view's own layout.
    EXPECT_EQ(view.connectionsToDraw().front()->startStub()->bounds().width(), 98);
    EXPECT_EQ(view.unlinkButton()->geometry().x(), 85);
    // The delegate is local to this test and goes before the fixture's view does, so the view must
    // let go of it here.
    view.setDelegate(nullptr);
}

struct LegendCase
{
    const char* name;
    QVariantList entries;
    QList<std::pair<QPoint, QColor>> expected; // y-down probes of a 200 × 40 legend
    QList<QPoint> empty;                        // probes that stay untouched
};

TEST(LinkedDevicesLegendViewTest, DrawsOneOrTwoEntries)
{
    const QColor cyan = QColor::fromRgbF(0.0f, 0.8f, 0.8f);
    const QColor purple = QColor::fromRgbF(0.656f, 0.0f, 0.656f);
    const QVariantMap unlink{{QStringLiteral("color"), QColor(Qt::white)},
                             {QStringLiteral("name"), QStringLiteral("Unlink")},
                             {QStringLiteral("hasUnlinkButton"), true}};
    const QVariantMap named{{QStringLiteral("color"), cyan}, {QStringLiteral("name"), QStringLiteral("WWWWWWWW")}};
    const QVariantMap nameless{{QStringLiteral("color"), purple}};
    const LegendCase cases[] = {
        // One entry: centred vertically (dot from y 14 to 26).
        {"one", {named}, {{QPoint(7, 20), cyan}}, {QPoint(7, 10), QPoint(7, 30)}},
        // Two: upper half and lower half, 1 above each half's bottom.
        {"two", {named, nameless}, {{QPoint(7, 13), cyan}, {QPoint(7, 33), purple}}, {QPoint(40, 33)}},
        // No name: only the dot.
        {"nameless", {nameless}, {{QPoint(7, 20), purple}}, {QPoint(25, 20), QPoint(40, 20), QPoint(60, 20)}},
        // An unlink entry second: black ring and cross; first: a plain white dot.
        {"unlink second", {named, unlink}, {}, {}},
        {"unlink first", {unlink, named}, {}, {}},
    };
    for (const LegendCase& c : cases) {
        LinkedDevicesLegendView legend;
        legend.resize(200, 40);
        QPalette palette = legend.palette();
        // Mid grey differs clearly from the black of the unlink marking and the white of its dot,
        // so the lightness limits of 60 and 240 below can tell the three apart.
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        legend.setPalette(palette);
        legend.setAutoFillBackground(true);
        legend.setDataArray(c.entries);
        const QImage image = legend.grab().toImage();
        const QColor background = image.pixelColor(199, 0);
        for (const auto& [point, colour] : c.expected) {
            const QColor got = image.pixelColor(point);
            // The three channel differences are summed, and a total under 40 passes. This leaves
            // room for small rendering differences but still separates cyan from purple.
            EXPECT_LT(std::abs(got.red() - colour.red()) + std::abs(got.green() - colour.green())
                          + std::abs(got.blue() - colour.blue()),
                      40)
                << c.name << " at " << point.x() << "," << point.y() << " got " << qPrintable(got.name());
        }
        for (const QPoint& point : c.empty)
            EXPECT_EQ(image.pixelColor(point), background) << c.name << " at " << point.x() << "," << point.y();
        // The unlink marking (black ring and cross) only on the second entry.
        auto darkIn = [&](int top) {
            // Covers the 12 × 12 square of one dot. With two entries in 40 rows, each half is 20
            // high and the dot ends 1 above its bottom, so the squares start at rows 7 and 27.
            int dark = 0;
            for (int y = top; y < top + 12; ++y)
                for (int x = 1; x < 13; ++x)
                    dark += image.pixelColor(x, y).lightness() < 60 ? 1 : 0;
            return dark;
        };
        if (QString::fromLatin1(c.name) == QLatin1String("unlink second")) {
            EXPECT_GT(darkIn(27), 4) << c.name;
        }
        if (QString::fromLatin1(c.name) == QLatin1String("unlink first")) {
            EXPECT_EQ(darkIn(7), 0) << c.name;
            EXPECT_GT(image.pixelColor(7, 13).lightness(), 240) << c.name;
        }
        // Looks for any ink to the right of the dot, on the middle row of the first entry: 20 when
        // it stands alone, 13 when it shares the height. The scan expects ink exactly when the
        // first entry has a name.
        bool namedDrawn = false;
        for (int x = 20; x < 100; ++x)
            namedDrawn = namedDrawn || image.pixelColor(x, c.entries.size() == 1 ? 20 : 13) != background;
        EXPECT_EQ(namedDrawn, c.entries.value(0).toMap().contains(QStringLiteral("name"))) << c.name;
    }
}

} // namespace
