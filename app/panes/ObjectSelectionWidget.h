#pragma once

#include "panes/BaseFloatingWidget.h"
#include "panes/PreferenceSavingArrayController.h"

#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTableView>

class ManagedObject;
#include "objectstore/ManagedObjectContext.h"

// A searchable list of the records of one entity ("BaseObject": every record), some record classes
// left out. The whole search text is one substring of each record's search text. A double click
// anywhere in the list commits, with or without a selection.
class ObjectSelectionWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit ObjectSelectionWidget(ManagedObjectContext* context, QObject* parent = nullptr);
    ~ObjectSelectionWidget() override;

    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString title() const override;
    void setEntityNameToFetch(const QString& entityName);
    [[nodiscard]] const QString& entityName() const { return m_entityName; }
    void setEntityNamesToExclude(const QStringList& classNames) { m_entityNamesToExclude = classNames; }
    void searchFieldChanged();
    [[nodiscard]] ManagedObject* selectedObject() const;
    [[nodiscard]] PreferenceSavingArrayController* arrayController() const { return m_arrayController; }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] QTableView* tableView() const { return m_tableView.data(); }

protected:
    void nibDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] PredicatePtr exclusionPredicate() const;

    QPointer<ManagedObjectContext> m_context;
    QString m_entityName = QStringLiteral("BaseObject");
    QStringList m_entityNamesToExclude;
    PreferenceSavingArrayController* m_arrayController; // child
    QPointer<QLineEdit> m_searchField;
    QPointer<QTableView> m_tableView;
};
