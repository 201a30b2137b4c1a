// The compare list's layout, scrolling, hover tint and likeness measures, and how it looks.
#include "familysearch/CompareListView.h"
#include "familysearch/ComparePaneCells.h"

#include "layers/Transaction.h"

#include "TestSupport.h"

#include <QDir>
#include <QTimeZone>

#include "layers/TextLayer.h"
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A cell of a given height whose likeness to others is looked up by their value.
class TestCell : public CompareListViewSimpleValueCell
{
public:
    // These defaults give a cell that is 16 points high, resembles nothing and passes as a
    // candidate; a test changes only what it needs.
    qint32 height = 16;
    QHash<QString, float> levels;
    bool candidate = true;
    // Returns the fixed number, so the band positions the tests expect can be worked out by hand,
    // for example 4, 4 + 16 and 4 + 32.
    qint32 requiredHeight() const override { return height; }
    float similarityLevelForCell(const CompareListViewBaseCell* cell) const override
    {
        // The level comes from this cell's own table, looked up by the other cell's value, so
        // likeness is one-sided here: a value that is not listed gives 0 even if the other cell
        // lists this one.
        const auto* other = dynamic_cast<const CompareListViewSimpleValueCell*>(cell);
        return other ? levels.value(other->value(), 0.0f) : 0.0f;
    }
    // Ignores the identifier and answers from the flag, so a test decides directly which cells a
    // search for relatives may consider.
    bool isCellForRelativeObject(const QVariant&) const override { return candidate; }
};

// The key becomes the cell's band: cells with the same key in the two columns stand at the same
// height.
std::shared_ptr<TestCell> cell(const QString& value, qint32 key, qint32 height = 16)
{
    auto c = std::make_shared<TestCell>();
    c->setValue(value);
    c->setGroupForOrdering(key);
    c->height = height;
    return c;
}

// Holds a real window with a view and its scroller. The raw pointers belong to Qt parents and go
// away with the window, so no test deletes them.
class CompareListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window is 616 wide, which leaves 16 points beside the 600-point view for the scroll
        // bar.
        m_window.resize(616, 400);
        m_view = new CompareListView(&m_window);
        m_bar = new QScrollBar(&m_window);
        m_scroller = new CompareListViewScroller(m_bar, &m_window);
        m_view->setVerticalScroller(m_scroller);
        m_view->setGeometry(0, 0, 600, 400);
        // Widgets hear of their size once shown.
        m_window.show();
        // Waits until the window is really exposed, since the layout tests depend on the view
        // knowing its size of 600 by 400.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_window, TestSupport::HangGuardMs));
    }
    // Hands the group to the view and returns a plain pointer. The local shared pointer ends here,
    // so the result is valid only while the view keeps the group.
    CompareListViewGroup* addGroup(const QString& name = QStringLiteral("Events"))
    {
        auto group = std::make_shared<CompareListViewGroup>();
        group->setIdentifier(name);
        group->setDisplayName(name);
        m_view->addGroup(group);
        return group.get();
    }
    // A cell's frame is given in its superlayer's coordinates. Converting it to the group's makes
    // it comparable with the frame of a connection, which lies in the group.
    static QRectF frameInGroup(CompareListViewGroup* group, const CompareListViewBaseCell* c)
    {
        return c->superlayer()->convertRectToLayer(c->frame(), group);
    }

    QWidget m_window;
    CompareListView* m_view = nullptr;
    QScrollBar* m_bar = nullptr;
    CompareListViewScroller* m_scroller = nullptr;
};

} // namespace

