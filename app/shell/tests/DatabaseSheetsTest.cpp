/*
 * Exercises the sheets and commands around a document's database: labels, the report after a
 * GEDCOM import, full and partial GEDCOM export, and the import of contacts files. The fixture
 * opens one untitled document; the tests fill its context, write input files into a temporary
 * folder and read the results back from there. Panels and questions are answered through static
 * hooks, which outlive a test and are therefore cleared in TearDown. Errors go into a list that
 * the tests count, and the date parser's patterns, also static, are set anew before each test.
 */
#include "ShellTestSupport.h"

#include "foundation/NotificationCenter.h"
#include "gedcom/GedcomExporter.h"
#include "gedcom/GedcomImportReport.h"
#include "gedcom/GedcomImporter.h"
#include "model/DateParser.h"
#include "gedcom/GedcomImporterLine.h"
#include "model/Event.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "shell/AdressBookImportDialog.h"
#include "shell/EditLabelsSheet.h"
#include "shell/GedcomImporterWarningSheet.h"
#include "shell/FileDialogs.h"
#include "shell/GedcomSavePanel.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/PartialGedcomExport.h"
#include "shell/SheetArrayController.h"
#include "shell/VCardReader.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// A file that cannot be opened gives an empty array, so a missing export shows up as a failed
// check of its content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The assertion leaves only this function, not the calling test, which would go on without its
// input file. The file is closed, and so flushed, on return, and can be read at once.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The test framework builds a new fixture object for each test, so folder, controller and error
// list start fresh every time.
class DatabaseSheetsTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        // Errors are collected instead of shown, so a test can tell that a failure was reported,
        // and how often.
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors.append(error); });
        m_document = m_controller->openUntitledDocumentAndDisplay();
        ASSERT_NE(m_document, nullptr);
        // Two full patterns and two partial ones. 12.01.1900 and 1900-01-13 are both readable with
        // them but count as two formats, which several tests below depend on.
        DateParser::setDateFormats({QVariantMap{{QStringLiteral("formatString"), QStringLiteral("dd.MM.yyyy")}},
                                    QVariantMap{{QStringLiteral("formatString"), QStringLiteral("yyyy-MM-dd")}},
                                    QVariantMap{{QStringLiteral("formatString"), QStringLiteral("MM.yyyy")}},
                                    QVariantMap{{QStringLiteral("formatString"), QStringLiteral("yyyy")}}});
        // Dates cached under an earlier test's patterns must not answer for the new ones, so the
        // cache is dropped and the formatters are rebuilt after the patterns are set.
        DateParser::resetDateCache();
        DateParser::rebuildDateFormatters();
    }
    // The order matters. The close question must have its answer, DontSave, before the controller
    // is reset, because the tests leave unsaved persons behind; only after that may the answer be
    // cleared. The base class is torn down last.
    void TearDown() override
    {
        GedcomSavePanel::setAnswerForTesting({});
        PartialGedcomExport::setCharacterSetQuestionForTesting({});
        MyDocument::setGedcomFileChooserForTesting({});
        GedcomImporterWarningSheet::setSavePanelForTesting({});
        AdressBookImportDialog::setFileChooserForTesting({});
        MyDocumentController::setGedcomSavePanelForTesting({});
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        m_controller.reset();
        MyDocument::setCloseQuestionForTesting({});
        DateParser::resetDateCache();
        ShellTest::TearDown();
    }

    ManagedObjectContext* context() const { return m_document->managedObjectContext(); }

    // The last name is the same for everybody, which is why the character set test expects "Łukasz
    // Test". Without a birth date none is set, so that person adds nothing to a date survey.
    // Pending changes are left to the caller, who can add several persons first.
    Person* person(const QString& first, const QString& birth = {})
    {
        auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
        p->setNameParts(first, QStringLiteral("Test"), {}, {}, {});
        if (!birth.isEmpty())
            p->setBirthDate(birth);
        return p;
    }
    // The children are copied into a list of the base type because a QList of Person pointers does
    // not convert to one of ManagedObject pointers. Pending changes are processed here, so callers
    // need not do it for the persons made just before.
    void family(Person* man, Person* woman, const QList<Person*>& children)
    {
        QList<ManagedObject*> kids(children.begin(), children.end());
        ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, kids);
        context()->processPendingChanges();
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Declared before the controller and so destroyed after it; the folder goes with everything in
    // it.
    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
    // Not owned by the fixture, and not to be used once TearDown has reset the controller.
    MyDocument* m_document = nullptr;
    // Filled by the presenter set in SetUp. No test empties it, so an expected size counts all
    // errors since the test began.
    QList<Error> m_errors;
};

// Sorted, so expected lists can be written alphabetically and do not depend on the order in which
// persons are collected.
QStringList names(const QList<Person*>& persons)
{
    QStringList list;
    for (Person* p : persons)
        list << p->firstName();
    list.sort();
    return list;
}

// The same for lists of the base type. The cast is unchecked, so the list must hold nothing but
// persons.
QStringList names(const QList<ManagedObject*>& persons)
{
    QStringList list;
    for (ManagedObject* p : persons)
        list << static_cast<Person*>(p)->firstName();
    list.sort();
    return list;
}

} // namespace

