// The 3D tree's pointer, marking, reveal, bubble, keys and lighting rules: no GL context needed.
#include "VirtualTreeFixture.h"
#include "VirtualTree_Lighting.h"

#include "GLEngineCamera.h"
#include "GLEngineInput.h"
#include "layers/Layer.h"
#include "model/MediaPicture.h"
#include "model/PersonEvent.h"
#include "panes/BubbleLayer.h"
#include "panes/TextLayers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include <layers/TextLayer.h>

#include <cmath>

namespace {

// A null box records that the pointer left the last box; a null previous records that nothing was
// hovered before.
struct HoverCall
{
    VirtualTree_Person* box;
    VirtualTree_Person* previous;
};

class RecordingDelegate : public VirtualTree_3DViewDelegate
{
public:
    void boxHovered(VirtualTree_Person* box, VirtualTree_Person* previous) override { hovers.append(HoverCall{box, previous}); }
    void boxClicked(VirtualTree_Person* box) override { clicked.append(box); }
    void boxDoubleClicked(VirtualTree_Person* box) override { doubleClicked.append(box); }
    QList<HoverCall> hovers;
    QList<VirtualTree_Person*> clicked, doubleClicked;
};

class VirtualTreeInteractionTest : public VirtualTreeFixture
{
protected:
    void SetUp() override
    {
        VirtualTreeFixture::SetUp();
        // The size has to match the 400 by 300 used in frame(), so that the point (200, 150) lies
        // on the camera's axis.
        view.resize(400, 300);
        view.setDelegate(&delegate);
    }
    // The pointer position is set through a static call and not on the view, so it would carry
    // over into the next test if it were not reset here.
    void TearDown() override { GLEngineInput::setTestPointerPosition(std::nullopt); }

    // Camera 10 units in front of the origin, looking down −z; the frame just drawn.
    void frame()
    {
        // Saving the matrices by hand stands in for a paint. With the camera at z = 10, a box at z
        // = 3 is 7 units away and one at z = 0 is 10 away.
        const QMatrix4x4 projection = GLEngineCamera::perspectiveMatrix(400, 300, view.perspectiveFarDistance());
        QMatrix4x4 modelView;
        modelView.translate(0, 0, -10);
        view.saveModelProjectionAndViewPortMatricesForProjection(modelView, projection);
        view.calculateFrustum();
    }

    VirtualTree_Person* placed(Person* p, GLEngineVertex at)
    {
        VirtualTree_Person* b = box(p);
        b->setVisible(true);
        b->setPosition(at);
        // Tests move the same box several times, so its translated bounding box has to be
        // invalidated after each move, or picking could still work with the old place.
        b->invalidateTranslatedBoundingBox();
        return b;
    }

    // Points of the view, y down as the widget has them.
    void pointerAt(QPoint local) { GLEngineInput::setTestPointerPosition(view.mapToGlobal(local)); }

    RecordingDelegate delegate;
};

} // namespace

