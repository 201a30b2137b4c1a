// The report panes' logic over a stand-in report view: descriptions, titles, rebuilds, saving,
// editing and the exports' failures.
#include "ReportPanesTestSupport.h"

#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/KinshipAnalyzerReportPane.h"
#include "reportpanes/ReportEditorWindowController.h"
#include "reportpanes/ReportPanes.h"
#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/ReportViewInterface.h"
#include "reportpanes/SavedReportsPane.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "editing/HistoryDatabaseCategorySelectorView.h"
#include "panes/ButtonBar.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/ButtonBarButton.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/PreferenceSavingArrayController.h"
#include "shell/CustomSaveSheetController.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellHooks.h"

#include "model/Family.h"
#include "model/HistoryDatabase.h"
#include "model/Person.h"
#include "model/SavedReport.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include <set>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Reads the records afresh at each call, so a test can compare their number before and after a
// step. A report already marked as deleted is left out even when the fetch still returns it, so a
// count taken right after a removal is the new one.
QList<SavedReport*> savedReports(ManagedObjectContext* context)
{
    QList<SavedReport*> reports;
    FetchRequest request(QStringLiteral("SavedReport"));
    for (ManagedObject* object : context->executeFetchRequest(request))
        if (auto* report = dynamic_cast<SavedReport*>(object); report && !report->isDeleted())
            reports.append(report);
    return reports;
}

// One row of the table below: a pane and what its description must hold when nothing but its
// subject was set.
struct DescriptionCase
{
    // The name open() makes the pane from; it also labels the trace of a failing row.
    const char* pane;
    // key=value for a default, key alone for "present", !key for "absent".
    std::vector<const char*> expectations;
};

// Values are compared as text, which also pins their type: a QVariant holding true reads "true"
// and one holding 1 reads "1", so "showChildren=1" asks for a number where "showParents=true" asks
// for a bool. A new default in a pane needs its row changed here.
const DescriptionCase kDescriptions[] = {
    {"BirthdaysReportPane", {"showOnlyLivingPersons=false"}},
    {"DistinctivePersonReportPane",
     {"showWomanWithManyChildren=true", "showOldPersons=true", "showDiedYoungPersons=true", "showEarlyMarriages=true",
      "showLateMarriages=true", "showYoungParents=true", "showOldParents=true"}},
    {"EventsReportPane", {"dateSpan=10", "enabledEventsIdentifiers"}},
    {"FamilyGroupReportPane",
     {"familyObject", "showParents=true", "showFacts=true", "showPictures=true", "showHourglassDiagram=true",
      "enabledEventsIdentifiers"}},
    {"KinshipAnalyzerReportPane",
     {"personObject", "showBirthDate=true", "showDeathPlace=false", "grandparentsDepth=32", "unclesAndAuntsDepth=32",
      "showExInLawLine=true", "!siblingsOfUnclesAndAuntsDepth", "!showUnclesAndAunts"}},
    {"MarriageListReportPane", {"sorting=0", "showChildren=1"}},
    {"NarrativeReportPane", {"personObject", "enabledEventsIdentifiers", "!includeSourceReferences"}},
    {"PersonListReportPane",
     {"showBirthDate=true", "showDeathPlace=true", "showMarriageDate=false", "showMarriagePlace=false", "sorting=0"}},
    {"PersonReportPane",
     {"personObject", "showEvents=true", "showHistory=false", "kinshipReportDepth=3", "ancestorDepth=3",
      "descendantDepth=3", "showNarrative=true", "enabledEventsIdentifiers", "!localization"}},
    {"PlacesReportPane", {"enabledEventsIdentifiers"}},
    {"ToDoReportPane", {"includeClosedToDos=true", "!sorting"}},
};

} // namespace

// Walks the table and splits each expectation at its first '='. "dateSpan=10" gives the key
// "dateSpan" and the text "10"; "enabledEventsIdentifiers" has no '=' and is checked for presence
// only; "!sorting" must be missing from the description.
TEST_F(ReportPanesTest, EveryPaneDescribesItsReportWithTheDefaults)
{
    Person* man = person(QStringLiteral("John"), QStringLiteral("Smith"));
    Person* woman = person(QStringLiteral("Mary"), QStringLiteral("Jones"), true);
    Family* couple = family(man, woman);
    context()->processPendingChanges();
    for (const DescriptionCase& c : kDescriptions) {
        SCOPED_TRACE(c.pane);
        // Each pane is given both a person and a family, whichever it reports on, so one call
        // serves the whole table.
        auto* report = dynamic_cast<BaseReportFunctionPaneController*>(
            open(QString::fromLatin1(c.pane),
                 {{QStringLiteral("personObject"), man->variant()}, {QStringLiteral("familyObject"), couple->variant()}}));
        // An ASSERT leaves the whole test, so a pane that cannot be opened also ends the loop for
        // the rows after it; the trace names the pane it stopped at.
        ASSERT_NE(report, nullptr);
        ASSERT_NE(report->reportView(), nullptr);
        EXPECT_GE(report->rebuildCount(), 1) << "the report is made when the pane opens";
        const QVariantMap description = report->reportDescription();
        for (const char* expectation : c.expectations) {
            const QString text = QString::fromLatin1(expectation);
            // The mark is cut off before the lookup: "!localization" asks that the key
            // "localization" be absent. Such a row has no value to compare, hence the continue.
            if (text.startsWith(QLatin1Char('!'))) {
                EXPECT_FALSE(description.contains(text.mid(1))) << expectation;
                continue;
            }
            const QString key = text.section(QLatin1Char('='), 0, 0);
            // Asserted before the value is compared, because value() on a missing key gives an
            // invalid variant whose text is empty, and the message would then speak of a wrong
            // value instead of a missing key.
            ASSERT_TRUE(description.contains(key)) << expectation;
            if (text.contains(QLatin1Char('='))) {
                // section() from index 1 returns all that follows the first '=', so an expected
                // value could itself contain one.
                EXPECT_EQ(description.value(key).toString(), text.section(QLatin1Char('='), 1)) << expectation;
            }
        }
        // Objects have no useful text form for the table, so the rows name only their keys and the
        // identity is checked here: the variant must lead back to the very object the pane was
        // opened with.
        if (description.contains(QStringLiteral("personObject"))) {
            EXPECT_EQ(ManagedObject::fromVariant(description.value(QStringLiteral("personObject"))), man);
        }
        if (description.contains(QStringLiteral("familyObject"))) {
            EXPECT_EQ(ManagedObject::fromVariant(description.value(QStringLiteral("familyObject"))), couple);
        }
    }
}