TEST_F(DatabaseSheetsTest, TheLabelsSheetListsTheLabelsAndTellsOfEveryChange)
{
    // Adding, typing a title and closing bring this to 2 in the first sheet; in the second,
    // remove() makes it 3 and Escape 4.
    int changes = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        EditLabelsSheet::LabelsChangedNotification, nullptr, [&](const Notification&) { ++changes; });
    auto* sheet = new EditLabelsSheet(context());
    // A new untitled document already has three labels, so the one added below makes four.
    EXPECT_EQ(sheet->labelsArrayController()->arrangedObjects().size(), 3);
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(m_document->windowForSheet()));
    sheet->add();
    EXPECT_EQ(ContextLabels::allLabelsInContext(context()).size(), 4);
    EXPECT_EQ(sheet->labelsArrayController()->arrangedObjects().size(), 4);
    // A title typed into the table goes into the label.
    const QVariantList selected = sheet->labelsArrayController()->selectedObjects();
    // add() leaves the new label selected, which is how the test gets hold of it. Its row is then
    // asked for, not assumed to be the last.
    ASSERT_EQ(selected.size(), 1);
    const int row = sheet->labelsArrayController()->rowOfObject(selected.first());
    // Column 1 takes the title. The edit is checked by looking the title up in the context, not by
    // reading the table again.
    EXPECT_TRUE(sheet->labelsArrayController()->setData(sheet->labelsArrayController()->index(row, 1), QStringLiteral("Checked")));
    EXPECT_NE(ContextLabels::labelWithTitle(context(), QStringLiteral("Checked")), nullptr);
    sheet->close();
    EXPECT_EQ(changes, 2);
    // Remove also tells, once per use.
    auto* again = new EditLabelsSheet(context());
    ASSERT_TRUE(again->openAsSheetModalForWindow(m_document->windowForSheet()));
    // Which label stands in row 0 does not matter here; only the count is checked, from 4 back to
    // 3.
    again->labelsArrayController()->setSelectionIndexes({0});
    again->remove();
    EXPECT_EQ(ContextLabels::allLabelsInContext(context()).size(), 3);
    EXPECT_EQ(changes, 3);
    again->sheet()->reject(); // Escape
    // Escape takes the dialog's reject path instead of close(), and observers must hear of it all
    // the same.
    EXPECT_EQ(changes, 4);
}

TEST_F(DatabaseSheetsTest, TheDateSurveyFindsMixedFormatsAndUnreadableDates)
{
    struct Case
    {
        const char* name;
        QStringList dates;
        bool mixed;
        QStringList invalid;
        bool standardPatterns = false;
    };
    // For example, 12.01.1900 fits dd.MM.yyyy and 1901-02-13 fits yyyy-MM-dd, so that row is
    // mixed. 1850 and 03.1870 fit only the patterns without a day and do not count as further
    // formats.
    const QList<Case> cases = {
        {"one full format", {QStringLiteral("12.01.1900"), QStringLiteral("13.02.1901")}, false, {}},
        {"two full formats", {QStringLiteral("12.01.1900"), QStringLiteral("1901-02-13")}, true, {}},
        {"a year alone takes no part", {QStringLiteral("12.01.1900"), QStringLiteral("1850"), QStringLiteral("03.1870")}, false, {}},
        {"unreadable is listed", {QStringLiteral("12.01.1900"), QStringLiteral("in the spring")}, false, {QStringLiteral("in the spring")}},
        // With the standard patterns, as GEDCOM files are read (these rows come last): dual years are
        // dates, and "MAY", short and long name alike, is no second format.
        {"dual years", {QStringLiteral("16 JAN 1725/26"), QStringLiteral("3 MAR 1750"), QStringLiteral("12 MAY 1699/00"), QStringLiteral("1716/17")}, false, {}, true},
        {"long and short month names", {QStringLiteral("12 MAY 1900"), QStringLiteral("3 JUNE 1901"), QStringLiteral("4 JUL 1902")}, false, {}, true},
        {"names and numbers", {QStringLiteral("12 MAY 1900"), QStringLiteral("04.07.1902")}, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing sets the fixture's patterns again within the loop, so a row without this flag
        // placed after one with it would be read with the wrong patterns.
        if (c.standardPatterns)
            DateParser::setStandardDateFormats();
        // All rows share one document. Persons left from the row before would bring their dates
        // into this survey.
        for (ManagedObject* p : ContextPersons::allPersonsInContext(context()))
            context()->deleteObject(p);
        for (const QString& date : c.dates)
            person(QStringLiteral("P"), date);
        context()->processPendingChanges();
        const auto survey = GedcomImporterWarningSheet::surveyDatesInManagedObjectContext(context());
        EXPECT_EQ(survey.moreThanOneFormatUsed, c.mixed);
        QStringList invalid;
        // Each record must carry the date as it was typed and a description of the object it
        // belongs to, so that the user can find it.
        for (const QVariant& record : survey.invalidDates) {
            invalid << record.toMap().value(QStringLiteral("date")).toString();
            EXPECT_FALSE(record.toMap().value(QStringLiteral("objectDescription")).toString().isEmpty());
        }
        EXPECT_EQ(invalid, c.invalid);
    }
}

TEST_F(DatabaseSheetsTest, TheWarningSheetOpensOnlyWithSomethingToTell)
{
    person(QStringLiteral("A"), QStringLiteral("12.01.1900"));
    context()->processPendingChanges();
    // The guarded pointer turns null when the sheet is deleted, which is what must happen when it
    // has nothing to tell.
    QPointer<GedcomImporterWarningSheet> quiet = new GedcomImporterWarningSheet(nullptr, m_document->window());
    quiet->prepareOpenWithManagedObjectContext(context());
    EXPECT_FALSE(quiet->openSheetIfNeccessary());
    // deleteLater() takes effect only when its event is delivered. No event loop runs here, so the
    // deferred deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(quiet.isNull());

    // Together with 12.01.1900 this makes two full formats, reason enough for the sheet to open.
    person(QStringLiteral("B"), QStringLiteral("1900-01-13"));
    context()->processPendingChanges();
    auto* mixed = new GedcomImporterWarningSheet(nullptr, m_document->window());
    mixed->prepareOpenWithManagedObjectContext(context());
    // Nothing was imported, so there are no dropped lines to save, although the mixed dates alone
    // open the sheet.
    EXPECT_FALSE(mixed->saveDroppedLinesAsTXTButton()->isEnabled());
    EXPECT_TRUE(mixed->openSheetIfNeccessary());
    EXPECT_TRUE(mixed->sheet()->isVisible());
    EXPECT_FALSE(mixed->moreThanOneDateUsedWarningView()->isHidden());
    mixed->commitSheet();
}

// The window a GEDCOM import makes starts, as every new window, with the keyboard in its functions
// list, not on the first header button.
TEST_F(DatabaseSheetsTest, AWindowMadeByAGedcomImportStartsWithTheKeyboardInItsFunctionsList)
{
    writeAll(path(QStringLiteral("Plain.ged")), "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n0 TRLR\n");
    // Accepts the proposed place for the new database, so no panel waits for an answer.
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    // The untitled document is the yardstick for the imported one. Both are open before the first
    // pass, so each window has to be activated before its focus is checked.
    for (MyDocument* document : {m_document, m_controller->openDocumentWithContentsOfURL(
                                                 QUrl::fromLocalFile(path(QStringLiteral("Plain.ged"))), true)}) {
        ASSERT_NE(document, nullptr);
        QWidget* window = document->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // The window's own focus widget is the one that would get the keys; the application's is
        // the one that has them now. The second check needs the window to be active.
        EXPECT_EQ(window->focusWidget(), static_cast<QWidget*>(document->functionsList()));
        EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(document->functionsList()));
    }
}

