/*
 * Fills the main window's function list with its four categories and the rows under them. The
 * categories are created first and stored in m_categories; each then goes to a build method that
 * is little more than a table of Row values. One shared helper turns these rows into items, giving
 * each a pane description, a localized name, an icon and an identifier. The document and the count
 * observer are read while the rows are built, so both have to be set beforehand if the items are
 * to get a context and be registered for counts. Without them the rows are still built.
 */
#include "shell/MainWindowFunctionsList.h"

#include "foundation/StringTables.h"
#include "panes/AppImages.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListCountObserver.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"

namespace {

// Keys are read as Latin-1, so a key with other characters would not match its entry. The same
// lookup serves category names, item names and the attribute values that start with "_".
QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QIcon image(const char* name)
{
    return AppImages::iconNamed(QString::fromLatin1(name));
}

// One row of the table. Attribute values starting with "_" are localized keys, ending in ".png"
// images, others plain text.
struct Row
{
    // Handed to FunctionPaneDescription::create as text, so the compiler does not notice a
    // misspelled class name.
    const char* paneClass;
    // Set on the item independently of the pane class. Several rows may share a pane class and
    // differ here, as the three WebSitePane rows do.
    const char* functionIdentifier;
    const char* displayNameKey;
    const char* icon;
    // Name of the entity whose count belongs to this row; null leaves the item out of the count
    // observer.
    const char* countEntity = nullptr;
    // An initializer_list does not own its elements, so a Row is good only while the buildRows
    // call it was written for is running. Don't store one for later use.
    std::initializer_list<std::pair<const char*, const char*>> attributes = {};
    // Selects the item subclass that also receives the document's coordinator. Being last in an
    // aggregate filled by position, it forces a row that sets it to spell out countEntity and
    // attributes too.
    bool familySearch = false;
};

} // namespace

// Works in two passes: first all categories are created, then each is filled. The order of the
// table decides both the order in m_categories and which build method gets which category.
void MainWindowFunctionsList::buildCategoriesAndItems()
{
    const struct {
        const char* identifier;
        const char* key;
        // Components run from 0 to 1, so (1, 1, 0) for the reports category is full red plus full
        // green, which is yellow.
        QColor color;
        const char* icon;
    } table[] = {
        {"editCategory", "_EditCategory", QColor::fromRgbF(0, 0, 1), "EditCategory.png"},
        {"viewCategory", "_ViewCategory", QColor::fromRgbF(0, 1, 0), "ViewCategory.png"},
        {"reportsCategory", "_ReportCategory", QColor::fromRgbF(1, 1, 0), "ReportCategory.png"},
        {"publishCategory", "_PublishCategory", QColor::fromRgbF(1, 0, 0), "PublishCategory.png"},
    };
    for (const auto& c : table) {
        auto category = std::make_unique<MainWindowFunctionsListCategory>(this);
        category->setDisplayName(localized(c.key));
        category->setIdentifier(QString::fromLatin1(c.identifier));
        category->setColor(c.color);
        category->setIcon(image(c.icon));
        // The vector takes ownership here and the local pointer is empty afterwards. The category
        // itself stays at its heap address even when the vector grows.
        m_categories.push_back(std::move(category));
    }
    // The indices repeat the table order and count from the start of m_categories, so the list
    // must be empty when this method begins. Moving or inserting a table line means changing these
    // four calls as well, or rows end up under the wrong heading.
    buildEditCategory(m_categories[0].get());
    buildViewCategory(m_categories[1].get());
    buildReportCategory(m_categories[2].get());
    buildPublishCategory(m_categories[3].get());
}

