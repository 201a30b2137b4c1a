// The person bubble of the chart panes: a highlighted box under the pointer, and a bubble over a clicked
// person box that edits the person or opens a chart for them.
#include "chartpanes/BaseDiagramFunctionPaneController.h"

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"
#include "chartpanes/DiagramView.h"

#include "panes/AppImages.h"
#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"
#include "panes/ButtonLayer.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/FanDiagramPersonObject.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "foundation/StringTables.h"
#include "layers/Transaction.h"
#include "model/Person.h"

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Whether the chart object stands for a person (boxes, fan segments, life bars), and which one; an
// object may stand for one and still have none (an empty ancestor slot).
bool answersPerson(BaseDiagramObject* object, Person** person = nullptr)
{
    // A null object fails all three casts and so counts as not standing for a person.
    Person* found = nullptr;
    bool answers = true;
    if (auto* box = dynamic_cast<DiagramPersonObject*>(object))
        found = box->person();
    else if (auto* segment = dynamic_cast<FanDiagramPersonObject*>(object))
        found = segment->person();
    else if (auto* bar = dynamic_cast<TimelineDiagramPersonObject*>(object))
        found = bar->person();
    else
        answers = false;
    // The out parameter is written in every case, with null when there is no person, so a caller
    // never keeps an old value.
    if (person)
        *person = found;
    return answers;
}

// Reads back the person that contentLayerForBubbleForPerson() stored in the button. Null for a
// missing sender or when the data does not lead to a Person.
Person* personOfButton(ButtonLayer* sender)
{
    return sender ? dynamic_cast<Person*>(ManagedObject::fromVariant(sender->userData())) : nullptr;
}

} // namespace

// Opens a bubble over the clicked object. Lines, empty ancestor slots and clicks without a chart
// view end here without one.
void BaseDiagramFunctionPaneController::diagramObjectHasBeenClicked(BaseDiagramObject* object)
{
    Person* person = nullptr;
    DiagramView* view = diagramView();
    if (!answersPerson(object, &person) || !person || !view)
        return;
    auto bubble = BubbleLayer::layer();
    bubble->setContentLayer(contentLayerForBubbleForPerson(person));
    view->presentPopup(bubble, object);
}

// Builds the bubble's column of buttons from a table. A null person gives an empty layer, not a
// null pointer.
std::shared_ptr<Layer> BaseDiagramFunctionPaneController::contentLayerForBubbleForPerson(Person* person)
{
    auto content = LayerOrderingLayer::layer(200);
    content->beginAddingLayers();
    if (person) {
        struct Entry
        {
            // A string table key, translated when the button is made.
            const char* title;
            const char* icon;
            // A member function pointer, so one loop can wire up all the buttons. Handlers must
            // have this signature.
            void (BaseDiagramFunctionPaneController::*action)(ButtonLayer*);
        };
        // The order here is the order in the bubble, and the first button made is set apart from
        // the rest by a gap.
        const Entry entries[] = {
            {"_BaseDiagramFunctionPaneController_EditPersonButtton", "EditPersonListIcon.png",
             &BaseDiagramFunctionPaneController::bubbleEditPersonClicked},
            {"_BaseDiagramFunctionPaneController_AncestorDiagramButtton", "AncestorDiagramListIcon.png",
             &BaseDiagramFunctionPaneController::bubbleAncestorChartClicked},
            {"_BaseDiagramFunctionPaneController_DescendantDiagramButtton", "DescendantDiagramListIcon.png",
             &BaseDiagramFunctionPaneController::bubbleDescendantChartClicked},
            {"_BaseDiagramFunctionPaneController_HourglassDiagramButtton", "HourglassDiagramListIcon.png",
             &BaseDiagramFunctionPaneController::bubbleHourglassChartClicked},
            {"_BaseDiagramFunctionPaneController_VirtualTreeButtton", "VirtualTreeChartListIcon.png",
             &BaseDiagramFunctionPaneController::bubbleVirtualTreeClicked},
        };
        int index = 0;
        for (const Entry& entry : entries) {
            // The 3D tree is offered once a part of the program provides it.
            if (entry.action == &BaseDiagramFunctionPaneController::bubbleVirtualTreeClicked
                && !FunctionPaneClass::classNamed(QStringLiteral("VirtualTreeChartPane")))
                continue;
            auto button = createNewButtonLayer();
            button->setTitle(localized(entry.title));
            button->setIcon(AppImages::iconNamed(QString::fromLatin1(entry.icon)).pixmap(QSize(32, 32)).toImage());
            // The person travels in the button's data, not in the action, and the handlers get it
            // back through personOfButton().
            button->setUserData(person->variant());
            // The action pointer is copied into the lambda because the table is a local array that
            // no longer exists when the button is clicked.
            button->setAction([this, action = entry.action](ButtonLayer* sender) { (this->*action)(sender); });
            content->addLayer(button);
            // The postfix increment makes this true just for the first button, so the gap
            // separates editing from the charts. Entries skipped above do not advance the index.
            if (index++ == 0)
                content->addSpace(4);
        }
    }
    content->endAddingLayers();
    return content;
}