TEST_F(DatabaseSheetsTest, AGedcomImportReportsItsDroppedLinesAndSavesThem)
{
    // 12.01.1900 and 1901-03-04 make the formats mixed, and "in the spring" cannot be read as a
    // date. The escaped bytes in the ROMN line are the UTF-8 form of ö.
    writeAll(path(QStringLiteral("Report.ged")), "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Jörg /Müller/\n1 _SHOESIZE 44\n"
                                                 "1 BIRT\n2 DATE 12.01.1900\n2 PEDI birth\n2 AGNC\n2 ROMN J\xc3\xb6rg\n0 @I2@ INDI\n"
                                                 "1 NAME Anna /Müller/\n1 BIRT\n2 DATE 1901-03-04\n1 DEAT\n2 DATE in the spring\n0 TRLR\n");
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Report.ged"))), true);
    ASSERT_NE(document, nullptr);
    // Opening returns only the document, so the sheet is looked for below the dialogs that belong
    // to its window.
    GedcomImporterWarningSheet* sheet = nullptr;
    for (QDialog* dialog : document->window()->findChildren<QDialog*>())
        if (auto* found = dialog->findChild<GedcomImporterWarningSheet*>())
            sheet = found;
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->sheet()->isVisible());
    EXPECT_TRUE(sheet->moreThanOneFormatUsed());
    // Other programs' own tags are listed too: nothing is dropped without a word.
    EXPECT_EQ(sheet->droppedLinesController()->content().size(), 4);
    EXPECT_TRUE(sheet->saveDroppedLinesAsTXTButton()->isEnabled());

    // The name has no suffix; the sheet has to add it, and the text is read back from dropped.txt.
    // The comparison is byte for byte, so encoding and line ends count as well.
    GedcomImporterWarningSheet::setSavePanelForTesting([this] { return path(QStringLiteral("dropped")); });
    sheet->saveDroppedLines();
    // Both lists the sheet shows, with line feeds.
    EXPECT_EQ(readAll(path(QStringLiteral("dropped.txt"))), readAll(QStringLiteral(SHELL_TEST_DATA_DIR "/dropped_lines.txt")));
    EXPECT_TRUE(m_errors.isEmpty());

    // A place that cannot be written is reported, and nothing half-written is left.
    GedcomImporterWarningSheet::setSavePanelForTesting([this] { return path(QStringLiteral("missing/folder/dropped.txt")); });
    sheet->saveDroppedLines();
    // The list was empty after the first save, so this one error comes from the failed save.
    ASSERT_EQ(m_errors.size(), 1);
    // The missing folder must not be created on the way to the failure either.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("missing"))));

    // The real panel starts in the folder chosen last and remembers the one chosen now.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("reports")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("elsewhere")));
    // Gives the panel a known start. Choosing a file in "elsewhere" must then replace this value.
    defaults().setObject(path(QStringLiteral("reports")), QStringLiteral("fileDialogLastFolder"));
    // Without the hook the real file dialog opens, and saveDroppedLines() does not return before
    // it is closed. The timers below fire inside the dialog's own event loop.
    GedcomImporterWarningSheet::setSavePanelForTesting({});
    QString shownFolder;
    // The dialog does not exist yet when the timer starts, so it is looked for every 20 ms until
    // it is visible.
    QTimer drive;
    drive.setInterval(20);
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before the dialog is accepted, so a later tick cannot drive it a second time.
        drive.stop();
        shownFolder = dialog->directory().absolutePath();
        // Typed as a path into the name field (selectFile leaves a focused field as it is).
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            field->setText(path(QStringLiteral("elsewhere/again")));
        // QFileDialog makes accept() protected. Called through QDialog, where it is public, the
        // virtual call still reaches the file dialog's version.
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own accept, as its Save button
    });
    drive.start();
    QTimer giveUp; // a dialog that was not driven fails the test instead of hanging
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    // Ten seconds at most: the call below is blocked until one of the two timers closes the
    // dialog.
    giveUp.start(10000);
    sheet->saveDroppedLines();
    EXPECT_EQ(shownFolder, path(QStringLiteral("reports")));
    // The real panel's path gets its suffix too, and saving again writes the same text as the
    // first time.
    EXPECT_EQ(readAll(path(QStringLiteral("elsewhere/again.txt"))), readAll(path(QStringLiteral("dropped.txt"))));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("fileDialogLastFolder")), path(QStringLiteral("elsewhere")));
    sheet->commitSheet();
}

