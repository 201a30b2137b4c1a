/*
 * Draws the functions list: category buttons, the gradient behind the rows, the selection band,
 * and rows with name, icon and count pill. State is read through the category and item pointers
 * while updating or drawing, so a change there shows once the layer is updated or redrawn. Layer
 * coordinates run upward, so text and icons go through an upright transform with its origin at the
 * top left. A changed number takes two paths: `update()` swaps the pill's text after a delay,
 * while `animateDisplayNumber()` runs the blur and the colour flash. A category button needs
 * `setUp()` before `update()`, as its inner layers are made there.
 */
#include "shell/MainWindowFunctionsListLayers.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/UserDefaults.h"
#include "layers/Animation.h"
#include "layers/AnimationClock.h"
#include "layers/ShadowBlur.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"
#include "panes/ImageLayer.h"
#include "panes/TextLayers.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "VTColorsHelper.h"
#include "VTGeometryHelper.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

namespace {

// A change of either setting repaints the category buttons and the row area.
const QStringList kColorKeys{QStringLiteral("mainWindowFunctionsListColorMode"), QStringLiteral("paneTabHeaderColor")};

// Replaces the alpha instead of scaling it: a colour at 0.5 passed with 0.3 comes out at 0.3, not
// 0.15.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Callers pass y values ending in .5, so that the one-unit line fills a whole unit: at 0.5 it
// covers 0 to 1. The painter keeps the new pen afterwards.
void strokeLine(QPainter* painter, const QColor& color, qreal x1, qreal y, qreal x2)
{
    painter->setPen(QPen(color, 1));
    painter->drawLine(QPointF(x1, y), QPointF(x2, y));
}

// The pane tab header colour is cached by the colour helper; a changed setting must show.
std::vector<ObserverToken> observeColorKeys(std::function<void()> changed)
{
    // Both callers store the tokens in their last member, which is destroyed before the other
    // members the callback uses.
    std::vector<ObserverToken> tokens;
    for (const QString& key : kColorKeys)
        tokens.push_back(UserDefaults::standardUserDefaults().observeKey(key, [changed, key](const QVariant&) {
            // The reset comes before `changed()`, so the redraw it asks for can't pick up the old
            // cached colour.
            if (key == QLatin1String("paneTabHeaderColor"))
                CommonColorsHelper::resetColorCache();
            changed();
        }));
    return tokens;
}

// Size and weight are replaced; the family and the rest follow the application font.
QFont systemFont(qreal size, bool bold = false)
{
    QFont font = QApplication::font();
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

} // namespace

// Category bar

void MainWindowFunctionsListCategoryContainerLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    strokeLine(painter, CommonColorsHelper::separatorColor(), b.x(), b.y() + 0.5, b.right());
}

// Category button

MainWindowFunctionsListCategoryLayer::MainWindowFunctionsListCategoryLayer(MainWindowFunctionsListCategory* category)
    : m_category(category)
{
}

MainWindowFunctionsListCategoryLayer::~MainWindowFunctionsListCategoryLayer()
{
    // The inner layers hold this object as their delegate and may be kept alive by other owners,
    // so the link is cut here. The checks cover a button whose `setUp()` was not run.
    if (m_contentLayer)
        m_contentLayer->setDelegate(nullptr);
    if (m_selectionLayer)
        m_selectionLayer->setDelegate(nullptr);
}

void MainWindowFunctionsListCategoryLayer::setUp()
{
    // Set before the loop, because both inner layers take their frame from these bounds.
    setBounds(QRectF(0, 0, 68, 56));
    m_contentLayer = Layer::layer();
    m_contentLayer->setZPosition(100);
    m_selectionLayer = Layer::layer();
    // The backdrop lies below the content, so icon and name stay readable when it slides in.
    m_selectionLayer->setZPosition(0);
    for (const auto& layer : {m_selectionLayer, m_contentLayer}) {
        layer->setFrame(bounds());
        layer->setAutoresizingMask(Layer::WidthSizable | Layer::HeightSizable);
        layer->setDelegate(this);
        layer->setNeedsDisplayOnBoundsChange(true);
        addSublayer(layer);
    }
    m_selectionLayer->setNeedsDisplay();
    m_observers = observeColorKeys([this] { update(); });
}

