// The pickers on a generated family database of 100,000 persons, saved and reopened:
//  - opening the person picker (its list read and folded once, the first rows painted);
//  - typing "Anderson" and "anna berg" key by key: from each keystroke to the final row count and the
//    first rows painted, median and worst;
//  - place-name completion on 20,000 places while typing "Bergenhus" key by key.
#include "BenchSupport.h"

#include "panes/AppRegistration.h"
#include "panes/AutoCompletition.h"
#include "panes/SearchableSelectionWidget.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Place.h"

#include "foundation/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;
constexpr int kPlaces = 20000;

struct Keystrokes
{
    std::vector<double> times;
    void add(double t) { times.push_back(t); }
    double median() const
    {
        if (times.empty())
            return 0;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double worst() const { return times.empty() ? 0 : *std::max_element(times.begin(), times.end()); }
};

struct Figures
{
    double openPicker = 0;
    Keystrokes personKeys;
    Keystrokes placeKeys;
    QList<int> rowsAfterWord;
} figures;

std::unique_ptr<CoreDataPackageController> g_controller;
std::shared_ptr<PersonSelectionWidget> g_picker;

void addPlaces()
{
    ManagedObjectContext* context = g_controller->managedObjectContext();
    static const char* const stems[] = {"Bergen", "Bern", "Berlin", "Bremen", "Basel", "Aarau", "Hamburg", "Lund"};
    for (int i = 0; i < kPlaces; ++i) {
        auto* place = dynamic_cast<Place*>(context->insertNewObjectForEntityForName(QStringLiteral("Place")));
        place->setPlace(QStringLiteral("%1%2").arg(QString::fromLatin1(stems[i % 8])).arg(i % 2500 == 0 ? QString()
                                                                                             : QString::number(i / 8)));
    }
    Error error;
    check(context->save(&error), "save places");
}

void paintFirstRows(QTableView* table)
{
    table->viewport()->repaint();
}

void BM_OpenPersonPicker(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        g_picker = std::make_shared<PersonSelectionWidget>(g_controller->managedObjectContext());
        g_picker->showAtPoint(QPointF(100, 900));
        paintFirstRows(g_picker->tableView());
        figures.openPicker = seconds(timer);
        state.SetIterationTime(figures.openPicker);
    }
}

void BM_TypeInPersonPicker(benchmark::State& state)
{
    for (auto _ : state) {
        double total = 0;
        for (const QString& word : {QStringLiteral("Anderson"), QStringLiteral("anna berg")}) {
            g_picker->searchField()->clear();
            QApplication::processEvents();
            for (int n = 1; n <= word.size(); ++n) {
                QElapsedTimer timer;
                timer.start();
                g_picker->searchField()->setText(word.left(n));
                const int rows = g_picker->arrayController()->rowCount();
                paintFirstRows(g_picker->tableView());
                const double t = seconds(timer);
                figures.personKeys.add(t);
                total += t;
                if (n == word.size())
                    figures.rowsAfterWord.append(rows);
            }
        }
        state.SetIterationTime(total);
    }
}

void BM_PlaceCompletion(benchmark::State& state)
{
    AutoCompletitionComboBox box;
    box.setName(QStringLiteral("Place"), QStringLiteral("place"), g_controller->managedObjectContext());
    box.show();
    for (auto _ : state) {
        double total = 0;
        const QString word = QStringLiteral("Bergenhus");
        box.lineEdit()->clear();
        for (int n = 1; n <= word.size(); ++n) {
            QElapsedTimer timer;
            timer.start();
            box.lineEdit()->setText(word.left(n));
            box.controlTextDidChange();
            box.repaint();
            const double t = seconds(timer);
            figures.placeKeys.add(t);
            total += t;
        }
        state.SetIterationTime(total);
    }
}

} // namespace

BENCHMARK(BM_OpenPersonPicker)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeInPersonPicker)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceCompletion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("animateFloatingWidgets"));
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("AutoCompletitionEnabled"));
    AppRegistration::registerAll();
    g_controller = generateAndReopenFamilyPackage(dir.path(), kPersons, kFirstGeneration);
    addPlaces();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("opening the person picker on %d persons: %.1f ms\n", kPersons, figures.openPicker * 1000);
    std::printf("person picker, typing \"Anderson\" and \"anna berg\" key by key (%zu keystrokes): median %.1f ms, "
                "worst %.1f ms\n",
                figures.personKeys.times.size(), figures.personKeys.median() * 1000, figures.personKeys.worst() * 1000);
    for (int rows : std::as_const(figures.rowsAfterWord))
        std::printf("  rows after the whole word: %d\n", rows);
    std::printf("place completion on %d places, typing \"Bergenhus\" key by key: median %.1f ms, worst %.1f ms\n",
                kPlaces, figures.placeKeys.median() * 1000, figures.placeKeys.worst() * 1000);
    g_picker->close();
    BaseFloatingWidget::releaseClosedWidgets();
    g_picker.reset();
    g_controller.reset();
    return 0;
}
