#include "ChartTestSupport.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>

namespace ChartTest {

void saveArtifact(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(CHARTS_ARTIFACTS_DIR);
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

int worstDifference(const QImage& first, const QImage& second)
{
    if (first.size() != second.size())
        return -1;
    const QImage a = first.convertToFormat(QImage::Format_ARGB32);
    const QImage b = second.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])), std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])), std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

::testing::AssertionResult matchesGolden(const QImage& actual, const QString& name, int tolerance)
{
    saveArtifact(actual, name);
    const QString path = QDir(QStringLiteral(CHARTS_GOLDEN_DIR)).filePath(name);
    if (qEnvironmentVariableIntValue("GENORRA_UPDATE_GOLDEN") == 1) {
        if (!actual.save(path))
            return ::testing::AssertionFailure() << "could not write " << path.toStdString();
        return ::testing::AssertionSuccess();
    }
    const QImage expected(path);
    if (expected.isNull())
        return ::testing::AssertionFailure() << "missing golden image " << path.toStdString()
                                             << " (run with GENORRA_UPDATE_GOLDEN=1 to create it)";
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "size differs from " << name.toStdString();
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    int bad = 0, worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb pa = a.pixel(x, y), pe = e.pixel(x, y);
            const int d = std::max({std::abs(qRed(pa) - qRed(pe)), std::abs(qGreen(pa) - qGreen(pe)),
                                    std::abs(qBlue(pa) - qBlue(pe)), std::abs(qAlpha(pa) - qAlpha(pe))});
            worst = std::max(worst, d);
            if (d > tolerance)
                ++bad;
        }
    }
    if (bad > 0)
        return ::testing::AssertionFailure() << bad << " pixels of " << name.toStdString() << " differ by more than "
                                             << tolerance << " (worst " << worst << ")";
    return ::testing::AssertionSuccess();
}

} // namespace ChartTest
