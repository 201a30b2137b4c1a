/*
 * Holds the fast PNG reader to Qt's reader, with files that libpng writes on the spot from a
 * description. For each kind the tests check whether the fast reader takes it, and that its image
 * and the helper's equal Qt's in pixels and metadata. Files are then damaged byte by byte, and
 * chunks are rebuilt with matching checksums so that errors reach the deeper stages. A null image
 * from the fast reader means the file is left to Qt, which the helper turns to. The last tests
 * cover decoding into an earlier picture's memory and decoding on several threads.
 */
#include "PngDecoder.h"
#include "VTImagesHelper.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QtEndian>

#include <png.h>
#include <zlib.h>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The reference for the comparisons. QImageReader opens the buffer itself and recognises the
// format by content.
QImage decodeWithQt(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return reader.read();
}

// One kind of PNG file, written with libpng.
struct Kind
{
    // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
    // The lists below fill the fields by position, so their order matters.
    std::string name;
    int colourType;
    int depth;
    int width;
    int height;
    bool interlaced = false;
    int filters = PNG_ALL_FILTERS;
    // Extra chunks: "phys" (per meter), "physUnknown" (no unit), "time", "text", "gama", "srgb", "trns".
    std::vector<std::string> chunks = {};
    // Small IDAT chunks: the stream split over many.
    bool manyIdats = false;
    // Whether the fast reader takes it (else Qt reads it).
    bool fast = false;
};

// GoogleTest finds this by its argument's type and prints the name in place of the raw bytes of
// the struct.
void PrintTo(const Kind& kind, std::ostream* os)
{
    *os << kind.name;
}

// Samples per pixel, from which the length of a row follows.
int channels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1; // palette indices
    }
}

bool has(const Kind& kind, const char* chunk)
{
    for (const std::string& c : kind.chunks) {
        if (c == chunk)
            return true;
    }
    return false;
}

