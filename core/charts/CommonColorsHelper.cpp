#include "charts/CommonColorsHelper.h"

#include "foundation/UserDefaults.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <optional>

#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#else
#include <QDataStream>
#include <QIODevice>
#endif

namespace {

constexpr float kTransparentAlpha = 0.7f;

// Colours in the settings use the drawing library's stored form (a QDataStream of the colour).
QColor colorFromPreferences(const QString& name)
{
#ifdef GENORRA_HAVE_VANTORO
    return VTColorsHelper::plattformColorForNameFromPreferences(name);
#else
    const QByteArray data = UserDefaults::standardUserDefaults().dataForKey(name);
    if (data.isEmpty())
        return {};
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    QColor color;
    stream >> color;
    if (stream.status() != QDataStream::Ok || !color.isValid())
        return {};
    return color.toRgb();
#endif
}

void setColorInPreferences(const QColor& color, const QString& name)
{
#ifdef GENORRA_HAVE_VANTORO
    VTColorsHelper::setPlattformColor(color, name);
#else
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << color.toRgb();
    UserDefaults::standardUserDefaults().setObject(data, name);
#endif
}

QColor withAlpha(QColor color, float alpha)
{
    if (color.isValid())
        color.setAlphaF(alpha);
    return color;
}

struct ColorCache
{
    QMutex mutex;
    std::optional<QColor> man, woman, child, paneTabHeader;
    std::optional<QColor> transparentMan, transparentWoman, transparentChild;
    QList<QColor> levels;
};

ColorCache& cache()
{
    static ColorCache c;
    return c;
}

// The settings are read outside the cache's lock, so no settings lock is ever taken inside it.
QColor cachedPreference(std::optional<QColor> ColorCache::*slot, const char* name)
{
    {
        ColorCache& c = cache();
        QMutexLocker lock(&c.mutex);
        if (c.*slot)
            return *(c.*slot);
    }
    const QColor color = colorFromPreferences(QString::fromLatin1(name));
    ColorCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!(c.*slot))
        c.*slot = color;
    return *(c.*slot);
}

QColor cachedTransparent(std::optional<QColor> ColorCache::*slot, QColor (*opaque)())
{
    {
        ColorCache& c = cache();
        QMutexLocker lock(&c.mutex);
        if (c.*slot)
            return *(c.*slot);
    }
    const QColor color = withAlpha(opaque(), kTransparentAlpha);
    ColorCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!(c.*slot))
        c.*slot = color;
    return *(c.*slot);
}

} // namespace

void CommonColorsHelper::setStandardColorsOverwritingExistingColors(bool overwrite)
{
    struct Standard
    {
        const char* key;
        float red, green, blue, alpha;
    };
    static const Standard standards[] = {
        {"paneTabHeaderColor", 0.7f, 0.81f, 0.985f, 1.0f},
        {"manColor", 0.6f, 0.7f, 1.0f, 1.0f},
        {"womanColor", 1.0f, 0.7f, 0.6f, 1.0f},
        {"childColor", 1.0f, 1.0f, 0.7f, 1.0f},
    };
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const Standard& s : standards) {
        const QString key = QString::fromLatin1(s.key);
        if (overwrite || !defaults.objectForKey(key).isValid())
            setColorInPreferences(QColor::fromRgbF(s.red, s.green, s.blue, s.alpha), key);
    }
}

void CommonColorsHelper::resetColorCache()
{
    ColorCache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.man.reset();
    c.woman.reset();
    c.child.reset();
    c.paneTabHeader.reset();
    c.transparentMan.reset();
    c.transparentWoman.reset();
    c.transparentChild.reset();
    c.levels.clear();
}

QColor CommonColorsHelper::manColor()
{
    return cachedPreference(&ColorCache::man, "manColor");
}

QColor CommonColorsHelper::womanColor()
{
    return cachedPreference(&ColorCache::woman, "womanColor");
}

QColor CommonColorsHelper::childColor()
{
    return cachedPreference(&ColorCache::child, "childColor");
}

QColor CommonColorsHelper::paneTabHeaderColor()
{
    return cachedPreference(&ColorCache::paneTabHeader, "paneTabHeaderColor");
}

QColor CommonColorsHelper::transparentManColor()
{
    return cachedTransparent(&ColorCache::transparentMan, &CommonColorsHelper::manColor);
}

QColor CommonColorsHelper::transparentWomanColor()
{
    return cachedTransparent(&ColorCache::transparentWoman, &CommonColorsHelper::womanColor);
}

QColor CommonColorsHelper::transparentChildColor()
{
    return cachedTransparent(&ColorCache::transparentChild, &CommonColorsHelper::childColor);
}

QColor CommonColorsHelper::colorForHierarchicalLevel(qint32 level)
{
    ColorCache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (c.levels.isEmpty()) {
        for (int k = 0; k < 10; ++k)
            c.levels.append(QColor::fromHsvF(float(k) / 10.0f, 0.5f, 1.0f, 1.0f));
    }
    // 64-bit so that the absolute value of the smallest level does not overflow.
    const qint64 index = (std::llabs(qint64(level)) + 5) % 10;
    return c.levels.at(qsizetype(index));
}

QColor CommonColorsHelper::transparentColorForHierarchicalLevel(qint32 level)
{
    return withAlpha(colorForHierarchicalLevel(level), kTransparentAlpha);
}

QColor CommonColorsHelper::grayscaleColorForHierarchicalLevel(qint32 level)
{
    float value = float(qint64(level) - 1) / 10.0f;
    value = std::clamp(value, 0.0f, 0.4f);
    const float white = 1.0f - value;
    return QColor::fromRgbF(white, white, white, 1.0f);
}

QColor CommonColorsHelper::transparentGrayscaleColorForHierarchicalLevel(qint32 level)
{
    return withAlpha(grayscaleColorForHierarchicalLevel(level), kTransparentAlpha);
}

QColor CommonColorsHelper::separatorColor()
{
    return QColor::fromRgbF(0.318f, 0.318f, 0.318f, 1.0f);
}

QColor CommonColorsHelper::colorForMinimumPedigreValue(float minimum, float maximum)
{
    const float range = maximum - minimum;
    float hue = minimum + range * 0.5f;
    if (!std::isfinite(hue))
        hue = 0.0f;
    // Into 0 ... 1 as repeated steps of one would bring it; 1.0 itself stays.
    if (hue > 1.0f)
        hue -= std::ceil(hue - 1.0f);
    if (hue < 0.0f)
        hue += std::ceil(-hue);
    float saturation = 1.0f + (2.0f + 0.25f * std::log(range)) * -0.5f;
    // Ranges narrower than e^-8, empty or reversed would leave 0 ... 1.
    if (!(saturation <= 1.0f))
        saturation = 1.0f;
    saturation = std::max(saturation, 0.0f);
    return QColor::fromHsvF(hue, saturation, 1.0f, 1.0f);
}
