#include "VanPreferenceWindowController.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QStackedWidget>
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

QList<VanPreferencePane*> VanPreferenceWindowController::panes() const
{
    QList<VanPreferencePane*> result;
    for (const auto& pane : m_panes)
        result.append(pane.get());
    return result;
}

QMainWindow* VanPreferenceWindowController::window()
{
    if (m_window)
        return m_window;
    m_window = new QMainWindow;
    m_window->setObjectName(QStringLiteral("preferenceWindow"));
    m_window->setWindowTitle(tr("Preferences"));
    m_window->installEventFilter(new VanPreferenceWindowCloseFilter(this));
    m_toolbar = m_window->addToolBar(QStringLiteral("panes"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_stack = new QStackedWidget(m_window);
    m_window->setCentralWidget(m_stack);
    m_actions = new QActionGroup(m_window);
    m_actions->setExclusive(true);
    for (int i = 0; i < int(m_panes.size()); ++i)
        addPaneToWindow(i);
    return m_window;
}

void VanPreferenceWindowController::addPaneToWindow(int index)
{
    VanPreferencePane* pane = m_panes[size_t(index)].get();
    QAction* action = m_toolbar->addAction(QIcon(QPixmap::fromImage(pane->icon())), pane->paneName());
    action->setCheckable(true);
    m_actions->addAction(action);
    connect(action, &QAction::triggered, this, [this, index] { selectPaneAtIndex(index); });
    QWidget* content = pane->contentView();
    if (!content)
        content = new QLabel(pane->paneName());
    m_stack->addWidget(content);
}

void VanPreferenceWindowController::showWindow()
{
    QMainWindow* w = window();
    if (m_currentIndex < 0 && !m_panes.empty())
        selectPaneAtIndex(0);
    else if (m_currentIndex >= 0 && !w->isVisible())
        m_panes[size_t(m_currentIndex)]->update();
    w->show();
    w->raise();
    w->activateWindow();
}

void VanPreferenceWindowController::selectPaneAtIndex(int index)
{
    if (index < 0 || index >= int(m_panes.size()))
        return;
    (void)window();
    if (m_currentIndex >= 0 && m_currentIndex != index)
        m_panes[size_t(m_currentIndex)]->paneWillBeRemoved();
    m_currentIndex = index;
    m_stack->setCurrentIndex(index);
    m_actions->actions().at(index)->setChecked(true);
    m_panes[size_t(index)]->update();
}

void VanPreferenceWindowController::windowWillClose()
{
    if (m_currentIndex >= 0)
        m_panes[size_t(m_currentIndex)]->paneWillBeRemoved();
}
