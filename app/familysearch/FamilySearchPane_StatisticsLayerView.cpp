/*
 * Draws a pie chart and its legend on a tree of layers. setStatisticValues stores the list and has
 * buildLayers bring the layers up to date: the pie layer is created once and kept, while the
 * legend rows are thrown away and made anew. The view is the delegate of the root layer, the pie
 * and the rows, so layout, drawing and animation requests come back to it and are told apart by
 * comparing layer pointers. Slices and rows both follow the order of the stored list.
 */
#include "familysearch/FamilySearchPane_StatisticsLayerView.h"

#include "VTGeometryHelper.h"

#include "foundation/StringTables.h"
#include "layers/Animation.h"
#include "layers/TextLayer.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Moves each channel linearly from color to toward and drops the alpha of both. A red of 0.4 at
// fraction 0.25 becomes 0.4 + 0.6 * 0.25 = 0.55 toward white and 0.3 toward black.
QColor blended(const QColor& color, const QColor& toward, qreal fraction)
{
    return QColor::fromRgbF(float(color.redF() + (toward.redF() - color.redF()) * fraction),
                            float(color.greenF() + (toward.greenF() - color.greenF()) * fraction),
                            float(color.blueF() + (toward.blueF() - color.blueF()) * fraction), 1.0f);
}

QFont systemFontOfSize(qreal points)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Setting pixels rather than points keeps the size independent of the screen's DPI. Qt takes
    // whole pixels here, so 12.5 becomes 13.
    font.setPixelSize(int(std::lround(points)));
    return font;
}

} // namespace

// Legend row

FamilySearchPane_StatisticsLayerViewCountLayer::FamilySearchPane_StatisticsLayerViewCountLayer(
    const QString& label, const FamilySearchStatisticValue& value)
    : m_label(TextLayer::layer()), m_color(Layer::layer())
{
    setShadowColor(Qt::black);
    setShadowRadius(2);
    setShadowOffset(QSizeF(1, -1));
    setShadowOpacity(0.5);

    // The count goes in first, so a percent sequence inside the label text is not taken for a
    // placeholder.
    m_label->setString(QStringLiteral("%1 - %2").arg(value.count).arg(label));
    m_label->setFont(systemFontOfSize(13));
    m_label->setFontSize(13);
    m_label->setForegroundColor(Qt::black);
    m_label->setTruncationMode(TextLayer::TruncationMode::End);
    addSublayer(m_label);

    // A value without a colour gets a gray swatch, since a default QColor is invalid.
    const QColor swatch = value.color.isValid() ? value.color : QColor(Qt::gray);
    m_color->setBackgroundColor(QColor::fromRgbF(swatch.redF(), swatch.greenF(), swatch.blueF(), 1.0f));
    m_color->setCornerRadius(6);
    m_color->setBorderColor(Qt::white);
    m_color->setBorderWidth(2);
    addSublayer(m_color);
}

void FamilySearchPane_StatisticsLayerViewCountLayer::layoutSublayers()
{
    const QRectF b = bounds();
    m_color->setFrame(QRectF(b.x(), b.y(), 16, b.height()));
    // The text starts 24 in, which is the 16 wide swatch and a gap of 8. A row 152 wide leaves 128
    // for the text.
    m_label->setFrame(QRectF(b.x() + 24, b.y(), b.width() - 24, b.height()));
    CALayerResponder::layoutSublayers();
}

// View

FamilySearchPane_StatisticsLayerView::FamilySearchPane_StatisticsLayerView(QWidget* parent)
    : BaseCALayerView(parent)
{
    rootLayer()->setDelegate(this);
    setMinimumSize(100, 100);
}

FamilySearchPane_StatisticsLayerView::~FamilySearchPane_StatisticsLayerView()
{
    // The layers are held by shared pointers and can outlive the view, so they must stop pointing
    // at it before it goes.
    rootLayer()->setDelegate(nullptr);
    if (m_pieLayer)
        m_pieLayer->setDelegate(nullptr);
    for (const auto& row : m_countLayers)
        row->setDelegate(nullptr);
}

