#pragma once

#include "BaseListPane.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/Predicate.h"

class ButtonBarButton;
class Family;
class Person;

// The family list's table: its Kekule action (Ctrl+K) numbers from the first selected family.
class FamilyListPaneTableView : public ListPaneTableView
{
    Q_OBJECT
public:
    explicit FamilyListPaneTableView(QWidget* parent = nullptr);
    [[nodiscard]] ListPaneArrayController* familyArrayController() const { return arrayController(); }
    // False (and a beep) with nothing selected.
    bool setKekuleNumber();
};

// Every family (couple) with partners, marriage date and place: add, remove, edit, bookmark, labels,
// search over partners and children, and the duplicate search over the families' members.
class FamilyListPane : public BaseListPane
{
    Q_OBJECT
public:
    explicit FamilyListPane(const FunctionPaneDescriptionPtr& description);
    ~FamilyListPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void populateBottomButtonBar(ButtonBar* bar) override;

    [[nodiscard]] FamilyListPaneTableView* familyListTableView() const;
    [[nodiscard]] static PredicatePtr predicateForSearchText(const QString& text);
    [[nodiscard]] static PredicatePtr searchClauseForWord(const QString& word);

    void toggleFamilyBookmarked();
    void findDuplicatedToMerge();
    // The persons the duplicate search gets: per selected family, in selection order, the man, the
    // woman and the children; a person of two families comes twice.
    [[nodiscard]] QList<Person*> personsToSearchForDuplicates() const;
    void updateTableHeaders();

    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }
    [[nodiscard]] ButtonBarButton* findDuplicatedToMergeButton() const { return m_findDuplicatedToMergeButton.data(); }

    // The duplicate search sheet, added with its own part; without it the command is off.
    using PersonsHandler = std::function<void(FamilyListPane* pane, const QList<Person*>& persons)>;
    static void setFindDuplicatesHandler(PersonsHandler handler);
    // The texts the word search reads per record (the list sub-views search the same way).
    [[nodiscard]] static ListSearchProvider familySearchTexts();

protected:
    [[nodiscard]] ListPaneTableView* makeTableView(QWidget* parent) override;
    [[nodiscard]] QString entityName() const override { return QStringLiteral("Family"); }
    [[nodiscard]] QList<ListPaneArrayController::Column> makeColumns() override;
    [[nodiscard]] ListPaneArrayController::SearchProvider searchProvider() const override;
    [[nodiscard]] QString sortSettingsKey() const override;
    [[nodiscard]] QString tableAutosaveName() const override { return QStringLiteral("FamilyListTableViewV5"); }
    [[nodiscard]] QList<SortDescriptor> defaultSortDescriptors() const override;
    [[nodiscard]] QString editedObjectKey() const override { return QStringLiteral("familyObject"); }
    [[nodiscard]] ManagedObject* createNewObject() override;
    [[nodiscard]] QString displayNameForRemoveAlert(ManagedObject* object) const override;
    [[nodiscard]] QString removeMessageKey() const override { return QStringLiteral("_FamilyListPane_RemoveFamilyMessage"); }
    [[nodiscard]] QString removeInformativeKey() const override { return QStringLiteral("_FamilyListPane_RemoveFamilyInformative"); }
    void applyColumnSettings() override;
    [[nodiscard]] QStringList nameColumnIdentifiers() const override { return {QStringLiteral("man"), QStringLiteral("woman")}; }
    void columnsDidLoad() override;
    void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) override;
    void updateButtonStates() override;
    [[nodiscard]] QList<std::pair<QString, QString>> optionSettings() const override;

private:
    [[nodiscard]] QList<Family*> selectedFamilies() const;

    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
    QPointer<ButtonBarButton> m_findDuplicatedToMergeButton;
    ObserverToken m_labelStyleObserver;
};
