/*
 * Runs the chart that links two people, each picked in a person list of its own beside the
 * diagram. A selection in either list stores both people in the pane's description, asks for a new
 * display name and rebuilds the chart. The lists are the source of truth once they exist; until
 * then the stored attributes and then a fallback person stand in. If either person is missing, the
 * rebuild ends with an error badge saying whom to choose.
 */
#include "chartpanes/RelationshipDiagramPane.h"

#include "chartpanes/ChosenPerson.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneContainerView.h"

#include "foundation/StringTables.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

namespace {

const QString kStartKey = QStringLiteral("startPersonObject");
const QString kTargetKey = QStringLiteral("targetPersonObject");
// The list names serve as lookup names in the container, as prefixes of layout keys and, for the
// target list, as the class name compared in personToSelectInitiallyForPersonList. Changing one
// means changing all its uses.
const QString kStartList = QStringLiteral("RelationshipDiagramPane_StartPersonList");
const QString kTargetList = QStringLiteral("RelationshipDiagramPane_TargetPersonList");
const QString kDiagram = QStringLiteral("PersonSelectDiagramFunctionPaneControllerDiagram");

Person* attribute(const FunctionPaneDescription* description, const QString& key)
{
    // A null description or a stored object that is not a Person gives null, which callers take as
    // "nothing stored".
    return description ? dynamic_cast<Person*>(ManagedObject::fromVariant(description->localFunctionPaneAttributes().value(key)))
                       : nullptr;
}

Person* listSelection(QObject* list)
{
    auto* personList = dynamic_cast<SharedSubView_PersonListInterface*>(list);
    return personList ? personList->selectedPerson() : nullptr;
}

} // namespace

RelationshipDiagramPane::RelationshipDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString RelationshipDiagramPane::nibName() const
{
    return QStringLiteral("RelationshipDiagramPane");
}

QString RelationshipDiagramPane::generatorClass() const
{
    return QStringLiteral("RelationshipDiagramGenerator");
}

QString RelationshipDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_RelationshipDiagramPaneName"), QStringLiteral("Localizable"));
}

QString RelationshipDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    Person* start = attribute(description, kStartKey);
    Person* target = attribute(description, kTargetKey);
    // Both names are needed; with one alone the plain chart name is used. The two-argument arg()
    // fills both places in one pass, so a "%2" inside the first name is left as it is.
    if (start && target)
        return displayNameOfChart() + QStringLiteral(" %1/%2").arg(start->fullName(), target->fullName());
    return displayNameOfChart();
}

QImage RelationshipDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("RelationshipDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}

QVariant RelationshipDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    static const QVariantMap defaults{
        {QStringLiteral("xSpacing"), 60},
        {QStringLiteral("ySpacing"), 40},
        {QStringLiteral("boxWidth"), 250},
        {QStringLiteral("showKinships"), true},
    };
    return defaults.value(key);
}

