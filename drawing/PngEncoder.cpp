#include "PngEncoder.h"

#include <QColorSpace>
#include <QImage>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

// The compressed data is deflate written here rather than by zlib: after PNG's row filter a chart is
// mostly runs of zero bytes, which a scan a word at a time finds far faster than a general match
// finder, and whatever is not a run goes out as Huffman-coded literals. zlib still gives the
// checksums.

namespace {

// Enough rows per band that its block headers cost nothing, few enough that a few threads share a
// chart's picture evenly.
constexpr qsizetype kBandBytes = qsizetype(1) << 20;
// A block's Huffman codes follow the picture's content from block to block.
constexpr size_t kBlockTokens = size_t(1) << 16;
// Zero runs shorter than this cost less as literals than as a match.
constexpr qsizetype kMinimumRun = 6;
constexpr uint32_t kAdlerBase = 65521;

enum : uchar { kFilterSub = 1, kFilterUp = 2 };

// ---- Deflate tables (RFC 1951) ----

constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaximumCodeBits = 15;
constexpr int kMaximumCodeLengthBits = 7;
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct LengthCode
{
    uint16_t symbol = 0;
    uint8_t extraBits = 0;
    uint16_t extraValue = 0;
};

struct LengthTable
{
    LengthCode codes[259];
    LengthTable()
    {
        constexpr int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        constexpr int extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int symbol = 0; symbol < 29; ++symbol) {
            const int last = symbol == 28 ? 258 : std::min(base[symbol] + (1 << extra[symbol]) - 1, 257);
            for (int length = base[symbol]; length <= last; ++length)
                codes[length] = {uint16_t(257 + symbol), uint8_t(extra[symbol]), uint16_t(length - base[symbol])};
        }
    }
};

const LengthTable& lengthTable()
{
    static const LengthTable table;
    return table;
}

