#include "charts/DiagramArchiveValues.h"

#include "VTColorsHelper.h"
#include "VTFontsHelper.h"
#include "VTImagesHelper.h"

#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"

#include <cmath>

// ---- Value classes ----

void DiagramArchiveColor::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(VTColorsHelper::stringFromPlattformColor(color), QStringLiteral("components"));
}

bool DiagramArchiveColor::initWithCoder(KeyedUnarchiver& coder)
{
    color = VTColorsHelper::plattformColorFromString(coder.decodeStringForKey(QStringLiteral("components")));
    return coder.isValid();
}

void DiagramArchiveFont::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeString(VTFontsHelper::fontName(font), QStringLiteral("name"));
    coder.encodeDouble(VTFontsHelper::sizeOfPlattformFont(font), QStringLiteral("size"));
}

bool DiagramArchiveFont::initWithCoder(KeyedUnarchiver& coder)
{
    const double size = coder.decodeDoubleForKey(QStringLiteral("size"));
    if (!std::isfinite(size) || size <= 0 || size > 10000) {
        coder.failWithCorruptData(QStringLiteral("a font size of %1").arg(size));
        return false;
    }
    const QString name = coder.decodeStringForKey(QStringLiteral("name"));
    const auto decoded = VTFontsHelper::plattformFontFromString(name + QLatin1Char(';') + QString::number(size, 'f', 6));
    font = decoded ? *decoded : VTFontsHelper::defaultPlattformFontOfSize(size);
    return coder.isValid();
}

void DiagramArchiveImage::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeData(VTImagesHelper::pngDataFromPlatformImage(image), QStringLiteral("data"));
}

bool DiagramArchiveImage::initWithCoder(KeyedUnarchiver& coder)
{
    image = VTImagesHelper::platformImageFromPNGData(coder.decodeDataForKey(QStringLiteral("data")));
    return coder.isValid();
}

void DiagramArchivePrintInfo::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeRect(settings.imageablePageBounds, QStringLiteral("imageablePageBounds"));
    coder.encodeFloat(settings.scalingFactor, QStringLiteral("scalingFactor"));
    coder.encodeSize(settings.paperSize, QStringLiteral("paperSize"));
    coder.encodeInt32(settings.orientation, QStringLiteral("orientation"));
}

bool DiagramArchivePrintInfo::initWithCoder(KeyedUnarchiver& coder)
{
    settings.imageablePageBounds = coder.decodeRectForKey(QStringLiteral("imageablePageBounds"));
    settings.scalingFactor = coder.containsValueForKey(QStringLiteral("scalingFactor"))
                                 ? coder.decodeFloatForKey(QStringLiteral("scalingFactor"))
                                 : 1.0f;
    settings.paperSize = coder.decodeSizeForKey(QStringLiteral("paperSize"));
    settings.orientation = coder.decodeInt32ForKey(QStringLiteral("orientation"));
    return DiagramArchiveChecks::finiteRect(coder, settings.imageablePageBounds, "printable area")
        && DiagramArchiveChecks::finite(coder, settings.scalingFactor, "scaling factor")
        && DiagramArchiveChecks::finiteRect(coder, QRectF(QPointF(), settings.paperSize), "paper size") && coder.isValid();
}

void DiagramArchiveIndexSet::encodeWithCoder(KeyedArchiver& coder) const
{
    QVariantList list;
    for (qint64 index : indexes)
        list.append(index);
    coder.encodeObject(list, QStringLiteral("indexes"));
}

bool DiagramArchiveIndexSet::initWithCoder(KeyedUnarchiver& coder)
{
    const QVariant value = coder.decodeObjectForKey(QStringLiteral("indexes"));
    if (!value.isValid())
        return coder.isValid();
    if (value.typeId() != QMetaType::QVariantList) {
        coder.failWithCorruptData(QStringLiteral("an index set that is no list"));
        return false;
    }
    const QVariantList list = value.toList();
    if (list.size() > DiagramArchiveChecks::kMaximumCount) {
        coder.failWithCorruptData(QStringLiteral("an index set of %1 entries").arg(list.size()));
        return false;
    }
    for (const QVariant& v : list) {
        bool ok = false;
        const qint64 index = v.toLongLong(&ok);
        if (!ok || index < 0 || v.typeId() == QMetaType::QString) {
            coder.failWithCorruptData(QStringLiteral("an index that is no number"));
            return false;
        }
        indexes.insert(index);
    }
    return coder.isValid();
}

// ---- Checks ----

