/*
 * Draws, hit-tests, edits and archives one ring segment of the fan chart. The texts are copied in
 * when the person is set, the colour is picked later from the generator's settings, and the
 * setters for visible values report a change when the value differs. Geometry is kept in chart
 * coordinates with y up; bounds() boxes the segment, contentCenter() places the fan's centre
 * relative to that box with y down, and path, painting and hit test build on those two. Dragging a
 * handle ends in the same setters, while loading an archive writes the fields directly.
 */
#include "charts/FanDiagramPersonObject.h"
#include "charts/DiagramTextDrawing.h"

#include "charts/CommonColorsHelper.h"
#include "charts/DiagramArchiveValues.h"
#include "foundation/DisplayText.h"
#include "charts/DiagramObjectConfigurationSource.h"

#include "model/Person.h"

#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include "VTCGContextDrawingHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"
#include "VTGeometryHelper.h"
#include "VTStringDrawingHelper.h"

#include <QPainter>
#include <QtMath>

#include <cmath>
#include <numbers>

namespace {

const QString kConfigurationKey = QStringLiteral("fanDiagramPersonObject");

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

// The range takes its start from the length before the append, so it has to be filled in before
// the text is added. With 5 characters present and 3 added it covers 5 to 7. Callers put a newline
// into `text` themselves where one is wanted.
void appendLine(VTAttributedString& s, const QString& text, const QFont& font)
{
    QTextLayout::FormatRange range;
    range.start = int(s.string.size());
    range.length = int(text.size());
    range.format.setFont(font);
    s.formats.append(range);
    s.string += text;
}

// The ranges' fonts as `painter` draws them (into a PDF, without ligatures).
VTAttributedString forPainter(VTAttributedString s, const QPainter* painter)
{
    if (DiagramTextDrawing::paintsIntoPDF(painter))
        for (QTextLayout::FormatRange& range : s.formats)
            range.format.setFont(DiagramTextDrawing::fontForPainter(range.format.font(), painter));
    return s;
}

} // namespace

FanDiagramPersonObject::FanDiagramPersonObject()
    : m_borderColor(QColor::fromRgbF(0, 0, 0, 0.25f))
{
}

QString FanDiagramPersonObject::diagramClassName() const
{
    return QStringLiteral("FanDiagramPersonObject");
}

// An equal value is dropped without a report, so setting the same values again costs nothing. For
// points Qt's == is approximate, so a vanishingly small move counts as no change.
template <class T>
void FanDiagramPersonObject::setReported(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    objectPropertiesDidChange();
}

// Setting the same person again does nothing, so it does not pick up edits to the record;
// setPropertiesFromCurrentPerson() does that.
void FanDiagramPersonObject::setPerson(Person* person)
{
    if (person == m_person)
        return;
    // comparisonInfo() is derived from m_person, so the assignment has to sit between the two
    // notifications: the old identity still holds at the first, the new one at the second.
    comparisonInfoWillChange();
    m_person = person;
    comparisonInfoDidChange();
    setPropertiesFromCurrentPerson();
}

void FanDiagramPersonObject::setPropertiesFromCurrentPerson()
{
    setFullName(m_person ? DisplayText::withoutHiddenCharacters(m_person->fullName()) : QString());
    setBirthDate(m_person ? m_person->birthDate() : QString());
    setMarriedName(m_person ? m_person->marriedName() : QString());
}