// Every box here is put on or near the camera's axis, so a pick at the centre is decided by depth,
// visibility and the grown bounds alone. The steps build on each other: the far box can be picked
// only once the two nearer ones are hidden.
TEST_F(VirtualTreeInteractionTest, PickingTakesTheNearestBoxAndKeepsTheFirstOfEqualDepth)
{
    Person* far = person(QStringLiteral("Far"), QStringLiteral("A"));
    Person* near = person(QStringLiteral("Near"), QStringLiteral("B"));
    Person* twin = person(QStringLiteral("Twin"), QStringLiteral("C"));
    view.rebuild();
    frame();
    const QPointF centre(200, 150);
    VirtualTree_Person* farBox = placed(far, {0, 0, 0});
    VirtualTree_Person* nearBox = placed(near, {0, 0, 3});
    EXPECT_EQ(view.pickBoxAtPoint(centre), nearBox);
    // Equal depth: the earlier object of the list wins, whichever it is.
    placed(twin, {0, 0, 3});
    VirtualTree_Person* first = nullptr;
    // The order of the view's list is not assumed to be the order of creation. The loop finds
    // which of the two equally deep boxes comes first and expects the pick to agree with it.
    for (const GLEngineMeshObjectPtr& object : view.meshObjects()) {
        if (object.get() == nearBox || object.get() == box(twin)) {
            first = static_cast<VirtualTree_Person*>(object.get());
            break;
        }
    }
    EXPECT_EQ(view.pickBoxAtPoint(centre), first);
    // Hidden boxes and boxes away from the ray are never picked.
    nearBox->setVisible(false);
    box(twin)->setVisible(false);
    EXPECT_EQ(view.pickBoxAtPoint(centre), farBox);
    EXPECT_EQ(view.pickBoxAtPoint(QPointF(5, 5)), nullptr);
    // Grown by 0.25: 0.7 off the centre of a unit box still hits.
    placed(far, {0.7f, 0, 0});
    // The ray at the centre runs along x = 0. Half a unit plus 0.25 makes 0.75, so a box at 0.7
    // reaches to x = -0.05 and is hit, while one at 0.8 begins at x = 0.05 and is missed.
    EXPECT_EQ(view.pickBoxAtPoint(centre), farBox);
    placed(far, {0.8f, 0, 0});
    EXPECT_EQ(view.pickBoxAtPoint(centre), nullptr);
}

TEST_F(VirtualTreeInteractionTest, TwentyBoxesInARowHoverTheNearest)
{
    QList<Person*> row;
    for (int i = 0; i < 20; ++i)
        row.append(person(QStringLiteral("P%1").arg(i), QStringLiteral("Row")));
    view.rebuild();
    frame();
    // Deeper boxes first in the list and the nearest in the middle of it.
    VirtualTree_Person* nearest = nullptr;
    for (int i = 0; i < 20; ++i) {
        // Box 0 stands at z = 0 and box 19 at z = -28.5, which is 10 to 38.5 units from the
        // camera. Box 7 is the exception at z = 4, only 6 units away, so the pick has to compare
        // depths over all the hits.
        const float z = i == 7 ? 4.0f : -float(i) * 1.5f;
        VirtualTree_Person* b = placed(row[i], {0, 0, z});
        if (i == 7)
            nearest = b;
    }
    EXPECT_EQ(view.pickBoxAtPoint(QPointF(200, 150)), nearest);
}

