// Printing a report in the whole program, in this process, while the user goes on: the print runs to
// a whole PDF or is cancelled cleanly whatever happens to its pane and window, shows its progress at
// once, and a PDF file holds the report's text.
#include "program/ProgramStartup.h"
#include "TestSupport.h"

#include "panes/PathPaneContainerController.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/ReportPanes.h"
#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/ReportPrintJob.h"
#include "reportpanes/ReportView.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/BackgroundPrintJobs.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

// The tests start a Program on a package made from a generated family, pick a pane through the
// functions list and poll with eventually() until it stands. Print, quit and close questions are
// answered by hooks that SetUp installs and TearDown clears; m_printTo and m_quitAnswer steer
// them. Running jobs, the progress dialog, gathered errors and the PDF read back from disk then
// show the outcome. The environment is set during static initialisation, before main() runs. Print
// jobs outlive panes and windows, so the tests wait for the job list to empty before they judge a
// print.
constexpr int kLong = 90000; // CI machines are slow and shared
// Has to match the given name and surname that writeGedcom gives person W, because
// showPersonReport finds the man by his full name.
const QString kName = QStringLiteral("Walter Printwell");

// A function-local static is built on first use, so the folder exists already when s_processReady
// asks for it during static initialisation. It is removed when the process ends.
QTemporaryDir& freshHome()
{
    static QTemporaryDir home;
    return home;
}

// The initialiser runs before main(), so the variables are in place before prepareProcess and
// before any test. The last argument of setenv decides who wins: HOME and XDG_RUNTIME_DIR are
// replaced (1), while a platform or sandbox setting from the caller is kept (0).
const bool s_processReady = [] {
    const QString home = freshHome().path();
    setenv("HOME", qPrintable(home), 1);
    QDir(home).mkpath(QStringLiteral("runtime"));
    // A runtime directory has to be accessible to its owner alone; Qt complains about one with
    // wider permissions.
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(home + QStringLiteral("/runtime")), 1);
    if (getenv("DISPLAY") && *getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ProgramStartup::prepareProcess();
    return true;
}();

// Waiting this way keeps the event loop turning, so page loads, timers and print jobs go on
// meanwhile. The timeout is an upper bound and not a delay: the call returns true as soon as the
// condition holds, and false once the time is up.
bool eventually(const std::function<bool()>& condition, int timeout = kLong)
{
    return QTest::qWaitFor(condition, timeout);
}

