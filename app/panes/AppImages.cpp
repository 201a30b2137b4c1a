#include "panes/AppImages.h"

#include "foundation/ResourceBundles.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPaintEngine>
#include <QSvgRenderer>

namespace {

QString baseName(const QString& fileName)
{
    const QFileInfo info(fileName);
    return info.completeBaseName();
}

QString svgPath(const QString& fileName)
{
    return ResourceBundles::pathForResource(baseName(fileName), QStringLiteral("svg"), QStringLiteral("images"));
}

QString pngPath(const QString& fileName, bool doubleSize)
{
    const QString name = baseName(fileName) + (doubleSize ? QStringLiteral("@2x") : QString());
    return ResourceBundles::pathForResource(name, QStringLiteral("png"), QStringLiteral("images"));
}

} // namespace

QIcon AppImages::iconNamed(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString svg = svgPath(fileName);
    if (!svg.isEmpty())
        return QIcon(svg);
    const QString png = pngPath(fileName, false);
    if (png.isEmpty())
        return {};
    QIcon icon(png);
    const QString png2 = pngPath(fileName, true);
    if (!png2.isEmpty())
        icon.addFile(png2);
    return icon;
}

QSizeF AppImages::sizeOfImageNamed(const QString& fileName)
{
    if (fileName.isEmpty())
        return {};
    const QString svg = svgPath(fileName);
    if (!svg.isEmpty())
        return QSizeF(QSvgRenderer(svg).defaultSize());
    const QString png = pngPath(fileName, false);
    if (png.isEmpty())
        return {};
    return QSizeF(QImageReader(png).size());
}

qreal AppImages::devicePixelRatio(const QPainter* painter)
{
    if (!painter)
        return 1;
    if (const QPaintEngine* engine = painter->paintEngine())
        if (const QPaintDevice* device = engine->paintDevice())
            return device->devicePixelRatioF();
    return painter->device() ? painter->device()->devicePixelRatioF() : 1;
}
