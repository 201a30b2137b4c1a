#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/BaseFunctionPaneController.h"

#include "foundation/NotificationCenter.h"

#include "panes/FunctionPaneContainerView.h"

#include <QPointer>
#include <QVariantMap>

class ManagedObject;

// Base of the record edit panes: the record lives in one local attribute of the pane description,
// the content is a container of named sub-views, and the pane answers the shared hooks (outer scroll
// view, to-do button, display-name observation of the record).
class EditRecordPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    EditRecordPane(const FunctionPaneDescriptionPtr& description, QString recordKey);
    ~EditRecordPane() override;

    // The record, or null when it was deleted or its document is gone.
    [[nodiscard]] ManagedObject* record() const;
    [[nodiscard]] const QString& recordKey() const { return m_recordKey; }
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }

    [[nodiscard]] QVariant objectToObserveForDisplayNameChange() override;
    [[nodiscard]] bool outerScrollViewForPane() override { return true; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return true; }
    [[nodiscard]] bool shouldShowAddToDoButtonInBottomBar() override { return true; }
    [[nodiscard]] QList<ManagedObject*> objectsToAddToToDo() override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    // The pane's class defaults: "availableFunctionPaneNames", "openFunctionPaneNames" and the
    // sub-views' "<class>_layoutGridPath". The sub-view lists name only registered sub-views, so a
    // sub-view of a later part joins once it registers.
    [[nodiscard]] virtual QVariantMap paneDefaults() const = 0;
    [[nodiscard]] static QVariantMap defaultsWithSubViews(const QStringList& subViews, const QVariantMap& paths);

    // The validity rule of every edit pane: a record that is deleted or has no context drops the pane.
    [[nodiscard]] static bool isRecordValid(const FunctionPaneDescription* description, const QString& key);

    // Watches for the record's deletion (undo of its creation, removal elsewhere): the path then
    // drops the pane.
    void didAssignPathPaneContainerController() override;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QString m_recordKey;
    QPointer<FunctionPaneContainerView> m_containerView;
    ObserverToken m_deletionToken;
};
