#include "model/Person.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/ResourceBundles.h"
#include "foundation/UserDefaults.h"

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#ifdef GENORRA_HAVE_VANTORO
#include "VTImagesHelper.h"
#endif

namespace {

struct GenderIconCache
{
    QMutex mutex;
    QImage icon[2];
    qint64 iconType[2] = {-1, -1};
    QColor color[2];
};

GenderIconCache& iconCache()
{
    static GenderIconCache c;
    return c;
}

#ifndef GENORRA_HAVE_VANTORO
float luminosity(float r, float g, float b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}

// Without the drawing library: the "color" blend, hue and saturation of `color`, luminosity of each pixel, kept inside the
// image's own alpha.
QImage colorizedImage(const QImage& source, const QColor& color)
{
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    if (!color.isValid())
        return image;
    const QColor rgb = color.toRgb();
    const float cr = float(rgb.redF()), cg = float(rgb.greenF()), cb = float(rgb.blueF());
    const float colorLum = luminosity(cr, cg, cb);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0)
                continue;
            const float pr = qRed(pixel) / 255.0f, pg = qGreen(pixel) / 255.0f, pb = qBlue(pixel) / 255.0f;
            const float d = luminosity(pr, pg, pb) - colorLum;
            float r = cr + d, g = cg + d, b = cb + d;
            // Clip back into gamut around the luminosity, as the blend mode defines it.
            const float l = luminosity(r, g, b);
            const float n = std::min({r, g, b});
            const float m = std::max({r, g, b});
            if (n < 0.0f) {
                r = l + (r - l) * l / (l - n);
                g = l + (g - l) * l / (l - n);
                b = l + (b - l) * l / (l - n);
            }
            if (m > 1.0f) {
                r = l + (r - l) * (1.0f - l) / (m - l);
                g = l + (g - l) * (1.0f - l) / (m - l);
                b = l + (b - l) * (1.0f - l) / (m - l);
            }
            // Partly covered pixels keep part of the original colour.
            const float coverage = alpha / 255.0f;
            auto mix = [coverage](float blended, float original) {
                return qBound(0, int(std::lround((blended * coverage + original * (1.0f - coverage)) * 255.0f)), 255);
            };
            line[x] = qRgba(mix(r, pr), mix(g, pg), mix(b, pb), alpha);
        }
    }
    return image;
}
#endif

} // namespace

QColor Person::genderColorForGender(bool female)
{
    return female ? CommonColorsHelper::womanColor() : CommonColorsHelper::manColor();
}

QImage Person::genderIconForGender(bool female)
{
    const qint64 type = UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("genderSymbols"));
    const QColor color = genderColorForGender(female);
    const int g = female ? 1 : 0;

    GenderIconCache& c = iconCache();
    QMutexLocker lock(&c.mutex);
    if (!c.icon[g].isNull() && c.iconType[g] == type && c.color[g] == color)
        return c.icon[g];
    c.iconType[g] = type;
    c.color[g] = color;

    QString name;
    if (type == 0)
        name = QStringLiteral("EmptyBlob.png");
    else if (type == 1)
        name = female ? QStringLiteral("WomanSymbol.png") : QStringLiteral("ManSymbol.png");
    else
        return {};
#ifdef GENORRA_HAVE_VANTORO
    const QImage source = VTImagesHelper::createImageRefFromFileName(QStringLiteral("images/") + name);
    if (source.isNull())
        return {};
    c.icon[g] = VTImagesHelper::createColorizedImage(source, color);
#else
    const QImage source(ResourceBundles::pathForResource(name, {}, QStringLiteral("images")));
    if (source.isNull())
        return {};
    c.icon[g] = colorizedImage(source, color);
#endif
    return c.icon[g];
}