// A family around one man whose report runs over three pages: parents, a wife, children and
// grandchildren with their events, and a long note.
QString writeGedcom(const QString& folder)
{
    // The text is built record by record, and a line belongs to the last level 0 record before it,
    // so the order of the appends matters. The result is the path of the file, or an empty string
    // when it can't be opened for writing.
    QString ged = QStringLiteral("0 HEAD\n1 SOUR PrintTest\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n");
    // Appends one INDI record. An empty famc, fams or note leaves its lines out, so founders such
    // as F and M have no parents' family.
    auto person = [&](const QString& id, const QString& given, const QString& surname, const char* sex, int born,
                      const QString& famc, const QStringList& fams, const QString& note = {}) {
        ged += QStringLiteral("0 @%1@ INDI\n1 NAME %2 /%3/\n1 SEX %4\n").arg(id, given, surname, QLatin1String(sex));
        ged += QStringLiteral("1 BIRT\n2 DATE 12 MAR %1\n2 PLAC Tilston, Cheshire, England\n").arg(born);
        ged += QStringLiteral("1 OCCU Wheelwright and carpenter\n");
        // People born before 1900 get a death 71 years after their birth: Walter, born 1850, dies
        // in 1921. The grandchildren, born from 1900 on, get none.
        if (born < 1900)
            ged += QStringLiteral("1 DEAT\n2 DATE 3 JUN %1\n2 PLAC Malpas, Cheshire, England\n").arg(born + 71);
        if (!famc.isEmpty())
            ged += QStringLiteral("1 FAMC @%1@\n").arg(famc);
        for (const QString& family : fams)
            ged += QStringLiteral("1 FAMS @%1@\n").arg(family);
        if (!note.isEmpty()) {
            ged += QStringLiteral("1 NOTE ") + note.left(200) + QLatin1Char('\n');
            // The note is cut into pieces of 200 characters: the first goes on the NOTE line, the
            // others on CONC lines, which GEDCOM joins without adding anything. A note of 450
            // characters would give 200, 200 and 50.
            for (qsizetype at = 200; at < note.size(); at += 200)
                ged += QStringLiteral("2 CONC ") + note.mid(at, 200) + QLatin1Char('\n');
        }
    };
    QString note;
    // This text is what makes the report long enough for the tests that expect three pages, and
    // its phrase about the parish cart is searched for in the PDFs. The sixty rounds go through
    // the years 1860 to 1889 twice.
    for (int i = 0; i < 60; ++i)
        note += QStringLiteral("In the year %1 he mended the wheels of the parish cart and kept the account book of the "
                               "village smithy, where every entry is written in his careful hand. ")
                    .arg(1860 + i % 30);
    person(QStringLiteral("F"), QStringLiteral("Thomas"), QStringLiteral("Printwell"), "M", 1821, {}, {QStringLiteral("P")});
    person(QStringLiteral("M"), QStringLiteral("Mary"), QStringLiteral("Ashby"), "F", 1824, {}, {QStringLiteral("P")});
    person(QStringLiteral("W"), QStringLiteral("Walter"), QStringLiteral("Printwell"), "M", 1850, QStringLiteral("P"),
           {QStringLiteral("W1")}, note);
    person(QStringLiteral("S"), QStringLiteral("Sarah"), QStringLiteral("Bennet"), "F", 1853, {}, {QStringLiteral("W1")});
    QStringList children;
    // Children with an even number are men and those with an odd number women; partner X gets the
    // other sex and is born a year later. C0 is a man of 1875 with partner X0 of 1876, C1 a woman
    // of 1877 with partner X1 of 1878.
    for (int c = 0; c < 5; ++c) {
        const QString id = QStringLiteral("C%1").arg(c);
        children << id;
        person(id, QStringLiteral("Child%1").arg(QChar(u'A' + c)), QStringLiteral("Printwell"), c % 2 ? "F" : "M", 1875 + c * 2,
               QStringLiteral("W1"), {QStringLiteral("G%1").arg(c)});
        person(QStringLiteral("X%1").arg(c), QStringLiteral("Partner%1").arg(QChar(u'A' + c)), QStringLiteral("Hale"),
               c % 2 ? "M" : "F", 1876 + c * 2, {}, {QStringLiteral("G%1").arg(c)});
        // Births run from 1900 (c 0, g 0) to 1910 (c 4, g 2: 1900 + 8 + 2).
        for (int g = 0; g < 3; ++g)
            person(QStringLiteral("Y%1%2").arg(c).arg(g), QStringLiteral("Grand%1%2").arg(QChar(u'A' + c)).arg(g),
                   QStringLiteral("Printwell"), g % 2 ? "F" : "M", 1900 + c * 2 + g, QStringLiteral("G%1").arg(c), {});
    }
    // The family records repeat the links of the persons from the other side: W names P as FAMC,
    // and P names W as CHIL. Both directions have to agree when an id changes.
    ged += QStringLiteral("0 @P@ FAM\n1 HUSB @F@\n1 WIFE @M@\n1 CHIL @W@\n1 MARR\n2 DATE 1848\n2 PLAC Tilston, Cheshire, England\n");
    ged += QStringLiteral("0 @W1@ FAM\n1 HUSB @W@\n1 WIFE @S@\n1 MARR\n2 DATE 4 MAY 1874\n2 PLAC Malpas, Cheshire, England\n");
    // These lines join family W1 because its record was the last one opened; a record put in
    // between would take the children over.
    for (const QString& child : children)
        ged += QStringLiteral("1 CHIL @%1@\n").arg(child);
    for (int c = 0; c < 5; ++c) {
        // Keeps HUSB a man and WIFE a woman, in step with the sexes given above: G0 has C0 as
        // husband and X0 as wife, G1 has X1 as husband and C1 as wife.
        const bool husband = c % 2 == 0;
        ged += QStringLiteral("0 @G%1@ FAM\n1 HUSB @%2@\n1 WIFE @%3@\n").arg(c)
                   .arg(husband ? QStringLiteral("C%1").arg(c) : QStringLiteral("X%1").arg(c))
                   .arg(husband ? QStringLiteral("X%1").arg(c) : QStringLiteral("C%1").arg(c));
        for (int g = 0; g < 3; ++g)
            ged += QStringLiteral("1 CHIL @Y%1%2@\n").arg(c).arg(g);
    }
    ged += QStringLiteral("0 TRLR\n");
    const QString path = QDir(folder).filePath(QStringLiteral("printwell.ged"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The data is flushed when the local file object is destroyed on return, so the caller can
    // open the path at once.
    file.write(ged.toUtf8());
    return path;
}

// One run of the program inside the test process. Its scope is the run's lifetime: a second
// Program made after the first has gone stands for starting the program again.
struct Program
{
    explicit Program(const QStringList& arguments)
    {
        ProgramStartup::nameApplication();
        ProgramStartup::launch(controller, arguments, new ApplicationInstanceChannel);
    }
    // The controller is told about the end while it is still whole; the member itself is destroyed
    // after this body.
    ~Program() { controller.applicationWillTerminate(); }
    MyDocumentController controller;
};

// Gives null for no document as well as for more than one, so it can be polled while a database is
// still opening. The controller keeps ownership, and the pointer must not be used once the
// document has closed.
MyDocument* onlyDocument(MyDocumentController& controller)
{
    return controller.documents().size() == 1 ? controller.documents().front().get() : nullptr;
}

// Goes through the same list the user clicks in: the category is selected first, then the item in
// it. It looks in the reports category alone, which is why the test with four windows selects its
// panes itself.
void choose(MyDocument* document, const char* function)
{
    MainWindowFunctionsList* list = document->functionsList();
    MainWindowFunctionsListCategory* category = list->categoryForIdentifier(QStringLiteral("reportsCategory"));
    list->setSelectedCategory(category);
    list->setSelectedItem(category->itemForFunctionIdentifier(QString::fromLatin1(function)));
}

// Looks once and doesn't wait, so it serves as a condition for eventually(). The pane comes back
// when the document is open, its current pane is of the wanted type and the view has finished
// loading valid HTML; otherwise the result is null, also while another pane is still being
// replaced.
template<typename Pane>
Pane* shownReport(MyDocument* document)
{
    if (!document || document->isClosed())
        return nullptr;
    auto* pane = dynamic_cast<Pane*>(document->pathPaneContainerController()->currentPaneController());
    auto* view = pane ? dynamic_cast<ReportView*>(pane->reportView()) : nullptr;
    return view && view->hasValidHTMLString() && !view->isLoading() ? pane : nullptr;
}

QProgressDialog* visibleProgress()
{
    // The dialog is searched among the top-level widgets by its object name, not below a database
    // window, because it may outlive that window. A hidden one doesn't count.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QProgressDialog*>(top);
            dialog && dialog->objectName() == QLatin1String("reportPrintProgress") && dialog->isVisible())
            return dialog;
    return nullptr;
}

// What a finished print left: its pages, its text, its size.
struct PrintedFile
{
    // Zero pages stands for a file that is missing or can't be loaded, so one check on the page
    // count covers those failures too.
    int pages = 0;
    QString text;
    qint64 size = 0;
};

PrintedFile readPrinted(const QString& path)
{
    PrintedFile printed;
    QPdfDocument pdf;
    if (!QFile::exists(path) || pdf.load(path) != QPdfDocument::Error::None)
        return printed;
    printed.pages = pdf.pageCount();
    printed.size = QFileInfo(path).size();
    // Pages are joined with a line break, so a phrase that runs over a page boundary is not found
    // in the text.
    for (int page = 0; page < pdf.pageCount(); ++page)
        printed.text += pdf.getAllText(page).text() + QLatin1Char('\n');
    return printed;
}

// What the user does while a print runs. The two quitting cases differ in the answer given to the
// question about running prints.
enum class Interruption { SwitchPane, CloseWindow, QuitAndCancel, QuitWhenDone };

// Text for the failure trace. The return after the switch serves values outside the enumerators.
const char* name(Interruption interruption)
{
    switch (interruption) {
    case Interruption::SwitchPane: return "switch pane";
    case Interruption::CloseWindow: return "close window";
    case Interruption::QuitAndCancel: return "quit, cancel printing";
    case Interruption::QuitWhenDone: return "quit when done";
    }
    return "";
}

// Holds the work folder and the answers to the program's questions. googletest builds a new object
// for each test, so the counters, the errors and the folder start empty.
class Printing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves SetUp here and the test body doesn't run, but TearDown still does; it just
        // resets hooks, which needs nothing from the lines below.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(m_work.isValid());
        // Closing a changed document would otherwise wait for an answer nobody gives. It also
        // means that changes are dropped, so what a later run needs has to be saved explicitly.
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        // Stands in for the print dialog and sends the output to a PDF file. m_printTo is read
        // when the panel is asked for, so a test sets it after SetUp but before it prints.
        MyDocument::setPrintPanelForTesting([this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(m_printTo);
            return true;
        });
        ReportPanesSupport::setErrorSinkForTesting(
            [this](const QString& message, const QString& detail) { m_errors << message + QLatin1Char(' ') + detail; });
        // Counts the questions and reads m_quitAnswer at that moment, so a test can change the
        // answer between two runs of the program.
        BackgroundPrintJobs::setQuitQuestionForTesting([this](const QStringList&) {
            ++m_quitQuestions;
            return m_quitAnswer;
        });
        m_package = QDir(m_work.path()).filePath(QStringLiteral("Printwell.gnrpkg"));
        // The work folder belongs to the fixture object, so each test imports the family into a
        // package of its own and no state of a window or pane carries over from another test.
        if (!QFile::exists(m_package)) {
            const QString ged = writeGedcom(m_work.path());
            ASSERT_FALSE(ged.isEmpty());
            // Names the package the imported GEDCOM file is stored in; the hook is needed for this
            // import alone and is taken out again below.
            MyDocumentController::setGedcomSavePanelForTesting([this](const QString&) { return m_package; });
            Program program(QStringList{ged});
            ASSERT_TRUE(eventually([&] { return onlyDocument(program.controller) != nullptr; }));
            // Has to come before closing, because the close question is answered with DontSave.
            ASSERT_TRUE(onlyDocument(program.controller)->saveDocument());
            ASSERT_TRUE(program.controller.closeAllDocuments());
            MyDocumentController::setGedcomSavePanelForTesting({});
            settle();
        }
        ASSERT_TRUE(QFile::exists(m_package));
    }
    // Runs after a failed assertion too. Several hooks capture this fixture, which is about to be
    // destroyed, and the drawing mode holds for the whole process, so both are reset before the
    // next test.
    void TearDown() override
    {
        ReportPrintJob::setDrawFilesLikePrintersForTesting(false);
        BackgroundPrintJobs::setQuitQuestionForTesting({});
        ReportPanesSupport::setErrorSinkForTesting({});
        MyDocument::setPrintPanelForTesting({});
        MyDocument::setCloseQuestionForTesting({});
    }

    // processEvents() alone doesn't carry out deleteLater() calls, so those are sent first. Checks
    // that a window or dialog has really gone depend on this.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Opens the database and shows the person report of its man.
    MyDocument* openPersonReport(Program& program)
    {
        // Null means that the document, its window or the report's pane didn't appear in time;
        // callers assert on the result.
        if (!eventually([&] { return onlyDocument(program.controller) != nullptr; }))
            return nullptr;
        MyDocument* document = onlyDocument(program.controller);
        if (!QTest::qWaitForWindowExposed(document->window(), TestSupport::HangGuardMs))
            return nullptr;
        return showPersonReport(document);
    }

    // Shows the person report of the man in `document`'s window.
    MyDocument* showPersonReport(MyDocument* document)
    {
        choose(document, "PersonReport");
        // The pane is replaced through the event loop, so it is polled for and then fetched once
        // more outside the condition.
        if (!eventually([&] { return dynamic_cast<PersonReportPane*>(document->pathPaneContainerController()->currentPaneController()); }))
            return nullptr;
        auto* pane = dynamic_cast<PersonReportPane*>(document->pathPaneContainerController()->currentPaneController());
        if (!pane->selectedPerson() || pane->selectedPerson()->fullName() != kName) {
            // The list opens on the database's start person: choose the man of the report.
            const QList<ManagedObject*> persons =
                document->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
            // Full names are compared, and the generated relatives have other given names, so just
            // one person matches.
            for (ManagedObject* object : persons)
                if (auto* person = dynamic_cast<Person*>(object); person && person->fullName() == kName)
                    pane->setSelectedPerson(person);
            // A changed selection alone doesn't prove that the new report stands. The condition
            // asks for a loaded report and the right man together, and looks the pane up anew each
            // time.
            if (!eventually([&] {
                    PersonReportPane* shown = shownReport<PersonReportPane>(document);
                    return shown && shown->selectedPerson() && shown->selectedPerson()->fullName() == kName;
                }))
                return nullptr;
        }
        return document;
    }

    QTemporaryDir m_work;
    QString m_package;
    // Target of the next print, read by the print panel hook. Tests that print set it beforehand.
    QString m_printTo;
    QStringList m_errors;
    int m_quitQuestions = 0;
    // The default refuses to quit, so a test that quits during a print has to choose another
    // answer first.
    BackgroundPrintJobs::QuitAnswer m_quitAnswer = BackgroundPrintJobs::QuitAnswer::DontQuit;
};

} // namespace

