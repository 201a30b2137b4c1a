// Person cards: size, text layout, connection points, indicator, root mark, subtree moves, clicks,
// and the local card's texts, pictures, tints, badges, stubs and change observation.
#include "FamilyViewTestSupport.h"

#include "familyview/PersonContextViewDuplicatePlaceholderPerson.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewLocalPerson.h"

#include "familysearch/FamilySearchCoordinator.h"
#include "panes/ButtonLayer.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/MediaPicture.h"
#include "model/Person.h"

#include <QApplication>
#include <QBuffer>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

namespace {

QPoint widgetPoint(const PersonContextView& view, const PersonContextViewBasePerson* card)
{
    // The card's position is in tree coordinates, so the scroll offset is added before y is
    // flipped: (400, 300) in a view 500 high becomes (400, 200).
    const QPointF p = card->cardPosition() + view.scrollOffset();
    return QPoint(int(p.x()), int(view.height() - p.y()));
}

void sendMouse(QWidget* w, QEvent::Type type, const QPoint& at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Qt wants the point relative to the widget, to its window and to the screen. sendEvent
    // delivers at once, so the checks after it already see the effect and the event can live on
    // the stack.
    QMouseEvent event(type, at, w->mapTo(w->window(), at), w->mapToGlobal(at), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Replaces the online interface with one that sends nothing: it notes the identifiers it is asked
// for and answers each lookup with an empty dictionary. The coordinator is borrowed, not owned.
class InterfaceDouble : public PersonContextViewFamilySearchInterface
{
public:
    explicit InterfaceDouble(FamilySearchCoordinator* coordinator) : m_coordinator(coordinator) {}
    bool isLoggedIn() const override { return m_coordinator && m_coordinator->isLoggedIn(); }
    FamilySearchCoordinator* coordinator() const override { return m_coordinator; }
    QVariantMap personDictionaryForID(const QString&) const override { return {}; }
    void queryFamilySearchForInfoForPersonID(const QString& identifier) override
    {
        // Empty identifiers are not recorded, so the list holds only requests that name a person.
        if (!identifier.isEmpty())
            queried.append(identifier);
    }
    void setQueryFullPersonRecords(bool full) override { fullRecords = full; }
    void removeCurrentQuery() override {}
    QStringList queried;
    // Follows the last call of setQueryFullPersonRecords, so a test can tell whether full records
    // were asked for.
    bool fullRecords = false;

private:
    FamilySearchCoordinator* m_coordinator;
};

// Encodes a plain square as PNG in memory, so the picture tests need no image file.
QByteArray pngOfColour(const QColor& colour)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

TEST_F(FamilyViewTest, CardSizeAndTextLayout)
{
    Person* shortName = person(QStringLiteral("Al"), QStringLiteral("Bo"));
    Person* longName = person(QStringLiteral("Maximilian Alexander Friedrich Wilhelm"), QStringLiteral("von Hohenzollern-Sigmaringen"));
    // Making one the child of the other puts both cards into the same tree.
    family(shortName, nullptr, {longName});
    generate(shortName);
    PersonContextViewBasePerson* a = card(shortName);
    PersonContextViewBasePerson* b = card(longName);
    ASSERT_TRUE(a && b);
    // Births and deaths shown by default: 90 high; the name's top at 30 + 20 whatever its length.
    EXPECT_EQ(a->bounds(), QRectF(0, 0, 70, 90));
    for (PersonContextViewBasePerson* c : {a, b}) {
        const QRectF name = c->nameLayer()->frame();
        // The layer's y axis points up, so y + height is the name's top edge. A longer name grows
        // downward from 50 and the top stays where it is.
        EXPECT_EQ(name.y() + name.height(), 50);
        EXPECT_LE(name.height(), 30);
    }
    // The long name uses up the full 30 points allowed, while the short one needs less than 20.
    EXPECT_EQ(b->nameLayer()->frame().height(), 30);
    EXPECT_LT(a->nameLayer()->frame().height(), 20);
    // The picture starts where the name ends, at 50, and reaches the card's top at 90. Its width
    // of 48 is centred in 70, which leaves 11 on each side.
    EXPECT_EQ(a->personImageLayer()->frame(), QRectF(11, 50, 48, 40));

    m_view->setShowPersonBirthDates(false);
    m_view->setShowPersonDeathDates(false);
    // The two date lines together take 20 of the 90 points. The height is read without a flush, so
    // the existing card has to adapt at once.
    EXPECT_EQ(a->bounds().height(), 70);
    m_view->setShowPersonBirthDates(true);
    m_view->setShowPersonDeathDates(true);
    m_view->setShowPersonKinships(true);
    // The kinship line adds 10 points to the 90 of a card with both dates.
    EXPECT_EQ(a->bounds().height(), 100);
    // The picture's frame is checked after the pending rebuild, and the card is looked up again
    // because a rebuild may replace it.
    m_view->flushPendingGenerate();
    // With kinships the picture box reaches 10 points above the card.
    EXPECT_EQ(card(shortName)->personImageLayer()->frame(), QRectF(11, 60, 48, 50));
}

TEST_F(FamilyViewTest, CardGeometryIndicatorRootMarkAndSubtreeMoves)
{
    Person* root = person(QStringLiteral("Root"));
    generate(root);
    PersonContextViewBasePerson* c = card(root);
    ASSERT_NE(c, nullptr);
    // Frame (-35, -45, 70, 90): lines to parents leave 5 above, to children 5 below, level ones the centre.
    EXPECT_EQ(c->connectionPointFromPoint(QPointF(300, 100)), QPointF(0, 50));
    // Half the height of 90 plus the gap of 5 gives 50; the sideways distance of 300 has no
    // influence on the result.
    EXPECT_EQ(c->connectionPointFromPoint(QPointF(-300, -100)), QPointF(0, -50));
    // A rise of 9 still counts as level, so the line ends at the card's centre.
    EXPECT_EQ(c->connectionPointFromPoint(QPointF(300, 9)), QPointF(0, 0));

    // Each identifier is one reason to show the indicator. They share a single layer, which goes
    // when the last identifier is removed.
    c->showLoadingIndicatorForUserIdentifier(QStringLiteral("a"));
    ImageLayer* indicator = c->loadingIndicatorLayer();
    ASSERT_NE(indicator, nullptr);
    c->showLoadingIndicatorForUserIdentifier(QStringLiteral("b"));
    EXPECT_EQ(c->loadingIndicatorLayer(), indicator);
    c->removeLoadingIndicatorForUserIdentifier(QStringLiteral("a"));
    // The identifier b still holds the indicator after a has let go.
    EXPECT_NE(c->loadingIndicatorLayer(), nullptr);
    c->removeLoadingIndicatorForUserIdentifier(QStringLiteral("b"));
    EXPECT_EQ(c->loadingIndicatorLayer(), nullptr);
    c->showLoadingIndicatorForUserIdentifier(QStringLiteral("a"));
    c->showLoadingIndicatorForUserIdentifier(QStringLiteral("b"));
    // Clears the indicator with all its identifiers in one call, where the calls above release
    // them one by one.
    c->removeLoadingIndicator();
    EXPECT_EQ(c->loadingIndicatorLayer(), nullptr);
    EXPECT_TRUE(c->loadingIndicatorUserIdentifiers().isEmpty());

    // One root mark however often it is asked for; none once the card is no longer the root.
    ASSERT_NE(c->rootPersonBackgroundContainerLayer(), nullptr);
    // The number of sublayers would reveal a second mark laid over the first.
    const std::size_t layers = c->sublayers().size();
    c->setIsRootPerson(true);
    EXPECT_EQ(c->sublayers().size(), layers);
    // The two persons are not related, so the tree built for the second has no card for the first.
    Person* other = person(QStringLiteral("Other"));
    generate(other);
    EXPECT_EQ(card(root), nullptr);
    EXPECT_NE(card(other)->rootPersonBackgroundContainerLayer(), nullptr);

    // Two paths to one card: it moves once.
    auto make = [this] { return PersonContextViewDuplicatePlaceholderPerson::create(m_view.get(), nullptr); };
    // The relation lists below hold raw pointers, so these shared pointers have to live until the
    // end of the test.
    auto top = make(), left = make(), right = make(), bottom = make();
    // bottom can be reached through left and through right, and top lists itself as a child.
    // Without a visited check bottom would end at (20, -10), and following top's own entry would
    // not end.
    top->subChildren() = {left.get(), right.get(), top.get()};
    left->subChildren() = {bottom.get()};
    right->subPartners() = {bottom.get()};
    top->movePersonAndSubPersonsByDelta(QPointF(10, -5));
    for (const auto& moved : {top, left, right, bottom})
        EXPECT_EQ(moved->cardPosition(), QPointF(10, -5));
    // allSubPersons leaves out the card itself even though it stands in its own list of children.
    EXPECT_FALSE(top->allSubPersons().contains(top.get()));
}

TEST_F(FamilyViewTest, ClicksReachTheDelegateOnlyWhenItAnswers)
{
    Person* root = person(QStringLiteral("Root"));
    generate(root);
    QStringList calls;
    PersonContextViewDelegate delegate;
    // Each callback adds a word to one shared list, so the comparison covers the order and number
    // of calls as well as their kind.
    delegate.didClickOnPerson = [&](PersonContextViewBasePerson*) { calls << QStringLiteral("click"); };
    delegate.didRightClickOnPerson = [&](PersonContextViewBasePerson*) { calls << QStringLiteral("right"); };
    delegate.didDoubleClickOnPerson = [&](PersonContextViewBasePerson*) { calls << QStringLiteral("double"); };
    m_view->setDelegate(delegate);
    const QPoint centre = widgetPoint(*m_view, card(root));
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, centre);
    // The double click is sent alone, without the first press and release a real one has, so no
    // further click may appear in the list.
    sendMouse(m_view.get(), QEvent::MouseButtonDblClick, centre, Qt::LeftButton, Qt::LeftButton);
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("click"), QStringLiteral("right"), QStringLiteral("double")}));

    // A press dragged before its release calls nothing.
    calls.clear();
    sendMouse(m_view.get(), QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    // Qt reports a move with no changed button and the held ones in the last argument. Three
    // points are enough here to turn the press into a drag.
    sendMouse(m_view.get(), QEvent::MouseMove, centre + QPoint(3, 0), Qt::NoButton, Qt::LeftButton);
    // The release is back at the starting point, so it is the move in between that cancels the
    // click, not where the button is let go.
    sendMouse(m_view.get(), QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(calls.isEmpty());

    // A host answering nothing: clicks are taken and go nowhere.
    m_view->setDelegate({});
    // The delegate now holds empty callbacks, which must be tested before a call; the old ones are
    // gone, so the list can only stay empty.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(m_view.get(), Qt::RightButton, {}, centre);
    EXPECT_TRUE(calls.isEmpty());
    // The card also has no edit button when the host provides no callbacks.
    EXPECT_EQ(static_cast<PersonContextViewLocalPerson*>(card(root))->editButton(), nullptr);
}

TEST_F(FamilyViewTest, KinshipLineInTheUsersLanguage)
{
    Person* root = person(QStringLiteral("Root"));
    Person* father = person(QStringLiteral("Father"));
    family(father, nullptr, {root});
    generate(root);
    // Kinships are off at first, and the line's text stays empty until they are switched on.
    EXPECT_TRUE(card(father)->kinshipLayer()->string().isEmpty());
    m_view->setShowPersonKinships(true);
    m_view->flushPendingGenerate();
    EXPECT_EQ(card(father)->kinshipLayer()->string(), QStringLiteral("Father"));
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    // The texts are set when the tree is built, so the test asks for a rebuild after changing the
    // language.
    m_view->regenerate();
    m_view->flushPendingGenerate();
    EXPECT_EQ(card(father)->kinshipLayer()->string(), QStringLiteral("Vater"));
    // This person belongs to no family, so there is no relation to the root to name.
    EXPECT_TRUE(m_view->localizedKinshipStringForPerson(person(QStringLiteral("Stranger"))).isEmpty());
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    // A relation wider than the card loses its middle, not both ends.
    Person* ancestor = father;
    // Puts two generations above the father, so the last ancestor is the root's great-grandfather,
    // whose relation takes a longer text than the father's.
    for (int generation = 0; generation < 2; ++generation) {
        Person* parent = person(QStringLiteral("Ancestor%1").arg(generation));
        family(parent, nullptr, {ancestor});
        ancestor = parent;
    }
    m_view->regenerate();
    m_view->flushPendingGenerate();
    ASSERT_NE(card(ancestor), nullptr);
    const QString whole = m_view->localizedKinshipStringForPerson(ancestor);
    AdvancedTextLayer* line = card(ancestor)->kinshipLayer();
    const QFontMetricsF metrics(line->font());
    // Makes sure that the full text really is too wide. If it fitted, the checks below would say
    // nothing about shortening.
    ASSERT_GT(metrics.horizontalAdvance(whole), line->frame().width()) << whole.toStdString();
    const QString shown = line->string();
    EXPECT_LE(metrics.horizontalAdvance(shown), line->frame().width());
    // 0x2026 is the ellipsis character, which must appear where the middle was cut out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // Comparing three characters at each end shows that both the beginning and the end of the
    // relation survive.
    EXPECT_EQ(shown.left(3), whole.left(3)) << shown.toStdString();
    EXPECT_EQ(shown.right(3), whole.right(3)) << shown.toStdString();
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    // An online root has no kinships.
    m_view->generateForRootPerson(QVariant(QStringLiteral("KWQ7-ABC")));
    m_view->flushPendingGenerate();
    // The father had a relation while his child was the root; with a root given by identifier, the
    // same question must return an empty text.
    EXPECT_TRUE(m_view->localizedKinshipStringForPerson(father).isEmpty());
}

TEST_F(FamilyViewTest, PicturesAndTintsFollowTheSettings)
{
    Person* root = woman(QStringLiteral("Root"));
    Person* father = person(QStringLiteral("Father"));
    family(father, nullptr, {root});
    MediaPicture* photo = root->createNewMediaPicture();
    // The root needs a picture of her own, or the gray figure would be shown from the beginning
    // and switching pictures off would prove nothing.
    ASSERT_TRUE(photo->setPictureData(pngOfColour(Qt::red)));
    generate(root);
    auto* c = static_cast<PersonContextViewLocalPerson*>(card(root));
    const QString figure = QStringLiteral("PersonContextViewGrayFigure.png");
    const QImage shownPhoto = c->personImageLayer()->image();
    EXPECT_FALSE(shownPhoto.isNull());
    // Images are compared by cache key: equal keys mean the same shared image data, so the match
    // checks below also show that a tinted figure is reused.
    EXPECT_NE(shownPhoto.cacheKey(), m_view->personImageWithName(figure, CommonColorsHelper::womanColor()).cacheKey());

    m_view->setShowPersonPictures(false);
    m_view->flushPendingGenerate();
    // The person still has a photo, yet the tinted figure replaces it once pictures are switched
    // off.
    EXPECT_EQ(c->personImageLayer()->image().cacheKey(), m_view->personImageWithName(figure, CommonColorsHelper::womanColor()).cacheKey());

    struct Mode
    {
        int mode;
        // The colour is a function because two modes derive it from the card's pedigree range or
        // generation, which are read when the check runs.
        std::function<QColor(PersonContextViewBasePerson*)> colour;
    };
    // The label exists from here on but is not attached until after the loop, so mode 3 is first
    // checked without a label and gives white.
    Label* label = dynamic_cast<Label*>(ContextLabels::createNewLabel(context()));
    label->setLabelColor(QColor(10, 200, 30));
    const Mode modes[] = {
        {0, [](PersonContextViewBasePerson*) { return CommonColorsHelper::womanColor(); }},
        {1, [](PersonContextViewBasePerson* p) { return CommonColorsHelper::colorForMinimumPedigreValue(p->pedigreeRangeMin(), p->pedigreeRangeMax()); }},
        {2, [](PersonContextViewBasePerson* p) { return CommonColorsHelper::colorForHierarchicalLevel(p->generation()); }},
        {3, [](PersonContextViewBasePerson*) { return QColor(Qt::white); }},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.mode);
        m_view->setColoringMode(m.mode);
        m_view->flushPendingGenerate();
        EXPECT_EQ(c->tintColor(), m.colour(c));
        // Pictures are still switched off, so the figure is visible and has to carry the colour of
        // each mode.
        EXPECT_EQ(c->personImageLayer()->image().cacheKey(), m_view->personImageWithName(figure, m.colour(c)).cacheKey());
    }
    // Label mode with a label: its colour, and the label badge on the picture's left edge.
    EXPECT_EQ(c->labelLayer(), nullptr);
    // The loop ended in mode 3, so attaching the label is enough to change the tint; the mode is
    // not set again.
    root->addLabel(label);
    m_view->flushPendingGenerate();
    EXPECT_EQ(c->tintColor(), QColor(10, 200, 30));
    ASSERT_NE(c->labelLayer(), nullptr);
    const QRectF picture = c->personImageLayer()->frame();
    // The badge's lower edge lies at half the picture's height: for a picture at (11, 50, 48, 40)
    // the badge sits at (11, 70) and measures 16 x 16.
    EXPECT_EQ(c->labelLayer()->frame(), QRectF(picture.x(), picture.y() + picture.height() / 2, 16, 16));

    // Colours one step apart never share a tinted picture.
    EXPECT_NE(m_view->personImageWithName(figure, QColor(200, 10, 10)).cacheKey(),
              m_view->personImageWithName(figure, QColor(201, 10, 10)).cacheKey());
}