// Code lengths of at most `limit` bits for the symbols of non-zero frequency; at least two symbols
// must have one. Frequencies are flattened until the longest code fits.
void huffmanLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths)
{
    std::vector<uint32_t> weights(frequencies, frequencies + count);
    for (;;) {
        struct Node
        {
            uint64_t weight;
            int index;
        };
        auto heavier = [](const Node& a, const Node& b) { return a.weight > b.weight || (a.weight == b.weight && a.index > b.index); };
        std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
        std::vector<int> parent(size_t(2 * count), -1);
        for (int i = 0; i < count; ++i)
            if (weights[size_t(i)] > 0)
                queue.push({weights[size_t(i)], i});
        int next = count;
        while (queue.size() > 1) {
            const Node a = queue.top();
            queue.pop();
            const Node b = queue.top();
            queue.pop();
            parent[size_t(a.index)] = next;
            parent[size_t(b.index)] = next;
            queue.push({a.weight + b.weight, next++});
        }
        int longest = 0;
        for (int i = 0; i < count; ++i) {
            int depth = 0;
            if (weights[size_t(i)] > 0)
                for (int p = parent[size_t(i)]; p >= 0; p = parent[size_t(p)])
                    ++depth;
            lengths[i] = uint8_t(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= limit)
            return;
        for (uint32_t& w : weights)
            if (w > 0)
                w = (w + 1) / 2;
    }
}

// Canonical codes, bit-reversed because deflate sends Huffman codes first bit first while the bit
// writer fills bytes from the low end.
void canonicalCodes(const uint8_t* lengths, int count, uint16_t* codes)
{
    int lengthCount[kMaximumCodeBits + 1] = {};
    for (int i = 0; i < count; ++i)
        ++lengthCount[lengths[i]];
    lengthCount[0] = 0;
    int nextCode[kMaximumCodeBits + 1] = {};
    int code = 0;
    for (int bits = 1; bits <= kMaximumCodeBits; ++bits) {
        code = (code + lengthCount[bits - 1]) << 1;
        nextCode[bits] = code;
    }
    for (int i = 0; i < count; ++i) {
        const int length = lengths[i];
        if (length == 0) {
            codes[i] = 0;
            continue;
        }
        int value = nextCode[length]++;
        int reversed = 0;
        for (int b = 0; b < length; ++b) {
            reversed = (reversed << 1) | (value & 1);
            value >>= 1;
        }
        codes[i] = uint16_t(reversed);
    }
}

class BitWriter
{
public:
    explicit BitWriter(QByteArray* out) : m_out(out), m_data(out->data()) {}

    void reserve(qsizetype moreBytes)
    {
        if (m_out->size() - m_used < moreBytes + 16) {
            m_out->resize(std::max<qsizetype>(m_out->size() * 3 / 2, m_used + moreBytes + 16));
            m_data = m_out->data();
        }
    }
    void appendByte(uchar byte)
    {
        reserve(1);
        m_data[m_used++] = char(byte);
    }
    // `bits` at most 32; the caller has reserved room.
    void put(uint32_t value, int bits)
    {
        m_buffer |= uint64_t(value) << m_bits;
        m_bits += bits;
        if (m_bits >= 32) {
            const quint32 word = qToLittleEndian(quint32(m_buffer));
            std::memcpy(m_data + m_used, &word, 4);
            m_used += 4;
            m_buffer >>= 32;
            m_bits -= 32;
        }
    }
    void alignToByte()
    {
        reserve(8);
        while (m_bits > 0) {
            m_data[m_used++] = char(m_buffer & 0xff);
            m_buffer >>= 8;
            m_bits = std::max(0, m_bits - 8);
        }
        m_buffer = 0;
    }
    qsizetype used() const { return m_used; }
    void setUsed(qsizetype used) { m_used = used; }

private:
    QByteArray* m_out;
    char* m_data;
    qsizetype m_used = 0;
    uint64_t m_buffer = 0;
    int m_bits = 0;
};

// Literals are byte values; a match of `length` zero bytes at distance 1 has bit 31 set.
constexpr uint32_t kMatchFlag = 0x80000000u;

class DeflateWriter
{
public:
    DeflateWriter(QByteArray* out, std::vector<uint32_t>& tokens) : m_bits(out), m_tokens(tokens)
    {
        m_tokens.clear();
    }

    BitWriter& bits() { return m_bits; }

    void literal(uchar byte)
    {
        m_tokens.push_back(byte);
        ++m_frequencies[byte];
        m_previous = byte;
    }
    // `n` zero bytes.
    void zeros(qsizetype n)
    {
        if (n < kMinimumRun) {
            for (qsizetype i = 0; i < n; ++i)
                literal(0);
            return;
        }
        if (m_previous != 0) {
            literal(0);
            --n;
        }
        const LengthTable& table = lengthTable();
        while (n >= 3) {
            qsizetype length = std::min<qsizetype>(n, 258);
            if (n - length == 1 || n - length == 2)
                length -= 3;
            m_tokens.push_back(kMatchFlag | uint32_t(length));
            ++m_frequencies[table.codes[length].symbol];
            n -= length;
        }
        for (; n > 0; --n)
            literal(0);
        m_previous = 0;
    }
    bool blockFull() const { return m_tokens.size() >= kBlockTokens; }

    void writeBlock(bool final)
    {
        uint32_t frequencies[kLiteralLengthSymbols];
        std::copy(std::begin(m_frequencies), std::end(m_frequencies), frequencies);
        frequencies[kEndOfBlock] = 1;
        if (std::count_if(std::begin(frequencies), std::end(frequencies), [](uint32_t f) { return f > 0; }) < 2)
            frequencies[0] = std::max<uint32_t>(frequencies[0], 1);
        uint8_t lengths[kLiteralLengthSymbols + 1];
        huffmanLengths(frequencies, kLiteralLengthSymbols, kMaximumCodeBits, lengths);
        uint16_t codes[kLiteralLengthSymbols];
        canonicalCodes(lengths, kLiteralLengthSymbols, codes);
        int literalCount = kLiteralLengthSymbols;
        while (literalCount > 257 && lengths[literalCount - 1] == 0)
            --literalCount;
        // Every match is at distance 1: one distance code, sent as one bit.
        lengths[literalCount] = 1;
        const int lengthCount = literalCount + 1;

        // The code lengths, run-length coded with symbols 16 (repeat), 17 and 18 (zeros).
        struct LengthSymbol
        {
            uint8_t symbol;
            uint8_t extra;
        };
        std::vector<LengthSymbol> lengthSymbols;
        uint32_t lengthFrequencies[kCodeLengthSymbols] = {};
        auto push = [&](uint8_t symbol, uint8_t extra) {
            lengthSymbols.push_back({symbol, extra});
            ++lengthFrequencies[symbol];
        };
        for (int i = 0; i < lengthCount;) {
            const uint8_t value = lengths[i];
            int run = 1;
            while (i + run < lengthCount && lengths[i + run] == value)
                ++run;
            i += run;
            if (value == 0) {
                while (run >= 11) {
                    const int n = std::min(run, 138);
                    push(18, uint8_t(n - 11));
                    run -= n;
                }
                if (run >= 3) {
                    push(17, uint8_t(run - 3));
                    run = 0;
                }
            } else {
                push(value, 0);
                --run;
                while (run >= 3) {
                    const int n = std::min(run, 6);
                    push(16, uint8_t(n - 3));
                    run -= n;
                }
            }
            for (; run > 0; --run)
                push(value, 0);
        }
        if (std::count_if(std::begin(lengthFrequencies), std::end(lengthFrequencies), [](uint32_t f) { return f > 0; }) < 2)
            ++lengthFrequencies[lengthFrequencies[0] > 0 ? 1 : 0];
        uint8_t lengthLengths[kCodeLengthSymbols];
        huffmanLengths(lengthFrequencies, kCodeLengthSymbols, kMaximumCodeLengthBits, lengthLengths);
        uint16_t lengthCodes[kCodeLengthSymbols];
        canonicalCodes(lengthLengths, kCodeLengthSymbols, lengthCodes);
        int orderCount = kCodeLengthSymbols;
        while (orderCount > 4 && lengthLengths[kCodeLengthOrder[orderCount - 1]] == 0)
            --orderCount;

        // Room for the block: a header of at most 19 * 3 + 287 * 14 bits, at most 15 + 5 + 1 bits a
        // token, the end code.
        m_bits.reserve(qsizetype(1024 + m_tokens.size() * 3));
        m_bits.put(final ? 1 : 0, 1);
        m_bits.put(2, 2); // dynamic Huffman codes
        m_bits.put(uint32_t(literalCount - 257), 5);
        m_bits.put(0, 5); // one distance code
        m_bits.put(uint32_t(orderCount - 4), 4);
        for (int i = 0; i < orderCount; ++i)
            m_bits.put(lengthLengths[kCodeLengthOrder[i]], 3);
        for (const LengthSymbol& s : lengthSymbols) {
            m_bits.put(lengthCodes[s.symbol], lengthLengths[s.symbol]);
            if (s.symbol == 16)
                m_bits.put(s.extra, 2);
            else if (s.symbol == 17)
                m_bits.put(s.extra, 3);
            else if (s.symbol == 18)
                m_bits.put(s.extra, 7);
        }
        const LengthTable& table = lengthTable();
        for (const uint32_t token : m_tokens) {
            if (token & kMatchFlag) {
                const LengthCode& c = table.codes[token & 0xffff];
                m_bits.put(codes[c.symbol], lengths[c.symbol]);
                m_bits.put(c.extraValue, c.extraBits);
                m_bits.put(0, 1); // distance code 0: distance 1
            } else {
                m_bits.put(codes[token], lengths[token]);
            }
        }
        m_bits.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
        m_tokens.clear();
        std::fill(std::begin(m_frequencies), std::end(m_frequencies), 0);
    }

    // Ends a band that others follow: an empty stored block brings the stream to a byte boundary.
    void endWithEmptyStoredBlock()
    {
        m_bits.reserve(8);
        m_bits.put(0, 3);
        m_bits.alignToByte();
        for (const uchar byte : {0x00, 0x00, 0xff, 0xff})
            m_bits.appendByte(byte);
    }

private:
    BitWriter m_bits;
    std::vector<uint32_t>& m_tokens;
    uint32_t m_frequencies[kLiteralLengthSymbols] = {};
    int m_previous = -1; // unknown at the start of a band
};

struct Adler
{
    uLong value = 1;
    void add(const uchar* bytes, qsizetype n) { value = adler32(value, bytes, uInt(n)); }
    void addZeros(qsizetype n)
    {
        const uLong a = value & 0xffffu;
        const uLong b = ((value >> 16) + uLong(n % kAdlerBase) * a) % kAdlerBase;
        value = (b << 16) | a;
    }
};

// Codes one filtered row: zero runs found a word at a time, everything else as literals.
void deflateRow(const uchar* row, qsizetype n, DeflateWriter& writer, Adler& adler)
{
    qsizetype i = 0;
    while (i < n) {
        if (row[i] == 0) {
            qsizetype j = i + 1;
            while (j + 32 <= n) {
                quint64 words[4];
                std::memcpy(words, row + j, 32);
                if ((words[0] | words[1] | words[2] | words[3]) != 0)
                    break;
                j += 32;
            }
            for (;;) {
                if (j + 8 <= n) {
                    quint64 word;
                    std::memcpy(&word, row + j, 8);
                    word = qFromLittleEndian(word);
                    if (word == 0) {
                        j += 8;
                        continue;
                    }
                    j += std::countr_zero(word) / 8;
                } else {
                    while (j < n && row[j] == 0)
                        ++j;
                }
                break;
            }
            writer.zeros(j - i);
            adler.addZeros(j - i);
            i = j;
        } else {
            const qsizetype start = i;
            while (i < n && row[i] != 0)
                writer.literal(row[i++]);
            adler.add(row + start, i - start);
        }
    }
}

// ---- Rows ----

struct Source
{
    const uchar* bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0;
    int height = 0;
    QImage::Format format = QImage::Format_Invalid;
    int channels = 4;
    qsizetype rowBytes = 0; // PNG bytes of a row without its filter byte
    uchar* clearedBits = nullptr; // the same pixels, to be zeroed once read; null: left alone

    void clearRow(int y) const { std::memset(clearedBits + bytesPerLine * y, 0, size_t(bytesPerLine)); }

    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(bits + bytesPerLine * y); }
};