// Both settings are kept by the pane, but the description joins them: former in-laws are reported
// only if the in-law line is on as well.
TEST_F(ReportPanesTest, KinshipFollowsFormerInLawsOnlyWithInLaws)
{
    Person* root = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<KinshipAnalyzerReportPane*>(
        open(QStringLiteral("KinshipAnalyzerReportPane"), {{QStringLiteral("personObject"), root->variant()}}));
    ASSERT_NE(report, nullptr);
    struct Row { bool exInLaw, inLaw, expected; };
    // The four rows are the full truth table of "ex-in-law and in-law". The third one matters
    // most: the setting showExInLawLine is true, yet the description must say false because
    // showInLawLine is off.
    for (const Row& row : {Row{true, true, true}, Row{false, true, false}, Row{true, false, false}, Row{false, false, false}}) {
        report->setValue(row.exInLaw, QStringLiteral("showExInLawLine"));
        report->setValue(row.inLaw, QStringLiteral("showInLawLine"));
        EXPECT_EQ(report->reportDescription().value(QStringLiteral("showExInLawLine")).toBool(), row.expected)
            << row.exInLaw << row.inLaw;
    }
    // With the defaults this key is absent, as the table above requires. toInt() on a missing key
    // would give 0, so reading 3 proves that the key has come in with its depth.
    report->setValue(3, QStringLiteral("siblingsOfUnclesAndAuntsDepth"));
    EXPECT_EQ(report->reportDescription().value(QStringLiteral("siblingsOfUnclesAndAuntsDepth")).toInt(), 3);
}

// The person report's options hold the history-category selector; what it enables is what the
// report is asked for, and each change makes the report again.
TEST_F(ReportPanesTest, TheHistorySelectorChoosesTheReportsCategories)
{
    // The selector lists the categories of the shared database, so it is opened before the pane
    // that holds the selector is made.
    HistoryDatabase::initializeHistoryDatabase();
    // A scope guard, because a failing ASSERT returns early and the shared database would
    // otherwise stay open for the tests that follow.
    const auto closeHistory = qScopeGuard([] { HistoryDatabase::closeHistoryDatabase(); });
    ASSERT_NE(HistoryDatabase::sharedHistoryDatabase(), nullptr);
    Person* ann = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<PersonReportPane*>(open(QStringLiteral("PersonReportPane"), {{QStringLiteral("personObject"), ann->variant()}}));
    ASSERT_NE(report, nullptr);
    auto* selector = dynamic_cast<HistoryDatabaseCategorySelectorView*>(report->historyCategorySelectorView());
    ASSERT_NE(selector, nullptr);
    const QStringList all = selector->categoryNames();
    // The steps below switch this category by name, so its presence is checked first.
    ASSERT_TRUE(all.contains(QStringLiteral("_HDB_Science")));
    const QString key = QStringLiteral("enabledHistoryCategoryIdentifiers");
    // Before anything is touched, the description must already carry the selector's own choice, in
    // the same order.
    EXPECT_EQ(report->reportDescription().value(key).toStringList(), selector->enabledCategories());

    // Everything is switched off before the count is read, so rebuilds caused by this call are not
    // counted and the single change after it must add exactly one.
    selector->deactivateAll();
    const int before = report->rebuildCount();
    selector->setCategoryEnabled(QStringLiteral("_HDB_Science"), true);
    EXPECT_EQ(report->rebuildCount(), before + 1);
    EXPECT_EQ(report->reportDescription().value(key).toStringList(), QStringList{QStringLiteral("_HDB_Science")});

    QWidget* options = report->optionsView();
    ASSERT_NE(options, nullptr);
    // expandedTo takes the larger value in each direction: a hint of 300 by 700 becomes 360 by
    // 700. The picture is thus never narrower than 360 nor lower than 600.
    options->resize(options->sizeHint().expandedTo(QSize(360, 600)));
    shoot(options, QStringLiteral("person-report-options-history"));

    // Switching off the last category must leave the key in place with an empty list.
    // toStringList() on a missing key is empty too, so the check for the key has to come before
    // the check of the list.
    selector->setCategoryEnabled(QStringLiteral("_HDB_Science"), false);
    const QVariantMap none = report->reportDescription();
    ASSERT_TRUE(none.contains(key)) << "nothing enabled is a choice, not the generator's default of all";
    EXPECT_TRUE(none.value(key).toStringList().isEmpty());
}

// The titles come from static functions that take a description, so no pane is opened here. The
// name without a person is read first and then serves as the prefix of the expected one.
TEST_F(ReportPanesTest, TitlesNameTheChosenRecord)
{
    Person* ann = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto description = FunctionPaneDescription::create(QStringLiteral("PersonReportPane"), context());
    const QString bare = PersonReportPane::displayNameWithDescription(description.get());
    EXPECT_FALSE(bare.isEmpty());
    // The attributes are changed in place: the same description object gives the longer title on
    // the next call.
    description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), ann->variant());
    EXPECT_EQ(PersonReportPane::displayNameWithDescription(description.get()), bare + QStringLiteral(" ") + ann->fullName());
    // A null description is accepted and gives the plain name, so the expected title is built
    // without writing out a translated text.
    EXPECT_EQ(KinshipAnalyzerReportPane::displayNameWithDescription(description.get()),
              KinshipAnalyzerReportPane::displayNameWithDescription(nullptr) + QStringLiteral(" ") + ann->fullName());
    // Without a subject form the name is the same with or without a person.
    EXPECT_EQ(PersonListReportPane::displayNameWithDescription(description.get()),
              PersonListReportPane::displayNameWithDescription(nullptr));
}

