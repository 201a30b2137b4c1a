// Keyed archiving of the chart document and every chart object class.
#include "charts/BaseDiagramFrameObject.h"
#include "charts/BaseDiagramObject.h"
#include "charts/DiagramArchiveValues.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramClassRegistry.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramConnectionLineObjectProtocol.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/DiagramTextObject.h"

#include "VTColorsHelper.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

using namespace DiagramArchiveChecks;

namespace {

// A reference for the archive that does not own: the archive only needs the object's identity.
ArchivablePtr reference(const Archivable* object)
{
    return ArchivablePtr(ArchivablePtr(), const_cast<Archivable*>(object));
}

QVariantList references(const QList<BaseDiagramObject*>& objects)
{
    QVariantList list;
    list.reserve(objects.size());
    for (BaseDiagramObject* o : objects)
        list.append(archivableVariant(reference(o)));
    return list;
}

QStringList pointStrings(const QList<QPointF>& points)
{
    QStringList list;
    list.reserve(points.size());
    for (const QPointF& p : points)
        list.append(VTGeometryHelper::stringFromPoint(p));
    return list;
}

void encodeColor(KeyedArchiver& coder, const QColor& color, const QString& key)
{
    if (color.isValid())
        coder.encodeString(VTColorsHelper::stringFromPlattformColor(color), key);
}

// One archived font object per distinct font, so a chart of thousands of boxes in one font writes
// it once.
ArchivablePtr archivedFont(const QFont& font)
{
    thread_local QHash<QString, std::shared_ptr<DiagramArchiveFont>> fonts;
    auto& entry = fonts[font.key()];
    if (!entry)
        entry = std::make_shared<DiagramArchiveFont>(font);
    return entry;
}

QList<QVariantMap> rowsWithoutIconCache(const QList<QVariantMap>& rows)
{
    QList<QVariantMap> list = rows;
    for (QVariantMap& row : list)
        row.remove(QStringLiteral("cached_plattformEventIcon"));
    return list;
}

QVariantList variantRows(const QList<QVariantMap>& rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const QVariantMap& row : rows)
        list.append(row);
    return list;
}

bool checkCount(KeyedUnarchiver& coder, qint64 value, qint64 maximum, const char* what)
{
    if (value >= 0 && value <= maximum)
        return true;
    coder.failWithCorruptData(QStringLiteral("%1 %2").arg(value).arg(QString::fromLatin1(what)));
    return false;
}

} // namespace

// ---- Container ----

std::optional<QByteArray> DiagramObjectsContainer::data(Error* error) const
{
    return KeyedArchiver::archivedDataWithRootObject(reference(this), error);
}

std::shared_ptr<DiagramObjectsContainer> DiagramObjectsContainer::containerFromData(const QByteArray& data, Error* error)
{
    const auto root = KeyedUnarchiver::unarchiveObjectWithData(data, DiagramClassRegistry::archiveClassNames(), error);
    if (!root)
        return nullptr;
    auto container = archivableCast<DiagramObjectsContainer>(*root);
    if (!container) {
        if (error)
            *error = Error(QStringLiteral("Genorra_DiagramArchive"), 1, QStringLiteral("The data holds no chart."));
        return nullptr;
    }
    return container;
}

void DiagramObjectsContainer::encodeWithCoder(KeyedArchiver& coder) const
{
    QVariantList objects;
    objects.reserve(qsizetype(m_objects.size()));
    for (const auto& object : m_objects)
        objects.append(archivableVariant(object));
    coder.encodeObject(objects, QStringLiteral("objects"));
    coder.encodeBool(m_printToMultiplePages, QStringLiteral("printToMultiplePages"));
    if (m_printInfo)
        coder.encodeObject(std::make_shared<DiagramArchivePrintInfo>(*m_printInfo), QStringLiteral("printInfo"));
}

