#pragma once

#include "layers/AnimationClock.h"
#include "layers/Transaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace LayerTest {

// Every test of the layer tree runs on a clock it moves by hand, with animations on.
class ClockFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AnimationClock::setUsesManualTime(true);
        AnimationClock::setManualTime(100.0);
        AnimationClock::setAnimationsFinishInstantly(false);
    }
    void TearDown() override
    {
        while (Transaction::depth() > 0)
            Transaction::commit();
        AnimationClock::setAnimationsFinishInstantly(false);
        // Deliver queued completions so they cannot leak into the next test.
        QCoreApplication::processEvents();
    }
};

// Pixels of `a` and `b` whose channels differ by more than `tolerance`; -1 when the sizes differ.
inline int differingPixels(const QImage& first, const QImage& second, int tolerance, int* worstOut = nullptr)
{
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage e = second.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != e.size())
        return -1;
    int worst = 0, bad = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pe = reinterpret_cast<const QRgb*>(e.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(pa[x]) - qRed(pe[x])), std::abs(qGreen(pa[x]) - qGreen(pe[x])),
                                    std::abs(qBlue(pa[x]) - qBlue(pe[x])), std::abs(qAlpha(pa[x]) - qAlpha(pe[x]))});
            worst = std::max(worst, d);
            if (d > tolerance)
                ++bad;
        }
    }
    if (worstOut)
        *worstOut = worst;
    return bad;
}

inline ::testing::AssertionResult sameWithin(const QImage& actual, const QImage& expected, int tolerance)
{
    int worst = 0;
    const int bad = differingPixels(actual, expected, tolerance, &worst);
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (bad < 0 ? "sizes differ" : std::to_string(bad) + " pixels differ, worst by "
                                                                            + std::to_string(worst));
}

// Compares `actual` with the golden image `name` in tests/data: every channel of every pixel may differ
// by at most `tolerance`. With GENORRA_UPDATE_GOLDEN=1 the golden image is written instead.
inline ::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int tolerance = 12)
{
    const QString path = QDir(QStringLiteral(LAYERS_GOLDEN_DIR)).filePath(name);
    if (qEnvironmentVariableIntValue("GENORRA_UPDATE_GOLDEN") == 1) {
        if (!actual.save(path))
            return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    QImage expected(path);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "missing golden image " << path.toStdString()
                                             << " (run with GENORRA_UPDATE_GOLDEN=1 to create it)";
    int worst = 0;
    const int bad = differingPixels(actual, expected, tolerance, &worst);
    if (bad < 0)
        return ::testing::AssertionFailure() << "size differs from " << name.toStdString();
    if (bad > 0) {
        const QString out = QDir::temp().filePath(QStringLiteral("actual-") + name);
        actual.save(out);
        return ::testing::AssertionFailure() << bad << " pixels of " << name.toStdString() << " differ by more than "
                                             << tolerance << " (worst " << worst << "); actual image saved to "
                                             << out.toStdString();
    }
    return ::testing::AssertionSuccess();
}

} // namespace LayerTest