TEST_F(ReportPanesTest, ASettingChangeRegeneratesOnceAndAnEmptiedListShowsTheBadge)
{
    Person* ann = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    // A second person in the list makes the later check of the selection mean something, since
    // with Ann alone any selection would be the right one.
    person(QStringLiteral("Bob"), QStringLiteral("Berg"));
    context()->processPendingChanges();
    auto* report = dynamic_cast<PersonReportPane*>(open(QStringLiteral("PersonReportPane"), {{QStringLiteral("personObject"), ann->variant()}}));
    ASSERT_NE(report, nullptr);
    auto* view = dynamic_cast<FakeReportView*>(report->reportView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->hasValidHTMLString());
    EXPECT_TRUE(view->html().contains(QStringLiteral("Ann")));
    EXPECT_EQ(report->selectedPerson(), ann) << "the list selects the pane's person";

    // The loads are counted from here, so the ones made while opening do not matter. One changed
    // setting must load one page, not one for the setting and another for a side effect.
    const int before = view->loads();
    report->setValue(false, QStringLiteral("showEvents"));
    EXPECT_EQ(view->loads(), before + 1);

    // Kept from before the selection is cleared, to be compared with the provider the view holds
    // afterwards.
    ReportViewDataProviderPtr provider = view->dataProvider();
    report->setSelectedPerson(nullptr);
    settle();
    // Clearing the selection removes the key itself. A null left under it would still make
    // contains() true.
    EXPECT_FALSE(report->functionPaneDescription()->localFunctionPaneAttributes().contains(QStringLiteral("personObject")));
    EXPECT_FALSE(view->hasValidHTMLString()) << "no person: the not-enough-data badge";
    EXPECT_NE(view->dataProvider(), provider) << "the provider is replaced also for an empty page";
}

// While a page is made (on the main thread) the badge of the page before is not shown, and a page that
// takes a while shows its progress; a quick one shows none.
TEST_F(ReportPanesTest, APageInTheMakingHidesTheBadgeAndShowsProgressWhenItTakesLong)
{
    // The person exists before the pane opens, and the pane is opened without naming one; the
    // selection is then cleared by hand so that the test starts from the badge.
    Person* ann = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<PersonReportPane*>(open(QStringLiteral("PersonReportPane")));
    ASSERT_NE(report, nullptr);
    auto* view = dynamic_cast<FakeReportView*>(report->reportView());
    ASSERT_NE(view, nullptr);
    report->setSelectedPerson(nullptr);
    settle();
    ASSERT_FALSE(view->hasValidHTMLString());

    const qsizetype before = view->makings().size();
    report->setSelectedPerson(ann);
    settle();
    EXPECT_TRUE(view->hasValidHTMLString());
    EXPECT_EQ(view->makings().mid(before), (QStringList{QStringLiteral("making"), QStringLiteral("made")}));

    // With a limit of 0 ms even a quick page counts as slow. The limit can go back to 400 directly
    // after setValue() because the page is made within that call; the log is read only afterwards.
    BaseReportFunctionPaneController::setShowProgressAfterMsForTesting(0);
    report->setValue(false, QStringLiteral("showEvents"));
    BaseReportFunctionPaneController::setShowProgressAfterMsForTesting(400);
    EXPECT_EQ(view->makings().last(), QStringLiteral("made with progress"));
    EXPECT_FALSE(ProgressWindow::isAnyProgressWindowOpen()) << "the progress closes with the page made";

    // A rebuild asked for while a page is made follows it instead of running inside it.
    const qsizetype loads = view->loads();
    // Both counters are taken anew, since the steps above have already added to the log and to the
    // loads.
    const qsizetype made = view->makings().size();
    // The hook runs while the view is making a page and asks for another one at that moment.
    // Nested work would log making, making, made, made; the expected order shows the first page
    // finished before the second begins.
    view->whileMaking = [report] { report->rebuild(); };
    report->rebuild();
    EXPECT_EQ(view->makings().mid(made),
              (QStringList{QStringLiteral("making"), QStringLiteral("made"), QStringLiteral("making"), QStringLiteral("made")}));
    // Two loads in all: the one asked for directly and one for the request that came in between,
    // not an endless row of them.
    EXPECT_EQ(view->loads(), loads + 2);
}

// Opens the pane without a person, so the pane has to choose one itself, and then moves between a
// search that hides persons and a selection that needs a hidden one.
TEST_F(ReportPanesTest, TheListOpensOnTheStartPersonAndFollowsTheSearch)
{
    Person* ann = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    Person* bob = person(QStringLiteral("Bob"), QStringLiteral("O'Hara"));
    // Bob is created second and marked as start person, so selecting him cannot be explained by
    // his being the first one made.
    bob->setValue(true, QStringLiteral("isStartPerson"));
    context()->processPendingChanges();
    auto* report = dynamic_cast<NarrativeReportPane*>(open(QStringLiteral("NarrativeReportPane")));
    ASSERT_NE(report, nullptr);
    ASSERT_NE(report->personList(), nullptr);
    EXPECT_EQ(report->selectedPerson(), bob);
    // The choice made by the pane is also written back to its attributes, under the same key a
    // caller would have used to name the person.
    EXPECT_EQ(ManagedObject::fromVariant(
                  report->functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("personObject"))),
              bob);
    // The text differs from the name in case, in word order and by a doubled space, and holds an
    // apostrophe. It must still find "Bob O'Hara" and nobody else, which leaves one row.
    report->personList()->searchField()->setText(QStringLiteral("o'hara  BOB"));
    EXPECT_EQ(report->personList()->personsArrayController()->rowCount(), 1);
    // Ann is filtered out at this point. Selecting her must empty the search field, because a row
    // that is not shown could not be selected.
    report->setSelectedPerson(ann);
    EXPECT_TRUE(report->personList()->searchField()->text().isEmpty()) << "a hidden person clears the search";
    EXPECT_EQ(report->selectedPerson(), ann);
}

