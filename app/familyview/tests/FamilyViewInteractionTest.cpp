// Family nodes and lines, placeholders for new relatives, generation bands, the background, and
// scrolling and clicking the view.
#include "FamilyViewTestSupport.h"
#include "TestSupport.h"

#include "familyview/PersonContextViewConnectionNode.h"
#include "familyview/PersonContextViewGenerationBand.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewLine.h"
#include "familyview/PersonContextViewLocalPerson.h"
#include "familyview/PersonContextViewPersonFurtherPersonsPresentLine.h"
#include "familyview/PersonContextViewSubViewAdapter.h"

#include "editing/SharedSubView_PersonContext.h"
#include "panes/AppRegistration.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

namespace {

// Delivers the event synchronously, so its effects can be checked as soon as this returns. button
// is the one that changed, buttons those held after the event: a drag move has no button but the
// left one in buttons, a release the opposite.
void sendMouse(QWidget* w, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, w->mapTo(w->window(), at.toPoint()), w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Finds the first node of a family, or null when the view shows none. The view keeps owning the
// node, so the pointer must not be used after a rebuild that may drop it.
PersonContextViewConnectionNode* nodeOf(const PersonContextView& view, const Family* family)
{
    for (const auto& node : view.connectionNodes())
        if (node->family() == family)
            return node.get();
    return nullptr;
}

} // namespace

// Adds pointer helpers to the family view fixture. They take places in element coordinates, turn
// them into widget points and send real events, so the tests go through the view's own mouse
// handling.
class FamilyViewInteractionTest : public FamilyViewTest
{
protected:
    // Widget coordinates (y down) of a point of the element layer.
    QPointF widgetPointOf(const QPointF& element) const
    {
        // The scroll offset is added while y still points up, and only then is y flipped. In a
        // view 400 high, an element at y 100 with an offset of 50 lies at widget y 250.
        const QPointF p = element + m_view->scrollOffset();
        return QPointF(p.x(), m_view->height() - p.y());
    }
    // No button is held, so the view sees hovering and not a drag.
    void moveTo(const QPointF& element) { sendMouse(m_view.get(), QEvent::MouseMove, widgetPointOf(element), Qt::NoButton, Qt::NoButton); }
    // Rests the pointer near the root and lets the placeholder timer run.
    void restOnRoot(const QPointF& offset = QPointF(0, 0))
    {
        // Needs a built view with a root, since the pointer is placed relative to the root's card.
        moveTo(m_view->rootPerson()->cardPosition() + offset);
        // If the pointer is too far away no timer starts and this returns at once; a test that
        // expects nothing must then wait by itself.
        if (m_view->isShowGhostsPending()) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !m_view->isShowGhostsPending(); }, TestSupport::HangGuardMs)) << "placeholders never shown";
        }
    }
    QList<int> ghostRoles() const
    {
        // The roles are sorted so that the comparisons do not depend on the order in which the
        // placeholders were made.
        QList<int> roles;
        for (const auto& ghost : m_view->ghostPersons())
            roles.append(ghost->role());
        std::sort(roles.begin(), roles.end());
        return roles;
    }
    void offerGhosts(QList<int>* clicked = nullptr)
    {
        // Even without a list the handler is set, because its presence is what makes the view
        // offer placeholders. This replaces the whole delegate, handlers set earlier included. A
        // list that is passed in must outlive the clicks.
        PersonContextViewDelegate delegate;
        delegate.didClickOnGhost = [clicked](PersonContextViewGhostPerson* ghost) {
            if (clicked)
                clicked->append(ghost->role());
        };
        m_view->setDelegate(delegate);
    }
};

