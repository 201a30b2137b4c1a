/*
 * Runs one floating edit panel from set-up to closing. A subclass first calls
 * initWithMyTreeEditPane once its fields are set; nibDidLoad then empties the tab view, loads the
 * second form and hands over to nibForTabViewsDidLoad, where pages can be added with
 * addViewToTabView. The size recorded there for a page drives the resizing when that page is
 * selected. The event filter watches the panel's window, lays the bottom buttons out again on a
 * resize and tells the pane about moves, so that the tree can follow. Undo, redo and the deletion
 * watch work on the pane's object context, which is null once the pane is gone.
 */
#include "familyview/BaseMyTreeEditPaneWidget.h"

#include "familyview/MyTreeEditPane.h"

#include "editing/EditToDoPane.h"
#include "panes/FloatingWidgetWindow.h"
#include "panes/FloatingWidgetWindowContentView.h"
#include "panes/NibCache.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

BaseMyTreeEditPaneWidget::BaseMyTreeEditPaneWidget(MyTreeEditPane* pane, QObject* parent)
    : BaseFloatingWidget(parent), m_myTreeEditPane(pane)
{
}

BaseMyTreeEditPaneWidget::~BaseMyTreeEditPaneWidget()
{
    // Buttons never shown have no window to own them.
    for (QPushButton* button : std::as_const(m_bottomButtons))
        if (!button->parent())
            delete button;
    // These are guarded pointers: an object already destroyed elsewhere reads as null here, and
    // deleting null does nothing.
    for (const QPointer<QObject>& o : std::as_const(m_topLevelObjectsForTabViewsNib))
        delete o.data();
}

// Asks the virtual objectsToAddToToDo, which during the base constructor would still resolve to
// the base version and give an empty list. That is why this step is a separate call after
// construction.
void BaseMyTreeEditPaneWidget::initWithMyTreeEditPane()
{
    if (objectsToAddToToDo().isEmpty())
        return;
    auto* button = new QPushButton(StringTables::localizedString(QStringLiteral("_BaseMyTreeEditPaneWidget_AddToDoButton"),
                                                                 QStringLiteral("Localizable")));
    button->setObjectName(QStringLiteral("addToDoButton"));
    QFont font = button->font();
    font.setPointSize(10);
    button->setFont(font);
    connect(button, &QPushButton::clicked, this, [this, button] { addToDo(button); });
    // The button has no parent yet. layoutBottomButtons gives it one when the panel is first
    // shown; until then the destructor has to delete it.
    addButtonAtBottom(button);
}

ManagedObjectContext* BaseMyTreeEditPaneWidget::managedObjectContext() const
{
    // The pane is held by a guarded pointer, so a panel that outlives its pane gets null here, and
    // callers have to test for it.
    return m_myTreeEditPane ? m_myTreeEditPane->managedObjectContext() : nullptr;
}

// Buttons appear from left to right in the order they are added. Pass one without a parent:
// layoutBottomButtons adopts and shows just the parentless ones.
void BaseMyTreeEditPaneWidget::addButtonAtBottom(QPushButton* button)
{
    m_bottomButtons.append(button);
}

void BaseMyTreeEditPaneWidget::addViewToTabView(QWidget* view, const QString& displayName)
{
    if (!m_tabView || !view)
        return;
    // The size is read before addTab, because the tab view's layout resizes the page once it is
    // inside. This list and the tabs grow in step, so entry i belongs to page i; a page added to
    // the tab view by another way would shift them apart.
    m_tabViewItemOriginalSizes.append(view->size());
    const int index = m_tabView->addTab(view, displayName);
    m_tabView->widget(index)->setObjectName(view->objectName());
}

void BaseMyTreeEditPaneWidget::addToDo(QPushButton* sender)
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    auto widget = std::make_shared<AddToDoWidget>(context, objectsToAddToToDo());
    widget->showAttachedToView(sender, QSizeF(-1, -1), FloatingWidgetAlignmentBelowRight);
}