void MainWindowFunctionsListCategoryLayer::update()
{
    m_contentLayer->setNeedsDisplay();
    m_selectionLayer->setNeedsDisplay();
    // The frame itself records whether the backdrop is in or out. In a 56-high button y is 0 when
    // in and -56 when out; selecting moves it up by 56, deselecting down by 56, and a repeated
    // call with the same state moves nothing. `setUp()` leaves it at 0, so the first update of an
    // unselected button slides it out. The threshold of -1 tolerates small rounding differences
    // around 0.
    const QRectF frame = m_selectionLayer->frame();
    const bool selected = m_category && m_category->isSelected();
    if (frame.y() < -1 && selected)
        m_selectionLayer->setFrame(frame.translated(0, frame.height()));
    else if (frame.y() > -1 && !selected)
        m_selectionLayer->setFrame(frame.translated(0, -frame.height()));
}

void MainWindowFunctionsListCategoryLayer::keyWindowChanged(bool isKeyWindow)
{
    Transaction::begin();
    // The strength switches at once with the window's state instead of fading through an implicit
    // animation.
    Transaction::setDisableActions(true);
    m_selectionLayer->setOpacity(isKeyWindow ? 1.0 : 0.5);
    Transaction::commit();
}

// Serves both inner layers, told apart by pointer: the content branch returns early, and what
// follows is the backdrop.
void MainWindowFunctionsListCategoryLayer::drawLayer(Layer* layer, QPainter* painter)
{
    if (!m_category)
        return;
    const QRectF b = layer->bounds();
    const QColor separator = CommonColorsHelper::separatorColor();
    painter->setRenderHint(QPainter::Antialiasing);
    if (layer == m_contentLayer.get()) {
        // Two lines at the lower edge, the upper one at half the strength of the lower, give the
        // shown category a soft border.
        if (m_category->isSelected()) {
            strokeLine(painter, withAlpha(separator, 0.35), b.x(), b.y() + 0.5, b.right());
            strokeLine(painter, withAlpha(separator, 0.175), b.x(), b.y() + 1.5, b.right());
        }
        // With y running up, a 56-high button has its name between 2 and 16 and its icon between
        // 15 and 55.
        const QRectF iconArea(b.x(), b.y() + 15, b.width(), b.height() - 16);
        const QIcon icon = m_category->icon();
        if (!icon.isNull()) {
            const QList<QSize> sizes = icon.availableSizes();
            // An icon that lists no sizes is treated as being as large as the area; otherwise its
            // first listed size is fitted.
            const QSizeF natural = sizes.isEmpty() ? iconArea.size() : QSizeF(sizes.constFirst());
            const QRectF target = VTGeometryHelper::fittedRectInBounds(iconArea, natural);
            painter->save();
            painter->setTransform(Layer::uprightTransform(target), true);
            icon.paint(painter, QRectF(QPointF(0, 0), target.size()).toRect());
            painter->restore();
        }
        const QRectF nameArea(b.x(), b.y() + 2, b.width(), 14);
        painter->save();
        painter->setTransform(Layer::uprightTransform(nameArea), true);
        const QRectF upright(QPointF(0, 0), nameArea.size());
        painter->setFont(systemFont(11));
        // The pale copy goes first and one unit lower, so the black text covers it and just a
        // light edge shows beneath the letters.
        painter->setPen(QColor::fromRgbF(1, 1, 1, 0.4f));
        painter->drawText(upright.translated(0, 1), Qt::AlignCenter, m_category->displayName());
        painter->setPen(Qt::black);
        painter->drawText(upright, Qt::AlignCenter, m_category->displayName());
        painter->restore();
        return;
    }
    // The backdrop.
    const QColor start = m_category->listStartColor();
    const QColor end = m_category->listEndColor();
    if (start.isValid() && end.isValid()) {
        QLinearGradient gradient(b.bottomLeft(), b.topLeft()); // y up: bottom is y = 0
        // QRectF's `bottomLeft()` has the larger y, which is the upper edge here. These two calls
        // set the ends anew, so that stop 0 lies at the lower edge; without them the gradient
        // would run upside down.
        gradient.setStart(QPointF(b.x(), b.y()));
        gradient.setFinalStop(QPointF(b.x(), b.y() + b.height()));
        gradient.setColorAt(0.0, start);
        gradient.setColorAt(0.4, VTColorsHelper::plattformColor(withAlpha(end, 0.3), QColor(Qt::white), 0.5f));
        // From 0.9 upward the backdrop is fully transparent, which in a 56-high button is the part
        // above 50.4.
        gradient.setColorAt(0.9, withAlpha(end, 0.0));
        painter->fillRect(b, gradient);
    }
    for (int i = 0; i < 10; ++i) {
        // The side shadows are ten columns of one unit, fading inward: alpha is 1 at the edge,
        // about 0.57 in the next column, 0.25 in the third and about 0.016 in the tenth.
        const qreal a = 1.0 / (0.75 * i * i + 1);
        for (const bool left : {true, false}) {
            const qreal x = left ? b.x() + i : b.right() - 1 - i;
            QLinearGradient column(QPointF(x, b.y()), QPointF(x, b.y() + b.height()));
            column.setColorAt(0.0, withAlpha(separator, a));
            // Left columns keep their strength up to 0.6 of the height, right ones up to 0.3; both
            // then fade to nothing at the top.
            column.setColorAt(left ? 0.6 : 0.3, withAlpha(separator, a));
            column.setColorAt(1.0, withAlpha(separator, 0));
            painter->fillRect(QRectF(x, b.y(), 1, b.height()), column);
        }
    }
}

