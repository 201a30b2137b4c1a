#pragma once

#include <QIcon>
#include <QPainter>
#include <QSizeF>
#include <QString>

// Pictures of the application's resources (":/<bundle>/images/"), found by the file name the code
// uses ("OptionsButton.png"): an SVG of the same base name first, else the PNG with its "@2x" variant,
// so that they stay sharp at every device pixel ratio.
namespace AppImages {

// A null icon when no bundle has the picture.
[[nodiscard]] QIcon iconNamed(const QString& fileName);
// The picture's size in points (the SVG's own size, or the PNG's pixel size); empty when missing.
[[nodiscard]] QSizeF sizeOfImageNamed(const QString& fileName);

// The device pixel ratio a painter really draws at (the target of a redirected widget paint
// included), so pictures are fetched at that resolution.
[[nodiscard]] qreal devicePixelRatio(const QPainter* painter);

} // namespace AppImages