TEST_F(ReportPanesTest, SaveStoresTheReportAsShown)
{
    person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<PersonListReportPane*>(open(QStringLiteral("PersonListReportPane")));
    ASSERT_NE(report, nullptr);
    auto* view = dynamic_cast<FakeReportView*>(report->reportView());
    ASSERT_TRUE(view && view->hasValidHTMLString());
    // Gives the provider a picture to carry, so the comparison at the end covers real data and not
    // only two empty providers.
    view->dataProvider()->addData(QByteArrayLiteral("\x89PNG picture"), QStringLiteral("png"));
    // From here on the view differs from what a new run of the report would give. The stored HTML
    // can only match if saving reads the view and does not make the page again.
    view->setEditedHTML(view->html() + QStringLiteral("<p>as shown</p>"));

    // This only brings up the sheet; the record is stored when its save button is clicked. The
    // name field starts with the report's title and there is no discard button, as nothing has
    // been made yet that could be dropped.
    report->saveReport();
    CustomSaveSheetController* sheet = report->saveSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->saveName(), PersonListReportPane::displayNameWithDescription(report->functionPaneDescription().get()));
    EXPECT_TRUE(sheet->discardButton()->isHidden());
    sheet->saveNameField()->setText(QStringLiteral("My list"));
    // One second of slack lets a date stored in whole seconds pass: a save at 12:00:00.9 kept as
    // 12:00:00 is still later than 11:59:59.9.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    sheet->saveButton()->click();
    settle();

    const QList<SavedReport*> reports = savedReports(context());
    // Asserted, because the lines below index the first entry of the list.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]->value(QStringLiteral("title")).toString(), QStringLiteral("My list"));
    EXPECT_EQ(reports[0]->htmlString(), view->html());
    EXPECT_GE(reports[0]->value(QStringLiteral("date")).toDateTime(), before);
    // The pictures are stored as bytes beside the HTML. Reading them back into a new provider and
    // comparing its objects shows that a saved report can be opened with its pictures.
    ReportViewDataProviderPtr reopened =
        ReportViewDataProvider::providerFromData(reports[0]->value(QStringLiteral("dataProviderData")).toByteArray());
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->dataObjects(), view->dataProvider()->dataObjects());
}

TEST_F(ReportPanesTest, EditThenDiscardLeavesNothingAndEditThenSaveOneRecord)
{
    person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<PersonListReportPane*>(open(QStringLiteral("PersonListReportPane")));
    ASSERT_NE(report, nullptr);
    // A QPointer turns null when the editor is destroyed, which is how the test sees that the
    // window has really gone and not merely been hidden.
    QPointer<ReportEditorWindowController> editor;
    // The former hook is kept and called from the new one, so a real editor is made and the test
    // only gets hold of it. The same copy is put back at the end.
    auto previous = ShellHooks::shared().newReportEditor;
    ShellHooks::shared().newReportEditor = [&editor, previous](MyDocument* d, const QString& html, ManagedObject* r) {
        QObject* made = previous(d, html, r);
        editor = qobject_cast<ReportEditorWindowController*>(made);
        return made;
    };

    report->editReport();
    settle();
    ASSERT_NE(editor, nullptr);
    // The editor was opened on a record made just for it, so discarding must remove that record.
    // An editor opened from the list of saved reports has this flag off.
    EXPECT_TRUE(editor->deletesSavedChartIfDiscarded());
    EXPECT_TRUE(editor->reportView()->userEditable());
    EXPECT_EQ(savedReports(context()).size(), 1) << "the editor works on a record of its own";
    // The first close does not go through: the window stays visible and the sheet waits for an
    // answer. Only the discard button lets the editor go, and the record goes with it.
    editor->window()->close();
    ASSERT_NE(editor->saveSheet(), nullptr) << "closing asks";
    EXPECT_TRUE(editor->window()->isVisible());
    editor->saveSheet()->discardButton()->click();
    settle();
    EXPECT_EQ(editor, nullptr);
    EXPECT_TRUE(savedReports(context()).isEmpty());

    report->editReport();
    settle();
    ASSERT_NE(editor, nullptr);
    auto* view = dynamic_cast<FakeReportView*>(editor->reportView());
    ASSERT_NE(view, nullptr);
    // The font panel gives the selection the whole font, not only its family.
    editor->openFontPanel();
    ASSERT_NE(editor->fontPanel(), nullptr);
    // Size, weight and slant all differ from a usual default, so each of them shows whether it was
    // passed on together with the family.
    editor->fontPanel()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 17, QFont::Bold, true));
    ASSERT_FALSE(view->commands().isEmpty());
    ASSERT_TRUE(view->commands().last().startsWith(QStringLiteral("font:")));
    QFont applied;
    // The command is "font:" followed by the text form of a QFont. Cutting off the five characters
    // of the prefix leaves what fromString() can read back.
    ASSERT_TRUE(applied.fromString(view->commands().last().mid(5)));
    EXPECT_EQ(applied.pointSize(), 17);
    EXPECT_EQ(applied.weight(), QFont::Bold);
    EXPECT_TRUE(applied.italic());
    view->setEditedHTML(QStringLiteral("<html><body>edited</body></html>"));
    // Asks the closing question directly, without closing the window, and so brings up the same
    // sheet as above.
    editor->windowShouldClose();
    editor->saveSheet()->saveNameField()->setText(QStringLiteral("Edited list"));
    editor->saveSheet()->saveButton()->click();
    settle();
    const QList<SavedReport*> reports = savedReports(context());
    // Still one record: saving keeps the one the editor was working on, with its new title and
    // HTML, and does not add a second.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0]->value(QStringLiteral("title")).toString(), QStringLiteral("Edited list"));
    EXPECT_EQ(reports[0]->htmlString(), QStringLiteral("<html><body>edited</body></html>"));

    // An editor that goes without its prompt drops the record it made.
    report->editReport();
    settle();
    ASSERT_NE(editor, nullptr);
    // Two now, the "Edited list" saved above and the one belonging to the editor just opened.
    EXPECT_EQ(savedReports(context()).size(), 2);
    // Deleting the editor directly skips both the sheet and its answer. Its record must be gone at
    // once, as the count is read without letting events run, while the saved one stays.
    delete editor.data();
    EXPECT_EQ(savedReports(context()).size(), 1);
    // The wrapper writes to the local variable `editor`, so it must not remain in the shared hooks
    // once this test has returned.
    ShellHooks::shared().newReportEditor = previous;
}