void FamilySearchPane_StatisticsLayerView::setStatisticValues(const FamilySearchStatisticValues& values)
{
    m_statisticValues = values;
    buildLayers();
}

void FamilySearchPane_StatisticsLayerView::buildLayers()
{
    // Keeping the one pie layer means its entrance animation belongs to the first set of values,
    // not to each refresh.
    if (!m_pieLayer) {
        m_pieLayer = Layer::layer();
        m_pieLayer->setName(QStringLiteral("pie"));
        // Set before the layer joins the tree, so that actionForLayer can already answer for it
        // when it is ordered in.
        m_pieLayer->setDelegate(this);
        m_pieLayer->setNeedsDisplayOnBoundsChange(true);
        m_pieLayer->setShadowColor(Qt::black);
        m_pieLayer->setShadowOffset(QSizeF(2, -2));
        m_pieLayer->setShadowOpacity(0.5);
        m_pieLayer->setShadowRadius(2);
        rootLayer()->addSublayer(m_pieLayer);
    }
    // A kept layer whose bounds stay the same has no other reason to redraw when the values
    // change.
    m_pieLayer->setNeedsDisplay();

    for (const auto& row : m_countLayers) {
        // Someone may still hold a row taken from countLayers(), so it is cut off from the view
        // before it is dropped.
        row->setDelegate(nullptr);
        row->removeFromSuperlayer();
    }
    m_countLayers.clear();
    for (const FamilySearchStatisticValue& value : std::as_const(m_statisticValues)) {
        auto row = std::make_shared<FamilySearchPane_StatisticsLayerViewCountLayer>(value.label, value);
        row->setDelegate(this);
        rootLayer()->addSublayer(row);
        m_countLayers.push_back(row);
    }
    // The pie and the rows lie flat, so the perspective the tree is drawn with changes nothing.
    rootLayer()->setSublayerTransform(QTransform());
    // The new rows have no frame until the root layer is laid out, so the layout is forced here
    // instead of waiting for a resize.
    rootLayer()->setNeedsLayout();
    rootLayer()->layoutIfNeeded();
    update();
}

void FamilySearchPane_StatisticsLayerView::layoutSublayersOfLayer(Layer* layer)
{
    // The pie and the rows share this delegate but need no placing of children here; a row
    // arranges its own parts in layoutSublayers.
    if (layer != rootLayer())
        return;
    const QRectF b = layer->bounds();
    const qreal x = b.x(), y = b.y(), W = b.width(), H = b.height();
    if (m_pieLayer) {
        // The pie gets the left 55 percent less a margin of 32: a 400 by 300 view gives 156 by
        // 236. At the minimum width of 100 the margins exceed the space (55 - 64 = -9), and
        // normalized() turns that into a valid width of 9.
        const QRectF pie(std::round(x), std::round(y), std::round(0.55 * W), std::round(H));
        m_pieLayer->setFrame(pie.adjusted(32, 32, -32, -32).normalized());
        m_pieLayer->displayIfNeeded();
    }
    const int n = int(m_countLayers.size());
    // Also keeps the division below from dividing by zero.
    if (n == 0)
        return;
    // The height is split into equal bands with a 16 high row centred in each, hence the - 8. With
    // a height of 300 and four rows, step is 75 and half is 37, so the rows start at 29, 104, 179
    // and 254.
    const int step = int(H / n);
    const int half = step / 2;
    for (int i = 0; i < n; ++i) {
        m_countLayers[std::size_t(i)]->setFrame(QRectF(std::round(x + 0.6 * W), std::round(y + i * step + half - 8),
                                                       std::round(0.38 * W), 16));
    }
}