// Builds the three shapes a node can take (a couple with children, a single parent, a couple
// without children), then moves one partner to see that node and lines follow without a rebuild.
TEST_F(FamilyViewInteractionTest, FamilyNodesJoinPartnersAndFollowThem)
{
    Person* root = person(QStringLiteral("Root"));
    Person* wife = woman(QStringLiteral("Wife"));
    Person* child = person(QStringLiteral("Child"));
    Person* adopted = woman(QStringLiteral("Adopted"));
    Family* couple = family(root, wife, {child, adopted});
    // Only this child's relation gets another type, which must show as the fainter second line
    // below.
    couple->childRelationForChild(adopted)->setRelationType(1);
    Person* father = person(QStringLiteral("Father"));
    Family* single = family(father, nullptr, {root});
    Person* other = woman(QStringLiteral("Other"));
    Family* lone = family(root, other);
    generate(root);

    PersonContextViewConnectionNode* node = nodeOf(*m_view, couple);
    ASSERT_NE(node, nullptr);
    // Cards 70 wide side by side: from one middle to the other, 30 below their bottom edges.
    const QRectF rootFrame = card(root)->frame();
    const QRectF wifeFrame = card(wife)->frame();
    // The expected frame runs from the root to the wife. With her on his left its width would be
    // negative and the next check would mean nothing.
    ASSERT_GT(wifeFrame.x(), rootFrame.x());
    // The y axis points up, so y is the bottom edge of a card and the node reaches from there 30
    // down.
    EXPECT_EQ(node->frame(), QRectF(rootFrame.center().x(), rootFrame.y() - 30, wifeFrame.center().x() - rootFrame.center().x(), 30));
    // One line for each child, in the order in which the children were given to the family; the
    // opacities below rely on that order.
    EXPECT_EQ(node->connectionLines().size(), 2);
    EXPECT_DOUBLE_EQ(node->connectionLines().at(0)->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(node->connectionLines().at(1)->opacity(), 0.25);
    // A single parent: a point below him, a line up and one down.
    PersonContextViewConnectionNode* up = nodeOf(*m_view, single);
    ASSERT_NE(up, nullptr);
    const QRectF fatherFrame = card(father)->frame();
    // With one parent there is no distance to span, so the frame shrinks to a point at the height
    // of a couple's lower edge.
    EXPECT_EQ(up->frame(), QRectF(fatherFrame.center().x(), fatherFrame.y() - 30, 0, 0));
    EXPECT_EQ(up->connectionLines().size(), 2);
    // A partner without children: no line at all.
    PersonContextViewConnectionNode* alone = nodeOf(*m_view, lone);
    ASSERT_NE(alone, nullptr);
    EXPECT_TRUE(alone->connectionLines().isEmpty());

    // Moving a partner resizes the node; the lines follow the node.
    PersonContextViewBasePerson* wifeCard = card(wife);
    const qreal width = node->frame().width();
    // Setting the card position only records the new place; the card moves when it is applied, and
    // the node must follow then. The wife is pushed outwards, away from the middle.
    wifeCard->setCardPosition(wifeCard->cardPosition() + QPointF(wifeCard->cardPosition().x() > 0 ? 40 : -40, 0));
    wifeCard->applyCardPosition();
    // The node still starts at the root's middle, so it grows by the whole shift: a distance of 70
    // becomes 110.
    EXPECT_EQ(node->frame().width(), width + 40);
    const auto& line = node->connectionLines().first();
    // Both ends are worked out afresh from where node and child stand now; ends kept from the
    // build would miss the moved node.
    EXPECT_EQ(line->startPoint(), node->connectionPointFromPoint({}));
    EXPECT_EQ(line->endPoint(), card(child)->connectionPointFromPoint(node->position()));

    // The same child twice: once. A click beside the middle 40 points misses a wide node.
    node->addChild(card(child), {});
    EXPECT_EQ(node->childs().size(), 2);
    // Bounds are the node's own coordinates. The clickable strip reaches 20 to each side of the
    // middle, so 19 hits and 21 misses although the node itself goes on.
    const QRectF b = node->bounds();
    EXPECT_TRUE(node->containsPoint(QPointF(b.center().x() + 19, b.center().y())));
    EXPECT_FALSE(node->containsPoint(QPointF(b.center().x() + 21, b.center().y())));

    // Without family methods: no glow, no button; clicks are still taken.
    EXPECT_EQ(node->editButton(), nullptr);
    node->mouseEntered();
    EXPECT_EQ(node->shadowOpacity(), 0);
    // The result tells that the node took the click, even with no handler to report it to.
    EXPECT_TRUE(node->mouseUp(QPointF(), true, false));
}

// The marks follow the family's events while the view stands still: neither a pending rebuild nor
// a higher count may result.
TEST_F(FamilyViewInteractionTest, MarriageAndDivorceMarksFollowTheEventsWithoutARebuild)
{
    Person* root = person(QStringLiteral("Root"));
    Person* wife = woman(QStringLiteral("Wife"));
    Family* couple = family(root, wife);
    PersonContextViewDelegate delegate;
    QList<PersonContextViewConnectionNode*> clicked;
    delegate.didClickOnFamilyConnection = [&](PersonContextViewConnectionNode* n) { clicked.append(n); };
    // An empty handler is enough here: the test needs the edit button to exist, not to be pressed.
    delegate.didClickEditButtonForFamilyConnection = [&](PersonContextViewConnectionNode*) {};
    m_view->setDelegate(delegate);
    generate(root);
    PersonContextViewConnectionNode* node = nodeOf(*m_view, couple);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->editButton(), nullptr);
    EXPECT_EQ(node->marriageIconLayer(), nullptr);
    // Taken after the build, so a rebuild caused by the events would show in the count.
    const int rebuilds = m_view->generateCount();

    // Made first, typed and dated afterwards, as the family panel does.
    FamilyEvent* marriage = couple->createNewFamilyEvent();
    // The event exists before it has a type, so looking at it only on creation would miss the
    // marriage. The mark has to react to the later change.
    marriage->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
    marriage->setDate(QStringLiteral("1970"));
    EXPECT_NE(node->marriageIconLayer(), nullptr);
    EXPECT_EQ(node->divorcedIconLayer(), nullptr);
    FamilyEvent* divorce = couple->createNewFamilyEvent();
    divorce->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Divorced")));
    divorce->setDate(QStringLiteral("1980"));
    // The two marks exclude each other: the divorce removes the marriage mark although the
    // marriage event is still there.
    EXPECT_EQ(node->marriageIconLayer(), nullptr);
    EXPECT_NE(node->divorcedIconLayer(), nullptr);
    EXPECT_FALSE(m_view->isGeneratePending());
    EXPECT_EQ(m_view->generateCount(), rebuilds);

    // With the family methods: glow and button on hover; a click reports the node.
    node->mouseEntered();
    EXPECT_EQ(node->shadowOpacity(), 1);
    EXPECT_FALSE(node->editButton()->isHidden());
    node->mouseExited();
    EXPECT_TRUE(node->editButton()->isHidden());
    node->mouseUp(QPointF(), true, false);
    EXPECT_EQ(clicked, QList<PersonContextViewConnectionNode*>{node});

    // A node without a database family shows neither marks nor button.
    PersonContextViewConnectionNode* online = m_view->createAndAddNewConnectionNode();
    online->setMan(card(root));
    online->setWoman(card(wife));
    // The node was made by hand and not by a rebuild, so its frame has to be worked out once both
    // partners are set.
    online->updateFrame();
    online->mouseEntered();
    EXPECT_EQ(online->marriageIconLayer(), nullptr);
    // The button exists because the delegate has the handler, yet it stays hidden under the
    // pointer, as there is no family to edit.
    EXPECT_TRUE(online->editButton()->isHidden());
}