// PNG's byte order is R, G, B, A; QImage's 32-bit pixels are 0xAARRGGBB in a native word.
inline uint32_t toRgbaWord(uint32_t argb)
{
    const uint32_t rgba = (argb & 0xff00ff00u) | ((argb >> 16) & 0xffu) | ((argb & 0xffu) << 16);
    return qToLittleEndian(rgba);
}

void convertRow(const Source& source, const uint32_t* __restrict in, uchar* __restrict out)
{
    const int width = source.width;
    switch (source.format) {
    case QImage::Format_ARGB32_Premultiplied: {
        // Pixels of a chart are mostly transparent or opaque, which need no division: groups are
        // swizzled without a branch, and only groups holding another alpha are redone.
        int x = 0;
#if defined(__SSE2__)
        const __m128i alphaGreen = _mm_set1_epi32(int(0xff00ff00u));
        const __m128i lowByte = _mm_set1_epi32(0xff);
        const __m128i zero = _mm_setzero_si128();
        for (; x + 4 <= width; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i alpha = _mm_srli_epi32(p, 24);
            const __m128i transparent = _mm_cmpeq_epi32(alpha, zero);
            const __m128i swizzled = _mm_or_si128(_mm_and_si128(p, alphaGreen),
                                                  _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), lowByte),
                                                               _mm_slli_epi32(_mm_and_si128(p, lowByte), 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_andnot_si128(transparent, swizzled));
            const __m128i settled = _mm_or_si128(transparent, _mm_cmpeq_epi32(alpha, lowByte));
            if (_mm_movemask_epi8(settled) != 0xffff) {
                for (int i = 0; i < 4; ++i) {
                    const uint32_t a = in[x + i] >> 24;
                    if (a != 0 && a != 255) {
                        const uint32_t word = toRgbaWord(qUnpremultiply(in[x + i]));
                        std::memcpy(out + 4 * (x + i), &word, 4);
                    }
                }
            }
        }
#endif
        for (; x + 8 <= width; x += 8) {
            uint32_t partial = 0;
            for (int i = 0; i < 8; ++i) {
                const uint32_t p = in[x + i];
                partial |= ((p >> 24) + 1) & 0xfe;
                const uint32_t word = toRgbaWord(p) & ((p >> 24) != 0 ? 0xffffffffu : 0u);
                std::memcpy(out + 4 * (x + i), &word, 4);
            }
            if (partial) {
                for (int i = 0; i < 8; ++i) {
                    const uint32_t alpha = in[x + i] >> 24;
                    if (alpha != 0 && alpha != 255) {
                        const uint32_t word = toRgbaWord(qUnpremultiply(in[x + i]));
                        std::memcpy(out + 4 * (x + i), &word, 4);
                    }
                }
            }
        }
        for (; x < width; ++x) {
            const uint32_t word = toRgbaWord(qUnpremultiply(in[x]));
            std::memcpy(out + 4 * x, &word, 4);
        }
        break;
    }
    case QImage::Format_ARGB32:
        for (int x = 0; x < width; ++x) {
            const uint32_t word = toRgbaWord(in[x]);
            std::memcpy(out + 4 * x, &word, 4);
        }
        break;
    default: // RGB32
        for (int x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            out[3 * x] = uchar(p >> 16);
            out[3 * x + 1] = uchar(p >> 8);
            out[3 * x + 2] = uchar(p);
        }
        break;
    }
}

