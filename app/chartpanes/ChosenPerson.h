#pragma once

class FunctionPaneDescription;
class Person;
class QString;

// The person last chosen in a chart or report of a document. A chart or report of another kind opens
// on that person rather than on the start person; one opened for a given person keeps it.
namespace ChosenPerson {

// The person chosen in the pane of `description`, stored under `key`.
void remember(Person* person, FunctionPaneDescription* description);
// The person of a pane the window shows (the person being edited): charts and reports opened next start there.
void rememberShown(Person* person);
// Follows the panes that windows show, from now on.
void followShownPanes();
// The person the pane of `description` opens on: one chosen in another pane since this pane last
// chose, else its own (under `key`, updated to match).
Person* personToOpen(FunctionPaneDescription* description, const QString& key);

} // namespace ChosenPerson