bool DiagramObjectsContainer::initWithCoder(KeyedUnarchiver& coder)
{
    m_printToMultiplePages = coder.decodeBoolForKey(QStringLiteral("printToMultiplePages"));
    const QVariant printInfo = coder.decodeObjectForKey(QStringLiteral("printInfo"));
    if (auto settings = archivableCast<DiagramArchivePrintInfo>(printInfo))
        m_printInfo = settings->settings;
    else if (printInfo.isValid())
        coder.failWithCorruptData(QStringLiteral("\"printInfo\" holds no print settings"));

    const QVariant list = coder.decodeObjectForKey(QStringLiteral("objects"));
    if (list.isValid() && list.typeId() != QMetaType::QVariantList)
        coder.failWithCorruptData(QStringLiteral("\"objects\" is no list"));
    if (!coder.isValid())
        return false;
    for (const QVariant& value : list.toList()) {
        auto object = std::dynamic_pointer_cast<BaseDiagramObject>(archivableCast<Archivable>(value));
        if (!object) {
            coder.failWithCorruptData(QStringLiteral("\"objects\" holds something that is no chart object"));
            return false;
        }
        if (m_sequence.contains(object.get()) || (object->hostObjectsContainer() && object->hostObjectsContainer() != this)) {
            coder.failWithCorruptData(QStringLiteral("a chart object is listed twice or belongs to another chart"));
            return false;
        }
        if (!object->hostObjectsContainer())
            object->setHostObjectsContainer(this);
        m_objects.push_back(object);
        m_sequence.insert(object.get(), m_nextSequence++);
        indexInsert(object.get(), object->comparisonInfo());
    }
    // Lines must dock to objects of this chart.
    for (const auto& object : m_objects) {
        const auto* line = dynamic_cast<const DiagramConnectionLineObject*>(object.get());
        if (!line)
            continue;
        for (const auto* group : {&line->fromObjects(), &line->toObjects()}) {
            for (BaseDiagramObject* end : *group) {
                if (!containsObject(end) || !dynamic_cast<const DiagramConnectionLineObjectProtocol*>(end)) {
                    coder.failWithCorruptData(QStringLiteral("a connection line ends at an object it cannot dock to"));
                    return false;
                }
            }
        }
    }
    return coder.isValid();
}

// ---- Base object and frame object ----

void BaseDiagramObject::encodeWithCoder(KeyedArchiver& coder) const
{
    if (m_hostObjectsContainer)
        coder.encodeObject(reference(m_hostObjectsContainer), QStringLiteral("hostObjectsContainer"));
    coder.encodeFloat(m_zPosition, QStringLiteral("zPosition"));
}

bool BaseDiagramObject::initWithCoder(KeyedUnarchiver& coder)
{
    const QVariant host = coder.decodeObjectForKey(QStringLiteral("hostObjectsContainer"));
    if (host.isValid()) {
        auto container = archivableCast<DiagramObjectsContainer>(host);
        if (!container) {
            coder.failWithCorruptData(QStringLiteral("\"hostObjectsContainer\" is no chart"));
            return false;
        }
        m_zPosition = coder.decodeFloatForKey(QStringLiteral("zPosition"));
        if (!finite(coder, m_zPosition, "z-position"))
            return false;
        setHostObjectsContainer(container.get());
        return coder.isValid();
    }
    m_zPosition = coder.decodeFloatForKey(QStringLiteral("zPosition"));
    return finite(coder, m_zPosition, "z-position") && coder.isValid();
}

void BaseDiagramFrameObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramObject::encodeWithCoder(coder);
    coder.encodeString(VTGeometryHelper::stringFromRect(m_frame), QStringLiteral("frameString"));
    coder.encodeFloat(m_rotation, QStringLiteral("rotation"));
}

bool BaseDiagramFrameObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramObject::initWithCoder(coder))
        return false;
    if (coder.containsValueForKey(QStringLiteral("frameString"))) {
        const auto rect = KeyedUnarchiver::rectFromString(coder.decodeStringForKey(QStringLiteral("frameString")));
        if (!rect) {
            coder.failWithCorruptData(QStringLiteral("a malformed frame"));
            return false;
        }
        m_frame = *rect;
    } else {
        m_frame = coder.decodeRectForKey(QStringLiteral("frame"));
    }
    m_rotation = coder.decodeFloatForKey(QStringLiteral("rotation"));
    return finiteRect(coder, m_frame, "frame") && finite(coder, m_rotation, "rotation") && coder.isValid();
}

// ---- Boxes and texts ----

void DiagramBoxObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramFrameObject::encodeWithCoder(coder);
    encodeColor(coder, m_backgroundColor, QStringLiteral("backgroundColorString"));
    encodeColor(coder, m_borderColor, QStringLiteral("borderColorString"));
    coder.encodeInt32(m_cornerRadius, QStringLiteral("cornerRadius"));
    coder.encodeInt32(m_backgroundMode, QStringLiteral("backgroundMode"));
    coder.encodeFloat(m_borderWidth, QStringLiteral("borderWidth"));
    coder.encodeInt32(m_bottomPadding, QStringLiteral("bottomPadding"));
}

bool DiagramBoxObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramFrameObject::initWithCoder(coder))
        return false;
    m_backgroundColor = colorForKeys(coder, QStringLiteral("backgroundColorString"), QStringLiteral("backgroundColor"));
    m_borderColor = colorForKeys(coder, QStringLiteral("borderColorString"), QStringLiteral("borderColor"));
    m_cornerRadius = coder.decodeInt32ForKey(QStringLiteral("cornerRadius"));
    m_backgroundMode = coder.decodeInt32ForKey(QStringLiteral("backgroundMode"));
    m_borderWidth = coder.decodeFloatForKey(QStringLiteral("borderWidth"));
    m_bottomPadding = coder.decodeInt32ForKey(QStringLiteral("bottomPadding"));
    return finite(coder, m_cornerRadius, "corner radius") && finite(coder, m_borderWidth, "border width")
        && finite(coder, m_bottomPadding, "bottom padding") && coder.isValid();
}

void DiagramTextObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramFrameObject::encodeWithCoder(coder);
    coder.encodeInt32(m_textAlignment, QStringLiteral("textAlignment"));
    if (!m_text.isNull())
        coder.encodeString(m_text, QStringLiteral("text"));
    if (m_font)
        coder.encodeObject(archivedFont(*m_font), QStringLiteral("font"));
}

bool DiagramTextObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramFrameObject::initWithCoder(coder))
        return false;
    m_textAlignment = coder.decodeInt32ForKey(QStringLiteral("textAlignment"));
    m_text = coder.containsValueForKey(QStringLiteral("text")) ? coder.decodeStringForKey(QStringLiteral("text")) : QString();
    m_font = DiagramArchiveChecks::font(coder, QStringLiteral("font"));
    return coder.isValid();
}

void DiagramPersonObject::encodeWithCoder(KeyedArchiver& coder) const
{
    DiagramBoxObject::encodeWithCoder(coder);
    coder.encodeInt32(m_generation, QStringLiteral("generation"));
    coder.encodeInt32(m_coloringMode, QStringLiteral("coloringMode"));
    coder.encodeObject(archivedFont(m_baseFont), QStringLiteral("baseFont"));
    if (!m_fullName.isNull())
        coder.encodeString(m_fullName, QStringLiteral("fullName"));
    coder.encodeBool(m_isFemale, QStringLiteral("isFemale"));
    coder.encodeObject(variantRows(rowsWithoutIconCache(m_eventInfoDictionaries)), QStringLiteral("eventInfoDictionaries"));
    coder.encodeObject(variantRows(m_noteInfoDictionaries), QStringLiteral("noteInfoDictionaries"));
    if (!m_personImage.isNull())
        coder.encodeData(VTImagesHelper::pngDataFromPlatformImage(m_personImage), QStringLiteral("personImageData"));
    coder.encodeBool(m_showPersonImage, QStringLiteral("showPersonImage"));
    if (!m_kinshipString.isNull())
        coder.encodeString(m_kinshipString, QStringLiteral("kinshipString"));
    if (!m_referenceNote.isNull())
        coder.encodeString(m_referenceNote, QStringLiteral("referenceNote"));
}

