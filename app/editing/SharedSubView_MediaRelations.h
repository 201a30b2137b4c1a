/*
 * Declares the sub-view that shows which records a media is linked to. The array controller and
 * table are made when the content view is built, the buttons when the bar is filled, and the two
 * floating widgets on demand. Adding, and removing a last link, are each split into a method that
 * opens a widget and one that its commit action calls.
 */
#pragma once

#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

#include "panes/ObjectSelectionWidget.h"

#include "panes/AlertBoxWidget.h"

#include <QPointer>

#include <memory>

class BaseMedia;
class PreferenceSavingArrayController;

// The records a media belongs to (the reverse of the media sub-view): link it to a further record,
// unlink it (the last link takes the media with it, after a question), open a linked record.
class SharedSubView_MediaRelations : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_MediaRelations(FunctionPaneContainerView* containerView);
    ~SharedSubView_MediaRelations() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    void add();
    void addDidCommit();
    void remove();
    // Expects the alert of remove() to be still in its member and takes it out, so a second call
    // does nothing.
    void removeAlertDidEnd();
    void edit();

    [[nodiscard]] BaseMedia* media() const;
    [[nodiscard]] PreferenceSavingArrayController* relationsArrayController() const { return m_relationsArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* tableView() const { return m_tableView.data(); }
    [[nodiscard]] ObjectSelectionWidget* objectSelectionWidget() const { return m_objectSelectionWidget.get(); }
    [[nodiscard]] AlertBoxWidget* removeAlertBoxWidget() const { return m_removeAlertBoxWidget.get(); }
    [[nodiscard]] bool showsAssignmentColumn() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void updateButtons();

    // Null until buildContentViewInCode() has run. The remove and edit actions use it without a
    // test, so the content view has to exist first.
    PreferenceSavingArrayController* m_relationsArrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_tableView;
    std::shared_ptr<ObjectSelectionWidget> m_objectSelectionWidget;
    // Made anew for each question, unlike the selection widget, which is kept for reuse.
    std::shared_ptr<AlertBoxWidget> m_removeAlertBoxWidget;
    QPointer<ButtonBarButton> m_addButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
};
