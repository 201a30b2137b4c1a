// Genorra: the program. Everything else is in the GenorraApp library (app/shell starts it).
#include "program/ProgramStartup.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MyDocumentController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

int main(int argc, char* argv[])
{
    ProgramStartup::prepareProcess();
    QApplication application(argc, argv);
    ProgramStartup::nameApplication();

    const QStringList arguments = ApplicationInstanceChannel::normalizedArguments(
        QApplication::arguments().mid(1), QDir::currentPath());
    // One copy per user: a later launch hands its files and URLs to the running one.
    auto* channel = new ApplicationInstanceChannel;
    if (channel->forwardToRunningInstance(arguments)) {
        delete channel;
        return 0;
    }

    MyDocumentController controller;
    ProgramStartup::launch(controller, arguments, channel);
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