// Checks the layout by numbers on two stacked groups: one with empty columns, and one whose left
// column lacks a band that the right column has.
TEST_F(CompareListViewTest, BandsColumnsConnectionsAndIndentFollowTheLayoutRules)
{
    CompareListViewGroup* empty = addGroup(QStringLiteral("Empty"));
    CompareListViewGroup* events = addGroup();
    // The left column has keys 1 and 3 only, the right one 1, 2 and 3, so the gap at key 2 shows
    // whether bands are shared between the columns.
    auto l1 = cell(QStringLiteral("l1"), 1), l3 = cell(QStringLiteral("l3"), 3);
    auto o1 = cell(QStringLiteral("o1"), 1), o2 = cell(QStringLiteral("o2"), 2), o3 = cell(QStringLiteral("o3"), 3);
    events->addCell(l1, 0);
    events->addCell(l3, 0);
    for (const auto& c : {o1, o2, o3})
        events->addCell(c, 1);
    auto connection = std::make_shared<CompareListViewBaseConnection>();
    // The connection is given plain pointers; the shared pointers in this test keep both cells
    // alive until its end.
    connection->setCell1(l1.get());
    connection->setCell2(o1.get());
    events->addConnection(connection);
    m_view->recalculateSize();
    m_view->recalculateSize(); // cells follow the new column width at the second pass

    // Both columns empty: 8 points high, the group 28.
    EXPECT_EQ(empty->columnLayers()[0]->bounds().height(), 8);
    EXPECT_EQ(empty->columnLayers()[1]->bounds().height(), 8);
    // 20 points for the header above the columns plus the 8 points of an empty column.
    EXPECT_EQ(empty->bounds().height(), 28);
    // Groups are stacked in the order they were added, so the second begins where the 28 points of
    // the first end.
    EXPECT_EQ(events->frame().y(), 28);

    // Bands 1, 2, 3 at y 4, 20, 36; band 2 only on the right; columns end at 56.
    EXPECT_EQ(l1->frame().y(), 4);
    // 4 + 16 + 16 = 36: band 2 takes up its height in the left column too, although no cell of
    // that column is in it.
    EXPECT_EQ(l3->frame().y(), 36);
    EXPECT_EQ(o1->frame().y(), 4);
    EXPECT_EQ(o2->frame().y(), 20);
    EXPECT_EQ(o3->frame().y(), 36);
    // 4 above, three bands of 16 and 4 below make 56. Both columns get this height, whatever
    // number of cells they hold.
    EXPECT_EQ(events->columnLayers()[0]->bounds().height(), 56);
    EXPECT_EQ(events->columnLayers()[1]->bounds().height(), 56);
    // Columns: (600 - 10) / 2 = 295 wide, a 10-point separator between them.
    EXPECT_EQ(events->columnLayers()[1]->frame(), QRectF(305, 20, 295, 56));
    // A cell is 8 points narrower than its 295-point column. Together with the 10-point separator
    // this makes the 18-point gap that the connection has to bridge.
    EXPECT_EQ(l1->frame().width(), 287);

    // The connection fills the 18-point gap at the local cell's height.
    const QRectF r1 = frameInGroup(events, l1.get());
    EXPECT_EQ(connection->frame(), QRectF(r1.x() + r1.width(), r1.y(), 18, r1.height()));

    // Indent 1 without buttons: content 28 in, the highlight 29.
    l3->setIndentLevel(1);
    // The indent changes the inner layers only when they are aligned, so this is called here by
    // hand instead of laying out the whole view again.
    l3->alignSublayers();
    EXPECT_EQ(l3->contentRect().x(), 28);
    EXPECT_EQ(l3->backgroundLayerForHighlight()->frame().x(), 29);

    // Buttons: the left one wins a shared identifier; two right buttons end the content at the rightmost.
    auto left = std::make_shared<CompareListViewBaseCellButton>(), right = std::make_shared<CompareListViewBaseCellButton>(),
         right2 = std::make_shared<CompareListViewBaseCellButton>();
    left->setIdentifier(QStringLiteral("x"));
    right->setIdentifier(QStringLiteral("x"));
    // The right button goes in before the left one with the same identifier, so the left one's
    // precedence cannot come from the order of adding.
    o2->addButton(right, false);
    o2->addButton(right2, false);
    o2->addButton(left, true);
    o2->alignSublayers();
    EXPECT_EQ(o2->buttonWithIdentifier(QStringLiteral("x")), left.get());
    // The content starts after the 16-point left button and is 287 - 16 - 16 = 255 wide: only 16
    // points are taken off on the right, although two buttons stand there.
    EXPECT_EQ(o2->contentRect(), QRectF(16, 0, 287 - 16 - 16, 16));

    // Removing a cell takes its connections with it.
    events->removeCell(o1.get());
    // The removed cell was the second end of the connection. The test still holds the connection
    // itself, so its missing superlayer can be checked afterwards.
    EXPECT_TRUE(events->connections().empty());
    EXPECT_EQ(connection->superlayer(), nullptr);
}