// The checks count the delegate calls from the start of the test, so each step relies on the hover
// state the one before it left behind. Sizes are asserted before an entry is read, which ends the
// test rather than indexing past the list.
TEST_F(VirtualTreeInteractionTest, EdgesWindowAndDelegateCalls)
{
    Person* a = person(QStringLiteral("Anna"), QStringLiteral("A"));
    Person* b = person(QStringLiteral("Bert"), QStringLiteral("B"));
    view.rebuild();
    frame();
    VirtualTree_Person* boxA = placed(a, {0, 0, 0});
    VirtualTree_Person* boxB = placed(b, {3, 0, 0});
    // Moving the test pointer does not by itself start a hover check, so the lambda runs the check
    // right after it and the calls can be counted at once.
    auto pointer = [&](QPoint local) {
        GLEngineInput::setTestPointerPosition(view.mapToGlobal(local));
        view.checkObjectUnderMouse();
    };
    // B sits at x = 3: 3 / (10 tan 30°) of the half width right of the centre.
    const int bx = 200 + int(std::lround(3.0 / (10 * std::tan(M_PI / 6)) * 150));

    pointer(QPoint(200, 150));
    ASSERT_EQ(delegate.hovers.size(), 1);
    EXPECT_EQ(delegate.hovers[0].box, boxA);
    EXPECT_EQ(delegate.hovers[0].previous, nullptr);
    ASSERT_NE(view.nameLayer(), nullptr);
    pointer(QPoint(201, 151));
    EXPECT_EQ(delegate.hovers.size(), 1); // same box: no call

    // The projected offset is 3 / 5.77 * 150 = 77.9, so bx is 278. Passing straight from one box
    // to another gives a single call that names both, with no call for an empty hover in between.
    pointer(QPoint(bx, 150));
    ASSERT_EQ(delegate.hovers.size(), 2);
    EXPECT_EQ(delegate.hovers[1].box, boxB);
    EXPECT_EQ(delegate.hovers[1].previous, boxA);

    // The left edge counts as outside: one call with none and the last box.
    pointer(QPoint(0, 150));
    ASSERT_EQ(delegate.hovers.size(), 3);
    EXPECT_EQ(delegate.hovers[2].box, nullptr);
    EXPECT_EQ(delegate.hovers[2].previous, boxB);
    EXPECT_EQ(view.nameLayer(), nullptr);
    // The pointer was already outside, so going further out changes nothing and must not call the
    // delegate again.
    pointer(QPoint(-20, 150));
    EXPECT_EQ(delegate.hovers.size(), 3);

    // The bottom edge as well; one pixel above it is inside (and misses).
    pointer(QPoint(200, 150));
    pointer(QPoint(200, 300));
    // Two calls were added: entering A again, then leaving it. The view is 300 high and its rows
    // run from 0 to 299, so y = 300 is the first one below it.
    ASSERT_EQ(delegate.hovers.size(), 5);
    EXPECT_EQ(delegate.hovers[4].box, nullptr);
    EXPECT_EQ(delegate.hovers[4].previous, boxA);

    // Losing key state outside full screen.
    pointer(QPoint(200, 150));
    // The pointer stays where it is, so the seventh call can come only from the lost key state;
    // the sixth was the return to A just before.
    view.keyWindow = false;
    pointer(QPoint(200, 150));
    ASSERT_EQ(delegate.hovers.size(), 7);
    EXPECT_EQ(delegate.hovers[6].box, nullptr);
    EXPECT_EQ(delegate.hovers[6].previous, boxA);
    EXPECT_EQ(view.objectUnderMouse(), nullptr);

    // Clicks go to the hovered box only.
    view.keyWindow = true;
    // The hover was dropped with the key state, so it has to be set up again before the clicks,
    // which go to the hovered box.
    pointer(QPoint(200, 150));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(200, 150), QPointF(200, 150), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&view, &twice);
    // The double-click event must not count as a further click: each list holds exactly one entry
    // after one press and one double click.
    EXPECT_EQ(delegate.clicked, QList<VirtualTree_Person*>{boxA});
    EXPECT_EQ(delegate.doubleClicked, QList<VirtualTree_Person*>{boxA});

    // A rebuild forgets the hovered box without telling about the gone one.
    view.rebuild();
    EXPECT_EQ(view.objectUnderMouse(), nullptr);
    EXPECT_EQ(view.nameLayer(), nullptr);
}

// The marks reach the child's parents, but also the grandparents and the aunt, so a depth of 1 is
// not one generation. The cousin, a child of the aunt, is the nearest relative left out, and the
// stranger has no family at all.
TEST_F(VirtualTreeInteractionTest, HoverMarksRelativesOneNodeAway)
{
    Person* grandpa = person(QStringLiteral("Gustav"), QStringLiteral("Alt"));
    Person* grandma = person(QStringLiteral("Greta"), QStringLiteral("Alt"), true);
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Neu"), true);
    Person* child = person(QStringLiteral("Karl"), QStringLiteral("Alt"));
    Person* aunt = person(QStringLiteral("Tina"), QStringLiteral("Alt"), true);
    Person* cousin = person(QStringLiteral("Carla"), QStringLiteral("Alt"), true);
    Person* stranger = person(QStringLiteral("Otto"), QStringLiteral("Fremd"));
    family(grandpa, grandma, {father, aunt});
    family(father, mother, {child});
    family(nullptr, aunt, {cousin});
    view.rebuild();

    view.subHighlightboxesForBox(box(child), 1);
    for (Person* p : {grandpa, grandma, father, mother, child, aunt})
        EXPECT_TRUE(box(p)->subHighlighted()) << p->fullName().toStdString();
    // Two nodes away, and unrelated.
    EXPECT_FALSE(box(cousin)->subHighlighted());
    EXPECT_FALSE(box(stranger)->subHighlighted());

    // A new hover clears the old marks first.
    view.subHighlightboxesForBox(box(stranger), 1);
    EXPECT_FALSE(box(child)->subHighlighted());
    // A null box marks nothing, yet the call still has to clear what was marked before, as happens
    // when the pointer leaves a box.
    view.subHighlightboxesForBox(nullptr, 1);
    EXPECT_FALSE(box(grandpa)->subHighlighted());
}

