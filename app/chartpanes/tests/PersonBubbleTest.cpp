/*
 * Opens chart panes on a family of three and checks what clicking, hovering and restyling do to
 * the objects that stand for persons. Clicks and hovers are passed straight to the pane's delegate
 * methods, without mouse events; the bubble is then read from the chart view's current popup and
 * its buttons are triggered directly. A button may change the pane or push a new one, and an
 * option edit rebuilds the chart, so pane() and the boxes are looked up again after such steps.
 */
#include "ChartPanesTestSupport.h"

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"

#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"
#include "panes/ButtonLayer.h"
#include "panes/FunctionPaneDescriptionsContainer.h"

#include "foundation/StringTables.h"

#include "charts/BaseDiagramGenerator.h"
#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/FanDiagramPersonObject.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "model/Person.h"

#include <QComboBox>
#include <QSpinBox>

#include <functional>

namespace {

// Supplies Karl and Maria as the parents of Anna, so an ancestor chart of Anna shows all three and
// a descendant chart of Karl reaches her. The base fixture must be set up first, as the records
// are made in its context.
class PersonBubble : public ChartPaneFixture
{
protected:
    void SetUp() override
    {
        ChartPaneFixture::SetUp();
        anna = person(QStringLiteral("Anna"), QStringLiteral("Berger"), true);
        karl = person(QStringLiteral("Karl"), QStringLiteral("Berger"));
        maria = person(QStringLiteral("Maria"), QStringLiteral("Huber"), true);
        family(karl, maria, {anna});
        // The records and their links are settled before a pane is opened on them.
        context()->processPendingChanges();
    }
    DiagramPersonObject* boxOf(Person* p) const
    {
        // Returns the first person box for the record, or null when the chart has none; fan
        // segments and life bars are other classes and are not found. The pointer belongs to the
        // container, so fetch it anew after a rebuild.
        for (const auto& object : pane()->objectsContainer()->objects())
            if (auto* box = dynamic_cast<DiagramPersonObject*>(object.get()); box && box->person() == p)
                return box;
        return nullptr;
    }
    // The bubble's buttons after a click on the person's box.
    std::vector<std::shared_ptr<Layer>> clickBox(Person* p)
    {
        DiagramPersonObject* box = boxOf(p);
        EXPECT_NE(box, nullptr);
        pane()->diagramObjectHasBeenClicked(box);
        auto* bubble = dynamic_cast<BubbleLayer*>(pane()->diagramView()->currentPopup());
        EXPECT_NE(bubble, nullptr);
        auto* content = bubble ? dynamic_cast<LayerOrderingLayer*>(bubble->contentLayer()) : nullptr;
        EXPECT_NE(content, nullptr);
        // Keeps the order of the bubble's layers, since the tests pick buttons by index. Failed
        // expectations do not stop a function that returns a value, so without a bubble the list
        // simply stays empty.
        std::vector<std::shared_ptr<Layer>> buttons;
        if (content)
            for (const auto& layer : content->layers())
                if (std::dynamic_pointer_cast<TextButtonLayer>(layer))
                    buttons.push_back(layer);
        return buttons;
    }
    int pathLength() const
    {
        // Counts the steps of the pane path: an unchanged length means the pane was reused, one
        // more means a pane was pushed.
        return int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size());
    }

    Person* anna = nullptr;
    Person* karl = nullptr;
    Person* maria = nullptr;
};

