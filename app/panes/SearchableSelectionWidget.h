#pragma once

#include "panes/BaseFloatingWidget.h"
#include "panes/FoldedKeyIndex.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QLineEdit>
#include <QPointer>
#include <QTableView>

class ManagedObject;
#include "objectstore/ManagedObjectContext.h"

// The common road of the person and source pickers: a search field over a table of one entity's
// records, searched word by word ("key CONTAINS[cd] word" for every word, any order) through a folded
// index, some records left out, committed by a double click on a row or Return.
class SearchableSelectionWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    ~SearchableSelectionWidget() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_context.data(); }
    [[nodiscard]] PreferenceSavingArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QTableView* tableView() const { return m_tableView.data(); }

    // Records left out of the list; applied at once.
    void setFilteredObjects(const QVariantList& objects);
    [[nodiscard]] const QVariantList& filteredObjects() const { return m_filteredObjects; }
    void searchFieldChanged();
    // The first selected record, or none.
    [[nodiscard]] ManagedObject* selectedRecord() const;
    // Commits when the double click hit a row.
    void tableViewDoubleClicked(const QModelIndex& index);

    // The filter the list answers to (the same as the search), for the text given.
    [[nodiscard]] PredicatePtr filterPredicateForSearchText(const QString& text) const;

protected:
    SearchableSelectionWidget(ManagedObjectContext* context, QString entityName, QString searchKey, QString sortKey,
                              QString defaultsKey, QObject* parent);
    void nibDidLoad() override;
    // Columns of the table, set up once.
    virtual void setUpColumns() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rearrange();

    QPointer<ManagedObjectContext> m_context;
    QString m_entityName;
    QString m_searchKey;
    QString m_sortKey;
    QString m_defaultsKey;
    PreferenceSavingArrayController* m_arrayController; // child of this widget
    QPointer<QLineEdit> m_searchField;
    QPointer<QTableView> m_tableView;
    QVariantList m_filteredObjects;
    std::shared_ptr<FoldedKeyIndex> m_index;
};

class PersonSelectionWidget : public SearchableSelectionWidget
{
    Q_OBJECT
public:
    explicit PersonSelectionWidget(ManagedObjectContext* context, QObject* parent = nullptr);
    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString title() const override;
    void setFilteredPersons(const QVariantList& persons) { setFilteredObjects(persons); }
    [[nodiscard]] ManagedObject* selectedPerson() const { return selectedRecord(); }

protected:
    void setUpColumns() override;
};

class SourceSelectionWidget : public SearchableSelectionWidget
{
    Q_OBJECT
public:
    explicit SourceSelectionWidget(ManagedObjectContext* context, QObject* parent = nullptr);
    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString title() const override;
    void setFilteredSources(const QVariantList& sources) { setFilteredObjects(sources); }
    [[nodiscard]] ManagedObject* selectedSource() const { return selectedRecord(); }

protected:
    void setUpColumns() override;
};
