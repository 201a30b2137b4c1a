#include "reports/BaseReportGenerator.h"

#include "model/Data_NSDataAdditions.h"

QString BaseReportGenerator::replaceImagesWithBase64(const QString& html, const ReportViewDataProvider& provider)
{
    static const QString marker = QStringLiteral("src=\"gnrreportview://");
    QString text = html;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(marker, from);
        if (start < 0)
            break;
        const qsizetype nameStart = start + marker.size();
        const qsizetype quote = text.indexOf(QLatin1Char('"'), nameStart);
        // A reference without its closing quote ends the work; it is not an image reference.
        if (quote < 0)
            break;
        const QString name = text.mid(nameStart, quote - nameStart);
        const QString reference = text.mid(start, quote + 1 - start);
        const QString address = QStringLiteral("gnrreportview://") + name;
        const QByteArray data = provider.dataForName(address);
        if (data.isEmpty()) {
            // Nothing to embed: the reference stays as it is.
            from = quote + 1;
            continue;
        }
        const QString inlined = QStringLiteral("src=\"data:%1;base64,%2\"")
                                    .arg(ReportViewDataProvider::mimeTypeForName(address, data),
                                         NSDataAdditions::base64Encoding(data));
        text.replace(reference, inlined);
        // Everything before `start` was handled; the inline data holds no further reference.
        from = start;
    }
    return text;
}

QString BaseReportGenerator::embeddImagesAsBase64InHTML(const QString& html, const ReportViewDataProvider& provider)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
                          "\"http://www.w3.org/TR/html4/loose.dtd\">")
        + replaceImagesWithBase64(html, provider);
}