void FanDiagramPersonObject::setFullName(const QString& name) { setReported(m_fullName, name); }
void FanDiagramPersonObject::setMarriedName(const QString& name) { setReported(m_marriedName, name); }
void FanDiagramPersonObject::setBirthDate(const QString& date) { setReported(m_birthDate, date); }
void FanDiagramPersonObject::setKinshipString(const QString& text) { setReported(m_kinshipString, text); }
void FanDiagramPersonObject::setBackgroundMode(qint32 mode) { setReported(m_backgroundMode, mode); }
void FanDiagramPersonObject::setBackgroundColor(const QColor& color) { setReported(m_backgroundColor, color); }
void FanDiagramPersonObject::setBorderColor(const QColor& color) { setReported(m_borderColor, color); }
void FanDiagramPersonObject::setBorderWidth(float width) { setReported(m_borderWidth, width); }
void FanDiagramPersonObject::setCenterPoint(const QPointF& point) { setReported(m_centerPoint, point); }
void FanDiagramPersonObject::setInnerWidth(float width) { setReported(m_innerWidth, width); }
void FanDiagramPersonObject::setOuterWidth(float width) { setReported(m_outerWidth, width); }
void FanDiagramPersonObject::setStartAngle(float angle) { setReported(m_startAngle, angle); }

// std::clamp would hand a NaN straight through, since comparisons with NaN are false, hence the
// test for a finite value first. 400 becomes 360; 0 and infinity both become 0.01.
void FanDiagramPersonObject::setSizeAngle(float angle)
{
    // Not finite counts as the smallest segment.
    const float clamped = std::isfinite(angle) ? std::clamp(angle, 0.01f, 360.0f) : 0.01f;
    setReported(m_sizeAngle, clamped);
}

// ---- Geometry ----

QPointF FanDiagramPersonObject::pointAt(double radius, double degrees) const
{
    return {m_centerPoint.x() + radius * std::cos(radians(degrees)), m_centerPoint.y() + radius * std::sin(radians(degrees))};
}

// The extremes of a sector lie at its four corners or where the outer arc crosses a multiple of 90
// degrees. The inner arc needs no such points, as the outer one reaches further in the same
// direction.
QRectF FanDiagramPersonObject::bounds() const
{
    const double start = m_startAngle;
    const double end = double(m_startAngle) + m_sizeAngle;
    QList<QPointF> points{pointAt(m_outerWidth, end), pointAt(m_innerWidth, end), pointAt(m_outerWidth, start),
                          pointAt(m_innerWidth, start)};
    // Begins at least a quarter turn before the start and skips what lies outside the segment.
    // From 30 to 130 degrees it begins at -90, passes over -90 and 0, and adds the point at 90;
    // 180 is past the end.
    for (double a = 90.0 * std::floor(start / 90.0 - 1.0); a <= end; a += 90.0) {
        if (a >= start)
            points.append(pointAt(m_outerWidth, a));
    }
    // The margin leaves room for the half of the border that is stroked outside the path, 1 unit
    // at the default width of 2.
    const QRectF b = VTGeometryHelper::boundsOfPoints(points);
    return VTGeometryHelper::roundRect(b.adjusted(-2, -2, 2, 2));
}

// The y difference is turned round because content has y down. A disc of radius 100 about (0, 0),
// with bounds beginning at (-102, -102), has its centre at (102, -102), so the content lies at
// negative y.
QPointF FanDiagramPersonObject::contentCenter() const
{
    const QRectF b = bounds();
    return {m_centerPoint.x() - b.x(), b.y() - m_centerPoint.y()};
}

QPainterPath FanDiagramPersonObject::createFanSegmentPathWithTransform(const QTransform& transform) const
{
    const QPointF c = contentCenter();
    const double r = m_innerWidth;
    const double R = m_outerWidth;
    const QRectF inner(c.x() - r, c.y() - r, 2 * r, 2 * r);
    const QRectF outer(c.x() - R, c.y() - R, 2 * R, 2 * R);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    // A full circle is made of two ellipses, the inner one a hole by the even-odd rule. Arcs would
    // add radial sides, which the border would show as a line at the start angle.
    if (m_sizeAngle >= 360.0f) {
        path.addEllipse(outer);
        if (r > 0)
            path.addEllipse(inner);
    } else {
        // Widened a little so that neighbours leave no hairline gap.
        const double from = double(m_startAngle) - 0.001;
        const double to = double(m_startAngle) + m_sizeAngle + 0.002;
        // Runs the inner arc backwards from end to start, lets arcTo join it to the outer arc with
        // a straight side, follows that arc forwards and closes with the other side.
        path.arcMoveTo(inner, to);
        path.arcTo(inner, to, from - to);
        path.arcTo(outer, from, to - from);
        path.closeSubpath();
    }
    return transform.isIdentity() ? path : transform.map(path);
}