TEST_F(FamilyViewTest, FamilySearchBadgeStillWigglingOrGone)
{
    FamilySearchCoordinator coordinator;
    // The session has to exist before the tree is built, as the badge of a linked card depends on
    // being logged in.
    coordinator.setSession(QStringLiteral("token"), QStringLiteral("secret"));
    // Lets the test look at the interface that the view owns. It must not be used after the view
    // has dropped that interface at the end.
    InterfaceDouble* made = nullptr;
    PersonContextView::setFamilySearchInterfaceFactory([&made](FamilySearchCoordinator* c, PersonContextView*) {
        auto interface = std::make_unique<InterfaceDouble>(c);
        made = interface.get();
        // Naming the base type here gives the lambda the return type the factory needs; otherwise
        // it would return a pointer to the derived class.
        return std::unique_ptr<PersonContextViewFamilySearchInterface>(std::move(interface));
    });
    PersonContextViewDelegate delegate;
    delegate.familySearchCoordinator = [&coordinator] { return &coordinator; };
    m_view->setDelegate(delegate);

    Person* linked = person(QStringLiteral("Linked"));
    linked->setFamilySearchID(QStringLiteral("LINK-001"));
    Person* unlinked = person(QStringLiteral("Unlinked"));
    family(linked, nullptr, {unlinked});
    generate(linked);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->fullRecords);
    // Building the tree must already have asked for the linked person, since the test itself makes
    // no request.
    EXPECT_TRUE(made->queried.contains(QStringLiteral("LINK-001")));
    auto* still = static_cast<PersonContextViewLocalPerson*>(card(linked));
    auto* other = static_cast<PersonContextViewLocalPerson*>(card(unlinked));
    ASSERT_NE(still->pinnedOnFamilySearchImage(), nullptr);
    // The badge is present in both states; whether it wiggles can be told from the animation
    // stored under this key.
    EXPECT_EQ(still->pinnedOnFamilySearchImage()->animationForKey(QStringLiteral("pulsate")), nullptr);
    // Without a link and without a possible match there is no reason for a badge.
    EXPECT_EQ(other->pinnedOnFamilySearchImage(), nullptr);

    // A possible match wiggles; a linked card stays still even with matches.
    AnimationClockManual manual;
    other->addPossibleMatchingPerson(QStringLiteral("MAYBE-1"));
    still->addPossibleMatchingPerson(QStringLiteral("MAYBE-2"));
    // The test adds the matches first and then updates both cards by hand, so the badges are
    // checked in a settled state.
    other->updateLayerContents();
    still->updateLayerContents();
    ASSERT_NE(other->pinnedOnFamilySearchImage(), nullptr);
    EXPECT_NE(other->pinnedOnFamilySearchImage()->animationForKey(QStringLiteral("pulsate")), nullptr);
    EXPECT_EQ(still->pinnedOnFamilySearchImage()->animationForKey(QStringLiteral("pulsate")), nullptr);

    // Logged out: the linked card's badge goes (its match makes it wiggle).
    coordinator.setSession({}, {});
    // With the match left in place the card would still have a reason for a badge, and the effect
    // of logging out could not be seen.
    still->removeAllPossibleMatchingPersons();
    still->updateLayerContents();
    EXPECT_EQ(still->pinnedOnFamilySearchImage(), nullptr);
    // Mode 0 drops the interface.
    m_view->setExtentTreeWithFamilySearchIfAvailable(0);
    m_view->flushPendingGenerate();
    EXPECT_EQ(m_view->familySearchInterface(), nullptr);
}

