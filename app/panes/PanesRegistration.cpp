// The registries of the pane framework's own classes and interface files.
#include "panes/AppRegistration.h"

namespace {

void registerPanesClasses()
{
}

} // namespace

GENORRA_APP_REGISTRATION("panes", registerPanesClasses)