bool FanDiagramPersonObject::containsPoint(const QPointF& point) const
{
    // `point` is measured in the layer, which is scaled by its zoom and has y up, so the path is
    // scaled alike and mirrored. A content y of -102 at zoom 2 is tested as 204. Without a layer
    // the zoom counts as 1.
    const float zoom = usedLayer() ? usedLayer()->usedZoomFactor() : 1.0f;
    return createFanSegmentPathWithTransform(QTransform::fromScale(zoom, -zoom)).contains(point);
}

QTransform FanDiagramPersonObject::affineTransformForViewDrawing() const
{
    const QRectF b = bounds();
    // In Qt the left factor applies first: the content is shifted to the bounds' origin, then the
    // base class transform follows.
    return QTransform::fromTranslate(b.x(), b.y()) * BaseDiagramObject::affineTransformForViewDrawing();
}

void FanDiagramPersonObject::updateLayerForZoomFactor(float zoom, bool changed)
{
    BaseDiagramObject::updateLayerForZoomFactor(zoom, changed);
    BaseDiagramObjectLayer* layer = usedLayer();
    if (!layer)
        return;
    // A zoom of 0 or less is ignored, and the layer keeps the one it has.
    const bool zoomChanged = zoom > 0.0f && zoom != layer->usedZoomFactor();
    if (!zoomChanged && !changed)
        return;
    if (zoomChanged)
        layer->setUsedZoomFactor(zoom);
    const float z = layer->usedZoomFactor();
    const QRectF b = bounds();
    const QRectF scaled(b.x() * z, b.y() * z, b.width() * z, b.height() * z);
    const QRectF layerBounds(0, 0, scaled.width(), scaled.height());
    // A reported property change gets through even with the same geometry, as a new colour or text
    // still needs repainting.
    if (!changed && layer->bounds() == layerBounds && layer->position() == scaled.center())
        return;
    layer->setBounds(layerBounds);
    // With the anchor in the middle, the position is the centre of the scaled bounds. Bounds of
    // 204 by 204 about (0, 0) give at zoom 2 a layer of 408 by 408 at (0, 0).
    layer->setAnchorPoint(QPointF(0.5, 0.5));
    layer->setPosition(scaled.center());
    redisplayLayerIfVisible();
}

void FanDiagramPersonObject::moveObjectByDelta(const QPointF& delta)
{
    setCenterPoint(m_centerPoint + delta);
}

// ---- Drawing ----

void FanDiagramPersonObject::drawContentWithMode(int mode, float zoom, QPainter* context)
{
    if (m_outerWidth <= m_innerWidth)
        return;
    context->save();
    const QPainterPath path = createFanSegmentPath();
    const QPointF c = contentCenter();
    switch (m_backgroundMode) {
    case 0:
        if (m_backgroundColor.isValid())
            context->fillPath(path, m_backgroundColor);
        break;
    case 1:
        if (m_backgroundColor.isValid()) {
            // The clip holds until restore(), so it also cuts the border and the text drawn
            // further down.
            context->setClipPath(path, Qt::IntersectClip);
            VTCGContextDrawingHelper::drawRadialGradientFromCenterPoint(
                c, c, m_innerWidth, m_outerWidth,
                VTColorsHelper::plattformColor(m_backgroundColor, QColor::fromRgbF(1, 1, 1, 1), 0.2f),
                VTColorsHelper::plattformColor(m_backgroundColor, QColor::fromRgbF(0, 0, 0, 1), 0.2f), context);
        }
        break;
    default:
        break;
    }
    if (m_borderColor.isValid() && m_borderWidth > 0) {
        context->setPen(QPen(m_borderColor, m_borderWidth));
        context->setBrush(Qt::NoBrush);
        context->drawPath(path);
    }
    drawTextContentWithMode(mode, zoom, context);
    context->restore();
}

