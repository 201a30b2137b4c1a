#pragma once

#include "BaseListPane.h"

#include "objectstore/Predicate.h"

class ButtonBarButton;

// The genealogical sources by title, with an optional place column: add, remove, edit, labels, search.
class SourcesListPane : public BaseListPane
{
    Q_OBJECT
public:
    explicit SourcesListPane(const FunctionPaneDescriptionPtr& description);
    ~SourcesListPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    [[nodiscard]] static PredicatePtr searchClauseForWord(const QString& word);

    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }
    [[nodiscard]] ButtonBarButton* removeButton() const { return m_removeButton.data(); }

protected:
    [[nodiscard]] QString entityName() const override { return QStringLiteral("Source"); }
    [[nodiscard]] QList<ListPaneArrayController::Column> makeColumns() override;
    [[nodiscard]] ListPaneArrayController::SearchProvider searchProvider() const override;
    [[nodiscard]] QString sortSettingsKey() const override;
    [[nodiscard]] QString tableAutosaveName() const override { return QStringLiteral("SourceListTableViewv2"); }
    [[nodiscard]] QList<SortDescriptor> defaultSortDescriptors() const override;
    [[nodiscard]] QString editedObjectKey() const override { return QStringLiteral("sourceObject"); }
    [[nodiscard]] ManagedObject* createNewObject() override;
    [[nodiscard]] QString displayNameForRemoveAlert(ManagedObject* object) const override;
    [[nodiscard]] QString removeMessageKey() const override { return QStringLiteral("_SourceListPane_RemoveSourceMessage"); }
    [[nodiscard]] QString removeInformativeKey() const override { return QStringLiteral("_SourceListPane_RemoveSourceInformative"); }
    // The sources list keeps its help text while searching.
    [[nodiscard]] bool showsHelpTextWhileSearching() const override { return true; }
    [[nodiscard]] bool skipsUnnamedInRemoveAlert() const override { return true; }
    void applyColumnSettings() override;
    [[nodiscard]] QStringList nameColumnIdentifiers() const override { return {QStringLiteral("title")}; }
    void buildContextMenu(QMenu* menu, const QList<ManagedObject*>& objects) override;
    void updateButtonStates() override;
    [[nodiscard]] QList<std::pair<QString, QString>> optionSettings() const override;

private:
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
};
