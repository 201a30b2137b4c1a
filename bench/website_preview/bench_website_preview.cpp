// How long the live preview's page handler takes for the pages a visitor opens first, on a generated
// family package:
//   bench_website_preview [persons]        (default: 100000)
// For the home page, person list page 2 and a person page: the first request (the page is made)
// and a second one (served from the preview folder).
#include "BenchSupport.h"
#include "WebGenerationPreviewPane.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "website/WebSiteGeneration.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <ctime>

namespace {

// All threads of the process: on a busy machine the wall clock says little.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("unknown");
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int persons = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;

    QTemporaryDir dir;
    BenchSupport::check(dir.isValid(), "temporary folder");
    auto controller = BenchSupport::generateAndReopenPublishingPackage(dir.path(), persons, persons / 8);
    ManagedObjectContext* context = controller->managedObjectContext();

    FetchRequest request(QStringLiteral("Person"));
    request.setFetchLimit(1);
    const QList<ManagedObject*> found = context->executeFetchRequest(request);
    BenchSupport::check(!found.isEmpty(), "a person");
    const QString personID = ContextGeneral::idForObject(context, found.constFirst());

    const QString root = dir.filePath(QStringLiteral("preview"));
    BenchSupport::check(QDir().mkpath(root), "preview folder");
    WebSiteGeneration generation(context, {{QStringLiteral("Layout"), QStringLiteral("Column")},
                                           {QStringLiteral("Theme"), QStringList{QStringLiteral("Daylight")}},
                                           {QStringLiteral("MaxListLength"), 100}});
    generation.setKeepsRecordsBetweenPreviews(true); // as the preview pane does
    WebGenerationPreviewSchemeHandler handler(&generation, root);

    const struct
    {
        const char* name;
        QString path;
    } pages[] = {
        {"home page", QStringLiteral("/index.html")},
        {"person list page 2", QStringLiteral("/persons/index/name/ASC/1.html")},
        // As the web view asks for it: the link's escaping undone once.
        {"person page", QStringLiteral("/persons/details/%1.html").arg(QString::fromLatin1(QUrl::toPercentEncoding(personID)))},
    };
    std::printf("persons %d, load average %s\n", persons, loadAverage().constData());
    {
        // What one preview call spends on reading the persons before it writes anything.
        QElapsedTimer timer;
        timer.start();
        const double cpu = cpuSeconds();
        const QString path = generation.detailPathForObject(QStringLiteral("persons"), found.constFirst());
        std::printf("  reading the persons  %.3f s (CPU %.3f s)\n", BenchSupport::seconds(timer), cpuSeconds() - cpu);
        BenchSupport::check(!path.isEmpty(), "the person's page");
    }
    for (const auto& page : pages) {
        double times[2] = {0, 0};
        double firstCpu = 0;
        for (double& time : times) {
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuSeconds();
            const WebGenerationPreviewSchemeHandler::Answer answer = handler.answerForPath(page.path);
            time = BenchSupport::seconds(timer);
            if (&time == &times[0])
                firstCpu = cpuSeconds() - cpu;
            BenchSupport::check(!answer.filePath.isEmpty(), page.name);
        }
        std::printf("  %-20s first %.3f s (CPU %.3f s), again %.4f s\n", page.name, times[0], firstCpu, times[1]);
    }
    std::printf("  generator calls %d\n", handler.generationCount());
    std::fflush(stdout);
    return 0;
}
