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
#if defined(__GNUC__) && defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from a deliberately undefined vector, which it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define PNG_ENCODER_AVX2 1
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

// The compressed data is deflate written here rather than by zlib. Rows go unfiltered, and the
// matches looked for are those a chart is made of: a run of the pixel to the left (flat fills, box
// interiors, transparent space), a run equal to the row above (vertical edges, repeated rows), and,
// where both are short, the last place the same two pixels were seen (box edges and shadows side by
// side, letters). Runs are read off bit masks of equal neighbours made a row at a time, far faster than
// a general match finder, and what no match covers goes out as Huffman-coded literals.

namespace {

// Enough rows per band that its block headers cost nothing, few enough that a few threads share a
// chart's picture evenly.
constexpr qsizetype kBandBytes = qsizetype(1) << 20;
// A block's Huffman codes follow the picture's content from block to block.
constexpr size_t kBlockTokens = size_t(1) << 16;
constexpr uint32_t kAdlerBase = 65521;
// 5552 bytes keep the sums of one pass within 32 bits (zlib's NMAX): so many chunks of 16.
constexpr size_t kAdlerChunks = 5552 / 16;
constexpr int kMaximumDistance = 32768;
constexpr int kMaximumMatch = 258;
// Pixels of a run beyond which no other match is looked for: where a pixel starts a run of two,
// a repeat of its pair is seldom longer, and looking for one costs more than it saves.
constexpr qsizetype kLongRun = 2;

// The widest vectors the processor has, in bits, lowered by setVectorWidthLimit.
int processorVectorWidth()
{
#if defined(PNG_ENCODER_AVX2)
    __builtin_cpu_init(); // may run before the constructors that would do it
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
        return 512;
    if (__builtin_cpu_supports("avx2"))
        return 256;
#endif
    return 128;
}

std::atomic<int> g_vectorWidth{processorVectorWidth()};

[[maybe_unused]] inline bool hasAvx2()
{
    return g_vectorWidth.load(std::memory_order_relaxed) >= 256;
}

[[maybe_unused]] inline bool hasAvx512()
{
    return g_vectorWidth.load(std::memory_order_relaxed) >= 512;
}

// ---- Deflate tables (RFC 1951) ----

constexpr int kEndOfBlock = 256;
constexpr int kLiteralLengthSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaximumCodeBits = 15;
constexpr int kMaximumCodeLengthBits = 7;
constexpr uint8_t kCodeLengthOrder[kCodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr int kDistanceBase[kDistanceSymbols] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                                 33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                                 1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};

constexpr int distanceExtraBits(int symbol)
{
    return symbol < 4 ? 0 : symbol / 2 - 1;
}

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

// A match distance as deflate sends it: a symbol and the extra bits after it.
struct Distance
{
    uint32_t symbol = 0;
    uint32_t extraValue = 0;