TEST_F(Printing, APersonReportPrintedToAPDFFileIsSmallSearchableTextWithProgressAtOnce)
{
    Program program(QStringList{m_package});
    MyDocument* document = openPersonReport(program);
    ASSERT_NE(document, nullptr);
    m_printTo = QDir(m_work.path()).filePath(QStringLiteral("person-report.pdf"));
    auto* pane = shownReport<PersonReportPane>(document);
    ASSERT_NE(pane, nullptr);

    QElapsedTimer clock;
    clock.start();
    pane->printReport();
    // At once: the progress shows while the printing still runs, however slow the machine.
    bool printingWhenShown = false;
    ASSERT_TRUE(eventually([&] {
        // Sampled in the same pass as the dialog and before it. When the wait ends, the value
        // therefore belongs to the moment the progress was first seen, not to a later one.
        printingWhenShown = !ReportPrintJob::runningJobs().isEmpty();
        return visibleProgress() != nullptr;
    }));
    EXPECT_TRUE(printingWhenShown) << "the progress showed only once the printing had ended";
    const qint64 progressAfter = clock.elapsed();
    EXPECT_TRUE(visibleProgress()->labelText().contains(kName)) << "the progress names the report";
    ASSERT_TRUE(eventually([] { return ReportPrintJob::runningJobs().isEmpty(); }));
    const qint64 printedAfter = clock.elapsed();
    EXPECT_EQ(visibleProgress(), nullptr);

    const PrintedFile printed = readPrinted(m_printTo);
    EXPECT_GE(printed.pages, 3);
    // The limit is 1048576 bytes. Together with the text checks below it tells a report stored as
    // characters from one stored as large page pictures.
    EXPECT_LT(printed.size, 1024 * 1024);
    EXPECT_TRUE(printed.text.contains(QStringLiteral("Printwell"))) << printed.text.left(300).toStdString();
    EXPECT_TRUE(printed.text.contains(QStringLiteral("wheels of the parish cart")));
    // What a user searches the file with.
    if (const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext")); !pdftotext.isEmpty()) {
        QProcess process;
        // The dash makes pdftotext write to its standard output. Where the tool isn't installed,
        // this check is left out and the text read through QPdfDocument has to do.
        process.start(pdftotext, {m_printTo, QStringLiteral("-")});
        ASSERT_TRUE(process.waitForFinished(TestSupport::HangGuardMs));
        EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).contains(QStringLiteral("Walter")));
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
    std::printf("[ figures  ] person report: %d pages, %lld bytes, progress after %lld ms, printed after %lld ms\n",
                printed.pages, printed.size, progressAfter, printedAfter);

    // The PDF button shows the same progress at once and ends in its save panel.
    QString offered;
    // The hook fills in the name when the panel is reached, so a non-empty name doubles as the
    // sign that the PDF got that far.
    ReportPanesSupport::setSavePanelForTesting([&](QWidget*, const QString&) {
        offered = QDir(m_work.path()).filePath(QStringLiteral("button.pdf"));
        return offered;
    });
    pane->saveAsPDF();
    // Its progress shows before the PDF is made, which ends in the save panel.
    ASSERT_TRUE(eventually([&] { return visibleProgress() != nullptr || !offered.isEmpty(); }));
    // The wait ends on whichever comes first, the dialog or the panel; this line tells which it
    // was. If both had happened by the same pass, the name is set and the check fails.
    EXPECT_TRUE(offered.isEmpty()) << "the PDF was made before its progress showed";
    ASSERT_TRUE(eventually([&] { return !offered.isEmpty() && QFile::exists(offered); }));
    // Both ways to a PDF have to lay the report out alike, so the page counts are compared with
    // each other and not with a fixed number.
    EXPECT_EQ(readPrinted(offered).pages, printed.pages);
    // The hook refers to the local variable above and has to go before that variable does.
    ReportPanesSupport::setSavePanelForTesting({});
}

