// The forms of the shell, registered by name.
#include "panes/AppRegistration.h"
#include "panes/NibCache.h"
#include "shell/EditLabelsSheet.h"
#include "shell/MyDocument.h"
#include "shell/PreferencePanes.h"
#include "shell/ShellHooks.h"

#include "ui_AdressBookImportDialog.h"
#include "ui_CustomSaveSheet.h"
#include "ui_EditLabelsSheet.h"
#include "ui_GedcomImporterWarningSheet.h"
#include "ui_PartialGedcomExportSheet.h"
#include "ui_ProgressWindow.h"

namespace {

// Each form is registered under the name by which it is looked up later, so the strings must stay
// equal to those the sheets ask for.
void registerShell()
{
    NibCache::registerForm<Ui::ProgressWindowForm>(QStringLiteral("ProgressWindow"));
    NibCache::registerForm<Ui::CustomSaveSheetForm>(QStringLiteral("CustomSaveSheet"));
    NibCache::registerForm<Ui::EditLabelsSheetForm>(QStringLiteral("EditLabelsSheet"));
    NibCache::registerForm<Ui::GedcomImporterWarningSheetForm>(QStringLiteral("GedcomImporterWarningSheet"));
    NibCache::registerForm<Ui::PartialGedcomExportSheetForm>(QStringLiteral("PartialGedcomExportSheet"));
    NibCache::registerForm<Ui::AdressBookImportDialogForm>(QStringLiteral("AdressBookImportDialog"));
    PreferencePanes::registerPanes();
    // Fills the hook that stays empty until now. The lambda captures nothing and asks the document
    // for its context at each call, so a document that is null or has no context simply opens no
    // sheet.
    ShellHooks::shared().openEditLabelsSheet = [](MyDocument* document) {
        if (!document || !document->managedObjectContext())
            return;
        auto* sheet = new EditLabelsSheet(document->managedObjectContext());
        // When the sheet cannot be attached to the window it is deleted here, as nothing else
        // would do it.
        if (!sheet->openAsSheetModalForWindow(document->windowForSheet()))
            delete sheet;
    };
}

} // namespace

GENORRA_APP_REGISTRATION("shell", registerShell)
