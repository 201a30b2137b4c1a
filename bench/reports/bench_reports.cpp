// The person report and the family group report on a generated family tree of 10,000 persons (or as
// many as the first argument says), side by side with Gramps' complete individual report and family
// group report on the same person and family of the same GEDCOM file.
//
//   bench_reports [persons]     run under xvfb-run (the reports show in their web views)
//
// Each run is a fresh process of this program that starts as the program does (the package on its
// command line) and goes the user's way: it waits (up to 10 s) for the report page the program
// starts in idle time, as a user looks at the window before choosing; chooses Reports → Person Report
// (or Family Group Report) in the functions list, whose list opens on the database's start person,
// the person of the run; waits until the page and its pictures are shown; clicks the Save as PDF
// button and answers the save panel as soon as it shows; and at last clicks the next person (family)
// in the pane's list. Figures per run: the time from the choice until the report is shown, from the
// click on Save as PDF until the save panel shows (the PDF is made) and until the file is written,
// the process's start until its PDF is complete (the file's last change of size, seen from outside as
// for Gramps) and until the process ends, whether the spare page was ready, the next report after the
// click in the list, and the peak memory of the whole process tree (the web engine's
// processes included) until the PDF is complete and over the whole run, sampled every 20 ms as the sum of resident sizes and as the sum of
// proportional sizes (shared pages counted once). Every run starts from the same settings.
// Gramps runs the same way: its CLI makes the report as a PDF from a tree the file was imported into
// beforehand (with a fresh HOME); its process tree is sampled the same way.
//
// BENCH_REPORTS_FOLDER keeps the package, the GEDCOM file, the settings and Gramps' tree there for
// later runs; BENCH_REPORTS_PAIRS sets the runs per report and program (default 3). Each Genorra run
// writes the report's HTML as printed (pictures inline) and its PDF next to the package, so that two
// builds can be compared byte for byte.
#include "BenchSupport.h"

#include "ReportViewDataProviderProtocol.h"
#include "foundation/UserDefaults.h"
#include "gedcom/GedcomExporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectID.h"
#include "panes/AppRegistration.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/PathPaneContainerController.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/ReportView.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "program/ProgramStartup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace BenchSupport;

// How long a step of the program may take before the benchmark gives up.
constexpr int kWaitMs = 120000;

// ---- Memory of a process tree ----

// The process and all its descendants.
QList<qint64> processTree(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        bool number = false;
        const qint64 pid = it.fileName().toLongLong(&number);
        if (!number)
            continue;
        QFile stat(it.filePath() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields[1].toLongLong()].append(pid);
    }
    QList<qint64> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree += children.value(tree.at(i));
    return tree;
}

// A "Key:   123 kB" line of a /proc file in MiB, 0 where missing.
double kbLine(const QString& path, const char* key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

struct TreeMemory
{
    double rss = 0;
    double pss = 0;
    int processes = 0;
};

TreeMemory treeMemory(qint64 root)
{
    TreeMemory memory;
    for (qint64 pid : processTree(root)) {
        memory.rss += kbLine(QStringLiteral("/proc/%1/status").arg(pid), "VmRSS:");
        memory.pss += kbLine(QStringLiteral("/proc/%1/smaps_rollup").arg(pid), "Pss:");
        ++memory.processes;
    }
    return memory;
}

struct Run
{
    bool ok = false;
    double wallS = 0;
    // From the process's start until the watched file last changed size: the PDF complete, as seen
    // from outside for either program (-1 without a file).
    double fileDoneS = -1;
    TreeMemory peakToFile; // the peak until then
    TreeMemory peak;
    QString output;
};

// Runs a program to its end, sampling its process tree's memory and the size of `watched` every 20 ms.
Run runSampled(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
               const QString& watched = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    Run run;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return run;
    qint64 watchedSize = 0;
    const auto watch = [&] {
        if (watched.isEmpty())
            return;
        const qint64 size = QFileInfo(watched).size();
        if (size != watchedSize) {
            watchedSize = size;
            run.fileDoneS = size > 0 ? double(clock.nsecsElapsed()) / 1e9 : -1;
            run.peakToFile = run.peak;
        }
    };
    while (!process.waitForFinished(20)) {
        if (clock.elapsed() > 600000) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        const TreeMemory now = treeMemory(process.processId());
        run.peak.rss = std::max(run.peak.rss, now.rss);
        run.peak.pss = std::max(run.peak.pss, now.pss);
        run.peak.processes = std::max(run.peak.processes, now.processes);
        watch();
    }
    run.wallS = double(clock.nsecsElapsed()) / 1e9;
    watch();
    run.output = QString::fromLocal8Bit(process.readAll());
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return run;
}

double figure(const QString& output, const QString& name)
{
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() == 3 && fields[0] == QLatin1String("FIGURE") && fields[1] == name)
            return fields[2].toDouble();
    }
    return -1;
}

