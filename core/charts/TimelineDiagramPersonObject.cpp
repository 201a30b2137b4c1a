/*
 * Draws, measures and archives one life bar. scaleFitContent takes the frame as the bare bar,
 * works out the margins that the name and dates need, and widens the frame by them; rayFrame and
 * drawContentWithMode take the same margins off again to find the bar. The frame must therefore be
 * set to the bare bar before each scaleFitContent, or the margins are added twice. The archive
 * holds the margins for the same reason: loading recovers the bar from the frame and measures
 * again.
 */
#include "charts/TimelineDiagramPersonObject.h"

#include "charts/DiagramArchiveValues.h"
#include "charts/DiagramTextDrawing.h"

#include "model/Person.h"

#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include "VTCGContextDrawingHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"
#include "VTGeometryHelper.h"
#include "VTStringDrawingHelper.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

QString TimelineDiagramPersonObject::diagramClassName() const
{
    return QStringLiteral("TimelineDiagramPersonObject");
}

// Equal values are not reported, so a rebuild that refreshes a reused bar with the same texts and
// flags causes no change notice from here.
template <class T>
void TimelineDiagramPersonObject::setReported(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    objectPropertiesDidChange();
}

void TimelineDiagramPersonObject::setPerson(Person* person)
{
    if (person == m_person)
        return;
    // comparisonInfo() is made from m_person, so the assignment stands between the two calls: the
    // first still sees the old person, the second the new one.
    comparisonInfoWillChange();
    m_person = person;
    comparisonInfoDidChange();
    objectPropertiesDidChange();
}

void TimelineDiagramPersonObject::setFullName(const QString& name) { setReported(m_fullName, name); }
void TimelineDiagramPersonObject::setBirthDateString(const QString& text) { setReported(m_birthDateString, text); }
void TimelineDiagramPersonObject::setDeathDateString(const QString& text) { setReported(m_deathDateString, text); }
void TimelineDiagramPersonObject::setFictionalBirthDate(bool fictional) { setReported(m_fictionalBirthDate, fictional); }
void TimelineDiagramPersonObject::setFictionalDeathDate(bool fictional) { setReported(m_fictionalDeathDate, fictional); }
void TimelineDiagramPersonObject::setShowBirthAndDeathDateOnRay(bool show) { setReported(m_showBirthAndDeathDateOnRay, show); }
void TimelineDiagramPersonObject::setColor(const QColor& color) { setReported(m_color, color); }

QRectF TimelineDiagramPersonObject::rayFrame() const
{
    const QRectF f = frame();
    return {f.x() + m_leftMarginForRay, f.y(), f.width() - m_leftMarginForRay - m_rightMarginForRay, f.height()};
}

QFont TimelineDiagramPersonObject::nameFont()
{
    return VTFontsHelper::defaultBoldPlattformFontOfSize(12);
}

QFont TimelineDiagramPersonObject::dateFont()
{
    return VTFontsHelper::defaultPlattformFontOfSize(10);
}