void filterSub(const uchar* __restrict row, qsizetype n, int bpp, uchar* __restrict out)
{
    for (qsizetype i = 0; i < bpp && i < n; ++i)
        out[i] = row[i];
    for (qsizetype i = bpp; i < n; ++i)
        out[i] = uchar(row[i] - row[i - bpp]);
}

struct Band
{
    int firstRow = 0;
    int endRow = 0;
    QByteArray chunk; // a whole IDAT chunk but for its CRC, and for the last band its checksum
    uLong adler = 1;
    qsizetype length = 0; // uncompressed bytes
    uLong crc = 0;
};

class OutputBuffers
{
public:
    QByteArray take()
    {
        std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        QByteArray buffer = std::move(m_free.back());
        m_free.pop_back();
        m_keptBytes -= buffer.capacity();
        return buffer;
    }
    void give(QByteArray&& buffer)
    {
        buffer.resize(0); // keeps the capacity
        std::lock_guard lock(m_mutex);
        if (buffer.isDetached() && m_keptBytes + buffer.capacity() <= kKeptBytes) {
            m_keptBytes += buffer.capacity();
            m_free.push_back(std::move(buffer));
        }
    }

private:
    static constexpr qsizetype kKeptBytes = qsizetype(16) << 20;
    std::mutex m_mutex;
    std::vector<QByteArray> m_free;
    qsizetype m_keptBytes = 0;
};

