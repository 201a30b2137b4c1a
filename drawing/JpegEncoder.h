#pragma once

#include <QByteArray>

class QImage;

// JPEG writing of 32-bit RGB pictures straight from their rows, without the copy into 24-bit rows
// that Qt's writer makes of each: the same library with the same settings, so the same bytes as
// Qt's writer gives for the image (the alpha byte is ignored, as there).
namespace JpegEncoder {

// The JPEG of an RGB32, ARGB32 or ARGB32-premultiplied image at `quality` (0 to 100), its
// resolution in the file header as Qt writes it. Empty for other formats, for images that carry
// texts or a colour space (which Qt's writer puts into the file), and when writing fails: then
// Qt's writer is the one to use.
[[nodiscard]] QByteArray encode(const QImage& image, int quality);

// A picture as JPEG at `quality`, on white (JPEG has no alpha: transparent parts would otherwise
// come out black), written by encode() where it can and by Qt's writer otherwise; empty for a null
// image or when neither can write it.
[[nodiscard]] QByteArray encodeOnWhite(const QImage& image, int quality);

} // namespace JpegEncoder
