#include "charts/GenogramDiagramPersonObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramTextDrawing.h"

#include "model/Event.h"

#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"
#include "VTStringDrawingHelper.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cfloat>

namespace {

const QString kEnabled = QStringLiteral("enabled");
const QString kDate = QStringLiteral("date");
const QString kLocationString = QStringLiteral("locationString");
const QString kEventKey = QStringLiteral("eventKey");
const QString kUserDescription = QStringLiteral("userDescription");
const QString kLocalizedEventTypeString = QStringLiteral("localizedEventTypeString");
const QString kCachedIcon = QStringLiteral("cached_plattformEventIcon");
const QString kText = QStringLiteral("text");

QString rowString(const QVariantMap& row, const QString& key)
{
    const QVariant v = row.value(key);
    return v.isValid() ? v.toString() : QString();
}

QColor opaque(double grey)
{
    return QColor::fromRgbF(float(grey), float(grey), float(grey), 1.0f);
}

constexpr int kWidthWithEvents = 250;

int lineHeightFor(const QFont& dateFont)
{
    return int(VTFontsHelper::sizeOfPlattformFont(dateFont) + 4);
}

} // namespace

QString GenogramDiagramPersonObject::diagramClassName() const
{
    return QStringLiteral("GenogramDiagramPersonObject");
}

void GenogramDiagramPersonObject::moveBoxAndSubBoxesBy(const QPointF& delta)
{
    setFrame(frame().translated(delta));
    for (GenogramDiagramPersonObject* parent : std::as_const(m_parentBoxes))
        parent->moveBoxAndSubBoxesBy(delta);
    for (GenogramDiagramPersonObject* sibling : std::as_const(m_brothersAndSistersBoxes))
        sibling->moveBoxAndSubBoxesBy(delta);
}

int GenogramDiagramPersonObject::heightOfEvents() const
{
    const int lineHeight = lineHeightFor(eventDateFont());
    float height = 0.0f;
    for (const QVariantMap& row : eventInfoDictionaries()) {
        if (!row.value(kEnabled).toBool())
            continue;
        // Measured at the width the box takes once it shows events.
        const EventRowHeights heights = measuredEventRowHeights(row, kWidthWithEvents - 128, lineHeight);
        height += float(heights.first + heights.location);
    }
    bool anyNote = false;
    const QFont font = noteFont();
    const double width = frame().width() - 100 - 12;
    for (const QVariantMap& note : noteInfoDictionaries()) {
        if (!note.value(kEnabled).toBool())
            continue;
        anyNote = true;
        height += float(int(VTStringDrawingHelper::sizeOfString(rowString(note, kText), font, QSizeF(width, FLT_MAX)).height()));
    }
    if (anyNote)
        height += 6;
    return int(height);
}

void GenogramDiagramPersonObject::scaleFitContent()
{
    const int events = heightOfEvents();
    QRectF f = frame();
    f.setHeight(events + 12 > 100 ? events + 12 : 100);
    f.setWidth(events > 0 ? kWidthWithEvents : 100);
    setFrame(f);
}

QPointF GenogramDiagramPersonObject::dockingPointForConnectionLine(const DiagramLineObject* line, int mode) const
{
    const QRectF f = frame();
    const double x = f.x(), y = f.y(), w = f.width(), h = f.height();
    const double lw = line ? line->lineWidth() : 0.0;
    const float s = std::min(float(x + h / 2), float(x + w / 2));
    QPointF p;
    switch (mode) {
    case 0: p = {x + lw, y + h / 2}; break;
    case 1: p = {x + w - lw, y + h / 2}; break;
    case 2: p = {x + cornerRadius() + lw, y + lw}; break;
    case 3: p = {s, y + lw}; break;
    case 4: p = {s, y + h - lw}; break;
    default: return DiagramPersonObject::dockingPointForConnectionLine(line, mode);
    }
    return VTGeometryHelper::rotatePoint(p, f.center(), -double(rotation()));
}

bool GenogramDiagramPersonObject::needsDrawCallForLayer() const
{
    const BaseDiagramObjectLayer* layer = usedLayer();
    return layer && layer->usedZoomFactor() > 0.1f;
}

// The panel and symbol draw their own backgrounds.
void GenogramDiagramPersonObject::drawBackgroundWithMode(int, float, QPainter*) {}

