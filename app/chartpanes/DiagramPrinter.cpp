/*
 * Draws a chart page by page into a print device, or as one fitted page into PDF data. Both ways
 * end in drawRect, which turns the chart's upward y axis into the painter's downward one and draws
 * the objects in z order. Printing uses the chart's page scaling, while m_isWritingPDF switches it
 * off for the length of a PDF export. The container is shared with the caller, so drawing shows
 * the chart as it is at that moment.
 */
#include "chartpanes/DiagramPrinter.h"

#include "charts/BaseDiagramObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "foundation/StringTables.h"

#include "VTCGContextCreationHelper.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

DiagramPrinter::DiagramPrinter(std::shared_ptr<DiagramObjectsContainer> container, QWidget* parent)
    : QWidget(parent), m_objectsContainer(std::move(container))
{
    if (m_objectsContainer) {
        const QRectF b = m_objectsContainer->boundsForAllPages();
        resize(int(std::ceil(b.width())), int(std::ceil(b.height())));
    }
}

DiagramPrinter::~DiagramPrinter() = default;

int DiagramPrinter::lastPage() const
{
    // Zero without a chart, which leaves the page loop in printIntoDevice with nothing to do.
    return m_objectsContainer ? int(m_objectsContainer->requiredPagesCount()) : 0;
}

QRectF DiagramPrinter::rectForPage(int page) const
{
    if (!m_objectsContainer)
        return {};
    const QRectF b = m_objectsContainer->boundsForAllPages();
    // Pages are numbered from 1 here, but from 0 in the container.
    const QRectF r = m_objectsContainer->rectOfPageAtIndex(page - 1);
    // The view is flipped: a page's distance from the top of all pages, not from their bottom.
    const double s = m_objectsContainer->perPageScalingFactor();
    // With all pages spanning y 0 to 200, the page from 100 to 200 gets a y of 200 - 200 = 0 and
    // is the top one; the page from 0 to 100 gets 100.
    const QRectF flipped(r.x() - b.x(), (b.y() + b.height()) - (r.y() + r.height()), r.width(), r.height());
    return QRectF(flipped.x() * s, flipped.y() * s, flipped.width() * s, flipped.height() * s);
}

void DiagramPrinter::drawRect(QPainter* painter, const QRectF& rect) const
{
    if (!m_objectsContainer)
        return;
    const QRectF b = m_objectsContainer->boundsForAllPages();
    const double s = m_isWritingPDF ? 1.0 : m_objectsContainer->perPageScalingFactor();
    // QTransform applies the last call first: a point is flipped, then moved so that the upper
    // left corner of all pages is at the origin, then scaled. This matches the coordinates
    // rectForPage returns.
    QTransform t;
    t.scale(s, s);
    t.translate(-b.x(), b.y() + b.height());
    t.scale(1, -1);
    // The rectangle in chart space: only objects that meet it are drawn (smaller print jobs and PDFs).
    const QRectF wanted = t.inverted().mapRect(rect);
    painter->save();
    painter->setWorldTransform(t, true);
    VTCGContextCreationHelper::beginPlattformContextWithCGContext(painter);
    for (BaseDiagramObject* object : m_objectsContainer->zOrderedObjects()) {
        // QRectF::intersects is false for a rectangle without width or height. A level line may
        // have bounds of 100 by 0, so objects with empty bounds are drawn without the test.
        if (!object->bounds().intersects(wanted) && !object->bounds().isEmpty())
            continue;
        // Each object's transform is combined with the page transform and must be undone before
        // the next object, or they would add up.
        painter->save();
        painter->setWorldTransform(object->affineTransformForViewDrawing(), true);
        object->drawObjectWithMode(3, 1.0f, painter);
        painter->restore();
    }
    VTCGContextCreationHelper::endPlattformContextWithCGContext(painter);
    painter->restore();
}

bool DiagramPrinter::printIntoDevice(QPagedPaintDevice* device, std::optional<Error>* error) const
{
    QPainter painter;
    if (!device || !painter.begin(device)) {
        if (error)
            *error = Error(QStringLiteral("Genorra"), -101,
                           StringTables::localizedString(QStringLiteral("_MyDocument_PrintFailed"), QStringLiteral("Localizable")));
        return false;
    }
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF paint = device->pageLayout().paintRectPixels(device->logicalDpiX());
    for (int page = firstPage(); page <= lastPage(); ++page) {
        // The device starts on its first page, so a new one is begun only from the second onwards.
        if (page > firstPage())
            device->newPage();
        const QRectF r = rectForPage(page);
        // Written as a negated comparison so that NaN is skipped too; a zero width would break the
        // division below.
        if (!(r.width() > 0) || !(r.height() > 0))
            continue;
        // The tile fills the printable width (points to device pixels), clipped to itself.
        const double scale = paint.width() / r.width();
        painter.save();
        painter.scale(scale, scale);
        painter.translate(-r.x(), -r.y());
        // An object that crosses a page edge is drawn on both pages, and the clip cuts each part
        // at the tile's border.
        painter.setClipRect(r);
        drawRect(&painter, r);
        painter.restore();
    }
    painter.end();
    return true;
}

bool DiagramPrinter::printIntoPrinter(QPrinter* printer, std::optional<Error>* error)
{
    return printIntoDevice(printer, error);
}

QByteArray DiagramPrinter::pdfData() const
{
    if (!m_objectsContainer)
        return {};
    const QRectF objects = m_objectsContainer->boundsForAllObjects();
    // The objects' size with a margin of 10 on every side, so a chart of 300 by 200 gives a page
    // of 320 by 220 points.
    const QRectF r(-10, -10, objects.width() + 20, objects.height() + 20);
    QByteArray pdf;
    QBuffer buffer(&pdf);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, which lets object coordinates be used
    // without scaling.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(r.size(), QPageSize::Point, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    QPainter painter;
    if (!painter.begin(&writer))
        return {};
    auto* self = const_cast<DiagramPrinter*>(this);
    self->m_isWritingPDF = true;
    // Object space at scale 1 with the chart's upper left corner at (10, 10).
    const QRectF b = m_objectsContainer->boundsForAllPages();
    // drawRect measures from the corner of all pages, but the PDF begins at the objects. This
    // shift takes out the distance between the two corners and adds the margin.
    painter.translate(-r.x() + (b.x() - objects.x()), -r.y() + (objects.y() + objects.height()) - (b.y() + b.height()));
    drawRect(&painter, QRectF(objects.x() - b.x(), (b.y() + b.height()) - (objects.y() + objects.height()), objects.width(),
                              objects.height()));
    self->m_isWritingPDF = false;
    // Ending the painter completes the PDF in the buffer, so it has to come before the bytes are
    // returned.
    painter.end();
    return pdf;
}
