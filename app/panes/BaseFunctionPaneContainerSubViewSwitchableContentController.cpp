#include "panes/BaseFunctionPaneContainerSubViewSwitchableContentController.h"

#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"

#include <QEvent>
#include <QHash>

#include <cmath>

namespace {

QHash<QString, BaseSwitchableContentView::Factory>& contentViewClasses()
{
    static QHash<QString, BaseSwitchableContentView::Factory> classes;
    return classes;
}

} // namespace

BaseSwitchableContentView::BaseSwitchableContentView(QWidget* superview, QVariant userInfo,
                                                     BaseFunctionPaneContainerSubViewSwitchableContentController* andDetailsSubView)
    : QWidget(superview), m_userInfo(std::move(userInfo)), m_host(andDetailsSubView)
{
    if (superview) {
        setGeometry(superview->rect());
        superview->installEventFilter(this);
    }
}

void BaseSwitchableContentView::registerClass(const QString& className, Factory factory)
{
    contentViewClasses().insert(className, std::move(factory));
}

BaseSwitchableContentView* BaseSwitchableContentView::create(const QString& className, QWidget* superview, const QVariant& userInfo,
                                                             BaseFunctionPaneContainerSubViewSwitchableContentController* host)
{
    const auto it = contentViewClasses().constFind(className);
    return it == contentViewClasses().constEnd() ? nullptr : (*it)(superview, userInfo, host);
}

bool BaseSwitchableContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

BaseFunctionPaneContainerSubViewSwitchableContentController::~BaseFunctionPaneContainerSubViewSwitchableContentController() = default;

QWidget* BaseFunctionPaneContainerSubViewSwitchableContentController::buildContentViewInCode()
{
    auto* area = new QWidget;
    area->setMinimumSize(100, 60);
    area->installEventFilter(this);
    return area;
}

void BaseFunctionPaneContainerSubViewSwitchableContentController::instantiateContentViewWithClassName(const QString& className,
                                                                                                      const QVariant& withUserInfo)
{
    removeCurrentView();
    if (className.isEmpty() || !contentView())
        return;
    m_currentView = BaseSwitchableContentView::create(className, contentView(), withUserInfo, this);
    if (m_currentView) {
        m_currentView->show();
        if (m_loadingIndicator)
            m_loadingIndicator->raise();
    }
}

void BaseFunctionPaneContainerSubViewSwitchableContentController::removeCurrentView()
{
    if (m_currentView) {
        m_currentView->hide();
        m_currentView->deleteLater();
        m_currentView->setParent(nullptr);
    }
    m_currentView = nullptr;
}

bool BaseFunctionPaneContainerSubViewSwitchableContentController::isCurrentContentViewKindOfClassString(const QString& className) const
{
    return m_currentView && m_currentView->inherits(className.toLatin1().constData());
}

void BaseFunctionPaneContainerSubViewSwitchableContentController::displayLoadingIndicator()
{
    if (m_loadingIndicator || !contentView())
        return;
    auto* spinner = new PaneSpinnerView(contentView());
    spinner->resize(32, 32);
    m_loadingIndicator = spinner;
    centreLoadingIndicator();
    spinner->show();
    spinner->raise();
}

void BaseFunctionPaneContainerSubViewSwitchableContentController::removeLoadingIndicator()
{
    if (m_loadingIndicator)
        delete m_loadingIndicator.data();
    m_loadingIndicator = nullptr;
}

QWidget* BaseFunctionPaneContainerSubViewSwitchableContentController::loadingIndicator() const
{
    return m_loadingIndicator.data();
}

void BaseFunctionPaneContainerSubViewSwitchableContentController::centreLoadingIndicator()
{
    if (!m_loadingIndicator || !contentView())
        return;
    const float w = float(contentView()->width()), h = float(contentView()->height());
    m_loadingIndicator->move(int(std::ceil(w / 2.0f - 16.0f)), int(std::ceil(h / 2.0f - 16.0f)));
}

bool BaseFunctionPaneContainerSubViewSwitchableContentController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == contentView() && event->type() == QEvent::Resize)
        centreLoadingIndicator();
    return BaseFunctionPaneContainerSubViewController::eventFilter(watched, event);
}
