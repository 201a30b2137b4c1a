#pragma once

#include <QString>
#include <QWidget>

#include <functional>

// The save panels and alerts of chart export: a window-modal file dialog for one file type, with an
// optional accessory view, and a window-modal warning. Tests answer instead of the dialogs.
namespace ChartSavePanel {

using Completion = std::function<void(const QString& path)>;
// Opens the panel on `window`; `done` runs with the chosen path (with the suffix added when missing)
// after OK, and not at all after Cancel. The panel takes the accessory.
void runSavePanel(QWidget* window, const QString& suffix, const QString& proposedName, QWidget* accessory, Completion done);
void runAlert(QWidget* window, const QString& message, const QString& informativeText);

// Test hooks: a panel answer (empty: Cancel; the accessory is still the panel's), and what alerts say.
using PanelAnswer = std::function<QString(const QString& suffix, QWidget* accessory)>;
void setSavePanelAnswerForTesting(PanelAnswer answer);
using AlertRecorder = std::function<void(const QString& message, const QString& informativeText)>;
void setAlertRecorderForTesting(AlertRecorder recorder);

} // namespace ChartSavePanel
