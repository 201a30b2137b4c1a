/*
 * Holds the fixed data behind ten report panes: which generator each one runs, how it is titled,
 * which options it offers and which keys its report description carries. Each paneDefinition()
 * fills its definition on the first call and then returns the same object, and each constructor
 * passes that object to its base controller. Inside a definition the options have to be complete
 * before optionKeys reads them. An option and a description key are separate entries, so adding
 * the one does not add the other where the key list is written by hand.
 */
#include "reportpanes/ReportPanes.h"

#include "reports/BirthdayReportGenerator.h"
#include "reports/DistinctivePersonReportGenerator.h"
#include "reports/EventsReportGenerator.h"
#include "reports/FamilyGroupReportGenerator.h"
#include "reports/MarriageListReportGenerator.h"
#include "reports/NarrativeReportGenerator.h"
#include "reports/PersonListReportGenerator.h"
#include "reports/PersonReportGenerator.h"
#include "reports/PlacesReportGenerator.h"
#include "reports/ToDoReportGenerator.h"

namespace {

using Kind = ReportPaneOption::Kind;
using NameForm = ReportPaneDefinition::NameForm;

// Returns a factory that captures nothing, so it can stay in a static definition and be called
// repeatedly; each call makes a new generator, which the caller owns through the unique_ptr.
// Generator has to derive from BaseReportGenerator and be constructible from a context, or the
// instantiation does not compile.
template <class Generator>
std::function<std::unique_ptr<BaseReportGenerator>(ManagedObjectContext*)> generator()
{
    return [](ManagedObjectContext* context) { return std::make_unique<Generator>(context); };
}

// The braces fill ReportPaneOption in member order, so a field moved or inserted there also has to
// be changed here and in the two helpers below.
ReportPaneOption boolOption(const char* key, bool value)
{
    return {QString::fromLatin1(key), Kind::Bool, QVariant(value), 0, 0, {}};
}

// The default is not checked against the range, so the caller has to pass one that lies within it.
ReportPaneOption integerOption(const char* key, QVariant value, int minimum, int maximum)
{
    return {QString::fromLatin1(key), Kind::Integer, std::move(value), minimum, maximum, {}};
}

// Makes the values 0 to count - 1, each with a title key of prefix plus number. The prefix
// "_MarriageListReportPane_Sorting_" with a count of 4 gives the range 0 to 3 and keys that end in
// 0, 1, 2 and 3. An invalid QVariant as value means that there is no default.
ReportPaneOption choiceOption(const char* key, QVariant value, const char* prefix, int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys.append(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i));
    return {QString::fromLatin1(key), Kind::Choice, std::move(value), 0, count - 1, keys};
}

// Serves the description lists that hold keys other than options, or options in another order.
QStringList keys(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* key : list)
        result.append(QString::fromLatin1(key));
    return result;
}

// Copies the keys as they are at the moment of the call, so a definition calls it after adding its
// last option; one pushed later would be missing from the description.
QStringList optionKeys(const ReportPaneDefinition& definition)
{
    QStringList result;
    for (const ReportPaneOption& option : definition.options)
        result.append(option.key);
    return result;
}

} // namespace

