#pragma once

#include <QStringList>

class ApplicationInstanceChannel;
class MyDocumentController;

// The program's start-up, shared by main() and the tests that drive the whole program in process.
namespace ProgramStartup {

// Before the application object exists: the report pages' URL scheme and the 3D views' context format.
void prepareProcess();
// Names, version and desktop file of the running application.
void nameApplication();
// Registrations, the controller's launch and the first arguments; the rest of the launch runs on the
// first turn of the event loop. `channel` (may be null) receives later launches.
void launch(MyDocumentController& controller, const QStringList& arguments, ApplicationInstanceChannel* channel);

} // namespace ProgramStartup
