#include "JpegEncoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtGlobal>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void noMessage(j_common_ptr) {}

// The state that must survive a jump out of the library.
struct Compression
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<quint32> onWhiteRow; // one row of a picture put on white
    ~Compression()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// A premultiplied pixel over opaque white, as QPainter's source-over gives it: each colour plus the
// white that shows through (premultiplied colours never exceed the alpha, so nothing overflows).
inline quint32 onWhite(quint32 premultiplied)
{
    const quint32 through = 255u - (premultiplied >> 24);
    return (premultiplied + (through << 16) + (through << 8) + through) | 0xff000000u;
}

// Row `y` as the library reads it: the image's own, or for a picture with transparent parts the row
// put on white in `onWhiteRow` (one row, instead of a white copy of the whole picture).
JSAMPROW rowToWrite(const QImage& image, int y, bool putOnWhite, std::vector<quint32>& onWhiteRow)
{
    // The library only reads the rows.
    auto* source = const_cast<JSAMPROW>(image.constScanLine(y));
    if (!putOnWhite)
        return source;
    const auto* pixels = reinterpret_cast<const quint32*>(source);
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (std::size_t x = 0; x < onWhiteRow.size(); ++x)
        onWhiteRow[x] = onWhite(premultiplied ? pixels[x] : qPremultiply(pixels[x]));
    return reinterpret_cast<JSAMPROW>(onWhiteRow.data());
}

bool compress(Compression& c, const QImage& image, int quality, bool putOnWhite, QSize dotsPerMeter)
{
    c.info.err = jpeg_std_error(&c.errors.manager);
    c.errors.manager.error_exit = errorExit;
    c.errors.manager.output_message = noMessage;
    if (setjmp(c.errors.jump))
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = JDIMENSION(image.width());
    c.info.image_height = JDIMENSION(image.height());
    c.info.input_components = 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    c.info.in_color_space = JCS_EXT_BGRX;
#else
    c.info.in_color_space = JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&c.info);
    // The resolution in whichever unit holds it more exactly, as Qt's writer chooses.
    const int dpmX = dotsPerMeter.width();
    const int dpmY = dotsPerMeter.height();
    const double diffInch = std::abs(dpmX * 2.54 / 100. - qRound(dpmX * 2.54 / 100.)) + std::abs(dpmY * 2.54 / 100. - qRound(dpmY * 2.54 / 100.));
    const double diffCm = (std::abs(dpmX / 100. - qRound(dpmX / 100.)) + std::abs(dpmY / 100. - qRound(dpmY / 100.))) * 2.54;
    if (diffInch < diffCm) {
        c.info.density_unit = 1;
        c.info.X_density = UINT16(qRound(dpmX * 2.54 / 100.));
        c.info.Y_density = UINT16(qRound(dpmY * 2.54 / 100.));
    } else {
        c.info.density_unit = 2;
        c.info.X_density = UINT16((dpmX + 50) / 100);
        c.info.Y_density = UINT16((dpmY + 50) / 100);
    }
    jpeg_set_quality(&c.info, quality, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    if (putOnWhite)
        c.onWhiteRow.resize(std::size_t(image.width()));
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = rowToWrite(image, int(c.info.next_scanline), putOnWhite, c.onWhiteRow);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// Whether every pixel of a 32-bit image is opaque: then its colour bytes are what painting it over
// anything gives.
bool isOpaque(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32)
        return false;
    // Row by row, all pixels ANDed: the alpha of the result is 255 only when every one's is. The
    // sizes are read once: the loop's stores could otherwise be the image's own fields.
    const int width = image.width();
    const int height = image.height();
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb all = 0xffffffffu;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if (qAlpha(all) != 255)
            return false;
    }
    return true;
}

QByteArray encodeRows(const QImage& image, int quality, bool putOnWhite)
{
    if (image.isNull() || quality < 0 || quality > 100)
        return {};
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
        && image.format() != QImage::Format_ARGB32_Premultiplied)
        return {};
    QSize dotsPerMeter(image.dotsPerMeterX(), image.dotsPerMeterY());
    // Qt's writer would carry text and a colour space along. A picture with them put on white is
    // written as it is painted into a plain image: without them, and with a plain image's resolution.
    if (!image.textKeys().isEmpty() || image.colorSpace().isValid()) {
        if (!putOnWhite)
            return {};
        static const QImage plain(1, 1, QImage::Format_RGB32);
        dotsPerMeter = QSize(plain.dotsPerMeterX(), plain.dotsPerMeterY());
    }
    Compression c;
    // RGB32 is opaque whatever its fourth byte holds: its rows are written as they are.
    if (!compress(c, image, quality, putOnWhite && image.hasAlphaChannel(), dotsPerMeter) || !c.buffer)
        return {};
    return QByteArray(reinterpret_cast<const char*>(c.buffer), qsizetype(c.size));
}

} // namespace

QByteArray JpegEncoder::encode(const QImage& image, int quality)
{
    return encodeRows(image, quality, false);
}

QByteArray JpegEncoder::encodeOnWhite(const QImage& image, int quality)
{
    if (image.isNull())
        return {};
    // An opaque picture (most are) covers the white whole: its own rows are written, read as RGB32
    // (whose fourth byte the writers pass over).
    QImage flat;
    if (isOpaque(image)) {
        flat = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), QImage::Format_RGB32);
    } else if (QByteArray data = encodeRows(image, quality, true); !data.isEmpty()) {
        return data;
    } else {
        flat = QImage(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }
    QByteArray data = encode(flat, quality);
    if (!data.isEmpty())
        return data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(quality);
    if (!writer.write(flat))
        return {};
    return data;
}