// ---- Preparation: the tree, its GEDCOM file, the person and family ----

int ancestorsWithin(const Person* person, int generations)
{
    if (!person || generations == 0)
        return 0;
    int count = 0;
    for (const Family* family : person->familiesWithPersonAsChild())
        for (const Person* parent : {family->man(), family->woman()})
            if (parent)
                count += 1 + ancestorsWithin(parent, generations - 1);
    return count;
}

int descendantsWithin(const Person* person, int generations)
{
    if (!person || generations == 0)
        return 0;
    int count = 0;
    for (const Family* family : person->familiesWithPersonAsParent())
        for (const Person* child : family->allChildsInFamily())
            count += 1 + descendantsWithin(child, generations - 1);
    return count;
}

struct Choice
{
    QString personURI;
    QString familyURI;
    QString personXref; // in the GEDCOM file, as Gramps names it ("I123")
    QString familyXref;
    QString name;
};

// The GEDCOM identifiers of the person (the first INDI whose first name line is `nameLine`) and of the
// family that has it as husband.
bool findXrefs(const QString& gedcomPath, const QString& nameLine, Choice* choice)
{
    QFile file(gedcomPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QString record;
    bool nameSeen = false;
    QStringList matches;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("0 @I")) && line.endsWith(QLatin1String(" INDI"))) {
            record = line.section(QLatin1Char('@'), 1, 1);
            nameSeen = false;
        } else if (line.startsWith(QLatin1String("0 "))) {
            record.clear();
        } else if (!record.isEmpty() && !nameSeen && line.startsWith(QLatin1String("1 NAME "))) {
            nameSeen = true;
            if (line.mid(7) == nameLine)
                matches.append(record);
        }
    }
    if (matches.size() != 1)
        return false;
    choice->personXref = matches.first();
    // Gramps gives each record the file's identifier with its number in four digits at least.
    const auto grampsID = [](const QString& xref) {
        return xref.left(1) + QStringLiteral("%1").arg(xref.mid(1).toInt(), 4, 10, QLatin1Char('0'));
    };
    const QString husband = QStringLiteral("1 HUSB @%1@").arg(choice->personXref);
    QString family;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("0 @F")) && line.endsWith(QLatin1String(" FAM")))
            family = line.section(QLatin1Char('@'), 1, 1);
        else if (line == husband && !family.isEmpty()) {
            choice->personXref = grampsID(choice->personXref);
            choice->familyXref = grampsID(family);
            return true;
        }
    }
    return false;
}

