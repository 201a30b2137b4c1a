/*
 * Builds a tinted, blurred shadow from the alpha channel of an image, ignoring its colours. The
 * alpha is copied to a byte plane, blurred by repeated row and column passes, then multiplied into
 * the shadow colour. The result has the silhouette's size, so blur reaching past the edges is cut
 * off.
 */
#include "layers/ShadowBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box-blur pass of `r` each side over a line of `n` values spaced `stride` apart.
void boxPass(const quint8* in, quint8* out, int n, int stride, int r)
{
    const int window = 2 * r + 1;
    int sum = 0;
    // Samples outside the line count as 0 but the divisor stays the full window, so values fade
    // towards the edges.
    for (int i = -r; i <= r; ++i)
        sum += (i >= 0 && i < n) ? in[i * stride] : 0;
    for (int i = 0; i < n; ++i) {
        // Adding half the window rounds to nearest; the mean of bytes can't exceed 255.
        out[i * stride] = quint8((sum + window / 2) / window);
        const int add = i + r + 1, drop = i - r;
        if (add < n)
            sum += in[add * stride];
        if (drop >= 0)
            sum -= in[drop * stride];
    }
}

} // namespace

QImage ShadowBlur::shadowImage(const QImage& silhouette, qreal radius, const QColor& color)
{
    const QImage src = silhouette.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    QImage result(w, h, QImage::Format_ARGB32_Premultiplied);
    if (w == 0 || h == 0)
        return result;

    std::vector<quint8> a(std::size_t(w) * std::size_t(h)), tmp(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[std::size_t(y) * std::size_t(w) + std::size_t(x)] = quint8(qAlpha(line[x]));
    }

    // Three box passes approximate a Gaussian blur.
    const double sigma = radius / 2.0;
    // Three boxes of width 2r + 1 have a combined variance of ((2r + 1)^2 - 1) / 4; setting that
    // to sigma squared and solving gives r. A radius of 10 gives sigma 5 and r = 5, rounded from
    // 4.52.
    const int r = sigma > 0.0 ? int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)) : 0;
    if (r > 0) {
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < h; ++y)
                boxPass(&a[std::size_t(y) * std::size_t(w)], &tmp[std::size_t(y) * std::size_t(w)], w, 1, r);
            // Columns read tmp and write back to a, so each pass ends with its result in a.
            for (int x = 0; x < w; ++x)
                boxPass(&tmp[std::size_t(x)], &a[std::size_t(x)], h, w, r);
        }
    }

    const QRgb rgb = color.rgba();
    const int cr = qRed(rgb), cg = qGreen(rgb), cb = qBlue(rgb), ca = qAlpha(rgb);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int alpha = a[std::size_t(y) * std::size_t(w) + std::size_t(x)] * ca / 255;
            // The format is premultiplied, so each channel is scaled by the final alpha.
            line[x] = qRgba(cr * alpha / 255, cg * alpha / 255, cb * alpha / 255, alpha);
        }
    }
    return result;
}
