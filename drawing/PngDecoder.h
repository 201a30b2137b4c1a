#pragma once

#include <QByteArray>
#include <QImage>

// PNG reading for the kinds nearly all stored pictures are (8 bits a sample, grey, grey with alpha,
// RGB or RGBA, not interlaced), several times faster than Qt's reader: the whole stream inflated at
// once and the rows unfiltered straight into the image. It gives exactly what Qt's reader gives
// (format, pixels, dots per meter) and takes only files whose chunks it fully understands; anything
// else (other kinds, colour profiles, texts, any damage or doubt) is left to Qt.
namespace PngDecoder {

// The decoded image; null when the data is not a PNG this reader takes, in which case Qt's reader
// is to decide (it may read it, or report the fault).
[[nodiscard]] QImage decode(const QByteArray& data);
// The same, decoded into the memory of `reuse` when that is an image of the picture's size and
// format that nothing else shares and that carries nothing beyond pixels and resolution (as an
// earlier picture of the same kind leaves it); else into new memory. For a series of pictures:
// new memory is handed out as pages that cost more to fault in than the picture to decode.
[[nodiscard]] QImage decode(const QByteArray& data, QImage reuse);

} // namespace PngDecoder