TEST_F(DatabaseSheetsTest, AnImportOfManyUnknownLinesListsTheFirstOfEachTagAndCountsTheRest)
{
    // A file of far more unknown lines than anyone reads: the sheet lists the first of the tag and
    // a row counting the others, and the text file says how many each tag had.
    const int lines = 5000;
    QByteArray file = "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Anna /Berg/\n";
    // The values run from 0 to 4999, so the number in a line tells its place among the lines of
    // this tag.
    for (int i = 0; i < lines; ++i)
        file += "1 ZZZZ value " + QByteArray::number(i) + '\n';
    file += "0 TRLR\n";
    writeAll(path(QStringLiteral("Many.ged")), file);
    MyDocumentController::setGedcomSavePanelForTesting([](const QString& proposed) { return proposed; });
    MyDocument* document = m_controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path(QStringLiteral("Many.ged"))), true);
    ASSERT_NE(document, nullptr);
    GedcomImporterWarningSheet* sheet = nullptr;
    for (QDialog* dialog : document->window()->findChildren<QDialog*>())
        if (auto* found = dialog->findChild<GedcomImporterWarningSheet*>())
            sheet = found;
    ASSERT_NE(sheet, nullptr);
    const QVariantList rows = sheet->droppedLinesController()->content();
    // One row for each line shown, plus the row that counts the others.
    ASSERT_EQ(rows.size(), GedcomImportReport::LinesShownPerTag + 1);
    EXPECT_EQ(rows.front().toMap().value(QStringLiteral("content")).toString(), QStringLiteral("value 0"));
    const QVariantMap more = rows.back().toMap();
    EXPECT_EQ(more.value(QStringLiteral("tagString")).toString(), QStringLiteral("ZZZZ"));
    // The number is formatted by the locale here as well, so the check holds whatever group
    // separator is in use. This row counts only the lines not listed, while the text file below
    // gives the total of 5000.
    EXPECT_TRUE(more.value(QStringLiteral("content")).toString().contains(QLocale().toString(lines - GedcomImportReport::LinesShownPerTag)));
    GedcomImporterWarningSheet::setSavePanelForTesting([this] { return path(QStringLiteral("many")); });
    sheet->saveDroppedLines();
    const QString text = QString::fromUtf8(readAll(path(QStringLiteral("many.txt"))));
    EXPECT_TRUE(text.contains(QStringLiteral("ZZZZ: ") + QLocale().toString(lines))) << text.right(300).toStdString();
    // Counted from 0, "value 99" is the hundredth line and the last one written out.
    EXPECT_TRUE(text.contains(QStringLiteral("value 99")));
    // The line feed belongs to the check: without it, "value 100" would also match the beginning
    // of a line such as "value 1000".
    EXPECT_FALSE(text.contains(QStringLiteral("value 100\n")));
    GedcomImporterWarningSheet::setSavePanelForTesting({});
    sheet->commitSheet();
}

TEST_F(DatabaseSheetsTest, TheFullExportPassesThePanelsChoices)
{
    person(QStringLiteral("Jürgen"), QStringLiteral("12.01.1900"));
    context()->processPendingChanges();
    // The answer stands in for the user: it sets the pop-ups, checks what the panel makes of them
    // and returns the chosen path. The checks run inside exportGedcomFile().
    GedcomSavePanel::setAnswerForTesting([this](GedcomSavePanel* panel) {
        panel->fileFormatPopUp()->setCurrentIndex(3);
        panel->dateFormatPopUp()->setCurrentIndex(1);
        panel->mediaPicturesPopUp()->setCurrentIndex(2);
        EXPECT_EQ(panel->encoding(), 30u);
        EXPECT_TRUE(panel->convertDatesToGEDCOMStandard());
        EXPECT_EQ(panel->mediaPicturesMode(), 2);
        EXPECT_EQ(panel->defaultSuffix(), QStringLiteral("ged"));
        // Again without a suffix; the file is expected as Whole.ged.
        return path(QStringLiteral("Whole"));
    });
    m_document->exportGedcomFile();
    const QByteArray bytes = readAll(path(QStringLiteral("Whole.ged")));
    // Stops here if nothing was written, since the checks below would then only repeat that one
    // failure.
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(bytes.contains("2 VERS MACINTOSH"));
    EXPECT_TRUE(bytes.contains("J\x9Frgen")); // ü in Mac OS Roman
    // 12.01.1900 must come out in the GEDCOM form. Upper case is applied first, so the spelling of
    // the month's letters is left open.
    EXPECT_TRUE(bytes.toUpper().contains("2 DATE 12 JAN 1900"));
    EXPECT_TRUE(m_errors.isEmpty());

    // The next export starts where this one went, though another kind of file was chosen elsewhere since.
    QDir(m_dir.path()).mkpath(QStringLiteral("pictures"));
    FileDialogs::noteChosenPath(path(QStringLiteral("pictures/scan.png")));
    QString startedIn;
    GedcomSavePanel::setAnswerForTesting([&](GedcomSavePanel* panel) {
        startedIn = panel->directory().absolutePath();
        // An empty path means the panel was cancelled. This run is only there to see in which
        // folder the panel starts.
        return QString();
    });
    m_document->exportGedcomFile();
    EXPECT_EQ(QDir::cleanPath(startedIn), QDir::cleanPath(QFileInfo(path(QStringLiteral("Whole.ged"))).absolutePath()));
    // The general start folder still points to the pictures: the export's own folder is kept apart
    // from it, and neither changes the other.
    EXPECT_EQ(QDir::cleanPath(FileDialogs::startFolder()), QDir::cleanPath(path(QStringLiteral("pictures"))));

    // An exporter failure is shown.
    GedcomSavePanel::setAnswerForTesting([this](GedcomSavePanel*) { return path(QStringLiteral("no/such/folder/x.ged")); });
    m_document->exportGedcomFile();
    // No error had been presented before this export, so the single entry is the one for the
    // missing folder.
    EXPECT_EQ(m_errors.size(), 1);
}

