#include "panes/CALayerBar.h"

#include "charts/CommonColorsHelper.h"
#include "panes/Drawing_Additions.h"
#include "panes/PathPaneContainerController.h"

#include <QLinearGradient>
#include <QPainter>

CALayerBarBackground::CALayerBarBackground(CALayerBar* layerBar) : m_layerBar(layerBar)
{
    setNeedsDisplayOnBoundsChange(true);
}

void CALayerBarBackground::drawInContext(QPainter* painter)
{
    CALayerBar* bar = m_layerBar.data();
    if (!bar)
        return;
    const QRectF b = bounds();
    painter->save();
    if (bar->style() == 3) {
        const QColor separator = CommonColorsHelper::separatorColor();
        painter->setPen(QPen(separator, 1));
        painter->drawLine(QPointF(b.x(), b.y() + 0.5), QPointF(b.x() + b.width(), b.y() + 0.5));
        if (bar->isInDocumentMainWindow()) {
            // Layer coordinates grow upward: the top edge is at y + h.
            for (int i = 0; i < 6; ++i) {
                QColor dark = separator;
                dark.setAlphaF(float(0.30 - 0.05 * i));
                QColor clear = separator;
                clear.setAlphaF(0);
                QLinearGradient gradient(QPointF(0, b.y() + b.height()), QPointF(0, b.y()));
                gradient.setColorAt(0, clear);
                gradient.setColorAt(1, dark);
                painter->fillRect(QRectF(i, b.y(), 1, b.height()), gradient);
            }
        }
    } else {
        QColor base;
        float reflection = 0;
        switch (bar->style()) {
        case 0:
            base = QColor::fromRgbF(0, 0, 0, 1);
            reflection = 0.1f;
            break;
        case 1:
            base = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1);
            reflection = 0.2f;
            break;
        case 2:
            base = DrawingAdditions::paneTabHeaderColor();
            reflection = 0.2f;
            break;
        default:
            base = Qt::transparent;
            break;
        }
        DrawingAdditions::fillRectWithGradientBaseColor(painter, b, base, reflection, bar->hasTopShadow(), false,
                                                        bar->hasBlackLineBelow());
    }
    painter->restore();
}

CALayerBar::CALayerBar(QWidget* parent) : BaseCALayerView(parent)
{
    syncRootLayerWithSize();
    m_backgroundLayer = std::make_shared<CALayerBarBackground>(this);
    m_backgroundLayer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
    m_backgroundLayer->setFrame(rootLayer()->bounds());
    rootLayer()->addSublayer(m_backgroundLayer);
    m_backgroundLayer->setNeedsDisplay();
    m_headerColorToken = UserDefaults::standardUserDefaults().observeKey(
        QStringLiteral("paneTabHeaderColor"), [this](const QVariant&) {
            // The colour helper caches what it read; a changed setting must be read again.
            CommonColorsHelper::resetColorCache();
            m_backgroundLayer->setNeedsDisplay();
        });
}

CALayerBar::~CALayerBar() = default;

void CALayerBar::setStyle(int style)
{
    m_style = style;
    m_backgroundLayer->setNeedsDisplay();
}

void CALayerBar::setHasBlackLineBelow(bool on)
{
    m_hasBlackLineBelow = on;
    m_backgroundLayer->setNeedsDisplay();
}

void CALayerBar::syncRootLayerWithSize()
{
    // A hidden widget gets its resize event only when shown; layers built before need the size now.
    rootLayer()->setBounds(QRectF(0, 0, width(), height()));
}

bool CALayerBar::isInDocumentMainWindow() const
{
    const auto* w = qobject_cast<const PathPaneContainerWindow*>(window());
    return w && w->isDocumentMainWindow();
}