TEST_F(FamilyViewTest, ChangesRefreshOrRebuildAndStubsMarkHiddenRelatives)
{
    Person* root = person(QStringLiteral("Root"));
    Person* father = person(QStringLiteral("Father"));
    Person* grandfather = person(QStringLiteral("Grandfather"));
    Person* grandmother = woman(QStringLiteral("Grandmother"));
    family(grandfather, grandmother, {father});
    family(father, nullptr, {root});
    // Set before the tree is built: one level up takes in the father but leaves the grandparents
    // out.
    m_view->setMaxParentLevel(1);
    generate(root);
    PersonContextViewBasePerson* fatherCard = card(father);
    // The father's parents are not shown: one stub above him, none below (his child is the root).
    ASSERT_EQ(fatherCard->furtherPersonsArePresentLines().size(), 1);
    // A positive y means above the card's centre. Two hidden parents share this one stub.
    EXPECT_GT(fatherCard->furtherPersonsArePresentLines().first()->frame().y(), 0);
    // The root's father has a card and the root has no children yet, so nothing is hidden around
    // this card.
    EXPECT_TRUE(card(root)->furtherPersonsArePresentLines().isEmpty());

    // A new birth date refreshes the card without a rebuild.
    const int before = m_view->generateCount();
    father->setBirthDate(QStringLiteral("1921"));
    // The card pointer from before the change is used on purpose, as the text has to change on the
    // existing card.
    EXPECT_EQ(fatherCard->birthDateLayer()->string(), father->birthDate());
    EXPECT_FALSE(m_view->isGeneratePending());
    // A new child rebuilds.
    Person* child = person(QStringLiteral("Child"));
    family(root, nullptr, {child});
    // The change only marks a rebuild as pending, so several changes can be met by one rebuild.
    EXPECT_TRUE(m_view->isGeneratePending());
    m_view->flushPendingGenerate();
    // Exactly one rebuild has run since the count was taken, so the new birth date did not cause
    // one of its own.
    EXPECT_EQ(m_view->generateCount(), before + 1);
    EXPECT_NE(card(child), nullptr);
    // A second partner of the father who is not shown adds one stub below him, still one above.
    Person* stepmother = woman(QStringLiteral("Stepmother"));
    // This family has no children, so the hidden partner alone must be enough for a stub below the
    // father.
    family(father, stepmother);
    generate(root);
    int above = 0, below = 0;
    // The card is looked up again after the rebuild. Counting by side shows that the new stub
    // joins the one above instead of replacing it.
    for (const auto& line : card(father)->furtherPersonsArePresentLines())
        (line->frame().y() > 0 ? above : below) += 1;
    EXPECT_EQ(above, 1);
    EXPECT_EQ(below, 1);
}