// The lambda runs once, on the first call, and C++ makes concurrent first calls wait for it. The
// returned reference then stays valid for as long as panes exist in normal running. The other
// paneDefinition functions work the same way.
const ReportPaneDefinition& BirthdaysReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("BirthdaysReportPane.nib");
        s.makeGenerator = generator<BirthdayReportGenerator>();
        s.nameForm = NameForm::CoreTitle;
        s.nameKey = QStringLiteral("_BirthdaysReportGeneratorTitle");
        // displayName reads nameTable only for the CoreTitle form; the other two forms look in the
        // Localizable table, so their definitions leave it empty.
        s.nameTable = QStringLiteral("BirthdayReport");
        s.iconName = QStringLiteral("BirthdaysReportIcon.png");
        s.options = {boolOption("showOnlyLivingPersons", false)};
        s.descriptionKeys = optionKeys(s);
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& DistinctivePersonReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("DistinctivePersonsReportPane.nib");
        s.makeGenerator = generator<DistinctivePersonReportGenerator>();
        s.nameForm = NameForm::CoreTitle;
        s.nameKey = QStringLiteral("_DistinctivePersonReportTitle");
        s.nameTable = QStringLiteral("DistinctivePersonsReport");
        s.iconName = QStringLiteral("DistinctivePersonsReportIcon.png");
        // All seven options start switched on. The order of this loop is also the order of the
        // description keys, because optionKeys copies it.
        for (const char* key : {"showWomanWithManyChildren", "showOldPersons", "showDiedYoungPersons", "showEarlyMarriages",
                                "showLateMarriages", "showYoungParents", "showOldParents"})
            s.options.push_back(boolOption(key, true));
        s.descriptionKeys = optionKeys(s);
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& EventsReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("EventsReportPane.nib");
        s.makeGenerator = generator<EventsReportGenerator>();
        s.nameForm = NameForm::CoreTitle;
        s.nameKey = QStringLiteral("_EventsReportTitle");
        s.nameTable = QStringLiteral("EventsReport");
        s.iconName = QStringLiteral("EventsReportListIcon.png");
        s.options = {integerOption("dateSpan", 10, 1, 1000)};
        // enabledEventsIdentifiers is not an option, so optionKeys would not supply it. In these
        // definitions it goes together with hasEventSelector; change both or neither.
        s.descriptionKeys = keys({"dateSpan", "enabledEventsIdentifiers"});
        s.hasEventSelector = true;
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& FamilyGroupReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("FamilyGroupReportPane.nib");
        s.makeGenerator = generator<FamilyGroupReportGenerator>();
        s.nameForm = NameForm::PaneNameWithSubject;
        s.nameKey = QStringLiteral("_FamilyGroupReportPaneName");
        s.iconName = QStringLiteral("FamilyGroupReportIcon.png");
        for (const char* key : {"showParents", "showFacts", "showPictures", "showHourglassDiagram"})
            s.options.push_back(boolOption(key, true));
        // Gives familyObject, showParents, showFacts, showPictures, showHourglassDiagram,
        // enabledEventsIdentifiers: the subject first, then the options, the event selection last.
        s.descriptionKeys = QStringList{QStringLiteral("familyObject")} + optionKeys(s)
                            + QStringList{QStringLiteral("enabledEventsIdentifiers")};
        s.hasEventSelector = true;
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& MarriageListReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("MarriageListReportPane.nib");
        s.makeGenerator = generator<MarriageListReportGenerator>();
        // nameForm keeps its default, PaneName, so the title is the same whatever the description
        // holds.
        s.nameKey = QStringLiteral("_MarriageListReportPaneName");
        s.iconName = QStringLiteral("MarriageReportListIcon.png");
        // showChildren has to stay last, because the default of options.back() is overwritten
        // next; an option added behind it would get the 1 instead.
        s.options = {choiceOption("sorting", 0, "_MarriageListReportPane_Sorting_", 4), boolOption("showChildren", true)};
        // A number used as a flag, as stored.
        s.options.back().defaultValue = 1;
        s.descriptionKeys = optionKeys(s);
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& NarrativeReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("NarrativeReportPane.nib");
        s.makeGenerator = generator<NarrativeReportGenerator>();
        s.nameForm = NameForm::PaneNameWithSubject;
        s.nameKey = QStringLiteral("_NarrativeReportPaneName");
        s.iconName = QStringLiteral("NarrativeReportListIcon.png");
        s.options = {boolOption("includeSourceReferences", true)};
        // Written out rather than taken from optionKeys, which would put includeSourceReferences
        // into the description.
        s.descriptionKeys = keys({"personObject", "enabledEventsIdentifiers"});
        s.hasEventSelector = true;
        s.setsIncludeSourceReferences = true;
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& PersonListReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("PersonListReportPane.nib");
        s.makeGenerator = generator<PersonListReportGenerator>();
        s.nameKey = QStringLiteral("_PersonListReportPaneName");
        s.iconName = QStringLiteral("PersonsReportListIcon.png");
        for (const char* key : {"showBirthDate", "showBirthPlace", "showDeathDate", "showDeathPlace"})
            s.options.push_back(boolOption(key, true));
        // These two start switched off, unlike the four before them, which is why they have a loop
        // of their own.
        for (const char* key : {"showMarriageDate", "showMarriagePlace"})
            s.options.push_back(boolOption(key, false));
        // Six sort values, 0 to 5, starting at 0.
        s.options.push_back(choiceOption("sorting", 0, "_PersonListReportPane_Sorting_", 6));
        s.descriptionKeys = optionKeys(s);
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& PersonReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("PersonReportPane.nib");
        s.makeGenerator = generator<PersonReportGenerator>();
        s.nameForm = NameForm::PaneNameWithSubject;
        s.nameKey = QStringLiteral("_PersonReportPaneName");
        s.iconName = QStringLiteral("PersonReportIcon.png");
        for (const char* key : {"showEvents", "showFacts", "showPartners", "showPictures", "showParents", "showNotes", "showSources"})
            s.options.push_back(boolOption(key, true));
        // The one show option of this pane that starts switched off, so it stands between the
        // loops.
        s.options.push_back(boolOption("showHistory", false));
        for (const char* key : {"showKinship", "showAncestors", "showDescendants"})
            s.options.push_back(boolOption(key, true));
        // The three depths share one default and range: they start at 3 and run from 0 to 32.
        for (const char* key : {"kinshipReportDepth", "ancestorDepth", "descendantDepth"})
            s.options.push_back(integerOption(key, 3, 0, 32));
        for (const char* key : {"showHourglassDiagram", "showNarrative"})
            s.options.push_back(boolOption(key, true));
        // Nineteen keys: the subject, the sixteen options and the two selections. Each depth comes
        // directly after its show option here, while the options list keeps the depths together,
        // so optionKeys would give another order. A new option has to be added to this list as
        // well, or the description goes without it.
        s.descriptionKeys = keys({"personObject", "showEvents", "showFacts", "showPartners", "showPictures", "showParents",
                                  "showNotes", "showSources", "showKinship", "kinshipReportDepth", "showHistory",
                                  "showAncestors", "ancestorDepth", "showDescendants", "descendantDepth",
                                  "showHourglassDiagram", "showNarrative", "enabledEventsIdentifiers",
                                  "enabledHistoryCategoryIdentifiers"});
        s.hasEventSelector = true;
        s.hasHistorySelector = true;
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& PlacesReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("PlacesReportPane.nib");
        s.makeGenerator = generator<PlacesReportGenerator>();
        s.nameForm = NameForm::CoreTitle;
        s.nameKey = QStringLiteral("_PlacesReportGeneratorTitle");
        s.nameTable = QStringLiteral("PlacesReport");
        s.iconName = QStringLiteral("PlacesReportListIcon.png");
        // There are no options, so the event selection is the whole description.
        s.descriptionKeys = keys({"enabledEventsIdentifiers"});
        s.hasEventSelector = true;
        return s;
    }();
    return definition;
}

