#include "panes/FloatingWidgetWindow.h"

#include <QAction>

#include "panes/BaseFloatingWidget.h"
#include "panes/FloatingWidgetWindowContentView.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>

FloatingWidgetWindow::FloatingWidgetWindow(BaseFloatingWidget* floatingWidget)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_floatingWidget(floatingWidget)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setFocusPolicy(Qt::StrongFocus);
    resize(300, 200);
    m_backgroundView = floatingWidget->createWindowContentView();
    m_backgroundView->setParent(this);
    m_backgroundView->setGeometry(rect());
    floatingWidget->customizeWindowContentViewAfterCreation(m_backgroundView);
    setWindowTitle(floatingWidget->title());
}

FloatingWidgetWindow::~FloatingWidgetWindow()
{
    // An embedded frame may go with its host before its widget lets go of it.
    m_floatingWidget->windowWasDestroyed(this);
}

void FloatingWidgetWindow::setEmbedded(bool embedded)
{
    disconnect(m_focusWatch);
    if (!embedded) {
        setGraphicsEffect(nullptr);
        return;
    }
    // Its host stays the active window: losing the keyboard to anything outside the frame is what
    // losing the activation is for a window of its own.
    // The list of a choice box or a menu of the frame is a popup window of its own, owned by a control
    // inside: following the owners across windows keeps it inside.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        bool inside = false;
        for (QWidget* w = now; w && !inside; w = w->parentWidget())
            inside = w == this;
        if (now && !inside && m_floatingWidget->isOpen() && m_floatingWidget->closesWhenFocusHasBeenLost())
            m_floatingWidget->cancel();
    });
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 110));
    setGraphicsEffect(shadow);
}

void FloatingWidgetWindow::addCloseButton()
{
    if (m_floatingWidget->showCloseButton())
        m_backgroundView->addCloseButton();
}

void FloatingWidgetWindow::performClose()
{
    m_floatingWidget->close();
}

QRect FloatingWidgetWindow::startRectForSheet(const QRect& platformRect) const
{
    if (m_backgroundView->answersModifySheetRect())
        return m_backgroundView->modifySheetRect(platformRect);
    // Twenty points lower, below the title strip.
    return platformRect.translated(0, 20);
}

void FloatingWidgetWindow::setIgnoresMouseEvents(bool ignores)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, ignores);
}

void FloatingWidgetWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        m_floatingWidget->cancel();
        return;
    }
    if (event->matches(QKeySequence::Close)) {
        event->accept();
        performClose();
        return;
    }
    // The menu's keys of the window the widget belongs to (Save, Quit, Undo) work here too, as
    // they do in a tool window of that window.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget* owner = m_floatingWidget ? m_floatingWidget->m_ownerWindow.data() : nullptr;
        if (!owner) {
            // Opened while no window was active: the one window with a menu, if there is one.
            QList<QWidget*> withMenus;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top != this && top->isVisible() && top->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly))
                    withMenus.append(top);
            if (withMenus.size() == 1)
                owner = withMenus.first();
        }
        const QKeySequence pressed(event->keyCombination());
        if (owner && owner != this)
            for (QAction* action : owner->findChildren<QAction*>())
                if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                    event->accept();
                    action->trigger();
                    return;
                }
    }
    QWidget::keyPressEvent(event);
}

void FloatingWidgetWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_floatingWidget->isOpen()
        && m_floatingWidget->closesWhenFocusHasBeenLost())
        m_floatingWidget->cancel();
}

void FloatingWidgetWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void FloatingWidgetWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Moved by dragging its background.
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void FloatingWidgetWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_backgroundView->setGeometry(rect());
}