TEST_F(PersonBubble, AncestorButtonReselectsInAnAncestorPaneAndPushesElsewhere)
{
    open(QStringLiteral("AncestorDiagramPane"), anna);
    auto buttons = clickBox(karl);
    // Edit, ancestor, descendant, hourglass and the 3D tree (its pane is part of the program).
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(std::dynamic_pointer_cast<TextButtonLayer>(buttons[4])->title(),
              StringTables::localizedString(QStringLiteral("_BaseDiagramFunctionPaneController_VirtualTreeButtton"),
                                            QStringLiteral("Localizable")));
    EXPECT_EQ(std::dynamic_pointer_cast<TextButtonLayer>(buttons[1])->title(), QStringLiteral("Ancestor Chart"));
    // Measured with the bubble already open, so the comparison covers the button's action alone.
    const int length = pathLength();
    std::dynamic_pointer_cast<ButtonLayer>(buttons[1])->callActionOnTarget();
    ChartPanesTest::settle();
    EXPECT_EQ(pathLength(), length) << "the same pane";
    EXPECT_EQ(pane()->diagramView()->currentPopup(), nullptr) << "the button closes the bubble";
    // The selection belongs to the person-select base class, not to the general pane type, hence
    // the cast.
    EXPECT_EQ(dynamic_cast<BasePersonSelectDiagramFunctionPaneController*>(pane())->selectedPerson(), karl);

    open(QStringLiteral("DescendantDiagramPane"), karl);
    const int descendantLength = pathLength();
    buttons = clickBox(anna);
    std::dynamic_pointer_cast<ButtonLayer>(buttons[1])->callActionOnTarget();
    ChartPanesTest::settle();
    // A descendant pane cannot show ancestors, so the same button now adds a step, and pane()
    // afterwards gives the new ancestor pane with Anna selected.
    EXPECT_EQ(pathLength(), descendantLength + 1);
    EXPECT_EQ(pane()->functionPaneDescription()->functionPaneName(), QStringLiteral("AncestorDiagramPane"));
    EXPECT_EQ(dynamic_cast<BasePersonSelectDiagramFunctionPaneController*>(pane())->selectedPerson(), anna);
}

TEST_F(PersonBubble, HoverRaisesTheBoxAndDropsItBack)
{
    open(QStringLiteral("AncestorDiagramPane"), anna);
    DiagramPersonObject* box = boxOf(karl);
    ASSERT_NE(box, nullptr);
    // Fetched once before the hover; the same layer must be raised and later restored.
    Layer* layer = box->layerForZoomFactor(0.0f);
    pane()->mouseHasEnteredDiagramObject(box);
    // The high z position lifts the box above its neighbours, so that its shadow is not covered by
    // them.
    EXPECT_EQ(layer->zPosition(), 1000.0);
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.4);
    EXPECT_DOUBLE_EQ(layer->shadowRadius(), 5.0);
    pane()->mouseHasExitedDiagramObject(box);
    // Goes back to the box's own z position, not to a fixed 0.
    EXPECT_EQ(layer->zPosition(), qreal(box->zPosition()));
    EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.0);
}

// Fan segments and life bars stand for persons as boxes do: they open the bubble and light up.
TEST_F(PersonBubble, FanSegmentsAndLifeBarsOpenTheBubbleAndLightUp)
{
    // Segments and bars are different classes, so each case brings a function that finds the
    // person of its own class and returns null for other objects, such as lines or labels.
    struct Case
    {
        const char* pane;
        Person* root;
        std::function<Person*(BaseDiagramObject*)> personOf;
    };
    const Case cases[] = {
        {"FanDiagramPane", anna,
         [](BaseDiagramObject* o) {
             auto* s = dynamic_cast<FanDiagramPersonObject*>(o);
             return s ? s->person() : nullptr;
         }},
        {"TimelineDiagramPane", nullptr,
         [](BaseDiagramObject* o) {
             auto* b = dynamic_cast<TimelineDiagramPersonObject*>(o);
             return b ? b->person() : nullptr;
         }},
    };
    // The timeline draws the lives it knows a date of.
    karl->setBirthDate(QStringLiteral("1 JAN 1900"));
    karl->setDeathDate(QStringLiteral("1 JAN 1970"));
    context()->processPendingChanges();
    for (const Case& c : cases) {
        // Adds the pane's name to failure messages, as both cases run through the same lines.
        SCOPED_TRACE(c.pane);
        open(QString::fromLatin1(c.pane), c.root);
        BaseDiagramObject* object = nullptr;
        for (const auto& o : pane()->objectsContainer()->objects())
            if (c.personOf(o.get()) == karl)
                object = o.get();
        ASSERT_NE(object, nullptr);

        pane()->diagramObjectHasBeenClicked(object);
        auto* bubble = dynamic_cast<BubbleLayer*>(pane()->diagramView()->currentPopup());
        ASSERT_NE(bubble, nullptr);
        auto* content = dynamic_cast<LayerOrderingLayer*>(bubble->contentLayer());
        ASSERT_NE(content, nullptr);
        // The first button in the bubble's content is the edit button, and its user data carries
        // the record it opens. That shows the bubble was filled for Karl and not just opened.
        std::shared_ptr<ButtonLayer> edit;
        for (const auto& layer : content->layers())
            if (!edit)
                edit = std::dynamic_pointer_cast<ButtonLayer>(layer);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(ManagedObject::fromVariant(edit->userData()), karl);

        // The same lift and shadow as for person boxes, checked on objects of another shape.
        Layer* layer = object->layerForZoomFactor(0.0f);
        pane()->mouseHasEnteredDiagramObject(object);
        EXPECT_EQ(layer->zPosition(), 1000.0);
        EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.4);
        pane()->mouseHasExitedDiagramObject(object);
        EXPECT_EQ(layer->zPosition(), qreal(object->zPosition()));
        EXPECT_DOUBLE_EQ(layer->shadowOpacity(), 0.0);
    }
}

