/*
 * Runs a chart pane whose chart follows a person selection, with the chart and the person list as
 * two sub-views of one container. A selection arrives in personListDidSelectPerson(), is written
 * to the pane's description, and triggers a rebuild that reads it back through personSettings()
 * and selectedPerson(). The description is therefore the shared state and must be updated before
 * the rebuild. The pane also works without a person list: selections then go straight to the same
 * handler, and the first chart is built when the pane has been added.
 */
#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"

#include "chartpanes/ChosenPerson.h"

#include "chartpanes/DiagramView.h"

#include "editing/SharedSubView_PersonList.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"

#include "charts/DiagramObjectsContainer.h"
#include "foundation/StringTables.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"

#include <QLineEdit>

#include <cmath>

namespace {

// Used to look up the sub-view and as the prefix of its layout setting, so the name must be the
// same in both places.
const QString kDiagramSubView = QStringLiteral("PersonSelectDiagramFunctionPaneControllerDiagram");
const QString kPersonList = QStringLiteral("SharedSubView_PersonList");
const QString kPersonKey = QStringLiteral("personObject");

// Null when there is no description, no "personObject" attribute, or the attribute does not lead
// to a Person.
Person* personOfDescription(const FunctionPaneDescription* description)
{
    if (!description)
        return nullptr;
    return dynamic_cast<Person*>(ManagedObject::fromVariant(description->localFunctionPaneAttributes().value(kPersonKey)));
}

} // namespace

BasePersonSelectDiagramFunctionPaneController::BasePersonSelectDiagramFunctionPaneController(
    const FunctionPaneDescriptionPtr& description)
    : BaseDiagramFunctionPaneController(description)
{
}

BasePersonSelectDiagramFunctionPaneController::~BasePersonSelectDiagramFunctionPaneController()
{
    // The chart is torn down while this class's diagramView() can still be called; in the base
    // destructor the override would be gone.
    tearDownDiagram();
}

QString BasePersonSelectDiagramFunctionPaneController::displayNameWithChartName(const QString& chartName,
                                                                               const FunctionPaneDescription* description)
{
    // Without a person the chart name stands alone, with no trailing space.
    if (Person* person = personOfDescription(description))
        return chartName + QLatin1Char(' ') + person->fullName();
    return chartName;
}

void BasePersonSelectDiagramFunctionPaneController::createContentView() {}

QWidget* BasePersonSelectDiagramFunctionPaneController::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 300, 300));
    view->setObjectName(QStringLiteral("contentView"));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

// Looked up through the container on each call and not cached, so a sub-view that was made again
// is found. Null until the container and its chart sub-view exist, and callers must check.
DiagramView* BasePersonSelectDiagramFunctionPaneController::diagramView() const
{
    if (!m_containerView)
        return nullptr;
    auto* diagram = dynamic_cast<PersonSelectDiagramFunctionPaneControllerDiagram*>(
        m_containerView->functionPaneSubViewControllerWithName(kDiagramSubView));
    return diagram ? diagram->diagramView() : nullptr;
}

QObject* BasePersonSelectDiagramFunctionPaneController::personList() const
{
    return m_containerView ? m_containerView->functionPaneSubViewControllerWithName(kPersonList) : nullptr;
}

Person* BasePersonSelectDiagramFunctionPaneController::selectedPerson() const
{
    // The list reports every change of its selection here first, so the description holds it.
    if (Person* person = personOfDescription(functionPaneDescription().get()))
        return person;
    // An empty description can mean "nothing chosen yet" or "selection cleared". The flag marks
    // the second case; without it a cleared selection would fall back to the start person.
    if (m_selectionEmptied)
        return nullptr;
    if (auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList()))
        return list->selectedPerson();
    // What the person list would select first.
    return dynamic_cast<Person*>(ContextPersons::startPerson(managedObjectContext()));
}

// With a list, the selection is made there and comes back through personListDidSelectPerson(), so
// list and chart agree. Without one that handler is called directly.
void BasePersonSelectDiagramFunctionPaneController::setSelectedPerson(Person* person)
{
    if (auto* list = dynamic_cast<SharedSubView_PersonListInterface*>(personList()))
        list->setSelectedPerson(person);
    else
        personListDidSelectPerson(person);
}

Person* BasePersonSelectDiagramFunctionPaneController::personToSelectInitiallyForPersonList(QObject*)
{
    // Another chart kind opens on the person chosen last.
    return ChosenPerson::personToOpen(functionPaneDescription().get(), kPersonKey);
}

void BasePersonSelectDiagramFunctionPaneController::personListDidSelectPerson(Person* person)
{
    // A search in the list that hides the chart's person leaves the chart as it is: the user is
    // looking for the next person, not asking for an empty chart.
    if (!person && rebuildCount() > 0 && selectedPerson()) {
        // Text of only spaces does not count as a search, so clearing the selection then does
        // empty the chart. The early return leaves description, flag and chart untouched.
        if (auto* list = dynamic_cast<SharedSubView_PersonList*>(personList());
            list && list->searchField() && !list->searchField()->text().trimmed().isEmpty())
            return;
    }
    // Set before the rebuild, which asks selectedPerson() and so depends on both the flag and the
    // description.
    m_selectionEmptied = person == nullptr;
    if (const FunctionPaneDescriptionPtr& description = functionPaneDescription()) {
        if (person) {
            description->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
            ChosenPerson::remember(person, description.get());
        } else
            description->localFunctionPaneAttributes().remove(kPersonKey);
    }
    // The pane's title can contain the person's name, so it is refreshed once the description
    // holds the new person.
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->manualUpdateForDisplayNameChange();
    rebuild();
}