// Row area

MainWindowFunctionsListContainerLayer::MainWindowFunctionsListContainerLayer(MainWindowFunctionsListCategory* category)
    : m_category(category)
{
}

MainWindowFunctionsListContainerLayer::~MainWindowFunctionsListContainerLayer() = default;

void MainWindowFunctionsListContainerLayer::setUp()
{
    setNeedsDisplayOnBoundsChange(true);
    m_observers = observeColorKeys([this] { setNeedsDisplay(); });
}

void MainWindowFunctionsListContainerLayer::drawInContext(QPainter* painter)
{
    // `setCategory()` just stores the pointer, so a new category's colours appear at the next
    // redraw, and a null category leaves the area unpainted.
    if (!m_category)
        return;
    const QRectF b = bounds();
    const QColor start = m_category->listStartColor();
    const QColor end = m_category->listEndColor();
    if (start.isValid() && end.isValid()) {
        // The larger y is the top, so the start colour is at the top here, whereas the button's
        // backdrop has it at the bottom.
        QLinearGradient down(QPointF(b.x(), b.y() + b.height()), QPointF(b.x(), b.y()));
        down.setColorAt(0, start);
        down.setColorAt(1, end);
        painter->fillRect(b, down);
    }
    // A white sheen from the left edge, laid on even when the category has no valid colours.
    QLinearGradient right(QPointF(b.x(), 0), QPointF(b.right(), 0));
    right.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.35f));
    right.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter->fillRect(b, right);
}

// Selection band

void MainWindowFunctionsListSelectionLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    const QColor c1 = QColor::fromRgbF(0.361f, 0.576f, 0.835f);
    const QColor c2 = QColor::fromRgbF(0.102f, 0.345f, 0.678f);
    // Top to bottom (y up: from the larger y down).
    QLinearGradient down(QPointF(b.x(), b.y() + b.height()), QPointF(b.x(), b.y()));
    // The darker tones are confined to the outer 8 percent at top and bottom, about 3.4 units in a
    // 42-high band, and read as edges.
    down.setColorAt(0.0, VTColorsHelper::plattformColor(c1, QColor(Qt::black), 0.3f));
    down.setColorAt(0.08, c1);
    down.setColorAt(0.92, c2);
    down.setColorAt(1.0, VTColorsHelper::plattformColor(c2, QColor(Qt::black), 0.2f));
    painter->fillRect(b, down);
    // A second pass darkens both ends slightly and lightens the middle.
    QLinearGradient across(QPointF(b.x(), 0), QPointF(b.right(), 0));
    across.setColorAt(0.0, QColor::fromRgbF(0, 0, 0, 0.1f));
    across.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.1f));
    across.setColorAt(1.0, QColor::fromRgbF(0, 0, 0, 0.1f));
    painter->fillRect(b, across);
}

// Count pill

MainWindowFunctionsListItemCountLayer::MainWindowFunctionsListItemCountLayer() = default;

MainWindowFunctionsListItemCountLayer::~MainWindowFunctionsListItemCountLayer() = default;

void MainWindowFunctionsListItemCountLayer::flashBlur()
{
    // With instant animations no timer is started, so the number is simply drawn sharp.
    if (AnimationClock::animationsFinishInstantly())
        return;
    // A call during a running flash restarts it from here and keeps using the same timer.
    m_blurStart = AnimationClock::currentTime();
    if (!m_blurTimer) {
        m_blurTimer = std::make_unique<QTimer>();
        // About 60 redraws a second; the drawing asks `blurRadius()` for the value of the moment,
        // so a late tick costs smoothness but doesn't stretch the flash.
        m_blurTimer->setInterval(16);
        // The layer owns the timer, and the timer is the connection's context, so the callback
        // can't run after the layer is gone.
        QObject::connect(m_blurTimer.get(), &QTimer::timeout, m_blurTimer.get(), [this] {
            // Asked for before the end test, so the last tick also redraws; by then `blurRadius()`
            // gives 0 and the number ends up sharp.
            setNeedsDisplay();
            if (AnimationClock::currentTime() - m_blurStart >= 2 * BlurDuration) {
                m_blurTimer->stop();
                m_blurStart = -1;
            }
        });
    }
    m_blurTimer->start();
}

qreal MainWindowFunctionsListItemCountLayer::blurRadius() const
{
    // A negative start time means that no flash is running.
    if (m_blurStart < 0)
        return 0;
    const double t = AnimationClock::currentTime() - m_blurStart;
    if (t <= 0 || t >= 2 * BlurDuration)
        return 0;
    // Out and back again, as an autoreversing animation runs.
    const double phase = t < BlurDuration ? t / BlurDuration : (2 * BlurDuration - t) / BlurDuration;
    // At 0.375 s the phase is 0.5 and the radius about 2.5, at 0.75 s it peaks at 5, and at 1.125
    // s it is back at about 2.5. The curve is looked up once and shared by the pills.
    static const std::shared_ptr<MediaTimingFunction> easing = MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut"));
    return MaximumBlurRadius * easing->valueAt(phase);
}

void MainWindowFunctionsListItemCountLayer::setString(const QString& string)
{
    if (m_string == string)
        return;
    // Asks for a redraw but no layout. The pill's width depends on the text, so the row has to
    // request its own layout after calling this.
    m_string = string;
    setNeedsDisplay();
}

// The row measures the text with this same font to size the pill; drawing with another one would
// make the width wrong.
QFont MainWindowFunctionsListItemCountLayer::font() const
{
    return systemFont(11, true);
}