TEST_F(PersonBubble, OptionViewsFollowTheChartsKindsAndSurviveThePane)
{
    open(QStringLiteral("AncestorDiagramPane"), anna);
    const QList<QWidget*> views = pane()->diagramObjectConfigurationViews();
    ASSERT_EQ(views.size(), 2) << "person boxes and lines, no fan segments";
    EXPECT_EQ(views[0]->objectName(), QStringLiteral("personDiagramObjectConfigigurationView"));
    EXPECT_EQ(views[1]->objectName(), QStringLiteral("lineDiagramObjectConfigigurationView"));
    // The pane watches the option by key path; this is how an edit in the option view reaches the
    // chart.
    EXPECT_TRUE(pane()->registeredObserverKeyPaths().contains(QStringLiteral("content.diagramPersonObject.cornerRadius")));

    // The object name is the option's key path with an underscore for the dot.
    auto* radius = views[0]->findChild<QSpinBox*>(QStringLiteral("diagramPersonObject_cornerRadius"));
    ASSERT_NE(radius, nullptr);
    EXPECT_EQ(radius->value(), 10);
    const int before = pane()->rebuildCount();
    radius->setValue(3);
    // setValue() does not emit editingFinished, which a user's Return or loss of focus would, so
    // it is sent by hand. The two calls together must cause exactly one rebuild.
    Q_EMIT radius->editingFinished();
    EXPECT_EQ(pane()->rebuildCount(), before + 1);
    EXPECT_EQ(pane()->usedGenerator()->diagramObjectConfigurationDictionaries().value(QStringLiteral("diagramPersonObject"))
                  .value(QStringLiteral("cornerRadius"))
                  .toInt(),
              3);
    // The value has to arrive in the generator's dictionary and in the box itself; boxOf()
    // searches again because of the rebuild.
    EXPECT_EQ(boxOf(karl)->cornerRadius(), 3);

    auto* coloring = views[0]->findChild<QComboBox*>(QStringLiteral("diagramPersonObject_coloringMode"));
    ASSERT_NE(coloring, nullptr);
    EXPECT_EQ(coloring->currentIndex(), 2) << "pedigree colours";
    coloring->setCurrentIndex(3);
    // The position in the list is not the stored mode: index 3 stands for mode 10.
    EXPECT_EQ(boxOf(karl)->coloringMode(), 10);

    // Closed and opened again: the chosen look is back.
    m_controller.flushAllPanes();
    ChartPanesTest::settle();
    open(QStringLiteral("AncestorDiagramPane"), anna);
    EXPECT_EQ(boxOf(karl)->cornerRadius(), 3);
    EXPECT_EQ(boxOf(karl)->coloringMode(), 10);
    auto* reopened = pane()->diagramObjectConfigurationViews().value(0)->findChild<QSpinBox*>(
        QStringLiteral("diagramPersonObject_cornerRadius"));
    ASSERT_NE(reopened, nullptr);
    // The control must show the restored value as well, or the next edit would start from the
    // default of 10.
    EXPECT_EQ(reopened->value(), 3);
}

} // namespace
