#include "layers/FillCoverage.h"

#include <QHash>
#include <QMutex>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

std::atomic<bool> g_enabled{true};
std::atomic<quint64> g_leftOut{0};

// A few more fills than the small image needed: the rows of a long fill may get a coverage a step
// apart from the small one's.
constexpr int kSettleMargin = 2;
// Blends of faint coverage creep for a long time; those rows are always drawn.
constexpr int kMaxFillsTried = 64;
// Rows are measured only once this many fills overlap there, and only so many rows a paint.
constexpr int kFillsBeforeMeasuring = 4;
constexpr int kMeasuresPerPaint = 16;

struct SettleKey
{
    int format;
    double offset, height;
    QRgb color;
    bool antialiased;
    bool operator==(const SettleKey&) const = default;
};

size_t qHash(const SettleKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.format, k.offset, k.height, k.color, k.antialiased);
}

QMutex g_settleMutex;
QHash<SettleKey, int> g_settle;

// Whole pixels, far beyond any image when out of range (or not a number).
int floorInt(double v)
{
    return std::isnan(v) ? -1000000000 : int(std::clamp(std::floor(v), -1e9, 1e9));
}

int ceilInt(double v)
{
    return std::isnan(v) ? 1000000000 : int(std::clamp(std::ceil(v), -1e9, 1e9));
}

} // namespace

FillCoverage::FillCoverage(QImage::Format format, const QRectF& visible)
    : m_format(format)
    // Two columns more on either side, for what reaches in from beyond.
    , m_seenLeft(floorInt(visible.left()) - 2)
    , m_seenRight(ceilInt(visible.right()) + 2)
{
}

void FillCoverage::setEnabled(bool enabled)
{
    g_enabled = enabled;
}

bool FillCoverage::enabled()
{
    return g_enabled;
}

quint64 FillCoverage::fillsLeftOut()
{
    return g_leftOut;
}

int FillCoverage::fillsToSettle(QImage::Format format, double offset, double height, QRgb color, bool antialiased)
{
    const SettleKey key{int(format), offset, height, color, antialiased};
    {
        QMutexLocker lock(&g_settleMutex);
        const auto it = g_settle.constFind(key);
        if (it != g_settle.cend())
            return *it;
    }
    // Each channel moves towards the colour, the further from it the longer: transparent and opaque
    // white start every channel at either end.
    int worst = 0;
    for (const QColor start : { QColor(Qt::transparent), QColor(Qt::white) }) {
        QImage image(8, ceilInt(offset + height) + 2, format);
        image.fill(start);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        QImage before = image.copy();
        int fills = 0;
        for (;;) {
            painter.fillRect(QRectF(2, 1 + offset, 4, height), QColor::fromRgba(color));
            if (image == before)
                break;
            if (++fills > kMaxFillsTried) {
                worst = 0;
                break;
            }
            before = image.copy();
        }
        if (fills > kMaxFillsTried)
            break;
        worst = std::max(worst, fills);
    }
    const int result = worst > 0 ? worst + kSettleMargin : 0;
    QMutexLocker lock(&g_settleMutex);
    if (g_settle.size() > 4096)
        g_settle.clear();
    g_settle.insert(key, result);
    return result;
}

void FillCoverage::split(std::map<int, int>& counts, int x)
{
    auto it = counts.upper_bound(x);
    if (it != counts.begin() && std::prev(it)->first == x)
        return;
    const int value = it == counts.begin() ? 0 : std::prev(it)->second;
    counts.emplace_hint(it, x, value);
}

void FillCoverage::merge(std::map<int, int>& counts, int from, int to)
{
    auto it = counts.lower_bound(from);
    int previous = it == counts.begin() ? 0 : std::prev(it)->second;
    while (it != counts.end() && it->first <= to) {
        if (it->second == previous) {
            it = counts.erase(it);
        } else {
            previous = it->second;
            ++it;
        }
    }
}

FillCoverage::Columns FillCoverage::columnsOf(const QRectF& rect)
{
    // A column more on either side, for rounding.
    return {floorInt(rect.left()) - 1, ceilInt(rect.left()) + 1, floorInt(rect.right()) - 1, ceilInt(rect.right()) + 1};
}