// The unbroken line of single parents makes the reach countable as an index range around g6. The
// second case runs on the result of the first, so it also checks that g2, g3, g10 and g11 are
// taken out again when fewer levels are asked for.
TEST_F(VirtualTreeInteractionTest, RevealLevelsReachGenerationsUpAndDown)
{
    // A line of fourteen generations, g0 the oldest.
    QList<Person*> line;
    for (int i = 0; i < 14; ++i)
        line.append(person(QStringLiteral("G%1").arg(i), QStringLiteral("Line")));
    for (int i = 0; i + 1 < 14; ++i)
        family(line[i], nullptr, {line[i + 1]});
    view.rebuild();

    struct Case
    {
        int levels;
        int first;
        int last;
    };
    // From g6: five levels give four up and five down; three give two up and three down.
    for (const Case c : {Case{5, 2, 11}, Case{3, 4, 9}}) {
        view.revealSubTreeForBox(box(line[6]), c.levels);
        for (int i = 0; i < 14; ++i) {
            const bool shown = i >= c.first && i <= c.last;
            EXPECT_EQ(box(line[i])->shouldBeAlignedAndMadeVisible(), shown) << c.levels << " g" << i;
            // Hidden boxes must be invisible at once. For the shown ones only the flag is checked
            // here, apart from the box the reveal started from, which has to be visible right
            // away.
            if (!shown) {
                EXPECT_FALSE(box(line[i])->visible()) << c.levels << " g" << i;
            }
        }
        EXPECT_TRUE(box(line[6])->visible());
    }

    // Reveal all after a sub-tree: the hidden boxes fade in from nothing, the shown ones keep theirs.
    for (Person* p : line)
        box(p)->colorForMeshsWithUnassignedColors().a = 1;
    // All alphas were set to 1 just before, so a 0 afterwards proves that the reveal reset that
    // box and is not a leftover from earlier.
    view.revealAllTrees();
    view.stopThreadedAlign();
    for (int i = 0; i < 14; ++i) {
        EXPECT_TRUE(box(line[i])->shouldBeAlignedAndMadeVisible());
        // The range 4 to 9 is what the last case, three levels from g6, left shown. Those boxes
        // keep their alpha of 1, and the others start again from 0.
        EXPECT_EQ(box(line[i])->colorForMeshsWithUnassignedColors().a, (i >= 4 && i <= 9) ? 1.0f : 0.0f) << i;
    }
}