// The content needs only 20 + 4 + 16 + 4 = 44 points of the 400, so there is nothing to scroll and
// the group has to fill the rest.
TEST_F(CompareListViewTest, ShortContentStretchesTheLastGroupAndStopsScrolling)
{
    CompareListViewGroup* group = addGroup();
    group->addCell(cell(QStringLiteral("a"), 1), 0);
    // A value other than 0 is set before the layout, so that the reset to 0 below is an observable
    // change.
    m_scroller->setFloatValue(0.5f);
    m_view->recalculateSize();
    EXPECT_EQ(group->frame().height(), 400);
    EXPECT_FALSE(m_scroller->isEnabled());
    EXPECT_EQ(m_scroller->floatValue(), 0.0f);
    EXPECT_EQ(m_scroller->knobProportion(), 1.0f);
    // With the scroller disabled the wheel must leave both the value and the offset at 0.
    m_view->scrollWheel(-3);
    EXPECT_EQ(m_scroller->floatValue(), 0.0f);
    EXPECT_EQ(m_view->scrollOffset(), 0);
    // The scroller stands right of the view, as tall as it.
    EXPECT_EQ(m_bar->geometry(), QRect(600, 0, 16, 400));
}

// Content taller than the view: the wheel, the scroller's parts and the bar's own arrow all have
// to end in the same value and offset.
TEST_F(CompareListViewTest, WheelLinesAndPagesMoveTheValueAsTheScrollerSays)
{
    CompareListViewGroup* group = addGroup();
    // A hundred different keys give a hundred bands of 16 points, hence the 1600 in the required
    // height of 1628.
    for (int i = 0; i < 100; ++i)
        group->addCell(cell(QString::number(i), i, 16), 0);
    m_view->recalculateSize();
    const float required = float(m_view->requiredHeightForAllGroups());
    EXPECT_EQ(required, 20 + 4 + 1600 + 4);
    ASSERT_TRUE(m_scroller->isEnabled());
    // The knob shows the visible share of the content: 400 / 1628 is about 0.246.
    EXPECT_FLOAT_EQ(m_scroller->knobProportion(), 400.0f / required);

    // The steps build on each other: each expected value counts from where the step before left
    // the scroller, so their order matters.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        float expected;
    };
    // A page moves the value by the knob's proportion, a line by 0.05 and a wheel notch by 0.01; a
    // positive wheel delta goes up.
    const float p = m_scroller->knobProportion();
    const Step steps[] = {
        {"wheel down one notch", [&] { m_view->scrollWheel(-1); }, 0.01f},
        {"wheel up one notch", [&] { m_view->scrollWheel(1); }, 0.0f},
        {"line down", [&] { m_scroller->trigger(CompareListViewScroller::Part::IncrementLine); }, 0.05f},
        {"page down", [&] { m_scroller->trigger(CompareListViewScroller::Part::IncrementPage); }, 0.05f + p},
        {"page up", [&] { m_scroller->trigger(CompareListViewScroller::Part::DecrementPage); }, 0.05f},
        {"line up", [&] { m_scroller->trigger(CompareListViewScroller::Part::DecrementLine); }, 0.0f},
        {"the bar's own arrow", [&] { m_bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); }, 0.05f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_NEAR(m_scroller->floatValue(), step.expected, 1e-5);
        // The offset is the value times the hidden height, 1628 - 400 = 1228, rounded: 0.05 gives
        // 61.4 and so 61, and 0.01 gives 12.
        EXPECT_EQ(m_view->scrollOffset(), qint32(std::round(m_scroller->floatValue() * (required - 400))));
    }
    // Content y = offset is shown at the top edge of the view.
    const QPointF top = m_view->rootLayer()->convertPointFromLayer(QPointF(0, m_view->scrollOffset()), m_view->containerLayer());
    // The last step leaves the offset at 61, so this is no trivial zero case. The top edge is at y
    // 400 because the root layer counts upwards from the bottom.
    EXPECT_NEAR(top.y(), 400, 1e-6);
}