bool FillCoverage::settled(const QRectF& rect, QRgb color, bool antialiased, Parts* parts)
{
    const auto found = m_rows.find(Key{rect.top(), rect.bottom(), color, antialiased});
    if (found == m_rows.end())
        return false;
    Rows& rows = found->second;
    const Columns c = columnsOf(rect);
    if (c.innerLeft >= c.innerRight)
        return false;
    const int seenLeft = m_seenLeft + 2, seenRight = m_seenRight - 2;
    const int from = std::max(c.innerLeft, seenLeft), to = std::min(c.innerRight, seenRight);
    const auto valueAt = [&](int x) {
        auto it = rows.counts.upper_bound(x);
        return it == rows.counts.begin() ? 0 : std::prev(it)->second;
    };
    if (from < to && rows.settleAfter == 0) {
        if (rows.measured || m_measures >= kMeasuresPerPaint)
            return false;
        // Measured only where fills pile up.
        bool piled = false;
        auto it = rows.counts.upper_bound(from);
        for (int value = valueAt(from);; value = (it++)->second) {
            piled = piled || value >= kFillsBeforeMeasuring;
            if (piled || it == rows.counts.end() || it->first >= to)
                break;
        }
        if (!piled)
            return false;
        ++m_measures;
        rows.measured = true;
        const double top = std::floor(rect.top());
        rows.settleAfter = fillsToSettle(m_format, rect.top() - top, rect.height(), color, antialiased);
        if (rows.settleAfter == 0)
            return false;
    }
    // The columns still to be drawn: those not settled, a column wider on either side (so that no
    // rounding of the clip loses one), and the ends.
    constexpr int kMostParts = 4;
    parts->clear();
    int drawn = 0;
    const double top = std::floor(rect.top()) - 1, height = std::ceil(rect.bottom()) + 1 - top;
    const auto add = [&](int x0, int x1) {
        x0 = std::max(x0, seenLeft - 1);
        x1 = std::min(x1, seenRight + 1);
        if (x0 >= x1)
            return true;
        if (!parts->isEmpty() && parts->back().right() >= x0) {
            parts->back().setRight(std::max(parts->back().right(), double(x1)));
        } else {
            if (parts->size() == kMostParts)
                return false;
            parts->append(QRectF(x0, top, x1 - x0, height));
        }
        drawn += x1 - x0;
        return true;
    };
    if (!add(c.left, c.innerLeft))
        return false;
    if (from < to) {
        auto it = rows.counts.upper_bound(from);
        int x = from;
        int value = valueAt(from);
        for (;;) {
            const int next = (it == rows.counts.end() || it->first >= to) ? to : it->first;
            if (value < rows.settleAfter && !add(x - 1, next + 1))
                return false;
            if (next >= to)
                break;
            x = next;
            value = it->second;
            ++it;
        }
    }
    if (!add(c.innerRight, c.right))
        return false;
    // Drawing the most of it in parts gains nothing.
    if (drawn * 2 > std::max(0, to - from))
        return false;
    ++g_leftOut;
    return true;
}

void FillCoverage::filled(const QRectF& rect, QRgb color, bool antialiased)
{
    const Key key{rect.top(), rect.bottom(), color, antialiased};
    touched(rect, &key);
    Rows& rows = m_rows[key];
    m_tallest = std::max(m_tallest, rect.height());
    const Columns c = columnsOf(rect);
    // Only columns in sight are ever asked about.
    const int from = std::max(c.innerLeft, m_seenLeft), to = std::min(c.innerRight, m_seenRight);
    if (from < to) {
        split(rows.counts, from);
        split(rows.counts, to);
        const int cap = rows.settleAfter > 0 ? rows.settleAfter : std::numeric_limits<int>::max();
        for (auto it = rows.counts.find(from); it != rows.counts.end() && it->first < to; ++it)
            it->second = std::min(cap - 1, it->second) + 1;
        merge(rows.counts, from, to);
    }
    // Its ends blend in a lesser coverage, also where other fills of these rows lie whole.
    touched(QRectF(c.left, rect.top(), std::min(c.innerLeft, c.right) - c.left, rect.height()));
    touched(
        QRectF(std::max(c.innerRight, c.left), rect.top(), c.right - std::max(c.innerRight, c.left), rect.height()));
}

void FillCoverage::touched(const QRectF& rect, const Key* except)
{
    if (m_rows.empty())
        return;
    const double top = std::floor(rect.top()) - 1, bottom = std::ceil(rect.bottom()) + 1;
    const int from = std::max(floorInt(rect.left()) - 1, m_seenLeft),
              to = std::min(ceilInt(rect.right()) + 1, m_seenRight);
    if (from >= to)
        return;
    // Rows are ordered by their top; those starting more than the tallest above cannot reach.
    auto it = m_rows.lower_bound(
        Key{std::floor(top - m_tallest) - 1, -std::numeric_limits<double>::infinity(), 0, false});
    for (; it != m_rows.end() && std::get<0>(it->first) < bottom; ++it) {
        if (except && it->first == *except)
            continue;
        if (std::ceil(std::get<1>(it->first)) + 1 <= top)
            continue;
        std::map<int, int>& counts = it->second.counts;
        if (counts.empty())
            continue;
        split(counts, from);
        split(counts, to);
        auto first = counts.find(from);
        first->second = 0;
        counts.erase(std::next(first), counts.find(to));
        merge(counts, from, to);
    }
}
