#include "panes/PathPaneBackgroundView.h"

#include "panes/AppImages.h"
#include "panes/Drawing_Additions.h"
#include "panes/String_Additions.h"

#include "VTColorsHelper.h"
#include "foundation/ResourceBundles.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace {

QColor grey(double g)
{
    return QColor::fromRgbF(float(g), float(g), float(g), 1);
}

QColor blended(const QColor& a, const QColor& b, double f)
{
    return VTColorsHelper::plattformColor(a, b, float(f));
}

// The whole picture stretched into the rectangle (an SVG of the same base name first).
void drawImageStretched(QPainter* painter, const QString& fileName, const QRectF& rect, qreal opacity = 1)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    painter->save();
    painter->setOpacity(opacity);
    const QString svg = ResourceBundles::pathForResource(base, QStringLiteral("svg"), QStringLiteral("images"));
    if (!svg.isEmpty()) {
        QSvgRenderer renderer(svg);
        renderer.setAspectRatioMode(Qt::IgnoreAspectRatio);
        renderer.render(painter, rect);
    } else {
        const QString png = ResourceBundles::pathForResource(base, QStringLiteral("png"), QStringLiteral("images"));
        if (!png.isEmpty())
            painter->drawImage(rect, QImage(png));
    }
    painter->restore();
}

// A picture at its own size, for tiling.
QImage imageAtOwnSize(const QString& fileName, qreal dpr)
{
    const QSizeF size = AppImages::sizeOfImageNamed(fileName);
    if (size.isEmpty())
        return {};
    QImage image((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter p(&image);
    drawImageStretched(&p, fileName, QRectF(QPointF(0, 0), size));
    return image;
}

} // namespace

PathPaneBackgroundView::PathPaneBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    m_backgroundColorToken = defaults.observeKey(QStringLiteral("panesBackgroundColor"), [this](const QVariant&) { update(); });
    m_headerColorToken = defaults.observeKey(QStringLiteral("paneTabHeaderColor"), [this](const QVariant&) { update(); });
}

PathPaneBackgroundView::~PathPaneBackgroundView() = default;

void PathPaneBackgroundView::setBackgroundMode(int mode)
{
    m_mode = mode;
    update();
}

void PathPaneBackgroundView::setShadowMode(int mode)
{
    m_shadowMode = mode;
    update();
}

void PathPaneBackgroundView::setDelegate(PathPaneBackgroundViewDelegate* delegate)
{
    if (m_delegateConnection)
        disconnect(m_delegateConnection);
    m_delegate = delegate;
    if (delegate)
        m_delegateConnection = connect(delegate, &PathPaneBackgroundViewDelegate::textForStartAdvisorArrowChanged, this,
                                       qOverload<>(&QWidget::update));
    update();
}

