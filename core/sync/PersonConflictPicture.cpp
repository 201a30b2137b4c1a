#include "sync/PersonConflictPicture.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramGenerator.h"
#include "model/Family.h"
#include "model/Person.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMutex>
#include <QCoreApplication>
#include <QPainter>
#include <QThread>

namespace PersonConflictPicture {

namespace {

QMutex s_lock;
Renderer& renderer()
{
    static Renderer installed;
    return installed;
}

// Parents above, the person in the middle, children below, joined by lines.
QImage builtInPicture(Person* person)
{
    QList<Person*> parents;
    for (Family* family : person->familiesWithPersonAsChild()) {
        for (Person* parent : family->allParentsInFamily())
            if (!parents.contains(parent))
                parents.append(parent);
    }
    QList<Person*> children;
    for (Family* family : person->familiesWithPersonAsParent()) {
        for (Person* child : family->allChildsInFamily())
            if (child && !children.contains(child))
                children.append(child);
    }
    constexpr int boxWidth = 150;
    constexpr int boxHeight = 36;
    constexpr int gap = 16;
    const int columns = int(std::max<qsizetype>({1, parents.size(), children.size()}));
    const int width = columns * (boxWidth + gap) + gap;
    const int height = 3 * boxHeight + 4 * gap;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const auto rowRects = [&](qsizetype count, int row) {
        QList<QRectF> rects;
        const double total = double(count) * (boxWidth + gap) - gap;
        const double left = (width - total) / 2.0;
        for (qsizetype i = 0; i < count; ++i)
            rects.append(QRectF(left + double(i) * (boxWidth + gap), gap + row * (boxHeight + gap), boxWidth, boxHeight));
        return rects;
    };
    const QRectF personRect = rowRects(1, 1).first();
    const auto drawBox = [&](Person* p, const QRectF& rect) {
        painter.setPen(QPen(Person::genderColorForGender(p->isFemale()).darker(130), 1.5));
        painter.setBrush(Person::genderColorForGender(p->isFemale()).lighter(160));
        painter.drawRoundedRect(rect, 6, 6);
        painter.setPen(Qt::black);
        painter.drawText(rect.adjusted(4, 2, -4, -2), Qt::AlignCenter,
                         metrics.elidedText(p->fullName(), Qt::ElideRight, rect.width() - 8));
    };
    painter.setPen(QPen(Qt::darkGray, 1));
    const QList<QRectF> parentRects = rowRects(parents.size(), 0);
    const QList<QRectF> childRects = rowRects(children.size(), 2);
    for (const QRectF& r : parentRects)
        painter.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(personRect.center().x(), personRect.top()));
    for (const QRectF& r : childRects)
        painter.drawLine(QPointF(personRect.center().x(), personRect.bottom()), QPointF(r.center().x(), r.top()));
    for (qsizetype i = 0; i < parents.size(); ++i)
        drawBox(parents.at(i), parentRects.at(i));
    for (qsizetype i = 0; i < children.size(); ++i)
        drawBox(children.at(i), childRects.at(i));
    drawBox(person, personRect);
    return image;
}

// Three generations each way, bottom to top, uncoloured boxes without event rows.
QImage hourglassChart(Person* person)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    HourglassDiagramGenerator generator;
    generator.setDiagramObjectConfigurationValue(QStringLiteral("diagramPersonObject"), QStringLiteral("coloringMode"), 0);
    generator.setEnabledEventIdentifiers(QSet<QString>());
    generator.setPerson(person);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    generator.setDirection(3);
    if (generator.buildDiagramInObjectsContainer(container.get()))
        return {};
    DiagramBitmapRenderer renderer(container);
    return renderer.generateImage();
}

} // namespace

void setHourglassChartRenderer(Renderer installed)
{
    QMutexLocker lock(&s_lock);
    renderer() = std::move(installed);
}

QImage hourglassChartImage(Person* person)
{
    if (!person)
        return {};
    Renderer current;
    {
        QMutexLocker lock(&s_lock);
        current = renderer();
    }
    if (current)
        return current(person);
    // The chart library keeps unlocked caches of the main thread: the merge worker draws its own picture.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        const QImage chart = hourglassChart(person);
        if (!chart.isNull())
            return chart;
    }
    return builtInPicture(person);
}

} // namespace PersonConflictPicture
