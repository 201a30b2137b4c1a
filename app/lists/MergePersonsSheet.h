#pragma once

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "shell/BaseSheet.h"

#include "objectstore/Predicate.h"

#include <QPointer>

class AquaSelectionInfoTableView;
class ManagedObjectContext;
class Person;
class PreferenceSavingArrayController;
class QLineEdit;

// Picks two persons side by side and merges the right one into the left one, which stays.
class MergePersonsSheet : public BaseSheet
{
    Q_OBJECT
public:
    explicit MergePersonsSheet(ManagedObjectContext* context, Person* person1 = nullptr, Person* person2 = nullptr);
    ~MergePersonsSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("MergePersonsSheet"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] int headerStyle() const override { return 0; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {500, 400}; }
    [[nodiscard]] QSizeF maxSheetSize() const override { return {2000, 2000}; }
    void nibDidLoad() override;

    void searchFieldChanged();
    // Shows the alert and keeps the sheet open unless two different persons are selected; a failed
    // merge shows its error, a cancelled one changes nothing.
    void merge();
    // Every word (split at single blanks) in the full name, ignoring case and diacritics; none
    // without words.
    [[nodiscard]] static PredicatePtr predicateForSearchString(const QString& text);

    [[nodiscard]] PreferenceSavingArrayController* person1ArrayController() const { return m_person1ArrayController; }
    [[nodiscard]] PreferenceSavingArrayController* person2ArrayController() const { return m_person2ArrayController; }
    [[nodiscard]] AquaSelectionInfoTableView* person1TableView() const;
    [[nodiscard]] AquaSelectionInfoTableView* person2TableView() const;
    [[nodiscard]] QLineEdit* person1SearchField() const;
    [[nodiscard]] QLineEdit* person2SearchField() const;

    static void registerNib();

private:
    QPointer<ManagedObjectContext> m_context;
    QPointer<PreferenceSavingArrayController> m_person1ArrayController;
    QPointer<PreferenceSavingArrayController> m_person2ArrayController;
    Person* m_person1ToSelectFirst = nullptr;
    Person* m_person2ToSelectFirst = nullptr;
};
