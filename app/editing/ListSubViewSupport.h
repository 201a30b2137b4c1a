#pragma once

#include "lists/ListSearchIndex.h"
#include "panes/PreferenceSavingArrayController.h"

#include "foundation/NotificationCenter.h"

#include "objectstore/ManagedObject.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

class ButtonBar;
class ButtonBarButton;
class QLineEdit;
class QObject;
class QTableView;

// What the person and family list sub-views share: their selection, and the edit button and search
// field in their bottom bar.
namespace ListSubViewSupport {

template <typename T> QList<T*> selectedObjects(const PreferenceSavingArrayController* controller)
{
    QList<T*> objects;
    if (!controller)
        return objects;
    for (const QVariant& v : controller->selectedObjects())
        if (auto* object = dynamic_cast<T*>(ManagedObject::fromVariant(v)))
            objects.append(object);
    return objects;
}

// Selects `object` alone (or nothing) and scrolls to it; a search that hides it is cleared first.
void selectObject(PreferenceSavingArrayController* controller, QTableView* table, QLineEdit* searchField,
    ManagedObject* object, const std::function<void(const QString&)>& searchChanged);

// Adds the edit button (when `withEditButton`), enabled while something is selected, and the search field.
QLineEdit* addEditButtonAndSearchField(ButtonBar* bar, PreferenceSavingArrayController* controller, QObject* owner,
    bool withEditButton, QPointer<ButtonBarButton>& editButton, std::function<void()> editClicked,
    std::function<void(const QString&)> searchChanged);

} // namespace ListSubViewSupport

// The word search of a list sub-view. The folded texts are read in idle slices after the first fetch
// and kept current from the context's change notices, so that a keystroke filters the fetched
// objects in memory instead of asking the store to evaluate the search predicate on every record.
// Hits are those of the sub-view's predicate for the same words.
class ListSubViewWordSearch : public QObject
{
    Q_OBJECT
public:
    ListSubViewWordSearch(PreferenceSavingArrayController* controller, const QString& entityName, ListSearchProvider provider,
                          QObject* parent);
    ~ListSubViewWordSearch() override;

    // Words split at blanks, empty ones skipped; none shows every fetched object.
    void setText(const QString& text);
    // The text as one phrase, blanks included, instead of words (a search of "text CONTAINS[cd]").
    void setMatchesWholeText(bool whole) { m_matchesWholeText = whole; }
    // Starts reading the texts while the application is idle (after the first fetch).
    void buildInBackground() { m_index->buildInBackground(); }
    // Starts reading them once `field` is entered (a search typed first reads them at once), not while
    // the pane beside the list makes its page or chart.
    void buildWhenEntered(QWidget* field);
    [[nodiscard]] ListSearchIndex* index() const { return m_index; }

private:
    void contextChanged(const QVariantMap& userInfo);
    void apply();

    QPointer<PreferenceSavingArrayController> m_controller;
    QString m_entityName;
    ListSearchIndex* m_index; // child
    QStringList m_words;      // folded
    bool m_matchesWholeText = false;
    ObserverToken m_observer;
    QTimer m_rebuildTimer;
    QMetaObject::Connection m_entered;
};
