#include "VanPreferenceWindowController.h"

#include "VTAutoUpdatePrefPane.h"

#include <QAction>
#include <QKeySequence>
#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QToolBar>

// Tells the current pane that it goes away when the user closes the window.
class VanPreferenceWindowCloseFilter : public QObject
{
public:
    explicit VanPreferenceWindowCloseFilter(VanPreferenceWindowController* controller)
        : QObject(controller), m_controller(controller)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            m_controller->windowWillClose();
        return QObject::eventFilter(watched, event);
    }

private:
    VanPreferenceWindowController* m_controller;
};

VanPreferenceWindowController::VanPreferenceWindowController(QObject* parent) : QObject(parent) {}

VanPreferenceWindowController::~VanPreferenceWindowController()
{
    delete m_window.data();
}

VanPreferencePane* VanPreferenceWindowController::addPreferencePaneFromNibFileNamed(const QString& nibName,
                                                                                     const QString& andPaneName,
                                                                                     const QImage& andIcon,
                                                                                     const QString& andCustomPaneClassName)
{
    VanPreferencePane* pane = VanPreferencePane::createPaneOfClass(andCustomPaneClassName);
    pane->setPaneName(andPaneName);
    pane->setNibName(nibName);
    pane->setIcon(andIcon);
    addPreferencePane(pane);
    pane->loadNib();
    if (m_window)
        addPaneToWindow(int(m_panes.size()) - 1);
    return pane;
}

void VanPreferenceWindowController::addPreferencePane(VanPreferencePane* pane)
{
    m_panes.emplace_back(pane);
}

VanPreferencePane* VanPreferenceWindowController::addAutoUpdatePrefPane()
{
    auto* pane = new VTAutoUpdatePrefPane;
    addPreferencePane(pane);
    pane->loadNib();
    if (m_window)
        addPaneToWindow(int(m_panes.size()) - 1);
    return pane;
}

QList<VanPreferencePane*> VanPreferenceWindowController::panes() const
{
    QList<VanPreferencePane*> result;
    for (const auto& pane : m_panes)
        result.append(pane.get());
    return result;
}

VanPreferencePane* VanPreferenceWindowController::paneForNibName(const QString& nibName) const
{
    for (const auto& pane : m_panes)
        if (pane->nibName() == nibName)
            return pane.get();
    return nullptr;
}

QMainWindow* VanPreferenceWindowController::window()
{
    if (m_window)
        return m_window;
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("preferenceWindow"));
    m_window->setWindowTitle(tr("Preferences"));
    m_window->installEventFilter(new VanPreferenceWindowCloseFilter(this));
    m_toolbar = m_window->addToolBar(QStringLiteral("PreferenceToolbar"));
    m_toolbar->setObjectName(QStringLiteral("PreferenceToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The toolbar cannot be hidden.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->toggleViewAction()->setVisible(false);
    m_window->setContextMenuPolicy(Qt::NoContextMenu);
    m_content = new QWidget(m_window);
    m_content->setObjectName(QStringLiteral("preferenceContent"));
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    m_window->setCentralWidget(m_content);
    m_parking = new QWidget(m_window);
    m_parking->hide();
    m_actions = new QActionGroup(m_window);
    m_actions->setExclusive(true);
    // Escape and the usual close key close it, as every settings window does.
    auto* close = new QAction(m_window);
    close->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence::Close});
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, m_window, &QWidget::close);
    m_window->addAction(close);
    for (int i = 0; i < int(m_panes.size()); ++i)
        addPaneToWindow(i);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    return m_window;
}

void VanPreferenceWindowController::addPaneToWindow(int index)
{
    VanPreferencePane* pane = m_panes[size_t(index)].get();
    QAction* action = m_toolbar->addAction(QIcon(QPixmap::fromImage(pane->icon())), pane->paneName());
    action->setCheckable(true);
    action->setData(pane->nibName());
    m_actions->addAction(action);
    // The nib name identifies the pane: two panes of one form both show the first.
    connect(action, &QAction::triggered, this, [this, action] {
        const auto& list = m_panes;
        VanPreferencePane* target = paneForNibName(action->data().toString());
        for (int i = 0; i < int(list.size()); ++i)
            if (list[size_t(i)].get() == target) {
                selectPaneAtIndex(i);
                return;
            }
        removeCurrentPane();
    });
    if (QWidget* content = pane->contentView()) {
        content->setParent(m_parking);
        content->hide();
    }
}

void VanPreferenceWindowController::showWindow()
{
    QMainWindow* w = window();
    if (m_currentIndex < 0 && !m_panes.empty())
        selectPaneAtIndex(0);
    else if (m_currentIndex >= 0)
        m_panes[size_t(m_currentIndex)]->update();
    w->show();
    w->raise();
    w->activateWindow();
}

void VanPreferenceWindowController::removeCurrentPane()
{
    if (m_currentIndex >= 0)
        m_panes[size_t(m_currentIndex)]->paneWillBeRemoved();
    m_currentIndex = -1;
    if (!m_content)
        return;
    for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_content->layout()->removeWidget(child);
        child->hide();
        child->setParent(m_parking);
    }
}

void VanPreferenceWindowController::selectPaneAtIndex(int index)
{
    if (index < 0 || index >= int(m_panes.size()))
        return;
    QMainWindow* w = window();
    const QRect frame = w->geometry();
    const QSize oldContent = m_content->size();
    removeCurrentPane();
    m_currentIndex = index;
    VanPreferencePane* pane = m_panes[size_t(index)].get();
    if (QAction* action = m_actions->actions().value(index))
        action->setChecked(true);
    QWidget* view = pane->contentView();
    if (view) {
        const QSize size = view->minimumSize() == view->maximumSize()
                               ? view->minimumSize()
                               : view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
        // Grow or shrink equally on both sides; the top edge stays where it was.
        const int toolbarHeight = m_toolbar->isVisible() || !w->isVisible() ? m_toolbar->sizeHint().height() : 0;
        const int x = frame.x() - (size.width() - oldContent.width()) / 2;
        view->setParent(m_content);
        m_content->layout()->addWidget(view);
        view->show();
        // As wide as the toolbar needs: a folded toolbar would open over the settings.
        const int width = qMax(size.width(), m_toolbar->sizeHint().width());
        w->setMinimumSize(m_toolbar->sizeHint().width(), 0);
        w->setGeometry(x - (width - size.width()) / 2, frame.y(), width, size.height() + toolbarHeight);
    }
    pane->update();
}

void VanPreferenceWindowController::windowWillClose()
{
    if (m_currentIndex >= 0)
        m_panes[size_t(m_currentIndex)]->paneWillBeRemoved();
}

#include "moc_VanPreferenceWindowController.cpp"