void MainWindowFunctionsListItemCountLayer::drawInContext(QPainter* painter)
{
    const QRectF b = bounds();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(b, cornerRadius(), cornerRadius());
    QLinearGradient gloss(QPointF(b.x(), b.y() + b.height()), QPointF(b.x(), b.y()));
    gloss.setColorAt(0.0, QColor::fromRgbF(1, 1, 1, 0.15f));
    // The stops at 0.5 and 0.5001 are practically at the same height, which makes a hard edge
    // across the middle, like a reflection on glass.
    gloss.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.30f));
    gloss.setColorAt(0.5001, QColor::fromRgbF(1, 1, 1, 0.05f));
    gloss.setColorAt(1.0, QColor::fromRgbF(1, 1, 1, 0.20f));
    painter->fillPath(pill, gloss);
    painter->save();
    painter->setTransform(Layer::uprightTransform(b), true);
    const qreal radius = blurRadius();
    if (radius > 0.01 && !m_string.isEmpty()) {
        // Our layers have no filters: the number is drawn blurred here, in device pixels.
        const qreal scale = std::max<qreal>(1, painter->device() ? painter->device()->devicePixelRatioF() : 1);
        // Room for the blur to spread past the pill. A 30 by 14 pill at scale 2 gets an image of
        // (30 + 20) * 2 = 100 by (14 + 20) * 2 = 68 pixels.
        const qreal margin = 2 * MaximumBlurRadius;
        QImage silhouette(QSize(int(std::ceil((b.width() + 2 * margin) * scale)), int(std::ceil((b.height() + 2 * margin) * scale))),
                          QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before text is drawn on it.
        silhouette.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is read for blurring.
            QPainter text(&silhouette);
            text.scale(scale, scale);
            text.setFont(font());
            text.setPen(Qt::white);
            text.drawText(QRectF(QPointF(margin, margin), b.size()), Qt::AlignCenter, m_string);
        }
        // The image is in device pixels, so the radius is scaled as well: 5 becomes 10 at scale 2.
        QImage blurred = ShadowBlur::shadowImage(silhouette, radius * scale, Qt::white);
        // With the ratio set, the 100-pixel image is drawn 50 units wide, and the offset by the
        // margin puts the number exactly where the sharp branch would draw it.
        blurred.setDevicePixelRatio(scale);
        painter->drawImage(QPointF(-margin, -margin), blurred);
    } else {
        painter->setFont(font());
        painter->setPen(Qt::white);
        painter->drawText(QRectF(QPointF(0, 0), b.size()), Qt::AlignCenter, m_string);
    }
    painter->restore();
}

// Row

const QColor MainWindowFunctionsListItemLayer::GrewFlashColor = QColor::fromRgbF(0, 0.6f, 0, 0.4f);
const QColor MainWindowFunctionsListItemLayer::ShrankFlashColor = QColor::fromRgbF(0.6f, 0, 0, 0.4f);

MainWindowFunctionsListItemLayer::MainWindowFunctionsListItemLayer()
{
    setNeedsDisplayOnBoundsChange(true);
}

MainWindowFunctionsListItemLayer::~MainWindowFunctionsListItemLayer() = default;

QString MainWindowFunctionsListItemLayer::formattedCount(int count)
{
    // The grouping option is switched on whatever the default locale says: 12345 becomes "12,345"
    // in US English.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(count);
}

