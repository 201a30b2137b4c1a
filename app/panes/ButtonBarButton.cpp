#include "panes/ButtonBarButton.h"

#include "panes/AppImages.h"

#include "VTGeometryHelper.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>

namespace {

class ToolTipDelayStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QStyle* ButtonBarButton::toolTipStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        // A proxy of the application's style, so everything else looks as it does elsewhere.
        style = new ToolTipDelayStyle(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

ButtonBarButton::ButtonBarButton(const QString& image, const QString& andToolTip, Action andAction, int andWidth,
                                 QWidget* parent)
    : QAbstractButton(parent), m_image(AppImages::iconNamed(image)), m_imageSize(AppImages::sizeOfImageNamed(image))
{
    setUp(andToolTip, std::move(andAction), andWidth);
}

ButtonBarButton::ButtonBarButton(const QIcon& image, const QSizeF& imageSize, const QString& andToolTip,
                                 Action andAction, int andWidth, QWidget* parent)
    : QAbstractButton(parent), m_image(image), m_imageSize(imageSize)
{
    setUp(andToolTip, std::move(andAction), andWidth);
}

ButtonBarButton::~ButtonBarButton() = default;

void ButtonBarButton::setUp(const QString& toolTip, Action action, int width)
{
    m_action = std::move(action);
    setStyle(toolTipStyle());
    setFocusPolicy(Qt::StrongFocus);
    setCheckable(false);
    setAutoFillBackground(false);
    setButtonToolTip(toolTip);
    setGeometry(0, 0, width, 100);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action(this);
    });
}

void ButtonBarButton::setImage(const QIcon& image, const QSizeF& imageSize)
{
    m_image = image;
    m_imageSize = imageSize;
    update();
}

void ButtonBarButton::setButtonToolTip(const QString& toolTip)
{
    setToolTip(toolTip);
    setAccessibleName(toolTip);
}

QRectF ButtonBarButton::imageRect() const
{
    const QRectF bounds = QRectF(0, 0, width(), height()).adjusted(2, 2, -2, -2);
    return VTGeometryHelper::roundRect(VTGeometryHelper::fittedRectInBounds(bounds, m_imageSize));
}

QSize ButtonBarButton::sizeHint() const
{
    return size();
}

void ButtonBarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double w = width(), h = height();
    if (!m_image.isNull() && !m_imageSize.isEmpty()) {
        const QRectF target = imageRect();
        if (!target.isEmpty()) {
            const QPixmap pixmap = m_image.pixmap(target.size().toSize(), AppImages::devicePixelRatio(&painter));
            painter.setOpacity(isEnabled() ? 1.0 : 0.5);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(target, pixmap, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
            painter.setOpacity(1.0);
        }
    } else if (!text().isEmpty()) {
        painter.setOpacity(isEnabled() ? 1.0 : 0.5);
        painter.drawText(rect(), Qt::AlignCenter, text());
        painter.setOpacity(1.0);
    }

    if (isDown() && h > 0 && w > 0) {
        QLinearGradient vertical(0, 0, 0, h);
        auto shade = [](double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); };
        vertical.setColorAt(0, shade(0.65));
        vertical.setColorAt(std::clamp(4 / h, 0.0, 1.0), shade(0.5));
        vertical.setColorAt(std::clamp(1 - 2 / h, 0.0, 1.0), shade(0.2));
        vertical.setColorAt(1, shade(0.3));
        painter.fillRect(QRectF(0, 0, w, h), vertical);
        QLinearGradient horizontal(0, 0, w, 0);
        horizontal.setColorAt(0, shade(0.35));
        horizontal.setColorAt(std::clamp(3 / w, 0.0, 1.0), shade(0.1));
        horizontal.setColorAt(std::clamp(1 - 3 / w, 0.0, 1.0), shade(0));
        horizontal.setColorAt(1, shade(0.2));
        painter.fillRect(QRectF(0, 0, w, h), horizontal);
    }

    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        painter.setPen(QPen(focus, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), 3, 3);
    }
}
