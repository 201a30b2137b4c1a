// Export of a generated family database of 100,000 persons (50,000 couples, every person after
// the first 2,000 a child of one couple, a birth and a death event each), saved and reopened so
// that the records come from the store. Reports persons per second and the ratio of the whole
// export to writing the same bytes with one write.
#include "gedcom/GedcomExporter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kPersons = 100000;
constexpr int kFirstGeneration = 2000;

struct Figures
{
    double exportSeconds = 0;
    double writeSeconds = 0;
    qint64 bytes = 0;
} figures;

QString g_dir;
std::unique_ptr<CoreDataPackageController> g_controller;

void check(bool ok, const char* what, const std::optional<Error>& error = std::nullopt)
{
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, error ? qPrintable(error->toString()) : "");
        std::exit(1);
    }
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void generate(const QUrl& url)
{
    CoreDataPackageController controller(url);
    check(!controller.open(), "open new package");
    ManagedObjectContext* context = controller.managedObjectContext();
    context->setUndoManager(nullptr);
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    std::vector<Person*> persons;
    persons.reserve(kPersons);
    for (int i = 0; i < kPersons; ++i) {
        auto* person = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        person->setFirstName(QStringLiteral("Given %1").arg(i % 997));
        person->setLastName(QStringLiteral("Family %1").arg(i % 4049));
        person->setIsFemale(i % 2 == 1);
        const int year = 1500 + i / 200;
        PersonEvent* born = person->createNewPersonEvent();
        born->setType(birth);
        born->setDate(QStringLiteral("%1.%2.%3").arg(1 + i % 28, 2, 10, QLatin1Char('0')).arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(year));
        PersonEvent* died = person->createNewPersonEvent();
        died->setType(death);
        died->setDate(QString::number(year + 60 + i % 30));
        persons.push_back(person);
    }
    std::vector<Family*> families;
    for (int k = 0; k < kPersons / 2; ++k) {
        auto* family = dynamic_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        family->setToOne(persons[size_t(2 * k)], QStringLiteral("man"));
        family->setToOne(persons[size_t(2 * k + 1)], QStringLiteral("woman"));
        families.push_back(family);
    }
    for (int p = kFirstGeneration; p < kPersons; ++p)
        families[size_t(p / 2 - kFirstGeneration / 2)]->addChildToFamily(persons[size_t(p)]);
    const auto error = controller.save();
    check(!error, "save", error);
    check(!controller.close(), "close");
}

void BM_ExportGedcom(benchmark::State& state)
{
    for (auto _ : state) {
        const QString path = g_dir + QStringLiteral("/family.ged");
        QElapsedTimer timer;
        timer.start();
        GedcomExporter exporter(path, g_controller->managedObjectContext());
        exporter.useAllSources();
        const auto error = exporter.exportGedcom();
        figures.exportSeconds = seconds(timer);
        check(!error, "export", error);
        state.SetIterationTime(figures.exportSeconds);

        // The same bytes written with one write, for the ratio.
        QFile written(path);
        check(written.open(QIODevice::ReadOnly), "read back");
        const QByteArray bytes = written.readAll();
        figures.bytes = bytes.size();
        timer.restart();
        QFile plain(g_dir + QStringLiteral("/plain.ged"));
        check(plain.open(QIODevice::WriteOnly) && plain.write(bytes) == bytes.size(), "plain write");
        plain.close();
        figures.writeSeconds = seconds(timer);
    }
}

} // namespace

BENCHMARK(BM_ExportGedcom)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    check(dir.isValid(), "temporary folder");
    g_dir = dir.path();
    const QUrl url = QUrl::fromLocalFile(g_dir + QStringLiteral("/family.gnrpkg"));
    QElapsedTimer timer;
    timer.start();
    generate(url);
    std::printf("generated %d persons, %d families in %.1f s\n", kPersons, kPersons / 2, seconds(timer));
    g_controller = std::make_unique<CoreDataPackageController>(url);
    check(!g_controller->open(), "reopen");
    g_controller->managedObjectContext()->setUndoManager(nullptr);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("export: %.3f s for %d persons, %.0f persons/s, %lld bytes\n", figures.exportSeconds, kPersons,
                double(kPersons) / figures.exportSeconds, static_cast<long long>(figures.bytes));
    std::printf("one write of the same bytes: %.4f s; export / write = %.0f\n", figures.writeSeconds,
                figures.exportSeconds / std::max(figures.writeSeconds, 1e-9));
    g_controller.reset();
    return 0;
}
