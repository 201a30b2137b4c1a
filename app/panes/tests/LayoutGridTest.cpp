// The layout grid: reading and writing paths, the layout arithmetic, splits and stacks.
#include "GridTestSupport.h"
#include "PanesTestSupport.h"

#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/GeometryText.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <cfloat>

namespace {

// A pane container view in a host of the given size, with settings under a name of the test's own.
class GridWorld
{
public:
    GridWorld(int style, QSize size)
    {
        registerGridTestParts();
        static int counter = 0;
        pane.style = style;
        pane.savingName = QStringLiteral("GridWorld%1").arg(++counter);
        host.resize(size);
        view = new FunctionPaneContainerView(QRectF(QPointF(0, 0), QSizeF(size)), &host);
        view->setFunctionPaneController(&pane);
    }

    BaseFunctionPaneContainerSubViewController* make(const char* className)
    {
        auto made = SubViewClass::classNamed(QString::fromLatin1(className))->create(view);
        made->setParent(view);
        return made.release();
    }

    // The view's own root, an empty leaf.
    FunctionPaneLayoutGridNodePtr emptyRoot()
    {
        view->rebuildSubViewsFromDefaults();
        return view->layoutGridRootNode();
    }

    GridTestPane pane;
    QWidget host;
    FunctionPaneContainerView* view = nullptr;
};

// The tree as text: a leaf "[A,B*]" (the frontmost starred), a split "(V0.5 first second)".
QString describe(const FunctionPaneLayoutGridNodePtr& node)
{
    if (!node)
        return QStringLiteral("-");
    if (node->isLeaf()) {
        auto* leaf = static_cast<FunctionPaneLayoutGridLeafNode*>(node.get());
        QStringList names;
        for (BaseFunctionPaneContainerSubViewController* c : leaf->subViewControllers())
            names.append(c->className().mid(8) + (leaf->count() > 1 && leaf->frontmostController() == c ? QStringLiteral("*") : QString()));
        return QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    auto* split = static_cast<FunctionPaneLayoutGridSplitNode*>(node.get());
    return QStringLiteral("(%1%2 %3 %4)")
        .arg(split->isVertical() ? QStringLiteral("V") : QStringLiteral("H"))
        .arg(GeometryText::stringFromFloat(split->dividerPosition()))
        .arg(describe(split->firstSubNode()), describe(split->secondSubNode()));
}

FunctionPaneLayoutGridLeafNode* leafOf(const FunctionPaneLayoutGridNodePtr& node)
{
    return static_cast<FunctionPaneLayoutGridLeafNode*>(node.get());
}

} // namespace

TEST(LayoutGridPath, ReadingTable)
{
    struct Case {
        const char* path;
        bool allowEmpty;
        bool placed;
        const char* tree;
        const char* log;
    };
    const Case cases[] = {
        {"", true, false, "[]", nullptr},
        {"L;0.5;V/R;0.3;H;F", true, true, "(V0.5 (H0.3 [] [A]) [])", nullptr},
        // Two fields: logged, skipped, the rest still read.
        {"L;0.5/R;0.25;V", true, true, "(V0.25 [] [A])", "Invalid Path found: L;0.5"},
        // Any first field but "L" means the second part.
        {"X;0.4;H", true, true, "(H0.4 [] [A])", nullptr},
        // A ratio of 0 leaves the new divider at 0.5.
        {"L;0;V", true, true, "(V0.5 [A] [])", nullptr},
        // One field is read, ratio 0, horizontal.
        {"R", true, true, "(H0.5 [] [A])", nullptr},
        // New splits not allowed: the walk stops at the root leaf.
        {"L;0.5;V", false, true, "[A]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GridWorld world(0, {600, 400});
        FunctionPaneLayoutGridNodePtr root = world.emptyRoot();
        BaseFunctionPaneContainerSubViewController* a = world.make("GridPartA");
        LogCapture log;
        const bool placed = FunctionPaneLayoutGridPath::placeSubViewController(root, QString::fromLatin1(c.path), a, c.allowEmpty);
        // Splitting the root hands the new root to the container view.
        const FunctionPaneLayoutGridNodePtr current = world.view->layoutGridRootNode();
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(describe(current), QString::fromLatin1(c.tree));
        if (c.log) {
            EXPECT_EQ(log.count(QString::fromLatin1(c.log)), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        }
    }
}

TEST(LayoutGridPath, WrittenPathsReadBackToTheSameTree)
{
    GridWorld world(0, {800, 600});
    world.pane.classDefaults.insert(QStringLiteral("openFunctionPaneNames"),
                                    QStringList{QStringLiteral("GridPartA"), QStringLiteral("GridPartB"),
                                                QStringLiteral("GridPartC"), QStringLiteral("GridPartD")});
    world.pane.classDefaults.insert(QStringLiteral("GridPartA_layoutGridPath"), QStringLiteral("L;0.25;V"));
    world.pane.classDefaults.insert(QStringLiteral("GridPartB_layoutGridPath"), QStringLiteral("R;0.25;V/L;0.7;H"));
    world.pane.classDefaults.insert(QStringLiteral("GridPartC_layoutGridPath"), QStringLiteral("R;0.25;V/R;0.7;H;F"));
    world.pane.classDefaults.insert(QStringLiteral("GridPartD_layoutGridPath"), QStringLiteral("R;0.25;V/R;0.7;H"));
    world.host.show();
    world.view->rebuildSubViewsFromDefaults();
    const QString before = describe(world.view->layoutGridRootNode());
    EXPECT_EQ(before, QStringLiteral("(V0.25 [A] (H0.7 [B] [C*,D]))"));

    // Only the stack's front writes ";F".
    world.view->saveLayoutGridPaths();
    const auto pathOf = [&](const char* name) {
        return world.view->functionPaneSubViewControllerWithName(QString::fromLatin1(name))->valueForKey(QStringLiteral("layoutGridPath")).toString();
    };
    EXPECT_EQ(pathOf("GridPartC"), QStringLiteral("R;0.25;V/R;0.7;H;F"));
    EXPECT_EQ(pathOf("GridPartD"), QStringLiteral("R;0.25;V/R;0.7;H"));
    EXPECT_EQ(pathOf("GridPartA"), QStringLiteral("L;0.25;V"));

    // The stored paths alone rebuild the same tree.
    world.pane.classDefaults.remove(QStringLiteral("GridPartA_layoutGridPath"));
    world.pane.classDefaults.remove(QStringLiteral("GridPartB_layoutGridPath"));
    world.pane.classDefaults.remove(QStringLiteral("GridPartC_layoutGridPath"));
    world.pane.classDefaults.remove(QStringLiteral("GridPartD_layoutGridPath"));
    world.view->rebuildSubViewsFromDefaults();
    EXPECT_EQ(describe(world.view->layoutGridRootNode()), before);

    // A sub-view alone in the root leaf writes the empty path.
    GridWorld single(0, {400, 300});
    single.pane.classDefaults.insert(QStringLiteral("openFunctionPaneNames"), QStringList{QStringLiteral("GridPartA")});
    single.host.show();
    single.view->rebuildSubViewsFromDefaults();
    single.view->saveLayoutGridPaths();
    const QVariant path = single.view->functionPaneSubViewControllerWithName(QStringLiteral("GridPartA"))->valueForKey(QStringLiteral("layoutGridPath"));
    EXPECT_TRUE(path.isValid());
    EXPECT_EQ(path.toString(), QString());
}

TEST(LayoutGrid, LayoutArithmetic)
{
    // Condensed vertical split, minimum widths 150 and 200, laid out in 300.
    {
        GridWorld world(1, {600, 400});
        auto root = world.emptyRoot();
        auto* a = world.make("GridPartA");
        auto* b = world.make("GridPartB");
        a->setValue(QStringLiteral("{150, 100}"), QStringLiteral("minFrameSize"));
        b->setValue(QStringLiteral("{200, 100}"), QStringLiteral("minFrameSize"));
        leafOf(root)->addSubViewController(a);
        auto second = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, world.view);
        auto split = leafOf(root)->splitNodeWithNewNode(second, false, true);
        second->addSubViewController(b);
        const QRectF r = split->updateFrameWithRect(QRectF(0, 0, 300, 200));
        EXPECT_EQ(split->firstSubNode()->rect().width(), 138);
        EXPECT_EQ(split->secondSubNode()->rect().x(), 144);
        EXPECT_EQ(split->secondSubNode()->rect().width(), 206);
        EXPECT_EQ(r.width(), 350);
        EXPECT_FLOAT_EQ(split->dividerPosition(), 1 - 206.0f / 344.0f);
        // The leaf still gives its sub-view the minimum width.
        EXPECT_EQ(a->containerFrame().width(), 150);
    }
    // Areas of 20 points or less in a dimension set no frames.
    {
        GridWorld world(0, {600, 400});
        auto root = world.emptyRoot();
        auto* a = world.make("GridPartA");
        a->setValue(QStringLiteral("{0, 0}"), QStringLiteral("minFrameSize"));
        leafOf(root)->addSubViewController(a);
        a->setContainerFrame(QRectF(1, 2, 3, 4));
        root->updateFrameWithRect(QRectF(0, 0, 20, 100));
        EXPECT_EQ(a->containerFrame(), QRectF(1, 2, 3, 4));
        root->updateFrameWithRect(QRectF(5, 5, 21, 21));
        EXPECT_EQ(a->containerFrame(), QRectF(5, 5, 21, 21));
        // A minimum width of 0 reports the minimum 0 x 0.
        a->setValue(QStringLiteral("{0, 80}"), QStringLiteral("minFrameSize"));
        EXPECT_EQ(root->minimumSize(), QSizeF(0, 0));
    }
    // Dragging a divider past a part's maximum puts it back at the limit in the same pass.
    {
        GridWorld world(0, {600, 400});
        auto root = world.emptyRoot();
        auto* a = world.make("GridPartA");
        auto* b = world.make("GridPartB");
        a->setValue(QStringLiteral("{200, 3.4028235e+38}"), QStringLiteral("maxFrameSize"));
        leafOf(root)->addSubViewController(a);
        auto second = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, world.view);
        auto split = leafOf(root)->splitNodeWithNewNode(second, false, true);
        second->addSubViewController(b);
        split->updateFrameWithRect(QRectF(0, 0, 600, 400));
        split->dragSplitterToPoint(QPointF(540, 200));
        EXPECT_EQ(split->firstSubNode()->rect().width(), 200);
        EXPECT_FLOAT_EQ(split->dividerPosition(), 200.0f / 600.0f);
    }
    // A part whose minimum equals its maximum fixes the split: no gap, no drawn divider, still pressable.
    {
        GridWorld world(1, {600, 400});
        auto root = world.emptyRoot();
        auto* a = world.make("GridPartA");
        auto* b = world.make("GridPartB");
        a->setValue(QStringLiteral("{120, 100}"), QStringLiteral("minFrameSize"));
        a->setValue(QStringLiteral("{120, 3.4028235e+38}"), QStringLiteral("maxFrameSize"));
        leafOf(root)->addSubViewController(a);
        auto second = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, world.view);
        auto split = leafOf(root)->splitNodeWithNewNode(second, false, true);
        second->addSubViewController(b);
        split->updateFrameWithRect(QRectF(0, 0, 600, 400));
        EXPECT_TRUE(split->isFixed());
        EXPECT_EQ(split->firstSubNode()->rect().width(), 120);
        EXPECT_EQ(split->secondSubNode()->rect().x(), 120);
        EXPECT_EQ(split->splitterRect().width(), 0);
        world.pane.style = 0;
        EXPECT_EQ(split->findSplitNodeClickedAtSplitterAtPoint(split->splitterRect().center()), split.get());
    }
}