const ReportPaneDefinition& ToDoReportPane::paneDefinition()
{
    static const ReportPaneDefinition definition = [] {
        ReportPaneDefinition s;
        s.nibName = QStringLiteral("ToDoReportPane.nib");
        s.makeGenerator = generator<ToDoReportGenerator>();
        s.nameKey = QStringLiteral("_ToDoReportPaneName");
        s.iconName = QStringLiteral("ToDoReportListIcon.png");
        // sorting gets an invalid QVariant and so has no default, though it still offers the
        // values 0 to 4. Giving it a default of 0 would put the key into descriptions where the
        // user has chosen nothing.
        s.options = {boolOption("includeClosedToDos", true), choiceOption("sorting", QVariant(), "_ToDoReportPane_Sorting_", 5)};
        // The reverse of the options' order, so optionKeys would not give this list.
        s.descriptionKeys = keys({"sorting", "includeClosedToDos"});
        return s;
    }();
    return definition;
}

// paneDefinition() is static, so it can be called here before the base part is built. Name lookup
// finds the function of the class itself, so the same text selects a different definition in each
// constructor.
BirthdaysReportPane::BirthdaysReportPane(const FunctionPaneDescriptionPtr& d) : BaseFullsizeReportFunctionPaneController(d, paneDefinition()) {}
DistinctivePersonReportPane::DistinctivePersonReportPane(const FunctionPaneDescriptionPtr& d)
    : BaseFullsizeReportFunctionPaneController(d, paneDefinition())
{
}
EventsReportPane::EventsReportPane(const FunctionPaneDescriptionPtr& d) : BaseFullsizeReportFunctionPaneController(d, paneDefinition()) {}
// Base and definition have to match: the family base goes with the familyObject key in the
// description.
FamilyGroupReportPane::FamilyGroupReportPane(const FunctionPaneDescriptionPtr& d)
    : BaseFamilySelectReportFunctionPaneController(d, paneDefinition())
{
}
MarriageListReportPane::MarriageListReportPane(const FunctionPaneDescriptionPtr& d)
    : BaseFullsizeReportFunctionPaneController(d, paneDefinition())
{
}
// Uses the person base, as its description carries personObject.
NarrativeReportPane::NarrativeReportPane(const FunctionPaneDescriptionPtr& d)
    : BasePersonSelectReportFunctionPaneController(d, paneDefinition())
{
}
PersonListReportPane::PersonListReportPane(const FunctionPaneDescriptionPtr& d)
    : BaseFullsizeReportFunctionPaneController(d, paneDefinition())
{
}
PersonReportPane::PersonReportPane(const FunctionPaneDescriptionPtr& d) : BasePersonSelectReportFunctionPaneController(d, paneDefinition()) {}
PlacesReportPane::PlacesReportPane(const FunctionPaneDescriptionPtr& d) : BaseFullsizeReportFunctionPaneController(d, paneDefinition()) {}
// Its description names no person or family, so it takes the full-size base without a subject.
ToDoReportPane::ToDoReportPane(const FunctionPaneDescriptionPtr& d) : BaseFullsizeReportFunctionPaneController(d, paneDefinition()) {}