// Printing to a file whose name is a link (planted in a shared folder) replaces the link, never the
// file it leads to.
TEST_F(Printing, PrintingToAPDFFileThatIsALinkReplacesTheLinkNotItsTarget)
{
    Program program(QStringList{m_package});
    MyDocument* document = openPersonReport(program);
    ASSERT_NE(document, nullptr);
    const QString victim = QDir(m_work.path()).filePath(QStringLiteral("thesis.odt"));
    {
        // The inner block closes the file, so its content is on disk before anything is printed.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("years of work");
    }
    m_printTo = QDir(m_work.path()).filePath(QStringLiteral("linked-report.pdf"));
    // Creates the link under the print's own file name, pointing to the document.
    ASSERT_TRUE(QFile::link(victim, m_printTo));
    auto* pane = shownReport<PersonReportPane>(document);
    ASSERT_NE(pane, nullptr);
    pane->printReport();
    // The start is awaited before the end; an empty job list seen before the job was entered would
    // otherwise pass for a finished print.
    ASSERT_TRUE(eventually([] { return !ReportPrintJob::runningJobs().isEmpty(); }, TestSupport::HangGuardMs));
    ASSERT_TRUE(eventually([] { return ReportPrintJob::runningJobs().isEmpty(); }));
    EXPECT_FALSE(QFileInfo(m_printTo).isSymLink());
    EXPECT_GE(readPrinted(m_printTo).pages, 1);
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Compared byte for byte: a print written through the link would have replaced these words
    // with a PDF.
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
}