// Follows the tint from white through yellow towards green as likeness grows, and its removal once
// the mouse is over no cell.
TEST_F(CompareListViewTest, HoverTintsTheOtherCellsByLikenessAndLeavingResets)
{
    CompareListViewGroup* group = addGroup();
    // The hovered cell and the quarter cell share band 1, the other two share band 2.
    auto hovered = cell(QStringLiteral("h"), 1), quarter = cell(QStringLiteral("q"), 1), threeQuarters = cell(QStringLiteral("t"), 2),
         nothing = cell(QStringLiteral("n"), 2);
    // Only the hovered cell has a table. The others would answer 0, so any tint proves that the
    // hovered cell is the one asked.
    hovered->levels = {{QStringLiteral("q"), 0.25f}, {QStringLiteral("t"), 0.75f}, {QStringLiteral("n"), 0.0f}};
    group->addCell(hovered, 0);
    group->addCell(threeQuarters, 0); // own column is tinted too
    group->addCell(quarter, 1);
    group->addCell(nothing, 1);
    m_view->recalculateSize();
    m_window.show();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));

    // The hovered cell's band: header 20, inset 4.
    QTest::mouseMove(m_view, QPoint(100, 30));
    // Gives the move time to be delivered. Its y of 30 lies within band 1, which reaches from 24
    // to 40.
    QTest::qWait(20);
    // Opaque white stands for no tint; the hovered cell does not tint itself.
    EXPECT_EQ(hovered->highlightColor(), QColor::fromRgbF(1, 1, 1, 1));
    const QColor q = quarter->highlightColor();
    // rgb() leaves the alpha out of the comparison, so colour and strength are checked apart: a
    // level of 0.25 is pure yellow at an alpha of 0.25.
    EXPECT_EQ(q.rgb(), QColor(Qt::yellow).rgb());
    EXPECT_NEAR(q.alphaF(), 0.25, 0.01);
    const QColor t = threeQuarters->highlightColor();
    // At 0.75 the colour is halfway between yellow and green: red has dropped to 0.5 while green
    // stays at 1, and the alpha is 0.5.
    EXPECT_NEAR(t.redF(), 0.5, 0.01);
    EXPECT_NEAR(t.greenF(), 1.0, 0.01);
    EXPECT_NEAR(t.blueF(), 0.0, 0.01);
    EXPECT_NEAR(t.alphaF(), 0.5, 0.01);
    EXPECT_EQ(nothing->highlightColor(), QColor::fromRgbF(1, 1, 1, 1));

    QTest::mouseMove(m_view, QPoint(100, 300)); // below every cell
    QTest::qWait(20);
    // The hovered cell is left out because it was white all along.
    for (const auto& c : {quarter, threeQuarters, nothing})
        EXPECT_EQ(c->highlightColor(), QColor::fromRgbF(1, 1, 1, 1));
}

// Each pair is measured in both directions, since the result must not depend on which cell is
// asked.
TEST(CompareCellsTest, LikenessMeasures)
{
    const auto name = [](const QString& first, const QString& last, int indent = 0) {
        auto c = std::make_shared<ComparePaneFSNameCell>();
        c->setNameDictionary({{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}});
        c->setIndentLevel(indent);
        return c;
    };
    // In UTC a day always has 86400 seconds, so the distances below are not shifted by a change to
    // summer time.
    const QDateTime day(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    const auto event = [](int type, const QDateTime& date, const QString& place = {}) {
        auto c = std::make_shared<ComparePaneFSEventCell>();
        c->setEventDictionary({{QStringLiteral("gnrType"), type}, {QStringLiteral("dateAsDate"), date}, {QStringLiteral("place"), place}});
        return c;
    };
    // The birth date is passed as the display text, not as a date, so the cell has to read it
    // before it can measure years.
    const auto person = [](const QString& first, const QString& last, const QString& birth, bool female = false) {
        auto c = std::make_shared<ComparePaneFSPersonCell>();
        c->setPersonDictionary({{QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}}}},
                                {QStringLiteral("isFemale"), female},
                                {QStringLiteral("birthDateForDisplay"), birth}});
        return c;
    };
    struct Case
    {
        const char* name;
        std::shared_ptr<CompareListViewBaseCell> a, b;
        float level;
    };
    // In the cases with dates, 547.5 days are 1.5 years of 365 days. From 1 JAN 1900 to 2 JUL 1902
    // it is 912 days, half a day short of 2.5 such years, which the tolerance of 0.002 covers. The
    // two person cases with dates differ only in the birth year distance: 2.5 years instead of
    // five adds 0.15.
    const Case cases[] = {
        {"Johann Meier / Johannes Maier", name(QStringLiteral("Johann"), QStringLiteral("Meier")),
         name(QStringLiteral("Johannes"), QStringLiteral("Maier")), 0.9f},
        {"names at other indents", name(QStringLiteral("Anna"), QStringLiteral("Meier")), name(QStringLiteral("Anna"), QStringLiteral("Meier"), 1), 0.0f},
        {"events of other types", event(1, day, QStringLiteral("Bonn")), event(2, day, QStringLiteral("Bonn")), 0.0f},
        {"dates 547.5 days apart", event(1, day), event(1, day.addSecs(qint64(547.5 * 86400))), 0.25f},
        {"4 years apart, same place", event(1, day, QStringLiteral("Bonn")), event(1, day.addDays(4 * 365), QStringLiteral("Bonn")), 0.5f},
        {"persons 2.5 years apart", person(QStringLiteral("Anna"), QStringLiteral("Meier"), QStringLiteral("1 JAN 1900")),
         person(QStringLiteral("Anna"), QStringLiteral("Schulz"), QStringLiteral("2 JUL 1902")), 0.65f},
        {"persons five years apart", person(QStringLiteral("Anna"), QStringLiteral("Meier"), QStringLiteral("1 JAN 1900")),
         person(QStringLiteral("Anna"), QStringLiteral("Schulz"), QStringLiteral("1 JAN 1905")), 0.5f},
        {"persons of other gender", person(QStringLiteral("Anna"), QStringLiteral("Meier"), QString()),
         person(QStringLiteral("Anna"), QStringLiteral("Meier"), QString(), true), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.a->similarityLevelForCell(c.b.get()), c.level, 0.002);
        EXPECT_NEAR(c.b->similarityLevelForCell(c.a.get()), c.level, 0.002);
    }

    // The first name may stand in a later name entry.
    auto later = std::make_shared<ComparePaneFSPersonCell>();
    // The first entry has only a last name and the second only a first name, so each part must be
    // searched for separately through the list.
    later->setPersonDictionary({{QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Berg")}},
                                                                      QVariantMap{{QStringLiteral("firstName"), QStringLiteral("Ida")}}}}});
    EXPECT_EQ(later->firstName(), QStringLiteral("Ida"));
    EXPECT_EQ(later->lastName(), QStringLiteral("Berg"));
}

