/*
 * Declares a floating place picker that joins a managed object context, an array controller, a
 * search field and a table. The context and the widgets are held through guarded pointers, which
 * don't own their objects and read as null once these are destroyed. The array controller is a
 * plain pointer that relies on the parent-child tie instead.
 */
#pragma once

#include "panes/BaseFloatingWidget.h"

#include <QPointer>
#include <QTableView>
#include <QLineEdit>

class ManagedObject;
class ManagedObjectContext;
class Place;
class PreferenceSavingArrayController;

// A floating list of every place of the database, filtered by a search text; a double click (or
// Return) commits the chosen place.
class PlaceSelectionWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit PlaceSelectionWidget(ManagedObjectContext* context, QObject* parent = nullptr);
    ~PlaceSelectionWidget() override;

    [[nodiscard]] QString title() const override;
    void nibDidLoad() override;
    void searchFieldChanged();
    [[nodiscard]] Place* selectedPlace() const;
    void setSelectedPlace(Place* place);

    [[nodiscard]] PreferenceSavingArrayController* arrayController() const { return m_arrayController; }
    // Null while no field is set and again after the field is destroyed, so a caller has to test
    // the result.
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QTableView* tableView() const { return m_tableView.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fetchIfNeeded();

    QPointer<ManagedObjectContext> m_context;
    PreferenceSavingArrayController* m_arrayController; // child
    QPointer<QWidget> m_content;
    QPointer<QLineEdit> m_searchField;
    QPointer<QTableView> m_tableView;
    bool m_fetched = false;
};
