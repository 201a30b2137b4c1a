// The pictures a report's PDF is made from: large inline PNG pictures become JPEG, everything else is
// left as it was.
#include "reportpanes/ReportPDFPictures.h"
#include "reports/ReportPrintPictures.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Noise, so that the picture is as hard to compress as a chart; the left half transparent.
QImage picture(int width, int height, bool transparentLeft)
{
    // The fixed seed gives the same noise in every run. Opaque pixels have red from 200 to 239 and
    // 20 for green and blue, which the colour limits in the tests build on.
    QImage image(width, height, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, transparentLeft && x < width / 2 ? qRgba(0, 0, 0, 0)
                                                                   : qRgba(200 + random.bounded(40), 20, 20, 255));
    return image;
}

QString dataURL(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    // The format name serves both as the encoder and as the type in the URL, so "png" gives
    // "data:image/png;base64,".
    return QStringLiteral("data:image/%1;base64,").arg(QString::fromLatin1(format)) + QString::fromLatin1(bytes.toBase64());
}

QImage fromDataURL(const QString& url)
{
    // Cuts at the first comma, so it reads PNG and JPEG URLs alike; base64 text itself has no
    // comma.
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()));
}

QStringList sources(const QString& html)
{
    QStringList found;
    // Matches complete, double-quoted src attributes only, in the order they stand in the page.
    static const QRegularExpression source(QStringLiteral("src=\"([^\"]*)\""));
    for (auto it = source.globalMatch(html); it.hasNext();)
        found.append(it.next().captured(1));
    return found;
}

TEST(ReportPDFPicturesTest, LargePNGBecomesJPEGOfTheSameSizeOnWhite)
{
    const QImage original = picture(800, 400, true);
    const QString html = QStringLiteral("<html><body><p>Before</p><img style=\"width:100%\" src=\"%1\"><p>After</p></body></html>")
                             .arg(dataURL(original, "png"));
    const QString pdfHTML = ReportPDFPictures::htmlForPDF(html);

    const QStringList found = sources(pdfHTML);
    ASSERT_EQ(found.size(), 1);
    ASSERT_TRUE(found.first().startsWith(QLatin1String("data:image/jpeg;base64,")));
    // Together with the check of the end, this shows that only the source changes: the style
    // before it and the text around it stay.
    EXPECT_TRUE(pdfHTML.startsWith(QLatin1String("<html><body><p>Before</p><img style=\"width:100%\" src=\"data:image/jpeg")));
    EXPECT_TRUE(pdfHTML.endsWith(QLatin1String("\"><p>After</p></body></html>")));

    const QImage jpeg = fromDataURL(found.first());
    ASSERT_EQ(jpeg.size(), original.size());
    // Transparent parts are the paper's white, the rest keeps its colour.
    for (const QPoint at : {QPoint(10, 10), QPoint(390, 390)}) {
        const QColor c = jpeg.pixelColor(at);
        EXPECT_GT(std::min({c.red(), c.green(), c.blue()}), 245) << at.x() << "," << at.y();
    }
    // Red starts at 200 and green is 20, so 180 and 60 allow for the loss and still tell the
    // colour from white.
    for (const QPoint at : {QPoint(410, 10), QPoint(790, 390)}) {
        const QColor c = jpeg.pixelColor(at);
        EXPECT_GT(c.red(), 180) << at.x() << "," << at.y();
        EXPECT_LT(c.green(), 60) << at.x() << "," << at.y();
    }
}

TEST(ReportPDFPicturesTest, EverythingElseStaysAsItWas)
{
    const QString large = dataURL(picture(800, 400, false), "png");
    // Each case misses one condition for a conversion: an img source, enough size, the PNG type,
    // bytes that really are a PNG, or a closing quote. The 40000 letters stand for 30000 bytes,
    // long enough to count as large, but without the PNG signature.
    const struct
    {
        const char* name;
        QString html;
    } cases[] = {
        {"no pictures", QStringLiteral("<html><body><p>Nothing to see</p></body></html>")},
        {"a small picture", QStringLiteral("<img src=\"%1\">").arg(dataURL(picture(100, 100, true), "png"))},
        {"a JPEG picture", QStringLiteral("<img src=\"%1\">").arg(dataURL(picture(800, 400, false), "jpeg"))},
        {"a large PNG as a background", QStringLiteral("<div style=\"background:url(%1)\"></div>").arg(large)},
        {"not a PNG", QStringLiteral("<img src=\"data:image/png;base64,%1\">").arg(QString(40000, QLatin1Char('A')))},
        {"a source without its end", QStringLiteral("<img src=\"") + large},
    };
    // Compares the whole text, so even a changed blank would fail; the name tells which case it
    // was.
    for (const auto& c : cases)
        EXPECT_EQ(ReportPDFPictures::htmlForPDF(c.html), c.html) << c.name;
}

TEST(ReportPDFPicturesTest, EachLargePictureIsConvertedAndSmallOnesBetweenAreKept)
{
    const QString small = dataURL(picture(32, 32, true), "png");
    // The large picture stands first and third, so the same source has to be converted at both
    // places, with the small one between them.
    const QString html = QStringLiteral("<img src=\"%1\"><img src=\"%2\"><img src=\"%1\">")
                             .arg(dataURL(picture(600, 600, false), "png"), small);
    const QStringList found = sources(ReportPDFPictures::htmlForPDF(html));
    ASSERT_EQ(found.size(), 3);
    EXPECT_TRUE(found[0].startsWith(QLatin1String("data:image/jpeg;base64,")));
    // The same text as before, not merely an equal picture.
    EXPECT_EQ(found[1], small);
    EXPECT_TRUE(found[2].startsWith(QLatin1String("data:image/jpeg;base64,")));
    // Decoding the last one shows that its data is complete after two earlier sources in the same
    // page.
    EXPECT_EQ(fromDataURL(found[2]).size(), QSize(600, 600));
}

TEST(ReportPDFPicturesTest, AChartsCopyMadeWhenItWasDrawnIsTakenWithoutConvertingThePNG)
{
    // The copy is made from the pixels handed over with the PNG, here another picture's: the PDF
    // shows which of the two it took.
    const QImage inPage = picture(800, 400, false);
    // Same size as the picture in the page but plain blue, so colour alone tells the two apart.
    QImage drawn(800, 400, QImage::Format_RGB32);
    drawn.fill(Qt::blue);
    const QString url = dataURL(inPage, "png");
    // The copy is handed over with the PNG's own bytes, decoded from the very URL the page uses,
    // and before the page is converted.
    ReportPrintPictures::prepare(QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1()), drawn);
    const QStringList found = sources(ReportPDFPictures::htmlForPDF(QStringLiteral("<img src=\"%1\">").arg(url)));
    ASSERT_EQ(found.size(), 1);
    ASSERT_TRUE(found.first().startsWith(QLatin1String("data:image/jpeg;base64,")));
    // Any pixel would do: the drawn picture is blue throughout, while the one in the page has red
    // of at least 200.
    const QColor c = fromDataURL(found.first()).pixelColor(400, 200);
    EXPECT_GT(c.blue(), 240);
    EXPECT_LT(c.red(), 20);
}

} // namespace