// The print goes on, or is cancelled cleanly, whatever the user does meanwhile, at several moments:
// at once, while the page is laid out, and (drawn page by page as for a printer) while pages are drawn.
TEST_F(Printing, SwitchingPanesClosingTheWindowOrQuittingNeverLosesOrBreaksAPrint)
{
    struct Case
    {
        Interruption interruption;
        // Time between the start of the print and the interruption; 0 interrupts in the same
        // breath, larger values reach later stages of the work.
        int afterMs;
        bool drawPages;
    };
    const Case cases[] = {
        {Interruption::SwitchPane, 0, false},      {Interruption::SwitchPane, 1500, false},
        {Interruption::SwitchPane, 300, true},     {Interruption::CloseWindow, 0, false},
        {Interruption::CloseWindow, 1200, true},   {Interruption::QuitAndCancel, 100, false},
        {Interruption::QuitAndCancel, 1200, true}, {Interruption::QuitWhenDone, 200, false},
        {Interruption::QuitWhenDone, 1000, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.interruption)) + " after " + std::to_string(c.afterMs) + " ms"
                     + (c.drawPages ? ", drawn page by page" : ""));
        m_errors.clear();
        m_quitQuestions = 0;
        // A new name for each case, interrupted-1.pdf to interrupted-9.pdf, so the PDF of an
        // earlier case can't be taken for this one's.
        m_printTo = QDir(m_work.path()).filePath(QStringLiteral("interrupted-%1.pdf").arg(++run));
        ReportPrintJob::setDrawFilesLikePrintersForTesting(c.drawPages);
        {
            Program program(QStringList{m_package});
            MyDocument* document = openPersonReport(program);
            ASSERT_NE(document, nullptr);
            QPointer<QMainWindow> window = document->window();
            auto* pane = shownReport<PersonReportPane>(document);
            ASSERT_NE(pane, nullptr);
            pane->printReport();
            // Asserted without waiting: the dialog has to be up by the time printReport() returns.
            ASSERT_NE(visibleProgress(), nullptr);
            QTest::qWait(c.afterMs);
            // Has to be read before the interruption. On a fast machine the print may be over by
            // now, and the outcome expected below depends on it.
            const bool stillRunning = !ReportPrintJob::runningJobs().isEmpty();
            switch (c.interruption) {
            case Interruption::SwitchPane:
                choose(document, "FamilyGroupReport");
                // Waits for the other report to be loaded in full, by which time the pane that
                // started the print is no longer the current one.
                ASSERT_TRUE(eventually([&] { return shownReport<FamilyGroupReportPane>(document) != nullptr; }));
                break;
            case Interruption::CloseWindow:
                window->close();
                ASSERT_TRUE(eventually([&] { return program.controller.documents().empty(); }));
                break;
            case Interruption::QuitAndCancel:
                // Set before terminate(), which leads to the question if a print is running.
                m_quitAnswer = BackgroundPrintJobs::QuitAnswer::CancelAndQuit;
                program.controller.terminate();
                ASSERT_TRUE(eventually([&] { return program.controller.documents().empty(); }));
                break;
            case Interruption::QuitWhenDone:
                m_quitAnswer = BackgroundPrintJobs::QuitAnswer::QuitWhenDone;
                program.controller.terminate();
                if (stillRunning) {
                    // Checked right after terminate() and just for a print that was running;
                    // without one the program may close its windows at once.
                    EXPECT_FALSE(program.controller.documents().empty()) << "the windows stay until printing is done";
                }
                ASSERT_TRUE(eventually([&] { return program.controller.documents().empty(); }));
                break;
            }
            ASSERT_TRUE(eventually([] { return ReportPrintJob::runningJobs().isEmpty(); }));
            settle();
            EXPECT_EQ(visibleProgress(), nullptr);
            const PrintedFile printed = readPrinted(m_printTo);
            // A print that had finished before the quit had nothing left to cancel, so it goes to
            // the other branch and has to have left a whole file.
            if (c.interruption == Interruption::QuitAndCancel && stillRunning) {
                EXPECT_EQ(m_quitQuestions, 1) << "the user is asked before a print is cancelled";
                EXPECT_FALSE(QFile::exists(m_printTo)) << "a cancelled print leaves no file";
            } else {
                EXPECT_GE(printed.pages, 3) << "the print went on to a whole PDF";
                // The text is demanded for directly written PDFs; for pages drawn as for a printer
                // the page count has to suffice.
                EXPECT_TRUE(printed.text.contains(QStringLiteral("wheels of the parish cart")) || c.drawPages);
            }
            EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
        }
        // The Program is gone by now; what its destruction left for later deletion is cleared
        // before the next case starts.
        settle();
    }
}