// Checks the geometry of a plain line, then its round ends, then the connection line that takes
// its ends from two layers, and last the fading stubs.
TEST_F(FamilyViewInteractionTest, LinesHaveLengthAngleWidthAndCaps)
{
    PersonContextViewLine line(m_view.get());
    // A line from start to end with the length and the angle in radians it must get.
    struct Row
    {
        const char* name;
        QPointF start, end;
        float length, angle;
    };
    const float pi = float(M_PI);
    // A line of no length has no direction, so it gets the fixed length 10 and angle pi. The last
    // row is a 3-4-5 triangle: 30 and 40 give 50, at about 0.927.
    const Row rows[] = {
        {"end at start", {5, 5}, {5, 5}, 10, pi},
        {"straight up", {0, 0}, {0, 50}, 50, pi / 2},
        {"straight down", {0, 0}, {0, -50}, 50, -pi / 2},
        {"to the right", {0, 0}, {30, 40}, 50, std::atan(40.0f / 30.0f)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The same line serves all rows, so each row also shows that nothing of the one before
        // remains. Later checks build on the last row, 50 long from the origin.
        line.setStartPoint(r.start);
        line.setEndPoint(r.end);
        EXPECT_NEAR(line.bounds().width(), r.length, 1e-4);
        EXPECT_NEAR(PersonContextViewLine::angleOfRay(r.end - r.start), r.angle, 1e-4);
        // The line sits at its start point and is turned about it, so the position does not depend
        // on the end.
        EXPECT_EQ(line.position(), r.start);
    }
    // A new width keeps start and direction.
    const QTransform turned = line.transform();
    line.setLineWidth(4);
    EXPECT_EQ(line.position(), QPointF(0, 0));
    EXPECT_EQ(line.transform(), turned);
    EXPECT_EQ(line.bounds().height(), 4);
    // Caps: none at width 1; 2 long at width 4 with the bar overlapping each by 1.5.
    line.setRoundEndPoints(true);
    line.setLineWidth(1);
    EXPECT_EQ(line.startLayer(), nullptr);
    line.setLineWidth(4);
    ASSERT_NE(line.startLayer(), nullptr);
    // On a bar 50 long the caps cover 0 to 2 and 48 to 50. The middle runs from 0.5 to 49.5, which
    // leaves no gap between the pieces.
    EXPECT_EQ(line.startLayer()->frame(), QRectF(0, 0, 2, 4));
    EXPECT_EQ(line.endLayer()->frame(), QRectF(48, 0, 2, 4));
    EXPECT_EQ(line.middleLayer()->frame(), QRectF(0.5, 0, 49, 4));

    // A connection line without one of its layers hides.
    Person* root = person(QStringLiteral("Root"));
    Person* child = person(QStringLiteral("Child"));
    family(root, nullptr, {child});
    generate(root);
    auto joined = std::make_shared<PersonContextViewConnectionLine>(m_view.get());
    // The line takes shared pointers, so the card hands out its own shared ownership here instead
    // of being wrapped in a second, competing one.
    joined->setLayer1(std::static_pointer_cast<PersonContextViewBaseElement>(card(root)->shared_from_this()));
    EXPECT_TRUE(joined->isHidden());
    joined->setLayer2(std::static_pointer_cast<PersonContextViewBaseElement>(card(child)->shared_from_this()));
    EXPECT_FALSE(joined->isHidden());
    // The end is the child's connection point as seen from the root, so the line meets the child
    // on the side facing its parent.
    EXPECT_EQ(joined->endPoint(), card(child)->connectionPointFromPoint(card(root)->position()));
    joined->setLayer2(nullptr);
    EXPECT_TRUE(joined->isHidden());

    // Stubs fade away from the card; type 2 stays empty.
    for (const int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        PersonContextViewPersonFurtherPersonsPresentLine stub(type);
        stub.setBounds(QRectF(0, 0, 2, 20));
        const QImage image = stub.renderToImage(1.0);
        // Rows 1 and 18 of the 20 lie just inside the two ends. In the image y runs down, so row 1
        // is the top: type 0 must be stronger at the bottom, type 1 at the top, by more than 40
        // alpha steps.
        const int top = qAlpha(image.pixel(0, 1));
        const int bottom = qAlpha(image.pixel(0, 18));
        if (type == 0) {
            EXPECT_GT(bottom, top + 40);
        } else if (type == 1) {
            EXPECT_GT(top, bottom + 40);
        } else {
            EXPECT_EQ(top + bottom, 0);
        }
    }
}

// Follows the placeholders from the resting pointer to every event that takes them away: distance,
// leaving the view, a drag and a rebuild.
TEST_F(FamilyViewInteractionTest, PlaceholdersAppearWhenThePointerRestsOnTheRoot)
{
    Person* root = person(QStringLiteral("Root"));
    QList<int> clicked;
    offerGhosts(&clicked);
    generate(root);
    // 60 points away: nothing; 20 points away: all five after half a second.
    restOnRoot(QPointF(60, 0));
    EXPECT_FALSE(m_view->isShowGhostsPending());
    // Longer than the half second of the timer, so placeholders that were wrongly scheduled would
    // have appeared by now.
    QTest::qWait(600);
    EXPECT_TRUE(m_view->ghostPersons().isEmpty());
    restOnRoot(QPointF(20, 0));
    // The root has no relatives at all, so every role is on offer, both parents included.
    EXPECT_EQ(ghostRoles(), (QList<int>{0, 1, 2, 3, 4}));
    PersonContextViewGhostPerson* partner = m_view->rootPerson()->partnerGhost();
    ASSERT_NE(partner, nullptr);
    EXPECT_EQ(partner->titleLayer()->string(), QStringLiteral("Add Partner"));
    // A role without a title of its own leaves the old title in place; the real role is put back
    // for the steps below.
    partner->setRole(5);
    EXPECT_EQ(partner->titleLayer()->string(), QStringLiteral("Add Partner"));
    partner->setRole(4);

    // Onto the partner placeholder they stay; 41 points beyond all of them they go.
    moveTo(partner->position());
    EXPECT_EQ(m_view->ghostPersons().size(), 5);
    // This rectangle is already in view points, with the scroll offset included. So the event is
    // sent directly, with only y flipped, as moveTo would add the offset again. At mid-height only
    // the sideways distance counts.
    const QRectF all = m_view->rootPerson()->unionRectForAllGhosts();
    sendMouse(m_view.get(), QEvent::MouseMove, QPointF(all.right() + 41, m_view->height() - all.center().y()), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(m_view->ghostPersons().isEmpty());

    // A click on a placeholder reports its role.
    restOnRoot();
    // Looked up anew: the earlier placeholders were removed, and the pointer to the partner one
    // must not be used any more.
    PersonContextViewGhostPerson* son = m_view->rootPerson()->sonGhost();
    ASSERT_NE(son, nullptr);
    const QPointF at = widgetPointOf(son->position());
    sendMouse(m_view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    // The son's role is 0. One press and release must give exactly one report.
    EXPECT_EQ(clicked, QList<int>{0});

    // Leaving the view, a drag and a rebuild remove them.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_view.get(), &leave);
    EXPECT_TRUE(m_view->ghostPersons().isEmpty());
    restOnRoot();
    // Without placeholders present the check after the drag would pass for nothing.
    ASSERT_FALSE(m_view->ghostPersons().isEmpty());
    const QPointF empty(5, 5);
    sendMouse(m_view.get(), QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
    // A move of 10 with the left button held counts as a drag of the background, not as a hover
    // near the root.
    sendMouse(m_view.get(), QEvent::MouseMove, empty + QPointF(10, 0), Qt::NoButton, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, empty + QPointF(10, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(m_view->ghostPersons().isEmpty());
    restOnRoot();
    ASSERT_FALSE(m_view->ghostPersons().isEmpty());
    m_view->regenerate();
    // The rebuild is only requested before this; running it at once avoids waiting for the timer.
    m_view->flushPendingGenerate();
    EXPECT_TRUE(m_view->ghostPersons().isEmpty());
}

TEST_F(FamilyViewInteractionTest, PlaceholdersOfferOnlyMissingParentsAndMakeRoom)
{
    // Stays in force for the blocks below until the last one clears the delegate. Each block
    // builds around a root of its own in the same view.
    offerGhosts();
    {
        SCOPED_TRACE("both parents");
        Person* root = person(QStringLiteral("R1"));
        family(person(QStringLiteral("F1")), woman(QStringLiteral("M1")), {root});
        generate(root);
        restOnRoot();
        // Roles 2 and 3, the parents, are missing; children and a partner can be added at any
        // time.
        EXPECT_EQ(ghostRoles(), (QList<int>{0, 1, 4}));
    }
    {
        SCOPED_TRACE("two parent families of two women");
        Person* root = person(QStringLiteral("R2"));
        family(nullptr, woman(QStringLiteral("M21")), {root});
        family(nullptr, woman(QStringLiteral("M22")), {root});
        generate(root);
        restOnRoot();
        // Both families lack a man, so the father's role 2 is offered. A mother is there already,
        // so role 3 is not, however many families there are.
        EXPECT_EQ(ghostRoles(), (QList<int>{0, 1, 2, 4}));
    }
    {
        SCOPED_TRACE("the wife and her parents slide right and back");
        Person* root = person(QStringLiteral("R3"));
        Person* wife = woman(QStringLiteral("W3"));
        Person* wifesFather = person(QStringLiteral("WF3"));
        family(root, wife);
        family(wifesFather, nullptr, {wife});
        generate(root);
        // Both places are noted before the placeholders appear, since the shift and the way back
        // are measured against them.
        const QPointF wifeBefore = at(wife);
        const QPointF fatherBefore = at(wifesFather);
        restOnRoot();
        const qreal pushed = at(wife).x() - wifeBefore.x();
        EXPECT_GT(pushed, 0);
        // Her father moves by the same distance; otherwise the lines between them would be bent by
        // the placeholder.
        EXPECT_EQ(at(wifesFather).x() - fatherBefore.x(), pushed);
        // The partner placeholder stands right of the root, the wife right of it, edges touching.
        EXPECT_EQ(card(wife)->cardFrame().left(), m_view->rootPerson()->partnerGhost()->frame().right());
        m_view->removeGhostPersonsIfNecessary();
        // The place kept by the layout and the layer's position must both return, or the tree
        // would creep to the right with every hover.
        EXPECT_EQ(at(wife), wifeBefore);
        EXPECT_EQ(card(wife)->position(), wifeBefore);
        // Cards 100 high (kinships shown) stand higher than a placeholder reaches: still pushed clear.
        m_view->setShowPersonKinships(true);
        // The setting only takes effect in a rebuild, which has to run before the pointer rests on
        // the new, higher cards.
        m_view->flushPendingGenerate();
        restOnRoot();
        EXPECT_GE(card(wife)->cardFrame().left(), m_view->rootPerson()->partnerGhost()->frame().right());
        // Puts the setting back so that the last block runs with the usual cards.
        m_view->setShowPersonKinships(false);
        m_view->flushPendingGenerate();
    }
    {
        SCOPED_TRACE("an online root or a host without the method never offers them");
        Person* root = person(QStringLiteral("R4"));
        generate(root);
        // An empty delegate has no placeholder handler, so resting on the root starts no timer.
        m_view->setDelegate({});
        restOnRoot();
        EXPECT_TRUE(m_view->ghostPersons().isEmpty());
        // With the handler back in place, only the kind of root can keep the placeholders away in
        // the next step.
        offerGhosts();
        m_view->generateForRootPerson(QVariant(QStringLiteral("ONLINE-1")));
        m_view->flushPendingGenerate();
        m_view->checkAddOrRemoveGhostPersonsWithMouseAtPoint(QPointF(m_view->width() / 2.0, m_view->height() / 2.0));
        // Outlasts the half second of the timer before the view is checked for placeholders.
        QTest::qWait(600);
        EXPECT_TRUE(m_view->ghostPersons().isEmpty());
    }
}

// Bands are laid over the finished layout, so switching them on, off or to another mode must never
// cause a rebuild.
TEST_F(FamilyViewInteractionTest, GenerationBandsMarkTheRowsWithBirthYears)
{
    Person* root = person(QStringLiteral("Root"), {}, false, QStringLiteral("1950"));
    Person* father = person(QStringLiteral("Father"), {}, false, QStringLiteral("1920"));
    Person* mother = woman(QStringLiteral("Mother"));
    family(father, mother, {root});
    Person* c1 = person(QStringLiteral("C1"), {}, false, QStringLiteral("1975"));
    Person* c2 = woman(QStringLiteral("C2"), {}, QStringLiteral("1980"));
    Person* c3 = person(QStringLiteral("C3"));
    family(root, nullptr, {c1, c2, c3});
    generate(root);
    EXPECT_TRUE(m_view->generationBands().isEmpty());
    const int rebuilds = m_view->generateCount();
    m_view->setGenerationBandMode(1);
    // One band for each row: parents, root and children. They are there directly after the setter,
    // with no flush between.
    ASSERT_EQ(m_view->generationBands().size(), 3);
    struct Row
    {
        Person* firstCard;
        const char* label;
    };
    // A label spans the earliest to the latest birth year of its row. Persons without a date are
    // left out: C3 does not count, and the mother leaves 1920 standing alone.
    const Row rows[] = {{father, "1920"}, {root, "1950"}, {c1, "1975 - 1980"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        PersonContextViewBasePerson* c = card(r.firstCard);
        PersonContextViewGenerationBand* band = m_view->generationBandForGeneration(c->generation());
        EXPECT_EQ(band->label(), QString::fromLatin1(r.label));
        EXPECT_EQ(band->frame().y(), c->cardFrame().y() - 16);
        // The band reaches 16 beyond the cards above and below, which makes it 32 higher than a
        // card.
        EXPECT_EQ(band->frame().height(), c->cardFrame().height() + 32);
        EXPECT_EQ(band->frame().width(), m_view->width());
    }
    // A birth date changed relabels at once; a row without dates has no label.
    root->setBirthDate(QStringLiteral("1948"));
    EXPECT_EQ(m_view->generationBandForGeneration(card(root)->generation())->label(), QStringLiteral("1948"));
    // The mother never had a date, so the row now has none at all.
    father->setBirthDate(QString());
    EXPECT_EQ(m_view->generationBandForGeneration(card(father)->generation())->label(), QString());
    // Bands scroll up and down with the tree but never sideways.
    m_view->scrollViewByDelta(QPointF(30, 20), false);
    // A sideways shift would pull the bands, which are as wide as the view, away from one edge.
    EXPECT_EQ(m_view->generationBandsContainerLayer()->sublayerTransform().dx(), 0);
    EXPECT_EQ(m_view->generationBandsContainerLayer()->sublayerTransform().dy(), m_view->scrollOffset().y());
    m_view->setGenerationBandMode(2);
    m_view->setGenerationBandMode(0);
    EXPECT_TRUE(m_view->generationBands().isEmpty());
    EXPECT_EQ(m_view->generateCount(), rebuilds);
    EXPECT_FALSE(m_view->isGeneratePending());
}

TEST_F(FamilyViewInteractionTest, BackgroundShadowAndOverlay)
{
    // Draws the background afresh and picks two pixels in the same row, at the left edge and 100
    // further in, where the shadow should have ended.
    auto leftEdge = [this] {
        const QImage image = m_view->backgroundLayer()->renderToImage(1.0);
        return std::pair<QColor, QColor>(image.pixelColor(0, 300), image.pixelColor(100, 300));
    };
    // With no delegate there is no shadow, so both pixels match. This shows that a later
    // difference comes from the shadow alone.
    const auto [plainEdge, plainInside] = leftEdge();
    EXPECT_EQ(plainEdge, plainInside);
    PersonContextViewDelegate delegate;
    delegate.personContextViewBackgroundHasShadowOnLeftSide = [] { return true; };
    m_view->setDelegate(delegate);
    // The answer of the delegate is read while drawing, so the layer must be marked for redrawing
    // to show it.
    m_view->backgroundLayer()->setNeedsDisplay();
    const auto [shadedEdge, inside] = leftEdge();
    EXPECT_LT(shadedEdge.value(), inside.value());

    auto overlay = Layer::layer();
    m_view->setOverlayLayer(overlay);
    // Setting the same overlay again must leave it attached, not remove it as its own predecessor.
    m_view->setOverlayLayer(overlay);
    EXPECT_EQ(m_view->overlayLayer(), overlay.get());
    EXPECT_EQ(overlay->superlayer(), m_view->rootLayer());
    EXPECT_EQ(overlay->frame(), QRectF(0, 0, m_view->width(), m_view->height()));
    m_view->setOverlayLayer(nullptr);
    // The test's own pointer keeps the overlay alive, so its missing parent can still be checked
    // after the view lets go.
    EXPECT_EQ(overlay->superlayer(), nullptr);
    EXPECT_EQ(m_view->overlayLayer(), nullptr);
}

TEST_F(FamilyViewInteractionTest, DraggingWheelingResizingAndClickingTheCanvas)
{
    Person* root = person(QStringLiteral("Root"));
    Person* child = person(QStringLiteral("Child"));
    Person* wife = woman(QStringLiteral("Wife"));
    Family* couple = family(root, wife, {child});
    int scrolled = 0;
    int empty = 0;
    PersonContextViewDelegate delegate;
    delegate.personContextViewDidScroll = [&] { ++scrolled; };
    delegate.didClickIntoEmptySpace = [&] { ++empty; };
    m_view->setDelegate(delegate);
    generate(root);
    // Taken in widget points, because scrolling changes where a card appears and not its place
    // among the elements.
    const QPointF before = widgetPointOf(card(root)->position());

    // Dragging the background 30 right and 20 down moves every card so.
    scrolled = 0;
    const QPointF start(10, 10);
    sendMouse(m_view.get(), QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseMove, start + QPointF(30, 20), Qt::NoButton, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, start + QPointF(30, 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(widgetPointOf(card(root)->position()), before + QPointF(30, 20));
    // The distance between two cards stays as it is. The y difference is taken the other way round
    // since widget y runs down and element y up.
    EXPECT_EQ(widgetPointOf(card(child)->position()) - widgetPointOf(card(root)->position()),
              QPointF(card(child)->position().x() - card(root)->position().x(), card(root)->position().y() - card(child)->position().y()));
    // How often the view reports scrolling during one drag is left open.
    EXPECT_GE(scrolled, 1);
    // The press and release on the background report one click into empty space, even though the
    // pointer was dragged between them.
    EXPECT_EQ(empty, 1);

    // Dragging a card or a family node does not scroll.
    const QPointF offset = m_view->scrollOffset();
    // The two grips are worked out before the first drag. They stay valid only because neither
    // drag may scroll the view.
    for (const QPointF& grip : {widgetPointOf(card(root)->position()), widgetPointOf(nodeOf(*m_view, couple)->frame().center())}) {
        sendMouse(m_view.get(), QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        sendMouse(m_view.get(), QEvent::MouseMove, grip + QPointF(30, 20), Qt::NoButton, Qt::LeftButton);
        sendMouse(m_view.get(), QEvent::MouseButtonRelease, grip + QPointF(30, 20), Qt::LeftButton, Qt::NoButton);
        EXPECT_EQ(m_view->scrollOffset(), offset);
    }
    // Still the one from the background: clicks that land on a card or node are not clicks into
    // empty space.
    EXPECT_EQ(empty, 1);

    // A wheel turn that loses the tree centres it again.
    QWheelEvent wheel(QPointF(5, 5), m_view->mapToGlobal(QPointF(5, 5)), QPoint(5000, 0), QPoint(), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view.get(), &wheel);
    // Translated by the offset, the frame of all cards is in view points. After a turn of 5000
    // some part of it must still overlap the view.
    const QRectF shown = m_view->requiredFrameForAllPersons().translated(m_view->scrollOffset());
    EXPECT_TRUE(shown.intersects(QRectF(0, 0, m_view->width(), m_view->height())));

    // 100 points wider: the offset grows by 50.
    const QPointF beforeResize = m_view->scrollOffset();
    m_view->resize(m_view->width() + 100, m_view->height());
    // Half of the extra width goes to each side, so what was in the middle stays there. The height
    // is unchanged and so is the y offset.
    EXPECT_EQ(m_view->scrollOffset(), beforeResize + QPointF(50, 0));

    // elementAtPoint: a card's name gives the card, the background nothing.
    const QPointF name = card(root)->nameLayer()->frame().center() + card(root)->frame().topLeft() + m_view->scrollOffset();
    // The name's frame is relative to its card, so the card's corner and the scroll offset are
    // added to get a view point. The hit must give the card and not the text layer inside it.
    EXPECT_EQ(m_view->elementAtPoint(name), card(root));
    EXPECT_EQ(m_view->elementAtPoint(QPointF(3, 3)), nullptr);
}

TEST_F(FamilyViewInteractionTest, FirstResizeMovesNothingAndAHugeTreeCentresOnItsRoot)
{
    // The first size only records the frame; shown without a root, the view centres on the origin.
    PersonContextView fresh;
    fresh.resize(400, 300);
    fresh.show();
    // Half of 400 by 300, which puts the origin in the middle of the view.
    EXPECT_EQ(fresh.scrollOffset(), QPointF(200, 150));
    fresh.resize(500, 300);
    // 100 wider adds 50 to the offset, as with a view that has a root.
    EXPECT_EQ(fresh.scrollOffset(), QPointF(250, 150));

    // Forty children in a row: centring the whole tree would leave the root outside the view.
    Person* root = person(QStringLiteral("Root"));
    QList<Person*> children;
    for (int i = 0; i < 40; ++i)
        children.append(person(QStringLiteral("C%1").arg(i), {}, false, QString::number(1950 + i)));
    Person* father = person(QStringLiteral("Father"));
    family(father, nullptr, children + QList<Person*>{root});
    // The 41 cards of the row, each 70 wide, need 2870 points, far more than the 600 of the view.
    m_view->resize(600, 400);
    generate(root);
    const QPointF rootInView = card(root)->position() + m_view->scrollOffset();
    // The root stands exactly in the middle, at half of 600 by 400, though the row runs out of
    // view.
    EXPECT_EQ(rootInView, QPointF(300, 200));
}

TEST_F(FamilyViewInteractionTest, EditPanesEmbedTheViewWithClicksOnly)
{
    // Registers the factory that the next check asks for, so it has to run first.
    AppRegistration::registerAll();
    EXPECT_TRUE(SharedSubView_PersonContext::hasViewFactory());

    Person* root = person(QStringLiteral("Root"));
    Person* father = person(QStringLiteral("Father"));
    Person* grandfather = person(QStringLiteral("Grandfather"));
    Person* greatGrandfather = person(QStringLiteral("GreatGrandfather"));
    Person* child = person(QStringLiteral("Child"));
    Person* grandchild = person(QStringLiteral("Grandchild"));
    Person* greatGrandchild = person(QStringLiteral("GreatGrandchild"));
    // A single chain of seven persons with the root in the middle: three generations each way, one
    // more than the adapter will be told to show.
    family(greatGrandfather, nullptr, {grandfather});
    family(grandfather, nullptr, {father});
    family(father, nullptr, {root});
    Family* own = family(root, nullptr, {child});
    family(child, nullptr, {grandchild});
    family(grandchild, nullptr, {greatGrandchild});

    // As the sub-view sets it up: two generations each way.
    PersonContextViewSubViewAdapter adapter;
    QList<Person*> persons;
    QList<Family*> families;
    // The callbacks receive the database records, so an edit pane needs to know nothing about
    // cards or nodes.
    adapter.setClickCallbacks([&](Person* p) { persons.append(p); }, [&](Family* f) { families.append(f); });
    adapter.setMaxChildLevel(2);
    adapter.setMaxParentLevel(2);
    adapter.generateForRootPerson(root);
    PersonContextView* view = adapter.view();
    // The adapter's request waits like any other, and without the flush no card would exist yet.
    view->flushPendingGenerate();
    auto shown = [view](Person* p) { return view->isPersonPresent(p); };
    EXPECT_TRUE(shown(grandfather));
    EXPECT_FALSE(shown(greatGrandfather));
    // The adapter's child limit of 2 ends at the grandchildren, level -2, whereas a limit of 0 set
    // on the view itself still shows the children.
    EXPECT_TRUE(shown(grandchild));
    EXPECT_FALSE(shown(greatGrandchild));

    // Cards and nodes report their records; no placeholders, no edit buttons.
    auto* grandfatherCard = view->personContextViewPersonForPerson(grandfather->variant());
    grandfatherCard->mouseUp(QPointF(), true, false);
    nodeOf(*view, own)->mouseUp(QPointF(), true, false);
    EXPECT_EQ(persons, QList<Person*>{grandfather});
    EXPECT_EQ(families, QList<Family*>{own});
    // The cast is valid because this card stands for a person from the database. The button is
    // missing because the adapter offers clicks only.
    EXPECT_EQ(static_cast<PersonContextViewLocalPerson*>(grandfatherCard)->editButton(), nullptr);
    // The point lies right on the root, where a view that offers placeholders would start its
    // timer at once.
    view->checkAddOrRemoveGhostPersonsWithMouseAtPoint(view->rootPerson()->positionInView());
    EXPECT_FALSE(view->isShowGhostsPending());
}
