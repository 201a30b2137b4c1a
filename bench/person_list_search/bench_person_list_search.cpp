// Surnames typed into the person list of a generated family database of 1,000,000 persons (or as
// many as the first argument says) as soon as a newly opened list shows, key by key, 150 ms apart,
// while the list still reads its rest and its search texts: one near the start of the sort order, one
// in the middle, the one that sorts last, and one that matches nothing. Reports for each how long each
// key took (the field's change until the table has repainted), the longest pass of the event loop from
// the first key until the search has found every row (a frozen window shows as a long pass), when the
// first filtered row was shown after the first key and after the last key, and when the search was
// complete.
//   bench_person_list_search [persons]    BENCH_PERSON_LIST_FOLDER keeps the generated package there
#include "BenchSupport.h"

#include "lists/ListPaneArrayController.h"
#include "lists/PersonListPane.h"

#include "panes/AppRegistration.h"
#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace BenchSupport;

double ms(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int persons = sizeFromArguments(&argc, argv, 1000000);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const BenchFolder folder("BENCH_PERSON_LIST_FOLDER");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(folder.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    std::unique_ptr<CoreDataPackageController> package;
    const QString path = folder.filePath(QStringLiteral("family.gnrpkg"));
    if (QFileInfo::exists(path)) {
        package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(path));
        check(!package->open(), "open the kept package");
    } else {
        NetworkOptions options;
        options.realisticNames = true;
        package = generateAndReopenNetworkPackage(folder.path(), persons, std::min(2000, std::max(2, persons / 50)), options);
    }

    PathPaneContainerWindow window;
    PathPaneContainerController controller;
    window.resize(1200, 800);
    auto* central = new QWidget;
    window.setCentralWidget(central);
    controller.addAsSubViewToContainerView(central);
    window.setPathPaneContainerController(&controller);
    window.show();
    QApplication::processEvents();

    std::printf("person list of %d persons (window 1200 x 800); each text typed as soon as a newly opened list shows, "
                "a key every 150 ms\n",
                persons);
    // Near the start of the sort order, in the middle, at its end, and nothing.
    const QStringList texts{QStringLiteral("albrecht"), QStringLiteral("schmi"), QStringLiteral("zimmermann"),
                            QStringLiteral("xylander")};
    PersonListPane* pane = nullptr;
    ListPaneArrayController* list = nullptr;
    double longestPass = 0;
    const auto runLoop = [&](double forMs, bool untilComplete, const std::function<void()>& afterPass) {
        QElapsedTimer clock;
        clock.start();
        while (untilComplete ? !list->isSearchComplete() && clock.elapsed() < 120000 : ms(clock) < forMs) {
            QElapsedTimer pass;
            pass.start();
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            pane->tableView()->viewport()->repaint();
            longestPass = std::max(longestPass, ms(pass));
            if (afterPass)
                afterPass();
        }
    };
    for (const QString& text : texts) {
        QElapsedTimer open;
        open.start();
        auto description = FunctionPaneDescription::create(QStringLiteral("PersonListPane"), package->managedObjectContext());
        description->localFunctionPaneAttributes().insert(QStringLiteral("followUpPaneClassName"), QStringLiteral("EditPersonPane"));
        controller.appendFunctionPaneWithFunctionPaneDescription(description);
        pane = dynamic_cast<PersonListPane*>(controller.currentPaneController());
        check(pane != nullptr, "the person list");
        pane->tableView()->viewport()->repaint();
        const double openMs = ms(open);
        list = pane->arrayController();
        const int rowsShown = list->rowCount();

        // Key by key, the event loop running between keys as it does while the user types.
        std::vector<double> keys;
        longestPass = 0;
        double firstRowAfterFirstKey = -1;
        double firstRowAfterLastKey = -1;
        QElapsedTimer sinceFirstKey;
        QElapsedTimer sinceLastKey;
        // A filtered row: one of these words' rows, not a row of the words before still shown.
        const auto noteFirstRow = [&] {
            if (list->rowCount() == 0 || !list->objectAtRow(0) || list->showsRowsOfEarlierWords())
                return;
            if (firstRowAfterFirstKey < 0)
                firstRowAfterFirstKey = ms(sinceFirstKey);
            if (firstRowAfterLastKey < 0 && sinceLastKey.isValid())
                firstRowAfterLastKey = ms(sinceLastKey);
        };
        sinceFirstKey.start();
        for (qsizetype n = 1; n <= text.size(); ++n) {
            QElapsedTimer key;
            key.start();
            if (n == text.size())
                sinceLastKey.start();
            pane->searchField()->setText(text.left(n));
            pane->tableView()->viewport()->repaint();
            keys.push_back(ms(key));
            noteFirstRow();
            runLoop(150, false, noteFirstRow);
        }
        runLoop(0, true, noteFirstRow);
        const double complete = ms(sinceLastKey);
        const int rows = list->rowCount();
        const bool done = list->isSearchComplete();

        std::printf("\"%s\" (list opened with %d rows shown after %.0f ms):\n", qUtf8Printable(text), rowsShown, openMs);
        std::printf("  each key until the repaint (target < 100 ms):");
        for (double k : keys)
            std::printf(" %.1f", k);
        std::printf(" ms; worst %.1f ms\n", *std::max_element(keys.begin(), keys.end()));
        std::printf("  longest pass of the event loop until the search was complete: %.1f ms\n", longestPass);
        if (firstRowAfterFirstKey < 0)
            std::printf("  no row found\n");
        else
            std::printf("  first filtered row shown %.0f ms after the first key, %.0f ms after the last (target < 500 ms)\n",
                        firstRowAfterFirstKey, firstRowAfterLastKey);
        std::printf("  search complete %.0f ms after the last key%s: %d rows, %s\n", complete, done ? "" : " (NOT complete)", rows,
                    list->searchReadStore() ? "found in the store" : "found in the read texts");

        if (&text != &texts.constLast()) {
            controller.removeLastFunctionPane();
            QApplication::processEvents();
        }
    }

    // A word again once everything is read: the list's steady answer.
    pane->searchField()->setText(QString());
    QElapsedTimer settle;
    settle.start();
    while (!list->isSearchIndexBuilt() && settle.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    runLoop(0, true, {});
    QElapsedTimer again;
    again.start();
    pane->searchField()->setText(QStringLiteral("schmi"));
    pane->tableView()->viewport()->repaint();
    const double againKey = ms(again);
    runLoop(0, true, {});
    const double againComplete = ms(again);
    std::printf("\"schmi\" again once the texts are read (%.0f ms after the list opened): the key %.1f ms, complete after "
                "%.0f ms, %d rows\n",
                double(settle.elapsed()), againKey, againComplete, list->rowCount());
    std::printf("peak memory of the process: %.0f MiB\n", processStatusMiB("VmHWM:"));
    controller.flushAllPanes();
    QApplication::processEvents();
    package.reset();
    return 0;
}