// Name and married name share the first line at 1.2 times the base size; birth date and relation
// follow on lines of their own. Full name A, married name B and date C give "A (B)" with "C" below
// it. Without a full name the married name stands without brackets.
VTAttributedString FanDiagramPersonObject::createContentAttributedStringWithBaseFontSize(qint32 size, bool withBirthDate) const
{
    VTAttributedString s;
    s.font = VTFontsHelper::defaultPlattformFontOfSize(size);
    const QFont plain = VTFontsHelper::defaultPlattformFontOfSize(size);
    const QFont large = VTFontsHelper::defaultPlattformFontOfSize(1.2 * size);
    if (!m_fullName.isEmpty())
        appendLine(s, m_fullName, VTFontsHelper::defaultBoldPlattformFontOfSize(1.2 * size));
    if (!m_marriedName.isEmpty())
        appendLine(s, m_fullName.isEmpty() ? m_marriedName : QStringLiteral(" (%1)").arg(m_marriedName), large);
    const bool before = !m_fullName.isEmpty() || !m_marriedName.isEmpty();
    if (withBirthDate && !m_birthDate.isEmpty())
        appendLine(s, before ? QStringLiteral("\n%1").arg(m_birthDate) : m_birthDate, plain);
    if (!m_kinshipString.isEmpty()) {
        const bool any = before || !m_birthDate.isEmpty();
        appendLine(s, any ? QStringLiteral("\n%1").arg(m_kinshipString) : m_kinshipString, plain);
    }
    return s;
}

// Chooses the layout by size angle: a block in the middle for the full disc, text along the arc
// above 5 degrees, and text along the radius for narrower segments. A full ring with a hole is not
// a disc here and gets its text along the arc.
void FanDiagramPersonObject::drawTextContentWithMode(int, float zoom, QPainter* context)
{
    const double R = m_outerWidth;
    const double r = m_innerWidth;
    if (zoom <= 0.2f || R - r <= 1)
        return;
    const QPointF c = contentCenter();
    if (m_sizeAngle > 359.0f && m_innerWidth == 0.0f) {
        const VTAttributedString s = forPainter(createContentAttributedStringWithBaseFontSize(12, true), context);
        const int h = VTStringDrawingHelper::heightOfAttributedString(s, int(R), context);
        VTStringDrawingHelper::drawAttributedString(s, QRectF(c.x() - R / 2, c.y() - h / 2, R, h), 1, context);
        return;
    }
    if (m_sizeAngle > 5.0f) {
        const VTAttributedString s
            = forPainter(createContentAttributedStringWithBaseFontSize(m_sizeAngle < 20.0f ? 8 : 12, true), context);
        const double middle = double(m_startAngle) + m_sizeAngle / 2;
        // Reads upright on the lower half.
        const bool flipped = (int(middle) % 360) > 180;
        context->save();
        context->translate(c);
        // A tenth of the angle stays free at both ends, and the text runs halfway across the ring.
        // A segment from 0 to 90 degrees has its text between 9 and 81.
        VTStringDrawingHelper::drawAttributedString(s, m_startAngle + m_sizeAngle / 10,
                                                    m_startAngle + m_sizeAngle - m_sizeAngle / 10, float(r + (R - r) / 2),
                                                    flipped, context);
        context->restore();
        return;
    }
    if (R <= 0 || R <= r)
        return;
    VTAttributedString s = m_sizeAngle > 2.0f   ? createContentAttributedStringWithBaseFontSize(6, true)
                           : m_sizeAngle > 1.0f ? createContentAttributedStringWithBaseFontSize(4, true)
                                                : createContentAttributedStringWithBaseFontSize(2, false);
    s = forPainter(std::move(s), context);
    const int w = int(0.9 * (R - r));
    const int h = VTStringDrawingHelper::heightOfAttributedString(s, w, context);
    const double a = double(m_startAngle) + m_sizeAngle / 2;
    const double mid = r + (R - r) / 2;
    // Never upside down, whatever turn the start angle has.
    const double normalised = std::fmod(std::fmod(a, 360.0) + 360.0, 360.0);
    context->save();
    // Content has y down, hence the minus before the sine; QPainter turns clockwise for positive
    // angles, hence the negated rotation.
    context->translate(c.x() + mid * std::cos(radians(a)), c.y() - mid * std::sin(radians(a)));
    context->rotate(-(a + (normalised > 90 && normalised < 270 ? 180 : 0)));
    VTStringDrawingHelper::drawAttributedString(s, QRectF(-(w / 2), -0.4 * h, w, h), 1, context);
    context->restore();
}