// Opens the edit pane for the person next to this one on the path; does nothing without a person
// or a container.
void BasePersonSelectDiagramFunctionPaneController::personListDidClickEditButtonForPerson(Person* person)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), person->managedObjectContext());
    description->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

QVariant BasePersonSelectDiagramFunctionPaneController::classDefaultValueForKey(const QString& key) const
{
    // Both keys get the same list, so each available sub-view is also open by default.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames")) {
        // The person list is left out while no part of the program provides it.
        QStringList names{kDiagramSubView};
        if (SubViewClass::classNamed(kPersonList))
            names.append(kPersonList);
        return names;
    }
    // Layout keys are the sub-view name plus a suffix, as in
    // "SharedSubView_PersonList_layoutGridPath".
    if (key == kDiagramSubView + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.8;V");
    if (key == kPersonList + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    return BaseDiagramFunctionPaneController::classDefaultValueForKey(key);
}

// The concrete pane's chart defaults win over the base's. An invalid variant means "no answer
// here", so a default of 0 or false is still valid and is used.
QVariant BasePersonSelectDiagramFunctionPaneController::defaultValueForKey(const QString& key) const
{
    const QVariant chart = chartDefaultValueForKey(key);
    return chart.isValid() ? chart : BaseDiagramFunctionPaneController::defaultValueForKey(key);
}

QVariant BasePersonSelectDiagramFunctionPaneController::chartDefaultValueForKey(const QString&) const
{
    return {};
}

// Observes the description's person, the same one displayNameWithChartName() uses, and not the
// fallbacks of selectedPerson(), which never appear in the name.
QVariant BasePersonSelectDiagramFunctionPaneController::objectToObserveForDisplayNameChange()
{
    Person* person = personOfDescription(functionPaneDescription().get());
    return person ? person->variant() : QVariant();
}

QStringList BasePersonSelectDiagramFunctionPaneController::keysForObjectToObserveForDisplayNameChange()
{
    return {QStringLiteral("fullName")};
}

void BasePersonSelectDiagramFunctionPaneController::pathPaneContainerControllerDidFinishAddingPane()
{
    // The count is checked after the base call, so a chart that has been built by then is not
    // built a second time.
    BaseDiagramFunctionPaneController::pathPaneContainerControllerDidFinishAddingPane();
    // The person list's first selection builds the chart; without a list the pane does.
    if (rebuildCount() == 0)
        rebuild();
}

DiagramGeneratorSettings BasePersonSelectDiagramFunctionPaneController::personSettings() const
{
    DiagramGeneratorSettings settings = BaseDiagramFunctionPaneController::generatorSettings();
    Person* person = selectedPerson();
    // The entry is appended even without a person, with an empty value, so that a cleared
    // selection also reaches the generator.
    settings.append({QStringLiteral("setPerson"), person ? person->variant() : QVariant()});
    return settings;
}

int BasePersonSelectDiagramFunctionPaneController::intSetting(const char* key) const
{
    return valueForKey(QString::fromLatin1(key)).toInt();
}

// Drops the fraction towards zero: 2.7 gives 2 and -2.7 gives -2. Converting a double outside the
// int range is undefined, so the value is clamped first, 3e9 becoming 2000000000; infinities and
// NaN give 0.
int BasePersonSelectDiagramFunctionPaneController::truncatedSetting(const char* key) const
{
    const double value = valueForKey(QString::fromLatin1(key)).toDouble();
    return std::isfinite(value) ? int(std::trunc(std::clamp(value, -2.0e9, 2.0e9))) : 0;
}

bool BasePersonSelectDiagramFunctionPaneController::boolSetting(const char* key) const
{
    return valueForKey(QString::fromLatin1(key)).toBool();
}

// ---- Chart sub-view ----

PersonSelectDiagramFunctionPaneControllerDiagram::PersonSelectDiagramFunctionPaneControllerDiagram(
    FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

PersonSelectDiagramFunctionPaneControllerDiagram::~PersonSelectDiagramFunctionPaneControllerDiagram()
{
    // The pane can outlive this sub-view, so the chart view lets go of the pane and its objects
    // first. The guarded pointer is null if the view has already been destroyed.
    if (m_diagramView) {
        m_diagramView->setDelegate(nullptr);
        m_diagramView->setObjectsContainer(nullptr);
    }
}

QString PersonSelectDiagramFunctionPaneControllerDiagram::subViewDisplayName()
{
    return StringTables::localizedString(QStringLiteral("_PersonSelectDiagramFunctionPaneControllerDiagram_Name"),
                                         QStringLiteral("Localizable"));
}

// Answers the minimum size as text, the form GeometryText produces, and leaves other keys to the
// base.
QVariant PersonSelectDiagramFunctionPaneControllerDiagram::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 200));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* PersonSelectDiagramFunctionPaneControllerDiagram::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->resize(100, 100);
    // The pane makes the chart view when it is a chart pane; in any other pane a plain DiagramView
    // takes its place.
    auto* pane = dynamic_cast<BaseDiagramFunctionPaneController*>(functionPane());
    m_diagramView = pane ? pane->makeDiagramView(QRectF(0, 0, 100, 100), content) : new DiagramView(QRectF(0, 0, 100, 100), content);
    m_diagramView->setObjectName(QStringLiteral("diagramView"));
    // A count of 0 means there is no chart yet, and the view stays empty until the pane builds
    // one.
    if (pane && pane->rebuildCount() > 0) {
        // Made again (a reset of the layout): show the chart the pane has.
        m_diagramView->setDelegate(pane);
        m_diagramView->setObjectsContainer(pane->objectsContainer());
        m_diagramView->presentErrorBadgeWithError(pane->lastBuildError());
    }
    return content;
}
