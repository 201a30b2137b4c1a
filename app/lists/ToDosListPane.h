#pragma once

#include "BaseListPane.h"

#include "shell/BaseSheet.h"

#include "objectstore/Predicate.h"

class ButtonBarButton;
class QCheckBox;

// The research tasks of the database: add, remove, edit, search, and the wizard that makes tasks for
// missing names and dates.
class ToDosListPane : public BaseListPane
{
    Q_OBJECT
public:
    explicit ToDosListPane(const FunctionPaneDescriptionPtr& description);
    ~ToDosListPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] static PredicatePtr searchClauseForWord(const QString& word);
    void automaticToDos();

    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* wizardButton() const { return m_wizardButton.data(); }

    // Test seam: the wizard just opened.
    static void setWizardObserver(std::function<void(class ToDosWizardDialog* wizard)> observer);

protected:
    [[nodiscard]] QString entityName() const override { return QStringLiteral("ToDo"); }
    [[nodiscard]] QList<ListPaneArrayController::Column> makeColumns() override;
    [[nodiscard]] ListPaneArrayController::SearchProvider searchProvider() const override;
    [[nodiscard]] QString sortSettingsKey() const override { return QStringLiteral("ToDosArrayControllerV1"); }
    [[nodiscard]] QString tableAutosaveName() const override { return {}; }
    [[nodiscard]] QList<SortDescriptor> defaultSortDescriptors() const override { return {}; }
    [[nodiscard]] QString editedObjectKey() const override { return QStringLiteral("toDoObject"); }
    [[nodiscard]] FunctionPaneDescriptionPtr editDescriptionForObject(ManagedObject* object) const override;
    [[nodiscard]] ManagedObject* createNewObject() override;
    [[nodiscard]] QString displayNameForRemoveAlert(ManagedObject* object) const override;
    [[nodiscard]] bool isObjectEmpty(ManagedObject* object) const override;
    [[nodiscard]] QString removeMessageKey() const override { return QStringLiteral("_ToDosListPane_RemoveToDoMessage"); }
    [[nodiscard]] QString removeInformativeKey() const override { return QStringLiteral("_ToDosListPane_RemoveToDoInformative"); }
    void applyColumnSettings() override;
    [[nodiscard]] QStringList nameColumnIdentifiers() const override { return {QStringLiteral("title")}; }
    [[nodiscard]] QString removeAlertIconName() const override { return QStringLiteral("ToDosListIcon.png"); }
    [[nodiscard]] int minimumFittedColumnWidth(const QString& identifier) const override;
    void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) override;
    void updateButtonStates() override;

private:
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_wizardButton;
    QPointer<ButtonBarButton> m_editButton;
};

// Makes to-dos for missing data across the database: persons without a name or without a birth,
// christening or death date, and families without a marriage date. One undo step; progress shown.
class ToDosWizardDialog : public BaseSheet
{
    Q_OBJECT
public:
    explicit ToDosWizardDialog(ManagedObjectContext* context);
    ~ToDosWizardDialog() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("ToDosWizardDialog"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] QSizeF minSheetSize() const override { return {420, 260}; }
    void nibDidLoad() override;

    [[nodiscard]] QCheckBox* checkBoxForMissingNames() const;
    [[nodiscard]] QCheckBox* checkBoxForMissingBirthDates() const;
    [[nodiscard]] QCheckBox* checkBoxForMissingChristeningDates() const;
    [[nodiscard]] QCheckBox* checkBoxForMissingDeathDates() const;
    [[nodiscard]] QCheckBox* checkBoxForMissingMarriageDates() const;

    // Creates the to-dos for the ticked boxes and closes; the number made.
    int create();

    struct Rules
    {
        bool names = false;
        bool birthDates = false;
        bool christeningDates = false;
        bool deathDates = false;
        bool marriageDates = false;
    };
    // The to-dos themselves, without the sheet; `progress` (may be null) follows the work.
    static int createToDos(ManagedObjectContext* context, const Rules& rules, class ProgressWindowProtocol* progress);

    static void registerNib();

private:
    QPointer<ManagedObjectContext> m_managedObjectContext;
};