// The progress of a print is in front of its window and keeps none of the window's keys: Ctrl+W
// with the progress active closes the database window, the print goes on to its end, and the
// program ends once it has (the user closed its last window). Run in the program's own event loop.
TEST_F(Printing, CtrlWWithTheProgressInFrontClosesTheWindowAndTheProgramEndsAfterThePrint)
{
    m_printTo = QDir(m_work.path()).filePath(QStringLiteral("closed-by-key.pdf"));
    // Drawn page by page, so that the print is still running when the window closes.
    ReportPrintJob::setDrawFilesLikePrintersForTesting(true);
    Program program(QStringList{m_package});
    MyDocument* document = openPersonReport(program);
    ASSERT_NE(document, nullptr);
    QPointer<QMainWindow> window = document->window();
    shownReport<PersonReportPane>(document)->printReport();
    QPointer<QProgressDialog> progress = visibleProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->frameGeometry().intersects(window->frameGeometry())) << "the progress shows over its window";
    progress->activateWindow();
    // The key press below goes to whichever window is active, so the test would prove nothing if
    // the progress hadn't become active first.
    ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == progress; }, TestSupport::HangGuardMs));

    // The first two flags start as false, so a check that never gets its turn makes the test fail.
    bool closedWhilePrinting = false;
    bool progressStayed = false;
    bool timedOut = false;
    // A quit event still queued from windows closed earlier would end exec() below before the key
    // is pressed.
    QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    // Queued now, run once exec() is turning, because the end of the program after its last window
    // is part of what is tested.
    QTimer::singleShot(0, qApp, [&] {
        QTest::keyClick(QApplication::activeWindow(), Qt::Key_W, Qt::ControlModifier);
        QTimer::singleShot(500, qApp, [&] {
            closedWhilePrinting = window.isNull() || !window->isVisible();
            closedWhilePrinting = closedWhilePrinting && !ReportPrintJob::runningJobs().isEmpty();
            progressStayed = progress && progress->isVisible();
        });
    });
    QTimer::singleShot(kLong, qApp, [&] {
        timedOut = true;
        QCoreApplication::exit(99);
    });
    // Blocks until the program ends by itself; the ordinary end after the print gives the code 0.
    const int code = QApplication::exec();
    EXPECT_FALSE(timedOut) << "the program did not end after the print";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(closedWhilePrinting) << "Ctrl+W with the progress in front did not close the window";
    EXPECT_TRUE(progressStayed) << "the progress went with the window";
    EXPECT_TRUE(program.controller.documents().empty());
    EXPECT_TRUE(ReportPrintJob::runningJobs().isEmpty());
    EXPECT_GE(readPrinted(m_printTo).pages, 3) << "the print went on to a whole PDF";
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
}

