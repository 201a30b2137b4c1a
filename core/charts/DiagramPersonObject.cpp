#include "charts/DiagramPersonObject.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/CommonColorsHelper.h"
#include "charts/DiagramObjectConfigurationSource.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextDrawing.h"

#include "model/Event.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Note.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"
#include "VTStringDrawingHelper.h"

#include "foundation/Format.h"
#include "foundation/DisplayText.h"
#include "foundation/StringTables.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const QString kEnabled = QStringLiteral("enabled");
const QString kDate = QStringLiteral("date");
const QString kLocationString = QStringLiteral("locationString");
const QString kEventKey = QStringLiteral("eventKey");
const QString kUserDescription = QStringLiteral("userDescription");
const QString kLocalizedEventTypeString = QStringLiteral("localizedEventTypeString");
const QString kCachedIcon = QStringLiteral("cached_plattformEventIcon");
const QString kText = QStringLiteral("text");
const QString kConfigurationKey = QStringLiteral("diagramPersonObject");

// A string value of a row, null when absent.
QString rowString(const QVariantMap& row, const QString& key)
{
    const QVariant v = row.value(key);
    return v.isValid() ? v.toString() : QString();
}

template <class E>
QList<Event*> sortedEvents(const QList<E*>& events)
{
    QList<Event*> sorted;
    sorted.reserve(events.size());
    for (E* e : events)
        sorted.append(e);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event* a, const Event* b) { return a->naturalSortingOrder() < b->naturalSortingOrder(); });
    return sorted;
}

} // namespace

DiagramPersonObject::DiagramPersonObject()
    : m_baseFont(VTFontsHelper::defaultPlattformFontOfSize(12))
{
}

QString DiagramPersonObject::diagramClassName() const
{
    return QStringLiteral("DiagramPersonObject");
}

// ---- Setters ----

void DiagramPersonObject::setPerson(Person* person)
{
    if (m_person == person)
        return;
    comparisonInfoWillChange();
    m_person = person;
    comparisonInfoDidChange();
    setPropertiesFromCurrentPerson();
}

void DiagramPersonObject::setRelativeFamily(Family* family)
{
    if (m_relativeFamily == family)
        return;
    m_relativeFamily = family;
    setPropertiesFromCurrentPerson();
}