    // Symbols go in pairs per power of two of `distance - 1` above 4.
    static Distance of(int distance)
    {
        const uint32_t d = uint32_t(distance - 1);
        uint32_t symbol = d;
        if (d >= 4) {
            const int top = std::bit_width(d) - 1;
            symbol = uint32_t(2 * top) + ((d >> (top - 1)) & 1);
        }
        return {symbol, uint32_t(distance - kDistanceBase[symbol])};
    }
};

// Code lengths of at most `limit` bits for the symbols of non-zero frequency; a lone symbol gets
// one bit. The tree is built from the symbols sorted by weight with two queues, leaves and
// joined nodes, as joined nodes come out in order of weight. Frequencies are flattened until the
// longest code fits.
void huffmanLengths(const uint32_t* frequencies, int count, int limit, uint8_t* lengths)
{
    constexpr int kMostSymbols = kLiteralLengthSymbols;
    uint64_t weights[kMostSymbols];
    for (int i = 0; i < count; ++i)
        weights[i] = frequencies[i];
    for (;;) {
        // Leaves 0..n-1 in order of weight, then of symbol: sorted as one number each, the weight
        // above the symbol's nine bits.
        uint64_t keys[kMostSymbols];
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (weights[i] > 0)
                keys[n++] = (weights[i] << 9) | uint64_t(i);
        std::fill(lengths, lengths + count, uint8_t(0));
        if (n == 1)
            lengths[keys[0] & 0x1ff] = 1;
        if (n <= 1)
            return;
        std::sort(keys, keys + n);
        int symbols[kMostSymbols];
        for (int i = 0; i < n; ++i)
            symbols[i] = int(keys[i] & 0x1ff);
        uint64_t nodeWeight[2 * kMostSymbols];
        int parent[2 * kMostSymbols];
        for (int i = 0; i < n; ++i)
            nodeWeight[i] = weights[symbols[i]];
        int nextLeaf = 0, nextJoined = n, made = n;
        const auto lightest = [&] {
            if (nextLeaf < n && (nextJoined >= made || nodeWeight[nextLeaf] <= nodeWeight[nextJoined]))
                return nextLeaf++;
            return nextJoined++;
        };
        while (made < 2 * n - 1) {
            const int first = lightest();
            const int second = lightest();
            nodeWeight[made] = nodeWeight[first] + nodeWeight[second];
            parent[first] = made;
            parent[second] = made;
            ++made;
        }
        // Parents come after their children: depths from the root down.
        int depth[2 * kMostSymbols];
        depth[made - 1] = 0;
        int longest = 0;
        for (int i = made - 2; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (i < n) {
                lengths[symbols[i]] = uint8_t(std::min(depth[i], 255));
                longest = std::max(longest, depth[i]);
            }
        }
        if (longest <= limit)
            return;
        for (int i = 0; i < count; ++i)
            if (weights[i] > 0)
                weights[i] = (weights[i] + 1) / 2;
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
    // `bits` at most 56; the caller has reserved room. Whole bytes go out at once, without a branch;
    // fewer than 8 bits stay behind.
    void put(uint64_t value, int bits)
    {
        m_buffer |= value << m_bits;
        m_bits += bits;
        const quint64 word = qToLittleEndian(m_buffer);
        std::memcpy(m_data + m_used, &word, 8);
        const int bytes = m_bits >> 3;
        m_used += bytes;
        m_buffer >>= bytes * 8;
        m_bits &= 7;
    }
    void alignToByte()
    {
        reserve(8);
        if (m_bits > 0)
            m_data[m_used++] = char(m_buffer & 0xff);
        m_buffer = 0;
        m_bits = 0;
    }
    qsizetype used() const { return m_used; }
    void setUsed(qsizetype used) { m_used = used; }

    // The writer's state copied into a local for a long run of writes, the same `put`: stores through
    // the byte pointer might change the members as far as the compiler knows, so each write would
    // reload them; a local whose address never escapes stays in registers.
    struct Local
    {
        char* data;
        qsizetype used;
        uint64_t buffer;
        int bits;

        void put(uint64_t value, int count)
        {
            buffer |= value << bits;
            bits += count;
            const quint64 word = qToLittleEndian(buffer);
            std::memcpy(data + used, &word, 8);
            const int bytes = bits >> 3;
            used += bytes;
            buffer >>= bytes * 8;
            bits &= 7;
        }
    };
    Local local() const { return {m_data, m_used, m_buffer, m_bits}; }
    void store(const Local& local)
    {
        m_used = local.used;
        m_buffer = local.buffer;
        m_bits = local.bits;
    }

private:
    QByteArray* m_out;
    char* m_data;
    qsizetype m_used = 0;
    uint64_t m_buffer = 0;
    int m_bits = 0;
};

// A token is three codes of a block's code table, ten bits each from bit 0, then bits sent as they
// are from bit 32 and their count from bit 48. Up to three literals are their bytes, of which
// kNoCode stands for none; a match is its length's code (with the length's extra bits), its
// distance's code and kNoCode, then the distance's extra bits. Both kinds are written by the same
// steps, without a branch on which it is: a chart's literals and matches alternate too irregularly
// for the processor to guess.
constexpr uint64_t kNoCode = 0x100;
constexpr uint64_t kLengthCodes = 0x200;   // + the match length
constexpr uint64_t kDistanceCodes = 0x320; // + the distance symbol
constexpr int kCodeTableSize = 0x400;

class DeflateWriter
{
public:
    // `rowBytes`: the most bytes, filter byte included, between two asks whether the block is full.
    DeflateWriter(QByteArray* out, std::vector<uint64_t>& tokens, qsizetype rowBytes) : m_bits(out), m_tokens(tokens)
    {
        // Every token stands for at least one byte, so a block never holds more than this; written
        // through a plain pointer, without a check of room for each.
        const size_t most = kBlockTokens + size_t(rowBytes) + 1;
        if (m_tokens.size() < most)
            m_tokens.resize(most);
    }

    BitWriter& bits() { return m_bits; }

    void literals(const uchar* bytes, qsizetype n)
    {
        qsizetype i = 0;
        for (; i + 3 <= n; i += 3)
            m_tokens[m_tokenCount++] = bytes[i] | (uint64_t(bytes[i + 1]) << 10) | (uint64_t(bytes[i + 2]) << 20);
        if (i + 1 == n)
            m_tokens[m_tokenCount++] = bytes[i] | (kNoCode << 10) | (kNoCode << 20);
        else if (i + 2 == n)
            m_tokens[m_tokenCount++] = bytes[i] | (uint64_t(bytes[i + 1]) << 10) | (kNoCode << 20);
        // Four tables, so that a byte repeating every pixel (alpha) does not wait on its own count.
        i = 0;
        for (; i + 4 <= n; i += 4) {
            ++m_literalCounts[0][bytes[i]];
            ++m_literalCounts[1][bytes[i + 1]];
            ++m_literalCounts[2][bytes[i + 2]];
            ++m_literalCounts[3][bytes[i + 3]];
        }
        for (; i < n; ++i)
            ++m_literalCounts[0][bytes[i]];
    }
    void literal(uchar byte) { literals(&byte, 1); }
    // `count` bytes, at least 3, copied from `distance` back: as many matches as it takes.
    void repeat(qsizetype count, const Distance& distance)
    {
        const uint64_t where = ((kDistanceCodes + distance.symbol) << 10) | (kNoCode << 20) | (uint64_t(distance.extraValue) << 32)
                               | (uint64_t(distanceExtraBits(int(distance.symbol))) << 48);
        while (count > 0) {
            qsizetype length = std::min<qsizetype>(count, kMaximumMatch);
            if (count - length == 1 || count - length == 2)
                length -= 3;
            m_tokens[m_tokenCount++] = where | (kLengthCodes + uint64_t(length));
            ++m_lengthCounts[length];
            ++m_distanceFrequencies[distance.symbol];
            count -= length;
        }
    }
    bool blockFull() const { return m_tokenCount >= kBlockTokens; }

    void writeBlock(bool final)
    {
        uint32_t frequencies[kLiteralLengthSymbols] = {};
        for (int byte = 0; byte < 256; ++byte)
            frequencies[byte] = m_literalCounts[0][byte] + m_literalCounts[1][byte] + m_literalCounts[2][byte] + m_literalCounts[3][byte];
        const LengthTable& table = lengthTable();
        for (int length = 3; length <= kMaximumMatch; ++length)
            frequencies[table.codes[length].symbol] += m_lengthCounts[length];
        frequencies[kEndOfBlock] = 1;
        if (std::count_if(std::begin(frequencies), std::end(frequencies), [](uint32_t f) { return f > 0; }) < 2)
            frequencies[0] = std::max<uint32_t>(frequencies[0], 1);
        // Literal/length code lengths, then distance code lengths: one sequence in the header.
        uint8_t lengths[kLiteralLengthSymbols + kDistanceSymbols] = {};
        huffmanLengths(frequencies, kLiteralLengthSymbols, kMaximumCodeBits, lengths);
        uint16_t codes[kLiteralLengthSymbols];
        canonicalCodes(lengths, kLiteralLengthSymbols, codes);
        int literalCount = kLiteralLengthSymbols;
        while (literalCount > 257 && lengths[literalCount - 1] == 0)
            --literalCount;

        // One distance code in use (or none) is sent as one bit, as deflate allows.
        uint8_t distanceLengths[kDistanceSymbols];
        huffmanLengths(m_distanceFrequencies, kDistanceSymbols, kMaximumCodeBits, distanceLengths);
        if (std::none_of(std::begin(m_distanceFrequencies), std::end(m_distanceFrequencies), [](uint32_t f) { return f > 0; }))
            distanceLengths[0] = 1;
        uint16_t distanceCodes[kDistanceSymbols];
        canonicalCodes(distanceLengths, kDistanceSymbols, distanceCodes);
        int distanceCount = kDistanceSymbols;
        while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0)
            --distanceCount;
        std::copy(distanceLengths, distanceLengths + distanceCount, lengths + literalCount);
        const int lengthCount = literalCount + distanceCount;

        // The code lengths, run-length coded with symbols 16 (repeat), 17 and 18 (zeros).
        struct LengthSymbol
        {
            uint8_t symbol;
            uint8_t extra;
        };
        LengthSymbol lengthSymbols[kLiteralLengthSymbols + kDistanceSymbols];
        int lengthSymbolCount = 0;
        uint32_t lengthFrequencies[kCodeLengthSymbols] = {};
        auto push = [&](uint8_t symbol, uint8_t extra) {
            lengthSymbols[lengthSymbolCount++] = {symbol, extra};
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

        // Room for the block: a header of at most 19 * 3 + 316 * 14 bits, at most 15 + 5 + 15 + 13
        // bits a match and 15 a literal, the end code.
        m_bits.reserve(qsizetype(1024 + m_tokenCount * 6));
        m_bits.put(final ? 1 : 0, 1);
        m_bits.put(2, 2); // dynamic Huffman codes
        m_bits.put(uint32_t(literalCount - 257), 5);
        m_bits.put(uint32_t(distanceCount - 1), 5);
        m_bits.put(uint32_t(orderCount - 4), 4);
        for (int i = 0; i < orderCount; ++i)
            m_bits.put(lengthLengths[kCodeLengthOrder[i]], 3);
        for (int i = 0; i < lengthSymbolCount; ++i) {
            const LengthSymbol& s = lengthSymbols[i];
            m_bits.put(lengthCodes[s.symbol], lengthLengths[s.symbol]);
            if (s.symbol == 16)
                m_bits.put(s.extra, 2);
            else if (s.symbol == 17)
                m_bits.put(s.extra, 3);
            else if (s.symbol == 18)
                m_bits.put(s.extra, 7);
        }
        // The codes a token refers to, each in the low 24 bits with its length (and for a match
        // length that of its extra bits, which follow it) above: three literals go in one write (at
        // most 45 bits), and so does a match (at most 15 + 5 + 15 + 13 bits).
        uint32_t codeTable[kCodeTableSize] = {};
        for (int byte = 0; byte < 256; ++byte)
            codeTable[byte] = codes[byte] | (uint32_t(lengths[byte]) << 24);
        for (int length = 3; length <= kMaximumMatch; ++length) {
            const LengthCode& c = table.codes[length];
            codeTable[kLengthCodes + length] = (codes[c.symbol] | (uint32_t(c.extraValue) << lengths[c.symbol]))
                                               | (uint32_t(lengths[c.symbol] + c.extraBits) << 24);
        }
        for (int symbol = 0; symbol < distanceCount; ++symbol)
            codeTable[kDistanceCodes + symbol] = distanceCodes[symbol] | (uint32_t(distanceLengths[symbol]) << 24);
        BitWriter::Local out = m_bits.local();
        for (const uint64_t token : std::span(m_tokens.data(), m_tokenCount)) {
            const uint32_t a = codeTable[token & 0x3ff], b = codeTable[(token >> 10) & 0x3ff], c = codeTable[(token >> 20) & 0x3ff];
            const int aBits = int(a >> 24), abBits = aBits + int(b >> 24), abcBits = abBits + int(c >> 24);
            const uint64_t value = (a & 0xffffff) | (uint64_t(b & 0xffffff) << aBits) | (uint64_t(c & 0xffffff) << abBits)
                                   | (((token >> 32) & 0xffff) << abcBits);
            out.put(value, abcBits + int(token >> 48));
        }
        m_bits.store(out);
        m_bits.put(codes[kEndOfBlock], lengths[kEndOfBlock]);
        m_tokenCount = 0;
        std::memset(m_literalCounts, 0, sizeof m_literalCounts);
        std::fill(std::begin(m_lengthCounts), std::end(m_lengthCounts), 0);
        std::fill(std::begin(m_distanceFrequencies), std::end(m_distanceFrequencies), 0);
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
    std::vector<uint64_t>& m_tokens; // the first m_tokenCount in use
    size_t m_tokenCount = 0;
    uint32_t m_literalCounts[4][256] = {};
    uint32_t m_lengthCounts[kMaximumMatch + 1] = {};
    uint32_t m_distanceFrequencies[kDistanceSymbols] = {};
};

#if defined(PNG_ENCODER_AVX2)
// The sums of `chunks` 32-byte steps, as Adler::addAvx2 and the row pass keep them, taken into the checksum.
__attribute__((target("avx2"))) inline void addAdlerSums(uint32_t& a, uint32_t& b, size_t chunks, __m256i sums, __m256i sumsBefore,
                                                         __m256i weighted)
{
    alignas(32) uint32_t lanes[3][8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), sumsBefore);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[2]), weighted);
    uint64_t sum = 0, before = 0, weights = 0;
    for (int i = 0; i < 8; ++i) {
        sum += lanes[0][i];
        before += lanes[1][i];
        weights += lanes[2][i];
    }
    b = uint32_t((b + 32 * (uint64_t(chunks) * a + before) + weights) % kAdlerBase);
    a = uint32_t((a + sum) % kAdlerBase);
}
#endif

