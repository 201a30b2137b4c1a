#include "panes/ButtonBar.h"

#include "panes/ButtonBarButton.h"
#include "panes/MyImagePopUpButton.h"

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

ButtonBar::ButtonBar(QWidget* parent) : Bar(parent) {}

ButtonBar::~ButtonBar() = default;

bool ButtonBar::isBarButton(const QWidget* view)
{
    return qobject_cast<const ButtonBarButton*>(view) || qobject_cast<const MyImagePopUpButton*>(view);
}

QList<QWidget*> ButtonBar::leftViews() const
{
    QList<QWidget*> views;
    for (const QPointer<QWidget>& v : m_leftViews)
        if (v)
            views.append(v);
    return views;
}

QList<QWidget*> ButtonBar::rightViews() const
{
    QList<QWidget*> views;
    for (const QPointer<QWidget>& v : m_rightViews)
        if (v)
            views.append(v);
    return views;
}

void ButtonBar::dropContainer()
{
    if (m_currentViewContainerView) {
        // Later: a button of this bar may be what started the new filling.
        m_currentViewContainerView->hide();
        m_currentViewContainerView->deleteLater();
    }
    m_currentViewContainerView = nullptr;
}

void ButtonBar::beginPopulating()
{
    m_leftViews.clear();
    m_rightViews.clear();
    dropContainer();
    m_hasItems = false;
    m_spaceOccupiedLeft = 0;
    m_spaceOccupiedRight = 0;
    m_layoutWidth = width();
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("buttonBarContainer"));
    container->setGeometry(rect());
    container->hide();
    m_currentViewContainerView = container;
}

void ButtonBar::addView(QWidget* view, bool adjustHeight, bool atRightSide)
{
    if (!view)
        return;
    // Apply a resize that has not reached the bar yet, so all right-end views share one width.
    if (width() != m_layoutWidth) {
        const int dx = width() - m_layoutWidth;
        for (const QPointer<QWidget>& v : std::as_const(m_rightViews))
            if (v)
                v->move(v->x() + dx, v->y());
        m_layoutWidth = width();
    }
    (atRightSide ? m_rightViews : m_leftViews).append(view);
    const int barHeight = height();
    double w = view->width();
    double h = view->height();
    if (adjustHeight)
        h = barHeight - 2 * m_spaceAtTopAndBottom;
    int s = m_spaceBetweenViews;
    if (isBarButton(view)) {
        w += s;
        s = 0;
    }
    const int half = s / 2;
    double x;
    if (!atRightSide) {
        x = half + m_spaceOccupiedLeft;
        m_spaceOccupiedLeft = int(m_spaceOccupiedLeft + s + w);
    } else {
        x = width() - (half + m_spaceOccupiedRight + w);
        m_spaceOccupiedRight = int(m_spaceOccupiedRight + s + w);
    }
    const double y = std::round(float(barHeight) / 2.0f) - std::round(float(h) / 2.0f);
    if (m_currentViewContainerView) {
        // A view its caller hid (a spinner until work starts) stays hidden.
        const bool hiddenByCaller = view->isHidden() && view->testAttribute(Qt::WA_WState_ExplicitShowHide);
        view->setParent(m_currentViewContainerView);
        view->setGeometry(int(x), int(y), int(w), int(h));
        if (!hiddenByCaller)
            view->show();
    } else {
        view->setGeometry(int(x), int(y), int(w), int(h));
    }
    m_hasItems = true;
}

void ButtonBar::addEmtpySpace(int space, bool atRightSide)
{
    if (atRightSide)
        m_spaceOccupiedRight += space;
    else
        m_spaceOccupiedLeft += space;
}

void ButtonBar::endPopulating()
{
    if (!m_currentViewContainerView)
        return;
    m_currentViewContainerView->setGeometry(rect());
    m_currentViewContainerView->show();
    m_currentViewContainerView->raise();
    update();
}

void ButtonBar::flush()
{
    m_leftViews.clear();
    m_rightViews.clear();
    dropContainer();
    update();
    m_spaceOccupiedLeft = 0;
    m_spaceOccupiedRight = 0;
    m_hasItems = false;
}

void ButtonBar::resizeEvent(QResizeEvent* event)
{
    Bar::resizeEvent(event);
    // Hidden bars get their resize events late; count from the width the views were placed for.
    const int dx = width() - m_layoutWidth;
    m_layoutWidth = width();
    if (dx != 0)
        for (const QPointer<QWidget>& v : std::as_const(m_rightViews))
            if (v)
                v->move(v->x() + dx, v->y());
    if (m_currentViewContainerView)
        m_currentViewContainerView->setGeometry(rect());
}

void ButtonBar::paintEvent(QPaintEvent* event)
{
    Bar::paintEvent(event);
    QPainter painter(this);
    drawButtonFramesForButtonsInArray(&painter, m_leftViews, false);
    drawButtonFramesForButtonsInArray(&painter, m_rightViews, true);
}

void ButtonBar::drawButtonFramesForButtonsInArray(QPainter* painter, const QList<QPointer<QWidget>>& views,
                                                  bool rightSide)
{
    bool previousWasButton = true;
    double p = 0;
    for (const QPointer<QWidget>& v : views) {
        if (!v)
            continue;
        if (!isBarButton(v)) {
            previousWasButton = false;
            continue;
        }
        const double x = v->x();
        const double w = v->width();
        if (!rightSide) {
            drawSeparatorAtXPosition(painter, int(x + w));
            if (!(previousWasButton && int(std::fabs(p - x)) < 2))
                drawSeparatorAtXPosition(painter, int(x));
            p = x + w;
        } else {
            drawSeparatorAtXPosition(painter, int(x));
            if (!(previousWasButton && int(std::fabs(p - (x + w))) < 2))
                drawSeparatorAtXPosition(painter, int(x + w));
            p = x;
        }
        previousWasButton = true;
    }
}

void ButtonBar::drawSeparatorAtXPosition(QPainter* painter, int x)
{
    // In the bar's y-down coordinates: below the top line, above the bottom line when there is one.
    const int b = drawBlackLineAtBottom() ? 1 : 0;
    const double top = 1;
    const double lineHeight = height() - b - 1;
    if (lineHeight <= 0)
        return;
    const QRectF dark(x, top, 1, lineHeight);
    QLinearGradient darkGradient(dark.bottomLeft(), dark.topLeft());
    darkGradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.025f));
    darkGradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.2f));
    painter->fillRect(dark, darkGradient);
    const QRectF light(x + 1, top, 1, lineHeight);
    QLinearGradient lightGradient(light.bottomLeft(), light.topLeft());
    lightGradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.3f));
    lightGradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.7f));
    painter->fillRect(light, lightGradient);
}