OutputBuffers& outputBuffers()
{
    static OutputBuffers* buffers = new OutputBuffers; // never destroyed, like the pool
    return *buffers;
}

void appendBigEndian(QByteArray& out, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), 4);
}

void setChunkLength(QByteArray& chunk)
{
    const quint32 length = qToBigEndian(quint32(chunk.size() - 8));
    std::memcpy(chunk.data(), &length, 4);
}

// Filters and compresses a band's rows. Each row goes through Sub, which turns the runs of one colour
// that make up a chart into zeros, except a row equal to the one above, which goes through Up and
// becomes all zeros without being looked at.
void encodeBand(const Source& source, Band& band, bool first, bool last)
{
    // Fresh memory costs a page fault on first touch, more than the work done in it: a thread
    // keeps its scratch rows and tokens, and output buffers come back to a pool.
    struct Scratch
    {
        std::vector<uchar> pixels, filtered;
        std::vector<uint32_t> tokens;
    };
    thread_local Scratch scratch;
    const qsizetype n = source.rowBytes;
    scratch.pixels.resize(size_t(n));
    scratch.filtered.resize(size_t(n));
    uchar* pixels = scratch.pixels.data();
    uchar* filtered = scratch.filtered.data();

    QByteArray& out = band.chunk;
    out = outputBuffers().take();
    out.resize(std::max<qsizetype>(out.capacity(), 65536));
    std::memcpy(out.data() + 4, "IDAT", 4);
    DeflateWriter writer(&out, scratch.tokens);
    BitWriter& bits = writer.bits();
    bits.setUsed(8); // length and type, the length filled in below
    if (first) {
        bits.appendByte(0x78); // zlib header: deflate with a 32K window, fastest
        bits.appendByte(0x01);
    }

    Adler adler;
    for (int y = band.firstRow; y < band.endRow; ++y) {
        const uint32_t* raw = source.row(y);
        if (y > 0 && std::memcmp(raw, source.row(y - 1), size_t(source.width) * 4) == 0) {
            const uchar filter = kFilterUp;
            writer.literal(filter);
            adler.add(&filter, 1);
            writer.zeros(n);
            adler.addZeros(n);
        } else {
            convertRow(source, raw, pixels);
            filterSub(pixels, n, source.channels, filtered);
            const uchar filter = kFilterSub;
            writer.literal(filter);
            adler.add(&filter, 1);
            deflateRow(filtered, n, writer, adler);
        }
        // The row above is done with, unless the band before still compares its last row.
        if (source.clearedBits && y > band.firstRow)
            source.clearRow(y - 1);
        if (writer.blockFull() && y + 1 < band.endRow)
            writer.writeBlock(false);
    }
    writer.writeBlock(last);
    if (last)
        bits.alignToByte();
    else
        writer.endWithEmptyStoredBlock();
    out.resize(bits.used());
    band.adler = adler.value;
    band.length = qsizetype(band.endRow - band.firstRow) * (n + 1);
    if (!last) {
        setChunkLength(out);
        band.crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData() + 4), uInt(out.size() - 4));
    }
}