TEST(CompareCellsTest, MostSimilarNeedsMoreThanPointSixAndKeepsTheFirstOfATie)
{
    struct Case
    {
        const char* name;
        float first, second;
        int expected; // index of the answer, -1 none
    };
    const Case cases[] = {{"0.6 and 0.6", 0.6f, 0.6f, -1}, {"0.7 and 0.7", 0.7f, 0.7f, 0}, {"0.61 and 0.8", 0.61f, 0.8f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareListViewGroup group;
        auto probe = cell(QStringLiteral("probe"), 0);
        auto a = cell(QStringLiteral("a"), 0), b = cell(QStringLiteral("b"), 0), outsider = cell(QStringLiteral("c"), 0);
        // The tables are keyed by the probe's value and the probe's own is empty, so the group has
        // to ask its cells about the probe, not the other way round.
        a->levels = {{QStringLiteral("probe"), c.first}};
        b->levels = {{QStringLiteral("probe"), c.second}};
        // With a level of 1.0 and the first place in the column this cell would win each case;
        // only the check for the relative keeps it out.
        outsider->levels = {{QStringLiteral("probe"), 1.0f}};
        outsider->candidate = false; // not of the family asked for
        group.addCell(outsider, 0);
        group.addCell(a, 0);
        group.addCell(b, 0);
        CompareListViewBaseCell* found = group.mostSimilarCellForCell(probe.get(), 0, QStringLiteral("family"));
        EXPECT_EQ(found, c.expected < 0 ? nullptr : (c.expected == 0 ? static_cast<CompareListViewBaseCell*>(a.get()) : b.get()));
    }
}

// Setting the id is what makes the cell ask its delegate, so a repeated id must not cause a second
// request.
TEST(CompareCellsTest, AnOnlineRelativeAsksForItsRecordOncePerId)
{
    // Only counts and never delivers a record, so the cell stays in the state before an answer.
    struct Counter : ComparePaneFSPersonCellQueryDelegate
    {
        int asked = 0;
        void fsPersonCellNeedsPersonDictionary(ComparePaneFSPersonCell*) override { ++asked; }
    } counter;
    auto c = std::make_shared<ComparePaneFSPersonCell>(&counter);
    c->setFsPersonID(QStringLiteral("KW1"));
    c->setFsPersonID(QStringLiteral("KW1"));
    EXPECT_EQ(counter.asked, 1);
    // Until a record arrives the id stands in the place of the name.
    EXPECT_EQ(c->nameLayer()->string(), QStringLiteral("KW1"));
    // An empty second argument puts no condition on the relation; a given one that does not fit
    // the cell rules it out.
    EXPECT_TRUE(c->isCellForObject(QStringLiteral("KW1"), QVariant()));
    EXPECT_FALSE(c->isCellForObject(QStringLiteral("KW1"), QStringLiteral("KW2")));
    c->setFsPersonID(QStringLiteral("KW2"));
    EXPECT_EQ(counter.asked, 2);
}

// Renders four filled groups and compares them with stored pictures, once for each device pixel
// ratio.
TEST_F(CompareListViewTest, LooksAsStoredAtRatiosOneAndTwo)
{
    const QString names[] = {QStringLiteral("Names"), QStringLiteral("Events"), QStringLiteral("Parents"), QStringLiteral("Spouses and Children")};
    // Keys advance by 10 per group; the extra online cell takes key + 1 and so stands one band
    // below the connected pair.
    int key = 0;
    for (const QString& n : names) {
        CompareListViewGroup* group = addGroup(n);
        auto local = cell(n + QStringLiteral(" here"), key, 24), online = cell(n + QStringLiteral(" online"), key, 24);
        auto extra = cell(n + QStringLiteral(" only online"), key + 1, 24);
        extra->setIndentLevel(1);
        group->addCell(local, 0);
        group->addCell(online, 1);
        group->addCell(extra, 1);
        auto connection = std::make_shared<CompareListViewBaseConnection>();
        connection->setCell1(local.get());
        connection->setCell2(online.get());
        group->addConnection(connection);
        auto button = std::make_shared<CompareListViewBaseCellButton>();
        local->addButton(button, false);
        // The tint is set by hand so that it appears in the picture without a mouse over the view.
        local->setHighlightColor(QColor::fromRgbF(1, 1, 0, 0.25));
        key += 10;
    }
    // Each group needs 20 + 4 + 2 × 24 + 4 = 76 points, together 304 of the 330, so nothing
    // scrolls and the last group stretches by 26.
    m_view->resize(600, 330);
    m_view->recalculateSize();
    m_view->recalculateSize();
    // Layer changes still pending are flushed before the view is rendered.
    Transaction::flush();

    const QString artifacts = TestSupport::sourceDir() + QStringLiteral("/test-artifacts");
    QDir().mkpath(artifacts);
    for (const int ratio : {1, 2}) {
        SCOPED_TRACE(ratio);
        // The image has ratio times as many pixels each way, 1200 by 660 at ratio 2, while the
        // painter goes on working in the view's 600 by 330 points.
        QImage shot(m_view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        shot.setDevicePixelRatio(ratio);
        shot.fill(Qt::white);
        QPainter painter(&shot);
        m_view->render(&painter);
        // Painting has to end before the image is converted and saved.
        painter.end();
        shot = shot.convertToFormat(QImage::Format_ARGB32);
        const QString name = QStringLiteral("comparelist-x%1.png").arg(ratio);
        // Saved before the comparison, so a failing run leaves its picture behind.
        shot.save(artifacts + QLatin1Char('/') + name);
        const QString goldenPath = TestSupport::sourceDir() + QStringLiteral("/app/familysearch/tests/golden/") + name;
        // With this variable set the new picture replaces the stored one before that is loaded, so
        // the run then compares the picture with itself.
        if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDEN"))
            shot.save(goldenPath);
        QImage golden(goldenPath);
        ASSERT_FALSE(golden.isNull()) << goldenPath.toStdString();
        golden = golden.convertToFormat(QImage::Format_ARGB32);
        // The loop below reads both images at the same coordinates, so unequal sizes must stop the
        // test here.
        ASSERT_EQ(golden.size(), shot.size());
        qint64 differing = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb a = shot.pixel(x, y), b = golden.pixel(x, y);
                // A pixel counts as different once a colour channel is off by more than 48 of 255,
                // which lets small differences in edge smoothing pass. Alpha is not compared.
                if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 || std::abs(qBlue(a) - qBlue(b)) > 48)
                    ++differing;
            }
        // Less than one percent may differ: at ratio 1 that is fewer than 1980 of 198000 pixels.
        EXPECT_LT(double(differing) / double(shot.width() * shot.height()), 0.01);
    }
}
