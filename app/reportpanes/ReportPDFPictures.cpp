/*
 * Scans report HTML for inline PNG sources and swaps the large ones for JPEG data; small or
 * unreadable pictures and all other text pass through unchanged. htmlForPDF walks the string once
 * and asks jpegFor about each source, where an empty answer means that the PNG stays.
 */
#include "reportpanes/ReportPDFPictures.h"

#include "reports/ReportPrintPictures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace ReportPDFPictures {

namespace {

const QLatin1String PNGSource("src=\"data:image/png;base64,");

// The JPEG data URL for the PNG data in `base64`, or empty to keep the PNG.
QString jpegFor(QStringView base64)
{
    QByteArray png = QByteArray::fromBase64(base64.toLatin1());
    if (const QByteArray prepared = ReportPrintPictures::preparedJPEG(png); !prepared.isEmpty())
        return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(prepared.toBase64());
    QBuffer source(&png);
    QImageReader reader(&source, "png");
    // The reader takes the size from the PNG header, so small pictures are rejected without
    // decoding. The product is widened first because two large int sides could overflow.
    const QSize size = reader.size();
    if (!size.isValid() || qsizetype(size.width()) * size.height() < ReportPrintPictures::MinimumPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    const QByteArray jpeg = ReportPrintPictures::jpegForPDF(image);
    if (jpeg.isEmpty())
        return {};
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
}

} // namespace

QString htmlForPDF(const QString& html)
{
    QString result;
    qsizetype copied = 0;
    // After a conversion the search resumes behind the closing quote, so the new data is not
    // scanned.
    for (qsizetype at = html.indexOf(PNGSource); at >= 0; at = html.indexOf(PNGSource, at + 1)) {
        const qsizetype dataStart = at + PNGSource.size();
        const qsizetype end = html.indexOf(QLatin1Char('"'), dataStart);
        if (end < 0)
            break;
        const QString jpeg = jpegFor(QStringView(html).mid(dataStart, end - dataStart));
        if (jpeg.isEmpty())
            continue;
        if (result.isEmpty())
            result.reserve(html.size());
        const qsizetype urlStart = at + 5; // after src="
        result += QStringView(html).mid(copied, urlStart - copied);
        result += jpeg;
        copied = end;
        at = end;
    }
    // A conversion sets copied to the index of a closing quote, which is above 0, so 0 means that
    // nothing was replaced.
    if (copied == 0)
        return html;
    result += QStringView(html).mid(copied);
    return result;
}

} // namespace ReportPDFPictures