bool DiagramPersonObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!DiagramBoxObject::initWithCoder(coder))
        return false;
    m_generation = coder.decodeInt32ForKey(QStringLiteral("generation"));
    m_coloringMode = coder.decodeInt32ForKey(QStringLiteral("coloringMode"));
    if (auto decoded = DiagramArchiveChecks::font(coder, QStringLiteral("baseFont")))
        m_baseFont = *decoded;
    m_fullName = coder.containsValueForKey(QStringLiteral("fullName")) ? coder.decodeStringForKey(QStringLiteral("fullName"))
                                                                      : QString();
    m_isFemale = coder.decodeBoolForKey(QStringLiteral("isFemale"));
    m_eventInfoDictionaries = rows(coder, QStringLiteral("eventInfoDictionaries"));
    m_noteInfoDictionaries = rows(coder, QStringLiteral("noteInfoDictionaries"));
    if (coder.containsValueForKey(QStringLiteral("personImageData"))) {
        m_personImage = VTImagesHelper::platformImageFromPNGData(coder.decodeDataForKey(QStringLiteral("personImageData")));
    } else if (coder.containsValueForKey(QStringLiteral("personImage"))) {
        const QVariant image = coder.decodeObjectForKey(QStringLiteral("personImage"));
        if (auto decoded = archivableCast<DiagramArchiveImage>(image))
            m_personImage = decoded->image;
        else if (image.isValid())
            coder.failWithCorruptData(QStringLiteral("\"personImage\" is no picture"));
    }
    m_showPersonImage = coder.decodeBoolForKey(QStringLiteral("showPersonImage"));
    const QString kinship = coder.decodeStringForKey(QStringLiteral("kinshipString"));
    m_kinshipString = kinship.isEmpty() ? QString() : kinship;
    m_referenceNote = coder.containsValueForKey(QStringLiteral("referenceNote"))
                          ? coder.decodeStringForKey(QStringLiteral("referenceNote"))
                          : QString();
    return coder.isValid();
}

// ---- Lines ----

void DiagramLineObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramObject::encodeWithCoder(coder);
    coder.encodeObject(pointStrings(m_fromPoints), QStringLiteral("fromPoints"));
    coder.encodeObject(pointStrings(m_toPoints), QStringLiteral("toPoints"));
    coder.encodeFloat(m_lineWidth, QStringLiteral("lineWidth"));
    coder.encodeFloat(m_arrowWidthMultiplicator, QStringLiteral("arrowWidthMultiplicator"));
    coder.encodeInt32(m_lineMode, QStringLiteral("lineMode"));
    if (m_fromPointArrowIndexes)
        coder.encodeObject(std::make_shared<DiagramArchiveIndexSet>(*m_fromPointArrowIndexes),
                           QStringLiteral("fromPointArrowIndexes"));
    if (m_toPointArrowIndexes)
        coder.encodeObject(std::make_shared<DiagramArchiveIndexSet>(*m_toPointArrowIndexes),
                           QStringLiteral("toPointArrowIndexes"));
    encodeColor(coder, m_lineColor, QStringLiteral("lineColorString"));
}

bool DiagramLineObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramObject::initWithCoder(coder))
        return false;
    m_fromPoints = points(coder, QStringLiteral("fromPoints"));
    m_toPoints = points(coder, QStringLiteral("toPoints"));
    m_lineWidth = coder.decodeFloatForKey(QStringLiteral("lineWidth"));
    m_arrowWidthMultiplicator = coder.decodeFloatForKey(QStringLiteral("arrowWidthMultiplicator"));
    m_lineMode = coder.decodeInt32ForKey(QStringLiteral("lineMode"));
    m_fromPointArrowIndexes = indexSet(coder, QStringLiteral("fromPointArrowIndexes"));
    m_toPointArrowIndexes = indexSet(coder, QStringLiteral("toPointArrowIndexes"));
    m_lineColor = colorForKeys(coder, QStringLiteral("lineColorString"), QStringLiteral("lineColor"));
    m_cachedBounds = QRectF(0, 0, -1, 0);
    return finite(coder, m_lineWidth, "line width") && finite(coder, m_arrowWidthMultiplicator, "arrow size")
        && coder.isValid();
}

void DiagramConnectionLineObject::encodeWithCoder(KeyedArchiver& coder) const
{
    DiagramLineObject::encodeWithCoder(coder);
    coder.encodeObject(references(m_fromObjects), QStringLiteral("fromObjects"));
    coder.encodeObject(references(m_toObjects), QStringLiteral("toObjects"));
    coder.encodeInt32(m_fromObjectConnectionPointMode, QStringLiteral("fromObjectConnectionPointMode"));
    coder.encodeInt32(m_toObjectConnectionPointMode, QStringLiteral("toObjectConnectionPointMode"));
}

