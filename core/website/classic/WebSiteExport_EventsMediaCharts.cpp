#include "website/classic/WebSiteExport.h"

#include "model/BaseMedia.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/SavedChart.h"
#include "model/Source.h"

#include "JpegEncoder.h"
#include "PngEncoder.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The largest size of the same proportions that fits the box, in single precision as the chart
// code computes it; callers cut the result to whole pixels.
QSize scaledToFit(const QSize& size, float boxWidth, float boxHeight)
{
    const float aspect = float(size.width()) / float(size.height());
    if (aspect > boxWidth / boxHeight)
        return QSize(int(boxWidth), int(boxWidth / aspect));
    return QSize(int(aspect * boxHeight), int(boxHeight));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Events

void WebSiteExport::createAllEventPages()
{
    const QList<ManagedObject*>& events = eventsToExport();
    for (qsizetype i = 0; i < events.size() && !failed(); ++i) {
        createPageForEvent(static_cast<Event*>(events.at(i)));
        if (i % 100 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_Events"), i, events.size());
    }
}

void WebSiteExport::createPageForEvent(Event* event)
{
    const QString root = QStringLiteral("../");
    const bool hidden = isEventHidden(event);
    if (!createFolder(QStringLiteral("events")))
        return;
    newPageString();
    const QString type = html(typeStringForEvent(event));
    addHeaderWithTitleToPageString(type, root);
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(type, true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);
    appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 2);
    auto row = [this](const char* label, const QString& value) {
        appendToPageString(QStringLiteral("<tr>"), true, 3);
        appendToPageString(QStringLiteral("<th>"), true, 4);
        appendToPageString(localizedStringForKey(QLatin1String(label)), true, 5);
        appendToPageString(QStringLiteral("</th>"), true, 4);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        appendToPageString(value, true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("</tr>"), true, 3);
    };
    auto linkedName = [this, &root](const Person* person) {
        return QStringLiteral("<a href=^../%1^>").arg(pathToPageForPerson(person))
             + htmlPersonNameWithGenderSymbol(person, root) + QStringLiteral("</a>");
    };
    if (const auto* personEvent = dynamic_cast<const PersonEvent*>(event)) {
        if (const Person* person = personEvent->person())
            row("_Common_Person", linkedName(person));
        const QString description = event->value(QStringLiteral("userDescription")).toString();
        if (!hidden && !description.isEmpty())
            row("_Common_Description", html(description));
    } else if (const auto* familyEvent = dynamic_cast<const FamilyEvent*>(event)) {
        if (const Family* family = familyEvent->family()) {
            if (const Person* man = family->man())
                row("_Common_Man", linkedName(man));
            if (const Person* woman = family->woman())
                row("_Common_Woman", linkedName(woman));
        }
    }
    if (!hidden) {
        const std::pair<const char*, QString> values[] = {
            {"_Common_Date", event->date()},
            {"_Common_Place", placeColumnText(event)},
            {"_Common_Country", event->country()},
            {"_Common_Cause", event->value(QStringLiteral("cause")).toString()},
        };
        for (const auto& [label, value] : values) {
            if (!value.isEmpty())
                row(label, html(value));
        }
    }
    appendToPageString(QStringLiteral("</table>"), true, 2);
    if (hidden)
        appendDataHiddenForPrivacySubsection();

    for (const char* key : {"_WebSiteExport_MediaHeadline", "_WebSiteExport_NoteHeadline", "_WebSiteExport_SourcesHeadline"}) {
        appendToPageString(QStringLiteral("<h2>"), true, 2);
        appendToPageString(localizedStringForKey(QLatin1String(key)), true, 3);
        appendToPageString(QStringLiteral("</h2>"), true, 2);
        const QLatin1String k(key);
        if (hidden && k != QLatin1String("_WebSiteExport_SourcesHeadline")) {
            appendDataHiddenForPrivacySubsection();
            continue;
        }
        appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
        if (k == QLatin1String("_WebSiteExport_MediaHeadline"))
            addMediaContainer(event, root);
        else if (k == QLatin1String("_WebSiteExport_NoteHeadline"))
            appendNotesForObject(event);
        else
            appendSourcesOfObject(event, root);
        appendToPageString(QStringLiteral("</div>"), true, 2);
    }
    addFooterToPageString();
    writePageStringToFile(pathToPageForEvent(event));
}

// ---------------------------------------------------------------------------------------------------------------
// Pictures

void WebSiteExport::createAllMediaPages()
{
    if (intValue(QStringLiteral("exportMedia")) == 0)
        return;
    if (!createFolder(QStringLiteral("images")))
        return;
    const QList<ManagedObject*>& medias = mediasToExport();
    for (qsizetype i = 0; i < medias.size() && !failed(); ++i) {
        createPageForMedia(medias.at(i));
        if (i % 100 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_Medias"), i, medias.size());
    }
}

void WebSiteExport::writePictureImages(MediaPicture* picture)
{
    if (!createFolder(QStringLiteral("images")))
        return;
    // The bytes are read here; decoding, scaling and encoding run in the background.
    QByteArray pictureData = picture->pictureData();
    const qsizetype bytes = pictureData.size();
    runInBackground([data = std::move(pictureData), name = picture->objectIDString(),
                     imagePath = completePathForLocalWebSitePath(pathToImageForMedia(picture)),
                     thumbnailPath = completePathForLocalWebSitePath(pathToThumbnailForMedia(picture))]()
                        -> std::optional<Error> {
        QByteArray image;
        QByteArray thumbnail;
        VTImagesHelper::runOnImageThread([&] {
            // The last picture decoded on this thread lends its memory to the next: new pages
            // for every picture cost more than decoding it. Only pictures of common sizes stay.
            thread_local QImage t_lastPicture;
            QImage full = VTImagesHelper::createImageRefFromDataReusing(data, std::move(t_lastPicture));
            if (full.isNull())
                return;
            // The picture fitted into the 512 and the 192 pixel box.
            const QSizeF size(full.size());
            const QList<QImage> scaled = VTImagesHelper::createScaledImageRefsFromImageRef(
                full, {VTGeometryHelper::proportionallyScaleSize(size, QSizeF(512, 512)),
                       VTGeometryHelper::proportionallyScaleSize(size, QSizeF(192, 192))});
            // As JPEG on white: JPEG has no alpha.
            image = JpegEncoder::encodeOnWhite(scaled.at(0), 50);
            thumbnail = JpegEncoder::encodeOnWhite(scaled.at(1), 50);
            if (full.sizeInBytes() <= (qsizetype(16) << 20))
                t_lastPicture = std::move(full);
        });
        if (image.isEmpty() || thumbnail.isEmpty()) {
            qWarning("Failed with image %s", qPrintable(name));
            return std::nullopt;
        }
        if (auto error = writeFileAtomically(image, imagePath))
            return error;
        return writeFileAtomically(thumbnail, thumbnailPath);
    }, bytes);
}

void WebSiteExport::createPageForMedia(ManagedObject* media)
{
    auto* picture = dynamic_cast<MediaPicture*>(media);
    if (!picture || !isPicturePublished(picture))
        return;
    if (!createFolder(QStringLiteral("media")))
        return;
    newPageString();
    const QString title = html(picture->objectDescription());
    addHeaderWithTitleToPageString(title, QStringLiteral("../"));
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);

    writePictureImages(picture);

    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendToPageString(QStringLiteral("<img src=^../%1^ alt=^%2^>").arg(pathToImageForMedia(picture), title), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_MediaRelationsHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendToPageString(QStringLiteral("<table class=^formattedtable^ cellpadding=^5^ cellspacing=^0^>"), true, 3);
    appendToPageString(QStringLiteral("<tr>"), true, 4);
    appendToPageString(QStringLiteral("<th>"), true, 5);
    appendToPageString(QStringLiteral("<b>%1</b>").arg(localizedStringForKey(QStringLiteral("_Common_Description"))), true, 6);
    appendToPageString(QStringLiteral("</th>"), true, 5);
    appendToPageString(QStringLiteral("</tr>"), true, 4);
    QList<MediaRelation*> relations = picture->mediaContainerRelations();
    std::sort(relations.begin(), relations.end(),
              [](const MediaRelation* a, const MediaRelation* b) { return a->primaryKey() < b->primaryKey(); });
    for (const MediaRelation* relation : std::as_const(relations)) {
        appendToPageString(QStringLiteral("<tr>"), true, 4);
        appendToPageString(QStringLiteral("<td style=^padding-right:10px;^>"), true, 5);
        appendHTMLForObjectWithThisMediaRelation(relation->mediaContainer());
        appendToPageString(QStringLiteral("</td>"), true, 5);
        appendToPageString(QStringLiteral("</tr>"), true, 4);
    }
    appendToPageString(QStringLiteral("</table>"), true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    appendToPageString(QStringLiteral("<h2>"), true, 2);
    appendToPageString(localizedStringForKey(QStringLiteral("_WebSiteExport_NoteHeadline")), true, 3);
    appendToPageString(QStringLiteral("</h2>"), true, 2);
    appendToPageString(QStringLiteral("<div class=^subsection^>"), true, 2);
    appendNotesForObject(picture);
    appendToPageString(QStringLiteral("</div>"), true, 2);

    addFooterToPageString();
    writePageStringToFile(pathToPageForMedia(picture));
}

void WebSiteExport::appendHTMLForObjectWithThisMediaRelation(const ManagedObject* object)
{
    QString link, text;
    if (const auto* person = dynamic_cast<const Person*>(object)) {
        link = pathToPageForPerson(person);
        text = htmlPersonNameWithGenderSymbol(person, QStringLiteral("../"));
    } else if (const auto* family = dynamic_cast<const Family*>(object)) {
        link = pathToPageForFamily(family);
        text = html(family->familyName());
    } else if (const auto* event = dynamic_cast<const Event*>(object)) {
        link = pathToPageForEvent(event);
        // A hidden event's description would name its place.
        text = html(isEventHidden(event) ? typeStringForEvent(event) : event->objectDescription());
    } else if (const auto* source = dynamic_cast<const Source*>(object)) {
        link = pathToPageForSource(source);
        text = html(source->objectDescription());
    } else {
        return;
    }
    appendToPageString(QStringLiteral("<a href=^../%1^>").arg(link) + text + QStringLiteral("</a>"), true, 6);
}

// ---------------------------------------------------------------------------------------------------------------
// Charts

void WebSiteExport::createGraphicsViewsPage()
{
    clearProgressText();
    newPageString();
    const QString title = localizedStringForKey(QStringLiteral("_WebSiteExport_GraphicsViewsLinkTitle"));
    addHeaderWithTitleToPageString(title, QString());
    appendToPageString(QStringLiteral("<div class=^headlinediv^>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</div>"), true, 2);
    appendToPageString(QStringLiteral("<table>"), true, 2);
    for (ManagedObject* object : graphicsViewsToExport()) {
        if (failed())
            return;
        auto* chart = static_cast<SavedChart*>(object);
        appendToPageString(QStringLiteral("<tr>"), true, 3);
        appendToPageString(QStringLiteral("<td >"), true, 4);
        appendToPageString(QStringLiteral("<a href=^%1^>").arg(pathToPageForSavedChart(chart)), true, 5);
        if (!createFolder(QStringLiteral("images")))
            return;
        const QImage image = renderSavedChart(chart, QSize(128, 128));
        if (!image.isNull() && image.width() > 0 && image.height() > 0) {
            const QSize fitted = scaledToFit(image.size(), 128, 128);
            const QSize thumbSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
            // Drawn straight at the thumbnail size.
            QImage thumbnail(thumbSize, QImage::Format_ARGB32_Premultiplied);
            thumbnail.fill(Qt::transparent);
            {
                QPainter painter(&thumbnail);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(QRectF(QPointF(0, 0), QSizeF(thumbSize)), image);
            }
            const QString path = QStringLiteral("images/chartthumbnail%1.png").arg(m_chartIndex.value(chart, -1));
            writeDataToFile(PngEncoder::encode(thumbnail), path);
            appendToPageString(QStringLiteral("<div class=^diagramimagediv^>"), true, 6);
            appendToPageString(QStringLiteral("<img src=^%1^ align=^absmiddle^ alt=^^>").arg(path), true, 7);
            appendToPageString(QStringLiteral("</div>"), true, 6);
        }
        appendToPageString(QStringLiteral("</a>"), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("<td>"), true, 4);
        appendToPageString(html(chart->value(QStringLiteral("title")).toString()), true, 5);
        appendToPageString(QStringLiteral("</td>"), true, 4);
        appendToPageString(QStringLiteral("</tr>"), true, 3);
    }
    appendToPageString(QStringLiteral("</table>"), true, 2);
    addFooterToPageString();
    writePageStringToFile(QStringLiteral("graphicsviews.html"));
}

void WebSiteExport::createAllGraphicViewPages()
{
    const QList<ManagedObject*>& charts = graphicsViewsToExport();
    for (qsizetype i = 0; i < charts.size() && !failed(); ++i) {
        createPageForSavedChart(static_cast<SavedChart*>(charts.at(i)));
        if (i % 10 == 0)
            setProgressText(QStringLiteral("_WebSiteExport_ProgressText_GraphicsViews"), i, charts.size());
    }
}

void WebSiteExport::createPageForSavedChart(SavedChart* chart)
{
    if (!createFolder(QStringLiteral("graphicsviews")) || !createFolder(QStringLiteral("images")))
        return;
    newPageString();
    const QString title = html(chart->value(QStringLiteral("title")).toString());
    addHeaderWithTitleToPageString(title, QStringLiteral("../"));
    appendToPageString(QStringLiteral("<h1>"), true, 2);
    appendToPageString(title, true, 3);
    appendToPageString(QStringLiteral("</h1>"), true, 2);
    const QImage image = renderSavedChart(chart);
    if (!image.isNull() && image.width() > 0 && image.height() > 0) {
        const int number = m_chartIndex.value(chart, -1);
        // Saved charts can be large pictures: the fast encoder, on a few threads.
        const QByteArray png = PngEncoder::encode(image, PngEncoder::defaultThreadCount());
        if (!png.isEmpty() && writeDataToFile(png, QStringLiteral("images/graphicsview%1.png").arg(number))) {
            const QSize shown = scaledToFit(image.size(), 800, 2000);
            appendToPageString(QStringLiteral("<p style=^text-align:center^>"), true, 2);
            appendToPageString(QStringLiteral("<div class=^diagramimagediv^>"), true, 3);
            appendToPageString(QStringLiteral("<a href=^../images/graphicsview%1.png^ target=^_blank^>").arg(number), true, 4);
            appendToPageString(QStringLiteral("<img width=^%1^ height=^%2^ border=^0^ src=^../images/graphicsview%3.png^ alt=^%4^>")
                                   .arg(QString::number(shown.width()), QString::number(shown.height()),
                                        QString::number(number), title),
                               true, 5);
            appendToPageString(QStringLiteral("</a>"), true, 4);
            appendToPageString(QStringLiteral("</div>"), true, 3);
            appendToPageString(QStringLiteral("</p>"), true, 2);
        }
    }
    addFooterToPageString();
    writePageStringToFile(pathToPageForSavedChart(chart));
}