std::shared_ptr<LayerAction> FamilySearchPane_StatisticsLayerView::actionForLayer(Layer* layer, const QString& key)
{
    if (layer == m_pieLayer.get() && m_pieLayer && key == QLatin1String("onOrderIn")) {
        // The pie fades in while turning back one full turn.
        auto fade = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
        fade->setFromValue(0.0);
        fade->setToValue(1.0);
        fade->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
        fade->setDuration(1.5);
        auto turn = BasicAnimation::animationWithKeyPath(QStringLiteral("transform.rotation.z"));
        turn->setFromValue(double(6.2831855f));
        turn->setToValue(0.0);
        turn->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeOut")));
        turn->setDuration(1.5);
        auto group = AnimationGroup::animation();
        group->setAnimations({fade, turn});
        group->setDuration(1.5);
        return group;
    }
    // All other layers and keys get the null action, so the pie's entrance is the one animation
    // supplied here.
    return LayerAction::null();
}

void FamilySearchPane_StatisticsLayerView::drawLayer(Layer* layer, QPainter* painter)
{
    if (layer != m_pieLayer.get() || !m_pieLayer)
        return;
    painter->save();
    drawPie(painter, layer->bounds(), m_statisticValues);
    painter->restore();
}

void FamilySearchPane_StatisticsLayerView::drawPie(QPainter* painter, const QRectF& bounds,
                                                   const FamilySearchStatisticValues& values)
{
    painter->setRenderHint(QPainter::Antialiasing);
    // The pie stops growing at MaximumPieSize. The slices are inset by 4, which leaves a white rim
    // of the disc drawn beneath them.
    const QRectF outer = VTGeometryHelper::fittedRectInBounds(bounds, QSizeF(MaximumPieSize, MaximumPieSize));
    const QRectF slices = outer.adjusted(4, 4, -4, -4);
    const QPointF centre = slices.center();
    const qreal radius = slices.width() / 2;

    // Summed in 64 bits, because several 32-bit counts could overflow their own type.
    qint64 total = 0;
    for (const FamilySearchStatisticValue& value : values)
        total += value.count;

    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::white);
    painter->drawEllipse(outer);

    // Without persons the sweep below would divide by zero, so a text in the middle half of the
    // disc replaces the slices.
    if (total <= 0) {
        const QRectF textRect = slices.adjusted(slices.width() / 4, slices.width() / 4, -slices.width() / 4,
                                                -slices.width() / 4);
        painter->save();
        // Text is drawn y-down inside its rectangle.
        painter->setTransform(Layer::uprightTransform(textRect), true);
        painter->setFont(systemFontOfSize(10));
        painter->setPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f));
        painter->drawText(QRectF(QPointF(0, 0), textRect.size()), Qt::AlignCenter | Qt::TextWordWrap, localized("_FamilySearchPane_NoPersonsFoundPieText"));
        painter->restore();
        return;
    }

    // From the top, counter-clockwise (y grows upward here; the painter's arcs count the other way).
    float start = 90.0f;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    for (const FamilySearchStatisticValue& value : values) {
        // Counts of 30 and 10 give sweeps of 270 and 90 degrees: the first slice runs from 90 to
        // 360, the second from there to 450, back at the top.
        const float sweep = 360.0f * float(value.count) / float(total);
        if (sweep > 0.0f) {
            QPainterPath slice(centre);
            slice.arcTo(circle, -double(start), -double(sweep));
            slice.closeSubpath();
            const QRectF box = slice.boundingRect();
            // With y growing upward, y + height is the upper edge, so a slice shades from lighter
            // at its top to darker at its bottom.
            QLinearGradient gradient(QPointF(box.center().x(), box.y() + box.height()), QPointF(box.center().x(), box.y()));
            gradient.setColorAt(0, blended(value.color, Qt::white, 0.25));
            gradient.setColorAt(1, blended(value.color, Qt::black, 0.25));
            painter->fillPath(slice, gradient);
        }
        start += sweep;
    }
}