namespace {

// Appends one item to the category for each row, in table order. Both document and counts may be
// null: the items are then made without a context or coordinator, or without being registered for
// counts.
void buildRows(MainWindowFunctionsListCategory* category, MyDocument* document, MainWindowFunctionsListCountObserver* counts,
               std::initializer_list<Row> rows)
{
    // Fetched once and shared by the descriptions of all rows in this call.
    ManagedObjectContext* context = document ? document->managedObjectContext() : nullptr;
    for (const Row& row : rows) {
        std::unique_ptr<MainWindowFunctionsListItem> item;
        // The item is held by its derived type until the coordinator is set, and only then moved
        // into the base pointer that the rest of the loop uses.
        if (row.familySearch) {
            auto familySearch = std::make_unique<FamilySearchMainWindowFunctionsListItem>(category);
            familySearch->setFamilySearchCoordinator(document ? document->familySearchCoordinator() : nullptr);
            item = std::move(familySearch);
        } else {
            item = std::make_unique<MainWindowFunctionsListItem>(category);
        }
        auto description = FunctionPaneDescription::create(QString::fromLatin1(row.paneClass), context);
        // The tests run in order and the first match wins: a value starting with "_" is localized
        // even if it also ends in ".png". So "_PersonListPane_EditButtonToolTip" is stored as
        // translated text, "BurnListIcon.png" as an image of 32 by 32 points at ratio 2 (at most
        // 64 by 64 pixels), and "EditPersonPane" unchanged as a string. A plain text value must
        // therefore avoid both patterns.
        for (const auto& [key, value] : row.attributes) {
            const QString text = QString::fromLatin1(value);
            QVariant stored;
            if (text.startsWith(QLatin1Char('_')))
                stored = localized(value);
            else if (text.endsWith(QLatin1String(".png")))
                stored = AppImages::iconNamed(text).pixmap(QSize(32, 32), 2.0).toImage();
            else
                stored = text;
            description->localFunctionPaneAttributes().insert(QString::fromLatin1(key), stored);
        }
        // The description becomes the root of its own container, wrapped only after its attributes
        // have been filled in.
        item->setFunctionPaneDescriptionsContainer(FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(description));
        item->setDisplayName(localized(row.displayNameKey));
        item->setIcon(image(row.icon));
        item->setFunctionIdentifier(QString::fromLatin1(row.functionIdentifier));
        // The item is moved into the category, so `item` is empty from here on; later code has to
        // use the returned pointer.
        MainWindowFunctionsListItem* added = category->addItem(std::move(item));
        // Registered under the entity name. The tables name each entity once across all
        // categories, for example "Person" for EditPersons and "SavedReport" for SavedReports.
        if (row.countEntity && counts)
            counts->itemsForCountDisplay().insert(QString::fromLatin1(row.countEntity), added);
    }
}

} // namespace

// The four list panes for persons, families, places and sources carry the name of the pane that
// follows them as plain text, plus a localized hint for the empty list and a tool tip. The
// FamilySearch row writes out a null count entity and empty attributes only to reach the last
// field.
void MainWindowFunctionsList::buildEditCategory(MainWindowFunctionsListCategory* category)
{
    buildRows(category, m_document, m_countObserver.get(), {
        {"MyTreeEditPane", "MyTreeEdit", "_TopLevelList_MyTreeEditPaneName", "MyTreeEditPaneListIcon.png"},
        {"PersonListPane", "EditPersons", "_TopLevelList_PersonListPaneName", "EditPersonListIcon.png", "Person",
         {{"followUpPaneClassName", "EditPersonPane"},
          {"emptyListInformativeString", "_PersonListPane_EmptyListInformativeString"},
          {"editButtonToolTip", "_PersonListPane_EditButtonToolTip"}}},
        {"FamilyListPane", "EditFamilies", "_TopLevelList_FamilyListPaneName", "EditFamilyListIcon.png", "Family",
         {{"followUpPaneClassName", "EditFamilyPane"},
          {"emptyListInformativeString", "_FamilyListPane_EmptyListInformativeString"},
          {"editButtonToolTip", "_FamilyListPane_EditButtonToolTip"}}},
        {"PlacesListPane", "EditPlaces", "_TopLevelList_PlaceListPaneName", "EditPlaceListIcon.png", "Place",
         {{"followUpPaneClassName", "EditPlacePane"},
          {"emptyListInformativeString", "_PlacesListPane_EmptyListInformativeString"},
          {"editButtonToolTip", "_PlacesListPane_EditButtonToolTip"}}},
        {"SourcesListPane", "EditSources", "_TopLevelList_SourceListPaneName", "EditSourceListIcon.png", "Source",
         {{"followUpPaneClassName", "EditSourcePane"},
          {"emptyListInformativeString", "_SourceListPane_EmptyListInformativeString"},
          {"editButtonToolTip", "_SourcesListPane_EditButtonToolTip"}}},
        {"MediaBrowserPane", "MediaBrowser", "_TopLevelList_MediaBrowserPaneName", "MediaBrowserListIcon.png", "BaseMedia"},
        {"ToDosListPane", "EditToDos", "_TopLevelList_ToDosPaneName", "ToDosListIcon.png", "ToDo"},
        {"FamilySearchLoginPane", "FamilySearchIntegration", "_TopLevelList_FamilySearchPaneName", "FamilySearchListIcon.png",
         nullptr, {}, true},
        {"WebSearchPane", "WebSearch", "_TopLevelList_WebSearchPaneName", "WebSearchListIcon.png"},
        {"DatabaseMaintenancePane", "DatabaseMaintenance", "_TopLevelList_DatabaseMaintenancePaneName",
         "DatabaseMaintenanceListIcon.png"},
        {"SearchPane", "Search", "_TopLevelList_SearchPaneName", "SearchListIcon.png"},
    });
}

