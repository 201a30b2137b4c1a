#include "ProgramStartup.h"

#include "panes/AppRegistration.h"
#include "reportpanes/WebEngineStartCheck.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MyDocumentController.h"
#include "tree3d/GLEngineApplicationSetup.h"

#ifdef GENORRA_HAS_REPORT_VIEW
#include "ReportViewDataProviderProtocol.h"

#include <QQuickWindow>
#endif

#include <QApplication>
#include <QTimer>

namespace ProgramStartup {

void prepareProcess()
{
#ifdef GENORRA_HAS_REPORT_VIEW
    ReportViewDataProviderProtocol::registerReportViewScheme();
#endif
    WebEngineStartCheck::useProgramSwitches();
#ifdef GENORRA_HAS_REPORT_VIEW
    // Without a backend of the user's own, Qt Quick reads the one asked for here.
    if (qEnvironmentVariable("QT_QUICK_BACKEND").trimmed().isEmpty())
        QQuickWindow::setSceneGraphBackend(
            QString::fromLatin1(WebEngineStartCheck::quickBackendForWebViews(QByteArray())));
#endif
    // The 3D views' context format, shared by every context (a view keeps its context in full screen).
    GLEngineApplicationSetup::setUpApplicationDefaults();
}

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Genorra"));
    QApplication::setOrganizationName(QStringLiteral("Genorra"));
    QApplication::setApplicationVersion(QStringLiteral(GENORRA_VERSION_STRING));
    QApplication::setDesktopFileName(QStringLiteral("genorra"));
}

void launch(MyDocumentController& controller, const QStringList& arguments, ApplicationInstanceChannel* channel)
{
    AppRegistration::registerAll();
    controller.awakeFromNib();
    if (channel) {
        if (!channel->listen())
            qWarning("Genorra: could not listen for later launches on %s", qUtf8Printable(channel->socketPath()));
        controller.setInstanceChannel(channel);
    }
    controller.handleLaunchArguments(arguments, false);
    QTimer::singleShot(0, &controller, &MyDocumentController::applicationDidFinishLaunching);
}

} // namespace ProgramStartup