// ---- Configuration ----

DiagramComparisonInfo FanDiagramPersonObject::comparisonInfo() const
{
    return DiagramComparisonInfo(m_person);
}

// A segment without a person matches nothing, not even the info of another empty segment.
bool FanDiagramPersonObject::isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const
{
    return m_person && info == DiagramComparisonInfo(m_person);
}

QSet<QString> FanDiagramPersonObject::usedDiagramObjectConfigurationKeys()
{
    return {kConfigurationKey};
}

QVariantMap FanDiagramPersonObject::defaultDiagramObjectConfigurationForKey(const QString& key)
{
    if (key == kConfigurationKey) {
        return {{QStringLiteral("coloringMode"), 2}, {QStringLiteral("backgroundMode"), 1}, {QStringLiteral("borderWidth"), 2}};
    }
    return BaseDiagramObject::defaultDiagramObjectConfigurationForKey(key);
}

// Person, generation and pedigree range have to be set before this call: the colour is worked out
// from them here and does not follow later changes to them.
void FanDiagramPersonObject::configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator)
{
    BaseDiagramObject::configureObjectWithDiagramObjectConfigurationFromGenerator(generator);
    if (!generator)
        return;
    const QVariantMap settings = generator->diagramObjectConfigurationForKey(kConfigurationKey);
    setColoringMode(settings.value(QStringLiteral("coloringMode")).toInt());
    // An unlisted mode leaves the background colour as it is. A missing setting reads as 0, which
    // colours by gender and gives no colour without a person.
    switch (m_coloringMode) {
    case 0:
        setBackgroundColor(m_person ? Person::genderColorForGender(m_person->isFemale()) : QColor());
        break;
    case 1:
        setBackgroundColor(CommonColorsHelper::colorForHierarchicalLevel(m_generation));
        break;
    case 2:
        setBackgroundColor(CommonColorsHelper::colorForMinimumPedigreValue(m_pedigreeRangeMinimum, m_pedigreeRangeMaximum));
        break;
    case 10:
        setBackgroundColor(QColor::fromRgbF(1, 1, 1, 1));
        break;
    default:
        break;
    }
    setBackgroundMode(settings.value(QStringLiteral("backgroundMode")).toInt());
    setBorderWidth(settings.value(QStringLiteral("borderWidth")).toFloat());
    const QString kinship = generator->localizedKinshipStringForPerson(m_person);
    setKinshipString(kinship.isEmpty() ? QString() : kinship);
}

QString FanDiagramPersonObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorFanPersonObjectView");
}

// ---- Editing ----

QPointF FanDiagramPersonObject::editPositionOfHandleAtIndex(int index) const
{
    // Handles 0 and 1 sit on the outer corners and change the angles; 2 and 3 sit in the middle of
    // the arcs and change the radii. editHandleDraggedWithIndex() relies on the same numbering.
    const double end = double(m_startAngle) + m_sizeAngle;
    const double middle = double(m_startAngle) + m_sizeAngle / 2;
    switch (index) {
    case 0: return pointAt(m_outerWidth, m_startAngle);
    case 1: return pointAt(m_outerWidth, end);
    case 2: return pointAt(m_outerWidth, middle);
    case 3: return pointAt(m_innerWidth, middle);
    default: return BaseDiagramObject::editPositionOfHandleAtIndex(index);
    }
}