// The look shared by the bubble's buttons; the caller adds title, icon, data and action.
std::shared_ptr<TextButtonLayer> BaseDiagramFunctionPaneController::createNewButtonLayer()
{
    auto button = TextButtonLayer::layer();
    button->setStandardLightWhiteBorderAndBackground();
    button->setFrame(QRectF(0, 0, 100, 24));
    button->setTitleFontSize(10);
    button->setTitleAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button->setAutoresizingMask(Layer::MinYMargin);
    return button;
}

void BaseDiagramFunctionPaneController::bubbleEditPersonClicked(ButtonLayer* sender)
{
    // The person is read from the button before the bubble containing it is removed, and the
    // sender is not used after that. The bubble closes even if no person is found.
    Person* person = personOfButton(sender);
    if (DiagramView* view = diagramView())
        view->removeCurrentPopup();
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    // The new pane learns its person from the "personObject" attribute, and works in the same
    // object context as the person.
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), person->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Shows the button's person in a chart of the given class. If this pane is already of that class
// it switches to the person; otherwise a new pane is appended to the path.
void BaseDiagramFunctionPaneController::openChartOfClass(const QString& paneClass, ButtonLayer* sender)
{
    Person* person = personOfButton(sender);
    if (DiagramView* view = diagramView())
        view->removeCurrentPopup();
    if (!person)
        return;
    // The meta object gives the class name of the actual pane, not of this base, so clicking the
    // ancestor button in an "AncestorDiagramPane" matches. A match that is no person-select pane
    // goes on to open a new pane.
    if (QString::fromLatin1(metaObject()->className()) == paneClass) {
        if (auto* personPane = dynamic_cast<BasePersonSelectDiagramFunctionPaneController*>(this)) {
            // This route needs no path container, which is why the container is checked only
            // afterwards.
            personPane->setSelectedPerson(person);
            return;
        }
    }
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!controller)
        return;
    auto description = FunctionPaneDescription::create(paneClass, person->managedObjectContext());
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// This and the chart handlers below differ only in the pane class name; they exist separately to
// fit the button table's action type.
void BaseDiagramFunctionPaneController::bubbleAncestorChartClicked(ButtonLayer* sender)
{
    openChartOfClass(QStringLiteral("AncestorDiagramPane"), sender);
}

void BaseDiagramFunctionPaneController::bubbleDescendantChartClicked(ButtonLayer* sender)
{
    openChartOfClass(QStringLiteral("DescendantDiagramPane"), sender);
}

void BaseDiagramFunctionPaneController::bubbleHourglassChartClicked(ButtonLayer* sender)
{
    openChartOfClass(QStringLiteral("HourglassDiagramPane"), sender);
}

// The button for this handler is made only when the pane class "VirtualTreeChartPane" can be
// found.
void BaseDiagramFunctionPaneController::bubbleVirtualTreeClicked(ButtonLayer* sender)
{
    openChartOfClass(QStringLiteral("VirtualTreeChartPane"), sender);
}

// Highlights an object that stands for a person, including an empty slot, since the person itself
// is not asked for. Lines and other objects stay as they are.
void BaseDiagramFunctionPaneController::mouseHasEnteredDiagramObject(BaseDiagramObject* object)
{
    if (!answersPerson(object))
        return;
    Layer* layer = object->layerForZoomFactor(0.0f);
    Transaction::begin();
    Transaction::setDisableActions(true);
    // Lifts the layer so that neighbours with a lower position do not cover its shadow. The
    // object's own zPosition() is untouched and serves to restore it on exit.
    layer->setZPosition(1000);
    layer->setShadowColor(QColor::fromRgbF(0, 0, 0.25f, 1));
    layer->setShadowOpacity(0.4);
    // With no offset the shadow spreads evenly on all sides and reads as a glow.
    layer->setShadowOffset(QSizeF(0, 0));
    layer->setShadowRadius(5);
    Transaction::commit();
}

// Undoes the highlight on the layer obtained with the same zoom factor as on entry. Shadow colour,
// offset and radius are left set: at opacity 0 they do not show, and the next entry sets them
// again.
void BaseDiagramFunctionPaneController::mouseHasExitedDiagramObject(BaseDiagramObject* object)
{
    if (!answersPerson(object))
        return;
    Layer* layer = object->layerForZoomFactor(0.0f);
    Transaction::begin();
    Transaction::setDisableActions(true);
    layer->setZPosition(object->zPosition());
    layer->setShadowOpacity(0);
    Transaction::commit();
}