// The tree, saved as family.gnrpkg and written as bench.ged in `folder`, and the person both reports
// are made for: a man with a name of his own, parents and grandparents, one family with children and
// grandchildren, the one with the most relatives within three generations.
Choice prepare(const QString& folder, int persons)
{
    const QString choiceFile = folder + QStringLiteral("/choice.txt");
    QFile saved(choiceFile);
    if (saved.open(QIODevice::ReadOnly)) {
        const QStringList fields = QString::fromUtf8(saved.readAll()).split(QLatin1Char('\n'));
        if (fields.size() >= 5)
            return {fields[0], fields[1], fields[2], fields[3], fields[4]};
    }
    NetworkOptions options;
    options.realisticNames = true;
    std::unique_ptr<CoreDataPackageController> controller =
        generateAndReopenNetworkPackage(folder, persons, std::max(2, persons / 50), options);
    addCoordinatePlacesToBirthsAndDeaths(*controller, std::max(1, persons / 100));
    ManagedObjectContext* context = controller->managedObjectContext();
    const QString gedcom = folder + QStringLiteral("/bench.ged");
    {
        GedcomExporter exporter(gedcom, context);
        exporter.useAllSources();
        const auto error = exporter.exportGedcom();
        check(!error, "export the GEDCOM file", error);
    }
    QHash<QString, int> names;
    const QList<ManagedObject*> all = context->executeFetchRequest(FetchRequest(QStringLiteral("Person")));
    const auto nameLine = [](const Person* p) { return p->firstName() + QStringLiteral(" /") + p->lastName() + QLatin1Char('/'); };
    for (ManagedObject* object : all)
        ++names[nameLine(static_cast<Person*>(object))];
    Person* best = nullptr;
    int bestScore = -1;
    for (ManagedObject* object : all) {
        auto* person = static_cast<Person*>(object);
        if (person->isFemale() || names.value(nameLine(person)) != 1 || person->familiesWithPersonAsParent().size() != 1)
            continue;
        const Family* family = person->familiesWithPersonAsParent().first();
        if (family->man() != person || family->allChildsInFamily().size() < 2)
            continue;
        const int score = ancestorsWithin(person, 3) + descendantsWithin(person, 3);
        if (score > bestScore) {
            bestScore = score;
            best = person;
        }
    }
    check(best != nullptr, "a man with relatives");
    Choice choice;
    choice.personURI = best->objectID().URIRepresentation();
    choice.familyURI = best->familiesWithPersonAsParent().first()->objectID().URIRepresentation();
    choice.name = best->fullName();
    check(findXrefs(gedcom, nameLine(best), &choice), "the person and family in the GEDCOM file");
    ContextPersons::setStartPerson(context, best);
    check(!controller->save(), "save the start person");
    check(!controller->close(), "close the package");
    check(saved.open(QIODevice::WriteOnly | QIODevice::Truncate), "write the choice");
    saved.write(QStringList{choice.personURI, choice.familyURI, choice.personXref, choice.familyXref, choice.name}
                    .join(QLatin1Char('\n'))
                    .toUtf8());
    std::printf("the person: %s (%s, %d relatives within three generations), the family %s\n", qUtf8Printable(choice.name),
                qUtf8Printable(choice.personXref), bestScore, qUtf8Printable(choice.familyXref));
    return choice;
}

// ---- One Genorra run (a process of its own) ----

// Whether the report in the current pane of `document` is on screen with all its pictures; asks the
// page about its pictures once the load is done (the answer comes on a later turn).
struct ShownCheck
{
    int picturesShown = -1;
    double loadedMs = -1;
    BaseReportFunctionPaneController* pane = nullptr;
    ReportView* view = nullptr;

    bool operator()(PathPaneContainerController* panes, const QElapsedTimer& clock, int afterRebuilds)
    {
        pane = dynamic_cast<BaseReportFunctionPaneController*>(panes->currentPaneController());
        view = pane ? dynamic_cast<ReportView*>(pane->reportView()) : nullptr;
        if (!view || pane->rebuildCount() <= afterRebuilds || view->isLoading())
            return false;
        if (loadedMs < 0)
            loadedMs = clock.nsecsElapsed() / 1e6;
        if (picturesShown == 1)
            return true;
        if (picturesShown != -2) {
            picturesShown = -2;
            view->page()->runJavaScript(
                QStringLiteral("Array.from(document.images).every(function(i){return i.complete&&i.naturalWidth>0;})?1:0"),
                QWebEngineScript::ApplicationWorld, [this](const QVariant& v) { picturesShown = v.toInt(); });
        }
        return false;
    }
};

// The first visible file dialog, as the save panel shows it.
QFileDialog* visibleFileDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

