#pragma once

// Names resolve only through registries (pane classes, nibs, sub-view classes, ...), which each
// folder of the application fills in one registration function of its own. A folder adds that
// function here with GENORRA_APP_REGISTRATION once, in one of its source files; the program (and every
// test program) calls AppRegistration::registerAll() at start-up, before the first window.
namespace AppRegistration {

using Function = void (*)();

// Keeps `function` under `folder` (a later call for the same folder is ignored). Functions run in
// the order of the folders' names, so the result does not depend on the order libraries load in.
void addFolder(const char* folder, Function function);

// Runs every added function once; later calls do nothing. Main thread only.
void registerAll();

} // namespace AppRegistration

#define GENORRA_APP_REGISTRATION(folder, function)                                                  \
    namespace {                                                                                    \
    const bool genorraAppRegistrationAdded_ = (AppRegistration::addFolder(folder, function), true); \
    }