void FanDiagramPersonObject::editBeginDragginHandleAtIndex(int index, const QPointF&)
{
    m_editOriginalHandlePoint = editPositionOfHandleAtIndex(index);
}

void FanDiagramPersonObject::editHandleDraggedWithIndex(int index, const QPointF& from, const QPointF& to)
{
    // `from` is taken as the start of the drag, not as the previous position, since the point
    // stored at the beginning does not move along.
    QPointF p = m_editOriginalHandlePoint + (to - from);
    const QPointF c = m_centerPoint;
    switch (index) {
    case 0: {
        // Changes the start and keeps the size, so the whole segment turns about the centre.
        float a = float(qRadiansToDegrees(double(VTGeometryHelper::angleOfRay(p - c))));
        if (a < 0)
            a += 360;
        setStartAngle(a);
        break;
    }
    case 1: {
        float a = float(qRadiansToDegrees(double(VTGeometryHelper::angleOfRay(p - c))));
        // Lifts the angle by full turns until it is not before the start. With the start at 350,
        // an angle of 20 becomes 380 and the size 30. An equal angle gives 0, which setSizeAngle()
        // raises to 0.01.
        while (m_startAngle > a)
            a += 360;
        setSizeAngle(a - m_startAngle);
        break;
    }
    case 2:
    case 3: {
        const QPointF origin = m_editOriginalHandlePoint;
        // A point dragged across the centre stops at it.
        if ((origin.x() - c.x()) * (p.x() - c.x()) < 0)
            p.setX(c.x());
        if ((origin.y() - c.y()) * (p.y() - c.y()) < 0)
            p.setY(c.y());
        // Around (0, 0), a handle from (30, 40) pulled to (-10, 20) has been held at (0, 20) and
        // gives 20. The limits below keep the inner and outer radius from passing one another.
        const float d = VTGeometryHelper::distanceOfPoint(c, p);
        if (index == 2)
            setOuterWidth(std::max(m_innerWidth, d));
        else
            setInnerWidth(std::min(m_outerWidth, d));
        break;
    }
    default:
        break;
    }
}

void FanDiagramPersonObject::editBeginDraggingAtPoint(const QPointF&)
{
    // editObjectDraggedFromPoint() adds the full way to this centre, so rounding does not build up
    // over many moves.
    m_editOriginalCenterForDrag = m_centerPoint;
}

void FanDiagramPersonObject::editObjectDraggedFromPoint(const QPointF& from, const QPointF& to)
{
    setCenterPoint(m_editOriginalCenterForDrag + (to - from));
}

// ---- Archive ----

