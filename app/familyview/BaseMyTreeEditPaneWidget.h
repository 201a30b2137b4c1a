#pragma once

#include "familyview/MyTreeEditPane.h"
#include "panes/BaseFloatingWidget.h"

#include "foundation/NotificationCenter.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QTabWidget>

class ManagedObject;
class ManagedObjectContext;
class QPushButton;

// The panel of the tree edit pane: a tab view filled from a second form, a row of small buttons
// along the bottom (the to-do button first when the panel has records for it), each page shown at
// its own size, and a report to the pane whenever the panel moves or changes size. Controls edit
// the records at once; closing keeps every change. A panel whose record goes away closes.
class BaseMyTreeEditPaneWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit BaseMyTreeEditPaneWidget(MyTreeEditPane* pane, QObject* parent = nullptr);
    ~BaseMyTreeEditPaneWidget() override;

    // Runs the part of the set-up that asks the overridable operations (after a subclass set its
    // fields).
    void initWithMyTreeEditPane();

    [[nodiscard]] virtual QList<ManagedObject*> objectsToAddToToDo() const { return {}; }
    virtual void willDisplayView(QWidget* view) { (void)view; }
    [[nodiscard]] virtual QString nibNameForTabViews() const { return {}; }
    virtual void nibForTabViewsDidLoad() {}
    // The record whose deletion closes the panel.
    [[nodiscard]] virtual ManagedObject* editedRecord() const { return nullptr; }

    void addButtonAtBottom(QPushButton* button);
    void addViewToTabView(QWidget* view, const QString& displayName);
    void addToDo(QPushButton* sender);

    [[nodiscard]] MyTreeEditPane* myTreeEditPane() const { return m_myTreeEditPane.data(); }
    [[nodiscard]] QTabWidget* tabView() const { return m_tabView.data(); }
    [[nodiscard]] const QList<QPushButton*>& bottomButtons() const { return m_bottomButtons; }
    [[nodiscard]] const QList<QSize>& tabViewItemOriginalSizes() const { return m_tabViewItemOriginalSizes; }
    // An object of the tab-views form by name.
    [[nodiscard]] QObject* tabObject(const QString& name) const;
    template <class T>
    [[nodiscard]] T* tabObject(const QString& name) const
    {
        return qobject_cast<T*>(tabObject(name));
    }
    void setViewToMakeFirstResponder(QWidget* view) { m_viewToMakeFirstResponder = view; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const;
    // Forms name their texts by string-table key (dynamic properties "textKey" and
    // "placeholderTextKey"); this puts the texts in.
    static void localizeFormTexts(QObject* root);

    // BaseFloatingWidget
    void showWithRect(const QRectF& rect) override;
    [[nodiscard]] FloatingWidgetWindowContentView* createWindowContentView() override;
    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString title() const override { return {}; }
    [[nodiscard]] bool closesWhenFocusHasBeenLost() const override { return false; }
    void nibDidLoad() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Undo and redo in the panel act on the document.
    void installUndoShortcuts();
    void undoInDocument();
    void redoInDocument();

private:
    void tabViewWillSelectTabViewItem(int index);
    void layoutBottomButtons();
    void observeRecordDeletion();

    QPointer<MyTreeEditPane> m_myTreeEditPane;
    QPointer<QTabWidget> m_tabView;
    QList<QSize> m_tabViewItemOriginalSizes;
    QList<QPointer<QObject>> m_topLevelObjectsForTabViewsNib;
    QList<QPushButton*> m_bottomButtons; // children of the window once shown, owned until then
    QPointer<QWidget> m_viewToMakeFirstResponder;
    ObserverToken m_deletionToken;
    bool m_buttonsPlaced = false;
};