// zlib's checksum, 16 bytes at a time: an unfiltered picture is checksummed whole, and zlib's own
// loop a byte at a time cost as much as the compressing.
struct Adler
{
    uint32_t a = 1;
    uint32_t b = 0;

    void add(const uchar* bytes, size_t n)
    {
#if defined(PNG_ENCODER_AVX2)
        if (hasAvx2())
            addAvx2(bytes, n);
#endif
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i secondWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        while (n >= 16) {
            const size_t chunks = std::min(n / 16, kAdlerChunks);
            n -= chunks * 16;
            // Per chunk: b grows by 16 times a before it plus the bytes weighted 16 down to 1.
            __m128i sums = zero, sumsBefore = zero, weighted = zero;
            for (size_t i = 0; i < chunks; ++i, bytes += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
                sumsBefore = _mm_add_epi32(sumsBefore, sums);
                sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
                weighted = _mm_add_epi32(weighted, _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), firstWeights),
                                                                 _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), secondWeights)));
            }
            alignas(16) uint32_t lanes[3][4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sumsBefore);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), weighted);
            const uint64_t sum = uint64_t(lanes[0][0]) + lanes[0][2];
            const uint64_t before = uint64_t(lanes[1][0]) + lanes[1][2];
            const uint64_t weights = uint64_t(lanes[2][0]) + lanes[2][1] + lanes[2][2] + lanes[2][3];
            b = uint32_t((b + 16 * (uint64_t(chunks) * a + before) + weights) % kAdlerBase);
            a = uint32_t((a + sum) % kAdlerBase);
        }
#endif
        while (n > 0) {
            const size_t part = std::min<size_t>(n, 5552);
            for (size_t i = 0; i < part; ++i) {
                a += bytes[i];
                b += a;
            }
            a %= kAdlerBase;
            b %= kAdlerBase;
            bytes += part;
            n -= part;
        }
    }
    uint32_t value() const { return (b << 16) | a; }

#if defined(PNG_ENCODER_AVX2)
    // The same 32 bytes at a time where the processor has AVX2, its byte products summing the
    // weights; leaves fewer than 32 bytes.
    __attribute__((target("avx2"))) void addAvx2(const uchar*& bytes, size_t& n)
    {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i byteWeights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
        const __m256i ones = _mm256_set1_epi16(1);
        while (n >= 32) {
            const size_t chunks = std::min(n / 32, kAdlerChunks / 2);
            n -= chunks * 32;
            __m256i sums = zero, sumsBefore = zero, weighted = zero;
            for (size_t i = 0; i < chunks; ++i, bytes += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
                sumsBefore = _mm256_add_epi32(sumsBefore, sums);
                sums = _mm256_add_epi32(sums, _mm256_sad_epu8(v, zero));
                weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(v, byteWeights), ones));
            }
            addAdlerSums(a, b, chunks, sums, sumsBefore, weighted);
        }
    }
#endif
};

// ---- Chunk checksums ----

#if defined(PNG_ENCODER_AVX2)
// CRC-32 of 16-byte blocks by carry-less multiplication, folding four blocks a step and then one
// (Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"); at least 64 bytes, a
// multiple of 16. Takes and gives the register value, the complement of zlib's.
inline __m128i load(const uchar* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One block folded 128 bits on and added to the next (a lambda would not take the target's
// instructions).
__attribute__((target("pclmul"), always_inline)) inline __m128i foldInto(__m128i x, __m128i constants, __m128i next)
{
    const __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11), next), low);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t crcFolded(uint32_t crc, const uchar* data, size_t length)
{
    // x^(4*128+64) mod P, x^(4*128) mod P; x^(128+64), x^128; x^64; P and its Barrett quotient,
    // bit-reflected.
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(data + 16);
    __m128i x3 = load(data + 32);
    __m128i x4 = load(data + 48);
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    data += 64;
    length -= 64;
    while (length >= 64) {
        const __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        const __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        const __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        const __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x11), x5), load(data));
        x2 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x2, x0, 0x11), x6), load(data + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x3, x0, 0x11), x7), load(data + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x4, x0, 0x11), x8), load(data + 48));
        data += 64;
        length -= 64;
    }
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = foldInto(x1, x0, x2);
    x1 = foldInto(x1, x0, x3);
    x1 = foldInto(x1, x0, x4);
    for (; length >= 16; data += 16, length -= 16)
        x1 = foldInto(x1, x0, load(data));

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i lowWords = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, lowWords), x0, 0x00), x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, lowWords), x0, 0x10), lowWords);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}
#endif

// ---- Matches ----