void BaseMyTreeEditPaneWidget::localizeFormTexts(QObject* root)
{
    if (!root)
        return;
    QList<QObject*> objects = root->findChildren<QObject*>();
    // findChildren leaves out the object it is called on, so the root is added by hand. An object
    // without a key property yields an empty string and keeps its text.
    objects.prepend(root);
    for (QObject* o : std::as_const(objects)) {
        const QString key = o->property("textKey").toString();
        if (!key.isEmpty())
            o->setProperty("text", StringTables::localizedString(key, QStringLiteral("Localizable")));
        const QString placeholder = o->property("placeholderTextKey").toString();
        if (!placeholder.isEmpty())
            o->setProperty("placeholderText", StringTables::localizedString(placeholder, QStringLiteral("Localizable")));
    }
}

// Looks at each top object of the form itself, then at its descendants at any depth, and last in
// the tab view. Top objects that have been destroyed read as null and are skipped.
QObject* BaseMyTreeEditPaneWidget::tabObject(const QString& name) const
{
    for (const QPointer<QObject>& o : m_topLevelObjectsForTabViewsNib) {
        if (!o)
            continue;
        if (o->objectName() == name)
            return o.data();
        if (QObject* found = o->findChild<QObject*>(name))
            return found;
    }
    // Pages moved into the tab view are no longer below the form's top object.
    return m_tabView ? m_tabView->findChild<QObject*>(name) : nullptr;
}

QString BaseMyTreeEditPaneWidget::nibName() const
{
    return QStringLiteral("BaseMyTreeEditPaneWidget");
}

FloatingWidgetWindowContentView* BaseMyTreeEditPaneWidget::createWindowContentView()
{
    return new LookingGlassFloatingWidgetWindowContentView(this);
}

void BaseMyTreeEditPaneWidget::nibDidLoad()
{
    QWidget* content = contentView();
    m_tabView = content ? content->findChild<QTabWidget*>(QStringLiteral("tabView")) : nullptr;
    if (!m_tabView)
        return;
    // removeTab takes a page out of the tab view without deleting its widget. The view must start
    // empty, or the indexes of pages added later would not match m_tabViewItemOriginalSizes.
    while (m_tabView->count() > 0)
        m_tabView->removeTab(m_tabView->count() - 1);

    const QString name = nibNameForTabViews();
    if (const Nib* nib = NibCache::nibNamed(name)) {
        // Texts are put in and the objects stored before nibForTabViewsDidLoad runs, so a subclass
        // can use tabObject there and measures controls with their final wording.
        for (QObject* o : nib->instantiateWithOwner(this)) {
            localizeFormTexts(o);
            m_topLevelObjectsForTabViewsNib.append(o);
        }
        nibForTabViewsDidLoad();
    } else {
        qWarning().noquote() << QStringLiteral("Tab View NIB %1 not found").arg(name);
    }
    // Connected only after the form is set up: Qt also emits currentChanged when the first page
    // goes into an empty tab view, and that must not start a resize.
    connect(m_tabView, &QTabWidget::currentChanged, this, &BaseMyTreeEditPaneWidget::tabViewWillSelectTabViewItem);
    if (FloatingWidgetWindow* window = widgetWindow())
        window->installEventFilter(this);
    installUndoShortcuts();
    observeRecordDeletion();
}

void BaseMyTreeEditPaneWidget::installUndoShortcuts()
{
    FloatingWidgetWindow* window = widgetWindow();
    if (!window)
        return;
    auto* undo = new QShortcut(QKeySequence::Undo, window);
    // This context makes the shortcut fire only while the focus is in the panel's window or one of
    // its children.
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, &BaseMyTreeEditPaneWidget::undoInDocument);
    auto* redo = new QShortcut(QKeySequence::Redo, window);
    redo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redo, &QShortcut::activated, this, &BaseMyTreeEditPaneWidget::redoInDocument);
}

void BaseMyTreeEditPaneWidget::undoInDocument()
{
    if (ManagedObjectContext* context = managedObjectContext()) {
        context->processPendingChanges();
        if (UndoManager* manager = context->undoManager(); manager && manager->canUndo())
            manager->undo();
    }
}

void BaseMyTreeEditPaneWidget::redoInDocument()
{
    if (ManagedObjectContext* context = managedObjectContext())
        if (UndoManager* manager = context->undoManager(); manager && manager->canRedo())
            manager->redo();
}

