#include "PngDecoder.h"

#include <QColorSpace>

#include <libdeflate.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Larger pictures go to Qt, whose reader weighs them against its allocation limit.
constexpr qint64 kMostPixels = qint64(1) << 25;

constexpr uint32_t chunkType(const char (&name)[5])
{
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8
        | uint32_t(uint8_t(name[3]));
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* threadDecompressor()
{
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(libdeflate_alloc_decompressor());
    return decompressor.get();
}

// The inflated rows, kept per thread between pictures so that their pages stay mapped; a very large
// picture's buffer is given back afterwards.
class RowBuffer
{
public:
    uint8_t* get(size_t bytes)
    {
        if (m_size < bytes) {
            // Not cleared: the inflater writes every byte that is read.
            m_bytes.reset(new uint8_t[bytes]);
            m_size = bytes;
        }
        return m_bytes.get();
    }
    void release()
    {
        if (m_size > (size_t(8) << 20)) {
            m_bytes.reset();
            m_size = 0;
        }
    }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size = 0;
};

RowBuffer& threadRowBuffer()
{
    thread_local RowBuffer buffer;
    return buffer;
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The filters that predict from the pixel to the left run pixel by pixel, the left and upper left
// samples held in locals rather than read back from the row just written.
template<int Bpp, typename Predict>
void unfilterLeftToRight(uint8_t* row, const uint8_t* prior, size_t length, Predict predict)
{
    uint8_t left[Bpp] = {};
    uint8_t upperLeft[Bpp] = {};
    for (size_t i = 0; i < length; i += Bpp) {
#pragma GCC unroll 4
        for (int c = 0; c < Bpp; ++c) {
            const uint8_t up = prior[i + size_t(c)];
            const auto value = uint8_t(row[i + size_t(c)] + predict(left[c], up, upperLeft[c]));
            row[i + size_t(c)] = value;
            left[c] = value;
            upperLeft[c] = up;
        }
    }
}

// Undoes a row's filter in place; `prior` is the unfiltered row above (zeros for the first).
template<int Bpp>
bool unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t length)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        unfilterLeftToRight<Bpp>(row, prior, length, [](int a, int, int) { return a; });
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        unfilterLeftToRight<Bpp>(row, prior, length, [](int a, int b, int) { return (a + b) >> 1; });
        return true;
    case 4:
        unfilterLeftToRight<Bpp>(row, prior, length, [](int a, int b, int c) { return paeth(a, b, c); });
        return true;
    default:
        return false;
    }
}

#if defined(__x86_64__)
// Four pixels at a time: a byte shuffle puts the samples in place, an OR sets the opaque alpha.
// Gives how many pixels it converted.
__attribute__((target("ssse3"))) int convertFast(const uint8_t* row, uint32_t* out, int width, int bpp)
{
    int x = 0;
    if (bpp == 3) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
        // Each load takes 16 bytes, 4 more than the 4 pixels it converts.
        for (; x + 6 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(x) * 3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(v, order), opaque));
        }
    } else if (bpp == 4) {
        const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        for (; x + 4 <= width; x += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + size_t(x) * 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(v, order));
        }
    }
    return x;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

// One unfiltered row into a scan line of the format Qt's reader gives for the colour type.
template<int Bpp>
void convert(const uint8_t* row, uchar* line, int width)
{
    if constexpr (Bpp == 1) {
        std::memcpy(line, row, size_t(width));
    } else {
        auto* out = reinterpret_cast<uint32_t*>(line);
        int x = 0;
#if defined(__x86_64__)
        if (Bpp != 2 && hasSsse3()) {
            x = convertFast(row, out, width, Bpp);
            row += size_t(x) * Bpp;
        }
#endif
        for (; x < width; ++x, row += Bpp) {
            if constexpr (Bpp == 2)
                out[x] = uint32_t(row[1]) << 24 | uint32_t(row[0]) * 0x010101u;
            else if constexpr (Bpp == 3)
                out[x] = 0xff000000u | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
            else
                out[x] = uint32_t(row[3]) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
        }
    }
}

template<int Bpp>
bool unfilterInto(uint8_t* rows, QImage& image)
{
    const int width = image.width();
    const size_t length = size_t(width) * Bpp;
    const std::vector<uint8_t> zeros(length, 0);
    const uint8_t* prior = zeros.data();
    for (int y = 0; y < image.height(); ++y) {
        uint8_t* row = rows + size_t(y) * (length + 1);
        if (!unfilter<Bpp>(row[0], row + 1, prior, length))
            return false;
        convert<Bpp>(row + 1, image.scanLine(y), width);
        prior = row + 1;
    }
    return true;
}

} // namespace

QImage PngDecoder::decode(const QByteArray& data)
{
    return decode(data, QImage());
}