// Adding a file to an open database reports what it could not take, as importing it as a new
// database does, and surveys only the added dates.
TEST_F(DatabaseSheetsTest, AddGedcomFileShowsTheImportReport)
{
    Event* unreadable = nullptr;
    {
        Person* before = person(QStringLiteral("Before"));
        // An unreadable date that belongs to the database itself. A survey of the whole context
        // would list it, and the report for the added file must not.
        before->setBirthDate(QStringLiteral("sometime"));
        for (ManagedObject* event : before->toMany(QStringLiteral("events")))
            unreadable = dynamic_cast<Event*>(event);
        // Saving makes this event part of the stored database, in contrast to the events the
        // import adds below.
        ASSERT_TRUE(context()->save());
    }
    // Checks the setup: setting the birth date must have made an event, or the later check on
    // dates would prove nothing.
    ASSERT_TRUE(unreadable);
    const QString file = path(QStringLiteral("cousin.ged"));
    writeAll(file, "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Ann /Lee/\n1 BAPM\n2 RELI Catholic\n2 DATE around then\n"
                   "1 _CUSTOM kept quiet\n0 TRLR\n");
    MyDocument::setGedcomFileChooserForTesting([file](MyDocument*) { return file; });
    ASSERT_TRUE(m_document->addGedcomFile());
    GedcomImporterWarningSheet* sheet = m_document->lastImportReport();
    ASSERT_NE(sheet, nullptr);
    // Each row is written as tag@line so that it compares with the importer's own list. "1
    // _CUSTOM" is the eighth line of the file, hence _CUSTOM@8.
    QStringList rows;
    for (const QVariant& row : sheet->droppedLinesController()->content())
        rows << row.toMap().value(QStringLiteral("tagString")).toString() + u'@' + row.toMap().value(QStringLiteral("lineNumber")).toString();
    // What an import into a new database lists for the same file.
    auto package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(path(QStringLiteral("fresh.gnrpkg"))));
    // A result that tests true stands for an error here, so ASSERT_FALSE asks for success; the
    // same goes for importFileAtPath().
    ASSERT_FALSE(package->open());
    QStringList fresh;
    {
        // The importer works on the package's context, so it lives in a block of its own and is
        // gone before the package is closed.
        GedcomImporter importer(package->managedObjectContext());
        ASSERT_FALSE(importer.importFileAtPath(file));
        for (const GedcomImporterLine* line : importer.droppedLines())
            fresh << line->tagString() + u'@' + QString::number(line->lineNumber());
    }
    (void)package->close();
    EXPECT_EQ(rows, fresh);
    // The baptism's religion is kept with it; another program's own tag is listed.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("_CUSTOM@8")}));
    // The added baptism's date is listed; the database's own unreadable date is not.
    QStringList dates;
    for (const QVariant& row : sheet->invalidDates())
        dates << row.toMap().value(QStringLiteral("date")).toString();
    EXPECT_EQ(dates, QStringList{QStringLiteral("around then")});
    sheet->commitSheet();

    // A second file added before the database is saved: its report lists its own dates alone,
    // not the first file's, which are still unsaved new events too.
    const QString second = path(QStringLiteral("aunt.ged"));
    // Only the birth date is unreadable. The death date with its Julian calendar mark counts as a
    // date and must not be listed.
    writeAll(second, "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME Eva /Lee/\n1 BIRT\n2 DATE in the spring\n"
                     "1 DEAT\n2 DATE @#DJULIAN@ 5 MAR 1749\n0 TRLR\n");
    MyDocument::setGedcomFileChooserForTesting([second](MyDocument*) { return second; });
    ASSERT_TRUE(m_document->addGedcomFile());
    MyDocument::setGedcomFileChooserForTesting({});
    GedcomImporterWarningSheet* secondSheet = m_document->lastImportReport();
    ASSERT_NE(secondSheet, nullptr);
    // The list still holds the first report's dates and is used again for the second.
    dates.clear();
    for (const QVariant& row : secondSheet->invalidDates())
        dates << row.toMap().value(QStringLiteral("date")).toString();
    EXPECT_EQ(dates, QStringList{QStringLiteral("in the spring")});
    secondSheet->commitSheet();
}

