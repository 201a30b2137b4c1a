#pragma once

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QVarLengthArray>

#include <map>
#include <tuple>

// What one paint into an image knows about opaque axis-aligned rectangle fills (line segments) that
// land again and again on the same pixel rows in the same colour, as the shared trunk of many chart
// lines does. Blending the same colour with the same coverage stops changing a pixel after a number
// of fills, found once per rows and colour by filling a small image; a further fill of pixels that
// many fills have reached since anything else was drawn there changes nothing and is left out.
// Device pixel coordinates throughout.
class FillCoverage
{
public:
    // `visible`: the pixels the paint can reach (the image, within its clip).
    FillCoverage(QImage::Format format, const QRectF& visible);

    // True when filling `rect` with `color` would change no visible pixel outside `parts` (whole
    // columns of its rows), the only ones still to be drawn; false when it is to be drawn whole.
    using Parts = QVarLengthArray<QRectF, 4>;
    [[nodiscard]] bool settled(const QRectF& rect, QRgb color, bool antialiased, Parts* parts);
    // `rect` was filled with `color`.
    void filled(const QRectF& rect, QRgb color, bool antialiased);
    // Something else was drawn within `rect`.
    void touched(const QRectF& rect) { touched(rect, nullptr); }

    // Off, every fill is drawn (to compare with).
    static void setEnabled(bool enabled);
    [[nodiscard]] static bool enabled();
    // Fills drawn in part or left out so far, by all paints.
    [[nodiscard]] static quint64 fillsLeftOut();

    // Fills of `height` rows starting `offset` into a pixel after which another changes nothing; 0
    // when they do not settle within reason.
    [[nodiscard]] static int fillsToSettle(
        QImage::Format format, double offset, double height, QRgb color, bool antialiased);

private:
    using Key = std::tuple<double, double, QRgb, bool>; // top, bottom, colour, antialiased
    struct Rows
    {
        int settleAfter = 0;
        bool measured = false;
        // Fills per whole pixel column, piecewise: from each x up to the next one.
        std::map<int, int> counts;
    };

    void touched(const QRectF& rect, const Key* except);
    // The columns at the ends of a fill it may cover in part, and the whole ones between.
    struct Columns
    {
        int left, innerLeft, innerRight, right;
    };
    static Columns columnsOf(const QRectF& rect);
    static void split(std::map<int, int>& counts, int x);
    static void merge(std::map<int, int>& counts, int from, int to);

    QImage::Format m_format;
    int m_seenLeft, m_seenRight; // columns followed
    std::map<Key, Rows> m_rows;
    double m_tallest = 0;
    int m_measures = 0;
};
