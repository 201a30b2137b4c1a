// A family database of 100,000 persons (saved and closed) opened as a document:
//  - from the open request to the window shown and the event loop idle (median of the runs);
//  - one changed record saved;
//  - Save As to a new place in the same folder.
#include "BenchSupport.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

QTemporaryDir* g_dir = nullptr;
MyDocumentController* g_controller = nullptr;
QUrl g_package;
std::vector<double> g_openTimes;
double g_save = 0;
double g_saveAs = 0;

MyDocument* openAndSettle()
{
    std::optional<Error> error;
    MyDocument* document = g_controller->openDocumentWithContentsOfURL(g_package, true, &error);
    check(document != nullptr, "open the package", error);
    // Idle: nothing posted is left to run.
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return document;
}

void BM_OpenDocument(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        MyDocument* document = openAndSettle();
        const double t = seconds(timer);
        g_openTimes.push_back(t);
        state.SetIterationTime(t);
        g_controller->removeDocument(document);
        QApplication::processEvents();
    }
}

void BM_SaveAndSaveAs(benchmark::State& state)
{
    for (auto _ : state) {
        MyDocument* document = openAndSettle();
        ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
        person->setValue(QStringLiteral("Benchmark"), QStringLiteral("lastName"));
        QElapsedTimer timer;
        timer.start();
        std::optional<Error> error;
        check(document->saveToURL(g_package, MyDocument::SaveOperation::Save, &error), "save", error);
        g_save = seconds(timer);
        timer.restart();
        check(document->saveToURL(QUrl::fromLocalFile(g_dir->filePath(QStringLiteral("copy.gnrpkg"))),
                                  MyDocument::SaveOperation::SaveAs, &error),
              "save as", error);
        g_saveAs = seconds(timer);
        state.SetIterationTime(g_save + g_saveAs);
        g_controller->removeDocument(document);
    }
}

} // namespace

BENCHMARK(BM_OpenDocument)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAndSaveAs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    g_dir = &dir;
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(dir.filePath(QStringLiteral("defaults")));
    AppRegistration::registerAll();
    g_package = QUrl::fromLocalFile(dir.filePath(QStringLiteral("family.gnrpkg")));
    QElapsedTimer generation;
    generation.start();
    generateFamilyPackage(g_package, kPersons, kFirstGeneration);
    std::printf("generated %d persons in %.1f s\n", kPersons, seconds(generation));
    MyDocumentController controller;
    controller.awakeFromNib();
    g_controller = &controller;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<double> sorted = g_openTimes;
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.empty())
        std::printf("open request to window shown and idle, %d persons: median %.1f ms (best %.1f, worst %.1f, %zu runs)\n",
                    kPersons, sorted[sorted.size() / 2] * 1000, sorted.front() * 1000, sorted.back() * 1000, sorted.size());
    std::printf("one changed record saved: %.1f ms\n", g_save * 1000);
    std::printf("Save As to a new package: %.1f ms\n", g_saveAs * 1000);
    g_controller = nullptr;
    return 0;
}