// How many bytes from the start of `a` and `b` are equal, up to `limit`. The areas may overlap, as a
// match's source and copy do; up to 15 bytes past `limit` may be read.
inline qsizetype equalBytes(const uchar* a, const uchar* b, qsizetype limit)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Two vectors a step: runs of flat colour go on for hundreds of bytes.
    for (; i + 16 < limit; i += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
        const uint32_t equal = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0)))
                               | (uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1))) << 16);
        if (equal != 0xffffffffu)
            return std::min(limit, i + std::countr_one(equal));
    }
    for (; i < limit; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)));
        if (equal != 0xffff)
            return std::min(limit, i + std::countr_one(equal));
    }
    return limit;
#else
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
#endif
}

// The uncompressed stream of a band as deflate's reader rebuilds it: the rows of the last 32 KB, the
// row above the band's first included, so that matches are checked against exactly the bytes they
// copy. Positions count from the start of that row above.
class Window
{
public:
    void start(qsizetype rowSpan)
    {
        m_rowSpan = rowSpan;
        m_keep = std::max<qsizetype>(rowSpan, kMaximumDistance);
        m_bytes.resize(size_t(m_keep + std::max<qsizetype>(4 * rowSpan, 262144) + kSlack));
        m_base = 0;
        m_end = 0;
    }
    // Room for the next row, whose position is returned; older bytes than the window go.
    uchar* nextRow(qsizetype* position)
    {
        if (m_end - m_base + m_rowSpan + kSlack > qsizetype(m_bytes.size())) {
            const qsizetype from = m_end - m_keep;
            std::memmove(m_bytes.data(), m_bytes.data() + (from - m_base), size_t(m_keep));
            m_base = from;
        }
        *position = m_end;
        m_end += m_rowSpan;
        return at(*position);
    }
    uchar* at(qsizetype position) { return m_bytes.data() + (position - m_base); }
    qsizetype oldest() const { return m_base; }

private:
    static constexpr qsizetype kSlack = 32; // what vector reads may pass the end by
    std::vector<uchar> m_bytes;
    qsizetype m_rowSpan = 0;
    qsizetype m_keep = 0;
    qsizetype m_base = 0;
    qsizetype m_end = 0;
};

// A pixel's bytes as a word, for comparing; for three bytes a pixel the next byte is left out. Reads
// four bytes.
template<int bpp>
inline uint32_t loadPixel(const uchar* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return bpp == 4 ? word : qFromLittleEndian(word) & 0xffffffu;
}

inline uint64_t loadWord(const uchar* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Where pixel pairs were last seen, by a hash of their bytes: the repeats a chart holds beyond runs,
// such as box edges and shadows side by side, and the same letters. Positions are kept in 32 bits;
// one that wrapped around is still a place in the window, and a match found there is checked like
// any other.
class RecentPairs
{
public:
    // A chart's pairs crowd a table of 8K places: colliding pairs push out repeats worth finding,
    // which then go out as literals at more cost than the larger table's cache misses.
    static constexpr int kBits = 15;

    void clear() { std::fill(std::begin(m_positions), std::end(m_positions), uint32_t(0)); }
    uint32_t& at(const uchar* bytes, uint64_t pairMask)
    {
        uint64_t word;
        std::memcpy(&word, bytes, 8);
        return m_positions[((word & pairMask) * 0x9e3779b97f4a7c15ull) >> (64 - kBits)];
    }
    // The slot is most often not in the first level cache: asked for a pixel ahead, it is there when
    // the next pixel needs it.
    void prefetch(const uchar* bytes, uint64_t pairMask) { __builtin_prefetch(&at(bytes, pairMask)); }

private:
    uint32_t m_positions[1 << kBits];
};

// Which pixels of a row equal the pixel above and which the pixel to their left, a bit each: runs
// are then counted a word of pixels at a time, and a pixel that starts none is told by two bits.
// Bits past the row's end are zero, and a zero word follows, so every run ends at the row's end.
class EqualPixels
{
public:
    void start(int width)
    {
        m_words = size_t(width + 63) / 64;
        m_up.assign(m_words + 1, 0);
        m_left.assign(m_words + 1, 0);
    }
    // `above` null: no pixel matches upward.
    template<int bpp>
    void measure(const uchar* row, const uchar* above, int width);

    // Pixels from x on equal to those above them, or to their left neighbours.
    qsizetype upRun(int x) const { return onesFrom(m_up.data(), x); }
    qsizetype leftRun(int x) const { return onesFrom(m_left.data(), x); }
    // The first pixel from x on that equals the one above or to its left; the row's width if none.
    int nextRunStart(int x) const
    {
        size_t word = size_t(x) / 64;
        uint64_t bits = (m_up[word] | m_left[word]) >> (x % 64);
        if (bits)
            return x + std::countr_zero(bits);
        for (++word; word < m_words; ++word) {
            bits = m_up[word] | m_left[word];
            if (bits)
                return int(word * 64) + std::countr_zero(bits);
        }
        return int(m_words * 64);
    }

private:
    static qsizetype onesFrom(const uint64_t* bits, int x)
    {
        size_t word = size_t(x) / 64;
        const int shift = x % 64;
        const int ones = std::countr_one(bits[word] >> shift);
        if (ones < 64 - shift)
            return ones;
        qsizetype count = 64 - shift;
        for (;;) {
            const int more = std::countr_one(bits[++word]);
            count += more;
            if (more < 64)
                return count;
        }
    }
    void clear(std::vector<uint64_t>& bits) { std::fill(bits.begin(), bits.end(), uint64_t(0)); }

    size_t m_words = 0;
    std::vector<uint64_t> m_up;
    std::vector<uint64_t> m_left;
#if defined(PNG_ENCODER_AVX2)
    __attribute__((target("avx2"))) int measureAvx2(const uchar* row, const uchar* above, int width);

public:
    // A premultiplied row converted into `row`, measured and added to `adler` (its filter byte
    // before it included) in one pass. Returns whether every pixel equals the one above. `cleared`,
    // if not null, is `in` as writable memory: its pixels are zeroed as they are read, while in the cache.
    __attribute__((target("avx2"))) bool convertAndMeasureAvx2(const uint32_t* in, uchar* row, const uchar* above, int width,
                                                              Adler& adler, uint32_t* cleared);
    // The same sixteen pixels a step where the processor has AVX-512.
    __attribute__((target("avx512f,avx512bw"))) bool convertAndMeasureAvx512(const uint32_t* in, uchar* row, const uchar* above,
                                                                            int width, Adler& adler, uint32_t* cleared);
#endif
};

#if defined(PNG_ENCODER_AVX2)
// Eight pixels a step from the ninth on (the first pixel has no left neighbour, and its left load
// would fall before the window); returns where the scalar loop goes on.
__attribute__((target("avx2"))) int EqualPixels::measureAvx2(const uchar* row, const uchar* above, int width)
{
    int x = 8;
    for (; x + 8 <= width; x += 8) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x));
        const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * x - 4));
        const uint64_t leftBits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(here, left))));
        m_left[size_t(x) / 64] |= leftBits << (x % 64);
        if (above) {
            const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 4 * x));
            const uint64_t upBits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(here, up))));
            m_up[size_t(x) / 64] |= upBits << (x % 64);
        }
    }
    return x;
}
#endif