TEST_F(VirtualTreeInteractionTest, RevealKeepsTheLevelOfTheFirstVisit)
{
    Person* father = person(QStringLiteral("Paul"), QStringLiteral("Weg"));
    Person* mother = person(QStringLiteral("Paula"), QStringLiteral("Weg"), true);
    Person* focus = person(QStringLiteral("Fiona"), QStringLiteral("Weg"), true);
    Person* sister = person(QStringLiteral("Sara"), QStringLiteral("Weg"), true);
    Person* niece = person(QStringLiteral("Nina"), QStringLiteral("Weg"), true);
    family(father, mother, {focus, sister});
    family(nullptr, sister, {niece});
    view.rebuild();

    QSet<VirtualTree_Person*> shown;
    // The set is both the result and the record of visited boxes. Calling the method directly with
    // an own set lets the test read the reach without the flags on the boxes.
    view.setShouldBeAlignedAndMadeVisibleForBox(box(focus), 2, shown);
    // The sister is reached first through the father at level 0, so her daughter stays out even
    // though the sibling loop would have given the sister level 2.
    EXPECT_TRUE(shown.contains(box(sister)));
    EXPECT_TRUE(shown.contains(box(father)));
    EXPECT_TRUE(shown.contains(box(mother)));
    EXPECT_FALSE(shown.contains(box(niece)));

    QSet<VirtualTree_Person*> none;
    // Nothing is added at level -1, not even the starting box, while a box at level 0 is still
    // shown. This is what ends the walk, and it is why the niece, one step beyond the sister,
    // stays out.
    view.setShouldBeAlignedAndMadeVisibleForBox(box(focus), -1, none);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(VirtualTreeInteractionTest, EventLinesAndBubbleLayout)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    auto* birth = anna->createNewPersonEvent();
    birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    // The expected texts are built from the localized type name, so the test holds in whatever
    // language the program runs.
    const QString birthType = birth->localizedEventTypeString();
    ASSERT_FALSE(birthType.isEmpty());

    struct Line
    {
        QString date;
        QString description;
        QString expected;
    };
    const Line lines[] = {
        {QStringLiteral("12 JAN 1900"), {}, QStringLiteral("12 JAN 1900 - ") + birthType},
        {QStringLiteral("12 JAN 1900"), QStringLiteral("at home"), QStringLiteral("12 JAN 1900 - %1 (at home)").arg(birthType)},
        {{}, QStringLiteral("at home"), QStringLiteral("%1 (at home)").arg(birthType)},
        {{}, {}, birthType},
    };
    for (const Line& line : lines) {
        birth->setDate(line.date);
        // The same event is used for every row, so an empty description is written as a null value
        // to remove the one the row before it stored.
        birth->setValue(line.description.isEmpty() ? QVariant() : QVariant(line.description), QStringLiteral("userDescription"));
        EXPECT_EQ(VirtualTree_3DView::eventTitleLine(birth), line.expected);
    }
    birth->setPlace(QStringLiteral("Bremen"));
    const std::shared_ptr<Layer> eventLayer = VirtualTree_3DView::layerForEvent(birth, 230);
    EXPECT_EQ(eventLayer->bounds(), QRectF(0, 0, 230, 28));
    ASSERT_EQ(eventLayer->sublayers().size(), 2u);
    auto* top = dynamic_cast<TextLayer*>(eventLayer->sublayers()[0].get());
    auto* bottom = dynamic_cast<TextLayer*>(eventLayer->sublayers()[1].get());
    ASSERT_TRUE(top && bottom);
    // The layer's y axis points up: the title at y = 14 is the upper row and ends at 26, under the
    // layer's height of 28. The last row of the table left no date or description, so the title is
    // the bare type name.
    EXPECT_EQ(top->frame(), QRectF(0, 14, 230, 12));
    EXPECT_EQ(top->string(), birthType);
    EXPECT_TRUE(bottom->string().contains(QStringLiteral("Bremen")));
}

