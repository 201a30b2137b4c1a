#pragma once

#include <QString>
#include <QVariantMap>

class MyDocument;
class QMainWindow;
class QMenuBar;
class QWidget;

// The menu bar of Genorra's windows (File, Edit, Window, Help). Items are enabled when their menu
// opens, and each action checks again when triggered, so a shortcut of a disabled item does nothing.
namespace MainMenu {

// Gives `window` its menu bar; `document` is null for the start window.
void install(QMainWindow* window, MyDocument* document);

// A name for the undo step of one round of changes (the user info of the context's objects-did-change
// notification): "Change Place", "Add Person", "Remove Event"; empty when nothing tells.
[[nodiscard]] QString undoActionNameForChanges(const QVariantMap& changes);

// The About window's text: name, version and the credits that the pictures we ship ask for.
[[nodiscard]] QString aboutText();

} // namespace MainMenu
