// The JPEG copies a report's PDF takes for its large pictures, made from the pictures' own pixels.
#include "reports/ReportPrintPictures.h"
#include "reports/ReportViewDataProvider.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Left half transparent, right half `colour`.
QImage picture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixelColor(x, y, colour);
    return image;
}

QByteArray png(const QImage& image)
{
    return ReportViewDataProvider::dataForPlattformImage(image);
}

TEST(ReportPrintPicturesTest, ALargePictureIsReadyAsJPEGOnWhiteAndOnlyTheLastFewAreKept)
{
    const QImage red = picture(800, 400, Qt::red);
    const QByteArray redPNG = png(red);
    ReportPrintPictures::prepare(redPNG, red);
    // Asked for at once: waited for, or made by the caller when no worker has started it yet.
    const QImage jpeg = QImage::fromData(ReportPrintPictures::preparedJPEG(redPNG), "jpeg");
    ASSERT_EQ(jpeg.size(), red.size());
    const QColor paper = jpeg.pixelColor(10, 10);
    EXPECT_GT(std::min({paper.red(), paper.green(), paper.blue()}), 245);
    const QColor drawn = jpeg.pixelColor(790, 390);
    EXPECT_GT(drawn.red(), 240);
    EXPECT_LT(drawn.green(), 20);
    // The same bytes as converting the picture anew.
    EXPECT_EQ(ReportPrintPictures::preparedJPEG(redPNG), ReportPrintPictures::jpegForPDF(red));

    // Small pictures and pictures never prepared have none.
    const QImage small = picture(100, 100, Qt::blue);
    ReportPrintPictures::prepare(png(small), small);
    EXPECT_TRUE(ReportPrintPictures::preparedJPEG(png(small)).isEmpty());
    EXPECT_TRUE(ReportPrintPictures::preparedJPEG(png(picture(600, 600, Qt::green))).isEmpty());
    EXPECT_TRUE(ReportPrintPictures::preparedJPEG(QByteArray()).isEmpty());

    // Two later charts: the first is let go, the last two are kept.
    const QImage blue = picture(600, 600, Qt::blue);
    const QImage green = picture(700, 600, Qt::green);
    ReportPrintPictures::prepare(png(blue), blue);
    ReportPrintPictures::prepare(png(green), green);
    EXPECT_TRUE(ReportPrintPictures::preparedJPEG(redPNG).isEmpty());
    EXPECT_EQ(QImage::fromData(ReportPrintPictures::preparedJPEG(png(blue)), "jpeg").size(), blue.size());
    EXPECT_EQ(QImage::fromData(ReportPrintPictures::preparedJPEG(png(green)), "jpeg").size(), green.size());
}

} // namespace
