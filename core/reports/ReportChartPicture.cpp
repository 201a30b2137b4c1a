/*
 * Turns a person's hourglass chart into PNG pictures and into the HTML that shows them in a
 * report. hourglassImageElement builds the chart once and tests its scale: a chart that would be
 * shrunk below its own size becomes a text notice, any other goes through pictureOfChart. There
 * the chart is rendered, encoded, halved for the screen copy and handed on for its JPEG. The
 * provider then stores the bytes, and the name it returns becomes the image source.
 */
#include "reports/ReportChartPicture.h"

#include "reports/BaseReportGenerator.h"
#include "reports/ReportPrintPictures.h"
#include "reports/ReportViewDataProvider.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramBox.h"
#include "charts/ReportHourglassChart.h"
#include "model/Person.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include "PngEncoder.h"

#include <QColorSpace>

namespace ReportChartPicture {

QImage halved(const QImage& image)
{
    // Integer division drops an odd last column or row, so 5 x 3 pixels become 2 x 1. It also
    // keeps the reads at 2 * x + 1 and 2 * y + 1 inside the source.
    const int width = image.width() / 2;
    const int height = image.height() / 2;
    if (image.isNull() || width < 1 || height < 1)
        return {};
    // The loops read each pixel as one quint32, which holds only for a 32-bit format, so other
    // formats are converted first.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage half(width, height, QImage::Format_ARGB32_Premultiplied);
    half.setColorSpace(source.colorSpace());
    half.setDotsPerMeterX(source.dotsPerMeterX());
    half.setDotsPerMeterY(source.dotsPerMeterY());
    for (int y = 0; y < height; ++y) {
        const auto* top = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const quint32*>(source.constScanLine(2 * y + 1));
        auto* out = reinterpret_cast<quint32*>(half.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
            // A run of one colour (most of a chart) stays exact without the arithmetic.
            if (a == b && a == c && a == d) {
                out[x] = a;
                continue;
            }
            quint32 pixel = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const quint32 sum
                    = ((a >> shift) & 0xff) + ((b >> shift) & 0xff) + ((c >> shift) & 0xff) + ((d >> shift) & 0xff);
                // Adding 2 before dividing rounds to the nearest value: 10, 10, 11 and 11 sum to
                // 42 and give 11. The largest sum, 1020, gives 255, so no channel spills into the
                // next.
                pixel |= ((sum + 2) / 4) << shift;
            }
            out[x] = pixel;
        }
    }
    return half;
}

namespace {

Picture pictureOfChart(const std::shared_ptr<DiagramObjectsContainer>& container)
{
    Picture picture;
    // Set before rendering, so the width is filled in even when the picture stays empty.
    picture.width = int(container->boundsForAllObjects().width());
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(ReportHourglassChart::scalingFactorForChart(*container));
    const QImage image = renderer.generateImage();
    if (image.isNull())
        return picture;
    // The page waits for these pictures, so their bands compress side by side.
    picture.png = PngEncoder::encode(image, PngEncoder::defaultThreadCount());
    // The screen copy is made only beside a full PNG, so screenPng is never filled while png is
    // empty.
    if (!picture.png.isEmpty())
        picture.screenPng = PngEncoder::encode(halved(image), PngEncoder::defaultThreadCount());
    // A PDF of the page takes the chart as JPEG: made meanwhile, it is ready when asked for.
    ReportPrintPictures::prepare(picture.png, image);
    return picture;
}

const QString kLibrary = QStringLiteral("GenorraCore");

QString tooLargeNotice(Person* person, const DiagramObjectsContainer& container, ReportViewDataProvider* provider)
{
    int persons = 0;
    // The comparison adds 1 for an HourglassDiagramBox and 0 for any other object, so the notice
    // counts boxes, not everything drawn.
    for (const auto& object : container.objects())
        persons += dynamic_cast<const HourglassDiagramBox*>(object.get()) != nullptr;
    const QString table = QStringLiteral("BaseReportGenerator");
    // Escaping comes after the name is inserted, so a name containing < or & shows as text and
    // cannot break the markup.
    QString html = QStringLiteral("<p contentEditable>")
        + BaseReportGenerator::htmlEscaped(Format::stringWithFormat(
            StringTables::localizedString(QStringLiteral("_ReportChartPicture_HourglassTooLarge"), table, kLibrary),
            person ? person->fullName() : QString(), persons))
        + QStringLiteral("</p>");
    if (provider && person) {
        const QString link = provider->urlLinkForHourglassChart(person);
        if (!link.isEmpty())
            html += QStringLiteral("<p><a href=\"") + BaseReportGenerator::htmlAttributeEscaped(link) + QStringLiteral("\">")
                + BaseReportGenerator::htmlEscaped(
                      StringTables::localizedString(QStringLiteral("_ReportChartPicture_OpenHourglassChart"), table, kLibrary))
                + QStringLiteral("</a></p>");
    }
    return html;
}

} // namespace

Picture hourglassForPerson(Person* person)
{
    // No size test here: even a chart that hourglassImageElement would replace with a notice is
    // rendered.
    return pictureOfChart(ReportHourglassChart::chartForPerson(person));
}

bool isTooLargeToRead(const DiagramObjectsContainer& container)
{
    return ReportHourglassChart::scalingFactorForChart(container) < 1.0f;
}

QString hourglassImageElement(Person* person, ReportViewDataProvider* provider)
{
    const auto container = ReportHourglassChart::chartForPerson(person);
    // Drawn smaller than its own size, a chart of hundreds of persons is a blur spread over many pages.
    if (isTooLargeToRead(*container))
        return tooLargeNotice(person, *container, provider);
    const Picture picture = pictureOfChart(container);
    QString name;
    if (provider) {
        // The data must be added first, because the screen copy is filed under the name that
        // addData returns. Without a provider the name, and with it the image source, stays empty.
        name = provider->addData(picture.png, QStringLiteral("png"));
        provider->setScreenCopy(name, picture.screenPng);
    }
    // The picture fills a narrow page but grows no wider than the chart's own width. The name is
    // inserted last, so a percent sign in it is not taken for a placeholder.
    return QStringLiteral("<img style=\"width:100%;max-width:%1px;\" src=\"%2\">")
        .arg(picture.width)
        .arg(BaseReportGenerator::htmlEscaped(name));
}

} // namespace ReportChartPicture