void MainWindowFunctionsListItemLayer::createSublayers()
{
    // Update, layout and flash all call this first, so whichever runs first builds the sublayers.
    // The name layer stands for the whole set, as the three are made together.
    if (m_displayNameTextLayer)
        return;
    m_displayNameTextLayer = ShadedTextLayer::layer();
    m_displayNameTextLayer->setNeedsDisplayOnBoundsChange(true);
    m_displayNameTextLayer->setShadowColor(Qt::black);
    addSublayer(m_displayNameTextLayer);
    m_iconLayer = ImageLayer::layer();
    m_iconLayer->setNeedsDisplayOnBoundsChange(true);
    m_iconLayer->setShadowColor(Qt::black);
    m_iconLayer->setShadowOffset(QSizeF(1, -1));
    m_iconLayer->setShadowRadius(1);
    m_iconLayer->setShadowOpacity(0.4);
    addSublayer(m_iconLayer);
    m_countTextLayer = std::make_shared<MainWindowFunctionsListItemCountLayer>();
    m_countTextLayer->setAutoresizingMask(Layer::MaxXMargin);
    m_countTextLayer->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.8f));
    m_countTextLayer->setCornerRadius(8);
    m_countTextLayer->setShadowColor(QColor::fromRgbF(1, 1, 1, 0.8f));
    // An offset of -1 points down, and with radius 0 the shadow is a crisp light line under the
    // pill.
    m_countTextLayer->setShadowOffset(QSizeF(0, -1));
    m_countTextLayer->setShadowRadius(0);
    m_countTextLayer->setShadowOpacity(1.0);
    addSublayer(m_countTextLayer);
}

void MainWindowFunctionsListItemLayer::update()
{
    createSublayers();
    if (!m_item)
        return;
    const bool selected = m_item->isSelected();
    m_displayNameTextLayer->setShadowOffset(QSizeF(1, -1));
    m_displayNameTextLayer->setShadowRadius(1);
    // The selected row gets light, larger, bold text with a stronger shadow to stand out on the
    // blue band.
    if (selected) {
        m_displayNameTextLayer->setShadowOpacity(0.75);
        m_displayNameTextLayer->setFont(systemFont(14, true));
        m_displayNameTextLayer->setFromColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f));
        m_displayNameTextLayer->setToColor(Qt::white);
    } else {
        m_displayNameTextLayer->setShadowOpacity(0.35);
        m_displayNameTextLayer->setFont(systemFont(12));
        m_displayNameTextLayer->setFromColor(Qt::black);
        m_displayNameTextLayer->setToColor(QColor::fromRgbF(0.3f, 0.3f, 0.3f));
    }
    m_displayNameTextLayer->setString(m_item->displayName());
    m_displayNameTextLayer->setNeedsDisplay();
    const QIcon icon = m_item->icon();
    m_iconLayer->setImage(icon.isNull() ? QImage() : icon.pixmap(QSize(48, 48), 2.0).toImage());
    m_iconLayer->setNeedsDisplay();

    const int count = m_item->countDisplayNumber();
    if (count < 0) {
        m_countTextLayer->setHidden(true);
        // Raising the serial cancels a text change still waiting in a timer, so it can't alter the
        // hidden pill.
        ++m_pendingCountText;
    } else {
        m_countTextLayer->setHidden(false);
        const QString text = formattedCount(count);
        // The first number has no predecessor to hold on screen, so it is set at once; later ones
        // are delayed.
        if (m_countTextLayer->string().isEmpty()) {
            m_countTextLayer->setString(text);
        } else if (text != m_countTextLayer->string()) {
            // Halfway into the flash.
            const quint64 serial = ++m_pendingCountText;
            // A weak reference, so that the waiting timer doesn't keep a removed row alive.
            std::weak_ptr<Layer> weak = shared_from_this();
            QTimer::singleShot(500, qApp, [weak, serial, text] {
                auto self = std::static_pointer_cast<MainWindowFunctionsListItemLayer>(weak.lock());
                // If 10 changes to 11 and then to 12 within half a second, the first timer finds a
                // newer serial and gives up, and the pill goes from 10 straight to 12.
                if (!self || self->m_pendingCountText != serial)
                    return;
                self->m_countTextLayer->setString(text);
                // The new text may need a wider or narrower pill.
                self->setNeedsLayout();
            });
        }
    }
    // Selection changes the icon's inset and whether the row paints a background, so both layout
    // and drawing are due.
    setNeedsLayout();
    setNeedsDisplay();
}

