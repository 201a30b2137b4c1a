#include "ProgramStartup.h"

#include "panes/AppRegistration.h"
#include "reportpanes/WebEngineStartCheck.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MyDocumentController.h"
#include "tree3d/GLEngineApplicationSetup.h"

#ifdef GENORRA_HAS_REPORT_VIEW
#include "ReportViewDataProviderProtocol.h"

#include <QOpenGLContext>
#include <QQuickWindow>

QT_BEGIN_NAMESPACE
// Qt's own (QtGui exports it; the web engine declares it the same way).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE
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
    const QByteArray usersBackend = qgetenv("QT_QUICK_BACKEND");
    if (usersBackend.trimmed().isEmpty())
        QQuickWindow::setSceneGraphBackend(
            QString::fromLatin1(WebEngineStartCheck::quickBackendForWebViews(QByteArray())));
    // The web engine makes an OpenGL context for web views to share as the application object is
    // built, unless one is set already. That loads the GL driver (tens of megabytes, a software one
    // included) into every run. Web views draw in software here and the 3D views share nothing, so a
    // context that is never made stands in for it: the driver loads when a view first draws with
    // OpenGL. With a backend of the user's own that draws through OpenGL the engine makes its own.
    // The engine also asks whether OpenGL may be used from several threads; on X, Qt answers by
    // making a trial context with the driver, unless told to skip that check. Only threaded drawing
    // through OpenGL (the engine's and Qt Quick's, both in software here) depends on the answer, so it
    // is taken without the trial as the application is built. The variable is not left for the
    // programs this one starts.
    static QOpenGLContext* const unmadeShareContext = [&usersBackend]() -> QOpenGLContext* {
        if (WebEngineStartCheck::quickBackendForWebViews(usersBackend) != "software")
            return nullptr;
        auto* context = new QOpenGLContext;
        qt_gl_set_global_share_context(context);
        if (!qEnvironmentVariableIsSet("QT_OPENGL_NO_SANITY_CHECK")) {
            qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
            qAddPreRoutine([] {
                (void)QOpenGLContext::supportsThreadedOpenGL();
                qunsetenv("QT_OPENGL_NO_SANITY_CHECK");
            });
        }
        return context;
    }();
    (void)unmadeShareContext;
#endif
    // The 3D views' context format.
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