template<int bpp>
void EqualPixels::measure(const uchar* row, const uchar* above, int width)
{
    clear(m_up);
    clear(m_left);
    int simdFrom = width, simdTo = width;
#if defined(PNG_ENCODER_AVX2)
    if (bpp == 4 && hasAvx2() && width >= 16) {
        simdFrom = 8;
        simdTo = measureAvx2(row, above, width);
    }
#endif
    const auto scalar = [&](int from, int to) {
        for (int x = from; x < to; ++x) {
            const uint32_t pixel = loadPixel<bpp>(row + qsizetype(x) * bpp);
            if (x > 0 && pixel == loadPixel<bpp>(row + qsizetype(x - 1) * bpp))
                m_left[size_t(x) / 64] |= uint64_t(1) << (x % 64);
            if (above && pixel == loadPixel<bpp>(above + qsizetype(x) * bpp))
                m_up[size_t(x) / 64] |= uint64_t(1) << (x % 64);
        }
    };
    scalar(0, std::min(simdFrom, width));
    scalar(simdTo, width);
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
    // The pixels of row y as memory to clear while it is read, its padding cleared now; null when the
    // picture is left alone.
    uint32_t* rowToClearWhileRead(int y) const
    {
        if (!clearedBits)
            return nullptr;
        uchar* start = clearedBits + bytesPerLine * y;
        std::memset(start + 4 * width, 0, size_t(bytesPerLine - 4 * qsizetype(width)));
        return reinterpret_cast<uint32_t*>(start);
    }

    const uint32_t* row(int y) const { return reinterpret_cast<const uint32_t*>(bits + bytesPerLine * y); }
};

// PNG's byte order is R, G, B, A; QImage's 32-bit pixels are 0xAARRGGBB in a native word.
inline uint32_t toRgbaWord(uint32_t argb)
{
    const uint32_t rgba = (argb & 0xff00ff00u) | ((argb >> 16) & 0xffu) | ((argb & 0xffu) << 16);
    return qToLittleEndian(rgba);
}

#if defined(__SSE2__)
// Four pixels as qUnpremultiply gives them, in PNG's byte order: each colour times the alpha's
// inverse from Qt's table, rounded, in 32-bit products that SSE2 makes two at a time.
inline __m128i unpremultipliedRgba(__m128i p)
{
    alignas(16) uint32_t pixels[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(pixels), p);
    const __m128i inverse = _mm_setr_epi32(int(qt_inv_premul_factor[pixels[0] >> 24]), int(qt_inv_premul_factor[pixels[1] >> 24]),
                                           int(qt_inv_premul_factor[pixels[2] >> 24]), int(qt_inv_premul_factor[pixels[3] >> 24]));
    const __m128i inverseOdd = _mm_srli_epi64(inverse, 32);
    const __m128i lowByte = _mm_set1_epi32(0xff);
    const __m128i half = _mm_set1_epi32(0x8000);
    const auto channel = [&](int shift) {
        const __m128i c = _mm_and_si128(_mm_srli_epi32(p, shift), lowByte);
        const __m128i even = _mm_mul_epu32(c, inverse);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(c, 32), inverseOdd);
        const __m128i product = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        return _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(product, half), 16), lowByte);
    };
    return _mm_or_si128(_mm_or_si128(channel(16), _mm_slli_epi32(channel(8), 8)),
                        _mm_or_si128(_mm_slli_epi32(channel(0), 16), _mm_slli_epi32(_mm_srli_epi32(p, 24), 24)));
}
#endif

#if defined(PNG_ENCODER_AVX2)
// The premultiplied case eight pixels at a time where the processor has AVX2, the inverse alphas
// gathered from the same table and the products kept in 32 bits as they fit; returns the pixels done.
// Eight premultiplied pixels as unpremultiplied RGBA bytes. Only where some pixel is neither
// transparent, opaque nor black are the inverse alphas gathered and the channels multiplied.
__attribute__((target("avx2"))) inline __m256i rgbaOfPremultipliedAvx2(__m256i p)
{
    const __m256i toRgba = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9,
                                            8, 11, 14, 13, 12, 15);
    const __m256i lowByte = _mm256_set1_epi32(0xff);
    const __m256i colour = _mm256_set1_epi32(0x00ffffff);
    const __m256i half = _mm256_set1_epi32(0x8000);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i alpha = _mm256_srli_epi32(p, 24);
    const __m256i transparent = _mm256_cmpeq_epi32(alpha, zero);
    const __m256i rgba = _mm256_andnot_si256(transparent, _mm256_shuffle_epi8(p, toRgba));
    const __m256i settled = _mm256_or_si256(_mm256_or_si256(transparent, _mm256_cmpeq_epi32(alpha, lowByte)),
                                            _mm256_cmpeq_epi32(_mm256_and_si256(p, colour), zero));
    if (_mm256_movemask_epi8(settled) == -1)
        return rgba;
    const __m256i inverse = _mm256_i32gather_epi32(reinterpret_cast<const int*>(qt_inv_premul_factor), alpha, 4);
    // Channel by channel (a lambda would not take the target's instructions).
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(p, 16), lowByte);
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(p, 8), lowByte);
    const __m256i blue = _mm256_and_si256(p, lowByte);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(red, inverse), half), 16), lowByte);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(green, inverse), half), 16), lowByte);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(blue, inverse), half), 16), lowByte);
    const __m256i unpremultiplied = _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                                                    _mm256_or_si256(_mm256_slli_epi32(b, 16), _mm256_slli_epi32(alpha, 24)));
    return _mm256_blendv_epi8(unpremultiplied, rgba, settled);
}

__attribute__((target("avx2"))) int convertPremultipliedAvx2(const uint32_t* __restrict in, uchar* __restrict out, int width)
{
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), rgbaOfPremultipliedAvx2(p));
    }
    return x;
}
#endif

#if defined(PNG_ENCODER_AVX2)

// Each pass over a row of a chart costs about as much as the work on what it finds: the conversion,
// the neighbours compared and the checksum are done eight pixels a step while they are in registers.
__attribute__((target("avx2"))) bool EqualPixels::convertAndMeasureAvx2(const uint32_t* in, uchar* row, const uchar* above,
                                                                       int width, Adler& adler, uint32_t* cleared)
{
    clear(m_up);
    clear(m_left);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i byteWeights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    // The filter byte is zero: it adds a to b and nothing to a.
    uint32_t a = adler.a;
    uint32_t b = (adler.b + adler.a) % kAdlerBase;
    __m256i sums = zero, sumsBefore = zero, weighted = zero;
    size_t chunks = 0;
    uint32_t upEverywhere = above ? 0xff : 0;
    __m256i previous = zero;
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Two kilobytes on, about a row of a chart: a picture just drawn is larger than the nearer
        // caches.
        __builtin_prefetch(in + x + 512);
        const __m256i rgba = rgbaOfPremultipliedAvx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)));
        if (cleared)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(cleared + x), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 4 * x), rgba);

        // The left neighbours: the last pixel of the step before, then the first seven of this one.
        const __m256i left = _mm256_alignr_epi8(rgba, _mm256_permute2x128_si256(previous, rgba, 0x21), 12);
        uint64_t leftBits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(rgba, left))));
        if (x == 0)
            leftBits &= ~uint64_t(1);
        m_left[size_t(x) / 64] |= leftBits << (x % 64);
        if (above) {
            const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 4 * x));
            const uint32_t upBits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(rgba, up))));
            upEverywhere &= upBits;
            m_up[size_t(x) / 64] |= uint64_t(upBits) << (x % 64);
        }
        previous = rgba;

        sumsBefore = _mm256_add_epi32(sumsBefore, sums);
        sums = _mm256_add_epi32(sums, _mm256_sad_epu8(rgba, zero));
        weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(rgba, byteWeights), ones));
        if (++chunks == kAdlerChunks / 2) {
            addAdlerSums(a, b, chunks, sums, sumsBefore, weighted);
            chunks = 0;
            sums = sumsBefore = weighted = zero;
        }
    }
    addAdlerSums(a, b, chunks, sums, sumsBefore, weighted);
    adler.a = a;
    adler.b = b;

    const int vectorEnd = x;
    bool upAll = upEverywhere == 0xff || (above && vectorEnd == 0);
    for (; x < width; ++x) {
        const uint32_t word = toRgbaWord(qUnpremultiply(in[x]));
        if (cleared)
            cleared[x] = 0;
        std::memcpy(row + 4 * x, &word, 4);
        if (x > 0 && word == loadPixel<4>(row + 4 * (x - 1)))
            m_left[size_t(x) / 64] |= uint64_t(1) << (x % 64);
        if (above && word == loadPixel<4>(above + 4 * x))
            m_up[size_t(x) / 64] |= uint64_t(1) << (x % 64);
        else
            upAll = false;
    }
    adler.add(row + 4 * vectorEnd, size_t(4 * (width - vectorEnd)));
    return upAll;
}
#endif