void GenogramDiagramPersonObject::fillShape(const QPainterPath& shape, const QRectF& rect, const QColor& color,
                                            QPainter* context) const
{
    if (!color.isValid())
        return;
    context->save();
    context->setClipPath(shape, Qt::IntersectClip);
    switch (backgroundMode()) {
    case 0:
        context->fillRect(rect, color);
        break;
    case 1:
        VTCGContextDrawingHelper::drawGradientFromPoint(rect.topLeft(), rect.bottomLeft(), color,
                                                        VTColorsHelper::plattformColor(color, opaque(0), 0.25f), context);
        break;
    case 2:
        VTCGContextDrawingHelper::drawGlossyGradientFromPoint(rect.topLeft(), rect.bottomLeft(), color, 1.0f, context);
        break;
    default:
        break;
    }
    context->restore();
}

void GenogramDiagramPersonObject::drawContentWithMode(int, float, QPainter* context)
{
    const double w = frame().width();
    const double h = frame().height();
    const double cr = cornerRadius();
    const double bw = borderWidth();
    const QColor f = fadedBackgroundColorWithBackgroundOpacity();
    const bool border = borderColor().isValid() && bw > 0;

    // Panel
    const int events = heightOfEvents();
    const double eh = events + 12;
    const QRectF panel(50 - cr, h / 2 - eh / 2, w - 50 + cr, eh);
    QPainterPath panelPath;
    VTCGContextPathHelper::appendRoundRectPathInCGContext(panelPath, panel, float(cr));
    fillShape(panelPath, panel, f, context);
    if (border) {
        QPainterPath path;
        VTCGContextPathHelper::appendRoundRectPathInCGContext(path, panel.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2),
                                                              float(std::max(0.0, cr - bw / 2)));
        context->save();
        context->setPen(QPen(borderColor(), bw));
        context->setBrush(Qt::NoBrush);
        context->drawPath(path);
        context->restore();
    }

    // Events
    int r = int(panel.top() + 6);
    const int lh = lineHeightFor(eventDateFont());
    const double tw = w - 100 - 12 - 16;
    for (QVariantMap& row : eventInfoDictionaries()) {
        if (!row.value(kEnabled).toBool())
            continue;
        QImage icon = row.value(kCachedIcon).value<QImage>();
        if (!row.contains(kCachedIcon)) {
            icon = Event::iconForEventKey(rowString(row, kEventKey)).copy();
            row.insert(kCachedIcon, icon);
        }
        if (!icon.isNull())
            VTImagesHelper::drawPlattformImage(icon, QRectF(106, r, 16, lh), 1);
        r = int(r + drawEventRowText(row, 122, r, tw, lh));
    }

    // Notes
    const QFont notesFont = noteFont();
    bool firstNote = true;
    for (const QVariantMap& note : noteInfoDictionaries()) {
        if (!note.value(kEnabled).toBool())
            continue;
        if (firstNote) {
            r += 6;
            firstNote = false;
        }
        const QString text = rowString(note, kText);
        const int nh = int(VTStringDrawingHelper::sizeOfString(text, notesFont, QSizeF(w - 100 - 12, FLT_MAX)).height());
        DiagramTextDrawing::drawString(text, QRectF(106, r, w - 112, nh), notesFont, QColor(), 0, 0);
        r += nh;
    }

    // Symbol
    const QRectF symbol(0, h / 2 - 50, 100, 100);
    auto shapeOf = [this](const QRectF& rect) {
        QPainterPath path;
        if (isFemale())
            path.addEllipse(rect);
        else
            path.addRect(rect);
        return path;
    };
    const QColor symbolColor = f.isValid() ? VTColorsHelper::plattformColor(f, opaque(0), 0.1f) : QColor();
    fillShape(shapeOf(symbol), symbol, symbolColor, context);
    if (border) {
        context->save();
        context->setPen(QPen(borderColor(), bw));
        context->setBrush(Qt::NoBrush);
        context->drawPath(shapeOf(symbol.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2)));
        context->restore();
    }

    // Picture
    if (isPersonImageEnabled()) {
        context->save();
        context->setClipPath(shapeOf(symbol.adjusted(bw, bw, -bw, -bw)), Qt::IntersectClip);
        const QImage image = personImage();
        VTImagesHelper::drawPlattformImage(
            image, VTGeometryHelper::fittedRectInBounds(symbol.adjusted(2, 2, -2, -2), VTImagesHelper::sizeOfPlattformImage(image)),
            1, 0.75f);
        context->restore();
    }

    // Name
    DiagramTextDrawing::drawBlackEmbossedString(fullName(), nameRectangle(), nameFont(), 1, 0, 0.4f);
}

QRectF GenogramDiagramPersonObject::nameRectangle() const
{
    const int nh = std::min(75, int(VTStringDrawingHelper::sizeOfString(fullName(), nameFont(), QSizeF(80, FLT_MAX)).height()));
    return QRectF(10, frame().height() / 2 - nh / 2, 80, nh);
}
