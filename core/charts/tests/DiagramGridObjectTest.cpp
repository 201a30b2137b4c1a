#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramObjectsContainer.h"

#include "layers/TextLayer.h"

#include <gtest/gtest.h>

namespace {

int visible(const auto& layers)
{
    int count = 0;
    for (const auto& layer : layers)
        count += layer->isHidden() ? 0 : 1;
    return count;
}

class DiagramGridObjectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        container.addDiagramObject(grid);
        grid->setFrame(QRectF(0, 0, 124, 64));
        grid->setLeftSpaceForLabels(24);
        grid->setBottomSpaceForLabels(24);
        grid->setXLinesCount(4);
        grid->setYLinesCount(2);
    }
    void show(float zoom)
    {
        grid->layerForZoomFactor(zoom);
        grid->discardLayerContents();
        grid->displayLayer();
    }
    DiagramObjectsContainer container;
    std::shared_ptr<DiagramGridObject> grid = std::make_shared<DiagramGridObject>();
};

} // namespace

TEST_F(DiagramGridObjectTest, StepsGiveOneLineMoreThanTheirCount)
{
    grid->setBottomLabelStrings(QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                            QStringLiteral("d"), QStringLiteral("e")});
    grid->setLeftLabelStrings(QStringList{QStringLiteral("10"), QStringLiteral("20")});
    show(1.0f);
    ASSERT_EQ(grid->lineLayers().size(), 8u);
    EXPECT_EQ(visible(grid->lineLayers()), 8);
    EXPECT_EQ(grid->bottomLabelTextLayers().size(), 5u);
    EXPECT_EQ(grid->leftLabelTextLayers().size(), 2u);
    EXPECT_EQ(visible(grid->bottomLabelTextLayers()), 5);
    EXPECT_DOUBLE_EQ(grid->leftLabelTextLayers()[0]->fontSize(), 12.0);
    // Vertical line 1 at x 24 + 25, horizontal line 1 at 24 + 20.
    EXPECT_EQ(grid->lineLayers()[1]->frame(), QRectF(49, 24, 1, 40));
    EXPECT_EQ(grid->lineLayers()[6]->frame(), QRectF(24, 44, 100, 1));

    grid->setXLinesCount(0);
    show(1.0f);
    EXPECT_EQ(visible(grid->lineLayers()), 3);
    EXPECT_EQ(visible(grid->bottomLabelTextLayers()), 0);
}

TEST_F(DiagramGridObjectTest, ZoomingOutThinsLinesAndHidesLabels)
{
    grid->setFrame(QRectF(0, 0, 1024, 1024));
    grid->setXLinesCount(100); // a step of 10 points at zoom 1
    grid->setYLinesCount(100);
    grid->setBottomLabelStrings(QStringList(101, QStringLiteral("x")));
    const auto hiddenEvery = [this](int first, int count) {
        QList<bool> hidden;
        for (int i = first; i < first + count; ++i)
            hidden.append(grid->lineLayers()[std::size_t(i)]->isHidden());
        return hidden;
    };
    show(0.2504f); // step just above 2.5: every line
    EXPECT_EQ(hiddenEvery(0, 3), (QList<bool>{false, false, false}));
    show(0.25f); // step 2.5: every second line
    EXPECT_EQ(hiddenEvery(0, 3), (QList<bool>{false, true, false}));
    show(0.16f); // step 1.6: every third
    EXPECT_EQ(hiddenEvery(0, 4), (QList<bool>{false, true, true, false}));
    show(0.5004f);
    EXPECT_EQ(visible(grid->bottomLabelTextLayers()), 101);
    show(0.5f); // a step of exactly 5 hides the labels
    EXPECT_EQ(visible(grid->bottomLabelTextLayers()), 0);
}

TEST_F(DiagramGridObjectTest, LayersOfALargerGridAreHidden)
{
    grid->setXLinesCount(10);
    show(1.0f);
    EXPECT_EQ(visible(grid->lineLayers()), 14);
    grid->setXLinesCount(2);
    show(1.0f);
    EXPECT_EQ(visible(grid->lineLayers()), 6);
}

TEST_F(DiagramGridObjectTest, PrintsLinesAndLabels)
{
    grid->setFrame(QRectF(0, 0, 224, 124));
    grid->setGridColor(QColor(Qt::darkBlue));
    grid->setBottomLabelStrings(QStringList{QStringLiteral("1900"), QStringLiteral("1925"), QStringLiteral("1950"),
                                            QStringLiteral("1975"), QStringLiteral("2000")});
    // One label more than lines above the axis: the surplus is skipped, not read before the list.
    grid->setLeftLabelStrings(QStringList{QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("150")});
    const QImage image = ChartTest::renderForOutput(*grid, 2.0);
    EXPECT_EQ(QColor(image.pixel(2 * 24, 2 * 60)), QColor(Qt::darkBlue));
    EXPECT_TRUE(ChartTest::matchesGolden(image, QStringLiteral("grid-labelled.png"), 24));
}
