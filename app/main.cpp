// Genorra: the program. Everything else is in the GenorraApp library (app/shell starts it).
#include "panes/AppRegistration.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MyDocumentController.h"
#include "tree3d/GLEngineApplicationSetup.h"

#ifdef GENORRA_HAS_REPORT_VIEW
#include "ReportViewDataProviderProtocol.h"
#endif

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

int main(int argc, char* argv[])
{
#ifdef GENORRA_HAS_REPORT_VIEW
    ReportViewDataProviderProtocol::registerReportViewScheme();
#endif
    // The 3D views' context format, shared by every context (a view keeps its context in full screen).
    GLEngineApplicationSetup::setUpApplicationDefaults();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Genorra"));
    QApplication::setOrganizationName(QStringLiteral("Genorra"));
    QApplication::setApplicationVersion(QStringLiteral(GENORRA_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("genorra"));

    const QStringList arguments = ApplicationInstanceChannel::normalizedArguments(
        QApplication::arguments().mid(1), QDir::currentPath());
    // One copy per user: a later launch hands its files and URLs to the running one.
    auto* channel = new ApplicationInstanceChannel;
    if (channel->forwardToRunningInstance(arguments)) {
        delete channel;
        return 0;
    }

    AppRegistration::registerAll();
    MyDocumentController controller;
    controller.awakeFromNib();
    if (!channel->listen())
        qWarning("Genorra: could not listen for later launches on %s", qUtf8Printable(channel->socketPath()));
    controller.setInstanceChannel(channel);
    controller.handleLaunchArguments(arguments, false);
    QTimer::singleShot(0, &controller, &MyDocumentController::applicationDidFinishLaunching);
    // Started by the update installer: tell it this copy is up, so it can drop the old one.
    const QString updateReadyFile = qEnvironmentVariable("GENORRA_UPDATE_READY_FILE");
    qunsetenv("GENORRA_UPDATE_READY_FILE");
    if (QDir::isAbsolutePath(updateReadyFile))
        QTimer::singleShot(0, &controller, [updateReadyFile] {
            QFile ready(updateReadyFile);
            if (!ready.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                qWarning("Genorra: could not tell the update installer that this copy started");
        });
    const int result = QApplication::exec();
    controller.applicationWillTerminate();
    return result;
}