// Bands are taken in turn by whichever thread is free, the caller included, so a caller that is
// itself a pool thread never waits on work nobody runs.
struct Job
{
    const Source* source = nullptr;
    std::vector<Band>* bands = nullptr;
    int count = 0; // kept here: a late helper must not look at the bands, which may be gone
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable allFinished;

    void run()
    {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            encodeBand(*source, (*bands)[size_t(i)], i == 0, i == count - 1);
            if (finished.fetch_add(1) + 1 == count) {
                std::lock_guard lock(mutex);
                allFinished.notify_all();
            }
        }
    }
};

QThreadPool* encoderPool()
{
    static QThreadPool* pool = [] {
        // Never destroyed: a helper may still be queued when the process exits.
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, PngEncoder::defaultThreadCount() - 1));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendBigEndian(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    appendBigEndian(out, quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start))));
}

QByteArray encodeImage(const QImage& image, int threads, uchar* clearedBits);

} // namespace

namespace PngEncoder {

int defaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

QByteArray encodeAndClear(QImage& image, int threads)
{
    if (image.isNull())
        return {};
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        break;
    default: {
        QByteArray png = encode(image, threads);
        image.fill(0);
        return png;
    }
    }
    // Detaches first, so that the pixels read are the pixels cleared.
    uchar* bits = image.bits();
    return encodeImage(image, threads, bits);
}