// The report pane the window showed when it closed comes back with its report, or with the hint that
// someone has to be chosen, when the database opens again: never a blank page. The same holds for the
// list layouts opened by hand on a database without a start person.
TEST_F(Printing, AReportPaneRestoredOnReopeningIsNeverBlank)
{
    // Works through the base class, so one condition serves the three kinds of report. A pane that
    // hasn't built its content yet (rebuild count 0) or is still loading counts as blank for now,
    // and polling goes on.
    const auto notBlank = [](MyDocument* document) {
        auto* pane = dynamic_cast<BaseReportFunctionPaneController*>(document->pathPaneContainerController()->currentPaneController());
        auto* view = pane ? dynamic_cast<ReportView*>(pane->reportView()) : nullptr;
        if (!view || view->isLoading() || pane->rebuildCount() == 0)
            return false;
        // The hint, or a report the engine has laid out.
        return !view->hasValidHTMLString() || (view->webView()->isVisible() && view->page()->contentsSize().height() > 50);
    };
    for (const char* function : {"PersonReport", "FamilyGroupReport", "PersonListReport"}) {
        SCOPED_TRACE(function);
        {
            // The first program has to be closed and destroyed before the second opens the same
            // package; closing is when the window's state matters.
            Program program(QStringList{m_package});
            ASSERT_TRUE(eventually([&] { return onlyDocument(program.controller) != nullptr; }));
            MyDocument* document = onlyDocument(program.controller);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(document->window(), TestSupport::HangGuardMs));
            choose(document, function);
            EXPECT_TRUE(eventually([&] { return notBlank(document); }, TestSupport::HangGuardMs)) << "blank when opened";
            ASSERT_TRUE(program.controller.closeAllDocuments());
        }
        settle();
        Program again(QStringList{m_package});
        ASSERT_TRUE(eventually([&] { return onlyDocument(again.controller) != nullptr; }));
        // No function is chosen in this run: the pane has to come back from what the first run
        // left behind.
        MyDocument* document = onlyDocument(again.controller);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(document->window(), TestSupport::HangGuardMs));
        EXPECT_TRUE(eventually([&] { return notBlank(document); }, TestSupport::HangGuardMs)) << "blank when restored";
        ASSERT_TRUE(again.controller.closeAllDocuments());
    }
}

