#pragma once

#include "panes/FunctionPaneDescription.h"

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class BaseObject;
class ButtonBar;
class ButtonBarButton;
class ManagedObject;
class ManagedObjectContext;
class Person;
class QMimeData;
class PathPaneContainerController;
class QWidget;

// Small helpers the edit panes and their sub-views share.
namespace EditingSupport {

// Texts of the application's table "Localizable" and of the core's table "Common".
[[nodiscard]] QString appString(const QString& key);
[[nodiscard]] QString commonString(const QString& key);
// Database text as a menu title: "&" doubled so it shows instead of marking a shortcut.
[[nodiscard]] QString menuTitle(const QString& text);

// The record kept in a description's local attribute, or null when the attribute is empty, the
// document's context is gone, or the record was deleted.
[[nodiscard]] ManagedObject* recordOfDescription(const FunctionPaneDescription* description, const QString& key);
template <class T>
[[nodiscard]] T* recordOfDescription(const FunctionPaneDescription* description, const QString& key)
{
    return dynamic_cast<T*>(recordOfDescription(description, key));
}
[[nodiscard]] bool isLiveRecord(const ManagedObject* object);

// The record's edit-pane description (null when the record has none).
[[nodiscard]] FunctionPaneDescriptionPtr editDescriptionForObject(const ManagedObject* object);
// Appends the record's edit pane to the path. With a list, the description also gets
// "forwardBackwardObjectsArray" and the neighbours "nextObject" and "previousObject" (wrapping).
bool appendEditPaneForObject(PathPaneContainerController* controller, const ManagedObject* object,
                             const QList<ManagedObject*>& list = {});
void setNeighbours(FunctionPaneDescription* description, const ManagedObject* object, const QList<ManagedObject*>& list);

// Why a date text cannot be read, for the user ("February 2020 has only 29 days"); empty when the
// text is empty or a readable date.
[[nodiscard]] QString unreadableDateReason(const QString& text);

// Settings every record table reads.
[[nodiscard]] bool showRemoveItemsWarning();
[[nodiscard]] bool editInsertedObjects();

// A question as a window-modal message box. Returns 1000 for the first button, 1001 for the second, ...
// Tests answer it through setNextAnswers (one answer per question, in order) and count the questions.
// `iconName`: an application picture shown in place of the standard icon.
int ask(QWidget* parent, QMessageBox::Icon icon, const QString& message, const QString& informative,
        const QStringList& buttons, const QString& iconName = {});
// The application picture of the last question or alert (empty: the standard icon; for tests).
[[nodiscard]] QString lastQuestionIconName();
void setNextAnswers(const QList<int>& answers);
[[nodiscard]] int questionsAsked();
void resetQuestionsAsked();

// An informational alert (a window-modal message box; counted and skipped in tests that set answers).
// `iconName`: an application picture shown in place of the warning sign.
void inform(QWidget* parent, const QString& message, const QString& informative, const QString& iconName = {},
            QMessageBox::Icon icon = QMessageBox::Warning);
// The standard icon of the last informational alert (for tests).
[[nodiscard]] QMessageBox::Icon lastInformIcon();

// An image button of the bottom bars: width 20 unless given, tool tip from the table "Localizable".
ButtonBarButton* addBarButton(ButtonBar* bar, const QString& image, const QString& toolTipKey,
                              std::function<void()> action, bool atRightSide, int width = 20);

// Dragged persons: an XML property list array of object-ID URI texts. The persons of `context` the
// URIs name, in order; URIs of another document or of records gone are skipped.
extern const QString PersonURIsType; // "application/x-genorra-personuris"
[[nodiscard]] QList<Person*> personsFromPersonURIs(const QMimeData* data, ManagedObjectContext* context);
[[nodiscard]] QMimeData* mimeDataForPersons(const QList<Person*>& persons);

} // namespace EditingSupport