// A panel without an edited record at this point gets no observer and is not closed this way. The
// record is asked for again at each notification instead of being captured, so no stale pointer is
// kept.
void BaseMyTreeEditPaneWidget::observeRecordDeletion()
{
    ManagedObjectContext* context = managedObjectContext();
    if (!context || !editedRecord())
        return;
    QPointer<BaseMyTreeEditPaneWidget> self(this);
    m_deletionToken = NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContext::ObjectsDidChangeNotification, context, [self](const Notification& n) {
            if (!self || !self->isOpen())
                return;
            ManagedObject* record = self->editedRecord();
            // The record counts as gone when it is null, marked as deleted, or listed among the
            // deleted objects of this notification.
            bool gone = !record || record->isDeleted();
            for (const QVariant& v : n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList())
                gone = gone || ManagedObject::fromVariant(v) == record;
            if (gone)
                self->close();
        });
}

void BaseMyTreeEditPaneWidget::tabViewWillSelectTabViewItem(int index)
{
    if (m_tabViewItemOriginalSizes.isEmpty() || index < 0 || index >= m_tabViewItemOriginalSizes.size() || !m_tabView)
        return;
    QWidget* page = m_tabView->widget(index);
    // The hook runs before the page is measured, and also while the panel is not open, so a
    // subclass can fill the page in either case.
    willDisplayView(page);
    const QSize content = page ? page->size() : QSize();
    const QSize wanted = m_tabViewItemOriginalSizes.at(index);
    const QSizeF current = currentSize();
    if (!isOpen() || current.isEmpty())
        return;
    // The window changes by the difference between the page's recorded and present size. With a
    // window of 400 x 400, a recorded size of 300 x 200 and a present size of 280 x 260, it
    // becomes 420 x 340.
    resizeToSize(QSizeF(current.width() + wanted.width() - content.width(), current.height() + wanted.height() - content.height()));
}

// The base class places the window first, because the buttons are positioned from the height of
// its background.
void BaseMyTreeEditPaneWidget::showWithRect(const QRectF& rect)
{
    BaseFloatingWidget::showWithRect(rect);
    layoutBottomButtons();
    if (m_viewToMakeFirstResponder)
        m_viewToMakeFirstResponder->setFocus(Qt::OtherFocusReason);
}

void BaseMyTreeEditPaneWidget::layoutBottomButtons()
{
    FloatingWidgetWindow* window = widgetWindow();
    if (!window)
        return;
    QWidget* background = window->backgroundView();
    int x = 108;
    // With a size hint 60 wide, the first button is 68 wide at x 108, and the next one starts at
    // 108 + 68 + 8 = 184.
    for (QPushButton* button : std::as_const(m_bottomButtons)) {
        if (!button->parent()) {
            button->setParent(background);
            // setParent hides a widget, so it has to be shown again after the move.
            button->show();
        }
        const QSize fitted = button->sizeHint();
        const int width = fitted.width() + 8;
        // y-up 8 from the bottom edge, whatever the window's height.
        button->setGeometry(x, background->height() - 8 - fitted.height(), width, fitted.height());
        button->raise();
        x += width + 8;
    }
    // From now on a resize lays the buttons out again; resizes before the first showing are
    // ignored.
    m_buttonsPlaced = true;
}

bool BaseMyTreeEditPaneWidget::eventFilter(QObject* watched, QEvent* event)
{
    // A frame shares its host's window, whose own undo shortcut would also claim the keys: the panel
    // takes them first and acts on them as keys.
    if (watched == widgetWindow() && embeddingHost()
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool isUndo = key->matches(QKeySequence::Undo);
        const bool isRedo = key->matches(QKeySequence::Redo);
        if (isUndo || isRedo) {
            // Accepting the ShortcutOverride makes Qt deliver the keys as a KeyPress instead of
            // firing a shortcut. The action runs on the KeyPress alone, so one stroke undoes one
            // step.
            key->accept();
            if (event->type() == QEvent::KeyPress)
                isUndo ? undoInDocument() : redoInDocument();
            return true;
        }
    }
    // These events are only observed and still go on to the base class. Moves made by the pane
    // itself arrive here too; it ignores them by its m_movingWidget flag.
    if (watched == widgetWindow() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        if (event->type() == QEvent::Resize && m_buttonsPlaced)
            layoutBottomButtons();
        if (isOpen() && m_myTreeEditPane)
            m_myTreeEditPane->widgetFrameChanged();
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}