// Follows one bubble from its least width to one widened by a long name and then by a picture. The
// expected width is kept as a number, because the picture step compares a newly made bubble with
// the earlier one.
TEST_F(VirtualTreeInteractionTest, BubbleWidthEventsInOrderAndPicture)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    Person* long_ = person(QStringLiteral("Maximiliane Friederike Josephine Theresia"),
                           QStringLiteral("von Hohenzollern-Sigmaringen"), true);
    Person* husband = person(QStringLiteral("Hans"), QStringLiteral("Berg"));
    // Created out of order: the bubble sorts them.
    auto* death = anna->createNewPersonEvent();
    death->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death")));
    auto* birth = anna->createNewPersonEvent();
    birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    family(husband, anna, {});
    view.rebuild();
    frame();
    ASSERT_NE(view.rootLayer(), nullptr);

    // The box is put at the origin, where the test's other box may still stand. That one has to be
    // hidden first, since at equal depth the earlier box in the list would win and the lambda
    // would return null.
    auto bubbleFor = [&](Person* p) -> Layer* {
        VirtualTree_Person* b = placed(p, {0, 0, 0});
        pointerAt(QPoint(200, 150));
        view.checkObjectUnderMouse();
        if (view.objectUnderMouse() != b)
            return nullptr;
        return view.nameLayer() ? view.nameLayer()->contentLayer() : nullptr;
    };
    Layer* content = bubbleFor(anna);
    ASSERT_NE(content, nullptr);
    // Name and icon, then two events of 28 + 4 each: 20 + 64 high, 200 wide.
    EXPECT_EQ(content->bounds(), QRectF(0, 0, 200, 84));
    // Name, icon and one layer for each event. Anna's family with her husband carries no event and
    // so adds no row.
    ASSERT_EQ(content->sublayers().size(), 4u);
    auto titleOf = [](const Layer* eventLayer) {
        return dynamic_cast<TextLayer*>(eventLayer->sublayers()[0].get())->string();
    };
    // Added in natural order, each at the bottom: the birth lies above the death.
    EXPECT_EQ(titleOf(content->sublayers()[2].get()), birth->localizedEventTypeString());
    EXPECT_EQ(titleOf(content->sublayers()[3].get()), death->localizedEventTypeString());
    EXPECT_GT(content->sublayers()[2]->frame().y(), content->sublayers()[3]->frame().y());
    // The name keeps to the top.
    EXPECT_EQ(content->sublayers()[0]->frame().y(), 66);

    // A long name: the text's width + 40.
    view.personBoxForPerson(anna)->setVisible(false);
    Layer* wide = bubbleFor(long_);
    ASSERT_NE(wide, nullptr);
    auto* name = dynamic_cast<ShadedTextLayer*>(wide->sublayers()[0].get());
    ASSERT_NE(name, nullptr);
    const int expected = int(std::lround(name->requiredSize().width() + 40));
    // Were the name short, the least width of 200 would apply and the rule of text width plus 40
    // would go untested.
    ASSERT_GT(expected, 200);
    EXPECT_EQ(wide->bounds(), QRectF(0, 0, expected, 20)); // no events: the name row only
    EXPECT_EQ(wide->sublayers().size(), 2u);

    // A picture adds a 64-point column at the right.
    QImage picture(200, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = m_dir.filePath(QStringLiteral("face.png"));
    ASSERT_TRUE(picture.save(path));
    ASSERT_NE(long_->createNewMediaPictureWithPath(path), nullptr);
    // Staying on the same box makes no new hover, so the old bubble would remain without the
    // picture. Hiding this box, hovering Anna and coming back forces a new one.
    view.personBoxForPerson(long_)->setVisible(false);
    bubbleFor(anna);
    view.personBoxForPerson(anna)->setVisible(false);
    Layer* withPicture = bubbleFor(long_);
    ASSERT_NE(withPicture, nullptr);
    EXPECT_EQ(withPicture->bounds(), QRectF(0, 0, expected + 64, 20));
    // The column begins where the text part ends and is as high as the bubble, here 20, as there
    // are no events.
    EXPECT_EQ(withPicture->sublayers().back()->frame(), QRectF(expected, 0, 64, 20));
}