// The sums of `chunks` 64-byte steps of the row pass taken into the checksum (a lambda would not take
// the target's instructions).
__attribute__((target("avx512f,avx512bw"))) inline void addAdlerSums512(uint32_t& a, uint32_t& b, size_t chunks, __m512i sums,
                                                                       __m512i sumsBefore, __m512i weighted)
{
    const uint64_t sum = uint64_t(_mm512_reduce_add_epi64(sums));
    const uint64_t before = uint64_t(_mm512_reduce_add_epi64(sumsBefore));
    const uint64_t weights = uint32_t(_mm512_reduce_add_epi32(weighted));
    b = uint32_t((b + 64 * (uint64_t(chunks) * a + before) + weights) % kAdlerBase);
    a = uint32_t((a + sum) % kAdlerBase);
}

// Sixteen premultiplied pixels as unpremultiplied RGBA bytes, as rgbaOfPremultipliedAvx2 makes eight.
__attribute__((target("avx512f,avx512bw"))) inline __m512i rgbaOfPremultipliedAvx512(__m512i p)
{
    const __m512i toRgba = _mm512_broadcast_i32x4(_mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15));
    const __m512i lowByte = _mm512_set1_epi32(0xff);
    const __m512i alpha = _mm512_srli_epi32(p, 24);
    const __mmask16 transparent = _mm512_cmpeq_epi32_mask(alpha, _mm512_setzero_si512());
    const __m512i rgba = _mm512_maskz_mov_epi32(__mmask16(~transparent), _mm512_shuffle_epi8(p, toRgba));
    const __mmask16 settled = transparent | _mm512_cmpeq_epi32_mask(alpha, lowByte)
                              | _mm512_testn_epi32_mask(p, _mm512_set1_epi32(0x00ffffff));
    if (settled == 0xffff)
        return rgba;
    // Qt's inverse alphas are 0xff00ff / alpha rounded down, which division in doubles gives exactly
    // (the quotient is at least 1/255 from the next whole number): cheaper than gathering them from
    // its table. Transparent pixels divide by 1, and their quotients go unused.
    const __m512d dividend = _mm512_set1_pd(double(0xff00ff));
    const __m512i divisor = _mm512_max_epi32(alpha, _mm512_set1_epi32(1));
    const __m256i low = _mm512_cvttpd_epi32(_mm512_div_pd(dividend, _mm512_cvtepi32_pd(_mm512_castsi512_si256(divisor))));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_div_pd(dividend, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(divisor, 1))));
    const __m512i inverse = _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    const __m512i half = _mm512_set1_epi32(0x8000);
    const __m512i red = _mm512_and_si512(_mm512_srli_epi32(p, 16), lowByte);
    const __m512i green = _mm512_and_si512(_mm512_srli_epi32(p, 8), lowByte);
    const __m512i blue = _mm512_and_si512(p, lowByte);
    const __m512i r = _mm512_and_si512(_mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(red, inverse), half), 16), lowByte);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(green, inverse), half), 16), lowByte);
    const __m512i b = _mm512_and_si512(_mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(blue, inverse), half), 16), lowByte);
    const __m512i unpremultiplied = _mm512_or_si512(_mm512_or_si512(r, _mm512_slli_epi32(g, 8)),
                                                    _mm512_or_si512(_mm512_slli_epi32(b, 16), _mm512_slli_epi32(alpha, 24)));
    return _mm512_mask_blend_epi32(settled, unpremultiplied, rgba);
}

__attribute__((target("avx512f,avx512bw"))) bool EqualPixels::convertAndMeasureAvx512(const uint32_t* in, uchar* row,
                                                                                   const uchar* above, int width, Adler& adler,
                                                                                   uint32_t* cleared)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i byteWeights = _mm512_set_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                                24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                                45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64);
    const __m512i ones = _mm512_set1_epi16(1);
    // The filter byte is zero: it adds a to b and nothing to a.
    uint32_t a = adler.a;
    uint32_t b = (adler.b + adler.a) % kAdlerBase;
    // Per 64-byte step: b grows by 64 times a before it plus the bytes weighted 64 down to 1. The
    // sums stay within 32 bits over as many steps as zlib's NMAX bytes.
    constexpr size_t kChunks = 5552 / 64;
    __m512i sums = zero, sumsBefore = zero, weighted = zero;
    size_t chunks = 0;
    // Bits of 64 pixels gathered in registers: the words are stored whole.
    uint64_t leftWord = 0, upWord = 0;
    uint32_t upEverywhere = above ? 0xffff : 0;
    __m512i previous = zero;
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __builtin_prefetch(in + x + 512);
        const __m512i rgba = rgbaOfPremultipliedAvx512(_mm512_loadu_si512(in + x));
        if (cleared)
            _mm512_storeu_si512(cleared + x, zero);
        _mm512_storeu_si512(row + 4 * x, rgba);
        // The left neighbours: the last pixel of the step before, then the first fifteen of this one.
        const __m512i left = _mm512_alignr_epi32(rgba, previous, 15);
        uint64_t leftBits = _mm512_cmpeq_epi32_mask(rgba, left);
        if (x == 0)
            leftBits &= ~uint64_t(1);
        leftWord |= leftBits << (x % 64);
        if (above) {
            const uint32_t upBits = _mm512_cmpeq_epi32_mask(rgba, _mm512_loadu_si512(above + 4 * x));
            upEverywhere &= upBits;
            upWord |= uint64_t(upBits) << (x % 64);
        }
        if (x % 64 == 48) {
            m_left[size_t(x) / 64] = leftWord;
            m_up[size_t(x) / 64] = upWord;
            leftWord = upWord = 0;
        }
        previous = rgba;

        sumsBefore = _mm512_add_epi64(sumsBefore, sums);
        sums = _mm512_add_epi64(sums, _mm512_sad_epu8(rgba, zero));
        weighted = _mm512_add_epi32(weighted, _mm512_madd_epi16(_mm512_maddubs_epi16(rgba, byteWeights), ones));
        if (++chunks == kChunks) {
            addAdlerSums512(a, b, chunks, sums, sumsBefore, weighted);
            chunks = 0;
            sums = sumsBefore = weighted = zero;
        }
    }
    addAdlerSums512(a, b, chunks, sums, sumsBefore, weighted);
    // The word the last steps' bits go to, unless the row ended with one.
    const size_t lastWord = size_t(x) / 64;
    const bool partWord = x % 64 != 0 || x < width;
    // The last pixels, fewer than sixteen, as a step whose lanes past the row are left alone.
    if (x < width) {
        const int count = width - x;
        const __mmask16 lanes = __mmask16((1u << count) - 1);
        const __m512i rgba = rgbaOfPremultipliedAvx512(_mm512_maskz_loadu_epi32(lanes, in + x));
        if (cleared)
            _mm512_mask_storeu_epi32(cleared + x, lanes, zero);
        _mm512_mask_storeu_epi32(row + 4 * x, lanes, rgba);
        uint64_t leftBits = _mm512_mask_cmpeq_epi32_mask(lanes, rgba, _mm512_alignr_epi32(rgba, previous, 15));
        if (x == 0)
            leftBits &= ~uint64_t(1);
        leftWord |= leftBits << (x % 64);
        if (above) {
            const uint32_t upBits = _mm512_mask_cmpeq_epi32_mask(lanes, rgba, _mm512_maskz_loadu_epi32(lanes, above + 4 * x));
            upEverywhere &= upBits | uint32_t(~lanes);
            upWord |= uint64_t(upBits) << (x % 64);
        }
        // A short step of m bytes adds m times a and its bytes weighted m down to 1: a whole step's
        // sums less 64 - m times a and its bytes.
        const uint64_t sum = uint64_t(_mm512_reduce_add_epi64(_mm512_sad_epu8(rgba, zero)));
        const uint64_t weights = uint32_t(_mm512_reduce_add_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(rgba, byteWeights), ones)));
        const uint64_t missing = 64 - 4 * uint64_t(count);
        b = uint32_t((b + 64 * uint64_t(a) + weights - missing * (a + sum)) % kAdlerBase);
        a = uint32_t((a + sum) % kAdlerBase);
    }
    adler.a = a;
    adler.b = b;
    // The rest of the words, the one partly made included.
    std::fill(m_left.begin() + qsizetype(lastWord), m_left.end(), uint64_t(0));
    std::fill(m_up.begin() + qsizetype(lastWord), m_up.end(), uint64_t(0));
    if (partWord) {
        m_left[lastWord] = leftWord;
        m_up[lastWord] = upWord;
    }
    return upEverywhere == 0xffff;
}

