/*
 * Declares the family list sub-view, which joins a table of families, a search field and an edit
 * button to a host pane. The content view has to be built before the bar is filled, since the
 * bar's search field works on the controller and word search made there.
 */
#pragma once

#include "editing/SharedSubView_PersonList.h"

class ListSubViewWordSearch;

// Every family of the database in a sortable, searchable table; the host is told of the selection.
class SharedSubView_FamilyList : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_FamilyList(FunctionPaneContainerView* containerView);
    ~SharedSubView_FamilyList() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // Null when nothing is selected.
    [[nodiscard]] Family* selectedFamily() const;
    void setSelectedFamily(Family* family);

    void populateBottomButtonBar() override;
    // Null when `selected` holds no family. The caller owns the menu, and the label submenu is
    // deleted with it.
    std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;

    void editButtonClicked();
    void toggleFamilyBookmarked();
    void editLabels();
    void controlTextDidChange(const QString& text);

    [[nodiscard]] PreferenceSavingArrayController* familiesArrayController() const { return m_familiesArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* familiesTableView() const { return m_familiesTableView.data(); }
    [[nodiscard]] QLineEdit* searchField() const { return m_searchField.data(); }
    [[nodiscard]] ListSubViewWordSearch* wordSearch() const { return m_wordSearch; }
    [[nodiscard]] ButtonBarButton* editButton() const { return m_editButton.data(); }

    // Every word in a partner's name, a partner's additional name or a child's name.
    [[nodiscard]] static PredicatePtr predicateForSearchText(const QString& text);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    // Hides the base's host template, so that calls in this class need no interface type. Null
    // when the pane does not answer.
    [[nodiscard]] SharedSubView_FamilyListProtocol* host() const;
    [[nodiscard]] QList<Family*> selectedFamilies() const;

    // Null until buildContentViewInCode has run; the sub-view deletes it as its QObject parent.
    PreferenceSavingArrayController* m_familiesArrayController = nullptr; // child
    ListSubViewWordSearch* m_wordSearch = nullptr; // child
    // The widgets belong to the view tree and can be deleted before this object, in which case the
    // QPointers turn null.
    QPointer<AquaSelectionContextualTableView> m_familiesTableView;
    QPointer<QLineEdit> m_searchField;
    QPointer<ButtonBarButton> m_editButton;
};
