#include "charts/CommonColorsHelper.h"

#include "foundation/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <limits>

namespace {

QByteArray archivedColor(const QColor& color)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << color;
    return data;
}

void expectRgba(const QColor& c, float r, float g, float b, float a)
{
    ASSERT_TRUE(c.isValid());
    EXPECT_NEAR(c.redF(), r, 1e-3);
    EXPECT_NEAR(c.greenF(), g, 1e-3);
    EXPECT_NEAR(c.blueF(), b, 1e-3);
    EXPECT_NEAR(c.alphaF(), a, 1e-3);
}

class CommonColorsHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* key : {"paneTabHeaderColor", "manColor", "womanColor", "childColor"})
            UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        CommonColorsHelper::resetColorCache();
    }
};

TEST_F(CommonColorsHelperTest, StandardColoursWrittenOnlyWhereAbsent)
{
    EXPECT_FALSE(CommonColorsHelper::manColor().isValid());
    CommonColorsHelper::resetColorCache();

    UserDefaults::standardUserDefaults().setObject(archivedColor(QColor::fromRgbF(0.1f, 0.2f, 0.3f)),
                                                   QStringLiteral("womanColor"));
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    expectRgba(CommonColorsHelper::paneTabHeaderColor(), 0.7f, 0.81f, 0.985f, 1.0f);
    expectRgba(CommonColorsHelper::manColor(), 0.6f, 0.7f, 1.0f, 1.0f);
    expectRgba(CommonColorsHelper::womanColor(), 0.1f, 0.2f, 0.3f, 1.0f);
    expectRgba(CommonColorsHelper::childColor(), 1.0f, 1.0f, 0.7f, 1.0f);
    expectRgba(CommonColorsHelper::transparentManColor(), 0.6f, 0.7f, 1.0f, 0.7f);

    // Caches hold until reset.
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
    expectRgba(CommonColorsHelper::womanColor(), 0.1f, 0.2f, 0.3f, 1.0f);
    expectRgba(CommonColorsHelper::transparentWomanColor(), 0.1f, 0.2f, 0.3f, 0.7f);
    CommonColorsHelper::resetColorCache();
    expectRgba(CommonColorsHelper::womanColor(), 1.0f, 0.7f, 0.6f, 1.0f);
    expectRgba(CommonColorsHelper::transparentWomanColor(), 1.0f, 0.7f, 0.6f, 0.7f);
    expectRgba(CommonColorsHelper::transparentChildColor(), 1.0f, 1.0f, 0.7f, 0.7f);
}

TEST_F(CommonColorsHelperTest, PedigreeColours)
{
    struct Row
    {
        float min, max, hue, saturation;
    } rows[] = {
        {0.0f, 1.0f, 0.5f, 0.0f},
        {0.0f, 0.5f, 0.25f, 0.0866f},
        {0.5f, 1.0f, 0.75f, 0.0866f},
        {0.0f, 0.25f, 0.125f, 0.1733f},
        {1.5f, 2.5f, 1.0f, 0.0f}, // 2.0 steps down to 1.0, not to 0
        {1.2f, 1.8f, 0.5f, 0.0639f},
        {-0.75f, -0.25f, 0.5f, 0.0866f},
        {0.3f, 0.3f, 0.3f, 1.0f},  // an empty range is fully saturated
        {0.3f, 0.30001f, 0.3f, 1.0f},
    };
    for (const Row& row : rows) {
        const QColor c = CommonColorsHelper::colorForMinimumPedigreValue(row.min, row.max);
        ASSERT_TRUE(c.isValid()) << row.min << ".." << row.max;
        EXPECT_NEAR(c.hsvSaturationF(), row.saturation, 2e-3) << row.min << ".." << row.max;
        if (row.saturation > 0.01f) {
            const float hue = c.hsvHueF();
            EXPECT_NEAR(hue, row.hue, 2e-3) << row.min << ".." << row.max;
        }
        EXPECT_NEAR(c.valueF(), 1.0, 1e-3);
    }
    EXPECT_TRUE(CommonColorsHelper::colorForMinimumPedigreValue(std::numeric_limits<float>::infinity(), 1.0f).isValid());
}

TEST_F(CommonColorsHelperTest, HierarchicalLevels)
{
    struct Row
    {
        qint32 level;
        float hue;
    } rows[] = {{0, 0.5f}, {1, 0.6f}, {4, 0.9f}, {5, 0.0f}, {15, 0.0f}, {-5, 0.0f}, {-1, 0.6f},
                {std::numeric_limits<qint32>::min(), 0.3f}}; // |-2147483648| + 5 = ...653 -> 3
    for (const Row& row : rows) {
        const QColor c = CommonColorsHelper::colorForHierarchicalLevel(row.level);
        EXPECT_NEAR(c.hsvHueF(), row.hue, 1e-3) << row.level;
        EXPECT_NEAR(c.hsvSaturationF(), 0.5, 2e-3) << row.level;
        EXPECT_NEAR(CommonColorsHelper::transparentColorForHierarchicalLevel(row.level).alphaF(), 0.7, 1e-3);
    }

    struct GreyRow
    {
        qint32 level;
        float white;
    } greys[] = {{-3, 1.0f}, {1, 1.0f}, {2, 0.9f}, {4, 0.7f}, {5, 0.6f}, {40, 0.6f}};
    for (const GreyRow& row : greys) {
        expectRgba(CommonColorsHelper::grayscaleColorForHierarchicalLevel(row.level), row.white, row.white, row.white, 1.0f);
        EXPECT_NEAR(CommonColorsHelper::transparentGrayscaleColorForHierarchicalLevel(row.level).alphaF(), 0.7, 1e-3);
    }
    expectRgba(CommonColorsHelper::separatorColor(), 0.318f, 0.318f, 0.318f, 1.0f);
}

} // namespace