void convertRow(const Source& source, const uint32_t* __restrict in, uchar* __restrict out)
{
    const int width = source.width;
    switch (source.format) {
    case QImage::Format_ARGB32_Premultiplied: {
        // Pixels of a chart are mostly transparent, opaque or black, which need no division: groups are
        // swizzled without a branch, and only groups holding another alpha are redone.
        int x = 0;
#if defined(PNG_ENCODER_AVX2)
        if (hasAvx2())
            x = convertPremultipliedAvx2(in, out, width);
#endif
#if defined(__SSE2__)
        const __m128i alphaGreen = _mm_set1_epi32(int(0xff00ff00u));
        const __m128i lowByte = _mm_set1_epi32(0xff);
        const __m128i zero = _mm_setzero_si128();
        const __m128i colour = _mm_set1_epi32(0x00ffffff);
        for (; x + 4 <= width; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i alpha = _mm_srli_epi32(p, 24);
            const __m128i transparent = _mm_cmpeq_epi32(alpha, zero);
            const __m128i swizzled = _mm_or_si128(_mm_and_si128(p, alphaGreen),
                                                  _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), lowByte),
                                                               _mm_slli_epi32(_mm_and_si128(p, lowByte), 16)));
            __m128i rgba = _mm_andnot_si128(transparent, swizzled);
            // Black needs no division either: a shadow's pixels are black at every alpha.
            const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(p, colour), zero);
            const __m128i settled = _mm_or_si128(_mm_or_si128(transparent, black), _mm_cmpeq_epi32(alpha, lowByte));
            if (_mm_movemask_epi8(settled) != 0xffff)
                rgba = _mm_or_si128(_mm_and_si128(settled, rgba), _mm_andnot_si128(settled, unpremultipliedRgba(p)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), rgba);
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

