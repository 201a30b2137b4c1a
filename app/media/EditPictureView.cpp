/*
 * Shows a picture with a movable crop frame and live filter settings, and renders the final result
 * on request. The crop is kept in image pixels with the origin at the lower left, and is converted
 * to view points for drawing and hit testing. Mouse events are flipped into the same y-up space
 * before they reach the drag steps. Painting uses a small filtered copy that must be rebuilt
 * whenever the picture, the filters or the widget size change, whereas dragging the crop only
 * needs a repaint.
 */
#include "media/EditPictureView.h"

#include "media/MediaEditingUtilities.h"
#include "media/PictureFilters.h"

#include "VTGeometryHelper.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

EditPictureView::EditPictureView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(200, 200);
    m_redrawTimer.setInterval(50);
    connect(&m_redrawTimer, &QTimer::timeout, this, &EditPictureView::redraw);
}

EditPictureView::~EditPictureView() = default;

// Flips a y-up rectangle into Qt's y-down space. Its height is subtracted too, because Qt wants
// the upper edge: in a view 400 high, y 20 with height 100 becomes y 280.
QRectF EditPictureView::toQt(const QRectF& r) const
{
    return QRectF(r.x(), height() - r.y() - r.height(), r.width(), r.height());
}

QPointF EditPictureView::fromQt(const QPointF& p) const
{
    return QPointF(p.x(), height() - p.y());
}

// Also the path taken by each rotation, so the crop goes back to the whole picture while the
// filter values stay. The timer that moves the dashes runs only while there is a usable picture.
void EditPictureView::setImage(const QImage& image)
{
    m_redrawTimer.stop();
    m_originalImage = image;
    m_image = image.isNull() || image.width() <= 0 || image.height() <= 0 ? QImage()
                                                                           : image.convertToFormat(QImage::Format_ARGB32);
    m_rectToCrop = QRectF();
    if (!m_image.isNull()) {
        m_redrawTimer.start();
        m_rectToCrop = QRectF(0, 0, m_image.width(), m_image.height());
    }
    updateDisplayImage();
    update();
}

QImage EditPictureView::rotatedImage(bool left) const
{
    // Turning starts from the unfiltered original, so filters are never baked into the picture and
    // applied a second time. A 300 x 200 picture becomes 200 x 300.
    if (m_originalImage.isNull())
        return {};
    // Counter-clockwise on screen for left.
    return m_originalImage.transformed(QTransform().rotate(left ? -90 : 90));
}

void EditPictureView::rotateLeft()
{
    setImage(rotatedImage(true));
}

void EditPictureView::rotateRight()
{
    setImage(rotatedImage(false));
}

void EditPictureView::setHueAngle(float value)
{
    m_hueAngle = value;
    filtersChanged();
}

void EditPictureView::setBrightness(float value)
{
    m_brightness = value;
    filtersChanged();
}

void EditPictureView::setSharpness(float value)
{
    m_sharpness = value;
    filtersChanged();
}

void EditPictureView::setNoiseReduction(float value)
{
    m_noiseReduction = value;
    filtersChanged();
}

// Painting draws the prepared display copy, so update() alone would show the old filter result.
void EditPictureView::filtersChanged()
{
    updateDisplayImage();
    update();
}

void EditPictureView::updateDisplayImage()
{
    // Filtering the whole picture 20 times a second would stall the window: the screen shows a copy
    // of display size, filtered once per change; the full picture is filtered on commit only.
    m_displayImage = QImage();
    if (m_image.isNull())
        return;
    // The copy depends on the fitted size and the pixel ratio: for a 4000 x 3000 picture fitted
    // into 600 x 450 points at ratio 2, it is 1200 x 900. A picture is never enlarged here; the
    // painter stretches a small one.
    const QRectF r = rectForImage();
    const qreal ratio = devicePixelRatioF();
    QImage source = m_image;
    const QSize wanted = (r.size() * ratio).toSize();
    if (wanted.width() > 0 && wanted.height() > 0 && (wanted.width() < m_image.width() || wanted.height() < m_image.height()))
        source = m_image.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_displayImage = PictureFilters::filtered(source, m_hueAngle, m_brightness, m_noiseReduction, m_sharpness);
}

// Works from the unfiltered picture with the same values as the display copy, so repeated changes
// do not add up.
QImage EditPictureView::filteredImage() const
{
    return PictureFilters::filtered(m_image, m_hueAngle, m_brightness, m_noiseReduction, m_sharpness);
}