// Ctrl+Q with four database windows open, each on another kind of pane (a report printing, a chart,
// the publish pane, the person list), closes them all and ends every print cleanly.
TEST_F(Printing, QuittingWithFourWindowsAndAPrintRunningClosesEverythingCleanly)
{
    QStringList packages;
    for (int i = 0; i < 4; ++i) {
        const QString copy = QDir(m_work.path()).filePath(QStringLiteral("Copy%1.gnrpkg").arg(i));
        // The option -R copies the package whether it is a file or a folder. The call blocks, and
        // an exit code other than 0 stops the test.
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-R"), m_package, copy}), 0);
        packages << copy;
    }
    m_printTo = QDir(m_work.path()).filePath(QStringLiteral("quit.pdf"));
    m_quitAnswer = BackgroundPrintJobs::QuitAnswer::CancelAndQuit;
    // Drawn page by page, so that the print is still running when the user quits.
    ReportPrintJob::setDrawFilesLikePrintersForTesting(true);
    Program program(packages);
    ASSERT_TRUE(eventually([&] { return program.controller.documents().size() == 4; }));
    // Row i goes to document i: the category's identifier, then the function's.
    const char* panes[][2] = {{"reportsCategory", "PersonReport"},
                              {"viewCategory", "AncestorDiagram"},
                              {"publishCategory", "HardDiskWebsite"},
                              {"editCategory", "EditPersons"}};
    // A QPointer becomes null when its window is deleted, which is how the end of the test tells
    // closed windows from merely hidden ones.
    QList<QPointer<QMainWindow>> windows;
    for (int i = 0; i < 4; ++i) {
        MyDocument* document = program.controller.documents()[size_t(i)].get();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(document->window(), TestSupport::HangGuardMs));
        windows << document->window();
        MainWindowFunctionsList* list = document->functionsList();
        MainWindowFunctionsListCategory* category = list->categoryForIdentifier(QString::fromLatin1(panes[i][0]));
        ASSERT_NE(category, nullptr);
        list->setSelectedCategory(category);
        list->setSelectedItem(category->itemForFunctionIdentifier(QString::fromLatin1(panes[i][1])));
        ASSERT_TRUE(eventually([&] { return document->pathPaneContainerController()->currentPaneController() != nullptr; }));
    }
    MyDocument* first = program.controller.documents()[0].get();
    // The first window shows the person report already; this call makes sure that it is the report
    // of the man with the long note and that his pane is there to print from.
    ASSERT_NE(showPersonReport(first), nullptr);
    shownReport<PersonReportPane>(first)->printReport();
    ASSERT_NE(visibleProgress(), nullptr);
    QTest::qWait(800);
    // Read before Ctrl+Q, since the number of questions and the fate of the file depend on whether
    // a print was still running.
    const bool printing = !ReportPrintJob::runningJobs().isEmpty();

    // The key goes to the last window, not the one that prints, so quitting has to take in prints
    // started elsewhere.
    QMainWindow* last = windows.last();
    last->activateWindow();
    QTest::qWait(200);
    QTest::keyClick(last, Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return program.controller.documents().empty(); }));
    ASSERT_TRUE(eventually([] { return ReportPrintJob::runningJobs().isEmpty(); }));
    settle();
    for (const QPointer<QMainWindow>& window : windows)
        EXPECT_TRUE(window.isNull()) << "a closed window stayed";
    // One question in all, not one for each window, and none if the print had already ended.
    EXPECT_EQ(m_quitQuestions, printing ? 1 : 0);
    EXPECT_EQ(visibleProgress(), nullptr);
    if (printing) {
        EXPECT_FALSE(QFile::exists(m_printTo)) << "a cancelled print leaves no file";
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('|')).toStdString();
}

// The first report (or map) a window shows draws through the graphics card. The window is made
// ready for that from the start, so it is never made anew under the user's eyes (it vanished, black,
// for a second or more).
TEST_F(Printing, TheFirstReportAWindowShowsKeepsTheWindowOnScreen)
{
    Program program(QStringList{m_package});
    ASSERT_TRUE(eventually([&] { return onlyDocument(program.controller) != nullptr; }));
    MyDocument* document = onlyDocument(program.controller);
    QMainWindow* window = document->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::HangGuardMs));
    // Without this the test could pass on a window that had taken its first web view before the
    // measuring began.
    ASSERT_EQ(window->findChildren<QWebEngineView*>().size(), 0) << "the window already showed a web page";
    // The native window's handle. Qt gives a window that is made anew another one, so comparing
    // the two reveals it.
    const WId before = window->winId();
    int hidden = 0;
    struct HideCounter : QObject
    {
        int* count;
        explicit HideCounter(int* counter) : count(counter) {}
        // Returning false passes the event on, so counting doesn't change how the window behaves.
        bool eventFilter(QObject*, QEvent* event) override
        {
            *count += event->type() == QEvent::Hide ? 1 : 0;
            return false;
        }
    } counter(&hidden);
    // Installed after the window is on screen, so just what happens from here on is counted.
    window->installEventFilter(&counter);
    ASSERT_NE(showPersonReport(document), nullptr);
    ASSERT_TRUE(eventually([&] {
        auto* view = dynamic_cast<ReportView*>(shownReport<PersonReportPane>(document)->reportView());
        return view && view->webView()->isVisible();
    }));
    // Leaves time for a hide or a new native window that comes shortly after the view has
    // appeared.
    QTest::qWait(500);
    // Taken off before the documents close, because closing hides the window and the counter is a
    // local object.
    window->removeEventFilter(&counter);
    EXPECT_EQ(window->winId(), before) << "the window was made anew";
    EXPECT_EQ(hidden, 0) << "the window was hidden meanwhile";
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(program.controller.closeAllDocuments());
}

// Going back and forth between two report panes, as a user compares reports.
TEST_F(Printing, SwitchingBackAndForthBetweenReportPanesKeepsTheProgramAlive)
{
    Program program(QStringList{m_package});
    MyDocument* document = openPersonReport(program);
    ASSERT_NE(document, nullptr);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        choose(document, "FamilyGroupReport");
        // Waits for the pane alone, not for its report, so the fixed wait that follows covers the
        // loading. On the way back the finished person report is demanded.
        ASSERT_TRUE(eventually([&] { return dynamic_cast<FamilyGroupReportPane*>(document->pathPaneContainerController()->currentPaneController()); }));
        QTest::qWait(1500);
        choose(document, "PersonReport");
        ASSERT_TRUE(eventually([&] { return shownReport<PersonReportPane>(document) != nullptr; }));
        // The wait runs the event loop, which lets late work of the pane just left arrive while
        // the other one is showing.
        QTest::qWait(1500);
    }
    ASSERT_TRUE(program.controller.closeAllDocuments());
}