void PathPaneBackgroundView::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    if (m_mode == 11)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frameRect(0, 0, width(), height());
    QPainterPath framePath;
    framePath.addRect(frameRect);
    const QColor header = DrawingAdditions::paneTabHeaderColor();

    auto paintBase = [&] {
        const QVariant choice = UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("panesBackgroundColor"));
        const qint64 value = choice.isValid() ? choice.toLongLong() : 0;
        QColor c;
        switch (value) {
        case 0: c = grey(0.35); break;
        case 1: c = grey(0.8); break;
        case 2: c = Qt::white; break;
        case 4: c = grey(0.2); break;
        case 5: c = blended(header, Qt::black, 0.35); break;
        case 6: {
            const QImage tile = imageAtOwnSize(QStringLiteral("MediaBrowserBackground.jpg"), AppImages::devicePixelRatio(&painter));
            if (!tile.isNull())
                painter.fillRect(frameRect, QBrush(tile));
            DrawingAdditions::fillPath(&painter, framePath, QColor::fromRgbF(0, 0, 0, 0), QColor::fromRgbF(0, 0, 0, 0.5f));
            return;
        }
        default:
            return; // no base colour: nothing painted
        }
        DrawingAdditions::fillPath(&painter, framePath, blended(c, Qt::white, 0.2), blended(c, Qt::black, 0.2));
    };
    auto paintCorner = [&](const char* picture) {
        DrawingAdditions::fillPath(&painter, framePath, Qt::white, blended(Qt::white, Qt::black, 0.1));
        const QString name = QString::fromLatin1(picture);
        const QSizeF size = AppImages::sizeOfImageNamed(name);
        drawImageStretched(&painter, name,
                           QRectF(width() - size.width(), height() - size.height(), size.width(), size.height()));
    };

    switch (m_mode) {
    case 0:
    case 10:
        paintBase();
        break;
    case 1:
    case 2:
        painter.fillRect(frameRect, Qt::white);
        break;
    case 3: {
        const QColor h = blended(header, Qt::black, 0.75);
        DrawingAdditions::fillPath(&painter, framePath, blended(h, Qt::white, 0.2), blended(h, Qt::black, 0.2));
        break;
    }
    case 4: {
        QPainterPath bounds;
        bounds.addRect(rect());
        DrawingAdditions::fillPath(&painter, bounds, blended(Qt::white, header, 0.25), Qt::white);
        break;
    }
    case 5: paintCorner("pathPaneBackgroundViewWebSite.png"); break;
    case 6: paintCorner("pathPaneBackgroundViewSaveToCDHD.png"); break;
    case 7: paintCorner("pathPaneBackgroundViewDotMac.png"); break;
    case 8: paintCorner("pathPaneBackgroundViewTravora.png"); break;
    case 9: {
        const QColor k = QColor::fromRgbF(0.2f, 0.4f, 0.3f, 1);
        DrawingAdditions::fillPath(&painter, framePath, blended(k, Qt::white, 0.6), blended(k, Qt::black, 0.1));
        break;
    }
    default:
        break;
    }
    if (m_mode == 10)
        drawStartHereInfoIfNecessary(&painter);

    if (m_mode != 2 && (m_shadowMode == 1 || m_shadowMode == 2)) {
        const qreal opacity = m_mode == 4 ? 0.5 : 1.0;
        const double W = width(), H = height();
        if (m_shadowMode == 2) {
            drawImageStretched(&painter, QStringLiteral("pathPaneShadowTop.png"), QRectF(0, 0, W, 32), opacity);
        } else {
            drawImageStretched(&painter, QStringLiteral("pathPaneShadowTop.png"), QRectF(32, 0, W - 32, 32), opacity);
            drawImageStretched(&painter, QStringLiteral("pathPaneShadowLeft.png"), QRectF(0, 32, 32, H - 32), opacity);
            drawImageStretched(&painter, QStringLiteral("pathPaneShadowTopLeft.png"), QRectF(0, 0, 32, 32), opacity);
        }
    }
}

void PathPaneBackgroundView::drawStartHereInfoIfNecessary(QPainter* painter)
{
    if (!m_delegate)
        return;
    const int p = m_delegate->pixelPositionForStartAdvisorArrow();
    const QString text = m_delegate->textForStartAdvisorArrow();
    if (text.isNull())
        return;
    const bool picture = UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("panesBackgroundColor")) == 6;
    const QColor main = picture ? Qt::white : Qt::black;
    const QColor second = picture ? Qt::black : Qt::white;
    const double W = width();

    QPainterPath arrow;
    arrow.addRect(QRectF(28, p - 3, W / 4 - 24, 6));
    QPolygonF head;
    head << QPointF(8, p) << QPointF(32, p - 12) << QPointF(28, p) << QPointF(32, p + 12) << QPointF(8, p);
    arrow.addPolygon(head);
    arrow = arrow.simplified();
    painter->fillPath(arrow.translated(1.5, 1.5), QColor::fromRgbF(1, 1, 1, 0.5f));
    QColor fill = main;
    fill.setAlphaF(0.5f);
    painter->fillPath(arrow, fill);

    QFont font;
    font.setPixelSize(12);
    const int h = int(StringAdditions::heightOfStringWhenDrawingWithWidth(text, float(W / 2), font));
    const int t = p - h / 2;
    painter->setFont(font);
    QColor shade = second;
    shade.setAlphaF(0.5f);
    painter->setPen(shade);
    painter->drawText(QRectF(W / 4 + 20, t, W / 2, h), Qt::AlignHCenter | Qt::TextWordWrap, text);
    painter->setPen(main);
    painter->drawText(QRectF(W / 4 + 20, t - 1, W / 2, h), Qt::AlignHCenter | Qt::TextWordWrap, text);
}