// Compresses a band's rows, each unfiltered. At each pixel the longest of three matches is taken: the
// run of the pixel to its left, the run equal to the row above, and a repeat of the last place its
// pixel pair was seen. A pixel none of them covers goes out as literals. Matches are whole pixels.
template<int bpp>
void encodeBandOf(const Source& source, Band& band, bool first, bool last)
{
    // Fresh memory costs a page fault on first touch, more than the work done in it: a thread
    // keeps its scratch memory, and output buffers come back to a pool.
    struct Scratch
    {
        Window window;
        RecentPairs pairs;
        EqualPixels equal;
        std::vector<uint64_t> tokens;
    };
    // Reached through a plain pointer: a thread-local in a shared library costs a call per use, and
    // the pixel loop would make it once a pixel.
    thread_local std::unique_ptr<Scratch> kept;
    if (!kept)
        kept = std::make_unique<Scratch>();
    Scratch& scratch = *kept;
    const qsizetype n = source.rowBytes;
    const qsizetype rowSpan = n + 1; // with the filter byte
    const int width = source.width;
    Window& window = scratch.window;
    RecentPairs& pairs = scratch.pairs;
    EqualPixels& equal = scratch.equal;
    window.start(rowSpan);
    equal.start(width);
    pairs.clear();

    QByteArray& out = band.chunk;
    out = outputBuffers().take();
    out.resize(std::max<qsizetype>(out.capacity(), 65536));
    std::memcpy(out.data() + 4, "IDAT", 4);
    DeflateWriter writer(&out, scratch.tokens, rowSpan);
    BitWriter& bits = writer.bits();
    bits.setUsed(8); // length and type, the length filled in below
    if (first) {
        bits.appendByte(0x78); // zlib header: deflate with a 32K window, fastest
        bits.appendByte(0x01);
    }

    // The row above lies a row back. It may belong to the band before: the stream goes on across
    // bands, so its bytes are in the reader's window. Rows too long for the window are matched only
    // along the row.
    const bool upReachable = rowSpan <= kMaximumDistance;
    const Distance left = Distance::of(bpp);
    const Distance up = upReachable ? Distance::of(int(rowSpan)) : Distance{};
    const uint64_t pairMask = ~uint64_t(0) >> (64 - 16 * bpp);
    const qsizetype pairBytes = 2 * qsizetype(bpp);

    qsizetype position = 0;
    uchar* above = nullptr;
    if (band.firstRow > 0) {
        above = window.nextRow(&position) + 1;
        above[-1] = 0;
        convertRow(source, source.row(band.firstRow - 1), above);
    }

    bool fused = false;
#if defined(PNG_ENCODER_AVX2)
    const bool avx512 = hasAvx512();
    fused = bpp == 4 && hasAvx2() && source.format == QImage::Format_ARGB32_Premultiplied;
#endif
    Adler adler;
    for (int y = band.firstRow; y < band.endRow; ++y) {
        const uint32_t* raw = source.row(y);
        // The next row is asked for now: a picture just drawn is larger than the nearer caches, and
        // its rows arrive from further away while this one is compressed.
        if (!fused && y + 1 < band.endRow) {
            const auto* next = reinterpret_cast<const char*>(source.row(y + 1));
            for (qsizetype offset = 0; offset < qsizetype(width) * 4; offset += 64)
                __builtin_prefetch(next + offset);
        }
        uchar* row = window.nextRow(&position) + 1;
        const qsizetype rowStart = position + 1;
        row[-1] = 0; // no filter
        above = band.firstRow > 0 || y > band.firstRow ? window.at(rowStart - rowSpan) : nullptr;
        bool repeated = false;
        if (fused) {
#if defined(PNG_ENCODER_AVX2)
            if (!upReachable)
                above = nullptr;
            // A band's last row stays as it is until the band after it, which starts from it, is done.
            uint32_t* cleared = y + 1 < band.endRow || last ? source.rowToClearWhileRead(y) : nullptr;
            repeated = avx512 ? equal.convertAndMeasureAvx512(raw, row, above, width, adler, cleared)
                              : equal.convertAndMeasureAvx2(raw, row, above, width, adler, cleared);
#endif
        } else {
            repeated = above && std::memcmp(raw, source.row(y - 1), size_t(width) * 4) == 0;
            if (repeated)
                std::memcpy(row, above, size_t(n));
            else
                convertRow(source, raw, row);
            adler.add(row - 1, size_t(rowSpan));
            if (!upReachable)
                above = nullptr;
            // A repeated row is one match from above: only its runs to the left are asked for.
            equal.measure<bpp>(row, repeated ? nullptr : above, width);
        }
        writer.literal(0);

        int x = 0;
        // A row like the one above needs no search: one match, or for a row of one colour (the
        // space around a chart) a pixel from above and a run of it.
        if (repeated && above) {
            if (width > 2 && equal.leftRun(1) == width - 1) {
                writer.repeat(bpp, up);
                writer.repeat(n - bpp, left);
            } else {
                writer.repeat(n, up);
            }
            x = width;
        }
        // Pixels that no match covers are gathered and go out together.
        int literalStart = x;
        const auto flushLiterals = [&] {
            if (x > literalStart)
                writer.literals(row + qsizetype(literalStart) * bpp, (x - literalStart) * bpp);
        };
        while (x < width) {
            // Up to the next pixel that starts a run, only a pair seen before can match: a tight loop
            // over such pixels, which text and soft edges are full of.
            {
                const int end = std::min(equal.nextRunStart(x), width - 1);
                bool found = false;
                qsizetype pairRun = 0, pairDistance = 0;
                // The next pixel's slot is looked up once, for asking ahead and then for its own turn.
                uint32_t* slot = x < end ? &pairs.at(row + qsizetype(x) * bpp, pairMask) : nullptr;
                for (; x < end; ++x) {
                    const qsizetype offset = qsizetype(x) * bpp;
                    const uchar* here = row + offset;
                    uint32_t* const nextSlot = &pairs.at(here + bpp, pairMask);
                    __builtin_prefetch(nextSlot);
                    const qsizetype current = rowStart + offset;
                    const qsizetype distance = uint32_t(uint32_t(current) - *slot);
                    *slot = uint32_t(current);
                    slot = nextSlot;
                    if (distance > 0 && distance <= kMaximumDistance && current - distance >= window.oldest()
                        && ((loadWord(here) ^ loadWord(window.at(current - distance))) & pairMask) == 0) {
                        pairRun = equalBytes(here, window.at(current - distance), n - offset) / bpp;
                        pairDistance = distance;
                        found = true;
                        break;
                    }
                }
                if (found) {
                    flushLiterals();
                    writer.repeat(pairRun * bpp, Distance::of(int(pairDistance)));
                    x += int(pairRun);
                    literalStart = x;
                    continue;
                }
            }
            const qsizetype offset = qsizetype(x) * bpp;
            const qsizetype rest = n - offset;
            const uchar* here = row + offset;
            const qsizetype upRun = equal.upRun(x);
            const qsizetype leftRun = equal.leftRun(x);
            qsizetype pairRun = 0;
            qsizetype pairDistance = 0;
            // Looked for only where the runs are short: a long run is as good as it gets.
            if (rest >= pairBytes && std::max(upRun, leftRun) < kLongRun) {
                uint32_t& seen = pairs.at(here, pairMask);
                pairs.prefetch(here + bpp, pairMask);
                const qsizetype current = rowStart + offset;
                const qsizetype distance = uint32_t(uint32_t(current) - seen);
                // A slot whose pair differs (a collision, or the pair moved on) is told by one compare.
                if (distance > 0 && distance <= kMaximumDistance && current - distance >= window.oldest()
                    && ((loadWord(here) ^ loadWord(window.at(current - distance))) & pairMask) == 0) {
                    pairRun = equalBytes(here, window.at(current - distance), rest) / bpp;
                    pairDistance = distance;
                }
                seen = uint32_t(current);
            }
            if (leftRun > 0 && leftRun >= upRun && leftRun >= pairRun) {
                flushLiterals();
                writer.repeat(leftRun * bpp, left);
                x += int(leftRun);
                literalStart = x;
            } else if (upRun > 0 && upRun >= pairRun) {
                // Where the pixel starts a run of its own that covers the rest, one pixel from above
                // and the run cost less: a distance of one pixel needs no extra bits.
                qsizetype run = upRun;
                if (upRun > 2 && equal.leftRun(x + 1) >= upRun - 1)
                    run = 1;
                flushLiterals();
                writer.repeat(run * bpp, up);
                x += int(run);
                literalStart = x;
            } else if (pairRun >= 2) {
                flushLiterals();
                writer.repeat(pairRun * bpp, Distance::of(int(pairDistance)));
                x += int(pairRun);
                literalStart = x;
            } else {
                ++x;
            }
        }
        flushLiterals();
        // The row above is done with, unless the band before still compares its last row.
        if (source.clearedBits && !fused && y > band.firstRow)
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
    band.adler = adler.value();
    band.length = qsizetype(band.endRow - band.firstRow) * rowSpan;
    if (!last) {
        setChunkLength(out);
        band.crc = PngEncoder::crc32(0, out.constData() + 4, out.size() - 4);
    }
}

// Bytes a pixel are known when compiling, for the many divisions by them.
void encodeBand(const Source& source, Band& band, bool first, bool last)
{
    if (source.channels == 3)
        encodeBandOf<3>(source, band, first, last);
    else
        encodeBandOf<4>(source, band, first, last);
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
    appendBigEndian(out, PngEncoder::crc32(0, out.constData() + start, out.size() - start));
}

QByteArray encodeImage(const QImage& image, int threads, uchar* clearedBits);

// A 32-bit picture with alpha 255 everywhere.
bool isOpaque(const QImage& image)
{
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        int x = 0;
#if defined(__SSE2__)
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
        for (; x + 4 <= width; x += 4) {
            const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), opaque);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, opaque)) != 0xffff)
                return false;
        }
#endif
        for (; x < width; ++x)
            if ((row[x] >> 24) != 0xff)
                return false;
    }
    return true;
}

} // namespace

namespace PngEncoder {

quint32 crc32(quint32 crc, const char* data, qsizetype length)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    size_t left = size_t(std::max<qsizetype>(length, 0));
#if defined(PNG_ENCODER_AVX2)
    // zlib's own is a table a byte or a word at a time: several times slower on a chart's kilobytes.
    static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (folding && left >= 64) {
        const size_t blocks = left & ~size_t(15);
        crc = ~crcFolded(~crc, bytes, blocks);
        bytes += blocks;
        left -= blocks;
    }
#endif
    return quint32(::crc32(uLong(crc), bytes, uInt(left)));
}

int defaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount(), 1, 4);
}

void setVectorWidthLimit(int bits)
{
    g_vectorWidth = std::min(bits, processorVectorWidth());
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
    // A picture whose every pixel is opaque is written without alpha: a quarter fewer bytes to
    // compress. The look ends at the first pixel that is not, at once for a chart on transparency.
    if (source.format != QImage::Format_RGB32 && isOpaque(*input))
        source.format = QImage::Format_RGB32;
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
    bands.back().crc = PngEncoder::crc32(0, lastChunk.constData() + 4, lastChunk.size() - 4);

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
