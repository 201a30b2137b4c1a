#pragma once

#include "editing/RecordTableEditing.h"
#include "editing/SharedRecordSubView.h"

#include "panes/AquaSelectionTableView.h"

#include "panes/ButtonBarButton.h"

#include "panes/SearchableSelectionWidget.h"

#include <QPointer>

#include <memory>

class BaseObject;
class PreferenceSavingArrayController;
class QTableView;

// The record's citations: certainty per citation, cite an existing source, create and cite a new one,
// remove a citation, open a cited source with next and previous walking this record's sources.
class SharedSubView_Source : public SharedRecordSubView
{
    Q_OBJECT
public:
    explicit SharedSubView_Source(FunctionPaneContainerView* containerView);
    ~SharedSubView_Source() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    void populateBottomButtonBar() override;
    [[nodiscard]] std::unique_ptr<QMenu> menuForSelectedObjects(const QVariantList& selected) override;
    void selectSource();
    void selectSourceDidEnd();
    void addSource();
    void removeSource();
    // `fromTableRow`: the double click's row (-1 off the rows: nothing opens); -2 for the buttons.
    void editSource(int fromTableRow = -2);

    [[nodiscard]] BaseObject* record() const;
    [[nodiscard]] PreferenceSavingArrayController* sourcesArrayController() const { return m_sourcesArrayController; }
    [[nodiscard]] AquaSelectionContextualTableView* sourcesTableView() const { return m_sourcesTableView.data(); }
    [[nodiscard]] SourceSelectionWidget* sourceSelectionWidget() const { return m_sourceSelectionWidget.get(); }

    // Each citation row of `controller` gets a pop-up of the certainty levels in `column`.
    static void placeCertaintyEditors(QTableView* table, const PreferenceSavingArrayController* controller, int column);
    // The citations' page in `column` is typed in place: a click on the selected row's page, a double
    // click on it, F2 or typing on a row (whichever cell of it is current) edit it.
    static void makePageColumnEditable(AquaSelectionTableView* table, EditableArrayController* controller, int column);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;

private:
    void updateButtons();

    EditableArrayController* m_sourcesArrayController = nullptr; // child
    QPointer<AquaSelectionContextualTableView> m_sourcesTableView;
    std::shared_ptr<SourceSelectionWidget> m_sourceSelectionWidget;
    QPointer<ButtonBarButton> m_selectSourceButton;
    QPointer<ButtonBarButton> m_removeButton;
    QPointer<ButtonBarButton> m_editButton;
};