// These rows need no attributes, and only the saved diagrams are counted. Pane class and
// identifier don't always share a stem: MapChartPane goes with "VirtualGlobe", so neither can be
// derived from the other.
void MainWindowFunctionsList::buildViewCategory(MainWindowFunctionsListCategory* category)
{
    buildRows(category, m_document, m_countObserver.get(), {
        {"VirtualTreeChartPane", "VirtualTree", "_TopLevelList_VirtualTreeChartPaneName", "VirtualTreeChartListIcon.png"},
        {"HourglassDiagramPane", "HourglassDiagram", "_TopLevelList_HourglassDiagramPaneName", "HourglassDiagramListIcon.png"},
        {"AncestorDiagramPane", "AncestorDiagram", "_TopLevelList_AncestorDiagramPaneName", "AncestorDiagramListIcon.png"},
        {"DoubleAncestorDiagramPane", "DoubleAncestorDiagram", "_TopLevelList_DoubleAncestorDiagramPaneName",
         "DoubleAncestorDiagramListIcon.png"},
        {"DescendantDiagramPane", "DescendantDiagram", "_TopLevelList_DescendantDiagramPaneName", "DescendantDiagramListIcon.png"},
        {"TimelineDiagramPane", "TimelineDiagram", "_TopLevelList_TimelineDiagramPaneName", "TimelineDiagramListIcon.png"},
        {"StatisticsDiagramPane", "StatisticsDiagram", "_TopLevelList_StatisticsDiagramPaneName", "StatisticsDiagramListIcon.png"},
        {"FanDiagramPane", "FanDiagram", "_TopLevelList_FanDiagramPaneName", "FanDiagramListIcon.png"},
        {"RelationshipDiagramPane", "RelationshipDiagram", "_TopLevelList_RelationshipDiagramPaneName",
         "RelationshipDiagramListIcon.png"},
        {"GenogramDiagramPane", "GenogramDiagram", "_TopLevelList_GenogramDiagramPaneName", "GenogramDiagramListIcon.png"},
        {"MapChartPane", "VirtualGlobe", "_TopLevelList_MapChartPaneName", "MapChartListIcon.png"},
        {"SavedDiagramsPane", "SavedDiagram", "_TopLevelList_SavedDiagramsPaneName", "SavedDiagramsListIcon.png", "SavedChart"},
    });
}

