#include "panes/MyImagePopUpButton.h"

#include "panes/AppImages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

MyImagePopUpButton::MyImagePopUpButton(const QRect& frame, const QIcon& andImage, QWidget* parent)
    : QAbstractButton(parent), m_image(andImage), m_menuFont(QApplication::font("QMenu"))
{
    setGeometry(frame);
    setFocusPolicy(Qt::StrongFocus);
    setIcon(andImage);
}

MyImagePopUpButton::~MyImagePopUpButton() = default;

QPoint MyImagePopUpButton::menuPosition() const
{
    // 12 points in from the left; as far below the bottom as the point 6 above the bottom is, moved
    // down by the height less 15.
    const int h = height();
    return QPoint(12, (h - 6) + (h - 15));
}

bool MyImagePopUpButton::popUpMenu()
{
    if (!m_menu)
        return false;
    m_menu->setFont(m_menuFont);
    setDown(true);
    m_menu->exec(mapToGlobal(menuPosition()));
    setDown(false);
    return true;
}

void MyImagePopUpButton::mousePressEvent(QMouseEvent* event)
{
    if (!m_menu || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    popUpMenu();
}

void MyImagePopUpButton::keyPressEvent(QKeyEvent* event)
{
    if (m_menu && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter
                   || event->key() == Qt::Key_Down)) {
        event->accept();
        popUpMenu();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MyImagePopUpButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect bounds = rect().adjusted(2, 2, -2, -2);
    if (!m_image.isNull()) {
        const QSize available = m_image.actualSize(bounds.size());
        const QRect target(bounds.x() + (bounds.width() - available.width()) / 2,
                           bounds.y() + (bounds.height() - available.height()) / 2, available.width(),
                           available.height());
        const QPixmap pixmap = m_image.pixmap(target.size(), AppImages::devicePixelRatio(&painter));
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.drawPixmap(target, pixmap);
        painter.setOpacity(1.0);
    }
    if (isDown())
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.3f));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.0));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 3, 3);
    }
}
