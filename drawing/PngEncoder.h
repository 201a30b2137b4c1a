#pragma once

#include <QByteArray>

class QImage;

// PNG writing built for speed on large, mostly empty pictures such as charts: unfiltered rows whose
// runs, repeats of the row above and repeated pixel pairs become deflate matches, and bands of rows
// compressed side by side. The files are larger than the strongest compression makes them; the
// pixels are exactly the image's.
namespace PngEncoder {

// 8-bit RGBA, or RGB for an image without alpha channel or whose every pixel is opaque;
// premultiplied pixels are written unpremultiplied, as every PNG reader expects. Empty for a null image. `threads` bounds how many
// threads, the caller's included, compress bands of the picture; 1 keeps all work on the calling
// thread (the right choice on threads that already run in parallel with others).
[[nodiscard]] QByteArray encode(const QImage& image, int threads = 1);
// The same, leaving every byte of the image's pixels zero (transparent) afterwards: rows are
// cleared while they are still in the cache, for a caller that draws the next picture into the
// same memory.
[[nodiscard]] QByteArray encodeAndClear(QImage& image, int threads = 1);

// The CRC-32 of PNG chunks (and of zlib's crc32, whose start value is 0), continued from `crc`.
[[nodiscard]] quint32 crc32(quint32 crc, const char* data, qsizetype length);

// Threads worth asking for: a few, fewer on a small machine.
[[nodiscard]] int defaultThreadCount();

// The widest vector instructions used from now on: 512 or 256 bits, or 128 for the code that every
// 64-bit x86 processor runs (and other processors); never wider than the processor has. The file is
// the same whatever is used: tests run the narrower code on a machine that has the wider.
void setVectorWidthLimit(int bits);

} // namespace PngEncoder