QByteArray encode(const QImage& image, int threads)
{
    return encodeImage(image, threads, nullptr);
}

} // namespace PngEncoder

namespace {

QByteArray encodeImage(const QImage& image, int threads, uchar* clearedBits)
{
    if (image.isNull())
        return {};
    QImage converted;
    const QImage* input = &image;
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_ARGB32:
    case QImage::Format_RGB32:
        break;
    default:
        converted = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (converted.isNull())
            return {};
        input = &converted;
        break;
    }

    Source source;
    source.bits = input->constBits();
    source.bytesPerLine = input->bytesPerLine();
    source.width = input->width();
    source.height = input->height();
    source.format = input->format();
    source.channels = source.format == QImage::Format_RGB32 ? 3 : 4;
    source.rowBytes = qsizetype(source.width) * source.channels;
    source.clearedBits = input == &image ? clearedBits : nullptr;

    const qsizetype rawBytes = qsizetype(source.height) * (source.rowBytes + 1);
    int bandCount = 1;
    if (threads > 1)
        bandCount = int(std::clamp<qsizetype>(rawBytes / kBandBytes, 1, source.height));
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        bands[size_t(i)].firstRow = int(qint64(source.height) * i / bandCount);
        bands[size_t(i)].endRow = int(qint64(source.height) * (i + 1) / bandCount);
    }

    if (bandCount == 1) {
        encodeBand(source, bands[0], true, true);
    } else {
        auto job = std::make_shared<Job>();
        job->source = &source;
        job->bands = &bands;
        job->count = bandCount;
        const int helpers = std::min(threads, bandCount) - 1;
        QThreadPool* pool = encoderPool();
        for (int i = 0; i < helpers; ++i) {
            // A helper that starts after every band is taken returns at once and never reads the
            // source or the bands, which end with this call.
            pool->start([job] { job->run(); });
        }
        job->run();
        std::unique_lock lock(job->mutex);
        job->allFinished.wait(lock, [&] { return job->finished.load() == bandCount; });
    }

    if (source.clearedBits) {
        for (const Band& band : bands) {
            if (band.endRow > band.firstRow)
                source.clearRow(band.endRow - 1);
        }
    }

    uLong adler = 1;
    for (const Band& band : bands)
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
    QByteArray& lastChunk = bands.back().chunk;
    appendBigEndian(lastChunk, quint32(adler));
    setChunkLength(lastChunk);
    bands.back().crc = crc32(0, reinterpret_cast<const Bytef*>(lastChunk.constData() + 4), uInt(lastChunk.size() - 4));

    QByteArray header;
    appendBigEndian(header, quint32(source.width));
    appendBigEndian(header, quint32(source.height));
    header.append(char(8));                            // bits per channel
    header.append(char(source.channels == 4 ? 6 : 2)); // RGBA or RGB
    header.append(3, char(0));                         // deflate, adaptive filters, no interlace

    QByteArray png;
    qsizetype total = 128;
    for (const Band& band : bands)
        total += band.chunk.size() + 4;
    png.reserve(total);
    png.append("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    if (input->colorSpace() == QColorSpace(QColorSpace::SRgb))
        appendChunk(png, "sRGB", QByteArray(1, char(0))); // perceptual
    if (input->dotsPerMeterX() > 0 && input->dotsPerMeterY() > 0) {
        QByteArray physical;
        appendBigEndian(physical, quint32(input->dotsPerMeterX()));
        appendBigEndian(physical, quint32(input->dotsPerMeterY()));
        physical.append(char(1)); // per metre
        appendChunk(png, "pHYs", physical);
    }
    for (Band& band : bands) {
        png.append(band.chunk);
        appendBigEndian(png, quint32(band.crc));
        outputBuffers().give(std::move(band.chunk));
    }
    appendChunk(png, "IEND", QByteArray());
    return png;
}

} // namespace