namespace {

// Names and dates repeat all over a database: each is measured once per font and thread, which keeps the
// timeline of a whole database quick to build and rebuild.
double measuredWidth(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return 0;
    // Fonts are compared, not keyed by their description: making that text for every lookup
    // cost more than the lookup itself.
    struct FontWidths
    {
        QFont font;
        QHash<QString, double> widths;
    };
    thread_local std::vector<FontWidths> widthsByFont;
    auto entry = std::find_if(widthsByFont.begin(), widthsByFont.end(), [&](const FontWidths& e) { return e.font == font; });
    if (entry == widthsByFont.end()) {
        // A seventeenth font empties the cache instead of growing it. Both clear and push_back can
        // invalidate the iterator, so it is taken anew afterwards.
        if (widthsByFont.size() >= 16)
            widthsByFont.clear();
        widthsByFont.push_back(FontWidths{font, {}});
        entry = widthsByFont.end() - 1;
    }
    QHash<QString, double>& widths = entry->widths;
    if (const auto found = widths.constFind(text); found != widths.constEnd())
        return found.value();
    // The map is emptied in place, so the reference to it stays valid and the new width can go in.
    if (widths.size() >= 250'000)
        widths.clear();
    const double width = VTStringDrawingHelper::sizeOfString(text, font).width();
    widths.insert(text, width);
    return width;
}

} // namespace

void TimelineDiagramPersonObject::scaleFitContent()
{
    const QRectF bar = frame();
    // A name of any length widens the object by at most this much; beyond it the name is elided.
    constexpr double kWidestName = 600;
    const double nameWidth = std::min(kWidestName, measuredWidth(m_fullName, nameFont()));
    // Rounded up: a name a fraction of a point wider than the object would lose letters.
    qint32 left = qint32(std::ceil(std::max(0.0, nameWidth - bar.width()) * 0.5));
    // What sticks out of the name is split evenly: a name 101 wide over a bar of 40 leaves 61,
    // half is 30.5, and both margins start at 31.
    qint32 right = left;
    // The dates lie below the name, so their need is not added to that of the name; it replaces a
    // margin only where it is larger.
    if (m_showBirthAndDeathDateOnRay) {
        const QFont font = dateFont();
        if (!m_birthDateString.isEmpty()) {
            const double w = measuredWidth(m_birthDateString, font);
            if (3 + w > left)
                left = qint32(3 + w);
        }
        if (!m_deathDateString.isEmpty()) {
            const double w = measuredWidth(m_deathDateString, font);
            if (w + 3 > right)
                right = qint32(w + 23);
        }
    }
    m_leftMarginForRay = left;
    m_rightMarginForRay = right;
    // The frame grows to the left by exactly the left margin, which keeps the bar at its place on
    // the year scale.
    setFrame(QRectF(bar.x() - left, bar.y(), bar.width() + left + right, 30));
}

void TimelineDiagramPersonObject::drawContentWithMode(int mode, float zoom, QPainter* context)
{
    BaseDiagramFrameObject::drawContentWithMode(mode, zoom, context);
    const double w = frame().width();
    const double L = m_leftMarginForRay;
    const double B = w - L - m_rightMarginForRay;
    // A name that still does not fit keeps its beginning: cut in the middle it reads as another name.
    DiagramTextDrawing::drawString(m_fullName, QRectF(0, 0, w, 16), nameFont(), QColor(), 1, 4);

    QPainterPath outline;
    // The outline starts at the top, goes round the left end and leaves it at the bottom; the
    // right end then runs from bottom to top. Both forms of each end keep to this, so they combine
    // freely. With L at 30 and B at 80, two estimated dates give a diamond with tips at 30 and 110
    // and its other corners at 70.
    if (m_fictionalBirthDate) {
        outline.moveTo(L + B * 0.5, 16);
        outline.lineTo(L, 21);
        outline.lineTo(L + B * 0.5, 26);
    } else {
        // Each rounded end takes 5 of the length, so the shape needs a bar of at least 10, the
        // minimum width that the generator gives it.
        outline.moveTo(L + 5, 16);
        outline.cubicTo(L, 16, L, 16, L, 21);
        outline.cubicTo(L, 26, L, 26, L + 5, 26);
    }
    if (m_fictionalDeathDate) {
        outline.lineTo(L + B * 0.5, 26);
        outline.lineTo(L + B, 21);
        outline.lineTo(L + B * 0.5, 16);
    } else {
        outline.lineTo(L + B - 5, 26);
        outline.cubicTo(L + B, 26, L + B, 26, L + B, 21);
        outline.cubicTo(L + B, 16, L + B, 16, L + B - 5, 16);
    }
    outline.closeSubpath();
    // Without a valid colour the bar is not filled. The clip holds the gradient inside the outline
    // and is dropped again by restore.
    if (m_color.isValid()) {
        const QColor white = QColor::fromRgbF(1, 1, 1, 1);
        const QColor black = QColor::fromRgbF(0, 0, 0, 1);
        context->save();
        context->setClipPath(outline, Qt::IntersectClip);
        VTCGContextDrawingHelper::drawGradientFromPoint(
            QPointF(L, 16), QPointF(L, 26),
            {VTColorsHelper::plattformColor(m_color, white, 0.5f), m_color, VTColorsHelper::plattformColor(m_color, black, 0.25f),
             VTColorsHelper::plattformColor(m_color, black, 0.5f)},
            {0.0, 0.2, 0.8, 1.0}, context);
        context->restore();
    }
    if (m_showBirthAndDeathDateOnRay) {
        const QFont font = dateFont();
        if (!m_birthDateString.isEmpty())
            DiagramTextDrawing::drawString(m_birthDateString, QRectF(0, 15, L - 2, 11), font, QColor(), 2, 5);
        if (!m_deathDateString.isEmpty())
            DiagramTextDrawing::drawString(m_deathDateString, QRectF(w - m_rightMarginForRay + 2, 15, m_rightMarginForRay - 2, 11),
                                           font, QColor(), 0, 5);
    }
}

DiagramComparisonInfo TimelineDiagramPersonObject::comparisonInfo() const
{
    return DiagramComparisonInfo(m_person);
}

bool TimelineDiagramPersonObject::isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const
{
    // An object without a person matches nothing, not even an info made from a null person.
    return m_person && info == DiagramComparisonInfo(m_person);
}

void TimelineDiagramPersonObject::configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource*)
{
    // The source argument is not used: the colour follows from the person alone, and no person
    // means an invalid colour.
    setColor(m_person ? Person::genderColorForGender(m_person->isFemale()) : QColor());
}

