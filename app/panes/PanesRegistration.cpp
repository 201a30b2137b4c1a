// The registries of the pane framework's own classes and interface files.
#include "panes/AppRegistration.h"
#include "panes/NibCache.h"
#include "panes/OptionsTableView.h"

#include "ui_ObjectSelectionWidget.h"
#include "ui_PersonSelectionWidget.h"
#include "ui_SourceSelectionWidget.h"

namespace {

void registerPanesClasses()
{
    OptionsTableView::registerNib();
    NibCache::registerForm<Ui::PersonSelectionWidgetForm>(QStringLiteral("PersonSelectionWidget"));
    NibCache::registerForm<Ui::SourceSelectionWidgetForm>(QStringLiteral("SourceSelectionWidget"));
    NibCache::registerForm<Ui::ObjectSelectionWidgetForm>(QStringLiteral("ObjectSelectionWidget"));
}

} // namespace

GENORRA_APP_REGISTRATION("panes", registerPanesClasses)
