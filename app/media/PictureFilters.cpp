/*
 * Adjusts a picture in up to three stages that feed one another: a hue rotation through one colour
 * matrix, a power curve through a lookup table, and a 3 x 3 smoothing pass followed by unsharp
 * masking. Each stage computes on a 32-bit copy, so the caller's image is not written to, carries
 * alpha over unchanged, and returns the result in the format it was given. A null image or neutral
 * settings leave a stage before the copy is made.
 */
#include "media/PictureFilters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The filters cast scan lines to QRgb, which needs 32 bits per pixel, and unpremultiplied colour
// lets them change a channel without regard to alpha.
QImage straightCopy(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage asInput(const QImage& original, QImage result)
{
    // Hand back the caller's format so that chained filters keep their pixels as given.
    return result.format() == original.format() ? result : result.convertToFormat(original.format());
}

// Adding 0.5 before the cut to int rounds to nearest: 127.6 becomes 128.1 and then 128. The clamp
// catches results outside a byte, so -3 gives 0 and 300 gives 255.
inline int clampByte(double v)
{
    return int(std::clamp(v + 0.5, 0.0, 255.0));
}

inline double luma(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}

} // namespace

namespace PictureFilters {

QImage hueAdjust(const QImage& image, float angle)
{
    if (image.isNull() || angle == 0.0f)
        return image;
    // RGB -> YIQ, rotate I and Q, YIQ -> RGB, as one 3 x 3 matrix.
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    const double toYIQ[3][3] = {{0.299, 0.587, 0.114}, {0.596, -0.274, -0.322}, {0.211, -0.523, 0.312}};
    const double toRGB[3][3] = {{1.0, 0.956, 0.621}, {1.0, -0.272, -0.647}, {1.0, -1.106, 1.703}};
    // The first row and column leave Y alone, so only the two colour axes turn.
    const double rotate[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
    // The product toRGB * rotate * toYIQ is formed once, right to left, so a pixel costs a single
    // matrix multiplication.
    double tmp[3][3] = {}, m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                tmp[i][j] += rotate[i][k] * toYIQ[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                m[i][j] += toRGB[i][k] * tmp[k][j];
    QImage out = straightCopy(image);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            // A turned saturated colour can fall outside 0..255 and is cut there, which may shift
            // its luma slightly.
            line[x] = qRgba(clampByte(m[0][0] * r + m[0][1] * g + m[0][2] * b),
                            clampByte(m[1][0] * r + m[1][1] * g + m[1][2] * b),
                            clampByte(m[2][0] * r + m[2][1] * g + m[2][2] * b), qAlpha(p));
        }
    }
    return asInput(image, out);
}

QImage gammaAdjust(const QImage& image, float power)
{
    if (image.isNull() || power == 1.0f)
        return image;
    std::array<uchar, 256> table{};
    // A negative power counts as 0, which turns all channels to 255.
    const double p = std::max(0.0, double(power));
    // With power 0.5 the entry for 64 is sqrt(64 / 255) * 255 = 127.7, stored as 128; 0 and 255
    // map to themselves for any power above 0.
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = uchar(clampByte(std::pow(i / 255.0, p) * 255.0));
    QImage out = straightCopy(image);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = line[x];
            line[x] = qRgba(table[size_t(qRed(c))], table[size_t(qGreen(c))], table[size_t(qBlue(c))], qAlpha(c));
        }
    }
    return asInput(image, out);
}

QImage noiseReduction(const QImage& image, float noiseLevel, float sharpness)
{
    if (image.isNull() || (noiseLevel <= 0.0f && sharpness == 0.0f))
        return image;
    const QImage in = straightCopy(image);
    const int w = in.width(), h = in.height();
    // Scaled to the range of luma(): a noise level of 0.02 accepts neighbours up to 5.1 steps
    // away.
    const double threshold = std::max(0.0, double(noiseLevel)) * 255.0;
    // Both start as copies of the input and detach on the first write, so neighbours are still
    // read from unchanged pixels.
    QImage smooth = in;
    QImage blur = in;
    for (int y = 0; y < h; ++y) {
        auto* smoothLine = reinterpret_cast<QRgb*>(smooth.scanLine(y));
        auto* blurLine = reinterpret_cast<QRgb*>(blur.scanLine(y));
        const auto* centreLine = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb centre = centreLine[x];
            const double centreLuma = luma(centre);
            double sr = 0, sg = 0, sb = 0, sn = 0, br = 0, bg = 0, bb = 0, bn = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                // Clamping repeats the border pixels, so nine samples are counted even in a corner
                // or in a picture one pixel wide.
                const int yy = std::clamp(y + dy, 0, h - 1);
                const auto* line = reinterpret_cast<const QRgb*>(in.constScanLine(yy));
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb n = line[std::clamp(x + dx, 0, w - 1)];
                    br += qRed(n);
                    bg += qGreen(n);
                    bb += qBlue(n);
                    ++bn;
                    // Neighbours across a strong edge are left out of the average, which keeps the
                    // edge crisp. The centre itself passes, so sn is at least 1.
                    if (std::abs(luma(n) - centreLuma) <= threshold) {
                        sr += qRed(n);
                        sg += qGreen(n);
                        sb += qBlue(n);
                        ++sn;
                    }
                }
            }
            if (threshold > 0 && sn > 0)
                smoothLine[x] = qRgba(clampByte(sr / sn), clampByte(sg / sn), clampByte(sb / sn), qAlpha(centre));
            blurLine[x] = qRgba(clampByte(br / bn), clampByte(bg / bn), clampByte(bb / bn), qAlpha(centre));
        }
    }
    if (sharpness == 0.0f)
        return asInput(image, smooth);
    const double k = double(sharpness);
    QImage out = smooth;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const auto* blurLine = reinterpret_cast<const QRgb*>(blur.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb s = line[x], b = blurLine[x];
            // Pushes the pixel away from its blurred surroundings: with s = 120, b = 100 and k =
            // 0.5 the result is 130. The blur comes from the input, not from the smoothed picture.
            line[x] = qRgba(clampByte(qRed(s) + k * (qRed(s) - qRed(b))), clampByte(qGreen(s) + k * (qGreen(s) - qGreen(b))),
                            clampByte(qBlue(s) + k * (qBlue(s) - qBlue(b))), qAlpha(s));
        }
    }
    return asInput(image, out);
}

QImage filtered(const QImage& image, float hueAngle, float brightness, float noiseLevel, float sharpness)
{
    return noiseReduction(gammaAdjust(hueAdjust(image, hueAngle), brightness), noiseLevel, sharpness);
}

} // namespace PictureFilters