namespace DiagramArchiveChecks {

bool finite(KeyedUnarchiver& coder, double value, const char* what)
{
    if (std::isfinite(value) && std::abs(value) <= kMaximumCoordinate)
        return true;
    coder.failWithCorruptData(QStringLiteral("the %1 is not a usable number").arg(QString::fromLatin1(what)));
    return false;
}

bool finiteRect(KeyedUnarchiver& coder, const QRectF& rect, const char* what)
{
    return finite(coder, rect.x(), what) && finite(coder, rect.y(), what) && finite(coder, rect.width(), what)
        && finite(coder, rect.height(), what);
}

QColor colorForKeys(KeyedUnarchiver& coder, const QString& stringKey, const QString& objectKey)
{
    if (coder.containsValueForKey(stringKey))
        return VTColorsHelper::plattformColorFromString(coder.decodeStringForKey(stringKey));
    if (!coder.containsValueForKey(objectKey))
        return {};
    const QVariant value = coder.decodeObjectForKey(objectKey);
    if (auto color = archivableCast<DiagramArchiveColor>(value))
        return color->color;
    if (value.isValid())
        coder.failWithCorruptData(QStringLiteral("\"%1\" is no colour").arg(objectKey));
    return {};
}

std::optional<QStringList> stringList(KeyedUnarchiver& coder, const QString& key)
{
    const QVariant value = coder.decodeObjectForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() != QMetaType::QVariantList) {
        coder.failWithCorruptData(QStringLiteral("\"%1\" is no list").arg(key));
        return std::nullopt;
    }
    const QVariantList list = value.toList();
    if (list.size() > kMaximumCount) {
        coder.failWithCorruptData(QStringLiteral("\"%1\" holds %2 entries").arg(key).arg(list.size()));
        return std::nullopt;
    }
    QStringList strings;
    strings.reserve(list.size());
    for (const QVariant& v : list) {
        if (v.typeId() != QMetaType::QString) {
            coder.failWithCorruptData(QStringLiteral("\"%1\" holds a value that is no text").arg(key));
            return std::nullopt;
        }
        strings.append(v.toString());
    }
    return strings;
}

QList<QVariantMap> rows(KeyedUnarchiver& coder, const QString& key)
{
    const QVariant value = coder.decodeObjectForKey(key);
    if (!value.isValid())
        return {};
    if (value.typeId() != QMetaType::QVariantList) {
        coder.failWithCorruptData(QStringLiteral("\"%1\" is no list").arg(key));
        return {};
    }
    QList<QVariantMap> result;
    for (const QVariant& v : value.toList()) {
        if (v.typeId() != QMetaType::QVariantMap) {
            coder.failWithCorruptData(QStringLiteral("\"%1\" holds a value that is no dictionary").arg(key));
            return {};
        }
        QVariantMap row;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const int type = it->typeId();
            if (type == QMetaType::QString)
                row.insert(it.key(), *it);
            else if (type == QMetaType::Bool || type == QMetaType::Int || type == QMetaType::LongLong
                     || type == QMetaType::Double || type == QMetaType::ULongLong)
                row.insert(it.key(), it->toBool() ? QVariant(true) : QVariant(false));
            else if (it->isValid()) {
                coder.failWithCorruptData(QStringLiteral("\"%1\" holds a value of an unknown kind").arg(key));
                return {};
            }
        }
        row.remove(QStringLiteral("cached_plattformEventIcon"));
        result.append(row);
    }
    return result;
}

std::optional<QFont> font(KeyedUnarchiver& coder, const QString& key)
{
    const QVariant value = coder.decodeObjectForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (auto f = archivableCast<DiagramArchiveFont>(value))
        return f->font;
    coder.failWithCorruptData(QStringLiteral("\"%1\" is no font").arg(key));
    return std::nullopt;
}

std::optional<std::set<qint64>> indexSet(KeyedUnarchiver& coder, const QString& key)
{
    const QVariant value = coder.decodeObjectForKey(key);
    if (!value.isValid())
        return std::nullopt;
    if (auto set = archivableCast<DiagramArchiveIndexSet>(value))
        return set->indexes;
    coder.failWithCorruptData(QStringLiteral("\"%1\" is no index set").arg(key));
    return std::nullopt;
}

QList<QPointF> points(KeyedUnarchiver& coder, const QString& key)
{
    const std::optional<QStringList> texts = stringList(coder, key);
    QList<QPointF> result;
    if (!texts)
        return result;
    result.reserve(texts->size());
    for (const QString& text : *texts) {
        const auto p = KeyedUnarchiver::pointFromString(text);
        if (!p || !finite(coder, p->x(), "point") || !finite(coder, p->y(), "point")) {
            if (!p)
                coder.failWithCorruptData(QStringLiteral("\"%1\" holds a malformed point").arg(key));
            return {};
        }
        result.append(*p);
    }
    return result;
}

} // namespace DiagramArchiveChecks