// Takes the exports through their ways of failing in turn. The errors are counted as a running
// total, 1 for no data, 2 for a failed conversion and 3 for a failed write, so the order of the
// steps matters.
TEST_F(ReportPanesTest, ExportsReportFailuresInsteadOfWritingNothing)
{
    auto* report = dynamic_cast<PersonListReportPane*>(open(QStringLiteral("PersonListReportPane")));
    ASSERT_NE(report, nullptr);
    // An empty database: the badge, nothing to export.
    ASSERT_FALSE(report->reportView()->hasValidHTMLString());
    report->saveAsPDF();
    settle();
    EXPECT_EQ(m_errors.size(), 1);
    EXPECT_EQ(m_savePanels, 0) << "no panel for a PDF without data";

    // Now there is something to list, and the rebuild turns the badge into a page. The next
    // failure can then only come from the conversion.
    person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    report->rebuild();
    // This maker answers at once with empty bytes, which is how a failed conversion is told to the
    // pane. The save panel must not appear, since there is nothing to write.
    BaseReportFunctionPaneController::setPDFMakerForTesting(
        [](const QString&, const QPageLayout&, const QString&, QWidget*, std::function<void(const QByteArray&)> done) { done({}); });
    report->saveAsPDF();
    settle();
    EXPECT_EQ(m_errors.size(), 2) << "a failed conversion is reported";
    EXPECT_EQ(m_savePanels, 0);

    BaseReportFunctionPaneController::setPDFMakerForTesting(
        [](const QString& html, const QPageLayout&, const QString&, QWidget*, std::function<void(const QByteArray&)> done) {
            // The result carries the first 20 characters of the HTML it was given, so the written
            // file shows which page the pane handed to the maker.
            done(QByteArrayLiteral("%PDF-1.4 ") + html.left(20).toUtf8());
        });
    // The path the fixture gives as the user's choice in the save panel. It has no suffix; the
    // export adds ".pdf" or ".html" itself, as the file names opened below show.
    m_nextSavePath = m_dir.filePath(QStringLiteral("out"));
    report->saveAsPDF();
    settle();
    QFile pdf(m_nextSavePath + QStringLiteral(".pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.readAll().startsWith("%PDF-1.4 <?xml")) << "the PDF is made from the page with its pictures inline";

    // A write that fails is reported, and the HTML export writes through the same road.
    m_nextSavePath = m_dir.filePath(QStringLiteral("missing/folder/report"));
    // The folder in this path does not exist, so the file cannot be created and the total rises to
    // 3.
    report->saveAsHTML();
    settle();
    EXPECT_EQ(m_errors.size(), 3);
    m_nextSavePath = m_dir.filePath(QStringLiteral("report"));
    report->saveAsHTML();
    settle();
    QFile html(m_nextSavePath + QStringLiteral(".html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_TRUE(html.readAll().startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE HTML PUBLIC"));
    // The maker is static and would outlast this test; an empty function takes it away again.
    BaseReportFunctionPaneController::setPDFMakerForTesting({});
}

// A link under the chosen name (planted in a shared folder) is replaced itself: the file it leads to
// keeps what it held, for the PDF and the HTML alike.
TEST_F(ReportPanesTest, SavingOverALinkReplacesTheLinkNeverItsTarget)
{
    auto* report = dynamic_cast<PersonListReportPane*>(open(QStringLiteral("PersonListReportPane")));
    ASSERT_NE(report, nullptr);
    person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    report->rebuild();
    BaseReportFunctionPaneController::setPDFMakerForTesting(
        [](const QString&, const QPageLayout&, const QString&, QWidget*, std::function<void(const QByteArray&)> done) {
            done(QByteArrayLiteral("%PDF-1.4 made"));
        });
    // The target has a suffix neither export uses, so the exports can reach it only through the
    // links made below.
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        // The inner block closes the file, and so writes it out, before the first export runs.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("years of work");
    }
    // Both exports start from the same chosen name and differ in the suffix, so each round makes
    // its own link, "shared-report.pdf" and then "shared-report.html", to the same target.
    for (const QString& suffix : {QStringLiteral(".pdf"), QStringLiteral(".html")}) {
        m_nextSavePath = m_dir.filePath(QStringLiteral("shared-report"));
        const QString link = m_nextSavePath + suffix;
        // The first argument is the existing file and the second the name of the new link.
        ASSERT_TRUE(QFile::link(victim, link));
        if (suffix == QLatin1String(".pdf"))
            report->saveAsPDF();
        else
            report->saveAsHTML();
        settle();
        // The panel proposed the report's name.
        EXPECT_EQ(ReportPanesSupport::lastProposedFileName(),
                  ReportPanesSupport::proposedFileName(report->reportView()->reportTitle(), suffix.mid(1)));
        EXPECT_TRUE(ReportPanesSupport::lastProposedFileName().startsWith(QStringLiteral("Person List"))) << suffix.toStdString();
        EXPECT_FALSE(QFileInfo(link).isSymLink()) << suffix.toStdString();
        // Opened by the link's path. As the path is no longer a link, what is read here is the
        // exported file itself.
        QFile written(link);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(written.readAll().startsWith(suffix == QLatin1String(".pdf") ? "%PDF" : "<?xml")) << suffix.toStdString();
    }
    // Read after both rounds, so one check covers the PDF and the HTML.
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
    // Replacing a link is a normal save and must not raise an error on the way; the messages are
    // printed if there are any.
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(u'|').toStdString();
    BaseReportFunctionPaneController::setPDFMakerForTesting({});
}

TEST_F(ReportPanesTest, APDFInTheMakingShowsTheBusyCursorAndCannotBeStartedTwice)
{
    auto* report = dynamic_cast<PersonListReportPane*>(open(QStringLiteral("PersonListReportPane")));
    ASSERT_NE(report, nullptr);
    person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    report->rebuild();
    int runs = 0;
    // Holds the pane's callback, which keeps the conversion unfinished until the test calls it.
    // The states in between can then be looked at without waiting on a clock.
    std::function<void(const QByteArray&)> pending;
    BaseReportFunctionPaneController::setPDFMakerForTesting(
        [&](const QString&, const QPageLayout&, const QString&, QWidget*, std::function<void(const QByteArray&)> done) {
            ++runs;
            pending = std::move(done);
        });
    ButtonBarButton* button = report->savePDFReportButton();
    ASSERT_NE(button, nullptr);
    report->saveAsPDF();
    settle();
    // The maker must have been reached before the cursor and the button are judged.
    ASSERT_TRUE(pending);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    EXPECT_FALSE(button->isEnabled());
    // The second start is tried the way a user would, through the button. It is disabled by now,
    // so the maker's count stays at 1.
    button->click();
    settle();
    EXPECT_EQ(runs, 1);

    m_nextSavePath = m_dir.filePath(QStringLiteral("busy"));
    // Finishes the first conversion. `pending` still holds the callback afterwards, so the cursor
    // and button must be given back by the answer itself and not only when the callback is
    // destroyed.
    pending(QByteArrayLiteral("%PDF-1.4 x"));
    settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back before the save panel";
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(QFile::exists(m_nextSavePath + QStringLiteral(".pdf")));

    // A maker that drops its task without an answer gives the cursor back too.
    BaseReportFunctionPaneController::setPDFMakerForTesting(
        [](const QString&, const QPageLayout&, const QString&, QWidget*, std::function<void(const QByteArray&)>) {});
    // Here the callback is destroyed unanswered when the maker returns. The pane has to notice
    // that as well, or the busy cursor would stay and the button would remain disabled.
    report->saveAsPDF();
    settle();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(button->isEnabled());
    BaseReportFunctionPaneController::setPDFMakerForTesting({});
}

TEST_F(ReportPanesTest, TheBottomBarHasTheFiveReportButtons)
{
    auto* report = dynamic_cast<BaseReportFunctionPaneController*>(open(QStringLiteral("BirthdaysReportPane")));
    ASSERT_NE(report, nullptr);
    // The checks cover presence and a tool tip for each button; where they stand is compared below
    // by their x positions.
    for (ButtonBarButton* button : {report->printReportButton(), report->editReportButton(), report->saveReportButton(),
                                    report->saveAsHTMLReportButton(), report->savePDFReportButton()}) {
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->toolTip().isEmpty());
    }
    EXPECT_LT(report->printReportButton()->x(), report->editReportButton()->x());
    // The left edges must be more than 30 apart: with saving at 100, the HTML button has to start
    // at 131 or further right.
    EXPECT_LT(report->saveReportButton()->x() + 30, report->saveAsHTMLReportButton()->x());
    EXPECT_NE(report->optionsButton(), nullptr) << "options: the living-persons switch";
}