// Latin-1 and ASCII cannot hold every letter: the export names the records and letters first, and
// writes UTF-8, the set as chosen, or nothing, as the user answers.
TEST_F(DatabaseSheetsTest, ExportInASetWithoutSomeLettersAsksFirst)
{
    person(QStringLiteral("Łukasz"));
    person(QStringLiteral("Jürgen"));
    context()->processPendingChanges();
    // Latin-1 has ü but not Ł, so format 4 asks about Łukasz alone; ASCII has neither letter, so
    // format 2 asks about both persons.
    const struct
    {
        int format;   // the panel's pop-up: UTF-8, UTF-16, ASCII, Mac OS Roman, Latin-1
        PartialGedcomExport::CharacterSetAnswer answer;
        QStringList asked;
        const char* charLine;   // null: nothing written
    } rows[] = {
        {4, PartialGedcomExport::UseUTF8, {QStringLiteral("Łukasz Test: Ł (U+0141)")}, "1 CHAR UTF-8"},
        {4, PartialGedcomExport::Replace, {QStringLiteral("Łukasz Test: Ł (U+0141)")}, "1 CHAR ANSI"},
        {2, PartialGedcomExport::Cancel, {QStringLiteral("Łukasz Test: Ł (U+0141)"), QStringLiteral("Jürgen Test: ü (U+00FC)")}, nullptr},
        {0, PartialGedcomExport::Cancel, {}, "1 CHAR UTF-8"},
    };
    // Gives each row a file of its own, set0.ged to set3.ged, so that a file written for an
    // earlier row cannot satisfy or spoil the check for this one.
    int run = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(run);
        const QString out = path(QStringLiteral("set%1.ged").arg(run++));
        GedcomSavePanel::setAnswerForTesting([&](GedcomSavePanel* panel) {
            panel->fileFormatPopUp()->setCurrentIndex(row.format);
            return out;
        });
        // Stays empty if the question is not asked. That is the case for UTF-8, so the Cancel in
        // the last row has no effect and the file is written.
        QStringList asked;
        PartialGedcomExport::setCharacterSetQuestionForTesting([&](const QStringList& lines) {
            asked = lines;
            return row.answer;
        });
        m_document->exportGedcomFile();
        // Both lists are sorted before they are compared, as the order of the records in the
        // question does not matter here.
        asked.sort();
        QStringList expected = row.asked;
        expected.sort();
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(QFile::exists(out), row.charLine != nullptr);
        if (row.charLine)
            EXPECT_TRUE(readAll(out).contains(row.charLine)) << readAll(out).left(300).toStdString();
    }
    EXPECT_TRUE(m_errors.isEmpty());
}

