// The forms of the shell, registered by name.
#include "panes/AppRegistration.h"
#include "panes/NibCache.h"

#include "ui_CustomSaveSheet.h"
#include "ui_ProgressWindow.h"

namespace {

void registerShell()
{
    NibCache::registerForm<Ui::ProgressWindowForm>(QStringLiteral("ProgressWindow"));
    NibCache::registerForm<Ui::CustomSaveSheetForm>(QStringLiteral("CustomSaveSheet"));
}

} // namespace

GENORRA_APP_REGISTRATION("shell", registerShell)