// Checks the diagram in two ways, by asking the view which boxes are enabled and by reading pixels
// from its picture, and then changes settings to see which boxes turn with them.
TEST_F(ReportPanesTest, TheKinshipDiagramColoursWhatTheReportHolds)
{
    Person* root = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    auto* report = dynamic_cast<KinshipAnalyzerReportPane*>(
        open(QStringLiteral("KinshipAnalyzerReportPane"), {{QStringLiteral("personObject"), root->variant()}}));
    ASSERT_NE(report, nullptr);
    KinshipAnalyzerReportPanePathOptionsView* view = report->generationsOptionsView();
    ASSERT_NE(view, nullptr);
    using V = KinshipAnalyzerReportPanePathOptionsView;
    // Collects the boxes that are switched off. Comparing the whole set catches a box that turned
    // red by mistake as well as one that failed to.
    auto red = [view] {
        std::set<int> boxes;
        for (int i = 0; i < V::BoxCount; ++i)
            if (!view->isBoxEnabled(V::Box(i)))
                boxes.insert(i);
        return boxes;
    };
    EXPECT_EQ(red(), std::set<int>{V::SiblingsOfUnclesAndAunts}) << "defaults: all green but one";

    // The picture shows it: the centre of a green box and of the red one, at device pixel ratio 2.
    auto colourAt = [view, this](V::Box box) {
        const QImage shot = shoot(view, QStringLiteral("kinship-options"));
        // The sample lies 12 points below the middle of the box. Points are doubled to pixels: a
        // centre of (100, 50) becomes (100, 62) and is read at pixel (200, 124).
        const QPointF centre = view->rectOfBox(box).center() + QPointF(0, 12);
        return shot.pixelColor((centre * 2).toPoint());
    };
    const QColor green = colourAt(V::Parents);
    // Channels are compared with each other and not with a fixed colour, so another shade passes
    // as long as green leads red by more than 30. The red box is judged the same way round.
    EXPECT_GT(green.green(), green.red() + 30);
    const QColor redBox = colourAt(V::SiblingsOfUnclesAndAunts);
    EXPECT_GT(redBox.red(), redBox.green() + 30);

    // Boxes cast a soft shadow down and to the right: still there 3 points below a box, none above it.
    {
        const QImage shot = shoot(view, QStringLiteral("kinship-options-shadow"));
        const QRectF box = view->rectOfBox(V::GrandchildrenInLaw);
        // The lowest sample must still lie inside the picture, otherwise the background would be
        // read from outside it.
        ASSERT_LT((box.bottom() + 14) * 2, shot.height());
        const auto grey = [&shot](double x, double y) { return qGray(shot.pixel(QPointF(x * 2, y * 2).toPoint())); };
        const double x = box.left() + 30;
        // The background is measured 14 points below the box, beyond the shadow, in the same
        // column as the other samples. With a background of 240, the point 3 below must be darker
        // than 232 and the point 2 above at least 238.
        const int background = grey(x, box.bottom() + 14);
        EXPECT_LT(grey(x, box.bottom() + 3), background - 8);
        EXPECT_GE(grey(x, box.top() - 2), background - 2);
    }

    // Partners carry other boxes with them: their parents and grandparents turn red too, though
    // only one setting was changed.
    report->setValue(false, QStringLiteral("showPartners"));
    EXPECT_EQ(red(), (std::set<int>{V::Partner, V::ParentsInLaw, V::GrandparentsInLaw, V::SiblingsOfUnclesAndAunts}))
        << "the in-law siblings stay green while siblings are on";
    // Partners go back on first, so the next set shows the effect of the grandchildren's depth
    // alone. A depth of 0 switches off their in-laws as well.
    report->setValue(true, QStringLiteral("showPartners"));
    report->setValue(0, QStringLiteral("grandchildrenDepth"));
    EXPECT_EQ(red(), (std::set<int>{V::Grandchildren, V::GrandchildrenInLaw, V::SiblingsOfUnclesAndAunts}));

    // A slider set on release: one regeneration, and its box turns green.
    const int before = report->rebuildCount();
    auto* slider = qobject_cast<QSlider*>(view->controlOfBox(V::SiblingsOfUnclesAndAunts));
    ASSERT_NE(slider, nullptr);
    // Without tracking, dragging the handle reports its value only on release, so a drag does not
    // rebuild the report at every step. setValue() on a slider that is not held down reports at
    // once, which stands for the release here.
    EXPECT_FALSE(slider->hasTracking());
    slider->setValue(4);
    EXPECT_EQ(report->rebuildCount(), before + 1);
    EXPECT_EQ(report->valueForKey(QStringLiteral("siblingsOfUnclesAndAuntsDepth")).toInt(), 4);
    EXPECT_TRUE(view->isBoxEnabled(V::SiblingsOfUnclesAndAunts));
}