QImage EditPictureView::croppedImage() const
{
    if (m_image.isNull() || m_rectToCrop.isEmpty())
        return {};
    const QImage full = filteredImage();
    const QRectF c = m_rectToCrop;
    // y-up crop to the image's rows.
    const QRectF source(c.x(), m_image.height() - c.y() - c.height(), c.width(), c.height());
    // The crop may have fractional sides, so the result is rounded to whole pixels and the source
    // area is stretched to fit it.
    QImage result(QSize(int(std::lround(c.width())), int(std::lround(c.height()))), QImage::Format_ARGB32);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // Source mode copies the pixels with their alpha instead of blending them with the fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(result.size())), full, source);
    painter.end();
    return result;
}

QRectF EditPictureView::rectForImage() const
{
    if (m_image.isNull())
        return {};
    // The margin of 20 leaves room for the corner squares, which reach 16 points beyond the crop.
    const QRectF bounds = QRectF(0, 0, width(), height()).adjusted(20, 20, -20, -20);
    return VTGeometryHelper::fittedRectInBounds(bounds, QSizeF(m_image.size()));
}

// View points per image pixel, taken from the width and used for both axes. It is 0 without a
// picture, which draggedCrop treats as no change.
float EditPictureView::imageScaling() const
{
    if (m_image.isNull())
        return 0;
    return float(rectForImage().width() / m_image.width());
}

QRectF EditPictureView::cropRectInView() const
{
    const QRectF r = rectForImage();
    const double s = imageScaling();
    return QRectF(r.x() + m_rectToCrop.x() * s, r.y() + m_rectToCrop.y() * s, m_rectToCrop.width() * s,
                  m_rectToCrop.height() * s);
}

// Sectors run from the lower left (0) through lower right (1) and upper right (2) to upper left
// (3). The grab squares are 32 view points wide at any picture scale.
QRectF EditPictureView::rectForSector(int sector) const
{
    const QRectF c = cropRectInView();
    QPointF centre;
    switch (sector) {
    case 0:
        centre = QPointF(c.x(), c.y());
        break;
    case 1:
        centre = QPointF(c.x() + c.width(), c.y());
        break;
    case 2:
        centre = QPointF(c.x() + c.width(), c.y() + c.height());
        break;
    case 3:
        centre = QPointF(c.x(), c.y() + c.height());
        break;
    default:
        return QRectF(-16, -16, 32, 32);
    }
    return QRectF(centre.x() - 16, centre.y() - 16, 32, 32);
}

// Computes the new crop in image pixels from q, the dragged point in view points relative to the
// picture's lower-left corner; s is the scale, ew and eh the picture size. A dragged corner leaves
// the opposite corner in place.
QRectF EditPictureView::draggedCrop(const QRectF& crop, int sector, const QPointF& q, double s, double ew, double eh)
{
    constexpr double m = MinimumCrop;
    double x = crop.x(), y = crop.y(), w = crop.width(), h = crop.height();
    if (s <= 0)
        return crop;
    switch (sector) {
    case 0: {
        // With crop (100, 100, 200, 200), s 0.5 and q (25, 75), dx is -50 and dy is 50, giving
        // (50, 150, 250, 150); the upper-right corner stays at (300, 300).
        const double dx = (q.x() - s * x) / s, dy = (q.y() - s * y) / s;
        x += dx;
        y += dy;
        w -= dx;
        h -= dy;
        // When x is cut back to 0, the width shrinks by the same amount, otherwise the right edge
        // would move.
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        // Widening to the minimum moves x left, again to hold the right edge.
        if (w < m) {
            x -= m - w;
            w = m;
        }
        if (h < m) {
            y -= m - h;
            h = m;
        }
        break;
    }
    case 1: {
        const double dx = (q.x() - s * (x + w)) / s, dy = (q.y() - s * y) / s;
        y += dy;
        w += dx;
        h -= dy;
        if (x + w > ew)
            w = ew - x;
        if (w < m)
            w = m;
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (h < m) {
            y -= m - h;
            h = m;
        }
        break;
    }
    case 2:
        // Only the size changes here, as the lower-left corner is fixed: with x 100, w 200, s 0.5
        // and q.x 200, w becomes 300.
        w += (q.x() - s * (x + w)) / s;
        h += (q.y() - s * (y + h)) / s;
        if (y + h > eh)
            h = eh - y;
        if (h < m)
            h = m;
        if (x + w > ew)
            w = ew - x;
        if (w < m)
            w = m;
        break;
    case 3: {
        const double dx = (q.x() - s * x) / s;
        x += dx;
        w -= dx;
        h += (q.y() - s * (y + h)) / s;
        if (y + h > eh)
            h = eh - y;
        if (h < m)
            h = m;
        if (x < 0) {
            w += x;
            x = 0;
        }
        if (y < 0) {
            h += y;
            y = 0;
        }
        if (w < m) {
            x -= m - w;
            w = m;
        }
        break;
    }
    case 10:
        // Moving keeps the size and limits the position: a crop 200 wide in a picture 1000 wide
        // stops at x 800.
        x = q.x() / s;
        y = q.y() / s;
        if (x < 0)
            x = 0;
        if (y < 0)
            y = 0;
        if (x + w > ew)
            x = ew - w;
        if (y + h > eh)
            y = eh - h;
        break;
    default:
        break;
    }
    return QRectF(x, y, w, h);
}