int runReport(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    const QString package = QString::fromLocal8Bit(argv[2]);
    const bool family = qstrcmp(argv[3], "family") == 0;
    const QString recordURI = QString::fromLocal8Bit(argv[4]);
    const QString outputBase = QString::fromLocal8Bit(argv[5]);
    // The program's own start: as app/main.cpp does, the package given on its command line.
    ProgramStartup::prepareProcess();
    // The save panel is answered by this program: Qt's own dialog, whatever the desktop offers.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    ProgramStartup::nameApplication();
    MyDocumentController controller;
    ProgramStartup::launch(controller, {package}, nullptr);

    MyDocument* document = nullptr;
    check(waitUntil([&] {
              document = controller.documents().size() == 1 ? controller.documents().front().get() : nullptr;
              return document && document->window() && document->window()->isVisible()
                     && document->pathPaneContainerController();
          }, kWaitMs),
          "open the package");
    PathPaneContainerController* panes = document->pathPaneContainerController();
    document->window()->repaint();
    printFigure("open_ms", sinceStart.nsecsElapsed() / 1e6);
    // A user looks at the window before choosing a report: the program starts a report page meanwhile.
    const bool spareReady = waitUntil([] { return ReportView::hasReadySparePage(); }, 10000);
    printFigure("spare_page_ms", spareReady ? sinceStart.nsecsElapsed() / 1e6 : -1);
    ManagedObjectContext* context = document->managedObjectContext();
    ManagedObject* record = context->objectForURIString(recordURI);
    check(record != nullptr, "the person or family");

    // Reports → Person Report (Family Group Report) in the functions list: the list opens on the
    // database's start person (and the family of that person), the person and family of this run.
    MainWindowFunctionsList* functions = document->functionsList();
    MainWindowFunctionsListCategory* reports = functions->categoryForIdentifier(QStringLiteral("reportsCategory"));
    check(reports != nullptr, "the functions list");
    QElapsedTimer clock;
    clock.start();
    functions->setSelectedCategory(reports);
    functions->setSelectedItem(reports->itemForFunctionIdentifier(family ? QStringLiteral("FamilyGroupReport")
                                                                         : QStringLiteral("PersonReport")));
    ShownCheck shown;
    double madeMs = -1;
    check(waitUntil([&] {
              if (madeMs < 0 && shown.pane && shown.pane->rebuildCount() > 0)
                  madeMs = clock.nsecsElapsed() / 1e6;
              return shown(panes, clock, 0);
          }, kWaitMs),
          "the report shown");
    document->window()->repaint();
    printFigure("made_ms", madeMs);
    printFigure("loaded_ms", shown.loadedMs);
    printFigure("shown_ms", clock.nsecsElapsed() / 1e6);
    BaseReportFunctionPaneController* pane = shown.pane;
    ReportView* view = shown.view;
    auto* reportPane = dynamic_cast<BasePersonSelectReportFunctionPaneController*>(pane);
    auto* familyPane = dynamic_cast<BaseFamilySelectReportFunctionPaneController*>(pane);
    check(family ? familyPane && familyPane->selectedFamily() == record : reportPane && reportPane->selectedPerson() == record,
          "the report of the chosen record");

    // The Save as PDF button, clicked; the save panel that comes with the PDF is answered at once.
    auto* button = document->window()->findChild<QAbstractButton*>(QStringLiteral("savePDFReportButton"));
    check(button != nullptr && button->isVisible(), "the Save as PDF button");
    const QString pdfPath = outputBase + QStringLiteral(".pdf");
    QFile::remove(pdfPath);
    double panelMs = -1;
    QTimer answer;
    answer.setInterval(2);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QFileDialog* dialog = visibleFileDialog();
        if (!dialog)
            return;
        answer.stop();
        panelMs = clock.nsecsElapsed() / 1e6;
        dialog->selectFile(pdfPath);
        static_cast<QDialog*>(dialog)->accept();
    });
    answer.start();
    clock.restart();
    QTest::mouseClick(button, Qt::LeftButton);
    check(waitUntil([&] { return panelMs >= 0 && QFileInfo(pdfPath).size() > 0; }, kWaitMs), "the PDF");
    const double pdfMs = clock.nsecsElapsed() / 1e6;
    printFigure("pdf_ms", panelMs);
    printFigure("pdf_written_ms", pdfMs);
    printFigure("pdf_bytes", double(QFileInfo(pdfPath).size()));
    printFigure("to_pdf_ms", sinceStart.nsecsElapsed() / 1e6);
    printFigure("own_peak_mb", processStatusMiB("VmHWM:"));

    // The HTML as printed (pictures inline), for comparing builds.
    QString printed;
    bool printedRead = false;
    view->htmlStringForPrinting([&](const QString& html) {
        printed = html;
        printedRead = true;
    });
    check(waitUntil([&] { return printedRead; }, kWaitMs), "the printed HTML");
    QFile html(outputBase + QStringLiteral(".html"));
    check(html.open(QIODevice::WriteOnly | QIODevice::Truncate) && html.write(printed.toUtf8()) >= 0, "write the HTML");

    // Another person (family) clicked in the pane's list: the next report, as the user goes on.
    QTableView* table = nullptr;
    for (QTableView* candidate : pane->contentView()->findChildren<QTableView*>())
        if (candidate->isVisible() && candidate->model() && candidate->model()->rowCount() > 1)
            table = candidate;
    if (table) {
        const QModelIndex current = table->currentIndex();
        const int row = current.isValid() && current.row() + 1 < table->model()->rowCount() ? current.row() + 1 : 0;
        const QModelIndex next = table->model()->index(row, 0);
        table->scrollTo(next);
        QApplication::processEvents();
        const int rebuilds = pane->rebuildCount();
        ShownCheck again;
        clock.restart();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(next).center());
        if (waitUntil([&] { return again(panes, clock, rebuilds); }, kWaitMs)) {
            document->window()->repaint();
            printFigure("clicked_shown_ms", clock.nsecsElapsed() / 1e6);
        }
    }
    controller.closeAllDocuments();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller.applicationWillTerminate();
    return 0;
}