void MainWindowFunctionsListItemLayer::layoutSublayers()
{
    createSublayers();
    const qreal w = bounds().width();
    const qreal h = bounds().height();
    const QString text = m_countTextLayer->string();
    // The text's width plus 8 units on each side, cut to a whole number: 25.6 gives 41. An empty
    // pill is 10 wide.
    qreal pill = text.isEmpty() ? 10 : std::trunc(QFontMetricsF(m_countTextLayer->font()).horizontalAdvance(text) + 16);
    Transaction::begin();
    // Frames are set without implicit animation, so the parts don't drift while the list is
    // resized.
    Transaction::setDisableActions(true);
    if (m_customLayerAtRightSide) {
        m_customLayerAtRightSide->setFrame(QRectF(w - 40, 0, 38, h));
        // Next to a custom layer the pill is at least as wide as that layer, 38 units; a longer
        // number keeps its own width.
        if (m_customLayerAtRightSide->frame().width() > pill)
            pill = std::trunc(m_customLayerAtRightSide->frame().width());
    }
    // The name starts right of the icon and ends 10 units before the right edge, the same place
    // where the pill ends.
    m_displayNameTextLayer->setFrame(QRectF(54, 0, w - 64, h));
    // In a 42-high row the icon gets 42 by 36 units when selected and 34 by 28 otherwise.
    const qreal inset = m_item && m_item->isSelected() ? 3 : 7;
    m_iconLayer->setFrame(QRectF(2, 0, 48, h).adjusted(inset, inset, -inset, -inset));
    m_countTextLayer->setFrame(QRectF(w - pill - 10, h / 2 - 7, pill, 14));
    Transaction::commit();
}

void MainWindowFunctionsListItemLayer::drawInContext(QPainter* painter)
{
    // A selected row paints no background of its own, so the band beneath it stays visible.
    if (!m_item || m_item->isSelected())
        return;
    const QRectF b = bounds();
    // Flipped: the row's top edge is y = 0 of the drawing.
    painter->save();
    painter->setTransform(Layer::uprightTransform(b), true);
    const QRectF r(QPointF(0, 0), b.size());
    QLinearGradient gradient(QPointF(0, r.height()), QPointF(0, 0.5));
    gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.025f));
    gradient.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.05f));
    painter->fillRect(QRectF(0, 0.5, r.width(), r.height() - 0.5), gradient);
    // A dark line at the top edge with a light one just below gives the border between rows an
    // engraved look.
    strokeLine(painter, QColor::fromRgbF(0, 0, 0, 0.1f), 0, 0.5, r.width());
    strokeLine(painter, QColor::fromRgbF(1, 1, 1, 0.15f), 0, 1.5, r.width());
    painter->restore();
}

void MainWindowFunctionsListItemLayer::animateDisplayNumber(bool grew)
{
    createSublayers();
    // Blur and colour start together; the new text comes from the timer that `update()` started
    // just before.
    m_countTextLayer->flashBlur();
    auto color = BasicAnimation::animationWithKeyPath(QStringLiteral("backgroundColor"));
    color->setToValue(grew ? GrewFlashColor : ShrankFlashColor);
    color->setAutoreverses(true);
    color->setDuration(1.5);
    color->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
    // Only the animation carries the flash colour. The pill's own background isn't changed, so it
    // is dark again once the animation has been removed.
    color->setRemovedOnCompletion(true);
    m_countTextLayer->addAnimation(color, QStringLiteral("color"));
}

void MainWindowFunctionsListItemLayer::setCustomLayerAtRightSide(std::shared_ptr<Layer> layer)
{
    // The previous layer is taken out first, so the row doesn't keep two; passing null just
    // removes it.
    if (m_customLayerAtRightSide)
        m_customLayerAtRightSide->removeFromSuperlayer();
    m_customLayerAtRightSide = std::move(layer);
    if (m_customLayerAtRightSide)
        addSublayer(m_customLayerAtRightSide);
    // The new layer gets its frame in `layoutSublayers()`, which also recomputes the pill's width.
    setNeedsLayout();
}