void EditPictureView::mouseDownAt(const QPointF& p)
{
    if (m_image.isNull())
        return;
    // Corners are tested before the interior because their squares overlap it. The stored offset
    // keeps the crop from jumping to the pointer when the drag starts.
    for (int sector = 0; sector < 4; ++sector) {
        const QRectF square = rectForSector(sector);
        if (square.contains(p)) {
            m_clickedSector = sector;
            m_clickDelta = p - square.center();
            return;
        }
    }
    const QRectF c = cropRectInView();
    if (c.contains(p)) {
        m_clickedSector = 10;
        m_clickDelta = p - c.topLeft(); // y-up: the lower-left corner
    }
}

void EditPictureView::mouseDraggedTo(const QPointF& p)
{
    if (m_image.isNull() || m_clickedSector < 0)
        return;
    const QRectF r = rectForImage();
    // Removing the picture's origin and the grab offset gives the position of the grabbed corner
    // itself, not of the pointer.
    const QPointF q = p - r.topLeft() - m_clickDelta;
    m_rectToCrop = draggedCrop(m_rectToCrop, m_clickedSector, q, imageScaling(), m_image.width(), m_image.height());
    update();
}

void EditPictureView::mouseUp()
{
    m_clickedSector = -1;
}

void EditPictureView::redraw()
{
    // Each tick moves the dashes by one unit; a dash and gap span 16, so the pattern repeats every
    // 16 ticks, about 0.8 seconds.
    ++m_selectionPhase;
    const QRectF c = cropRectInView();
    const QRectF area(std::ceil(c.x()), std::ceil(c.y()), std::ceil(c.width()), std::ceil(c.height()));
    // Only the frame area is repainted; the margin covers the pen and its shadow, which reach
    // outside the crop.
    update(toQt(area.adjusted(-10, -10, 10, 10)).toAlignedRect());
}

void EditPictureView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The crop needs no change on resize, because it is stored in image pixels.
    updateDisplayImage();
}

void EditPictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double W = width(), H = height();
    QLinearGradient background(0, 0, 0, H);
    background.setColorAt(0, Qt::white);
    background.setColorAt(1, QColor::fromRgbF(0.6, 0.6, 0.6));
    painter.fillRect(rect(), background);
    if (m_image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(toQt(rectForImage()), m_displayImage);

    const QRectF c = cropRectInView();
    const QRectF k(std::ceil(c.x()), std::ceil(c.y()), std::ceil(c.width()), std::ceil(c.height()));
    const QColor dim(0, 0, 0, int(0.55 * 255 + 0.5));
    const double top = std::ceil(k.y() + k.height());
    // The four areas lie below, above, left and right of the crop and do not overlap, so no part
    // is dimmed twice. For a 640 x 480 view and a frame (100, 80, 300, 200), the right one starts
    // at x 400 and is 240 wide.
    const QRectF outside[] = {
        QRectF(0, 0, W, k.y()),
        QRectF(0, top, W, std::ceil(H - top)),
        QRectF(0, k.y(), k.x(), k.height()),
        QRectF(std::ceil(k.x() + k.width()), k.y(), std::ceil(W - (k.x() + k.width())), k.height()),
    };
    for (const QRectF& area : outside)
        if (area.width() > 0 && area.height() > 0)
            painter.fillRect(toQt(area), dim);

    const QRectF outline = toQt(k);
    QPen pen(Qt::white, 3);
    pen.setDashPattern({8.0 / 3.0, 8.0 / 3.0}); // Qt dashes count in pen widths
    pen.setDashOffset(m_selectionPhase / 3.0);
    // Copied after the pattern and offset are set, so the shadow's dashes move in step with the
    // white ones.
    QPen shadowPen = pen;
    shadowPen.setColor(QColor(0, 0, 0, 102));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(shadowPen);
    painter.drawRect(outline.translated(1, 1));
    painter.setPen(pen);
    painter.drawRect(outline);
    for (const QPointF& corner : {outline.bottomLeft(), outline.topLeft(), outline.topRight(), outline.bottomRight()})
        MediaEditingUtilities::drawHandleAtPoint(&painter, corner);
}

void EditPictureView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDownAt(fromQt(event->position()));
}

void EditPictureView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports held buttons through buttons(); button() is empty for it.
    if (event->buttons() & Qt::LeftButton)
        mouseDraggedTo(fromQt(event->position()));
}

void EditPictureView::mouseReleaseEvent(QMouseEvent*)
{
    mouseUp();
}