void DiagramPersonObject::setGeneration(qint32 generation)
{
    if (m_generation == generation)
        return;
    m_generation = generation;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setPedigreeRangeMinimum(float minimum)
{
    if (m_pedigreeRangeMinimum == minimum)
        return;
    m_pedigreeRangeMinimum = minimum;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setPedigreeRangeMaximum(float maximum)
{
    if (m_pedigreeRangeMaximum == maximum)
        return;
    m_pedigreeRangeMaximum = maximum;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setIsRootPerson(bool root)
{
    if (m_isRootPerson == root)
        return;
    m_isRootPerson = root;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setColoringMode(qint32 mode)
{
    if (m_coloringMode == mode)
        return;
    m_coloringMode = mode;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setShowPersonImage(bool show)
{
    if (m_showPersonImage == show)
        return;
    m_showPersonImage = show;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setKinshipString(const QString& text)
{
    const QString stored = text.isEmpty() ? QString() : text;
    if (m_kinshipString == stored && m_kinshipString.isNull() == stored.isNull())
        return;
    m_kinshipString = stored;
    m_bottomPadding = m_kinshipString.isNull() ? 0 : 16;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setReferenceNote(const QString& note)
{
    if (m_referenceNote == note && m_referenceNote.isNull() == note.isNull())
        return;
    m_referenceNote = note;
    objectPropertiesDidChange();
}

QString DiagramPersonObject::referenceNoteFor(ReferenceRole role, const Person* relative)
{
    static const char* const keys[] = {"_BaseDiagramGenerator_ReferenceNote_Start", "_BaseDiagramGenerator_ReferenceNote_Child",
                                       "_BaseDiagramGenerator_ReferenceNote_Partner",
                                       "_BaseDiagramGenerator_ReferenceNote_Parent"};
    const bool withRelative = role != ReferenceToStart && relative;
    const QString key = QString::fromLatin1(role == ReferenceToStart ? keys[ReferenceToStart]
                                            : withRelative           ? keys[role]
                                                                     : "_BaseDiagramGenerator_ReferenceNote_Elsewhere");
    const QString format = StringTables::localizedString(key, QStringLiteral("BaseDiagramGenerator"), QStringLiteral("GenorraCore"));
    return withRelative ? Format::stringWithFormat(format, relative->fullName()) : format;
}

void DiagramPersonObject::setBaseFont(const QFont& font)
{
    if (m_baseFont == font)
        return;
    m_baseFont = font;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setFullName(const QString& name)
{
    if (m_fullName == name && m_fullName.isNull() == name.isNull())
        return;
    m_fullName = name;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setIsFemale(bool female)
{
    if (m_isFemale == female)
        return;
    m_isFemale = female;
    objectPropertiesDidChange();
}

void DiagramPersonObject::setPersonImage(const QImage& image)
{
    // Identity, not pixels: the same picture object again is no change.
    if (m_personImage.cacheKey() == image.cacheKey() && m_personImage.isNull() == image.isNull())
        return;
    m_personImage = image;
    objectPropertiesDidChange();
}

// ---- Snapshot ----

QVariantMap DiagramPersonObject::eventInfoFromEvent(const Event* event)
{
    QVariantMap row;
    row.insert(kEnabled, true);
    const auto put = [&row](const QString& key, const QString& value) {
        if (!value.isNull())
            row.insert(key, value);
    };
    put(kDate, event->date());
    put(kLocationString, event->locationString());
    put(kEventKey, event->eventKey());
    const QVariant description = event->value(kUserDescription);
    if (description.isValid() && !description.isNull())
        row.insert(kUserDescription, description.toString());
    put(kLocalizedEventTypeString, event->localizedEventTypeString());
    return row;
}

void DiagramPersonObject::setPropertiesFromCurrentPerson()
{
    DiagramObjectsContainer* host = hostObjectsContainer();
    if (host)
        host->beginChanges();
    if (m_person) {
        // Boxes show the name as text: no direction overrides or control characters from the record.
        setFullName(DisplayText::withoutHiddenCharacters(m_person->fullNameWithMarriedNameAndKekule()));
        setIsFemale(m_person->isFemale());
    } else {
        setFullName(QString());
    }
    m_eventInfoDictionaries.clear();
    if (m_person) {
        for (const Event* event : sortedEvents(m_person->events()))
            m_eventInfoDictionaries.append(eventInfoFromEvent(event));
    }
    appendEventsFromRelativeFamily();
    m_noteInfoDictionaries.clear();
    if (m_person) {
        for (const Note* note : m_person->notes()) {
            const QString text = note->text();
            if (!text.isEmpty())
                m_noteInfoDictionaries.append({{kText, text}, {kEnabled, true}});
        }
    }
    setPersonImage(m_person ? m_person->bestThumbnailImageWithSize(QSizeF(256, 256)) : QImage());
    objectPropertiesDidChange();
    if (host)
        host->endChanges();
}

void DiagramPersonObject::appendEventsFromRelativeFamily()
{
    if (!m_relativeFamily)
        return;
    for (const Event* event : sortedEvents(m_relativeFamily->events()))
        m_eventInfoDictionaries.append(eventInfoFromEvent(event));
}

// ---- Fonts and metrics ----

QFont DiagramPersonObject::nameFont() const
{
    return VTFontsHelper::convertPlattformFontToBold(m_baseFont);
}

QFont DiagramPersonObject::noteFont() const
{
    return VTFontsHelper::convertPlattformFont(m_baseFont, VTFontsHelper::sizeOfPlattformFont(m_baseFont) * 0.6);
}

QFont DiagramPersonObject::eventDateFont() const
{
    return VTFontsHelper::convertPlattformFont(m_baseFont, VTFontsHelper::sizeOfPlattformFont(m_baseFont) * 0.75);
}

QFont DiagramPersonObject::eventLocationFont() const
{
    return eventDateFont();
}

QFont DiagramPersonObject::eventTypeFont() const
{
    return VTFontsHelper::convertPlattformFontToBold(eventDateFont());
}

QFont DiagramPersonObject::kinshipFont() const
{
    return VTFontsHelper::convertPlattformFontToBold(
        VTFontsHelper::convertPlattformFont(m_baseFont, VTFontsHelper::sizeOfPlattformFont(m_baseFont) * 0.85));
}

QString DiagramPersonObject::shownFullName(double width) const
{
    // Short names cannot reach the line limit; most names end here.
    if (m_fullName.size() <= 24 || !(width > 0))
        return m_fullName;
    // Laid out at most a little beyond the limit: a name of a hundred thousand letters costs no more.
    const QString text = m_fullName.left(400);
    QTextLayout layout(text, nameFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int kept = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (++lines == kMaximumNameLines) {
            kept = line.textStart();
            break;
        }
    }
    layout.endLayout();
    if (lines < kMaximumNameLines)
        return text.size() == m_fullName.size() ? m_fullName : text + QChar(0x2026);
    // The rest goes on the last line, whole when it fits, else elided there.
    const QFontMetricsF metrics(nameFont());
    const QString rest = m_fullName.mid(kept, 400);
    if (kept + rest.size() == m_fullName.size() && metrics.horizontalAdvance(rest) <= width)
        return m_fullName;
    return m_fullName.left(kept) + metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
}

int DiagramPersonObject::kinshipLabelHeight() const
{
    if (m_kinshipString.isNull())
        return 0;
    const double width = std::max(20.0, frame().width() - 40);
    const double one = VTStringDrawingHelper::sizeOfString(m_kinshipString, kinshipFont()).width();
    if (one <= width)
        return 14;
    return std::max(14, int(std::ceil(
                            VTStringDrawingHelper::sizeOfString(m_kinshipString, kinshipFont(), QSizeF(width, FLT_MAX)).height())));
}

QFont DiagramPersonObject::referenceNoteFont() const
{
    QFont font = VTFontsHelper::convertPlattformFont(m_baseFont, VTFontsHelper::sizeOfPlattformFont(m_baseFont) * 0.75);
    font.setItalic(true);
    return font;
}

int DiagramPersonObject::heightOfEventRow() const
{
    return int(VTFontsHelper::sizeOfPlattformFont(eventDateFont()) + 3);
}

bool DiagramPersonObject::isPersonImageEnabled() const
{
    return !m_personImage.isNull() && m_showPersonImage;
}

double DiagramPersonObject::textWidth() const
{
    return frame().width() - 12 - (isPersonImageEnabled() ? 48 : 0);
}

int DiagramPersonObject::measuredNoteHeight(const QString& text) const
{
    return int(VTStringDrawingHelper::sizeOfString(text, noteFont(), QSizeF(textWidth(), FLT_MAX)).height());
}

namespace {

QString eventLabel(const QVariantMap& row)
{
    QString label = row.value(kLocalizedEventTypeString).toString();
    const QString description = row.value(kUserDescription).toString();
    if (!description.isEmpty())
        label += QStringLiteral(" (%1)").arg(description);
    return label;
}

// What the user typed is shown whole: text wider than its column wraps, and the row grows to hold it.
int lineHeight(const QString& text, const QFont& font, double width, int row)
{
    if (text.isEmpty() || VTStringDrawingHelper::sizeOfString(text, font).width() <= width)
        return row;
    return std::max(row, int(std::ceil(VTStringDrawingHelper::sizeOfString(text, font, QSizeF(width, FLT_MAX)).height())));
}

} // namespace

DiagramPersonObject::EventRowHeights DiagramPersonObject::measuredEventRowHeights(const QVariantMap& row,
                                                                                   double columnsWidth,
                                                                                   int rowHeight) const
{
    const double half = columnsWidth / 2;
    EventRowHeights heights;
    heights.first = std::max(lineHeight(eventLabel(row), eventTypeFont(), half, rowHeight),
                             lineHeight(row.value(kDate).toString(), eventDateFont(), half, rowHeight));
    const QString location = row.value(kLocationString).toString();
    if (!location.isEmpty())
        heights.location = lineHeight(location, eventLocationFont(), columnsWidth, rowHeight);
    return heights;
}

int DiagramPersonObject::drawEventRowText(const QVariantMap& row, double left, double top, double columnsWidth,
                                          int rowHeight) const
{
    const double half = columnsWidth / 2;
    const EventRowHeights heights = measuredEventRowHeights(row, columnsWidth, rowHeight);
    // One line stays one line; longer text wraps into the height measured for it.
    auto drawCell = [rowHeight](const QString& text, const QRectF& cell, const QFont& font) {
        DiagramTextDrawing::drawString(text, cell, font, QColor(), 0, cell.height() > rowHeight ? 0 : 5);
    };
    drawCell(eventLabel(row), QRectF(left, top, half, heights.first), eventTypeFont());
    drawCell(row.value(kDate).toString(), QRectF(left + half, top, half, heights.first), eventDateFont());
    if (heights.location > 0)
        drawCell(row.value(kLocationString).toString(), QRectF(left, top + heights.first, columnsWidth, heights.location),
                 eventLocationFont());
    return heights.first + heights.location;
}

void DiagramPersonObject::scaleFitContent()
{
    float h = float(VTStringDrawingHelper::sizeOfString(shownFullName(textWidth()), nameFont(), QSizeF(textWidth(), FLT_MAX)).height());
    if (isReference())
        h += 4 + float(std::ceil(
                     VTStringDrawingHelper::sizeOfString(m_referenceNote, referenceNoteFont(), QSizeF(textWidth(), FLT_MAX)).height()));
    bool anyRow = false;
    for (const QVariantMap& row : std::as_const(m_eventInfoDictionaries)) {
        // A reference leaves the person's details to the full box.
        if (isReference())
            break;
        if (!row.value(kEnabled).toBool())
            continue;
        anyRow = true;
        const EventRowHeights heights = measuredEventRowHeights(row, textWidth() - 16, heightOfEventRow());
        h += float(heights.first + heights.location + spacingOfFullEventRows());
    }
    if (anyRow)
        h += 6;
    bool anyNote = false;
    for (const QVariantMap& note : std::as_const(m_noteInfoDictionaries)) {
        if (isReference())
            break;
        if (!note.value(kEnabled).toBool())
            continue;
        anyNote = true;
        h += float(measuredNoteHeight(rowString(note, kText)));
    }
    if (anyNote)
        h += 6;
    if (!m_kinshipString.isNull()) {
        // A long relation wraps in its tab below the box rather than losing its middle.
        m_bottomPadding = kinshipLabelHeight() + 2;
        h += float(m_bottomPadding);
    }
    if (isPersonImageEnabled())
        h = std::max(h, 48.0f);
    const QRectF f = frame();
    setFrame(QRectF(f.x(), f.y(), f.width(), double(h) + 12));
}

// ---- Configuration ----

DiagramComparisonInfo DiagramPersonObject::comparisonInfo() const
{
    return DiagramComparisonInfo(m_person);
}

bool DiagramPersonObject::isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const
{
    return m_person && info == DiagramComparisonInfo(m_person);
}

QSet<QString> DiagramPersonObject::usedDiagramObjectConfigurationKeys()
{
    return {kConfigurationKey};
}

QVariantMap DiagramPersonObject::defaultDiagramObjectConfigurationForKey(const QString& key)
{
    if (key == kConfigurationKey) {
        return {
            {QStringLiteral("coloringMode"), 2},
            {QStringLiteral("backgroundMode"), 1},
            {QStringLiteral("cornerRadius"), 10},
            {QStringLiteral("showPersonImage"), true},
            {QStringLiteral("showNotes"), false},
            {QStringLiteral("borderWidth"), 2},
            {QStringLiteral("backgroundColorOpacity"), 1.0f},
        };
    }
    return DiagramBoxObject::defaultDiagramObjectConfigurationForKey(key);
}

void DiagramPersonObject::configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator)
{
    DiagramBoxObject::configureObjectWithDiagramObjectConfigurationFromGenerator(generator);
    if (!generator)
        return;
    const QVariantMap settings = generator->diagramObjectConfigurationForKey(kConfigurationKey);
    setBackgroundMode(settings.value(QStringLiteral("backgroundMode")).toInt());
    setBackgroundColorOpacity(settings.value(QStringLiteral("backgroundColorOpacity")).toFloat());
    setColoringMode(settings.value(QStringLiteral("coloringMode")).toInt());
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
    setCornerRadius(settings.value(QStringLiteral("cornerRadius")).toInt());
    float width = float(settings.value(QStringLiteral("borderWidth")).toInt());
    if (m_isRootPerson) {
        width *= 2;
        setBorderColor(QColor::fromRgbF(0, 0, 0, 0.75f));
    } else {
        setBorderColor(QColor::fromRgbF(0, 0, 0, 0.25f));
    }
    setBorderWidth(width);
    setShowPersonImage(settings.value(QStringLiteral("showPersonImage")).toBool());

    const EnabledEventIdentifiers enabled = generator->enabledEventIdentifiers();
    if (enabled.kind != EnabledEventIdentifiers::NotAnswered) {
        for (QVariantMap& row : m_eventInfoDictionaries) {
            const bool on = enabled.kind == EnabledEventIdentifiers::All || enabled.keys.contains(rowString(row, kEventKey));
            row.insert(kEnabled, on);
        }
    }
    const bool showNotes = settings.value(QStringLiteral("showNotes")).toBool();
    for (QVariantMap& note : m_noteInfoDictionaries)
        note.insert(kEnabled, showNotes);
    setKinshipString(generator->localizedKinshipStringForPerson(m_person));
    // Rows and notes changed in place.
    objectPropertiesDidChange();
}

QString DiagramPersonObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorPersonObjectView");
}

// ---- Drawing ----

void DiagramPersonObject::drawBackgroundWithMode(int mode, float zoom, QPainter* context)
{
    const double h = frame().height();
    const int p = m_bottomPadding;
    if (p > 0) {
        const QColor f = fadedBackgroundColorWithBackgroundOpacity();
        const QColor black = QColor::fromRgbF(0, 0, 0, 1);
        const QRectF tab = kinshipTabRectangle();
        QPainterPath shape;
        VTCGContextPathHelper::appendRoundRectPathInCGContext(shape, tab, float(cornerRadius()));
        // The gradients cover the tab below the box only; the box's own background hides the rest.
        const QRectF below(tab.x(), h - p, tab.width(), tab.bottom() - (h - p));
        if (f.isValid()) {
            switch (backgroundMode()) {
            case 0:
                fillShapeInBand(context, shape, tab, f);
                break;
            case 1:
                fillShapeInBand(context, shape, below, f,
                                {VTColorsHelper::plattformColor(f, black, 0.25f), VTColorsHelper::plattformColor(f, black, 0.45f)});
                break;
            case 2:
                fillShapeInBand(context, shape, below, f,
                                VTCGContextDrawingHelper::glossyGradientColors(VTColorsHelper::plattformColor(f, black, 0.25f), 0.5f, true),
                                {0.0, 0.499, 0.501, 1.0});
                break;
            default:
                break;
            }
        }
        if (borderColor().isValid() && borderWidth() > 0) {
            const double bw = borderWidth();
            QPainterPath outline;
            VTCGContextPathHelper::appendRoundRectPathInCGContext(outline, tab.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2),
                                                                  float(cornerRadius()));
            strokePath(context, outline, QPen(borderColor(), bw));
        }
    }
    DiagramBoxObject::drawBackgroundWithMode(mode, zoom, context);
}

QRectF DiagramPersonObject::kinshipTabRectangle() const
{
    const double w = frame().width();
    const double h = frame().height();
    const int p = m_bottomPadding;
    int tabWidth = int(16 + VTStringDrawingHelper::sizeOfString(m_kinshipString, kinshipFont()).width());
    if (tabWidth > w - 32)
        tabWidth = int(w - 32);
    const int b = cornerRadius() + int(borderWidth());
    return QRectF(int(w / 2) - tabWidth / 2, h - p - b, tabWidth, b + p);
}

void DiagramPersonObject::drawContentWithMode(int mode, float zoom, QPainter* context)
{
    DiagramBoxObject::drawContentWithMode(mode, zoom, context);
    const double w = frame().width();
    const double h = frame().height();
    const int p = m_bottomPadding;

    double tx = 6, tw = w - 12;
    if (isPersonImageEnabled()) {
        QRectF r = VTGeometryHelper::fittedRectInBounds(QRectF(10, 6, 40, h - 12 - p),
                                                        VTImagesHelper::sizeOfPlattformImage(m_personImage));
        r.moveTop(6);
        VTImagesHelper::drawPlattformImage(m_personImage, r, 1);
        tx = 54;
        tw = w - 60;
    }
    const QString name = shownFullName(tw);
    const float nameHeight = float(VTStringDrawingHelper::sizeOfString(name, nameFont(), QSizeF(tw, FLT_MAX)).height());
    DiagramTextDrawing::drawBlackEmbossedString(name, QRectF(tx, 6, tw, nameHeight), nameFont(), 0, 0, 0.4f);
    double y = int(nameHeight + 6);
    const int r = heightOfEventRow();

    if (isReference()) {
        const QFont font = referenceNoteFont();
        const double height = std::ceil(VTStringDrawingHelper::sizeOfString(m_referenceNote, font, QSizeF(tw, FLT_MAX)).height());
        DiagramTextDrawing::drawString(m_referenceNote, QRectF(tx, y + 4, tw, height), font, QColor(), 0, 0);
    }
    bool firstRow = true;
    for (QVariantMap& row : m_eventInfoDictionaries) {
        if (isReference())
            break;
        if (!row.value(kEnabled).toBool())
            continue;
        if (firstRow) {
            y += 6;
            firstRow = false;
        }
        QImage icon = row.value(kCachedIcon).value<QImage>();
        if (!row.contains(kCachedIcon)) {
            icon = Event::iconForEventKey(rowString(row, kEventKey)).copy();
            row.insert(kCachedIcon, icon);
        }
        if (!icon.isNull())
            VTImagesHelper::drawPlattformImage(
                icon, VTGeometryHelper::fittedRectInBounds(QRectF(tx, y, 16, r), VTImagesHelper::sizeOfPlattformImage(icon)), 1);
        y += drawEventRowText(row, tx + 16, y, tw - 16, r);
        y += spacingOfFullEventRows();
    }

    const QFont notesFont = noteFont();
    bool firstNote = true;
    for (const QVariantMap& note : std::as_const(m_noteInfoDictionaries)) {
        if (isReference())
            break;
        if (!note.value(kEnabled).toBool())
            continue;
        if (firstNote) {
            y += 6;
            firstNote = false;
        }
        const QString text = rowString(note, kText);
        const int height = measuredNoteHeight(text);
        DiagramTextDrawing::drawString(text, QRectF(tx, y, tw, height), notesFont, QColor(), 0, 0);
        y += height;
    }

    if (!m_kinshipString.isNull())
        DiagramTextDrawing::drawBlackEmbossedString(m_kinshipString, QRectF(20, h - p, w - 40, std::max(14, p - 2)),
                                                    kinshipFont(), 1, p > 16 ? 0 : 5, 0.3f, 1.0f);
}