QVariant RelationshipDiagramPane::classDefaultValueForKey(const QString& key) const
{
    // The same three names answer both keys, so by default both lists are open next to the
    // diagram.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{kDiagram, kStartList, kTargetList};
    // The key is the list's name plus the suffix, as in
    // "RelationshipDiagramPane_StartPersonList_layoutGridPath". The diagram has no case here and
    // falls through to the base.
    if (key == kStartList + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    if (key == kTargetList + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R/R;0.5;H");
    return BasePersonSelectDiagramFunctionPaneController::classDefaultValueForKey(key);
}

QObject* RelationshipDiagramPane::startPersonList() const
{
    return functionPaneContainerView() ? functionPaneContainerView()->functionPaneSubViewControllerWithName(kStartList) : nullptr;
}

QObject* RelationshipDiagramPane::targetPersonList() const
{
    return functionPaneContainerView() ? functionPaneContainerView()->functionPaneSubViewControllerWithName(kTargetList) : nullptr;
}

Person* RelationshipDiagramPane::lastPersonInContext(ManagedObjectContext* context)
{
    if (!context)
        return nullptr;
    // Object identifiers only: no person is loaded to find the last one.
    const QList<ManagedObjectID> ids = context->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
    const ManagedObjectID* last = nullptr;
    // Keys 3, 9 and 5 leave the pointer at 9. It points into ids, which must therefore outlive the
    // lookup below; an empty result leaves it null.
    for (const ManagedObjectID& id : ids)
        if (!last || id.primaryKey() > last->primaryKey())
            last = &id;
    return last ? dynamic_cast<Person*>(context->objectWithID(*last)) : nullptr;
}

Person* RelationshipDiagramPane::startPerson() const
{
    // An existing list decides alone: with nothing selected the answer is null, and neither the
    // attribute nor the context's start person replaces it.
    if (QObject* list = startPersonList())
        return listSelection(list);
    if (Person* person = attribute(functionPaneDescription().get(), kStartKey))
        return person;
    return dynamic_cast<Person*>(ContextPersons::startPerson(managedObjectContext()));
}

Person* RelationshipDiagramPane::targetPerson() const
{
    if (QObject* list = targetPersonList())
        return listSelection(list);
    if (Person* person = attribute(functionPaneDescription().get(), kTargetKey))
        return person;
    // Reached only without a list and without a stored target.
    return lastPersonInContext(managedObjectContext());
}

Person* RelationshipDiagramPane::personToSelectInitiallyForPersonList(QObject* list)
{
    // The list asks while it is being made, before the pane can find it by name.
    auto* subView = qobject_cast<BaseFunctionPaneContainerSubViewController*>(list);
    // Calling targetPerson() here would depend on that lookup by name, so the attribute and the
    // fallback are read directly. Any list that is not the target list is treated as the start
    // list.
    if (subView && subView->className() == kTargetList) {
        Person* target = attribute(functionPaneDescription().get(), kTargetKey);
        return target ? target : lastPersonInContext(managedObjectContext());
    }
    // The person edited last, or one chosen in another chart, starts the chart.
    return ChosenPerson::personToOpen(functionPaneDescription().get(), kStartKey);
}

void RelationshipDiagramPane::personListDidSelectPerson(Person*)
{
    if (const FunctionPaneDescriptionPtr& description = functionPaneDescription()) {
        // The argument is ignored, and both people are read before either attribute is written. A
        // person whose list does not exist yet comes from the attribute or the fallback, and that
        // one is stored too.
        for (const auto& [key, person] : {std::pair{kStartKey, startPerson()}, std::pair{kTargetKey, targetPerson()}}) {
            if (person)
                description->localFunctionPaneAttributes().insert(key, person->variant());
            else
                description->localFunctionPaneAttributes().remove(key);
        }
    }
    // displayNameWithDescription reads the attributes, so they have to be stored before the name
    // is refreshed.
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->manualUpdateForDisplayNameChange();
    rebuild();
}

void RelationshipDiagramPane::rebuild()
{
    // Without both persons there is no chart: the old one goes rather than stand under the hint
    // that tells the user what to choose.
    BasePersonSelectDiagramFunctionPaneController::rebuild();
    // The base rebuild above runs in every case; only the badge depends on a person being missing.
    if (startPerson() && targetPerson())
        return;
    if (DiagramView* view = diagramView())
        view->presentErrorBadgeWithError(Error(QStringLiteral("Genorra_DiagramGenerator"), 1001, choosePersonsHint()));
}

QString RelationshipDiagramPane::choosePersonsHint() const
{
    const bool start = startPerson();
    const bool target = targetPerson();
    // The case with both missing is tested first, so the later two each mean exactly one is
    // missing.
    const char* key = !start && !target ? "_RelationshipDiagramPane_ChooseBothPersonsHint"
        : !start                        ? "_RelationshipDiagramPane_ChooseStartPersonHint"
        : !target                       ? "_RelationshipDiagramPane_ChooseTargetPersonHint"
                                        : nullptr;
    return key ? StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable")) : QString();
}

DiagramGeneratorSettings RelationshipDiagramPane::generatorSettings() const
{
    // Bypasses personSettings, which the single-person charts use, because this chart passes two
    // people.
    DiagramGeneratorSettings settings = BaseDiagramFunctionPaneController::generatorSettings();
    Person* start = startPerson();
    Person* target = targetPerson();
    // A missing person is sent as an invalid QVariant, so the entry is there either way.
    settings.append({QStringLiteral("setStartPerson"), start ? start->variant() : QVariant()});
    settings.append({QStringLiteral("setTargetPerson"), target ? target->variant() : QVariant()});
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    settings.append({QStringLiteral("setBoxWidth"), intSetting("boxWidth")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    return settings;
}