// The first description fits below the widest bubble allowed and must be shown whole; the second
// is longer than that and must be cut at its end. The assertions on the needed width check that
// each text really falls into its case before the layout is judged.
TEST_F(VirtualTreeInteractionTest, BubbleGrowsToShowLongEventLinesWhole)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    auto* occupation = anna->createNewPersonEvent();
    occupation->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Occupation")));
    occupation->setDate(QStringLiteral("1880"));
    const struct
    {
        const char* description;
        bool whole;
    } cases[] = {{"Seamstress in Altona", true},
                 {"Seamstress and later owner of the largest tailoring shop of the whole town, known for her "
                  "wedding dresses as far as the capital and beyond the borders of the kingdom", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        occupation->setValue(QString::fromLatin1(c.description), QStringLiteral("userDescription"));
        // The description has changed, so the tree is built anew in each pass. The box is fetched
        // again afterwards, as boxes from before a rebuild must not be used.
        view.rebuild();
        frame();
        VirtualTree_Person* box = placed(anna, {0, 0, 0});
        pointerAt(QPoint(200, 150));
        view.checkObjectUnderMouse();
        ASSERT_EQ(view.objectUnderMouse(), box);
        ASSERT_NE(view.nameLayer(), nullptr);
        Layer* content = view.nameLayer()->contentLayer();
        ASSERT_EQ(content->sublayers().size(), 3u);
        // With one event the third sublayer is the event's layer, and its first sublayer is the
        // title line.
        auto* title = dynamic_cast<TextLayer*>(content->sublayers()[2]->sublayers()[0].get());
        ASSERT_NE(title, nullptr);
        ASSERT_TRUE(title->string().contains(QString::fromLatin1(c.description)));
        const qreal needed = title->preferredFrameSize().width();
        ASSERT_GT(needed, 200) << "longer than the bubble's least width";
        // A bubble may take the overlay's width but 40.
        const qreal widest = view.rootLayer()->bounds().width() - 40;
        EXPECT_EQ(title->frame().width(), content->bounds().width());
        if (c.whole) {
            // The margin of 4 keeps the short text clear of the limit, so its width comes from the
            // text and not from the cap.
            ASSERT_LT(needed, widest - 4);
            EXPECT_GE(title->frame().width(), needed);
        } else {
            ASSERT_GT(needed, widest);
            EXPECT_EQ(content->bounds().width(), widest) << "as wide as the view allows";
            EXPECT_EQ(title->truncationMode(), TextLayer::TruncationMode::End);
        }
        view.personBoxForPerson(anna)->setVisible(false);
        // With the box hidden, this check ends the hover, so the next pass starts without a
        // bubble.
        view.checkObjectUnderMouse();
    }
}

TEST_F(VirtualTreeInteractionTest, KeysWheelDragAndPinchMoveTheTargets)
{
    auto key = [&](QEvent::Type type, int k, bool repeat, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, k, modifiers, QString(), repeat);
        QApplication::sendEvent(&view, &event);
    };
    // Held left arrow: X11 sends a release before each repeated press.
    key(QEvent::KeyPress, Qt::Key_Left, false);
    // The repeated releases must not count as letting go: each would drop the speed to 0, and it
    // could never build up while the key is held. Only the release without the repeat flag stops
    // the turn.
    for (int i = 0; i < 14; ++i) {
        key(QEvent::KeyRelease, Qt::Key_Left, true);
        key(QEvent::KeyPress, Qt::Key_Left, true);
    }
    EXPECT_FLOAT_EQ(view.keySpeeds().rotation.y, 500);
    const float before = view.targetRotation().y;
    view.handle(0.1f);
    // Speed times step: 500 * 0.1 = 50.
    EXPECT_NEAR(view.targetRotation().y - before, 50, 1e-3);
    key(QEvent::KeyRelease, Qt::Key_Left, false);
    EXPECT_FLOAT_EQ(view.keySpeeds().rotation.y, 0);
    for (int i = 0; i < 12; ++i)
        key(QEvent::KeyPress, Qt::Key_Right, i > 0);
    // Twelve presses end at the same size of speed as the fifteen to the left, so 500 is a limit
    // and not a count of presses. The sign gives the direction.
    EXPECT_FLOAT_EQ(view.keySpeeds().rotation.y, -500);
    key(QEvent::KeyRelease, Qt::Key_Right, false);

    key(QEvent::KeyPress, Qt::Key_Minus, false, Qt::KeypadModifier);
    key(QEvent::KeyPress, Qt::Key_Minus, true, Qt::KeypadModifier);
    EXPECT_FLOAT_EQ(view.keySpeeds().zoom, -10);
    view.setTargetDistance(100);
    view.handle(1.0f);
    // A zoom speed of -10 held for one second takes the distance from 100 to 90.
    EXPECT_NEAR(view.targetDistance(), 90, 1e-3);
    // The light's time adds up the steps of both handle() calls, 0.1 + 1.0.
    EXPECT_NEAR(view.currentAmbientLightTime(), 1.1, 1e-5);
    key(QEvent::KeyRelease, Qt::Key_Minus, false, Qt::KeypadModifier);
    EXPECT_FLOAT_EQ(view.keySpeeds().zoom, 0);

    // Drag: x turns about y, y about x.
    const GLEngineVertex start = view.targetRotation();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    // A move event names no button of its own; the held left button is in the buttons argument,
    // and that makes it a drag. From (100, 100) to (130, 90) is 30 across and -10 down, and the
    // targets turn by just these amounts.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), QPointF(130, 90), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    EXPECT_FLOAT_EQ(view.targetRotation().y - start.y, 30);
    EXPECT_FLOAT_EQ(view.targetRotation().x - start.x, -10);
    EXPECT_EQ(view.cursor().shape(), Qt::OpenHandCursor);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(130, 90), QPointF(130, 90), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &release);
    EXPECT_EQ(view.cursor().shape(), Qt::ArrowCursor);

    // Wheel: two notches away from the user come 2 units closer.
    view.setTargetDistance(100);
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Qt counts 120 for a wheel notch, so 240 is two notches and 100 becomes 98.
    QApplication::sendEvent(&view, &wheel);
    EXPECT_FLOAT_EQ(view.targetDistance(), 98);

    // Pinch: spreading by 0.5 is a magnify of 50, 5 units closer.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(10, 10),
                              QPointF(10, 10), QPointF(10, 10), 0.5, QPointF(), 0);
    // The distance is not reset after the wheel, so the pinch starts from 98 and ends at 93.
    QApplication::sendEvent(&view, &pinch);
    EXPECT_FLOAT_EQ(view.targetDistance(), 93);
}