void FanDiagramPersonObject::encodeWithCoder(KeyedArchiver& coder) const
{
    // The person is not written in this method but the copied texts are, so a loaded segment can
    // draw them with no person set.
    BaseDiagramObject::encodeWithCoder(coder);
    coder.encodeInt32(m_generation, QStringLiteral("generation"));
    coder.encodeFloat(m_pedigreeRangeMinimum, QStringLiteral("pedigreeRangeMinimum"));
    coder.encodeFloat(m_pedigreeRangeMaximum, QStringLiteral("pedigreeRangeMaximum"));
    // A null string is left out, and initWithCoder() turns the missing key back into a null
    // string.
    const auto string = [&](const QString& value, const char* key) {
        if (!value.isNull())
            coder.encodeString(value, QString::fromLatin1(key));
    };
    string(m_fullName, "fullName");
    string(m_birthDate, "birthDate");
    string(m_marriedName, "marriedName");
    string(m_kinshipString, "kinshipString");
    if (m_backgroundColor.isValid()) {
        m_archivedBackgroundColor = std::make_shared<DiagramArchiveColor>(m_backgroundColor);
        coder.encodeObject(m_archivedBackgroundColor, QStringLiteral("backgroundColor"));
    }
    coder.encodeInt32(m_backgroundMode, QStringLiteral("backgroundMode"));
    coder.encodeInt32(m_coloringMode, QStringLiteral("coloringMode"));
    if (m_borderColor.isValid()) {
        m_archivedBorderColor = std::make_shared<DiagramArchiveColor>(m_borderColor);
        coder.encodeObject(m_archivedBorderColor, QStringLiteral("borderColor"));
    }
    coder.encodeFloat(m_borderWidth, QStringLiteral("borderWidth"));
    coder.encodeString(VTGeometryHelper::stringFromPoint(m_centerPoint), QStringLiteral("centerPointString"));
    coder.encodeFloat(m_innerWidth, QStringLiteral("innerWidth"));
    coder.encodeFloat(m_outerWidth, QStringLiteral("outerWidth"));
    coder.encodeFloat(m_startAngle, QStringLiteral("startAngle"));
    coder.encodeFloat(m_sizeAngle, QStringLiteral("sizeAngle"));
}

bool FanDiagramPersonObject::initWithCoder(KeyedUnarchiver& coder)
{
    using namespace DiagramArchiveChecks;
    if (!BaseDiagramObject::initWithCoder(coder))
        return false;
    // The fields are assigned without the setters, so these assignments report no change, and the
    // limit on the size angle has to be applied again here.
    m_generation = coder.decodeInt32ForKey(QStringLiteral("generation"));
    m_pedigreeRangeMinimum = coder.decodeFloatForKey(QStringLiteral("pedigreeRangeMinimum"));
    m_pedigreeRangeMaximum = coder.decodeFloatForKey(QStringLiteral("pedigreeRangeMaximum"));
    const auto string = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return coder.containsValueForKey(k) ? coder.decodeStringForKey(k) : QString();
    };
    m_fullName = string("fullName");
    m_birthDate = string("birthDate");
    m_marriedName = string("marriedName");
    m_kinshipString = string("kinshipString");
    m_backgroundColor = colorForKeys(coder, QStringLiteral("backgroundColorString"), QStringLiteral("backgroundColor"));
    m_backgroundMode = coder.decodeInt32ForKey(QStringLiteral("backgroundMode"));
    m_coloringMode = coder.decodeInt32ForKey(QStringLiteral("coloringMode"));
    m_borderColor = colorForKeys(coder, QStringLiteral("borderColorString"), QStringLiteral("borderColor"));
    m_borderWidth = coder.decodeFloatForKey(QStringLiteral("borderWidth"));
    // encodeWithCoder() writes the string form; the point form is the fallback when that key is
    // absent.
    if (coder.containsValueForKey(QStringLiteral("centerPointString")))
        m_centerPoint = VTGeometryHelper::pointFromString(coder.decodeStringForKey(QStringLiteral("centerPointString")));
    else
        m_centerPoint = coder.decodePointForKey(QStringLiteral("centerPoint"));
    m_innerWidth = coder.decodeFloatForKey(QStringLiteral("innerWidth"));
    m_outerWidth = coder.decodeFloatForKey(QStringLiteral("outerWidth"));
    m_startAngle = coder.decodeFloatForKey(QStringLiteral("startAngle"));
    // The clamp lets a NaN through, so the check below has to include the size angle as well.
    m_sizeAngle = std::clamp(coder.decodeFloatForKey(QStringLiteral("sizeAngle")), 0.01f, 360.0f);
    // Archives come from sync peers: geometry must be finite and of a sane size.
    for (double v : {double(m_innerWidth), double(m_outerWidth), double(m_startAngle), double(m_sizeAngle),
                     m_centerPoint.x(), m_centerPoint.y(), double(m_borderWidth)}) {
        if (!finite(coder, v, "fan segment geometry"))
            return false;
    }
    return coder.isValid();
}