// ---- The parent ----

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Series
{
    std::vector<double> shown, pdf, written, clicked, toPDF, whole, rss, pss, rssToPDF, pssToPDF, own;
    int spareReady = 0;
    bool failed = false;
    void add(const Run& run, double shownMs, double pdfMs)
    {
        if (!run.ok) {
            failed = true;
            return;
        }
        shown.push_back(shownMs);
        pdf.push_back(pdfMs);
        if (run.fileDoneS >= 0) {
            toPDF.push_back(run.fileDoneS);
            rssToPDF.push_back(run.peakToFile.rss);
            pssToPDF.push_back(run.peakToFile.pss);
        }
        whole.push_back(run.wallS);
        rss.push_back(run.peak.rss);
        pss.push_back(run.peak.pss);
    }
};

QString spread(const std::vector<double>& values, const char* format)
{
    if (values.empty())
        return QStringLiteral("-");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QString::asprintf(format, median(values)) + QStringLiteral(" (") + QString::asprintf(format, *low)
           + QStringLiteral("–") + QString::asprintf(format, *high) + QLatin1Char(')');
}

int runParent(int argc, char** argv)
{
    QApplication application(argc, argv);
    const int persons = sizeFromArguments(&argc, argv, 10000);
    const int pairs = std::max(1, qEnvironmentVariableIntValue("BENCH_REPORTS_PAIRS") > 0
                                      ? qEnvironmentVariableIntValue("BENCH_REPORTS_PAIRS")
                                      : 3);
    const BenchFolder folder("BENCH_REPORTS_FOLDER");
    // The package is made under the settings the runs read, as one the program saved.
    const QString home = folder.home();
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(settingsFolderInHome(home));
    useProgramSettings();
    const Choice choice = prepare(folder.path(), persons);
    (void)UserDefaults::standardUserDefaults().synchronize();
    const QString settings = settingsFolderInHome(home);
    const QString pristineSettings = folder.filePath(QStringLiteral("settings-as-made"));
    if (!QFileInfo::exists(pristineSettings))
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), settings, pristineSettings});
    const QString package = folder.filePath(QStringLiteral("family.gnrpkg"));
    const QString gedcom = folder.filePath(QStringLiteral("bench.ged"));
    std::printf("%d persons; person %s (%s), family %s\n", persons, qUtf8Printable(choice.name),
                qUtf8Printable(choice.personXref), qUtf8Printable(choice.familyXref));

    // Gramps' tree of the same file, made once.
    const QString gramps = QStandardPaths::findExecutable(QStringLiteral("gramps"));
    const QString grampsTree = folder.filePath(QStringLiteral("gramps-tree"));
    QProcessEnvironment grampsEnv = QProcessEnvironment::systemEnvironment();
    grampsEnv.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    grampsEnv.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    grampsEnv.remove(QStringLiteral("DISPLAY"));
    if (!gramps.isEmpty() && !QFileInfo::exists(grampsTree + QStringLiteral("/done"))) {
        QDir(grampsTree).removeRecursively();
        QDir().mkpath(grampsTree);
        QProcessEnvironment env = grampsEnv;
        env.insert(QStringLiteral("HOME"), grampsTree);
        env.insert(QStringLiteral("GRAMPSHOME"), grampsTree);
        const Run import = runSampled(gramps, {QStringLiteral("-C"), QStringLiteral("bench"), QStringLiteral("-i"), gedcom}, env);
        check(import.ok, "Gramps' import");
        QFile(grampsTree + QStringLiteral("/done")).open(QIODevice::WriteOnly);
        std::printf("Gramps imported the file in %.1f s\n", import.wallS);
    }

    struct Kind
    {
        const char* name;
        const char* genorra;
        QString uri;
        QString grampsOptions;
    };
    const QList<Kind> kinds{
        {"person report", "person", choice.personURI,
         QStringLiteral("name=indiv_complete,off=pdf,filter=0,pid=") + choice.personXref},
        {"family group report", "family", choice.familyURI,
         QStringLiteral("name=family_group,off=pdf,filter=0,family_id=") + choice.familyXref},
    };
    // No session bus: a keyring that asks for a new password would stop the run, and a benchmark
    // touches no one's keyring.
    QProcessEnvironment genorraEnv = environmentForHome(home);
    genorraEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    for (const Kind& kind : kinds) {
        Series genorra;
        Series peer;
        for (int pair = 0; pair < pairs; ++pair) {
            const QString output = folder.filePath(QStringLiteral("%1-%2").arg(QString::fromLatin1(kind.genorra)).arg(pair));
            // Every run starts from the settings the package was made under.
            QDir(settings).removeRecursively();
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), pristineSettings, settings});
            QFile::remove(output + QStringLiteral(".pdf"));
            const Run run = runSampled(QCoreApplication::applicationFilePath(),
                                       {QStringLiteral("--report"), package, QString::fromLatin1(kind.genorra), kind.uri, output},
                                       genorraEnv, output + QStringLiteral(".pdf"));
            if (!run.ok)
                std::printf("Genorra's %s failed:\n%s\n", kind.name, qUtf8Printable(run.output));
            else
                std::printf("  %s run %d: open %.0f ms, spare page %.0f ms, shown %.0f ms, PDF made %.0f ms, written %.0f ms, "
                            "next report %.0f ms, start to PDF %.2f s, whole %.2f s, tree %.0f MiB; made %.0f ms, loaded %.0f ms\n",
                            kind.genorra, pair, figure(run.output, QStringLiteral("open_ms")),
                            figure(run.output, QStringLiteral("spare_page_ms")), figure(run.output, QStringLiteral("shown_ms")),
                            figure(run.output, QStringLiteral("pdf_ms")), figure(run.output, QStringLiteral("pdf_written_ms")),
                            figure(run.output, QStringLiteral("clicked_shown_ms")), run.fileDoneS, run.wallS, run.peak.rss,
                            figure(run.output, QStringLiteral("made_ms")), figure(run.output, QStringLiteral("loaded_ms")));
            std::fflush(stdout);
            genorra.add(run, figure(run.output, QStringLiteral("shown_ms")), figure(run.output, QStringLiteral("pdf_ms")));
            if (run.ok) {
                genorra.own.push_back(figure(run.output, QStringLiteral("own_peak_mb")));
                genorra.written.push_back(figure(run.output, QStringLiteral("pdf_written_ms")));
                if (figure(run.output, QStringLiteral("clicked_shown_ms")) >= 0)
                    genorra.clicked.push_back(figure(run.output, QStringLiteral("clicked_shown_ms")));
                if (figure(run.output, QStringLiteral("spare_page_ms")) >= 0)
                    ++genorra.spareReady;
            }
            if (gramps.isEmpty())
                continue;
            const QString grampsHome = folder.filePath(QStringLiteral("gramps-run"));
            QDir(grampsHome).removeRecursively();
            QDir().mkpath(grampsHome);
            QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), grampsTree + QStringLiteral("/."), grampsHome});
            QProcessEnvironment env = grampsEnv;
            env.insert(QStringLiteral("HOME"), grampsHome);
            env.insert(QStringLiteral("GRAMPSHOME"), grampsHome);
            const QString pdf = folder.filePath(QStringLiteral("gramps-%1-%2.pdf").arg(QString::fromLatin1(kind.genorra)).arg(pair));
            QFile::remove(pdf);
            Run grampsRun = runSampled(gramps,
                                       {QStringLiteral("-O"), QStringLiteral("bench"), QStringLiteral("-a"), QStringLiteral("report"),
                                        QStringLiteral("-p"), kind.grampsOptions + QStringLiteral(",of=") + pdf},
                                       env, pdf);
            grampsRun.ok = grampsRun.ok && QFileInfo(pdf).size() > 0;
            if (!grampsRun.ok)
                std::printf("Gramps' %s failed:\n%s\n", kind.name, qUtf8Printable(grampsRun.output));
            peer.add(grampsRun, -1, -1);
        }
        std::printf("\n%s (%d runs each; median (best–worst))\n", kind.name, pairs);
        std::printf("  Genorra: shown %s ms after the choice, PDF made (save panel) %s ms and written %s ms after the "
                    "click on Save as PDF; the next report %s ms after a click in the list; the spare page ready in "
                    "%d of %zu runs\n",
                    qUtf8Printable(spread(genorra.shown, "%.0f")), qUtf8Printable(spread(genorra.pdf, "%.0f")),
                    qUtf8Printable(spread(genorra.written, "%.0f")), qUtf8Printable(spread(genorra.clicked, "%.0f")),
                    genorra.spareReady, genorra.shown.size());
        std::printf("           start to PDF %s s, whole process %s s; peak of the process tree until the PDF %s MiB "
                    "resident, %s MiB proportional (the whole run, the next report included: %s and %s MiB); the "
                    "program's own process %s MiB\n",
                    qUtf8Printable(spread(genorra.toPDF, "%.2f")), qUtf8Printable(spread(genorra.whole, "%.2f")),
                    qUtf8Printable(spread(genorra.rssToPDF, "%.0f")), qUtf8Printable(spread(genorra.pssToPDF, "%.0f")),
                    qUtf8Printable(spread(genorra.rss, "%.0f")), qUtf8Printable(spread(genorra.pss, "%.0f")),
                    qUtf8Printable(spread(genorra.own, "%.0f")));
        if (!gramps.isEmpty())
            std::printf("  Gramps:  start to PDF %s s, whole process %s s; peak of the process tree until the PDF %s MiB "
                        "resident, %s MiB proportional (the whole run: %s and %s MiB)\n",
                        qUtf8Printable(spread(peer.toPDF, "%.2f")), qUtf8Printable(spread(peer.whole, "%.2f")),
                        qUtf8Printable(spread(peer.rssToPDF, "%.0f")), qUtf8Printable(spread(peer.pssToPDF, "%.0f")),
                        qUtf8Printable(spread(peer.rss, "%.0f")), qUtf8Printable(spread(peer.pss, "%.0f")));
        else
            std::printf("  Gramps is not installed: no comparison\n");
        if (genorra.failed || peer.failed)
            std::printf("  (some runs failed)\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], "--report") == 0)
        return runReport(argc, argv);
    return runParent(argc, argv);
}