TEST_F(DatabaseSheetsTest, CollectorsReachEachPersonOnce)
{
    Person* grandpa = person(QStringLiteral("Grandpa"));
    Person* grandma = person(QStringLiteral("Grandma"));
    Person* father = person(QStringLiteral("Father"));
    Person* mother = person(QStringLiteral("Mother"));
    Person* child = person(QStringLiteral("Child"));
    Person* partner = person(QStringLiteral("Partner"));
    Person* grandchild = person(QStringLiteral("Grandchild"));
    Person* loner = person(QStringLiteral("Loner"));
    // Father and mother are siblings: pedigree collapse at the grandparents.
    family(grandpa, grandma, {father, mother});
    family(father, mother, {child});
    family(child, partner, {grandchild});

    using Row = PartialGedcomExportSelectedPerson;
    // The mode is a plain int so that the last row can pass 7, for which nobody may be collected,
    // not even the starting person.
    struct Case
    {
        Person* start;
        int mode;
        QStringList expected;
    };
    // The grandparents are reached through both father and mother but listed once. Descendants
    // leave out those who only married in: Grandma and Partner are missing from Grandpa's list.
    // Connected takes in the whole family and still leaves out Loner.
    const QList<Case> cases = {
        {child, Row::Alone, {QStringLiteral("Child")}},
        {child, Row::WithPartnersAndChildren, {QStringLiteral("Child"), QStringLiteral("Grandchild"), QStringLiteral("Partner")}},
        {loner, Row::WithPartnersAndChildren, {QStringLiteral("Loner")}},
        {child, Row::Ancestors, {QStringLiteral("Child"), QStringLiteral("Father"), QStringLiteral("Grandma"), QStringLiteral("Grandpa"), QStringLiteral("Mother")}},
        {grandpa, Row::Descendants, {QStringLiteral("Child"), QStringLiteral("Father"), QStringLiteral("Grandchild"), QStringLiteral("Grandpa"), QStringLiteral("Mother")}},
        {grandchild, Row::Connected, {QStringLiteral("Child"), QStringLiteral("Father"), QStringLiteral("Grandchild"), QStringLiteral("Grandma"), QStringLiteral("Grandpa"), QStringLiteral("Mother"), QStringLiteral("Partner")}},
        {child, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Row row(c.start);
        row.setExportMode(c.mode);
        const QList<Person*> persons = row.personsToExport();
        EXPECT_EQ(names(persons), c.expected);
        // A set drops duplicates, so equal sizes mean that no person was collected twice.
        EXPECT_EQ(QSet<Person*>(persons.begin(), persons.end()).size(), persons.size());
    }

    // A line of 20,000 generations: no recursion, so no stack to run out of.
    Person* top = person(QStringLiteral("Top"));
    Person* current = top;
    for (int i = 0; i < 20000; ++i) {
        Person* next = person(QStringLiteral("G"));
        // Called directly and not through family(), which would process the pending changes in
        // each of the 20,000 rounds. The second parent is null: a family of one parent and one
        // child.
        ContextFamily::createNewFamilyWithPersonAsMan(context(), current, nullptr, {next});
        current = next;
    }
    context()->processPendingChanges();
    Row deep(top);
    deep.setExportMode(Row::Descendants);
    // 20,000 descendants and the starting person herself.
    EXPECT_EQ(deep.personsToExport().size(), 20001);
}

TEST_F(DatabaseSheetsTest, ThePartialExportWritesTheUnionWithThePanelsChoices)
{
    Person* father = person(QStringLiteral("Father"), QStringLiteral("12.01.1900"));
    Person* mother = person(QStringLiteral("Mötter"));
    Person* child = person(QStringLiteral("Child"));
    // Has no family, so neither row below reaches this person, and the name must not appear in the
    // exported file.
    person(QStringLiteral("Stranger"));
    family(father, mother, {child});

    auto* sheet = new PartialGedcomExport(context());
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(m_document->windowForSheet()));
    SheetArrayController* available = sheet->availablePersonsController();
    EXPECT_EQ(available->arrangedObjects().size(), 4);
    // Case and accents do not matter to the search.
    sheet->availablePersonsSearchField()->setText(QStringLiteral("motter"));
    ASSERT_EQ(available->arrangedObjects().size(), 1);
    available->setSelectionIndexes({0});
    // The person moves out of the left list, so 3 of the 4 are left there once the search is
    // cleared.
    sheet->addToSelectedPersons();
    sheet->availablePersonsSearchField()->clear();
    EXPECT_EQ(available->arrangedObjects().size(), 3);
    // Selected by object, since the child's row in the list is not known here.
    available->setSelectedObjects({static_cast<ManagedObject*>(child)->variant()});
    sheet->addToSelectedPersons();
    ASSERT_EQ(sheet->selectedPersons().size(), 2);
    // Both rows reach the family: each person once.
    sheet->setExportModeForRow(0, PartialGedcomExportSelectedPerson::WithPartnersAndChildren);
    // Row 0 is Mötter with partner and child, row 1 is Child with both parents. Each row gives the
    // same three persons, so a plain sum would be 6 and the union is 3.
    sheet->setExportModeForRow(1, PartialGedcomExportSelectedPerson::Ancestors);
    EXPECT_EQ(names(sheet->personsToExport()), (QStringList{QStringLiteral("Child"), QStringLiteral("Father"), QStringLiteral("Mötter")}));

    // Cancelling the panel keeps the sheet.
    GedcomSavePanel::setAnswerForTesting([](GedcomSavePanel*) { return QString(); });
    // Watches the dialog through both exports: it must outlast the cancelled one and be deleted
    // after the one that writes a file.
    QPointer<QDialog> window = sheet->sheet();
    sheet->exportGedcom();
    EXPECT_TRUE(window && window->isVisible());

    GedcomSavePanel::setAnswerForTesting([this](GedcomSavePanel* panel) {
        panel->dateFormatPopUp()->setCurrentIndex(1);
        return path(QStringLiteral("Chosen.ged"));
    });
    sheet->exportGedcom();
    const QByteArray bytes = readAll(path(QStringLiteral("Chosen.ged")));
    EXPECT_TRUE(bytes.contains("1 CHAR UTF-8"));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Mötter").toUtf8()));
    EXPECT_TRUE(bytes.toUpper().contains("2 DATE 12 JAN 1900"));
    EXPECT_FALSE(bytes.contains("Stranger"));
    EXPECT_EQ(bytes.count("@ INDI"), 3);
    // The dialog is deleted later, not during the export, so the pending deletions are delivered
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    // Moving everyone over and back restores the list.
    auto* again = new PartialGedcomExport(context());
    // The rows 0 to 3, used for the left list first and then for the right one, which holds the
    // same four persons by then.
    QList<int> all;
    for (int i = 0; i < 4; ++i)
        all << i;
    again->availablePersonsController()->setSelectionIndexes(all);
    again->addToSelectedPersons();
    EXPECT_TRUE(again->availablePersonsController()->arrangedObjects().isEmpty());
    again->selectedPersonsController()->setSelectionIndexes(all);
    again->removeFromSelectedPersons();
    EXPECT_EQ(again->availablePersonsController()->arrangedObjects().size(), 4);
    // This one was not opened as a sheet, so no closing deletes it and the test has to.
    delete again;
}