TEST(LayoutGrid, SplitsAndStacks)
{
    GridWorld world(0, {600, 400});
    auto root = world.emptyRoot();
    root->updateFrameWithRect(QRectF(0, 0, 400, 300));
    // The exact centre splits horizontally with the new node second.
    auto other = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, world.view);
    auto split = leafOf(root)->splitNodeWithNewNode(other, QPointF(200, 150));
    EXPECT_FALSE(split->isVertical());
    EXPECT_EQ(split->secondSubNode(), other);
    // A point left of the centre, farther sideways than up: vertical, new node first.
    auto third = std::make_shared<FunctionPaneLayoutGridLeafNode>(nullptr, world.view);
    other->updateFrameWithRect(QRectF(0, 150, 400, 150));
    auto split2 = other->splitNodeWithNewNode(third, QPointF(50, 230));
    EXPECT_TRUE(split2->isVertical());
    EXPECT_EQ(split2->firstSubNode(), third);

    // Equal areas: the largest leaf is the first.
    split->updateFrameWithRect(QRectF(0, 0, 400, 400));
    split2->setDividerPosition(0.5f);
    split->setDividerPosition(0.5f);
    split->updateFrameWithRect(QRectF(0, 0, 400, 400));
    EXPECT_EQ(split->findLargestLeafNode(), root.get());

    // Stacks: reordering to the stack's size does nothing; removing the front makes the first the front.
    auto* a = world.make("GridPartA");
    auto* b = world.make("GridPartB");
    auto* c = world.make("GridPartC");
    FunctionPaneLayoutGridLeafNode* leaf = third.get();
    leaf->addSubViewController(a);
    leaf->addSubViewController(b);
    leaf->addSubViewController(c);
    leaf->makeFrontmostController(b);
    leaf->reorderSubViewController(a, 3);
    EXPECT_EQ(leaf->subViewControllers(), (QList<BaseFunctionPaneContainerSubViewController*>{a, b, c}));
    leaf->reorderSubViewController(a, 2);
    EXPECT_EQ(leaf->subViewControllers(), (QList<BaseFunctionPaneContainerSubViewController*>{b, c, a}));
    leaf->removeSubViewController(b);
    EXPECT_EQ(leaf->frontmostController(), c);
    EXPECT_EQ(b->layoutGridLeafNode(), nullptr);

    // Collapsing by a node that is not a part logs and changes nothing.
    LogCapture log;
    split->collapseByDroppingNode(third.get());
    EXPECT_EQ(log.count(QStringLiteral("Collapse Drop Node not found!")), 1);
}