// libpng hands back the pointer given to png_set_write_fn, which here is the array that collects
// the file.
void writeToByteArray(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

// Has to be passed although there is nothing to flush: with a null pointer libpng would use its
// own function, which takes the target for a C file.
void flush(png_structp) {}

// Samples that vary smoothly and by noise, so that every filter finds rows it suits, with
// alpha from fully transparent to opaque.
QByteArray pngOfKind(const Kind& kind)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here. The structures are freed and the empty result
    // tells the caller that no file was made.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, writeToByteArray, flush);
    png_set_IHDR(png, info, png_uint_32(kind.width), png_uint_32(kind.height), kind.depth, kind.colourType,
                 kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, kind.filters);
    // A compressed buffer of 64 bytes is written out each time it fills, so the stream is spread
    // over many short IDAT chunks.
    if (kind.manyIdats)
        png_set_compression_buffer_size(png, 64);
    if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
        // As many colours as the depth can index, 16 for depth 4, so no index in the rows lies
        // outside the palette. The colour values simply wrap at 256.
        std::vector<png_color> palette(size_t(1) << kind.depth);
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = png_color{png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5)};
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    }
    // The two directions differ, so exchanged axes would show.
    if (has(kind, "phys"))
        png_set_pHYs(png, info, 5905, 2835, PNG_RESOLUTION_METER);
    if (has(kind, "physUnknown"))
        png_set_pHYs(png, info, 3, 2, PNG_RESOLUTION_UNKNOWN);
    if (has(kind, "time")) {
        png_time time{2020, 5, 17, 12, 30, 0};
        png_set_tIME(png, info, &time);
    }
    if (has(kind, "gama"))
        png_set_gAMA(png, info, 1.0 / 1.8);
    if (has(kind, "srgb"))
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (has(kind, "text")) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Title");
        text.text = const_cast<char*>("Portrait");
        png_set_text(png, info, &text, 1);
    }
    // Marks one colour as transparent for files without an alpha channel.
    if (has(kind, "trns")) {
        png_color_16 colour{0, 7, 7, 7, 7};
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    // The chunks set above go out here, before the rows. Transformations such as the byte swap are
    // set after this call, as libpng expects.
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first, while the rows are filled low byte
    // first.
    if (kind.depth == 16)
        png_set_swap(png); // the rows below are little-endian samples
    const int samples = kind.width * channels(kind.colourType);
    const int sampleBytes = kind.depth == 16 ? 2 : 1;
    const int maximum = (1 << kind.depth) - 1;
    // For depths below 8 this is more than the packed row needs, so one size fits all depths.
    std::vector<png_byte> row(size_t(samples) * size_t(sampleBytes) + 1);
    // Interlaced writing needs the whole picture handed over once for each of the seven passes;
    // libpng picks the pixels that belong to each.
    const int passes = kind.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        // Restarting the noise in each pass repeats the same rows. Otherwise the passes would take
        // their pixels from different pictures.
        unsigned noise = 12345;
        for (int y = 0; y < kind.height; ++y) {
            std::vector<int> values(static_cast<size_t>(samples));
            for (int i = 0; i < samples; ++i) {
                noise = noise * 1103515245u + 12345u;
                const int smooth = (i * 7 + y * 5) % (maximum + 1);
                const int rough = int((noise >> 16) % unsigned(maximum + 1));
                // Rows take turns: noise, a smooth ramp, then the ramp with an eighth of the
                // noise. The remainder keeps values within the depth; for 8 bits, sample 2 of row
                // 1 is (14 + 5) % 256 = 19.
                values[size_t(i)] = (y % 3 == 0) ? rough : (y % 3 == 1 ? smooth : (smooth + rough / 8) % (maximum + 1));
            }
            if (kind.depth < 8) {
                // The packed samples are merged in with OR, so bits of the previous row have to be
                // cleared first.
                std::fill(row.begin(), row.end(), png_byte(0));
                // PNG packs small samples from the high bits down. At depth 2, sample 5 goes to
                // byte 10 / 8 = 1 and is shifted by 8 - 2 - 2 = 4.
                for (int i = 0; i < samples; ++i)
                    row[size_t(i * kind.depth / 8)] |= png_byte(values[size_t(i)] << (8 - kind.depth - (i * kind.depth) % 8));
            } else {
                for (int i = 0; i < samples; ++i) {
                    if (sampleBytes == 1) {
                        row[size_t(i)] = png_byte(values[size_t(i)]);
                    } else {
                        row[size_t(i) * 2] = png_byte(values[size_t(i)] & 0xff);
                        row[size_t(i) * 2 + 1] = png_byte(values[size_t(i)] >> 8);
                    }
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

const std::vector<Kind>& kinds()
{
    // Built once, at the first call, so the list exists whenever the parameterised suite asks for
    // it.
    static const std::vector<Kind> all = [] {
        std::vector<Kind> k;
        const struct
        {
            const char* name;
            int type;
        } types[] = {{"grey", PNG_COLOR_TYPE_GRAY}, {"greyAlpha", PNG_COLOR_TYPE_GRAY_ALPHA}, {"rgb", PNG_COLOR_TYPE_RGB},
                     {"rgba", PNG_COLOR_TYPE_RGB_ALPHA}};
        const struct
        {
            const char* name;
            int filters;
        } filters[] = {{"None", PNG_FILTER_NONE}, {"Sub", PNG_FILTER_SUB}, {"Up", PNG_FILTER_UP},
                       {"Average", PNG_FILTER_AVG}, {"Paeth", PNG_FILTER_PAETH}, {"All", PNG_ALL_FILTERS}};
        // Every 8-bit kind the fast reader takes, with each filter, at odd sizes.
        for (const auto& t : types) {
            for (const auto& f : filters) {
                // The filter's name is joined to the type's, as in "rgbPaeth", which keeps the 24
                // names distinct.
                Kind kind{std::string(t.name) + f.name, t.type, 8, 37, 23};
                kind.filters = f.filters;
                kind.fast = true;
                k.push_back(kind);
            }
        }
        // The positions after the size are interlacing, filters, extra chunks, many IDATs and
        // whether the fast reader takes the file. One pixel and one column test rows with no or
        // hardly any neighbours for the filters to use.
        k.push_back({"rgbOnePixel", PNG_COLOR_TYPE_RGB, 8, 1, 1, false, PNG_ALL_FILTERS, {}, false, true});
        k.push_back({"rgbaOneColumn", PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 40, false, PNG_ALL_FILTERS, {}, false, true});
        k.push_back({"rgbWide", PNG_COLOR_TYPE_RGB, 8, 641, 3, false, PNG_ALL_FILTERS, {}, false, true});
        k.push_back({"rgbManyIdats", PNG_COLOR_TYPE_RGB, 8, 101, 67, false, PNG_ALL_FILTERS, {}, true, true});
        // A resolution or a time chunk does not keep a file from the fast reader.
        k.push_back({"rgbPhysTime", PNG_COLOR_TYPE_RGB, 8, 20, 10, false, PNG_ALL_FILTERS, {"phys", "time"}, false, true});
        k.push_back({"rgbPhysNoUnit", PNG_COLOR_TYPE_RGB, 8, 20, 10, false, PNG_ALL_FILTERS, {"physUnknown"}, false, true});
        // Kinds left to Qt.
        k.push_back({"rgbInterlaced", PNG_COLOR_TYPE_RGB, 8, 37, 23, true});
        k.push_back({"rgbaInterlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, 33, 17, true});
        k.push_back({"rgb16", PNG_COLOR_TYPE_RGB, 16, 37, 23});
        k.push_back({"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 37, 23});
        k.push_back({"grey16", PNG_COLOR_TYPE_GRAY, 16, 37, 23});
        k.push_back({"greyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 37, 23});
        // Depths below 8 are left to Qt for both greys and palettes.
        for (int depth : {1, 2, 4}) {
            k.push_back({depth == 1 ? "grey1" : depth == 2 ? "grey2" : "grey4", PNG_COLOR_TYPE_GRAY, depth, 37, 23});
            k.push_back({depth == 1 ? "palette1" : depth == 2 ? "palette2" : "palette4", PNG_COLOR_TYPE_PALETTE, depth, 37, 23});
        }
        k.push_back({"palette8", PNG_COLOR_TYPE_PALETTE, 8, 37, 23});
        // From here to the text kind, the format itself would suit the fast reader; the one extra
        // chunk is what sends the file to Qt.
        k.push_back({"rgbTransparentColour", PNG_COLOR_TYPE_RGB, 8, 37, 23, false, PNG_ALL_FILTERS, {"trns"}});
        k.push_back({"greyTransparentColour", PNG_COLOR_TYPE_GRAY, 8, 37, 23, false, PNG_ALL_FILTERS, {"trns"}});
        k.push_back({"rgbGamma", PNG_COLOR_TYPE_RGB, 8, 37, 23, false, PNG_ALL_FILTERS, {"gama"}});
        k.push_back({"rgbSrgb", PNG_COLOR_TYPE_RGB, 8, 37, 23, false, PNG_ALL_FILTERS, {"srgb"}});
        k.push_back({"rgbText", PNG_COLOR_TYPE_RGB, 8, 37, 23, false, PNG_ALL_FILTERS, {"text"}});
        return k;
    }();
    return all;
}

// Everything of a decoded image that a caller can see, as Qt's reader sets it.
void expectSameImage(const QImage& expected, const QImage& actual, const std::string& what)
{
    // If just one of the two is null, there is nothing to compare. An assertion ends this function
    // alone, so the calling test goes on.
    ASSERT_EQ(expected.isNull(), actual.isNull()) << what;
    if (expected.isNull())
        return;
    EXPECT_EQ(expected.format(), actual.format()) << what;
    EXPECT_EQ(expected.size(), actual.size()) << what;
    EXPECT_TRUE(expected == actual) << what << ": pixels differ";
    // Comparing two QImages looks at their pixels and not at resolution, text or pixel ratio, so
    // these are compared one by one.
    EXPECT_EQ(expected.dotsPerMeterX(), actual.dotsPerMeterX()) << what;
    EXPECT_EQ(expected.dotsPerMeterY(), actual.dotsPerMeterY()) << what;
    EXPECT_EQ(expected.colorSpace(), actual.colorSpace()) << what;
    EXPECT_EQ(expected.textKeys(), actual.textKeys()) << what;
    EXPECT_EQ(expected.devicePixelRatio(), actual.devicePixelRatio()) << what;
}

// Adds nothing of its own; it ties the parameter type to the test.
class PngDecoderKindTest : public ::testing::TestWithParam<Kind>
{
};

TEST_P(PngDecoderKindTest, GivesWhatQtGivesAndTakesOnlyItsKinds)
{
    const Kind& kind = GetParam();
    const QByteArray data = pngOfKind(kind);
    ASSERT_FALSE(data.isEmpty());
    const QImage qt = decodeWithQt(data);
    ASSERT_FALSE(qt.isNull());
    const QImage fast = PngDecoder::decode(data);
    // Checked in both directions: a kind marked as fast has to be taken, and any other has to be
    // refused.
    EXPECT_EQ(!fast.isNull(), kind.fast);
    if (!fast.isNull())
        expectSameImage(qt, fast, "fast reader");
    // The helper reads every kind, through the fast reader or Qt's.
    expectSameImage(qt, VTImagesHelper::createImageRefFromData(data), "any format");
    expectSameImage(qt, VTImagesHelper::createImageRefFromPNGData(data), "PNG");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngDecoderKindTest, ::testing::ValuesIn(kinds()),
                         [](const ::testing::TestParamInfo<Kind>& info) { return info.param.name; });

// A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum over type and data.
// For a header at 8 with length 13, the sum covers the 17 bytes from 12 and is stored at 29. The
// length is read from the data, so it has to be intact.
void setCrc(QByteArray& data, qsizetype chunkStart)
{
    const quint32 length = qFromBigEndian<quint32>(data.constData() + chunkStart);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData() + chunkStart + 4), uInt(length + 4)));
    qToBigEndian(crc, data.data() + chunkStart + 8 + length);
}

// Where each chunk starts.
std::vector<qsizetype> chunkStarts(const QByteArray& data)
{
    std::vector<qsizetype> starts;
    // The signature takes 8 bytes, and each chunk takes 12 more than its data: a header at 8 with
    // length 13 puts the next chunk at 33. Fewer than 12 bytes left cannot hold a chunk, which
    // ends the walk.
    for (qsizetype at = 8; at + 12 <= data.size();) {
        starts.push_back(at);
        at += 12 + qsizetype(qFromBigEndian<quint32>(data.constData() + at));
    }
    return starts;
}

// Damaged files: whatever the fast reader makes of them, the helper gives what Qt gives, and the
// fast reader never gives an image Qt would not.
void expectLikeQt(const QByteArray& data, const std::string& what)
{
    const QImage qt = decodeWithQt(data);
    const QImage fast = PngDecoder::decode(data);
    // A refusal by the fast reader is fine here; an image that differs from Qt's is not.
    if (!fast.isNull())
        expectSameImage(qt, fast, what + " (fast reader)");
    expectSameImage(qt, VTImagesHelper::createImageRefFromData(data), what);
}

TEST(PngDecoder, DamagedFilesGiveWhatQtGives)
{
    // Qt's reader warns about each damaged file.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Two small pictures, because each byte of the file is damaged and decoded several times. The
    // second spreads its stream over many chunks.
    for (const Kind& kind : {Kind{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 9, 7}, Kind{"rgbManyIdats", PNG_COLOR_TYPE_RGB, 8, 31, 29, false, PNG_ALL_FILTERS, {"phys"}, true}}) {
        const QByteArray good = pngOfKind(kind);
        // If the intact file were refused, the comparisons below could pass without the fast
        // reader doing any work.
        ASSERT_FALSE(PngDecoder::decode(good).isNull());
        // Cut short anywhere.
        for (qsizetype length = 0; length < good.size(); ++length)
            expectLikeQt(good.left(length), kind.name + " cut at " + std::to_string(length));
        // Extra bytes after the end.
        expectLikeQt(good + QByteArray(100, 'x'), kind.name + " with bytes after the end");
        // Any byte changed: chunks whose checksum no longer fits, and the same with checksums made to fit,
        // so that the damage reaches the header, the compressed stream and the filters.
        const std::vector<qsizetype> starts = chunkStarts(good);
        // Starts behind the signature, at the first chunk.
        for (qsizetype at = 8; at < good.size(); ++at) {
            // Flips the lowest bit, the highest bit or all eight.
            for (const char flip : {char(0x01), char(0x80), char(0xff)}) {
                QByteArray bad = good;
                bad[at] = char(bad[at] ^ flip);
                expectLikeQt(bad, kind.name + " byte " + std::to_string(at) + " changed");
                qsizetype chunk = 0;
                // The starts ascend, so the last one not beyond the changed byte is its chunk. The
                // first start is 8, so one is found for each position in the loop.
                for (qsizetype start : starts) {
                    if (start <= at)
                        chunk = start;
                }
                const quint32 length = qFromBigEndian<quint32>(good.constData() + chunk);
                // The checksum is fitted just for changes inside a chunk's data. There the length
                // field is still whole, which the fitting relies on.
                if (at >= chunk + 8 && at < chunk + 8 + qsizetype(length)) {
                    setCrc(bad, chunk);
                    expectLikeQt(bad, kind.name + " byte " + std::to_string(at) + " changed, checksum fitted");
                }
            }
        }
    }
    // The message handler belongs to the whole process, so the former one is put back for the
    // tests that follow.
    qInstallMessageHandler(previous);
}

TEST(PngDecoder, BadFilterTypeAndWrongAmountOfDataAreLeftToQt)
{
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Serves as a frame: its header and end are kept while its image data is replaced.
    const Kind kind{"rgb", PNG_COLOR_TYPE_RGB, 8, 5, 4, false, PNG_FILTER_NONE};
    const QByteArray good = pngOfKind(kind);
    const std::vector<qsizetype> starts = chunkStarts(good);
    // The header comes first, so the image data is expected second and the end chunk third. The
    // assertion confirms the second.
    const qsizetype idat = starts.at(1);
    ASSERT_EQ(good.mid(idat + 4, 4), QByteArray("IDAT"));
    // Four rows of 16 bytes: one for the filter type, then 5 pixels of 3 bytes.
    QByteArray rows(4 * (1 + 5 * 3), '\x10');
    // The fill value is no filter type, so the first byte of each row is set to 0, which means
    // unfiltered.
    for (int y = 0; y < 4; ++y)
        rows[y * 16] = 0;
    // The file with its IDAT made from the given filtered rows.
    auto withRows = [&](const QByteArray& raw) {
        // Goes in as the room available and comes back as the length used, to which the array is
        // then cut.
        uLongf bound = compressBound(uLong(raw.size()));
        QByteArray z(qsizetype(bound), '\0');
        compress2(reinterpret_cast<Bytef*>(z.data()), &bound, reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 6);
        z.truncate(qsizetype(bound));
        QByteArray chunk(4, '\0');
        qToBigEndian(quint32(z.size()), chunk.data());
        // The four zero bytes keep the place of the checksum, which is filled in once the chunk is
        // part of the file.
        chunk += "IDAT" + z + QByteArray(4, '\0');
        QByteArray file = good.left(idat) + chunk + good.mid(starts.at(2));
        setCrc(file, idat);
        return file;
    };
    const QByteArray plain = withRows(rows);
    // The rebuilt file has to decode first. After that, a refusal below comes from the one thing
    // changed and not from the way the file is put together.
    ASSERT_FALSE(PngDecoder::decode(plain).isNull());
    EXPECT_EQ(PngDecoder::decode(plain).pixel(2, 2), qRgb(0x10, 0x10, 0x10));
    QByteArray badFilter = rows;
    // Byte 32 is the filter type of the third row. The types run from 0 to 4, so 5 is the first
    // invalid one.
    badFilter[2 * 16] = 5;
    EXPECT_TRUE(PngDecoder::decode(withRows(badFilter)).isNull());
    expectLikeQt(withRows(badFilter), "filter type 5");
    // 63 bytes where the header calls for 64. The stream itself is complete and its checksum fits,
    // so the amount of data is the one thing wrong.
    EXPECT_TRUE(PngDecoder::decode(withRows(rows.left(rows.size() - 1))).isNull());
    expectLikeQt(withRows(rows.left(rows.size() - 1)), "a byte too few");
    // One byte more than the rows need is refused as well.
    EXPECT_TRUE(PngDecoder::decode(withRows(rows + QByteArray(1, '\0'))).isNull());
    expectLikeQt(withRows(rows + QByteArray(1, '\0')), "a byte too many");
    qInstallMessageHandler(previous);
}

TEST(PngDecoder, OtherFormatsAndNoDataAreNotTaken)
{
    EXPECT_TRUE(PngDecoder::decode(QByteArray()).isNull());
    // A signature with no chunk behind it is not enough.
    EXPECT_TRUE(PngDecoder::decode(QByteArray("\x89PNG\r\n\x1a\n", 8)).isNull());
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "JPEG"));
    EXPECT_TRUE(PngDecoder::decode(jpeg).isNull());
    // The helper still reads the JPEG that the fast reader has just refused.
    EXPECT_FALSE(VTImagesHelper::createImageRefFromData(jpeg).isNull());
}

TEST(PngDecoder, DecodesIntoTheMemoryOfAFittingImage)
{
    const QByteArray first = pngOfKind({"rgb", PNG_COLOR_TYPE_RGB, 8, 40, 30, false, PNG_ALL_FILTERS, {"phys"}});
    const QByteArray second = pngOfKind({"rgbPaeth", PNG_COLOR_TYPE_RGB, 8, 40, 30, false, PNG_FILTER_PAETH});
    const QImage expected = decodeWithQt(second);
    // The test needs two different resolutions; with equal ones, a value left over from the
    // earlier picture would go unnoticed.
    ASSERT_NE(decodeWithQt(first).dotsPerMeterX(), expected.dotsPerMeterX());

    // The earlier picture's memory holds the next one, with the resolution of a file that gives none.
    QImage earlier = PngDecoder::decode(first);
    const uchar* memory = earlier.constBits();
    // Moving leaves the picture with a single owner, which is what allows its memory to be written
    // over.
    QImage next = PngDecoder::decode(second, std::move(earlier));
    // The same address shows that the pixels were decoded in place.
    EXPECT_EQ(next.constBits(), memory);
    expectSameImage(expected, next, "into an earlier picture");
    next = VTImagesHelper::createImageRefFromDataReusing(second, std::move(next));
    EXPECT_EQ(next.constBits(), memory);
    expectSameImage(expected, next, "through the helper");

    // Memory that is shared, of another size or format, or with more than pixels is left alone.
    QImage shared = PngDecoder::decode(first);
    // A second owner of the same pixels. They must not be overwritten, or this image would change
    // as well.
    const QImage copy = shared;
    // A deep copy with memory of its own, kept to compare with afterwards.
    const QImage before = copy.copy();
    expectSameImage(expected, PngDecoder::decode(second, shared), "shared");
    EXPECT_TRUE(copy == before);
    // Text, colour space and pixel ratio would otherwise pass from the old picture to the new one;
    // the comparison covers all three.
    QImage withText = PngDecoder::decode(first);
    withText.setText(QStringLiteral("Title"), QStringLiteral("Portrait"));
    expectSameImage(expected, PngDecoder::decode(second, withText), "with a text");
    QImage withColourSpace = PngDecoder::decode(first);
    withColourSpace.setColorSpace(QColorSpace(QColorSpace::SRgb));
    expectSameImage(expected, PngDecoder::decode(second, withColourSpace), "with a colour space");
    QImage withRatio = PngDecoder::decode(first);
    withRatio.setDevicePixelRatio(2);
    expectSameImage(expected, PngDecoder::decode(second, withRatio), "with a device pixel ratio");
    // One column too wide, then the right size in a format with alpha: neither fits an RGB picture
    // of 40 by 30.
    expectSameImage(expected, PngDecoder::decode(second, QImage(41, 30, QImage::Format_RGB32)), "other size");
    expectSameImage(expected, PngDecoder::decode(second, QImage(40, 30, QImage::Format_ARGB32)), "other format");
    // A picture the fast reader does not take is Qt's, whatever is offered.
    const QByteArray interlaced = pngOfKind({"rgbInterlaced", PNG_COLOR_TYPE_RGB, 8, 40, 30, true});
    expectSameImage(decodeWithQt(interlaced), VTImagesHelper::createImageRefFromDataReusing(interlaced, PngDecoder::decode(first)), "interlaced");
}

TEST(PngDecoder, ReadsOnManyThreadsAtOnce)
{
    const QByteArray data = pngOfKind({"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, 300, 200});
    const QImage expected = decodeWithQt(data);
    std::vector<std::thread> threads;
    // Six threads count into this, so it has to be atomic. They count matches, and the one check
    // is made after they have ended.
    std::atomic<int> same{0};
    for (int t = 0; t < 6; ++t) {
        // The threads share the file and the expected image by reference and just read them; both
        // outlive the threads, which are joined below.
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (PngDecoder::decode(data) == expected)
                    ++same;
            }
        });
    }
    // Joining has to come before the count is read and before the vector is destroyed, as
    // destroying a running std::thread ends the program.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(same.load(), 6 * 20);
}

} // namespace