bool DiagramConnectionLineObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!DiagramLineObject::initWithCoder(coder))
        return false;
    const auto decodeObjects = [&coder](const QString& key, QList<BaseDiagramObject*>& into) {
        const QVariant value = coder.decodeObjectForKey(key);
        if (!value.isValid())
            return true;
        if (value.typeId() != QMetaType::QVariantList) {
            coder.failWithCorruptData(QStringLiteral("\"%1\" is no list").arg(key));
            return false;
        }
        for (const QVariant& v : value.toList()) {
            auto* object = dynamic_cast<BaseDiagramObject*>(archivableCast<Archivable>(v).get());
            if (!object) {
                coder.failWithCorruptData(QStringLiteral("\"%1\" holds something that is no chart object").arg(key));
                return false;
            }
            into.append(object);
        }
        return true;
    };
    comparisonInfoWillChange();
    const bool ok = decodeObjects(QStringLiteral("fromObjects"), m_fromObjects)
                    && decodeObjects(QStringLiteral("toObjects"), m_toObjects);
    comparisonInfoDidChange();
    m_fromObjectConnectionPointMode = coder.decodeInt32ForKey(QStringLiteral("fromObjectConnectionPointMode"));
    m_toObjectConnectionPointMode = coder.decodeInt32ForKey(QStringLiteral("toObjectConnectionPointMode"));
    return ok && coder.isValid();
}

// ---- Grid ----

void DiagramGridObject::encodeWithCoder(KeyedArchiver& coder) const
{
    BaseDiagramFrameObject::encodeWithCoder(coder);
    coder.encodeInt32(m_xLinesCount, QStringLiteral("xLinesCount"));
    coder.encodeInt32(m_yLinesCount, QStringLiteral("yLinesCount"));
    coder.encodeInt32(m_leftSpaceForLabels, QStringLiteral("leftSpaceForLabels"));
    coder.encodeInt32(m_bottomSpaceForLabels, QStringLiteral("bottomSpaceForLabels"));
    if (m_leftLabelStrings)
        coder.encodeObject(*m_leftLabelStrings, QStringLiteral("leftLabelStrings"));
    if (m_bottomLabelStrings)
        coder.encodeObject(*m_bottomLabelStrings, QStringLiteral("bottomLabelStrings"));
    coder.encodeBool(m_bottomLabelsCenteredBetweenGridLines, QStringLiteral("bottomLabelsCenteredBetweenGridLines"));
    encodeColor(coder, m_gridColor, QStringLiteral("gridColorString"));
}

bool DiagramGridObject::initWithCoder(KeyedUnarchiver& coder)
{
    if (!BaseDiagramFrameObject::initWithCoder(coder))
        return false;
    m_xLinesCount = coder.decodeInt32ForKey(QStringLiteral("xLinesCount"));
    m_yLinesCount = coder.decodeInt32ForKey(QStringLiteral("yLinesCount"));
    m_leftSpaceForLabels = coder.decodeInt32ForKey(QStringLiteral("leftSpaceForLabels"));
    m_bottomSpaceForLabels = coder.decodeInt32ForKey(QStringLiteral("bottomSpaceForLabels"));
    m_leftLabelStrings = stringList(coder, QStringLiteral("leftLabelStrings"));
    m_bottomLabelStrings = stringList(coder, QStringLiteral("bottomLabelStrings"));
    m_bottomLabelsCenteredBetweenGridLines = coder.decodeBoolForKey(QStringLiteral("bottomLabelsCenteredBetweenGridLines"));
    const QColor color = VTColorsHelper::plattformColorFromString(coder.decodeStringForKey(QStringLiteral("gridColorString")));
    if (color.isValid())
        m_gridColor = color;
    return checkCount(coder, m_xLinesCount, kMaximumGridLines, "vertical grid lines")
        && checkCount(coder, m_yLinesCount, kMaximumGridLines, "horizontal grid lines")
        && finite(coder, m_leftSpaceForLabels, "label space") && finite(coder, m_bottomSpaceForLabels, "label space")
        && coder.isValid();
}