TEST_F(VirtualTreeInteractionTest, LightsBackgroundsAndFog)
{
    const QList<VirtualTree_Light> circling = VirtualTree_Lighting::lightsForMode(3, 0, {});
    ASSERT_EQ(circling.size(), 3);
    // The three lights stand on a circle of radius 5000, 120 degrees apart: 5000 * cos 60° = 2500
    // and 5000 * sin 60° = 4330.13. Their heights are -3000, 0 and 3000.
    const GLEngineVertex expected[3] = {{-5000, -3000, 0}, {2500, 0, -4330.13f}, {2500, 3000, 4330.13f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(circling[i].position.x, expected[i].x, 0.01) << i;
        EXPECT_NEAR(circling[i].position.y, expected[i].y, 0.01) << i;
        EXPECT_NEAR(circling[i].position.z, expected[i].z, 0.01) << i;
    }
    const QList<VirtualTree_Light> head = VirtualTree_Lighting::lightsForMode(0, 0, {1, 2, 3});
    ASSERT_EQ(head.size(), 2);
    // The first light keeps a fixed offset of (-2, 2, 2) from the point passed in, so (1, 2, 3)
    // gives (-1, 4, 5).
    EXPECT_EQ(head[0].position, (GLEngineVertex{-1, 4, 5}));
    EXPECT_FLOAT_EQ(head[0].linearAttenuation, 0.01f);
    for (auto [mode, count] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{4, 2}, std::pair{5, 0}, std::pair{-1, 0}})
        EXPECT_EQ(VirtualTree_Lighting::lightsForMode(mode, 1.0, {}).size(), count) << mode;

    // The colours follow the setting at each call, so changing the value is enough and no rebuild
    // is needed.
    settings.values.insert(QStringLiteral("BackgroundMode"), 1);
    EXPECT_NEAR(view.fogColor().r, 0.9, 1e-6);
    EXPECT_EQ(view.fogColor().a, 1);
    settings.values.insert(QStringLiteral("BackgroundMode"), 2);
    EXPECT_NEAR(view.fogColor().g, 0.075, 1e-6);
    settings.values.insert(QStringLiteral("BackgroundMode"), 9);
    // A mode without colours of its own falls back to opaque black fog, while the background's
    // start colour stays a default-constructed one.
    EXPECT_EQ(view.fogColor(), (GLEngineColor{0, 0, 0, 1}));
    EXPECT_EQ(view.backgroundStartColor(), GLEngineColor{});
}