QString TimelineDiagramPersonObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorTimelinePersonObject");
}

void TimelineDiagramPersonObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramFrameObject::encodeWithCoder(coder);
    // A null string is left out and comes back as null, because the reader returns a null string
    // for a missing key; an empty one is written.
    const auto string = [&](const QString& value, const char* key) {
        if (!value.isNull())
            coder.encodeString(value, QString::fromLatin1(key));
    };
    string(m_fullName, "fullName");
    string(m_birthDateString, "birthDateString");
    string(m_deathDateString, "deathDateString");
    coder.encodeBool(m_fictionalBirthDate, QStringLiteral("fictionalBirthDate"));
    coder.encodeBool(m_fictionalDeathDate, QStringLiteral("fictionalDeathDate"));
    if (m_color.isValid()) {
        m_archivedColor = std::make_shared<DiagramArchiveColor>(m_color);
        coder.encodeObject(m_archivedColor, QStringLiteral("color"));
    }
    coder.encodeBool(m_showBirthAndDeathDateOnRay, QStringLiteral("showBirthAndDeathDateOnRay"));
    // So that a restored bar keeps its place and length.
    coder.encodeInt32(m_leftMarginForRay, QStringLiteral("leftMarginForRay"));
    coder.encodeInt32(m_rightMarginForRay, QStringLiteral("rightMarginForRay"));
}

bool TimelineDiagramPersonObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramFrameObject::initWithCoder(coder))
        return false;
    const auto string = [&](const char* key) {
        const QString k = QString::fromLatin1(key);
        return coder.containsValueForKey(k) ? coder.decodeStringForKey(k) : QString();
    };
    // The texts and the date switch must be in place before scaleFitContent below, which measures
    // them.
    m_fullName = string("fullName");
    m_birthDateString = string("birthDateString");
    m_deathDateString = string("deathDateString");
    m_fictionalBirthDate = coder.decodeBoolForKey(QStringLiteral("fictionalBirthDate"));
    m_fictionalDeathDate = coder.decodeBoolForKey(QStringLiteral("fictionalDeathDate"));
    m_color = DiagramArchiveChecks::colorForKeys(coder, QStringLiteral("colorString"), QStringLiteral("color"));
    m_showBirthAndDeathDateOnRay = coder.decodeBoolForKey(QStringLiteral("showBirthAndDeathDateOnRay"));
    QRectF bar = frame();
    const QString leftKey = QStringLiteral("leftMarginForRay");
    const QString rightKey = QStringLiteral("rightMarginForRay");
    // Without the margins (older archives) the stored frame stands for the bar.
    if (coder.containsValueForKey(leftKey) && coder.containsValueForKey(rightKey)) {
        const qint32 left = coder.decodeInt32ForKey(leftKey);
        const qint32 right = coder.decodeInt32ForKey(rightKey);
        // A frame at 70 with width 140 and margins of 30 and 30 gives back the bar at 100 with
        // width 80. With negative margins, or a pair wider than the frame, the whole frame is
        // taken as the bar.
        if (left >= 0 && right >= 0 && left + right <= bar.width())
            bar = QRectF(bar.x() + left, bar.y(), bar.width() - left - right, bar.height());
    }
    setFrame(bar);
    // The margins are worked out again with the fonts at hand; the stored ones serve only to find
    // the bar.
    scaleFitContent();
    return coder.isValid();
}