// Name keys and icon names follow no single pattern here: PersonReport uses
// "_TopLevelList_ReportPersonPaneName" and "PersonReportIcon.png", while NarrativeReport uses
// "_TopLevelList_NarrativeReportPaneName" and "NarrativeReportListIcon.png". Copy them exactly
// when adding or renaming a row. Only the saved reports are counted.
void MainWindowFunctionsList::buildReportCategory(MainWindowFunctionsListCategory* category)
{
    buildRows(category, m_document, m_countObserver.get(), {
        {"PersonReportPane", "PersonReport", "_TopLevelList_ReportPersonPaneName", "PersonReportIcon.png"},
        {"FamilyGroupReportPane", "FamilyGroupReport", "_TopLevelList_FamilyGroupReportPaneName", "FamilyGroupReportIcon.png"},
        {"KinshipAnalyzerReportPane", "KinshipAnalyzerReport", "_TopLevelList_ReportKinshipAnalyzerPaneName",
         "KinshipAnalyzerReportListIcon.png"},
        {"NarrativeReportPane", "NarrativeReport", "_TopLevelList_NarrativeReportPaneName", "NarrativeReportListIcon.png"},
        {"PlacesReportPane", "PlacesReport", "_TopLevelList_ReportPlacesPaneName", "PlacesReportListIcon.png"},
        {"EventsReportPane", "EventsReport", "_TopLevelList_ReportEventsPaneName", "EventsReportListIcon.png"},
        {"DistinctivePersonReportPane", "DistinctivePersonReport", "_TopLevelList_ReportDistinctivePersonsName",
         "DistinctivePersonsReportIcon.png"},
        {"BirthdaysReportPane", "BirthdaysReport", "_TopLevelList_ReportBirthdaysName", "BirthdaysReportIcon.png"},
        {"PersonListReportPane", "PersonListReport", "_TopLevelList_ReportPersonListPaneName", "PersonsReportListIcon.png"},
        {"MarriageListReportPane", "MarriageListReport", "_TopLevelList_ReportMarriageListPaneName", "MarriageReportListIcon.png"},
        {"SavedReportsPane", "SavedReports", "_TopLevelList_SavedReportsPaneName", "SavedReportsListIcon.png", "SavedReport"},
    });
}

// Three rows open the same WebSitePane and are told apart by their identifier and by
// followUpPaneClassName. Their path name is a localized key and their path icon an image, both
// recognized by the form of the value. No row here has a count, so those with attributes pass a
// null entity to get to them.
void MainWindowFunctionsList::buildPublishCategory(MainWindowFunctionsListCategory* category)
{
    buildRows(category, m_document, m_countObserver.get(), {
        {"WebSitePane", "HardDiskWebsite", "_TopLevelList_HardDiskWebSitePaneName", "HardDiskWebSiteListIcon.png", nullptr,
         {{"nameForPathPane", "_HardDiskWebSitePane_WebSitePaneName"},
          {"iconForPathPane", "HardDiskWebSiteListIcon.png"},
          {"followUpPaneClassName", "HardDiskWebSitePane"}}},
        {"GNRLoginWebSitePane", "GNRWebsite", "_TopLevelList_GNRWebSitePaneName", "GNRWebSiteListIcon.png"},
        {"WebSitePane", "MobileMeWebsite", "_TopLevelList_DotMacWebSitePaneName", "MobileMeWebSiteListIcon.png", nullptr,
         {{"followUpPaneClassName", "DotMacWebSitePane"},
          {"nameForPathPane", "_DotMacWebSitePane_WebSitePaneName"},
          {"iconForPathPane", "MobileMeWebSiteListIcon.png"}}},
        {"WebSitePane", "BurnWebsite", "_TopLevelList_BurnWebSitePaneName", "BurnListIcon.png", nullptr,
         {{"followUpPaneClassName", "BurnWebSitePane"},
          {"nameForPathPane", "_BurnWebSitePane_WebSitePaneName"},
          {"iconForPathPane", "BurnListIcon.png"}}},
        {"TravoraPane", "TravoraSync", "_TopLevelList_TravoraPaneName", "TravoraListIcon.png"},
    });
}