QImage PngDecoder::decode(const QByteArray& data, QImage reuse)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const size_t size = size_t(data.size());
    if (size < 8 || std::memcmp(bytes, signature, 8) != 0)
        return {};

    uint32_t width = 0;
    uint32_t height = 0;
    int bpp = 0;
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
    bool seenPhys = false;
    bool seenIend = false;
    // Where the IDAT chunks' data lie; they must follow one another.
    std::vector<std::pair<const uint8_t*, size_t>> idat;
    bool idatEnded = false;
    size_t compressedBytes = 0;

    size_t at = 8;
    for (bool first = true; !seenIend; first = false) {
        if (size - at < 12)
            return {};
        const uint32_t length = bigEndian32(bytes + at);
        if (length > uint32_t(INT_MAX) || size - at - 12 < length)
            return {};
        const uint32_t type = bigEndian32(bytes + at + 4);
        const uint8_t* body = bytes + at + 8;
        if (uint32_t(libdeflate_crc32(0, bytes + at + 4, length + 4)) != bigEndian32(body + length))
            return {};
        at += 12 + size_t(length);
        if (first != (type == chunkType("IHDR")))
            return {};
        if (type != chunkType("IDAT") && !idat.empty())
            idatEnded = true;
        switch (type) {
        case chunkType("IHDR"): {
            if (length != 13)
                return {};
            width = bigEndian32(body);
            height = bigEndian32(body + 4);
            const uint8_t depth = body[8];
            const uint8_t colourType = body[9];
            // Compression and filter method 0, not interlaced.
            if (width == 0 || height == 0 || width > 65535 || height > 65535 || qint64(width) * height > kMostPixels
                || depth != 8 || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return {};
            switch (colourType) {
            case 0: bpp = 1; break;
            case 2: bpp = 3; break;
            case 4: bpp = 2; break;
            case 6: bpp = 4; break;
            default: return {};
            }
            break;
        }
        case chunkType("pHYs"):
            if (length != 9 || seenPhys || !idat.empty())
                return {};
            seenPhys = true;
            // Qt takes only a resolution in pixels per meter.
            if (body[8] == 1) {
                const uint32_t x = bigEndian32(body);
                const uint32_t y = bigEndian32(body + 4);
                if (x > uint32_t(INT_MAX) || y > uint32_t(INT_MAX))
                    return {};
                dotsPerMeterX = int(x);
                dotsPerMeterY = int(y);
            } else if (body[8] != 0) {
                return {};
            }
            break;
        case chunkType("tIME"):
            if (length != 7)
                return {};
            break;
        case chunkType("IDAT"):
            if (idatEnded)
                return {};
            idat.emplace_back(body, length);
            compressedBytes += length;
            break;
        case chunkType("IEND"):
            if (length != 0 || idat.empty())
                return {};
            seenIend = true;
            break;
        default:
            // Colour spaces, texts, palettes and chunks of other kinds are Qt's to read.
            return {};
        }
    }

    // The image data as one zlib stream, which must fill the rows exactly and end with the last IDAT.
    const size_t rowsBytes = size_t(height) * (size_t(width) * size_t(bpp) + 1);
    std::vector<uint8_t> joined;
    const uint8_t* stream = idat.front().first;
    if (idat.size() > 1) {
        joined.reserve(compressedBytes);
        for (const auto& [start, length] : idat)
            joined.insert(joined.end(), start, start + length);
        stream = joined.data();
    }
    RowBuffer& buffer = threadRowBuffer();
    uint8_t* rows = buffer.get(rowsBytes);
    size_t consumed = 0;
    size_t produced = 0;
    const libdeflate_result result
        = libdeflate_zlib_decompress_ex(threadDecompressor(), stream, compressedBytes, rows, rowsBytes, &consumed, &produced);
    if (result != LIBDEFLATE_SUCCESS || consumed != compressedBytes || produced != rowsBytes) {
        buffer.release();
        return {};
    }

    const QImage::Format format = bpp == 1 ? QImage::Format_Grayscale8 : bpp == 3 ? QImage::Format_RGB32 : QImage::Format_ARGB32;
    QImage image;
    if (reuse.width() == int(width) && reuse.height() == int(height) && reuse.format() == format && reuse.isDetached()
        && reuse.textKeys().isEmpty() && !reuse.colorSpace().isValid() && reuse.offset().isNull() && reuse.devicePixelRatio() == 1.0) {
        image = std::move(reuse);
        // The resolution a new image has, for a file that gives none.
        const QImage fresh(1, 1, format);
        image.setDotsPerMeterX(fresh.dotsPerMeterX());
        image.setDotsPerMeterY(fresh.dotsPerMeterY());
    } else {
        image = QImage(int(width), int(height), format);
    }
    bool unfiltered = false;
    if (!image.isNull()) {
        switch (bpp) {
        case 1: unfiltered = unfilterInto<1>(rows, image); break;
        case 2: unfiltered = unfilterInto<2>(rows, image); break;
        case 3: unfiltered = unfilterInto<3>(rows, image); break;
        default: unfiltered = unfilterInto<4>(rows, image); break;
        }
    }
    buffer.release();
    if (!unfiltered)
        return {};
    if (dotsPerMeterX > 0)
        image.setDotsPerMeterX(dotsPerMeterX);
    if (dotsPerMeterY > 0)
        image.setDotsPerMeterY(dotsPerMeterY);
    return image;
}
