/*
 * Forwards the program's start-up call to the view's static default-format set-up.
 */
#include "GLEngineApplicationSetup.h"

#include "GLEngineView.h"

namespace GLEngineApplicationSetup {

void setUpApplicationDefaults()
{
    GLEngineView::setUpApplicationDefaults();
}

} // namespace GLEngineApplicationSetup