TEST_F(DatabaseSheetsTest, ContactsFilesOfEveryVersionAreRead)
{
    // The first card has Latin-1 bytes in quoted-printable, FC for ü and F6 for ö, and a value
    // continued after "=" at the line end. The second has an escaped comma in a name. The fourth
    // has a group prefix, a colon inside a quoted parameter and a folded line that joins to "Roe".
    // The last uses bare line feeds.
    const QByteArray file =
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\n"
        "NOTE;ENCODING=QUOTED-PRINTABLE:first=\r\nsecond\r\nBDAY:1970-01-02\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane\\, Ann;;;\r\nBDAY:19851224\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Acme Ltd\r\nORG:Acme Ltd\r\nN:;;;;\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:4.0\r\nitem1.N;LANGUAGE=\"de:at\":Ro\r\n e;Adam;;;\r\nBDAY:--0412\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\nVERSION:4.0\nN:Zeta;Berta;;;\nEND:VCARD\n";
    const QList<VCardContact> contacts = VCardReader::contactsFromData(file);
    // Five cards give four contacts: the company's card has only empty name parts and is left out.
    ASSERT_EQ(contacts.size(), 4);
    EXPECT_EQ(contacts[0].lastName, QStringLiteral("Müller"));
    EXPECT_EQ(contacts[0].firstName, QStringLiteral("Jörg"));
    EXPECT_EQ(contacts[0].birthday, QDate(1970, 1, 2));
    EXPECT_EQ(contacts[1].firstName, QStringLiteral("Jane, Ann"));
    EXPECT_EQ(contacts[1].birthday, QDate(1985, 12, 24));
    EXPECT_EQ(contacts[2].lastName, QStringLiteral("Roe"));
    EXPECT_FALSE(contacts[2].birthday.isValid());
    // "--0412" has a day and a month but no year, which makes no valid QDate. The flag tells this
    // case from a card without a birthday.
    EXPECT_TRUE(contacts[2].birthdayHasNoYear);
    EXPECT_EQ(contacts[3].firstName, QStringLiteral("Berta"));
    EXPECT_FALSE(contacts[3].birthday.isValid());

    // Bounds: an endless line and more cards than allowed.
    QByteArray hostile = "BEGIN:VCARD\r\nN:" + QByteArray(VCardReader::MaximumLineLength + 10, 'x') + ";Long\r\nEND:VCARD\r\n";
    // A name line over the limit yields no contact at all, not one with a shortened name.
    EXPECT_TRUE(VCardReader::contactsFromData(hostile).isEmpty());
    QByteArray many;
    // Runs up to and including the limit, so there is exactly one card too many.
    for (qsizetype i = 0; i <= VCardReader::MaximumCards; ++i)
        many += "BEGIN:VCARD\nN:A;B\nEND:VCARD\n";
    bool truncated = false;
    // The contacts up to the limit are still returned; only the flag tells the caller that some
    // are missing.
    EXPECT_EQ(VCardReader::contactsFromData(many, &truncated).size(), VCardReader::MaximumCards);
    EXPECT_TRUE(truncated);
}

TEST_F(DatabaseSheetsTest, TickedContactsBecomePersonsInFileOrder)
{
    // The setting decides how a birthday is written into the person: 1980-05-06 becomes
    // 06.05.1980, a form the fixture's date patterns can read.
    defaults().setObject(QStringLiteral("dd.MM.yyyy"), QStringLiteral("dateFormatForDatePicker"));
    writeAll(path(QStringLiteral("contacts.vcf")),
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zimmer;Zoe;;;\r\nBDAY:1980-05-06\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:Company\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Adler;Anton;;;\r\nEND:VCARD\r\n");
    // Taken before either dialog runs, so both checks below compare with the same count.
    const qint64 before = ContextPersons::personCountInContext(context());

    // Nothing ticked: closing only.
    auto* idle = new AdressBookImportDialog(context(), path(QStringLiteral("contacts.vcf")));
    ASSERT_TRUE(idle->openAsSheetModalForWindow(m_document->windowForSheet()));
    idle->importPersons();
    EXPECT_EQ(ContextPersons::personCountInContext(context()), before);

    // Importing ended the first dialog's work, so a second one reads the same file again.
    auto* dialog = new AdressBookImportDialog(context(), path(QStringLiteral("contacts.vcf")));
    // The file has three cards, but the one with only a company is no person.
    ASSERT_EQ(dialog->persons().size(), 2u);
    // The table shows them by first name; the rows stay in file order.
    SheetArrayController* rows = dialog->personsArrayController();
    EXPECT_EQ(rows->data(rows->index(0, 1)).toString(), QStringLiteral("Anton"));
    EXPECT_EQ(dialog->persons()[0]->firstName, QStringLiteral("Zoe"));
    EXPECT_EQ(dialog->persons()[0]->birthDay, QStringLiteral("06.05.1980"));
    // A card without a birthday gives a null string, and the person made from it has no birth date
    // in the end.
    EXPECT_TRUE(dialog->persons()[1]->birthDay.isNull());
    // Column 0 holds the tick for the import. These are rows of the sorted table, so row 1 is Zoe
    // although she comes first in the file.
    for (int row = 0; row < 2; ++row)
        EXPECT_TRUE(rows->setData(rows->index(row, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_TRUE(rows->setData(rows->index(1, 3), Qt::Checked, Qt::CheckStateRole)); // Zoe is female
    ASSERT_TRUE(dialog->openAsSheetModalForWindow(m_document->windowForSheet()));
    dialog->importPersons();
    QList<ManagedObject*> persons = ContextPersons::allPersonsInContext(context());
    ASSERT_EQ(persons.size(), before + 2);
    Person* zoe = nullptr;
    Person* anton = nullptr;
    // Anyone not called Zoe is taken for Anton, which holds as long as the document had no persons
    // before the import.
    for (ManagedObject* object : persons) {
        auto* p = static_cast<Person*>(object);
        (p->firstName() == QStringLiteral("Zoe") ? zoe : anton) = p;
    }
    ASSERT_TRUE(zoe && anton);
    EXPECT_TRUE(zoe->isFemale());
    EXPECT_FALSE(anton->isFemale());
    EXPECT_EQ(zoe->birthDate(), QStringLiteral("06.05.1980"));
    EXPECT_TRUE(anton->birthDate().isEmpty());
}