namespace {

// Searches a layout and the layouts nested in it. An item is either a widget, a layout or a space,
// so item->layout() is often null; the loop condition tests for that and the call returns false.
// It does not enter the layouts of child widgets.
bool placedByLayout(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || placedByLayout(item->layout(), widget))
            return true;
    }
    return false;
}

} // namespace

// An options panel shows all it holds: the content at its size hint, every control whole inside the
// panel, and none the layout squeezed below what it needs (the generation settings as thin lines).
TEST_F(ReportPanesTest, OptionPanelsShowEveryControlWhole)
{
    // A fixed screen of 1920 by 1200 makes the placing of the panel independent of the machine
    // running the test. The guard gives the real screens back on every way out, a failed ASSERT
    // included.
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 1920, 1200)});
    const auto screens = qScopeGuard([] { BaseFloatingWidget::setScreenFramesForTesting(std::nullopt); });
    Person* root = person(QStringLiteral("Ann"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    struct Case
    {
        const char* pane;
        // Object names of controls that must be found in the panel and be visible. They are looked
        // up by name, so renaming a control in the pane means changing it here.
        std::vector<const char*> mustShow;
    };
    const Case cases[] = {
        {"KinshipAnalyzerReportPane", {"siblingsOfUnclesAndAuntsDepth", "showUnclesAndAuntsInLaw", "grandchildrenInLawDepth"}},
        {"PersonReportPane", {"kinshipReportDepth", "ancestorDepth", "descendantDepth"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pane);
        auto* report = dynamic_cast<BaseReportFunctionPaneController*>(
            open(QString::fromLatin1(c.pane), {{QStringLiteral("personObject"), root->variant()}}));
        ASSERT_NE(report, nullptr);
        // The panel has to be open before anything is measured, as isVisible() and visibleRegion()
        // say nothing useful about widgets not yet shown.
        report->openOptionsWidget();
        ChartOptionWidget* widget = report->optionWidget();
        ASSERT_TRUE(widget && widget->isOpen());
        QWidget* content = report->optionsView();
        // The larger of hint and minimum counts in each direction: a hint of 300 by 500 with a
        // minimum of 320 by 400 asks for 320 by 500.
        EXPECT_EQ(content->size(), content->sizeHint().expandedTo(content->minimumSizeHint()));
        // The content's geometry is relative to the window, so it is moved by the window's
        // position before it is compared with the window's own place on the screen.
        EXPECT_TRUE(widget->widgetWindow()->geometry().contains(content->geometry().translated(widget->widgetWindow()->pos())));
        for (const char* name : c.mustShow) {
            QWidget* control = content->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(control, nullptr) << name;
            EXPECT_TRUE(control->isVisible()) << name;
        }
        for (QWidget* control : content->findChildren<QWidget*>()) {
            // Only visible controls a user can operate are measured: buttons, sliders, spin boxes
            // and combo boxes. Labels and plain containers are passed over.
            if (!control->isVisible()
                || !(qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSlider*>(control)
                     || qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QComboBox*>(control)))
                continue;
            // The visible region leaves out what a parent cuts off, so it equals the full
            // rectangle only if no edge is clipped.
            EXPECT_EQ(control->visibleRegion(), QRegion(control->rect())) << qPrintable(control->objectName());
            // The height is checked only for controls the content's own layout places. Others have
            // their size set elsewhere, and the minimum hint is no measure for them.
            if (placedByLayout(content->layout(), control))
                EXPECT_GE(control->height(), control->minimumSizeHint().height()) << qPrintable(control->objectName());
        }
        widget->close();
    }
}

TEST_F(ReportPanesTest, SavedReportsListEditAndRemove)
{
    // Puts a report straight into the context, without pane or sheet, with a title and a page that
    // contains it.
    auto store = [this](const QString& title) {
        auto* report = dynamic_cast<SavedReport*>(context()->insertNewObjectForEntityForName(QStringLiteral("SavedReport")));
        report->setValue(title, QStringLiteral("title"));
        report->setHTMLString(QStringLiteral("<html><body>%1</body></html>").arg(title));
        return report;
    };
    store(QStringLiteral("First"));
    SavedReport* second = store(QStringLiteral("Second"));
    context()->processPendingChanges();
    auto* pane = dynamic_cast<SavedReportsPane*>(open(QStringLiteral("SavedReportsPane")));
    ASSERT_NE(pane, nullptr);
    PreferenceSavingArrayController* list = pane->savedReportsArrayController();
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_NE(pane->editButton(), nullptr);
    // With nothing selected there is nothing to edit, and an empty selection gets no menu at all
    // instead of an empty one.
    EXPECT_FALSE(pane->editButton()->isEnabled());
    EXPECT_EQ(pane->menuForSelectedObjects({}), nullptr);

    // One stored elsewhere appears.
    store(QStringLiteral("Third"));
    // The list learns of the new report through the context's changes; the pane is not told
    // directly.
    context()->processPendingChanges();
    settle();
    EXPECT_EQ(list->rowCount(), 3);

    int editors = 0;
    QPointer<ReportEditorWindowController> editor;
    auto previous = ShellHooks::shared().newReportEditor;
    // Counts the editors besides making them, so the test can later tell that an edit request
    // opened none.
    ShellHooks::shared().newReportEditor = [&](MyDocument* d, const QString& html, ManagedObject* r) {
        ++editors;
        QObject* made = previous(d, html, r);
        editor = qobject_cast<ReportEditorWindowController*>(made);
        return made;
    };
    // Double click on one report: it opens, and a new name shows in the list.
    list->setSelectedObjects({second->variant()});
    EXPECT_TRUE(pane->editButton()->isEnabled());
    QTableView* table = pane->savedReportsTableView();
    // The row is looked up by the object, so the test does not depend on how the list is sorted.
    // visualRect() speaks in viewport coordinates, hence the click goes to the viewport and not to
    // the table.
    const QRect cell = table->visualRect(list->index(list->rowOfObject(second->variant()), 0));
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    settle();
    EXPECT_EQ(editors, 1);
    ASSERT_NE(editor, nullptr);
    // The report was stored before this editor opened, so discarding the edit must not delete it.
    EXPECT_FALSE(editor->deletesSavedChartIfDiscarded());
    editor->windowShouldClose();
    editor->saveSheet()->saveNameField()->setText(QStringLiteral("Renamed"));
    editor->saveSheet()->saveButton()->click();
    settle();
    context()->processPendingChanges();
    settle();
    // Looked up again, because a new title may have moved the report to another row.
    const int row = list->rowOfObject(second->variant());
    ASSERT_GE(row, 0);
    EXPECT_EQ(list->data(list->index(row, 0)).toString(), QStringLiteral("Renamed"));

    // Two selected: edit does nothing, remove deletes both.
    const QVariantList two{list->objectAtRow(0), list->objectAtRow(1)};
    list->setSelectedObjects(two);
    const int before = editors;
    // Called directly and not through a button or menu, so the method itself has to refuse a
    // selection of two.
    pane->editReport();
    settle();
    EXPECT_EQ(editors, before);
    std::unique_ptr<QMenu> menu = pane->menuForSelectedObjects(two);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    // Works on the current selection. Three reports less two leave one, both in the list and among
    // the stored records.
    pane->removeReport();
    settle();
    EXPECT_EQ(list->rowCount(), 1);
    EXPECT_EQ(savedReports(context()).size(), 1);
    ShellHooks::shared().newReportEditor = previous;
}

namespace {

TEST(WebEngineStartCheck, RefusesOnlyAsRootWithTheSandboxOn)
{
    // The rows show what counts as switching the sandbox off for uid 0: a `disable` of "1", or
    // "--no-sandbox" among the flags or the arguments. A `disable` of "0" does not count, nor does
    // an unrelated flag such as "--disable-gpu". Uid 1000 is let through with the sandbox on.
    const struct {
        unsigned uid;
        const char* disable;
        const char* flags;
        QStringList arguments;
        bool refuses;
    } cases[] = {{1000, "", "", {}, false},
                 {0, "", "", {}, true},
                 {0, "0", "--disable-gpu", {QStringLiteral("genorra")}, true},
                 {0, "1", "", {}, false},
                 {0, "", "--disable-gpu --no-sandbox", {}, false},
                 {0, "", "", {QStringLiteral("genorra"), QStringLiteral("--no-sandbox")}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.uid << " '" << c.disable << "' '" << c.flags << "'");
        EXPECT_EQ(WebEngineStartCheck::refusesToStart(c.uid, c.disable, c.flags, c.arguments), c.refuses);
    }
}

// The pane's view shows `reason` in place of a page; `label` is where it shows it.
void expectRefusedReason(BaseReportFunctionPaneController* pane, const QString& reason, QLabel** label)
{
    // A failing ASSERT returns from this helper only, so the callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; without that they would go on with a null label. The macro also
    // needs a void function, which is why the label comes back through a pointer.
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->reportView(), nullptr);
    *label = pane->reportView()->widget()->findChild<QLabel*>(QStringLiteral("webEngineRefusedReason"));
    ASSERT_NE(*label, nullptr);
    EXPECT_EQ((*label)->text(), reason);
}

TEST_F(ReportPanesTest, AReportPaneWhoseEngineRefusesSaysWhyAndKeepsTheProgramRunning)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    ReportViewInterface::setFactory({});
    const QString reason = ReportPanesSupport::appString(QStringLiteral("_ReportView_WebEngineRefusesRoot"));
    // A text that still begins with an underscore would be the bare key and not words a user can
    // read.
    ASSERT_FALSE(reason.startsWith(u'_'));
    // Sets the refusal from outside, so the test need not run as root.
    WebEngineStartCheck::setReasonForTesting(reason);
    auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(
        open(QStringLiteral("PersonReportPane"), {{QStringLiteral("personObject"), anna->variant()}}));
    QLabel* label = nullptr;
    ASSERT_NO_FATAL_FAILURE(expectRefusedReason(pane, reason, &label));
    EXPECT_TRUE(label->isVisible());
    // heightForWidth() gives the height the wrapped text needs at the label's present width; a
    // lower label would cut off its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every line of the reason shows";
    shoot(&m_window, QStringLiteral("working-day/report-engine-refused"));
    // Export says it failed instead of writing an empty file; the data stays editable.
    pane->saveAsPDF();
    // Checked without letting events run: the failure is reported within the call and the save
    // panel is not reached.
    EXPECT_EQ(m_savePanels, 0);
    EXPECT_EQ(m_errors.size(), 1);
    // The refusal concerns the view alone, so a change to a person must still be made and saved.
    anna->setFirstName(QStringLiteral("Anne"));
    EXPECT_TRUE(context()->save());
}

// This test program does not load the web view's library, as a build without Qt WebEngine would not:
// a report pane then says why instead of failing.
TEST_F(ReportPanesTest, WithoutTheWebViewLibraryAReportPaneSaysWhy)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    context()->processPendingChanges();
    ReportViewInterface::setFactory({});
    // No refusal is set here, so the text must be the one for the missing library and not the one
    // about running as root.
    WebEngineStartCheck::setReasonForTesting(QString());
    const QString reason = ReportPanesSupport::appString(QStringLiteral("_ReportView_WebEngineMissing"));
    ASSERT_FALSE(reason.startsWith(u'_'));
    auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(
        open(QStringLiteral("PersonReportPane"), {{QStringLiteral("personObject"), anna->variant()}}));
    QLabel* label = nullptr;
    ASSERT_NO_FATAL_FAILURE(expectRefusedReason(pane, reason, &label));
}

} // namespace

TEST(ReportSaveNames, ProposedFileNamesHoldNoFolder)
{
    // An ordinary title is kept as it is, spaces included, and only gains the suffix.
    EXPECT_EQ(ReportPanesSupport::proposedFileName(QStringLiteral("Person Report Anna Berg"), QStringLiteral("pdf")),
              QStringLiteral("Person Report Anna Berg.pdf"));
    // A slash in a name would make a folder of what stands before it, so it becomes a dash.
    EXPECT_EQ(ReportPanesSupport::proposedFileName(QStringLiteral("Kinship Anna/Rosa"), QStringLiteral("html")),
              QStringLiteral("Kinship Anna-Rosa.html"));
    // Leading dots go as well as the slash: "../x" ends as "-x", which neither leads out of the
    // folder nor makes a hidden file.
    EXPECT_EQ(ReportPanesSupport::proposedFileName(QStringLiteral("../x"), QStringLiteral("pdf")), QStringLiteral("-x.pdf"));
    // A title of blanks gives no name at all, rather than a file called just ".pdf".
    EXPECT_TRUE(ReportPanesSupport::proposedFileName(QStringLiteral("  "), QStringLiteral("pdf")).isEmpty());
}
