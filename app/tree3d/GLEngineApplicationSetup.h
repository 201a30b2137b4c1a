#pragma once

// Before the application object: the 3D views' context format, shared by every context (a view
// moved into the full-screen window keeps its context and textures). Kept apart from the view's
// header so that the program's main() needs no OpenGL headers.
namespace GLEngineApplicationSetup {

void setUpApplicationDefaults();

} // namespace GLEngineApplicationSetup
