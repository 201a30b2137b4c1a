#pragma once

#include "panes/AquaSelectionTableView.h"
#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"

#include <QMap>
#include <QPointer>
#include <QSet>

class Person;

// The ends of every ancestral line of the person, grouped by the generation at which each ends
// (1 = parents). Searched once when the sub-view is made; a click opens the ancestor.
class EditPersonPane_OldestAncestors : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    // Generation key ("%03d") → persons in the order the search met them.
    using Result = QMap<QString, QList<Person*>>;

    explicit EditPersonPane_OldestAncestors(FunctionPaneContainerView* containerView);
    ~EditPersonPane_OldestAncestors() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    [[nodiscard]] static Result findOldestAncestorsForPerson(Person* person);
    static void recursivlyAddOldestParentsForPerson(Person* person, Result& toDictionary,
                                                    QSet<const Person*>& alreadyTraversedPersons, qint32 atGeneration);
    // By their integer value ("100" after "099", "1000" after "999").
    [[nodiscard]] static QStringList sortedGenerationKeys(QStringList keys);
    void buildRows();
    bool shouldSelectRow(const AquaSelectionTopicTableView::Row& row);

    [[nodiscard]] AquaSelectionTopicTableView* tableView() const { return m_tableView.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<AquaSelectionTopicTableView> m_tableView;
};
