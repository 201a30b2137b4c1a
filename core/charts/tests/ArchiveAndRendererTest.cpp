/*
 * Takes charts through the archive and the renderers. sampleChart() builds a container of mixed
 * objects; the archive tests write it, read it back and compare properties and pixels, while
 * LegacyObject and legacyChart() write archives with chosen class names and keys, for old and for
 * malformed input. The renderer tests hold bitmap, PDF and PNG output against one another and try
 * the size limits. Chart coordinates have y pointing up and images have it pointing down, so pixel
 * checks flip the rows.
 */
#include "ChartTestSupport.h"

#include "charts/DiagramArchiveValues.h"
#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramClassRegistry.h"
#include "charts/DiagramConnectionLineObject.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPDFRenderer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/DiagramTextObject.h"

#include "VTFontsHelper.h"

#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"
#include "plist/PropertyList.h"

#include <QBuffer>
#include <QFile>
#include <QPdfDocument>

#include <gtest/gtest.h>

namespace {

// A chart of every archived kind: boxes, a person box, a text, a grid, a free line and a
// connection line, with print settings.
std::shared_ptr<DiagramObjectsContainer> sampleChart()
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    container->beginChanges();
    auto left = std::make_shared<DiagramBoxObject>();
    // The order of adding is relied on: tests take this box as objects()[0], the person box as
    // objects()[1] and the connection line as the last object, so another kind has to be added
    // between those.
    container->addDiagramObject(left);
    left->setFrame(QRectF(-100, -50, 120, 60));
    left->setBackgroundColor(QColor::fromRgbF(0.2f, 0.4f, 0.8f, 1));
    // The archive does not carry this value, so the round trip test sets it to 1 before comparing
    // pictures.
    left->setBackgroundColorOpacity(0.5f);
    left->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    left->setBorderWidth(2);
    left->setZPosition(10);

    auto person = std::make_shared<DiagramPersonObject>();
    container->addDiagramObject(person);
    person->setFrame(QRectF(80, 40, 200, 60));
    // Name, events, note and label are set by hand; no person from a database is attached to the
    // box.
    person->setFullName(QStringLiteral("Anna Berger"));
    person->eventInfoDictionaries().append({{QStringLiteral("enabled"), true},
                                            {QStringLiteral("eventKey"), QStringLiteral("_PersonEvent_Birth")},
                                            {QStringLiteral("localizedEventTypeString"), QStringLiteral("Birth")},
                                            {QStringLiteral("date"), QStringLiteral("1880")}});
    person->noteInfoDictionaries().append({{QStringLiteral("text"), QStringLiteral("A note")}, {QStringLiteral("enabled"), true}});
    person->setKinshipString(QStringLiteral("aunt"));
    person->setBackgroundColor(QColor::fromRgbF(0.9f, 0.8f, 0.6f, 1));
    person->setBackgroundMode(1);
    person->setRotation(3.5f);
    person->setZPosition(10);
    QImage picture(30, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkRed);
    person->setPersonImage(picture);
    person->setShowPersonImage(true);

    auto text = std::make_shared<DiagramTextObject>();
    container->addDiagramObject(text);
    text->setFrame(QRectF(-90, 100, 150, 40));
    text->setText(QStringLiteral("Family of Anna"));
    text->setTextAlignment(2);

    auto grid = std::make_shared<DiagramGridObject>();
    container->addDiagramObject(grid);
    grid->setFrame(QRectF(100, -50, 200, 80));
    grid->setXLinesCount(4);
    grid->setYLinesCount(2);
    grid->setLeftSpaceForLabels(24);
    grid->setBottomSpaceForLabels(24);
    grid->setLeftLabelStrings(QStringList{QStringLiteral("1"), QStringLiteral("2")});
    // Higher z-positions are drawn over lower ones: the grid at -1 lies under the connection line
    // at 1, and both lie under the boxes at 10.
    grid->setZPosition(-1);

    auto free = std::make_shared<DiagramLineObject>();
    container->addDiagramObject(free);
    free->setFromPoints({QPointF(-80, 120)});
    free->setToPoints({QPointF(40, 140), QPointF(40, 90)});
    free->setHasArrowAtToPointIndex(1);
    free->setLineColor(QColor::fromRgbF(0.8f, 0.1f, 0.1f, 1));

    auto line = std::make_shared<DiagramConnectionLineObject>();
    container->addDiagramObject(line);
    // The line gets plain pointers to its ends. The container shares ownership of both boxes, so
    // they outlive the local shared pointers here.
    line->setFromObjects({left.get()});
    line->setToObjects({person.get()});
    line->setZPosition(1);
    container->endChanges();

    PrintSettings settings;
    settings.imageablePageBounds = QRectF(18, 18, 559, 806);
    settings.scalingFactor = 0.75f;
    settings.paperSize = QSizeF(595, 842);
    settings.orientation = PrintSettings::Landscape;
    container->setPrintInfo(settings);
    container->setPrintToMultiplePages(true);
    return container;
}

QImage render(const std::shared_ptr<DiagramObjectsContainer>& container, float scale = 1.0f)
{
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(scale);
    return renderer.generateImage();
}

// Synthesises archives the way older versions wrote them.
class LegacyObject : public Archivable
{
public:
    LegacyObject(QString className, std::function<void(KeyedArchiver&)> write)
        : m_className(std::move(className)), m_write(std::move(write))
    {
    }
    // The reader picks the class by this name, so the keys written by m_write are read as if the
    // named class had produced them.
    QString archiveClassName() const override { return m_className; }
    void encodeWithCoder(KeyedArchiver& coder) const override { m_write(coder); }

private:
    QString m_className;
    // The lambdas capture nested colours, images and objects as shared pointers by value, which
    // keeps them alive until the archiver calls this.
    std::function<void(KeyedArchiver&)> m_write;
};

// Archives the objects under a container that has the objects key and nothing else, so print
// settings and the like are absent on reading. If archiving fails, the result is empty data.
QByteArray legacyChart(const QList<std::shared_ptr<Archivable>>& objects)
{
    auto container = std::make_shared<LegacyObject>(QStringLiteral("DiagramObjectsContainer"), [objects](KeyedArchiver& c) {
        QVariantList list;
        for (const auto& o : objects)
            list.append(archivableVariant(o));
        c.encodeObject(list, QStringLiteral("objects"));
    });
    return KeyedArchiver::archivedDataWithRootObject(ArchivablePtr(container)).value_or(QByteArray());
}

} // namespace

TEST(ChartArchive, RoundTripKeepsTheChartAndItsLook)
{
    auto original = sampleChart();
    // The opacity would come back as 1 and change the picture, so it is made 1 before the first
    // rendering.
    dynamic_cast<DiagramBoxObject*>(original->objects()[0].get())->setBackgroundColorOpacity(1.0f);
    // Drawing fills the icon cache of the event rows; the archive leaves it out.
    const QImage before = render(original);
    // Makes sure the cache really is there before saving; its absence after reading would
    // otherwise prove nothing.
    ASSERT_TRUE(dynamic_cast<DiagramPersonObject*>(original->objects()[1].get())
                    ->eventInfoDictionaries()
                    .first()
                    .contains(QStringLiteral("cached_plattformEventIcon")));
    const auto data = original->data();
    ASSERT_TRUE(data.has_value());
    Error error;
    auto restored = DiagramObjectsContainer::containerFromData(*data, &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();

    ASSERT_EQ(restored->objects().size(), original->objects().size());
    for (std::size_t i = 0; i < original->objects().size(); ++i) {
        const auto& a = original->objects()[i];
        const auto& b = restored->objects()[i];
        EXPECT_EQ(a->diagramClassName(), b->diagramClassName());
        EXPECT_EQ(a->zPosition(), b->zPosition());
        EXPECT_EQ(a->bounds(), b->bounds()) << i;
        EXPECT_EQ(b->hostObjectsContainer(), restored.get());
    }
    EXPECT_EQ(restored->printInfo(), original->printInfo());
    EXPECT_TRUE(restored->printToMultiplePages());
    // A connection line listens to its container in order to follow its boxes. The count of 1
    // shows that it has registered again while being read, and that nothing else has.
    ASSERT_EQ(restored->delegates().size(), 1);
    EXPECT_EQ(dynamic_cast<DiagramConnectionLineObject*>(restored->delegates().first()),
              restored->objects().back().get());
    auto* person = dynamic_cast<DiagramPersonObject*>(restored->objects()[1].get());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->person(), nullptr);
    EXPECT_FLOAT_EQ(person->rotation(), 3.5f);
    EXPECT_EQ(person->kinshipString(), QStringLiteral("aunt"));
    EXPECT_EQ(person->bottomPadding(), 16);
    // Has to come before the restored chart is rendered, as drawing fills the cache again.
    EXPECT_FALSE(person->eventInfoDictionaries().first().contains(QStringLiteral("cached_plattformEventIcon")));

    const QImage after = render(restored);
    ChartTest::saveArtifact(after, QStringLiteral("archive-restored.png"));
    EXPECT_EQ(before, after);
    // A restored line still follows its boxes.
    restored->objects()[0]->moveObjectByDelta(QPointF(0, -30));
    auto* line = dynamic_cast<DiagramConnectionLineObject*>(restored->objects().back().get());
    // The left box spans y from -50 to 10 with its middle at -20. Moved by -30, its middle and the
    // start of the line are at -50.
    EXPECT_EQ(line->fromPoints().first().y(), -50);
}

TEST(ChartArchive, OpacityIsNotKept)
{
    auto container = sampleChart();
    auto restored = DiagramObjectsContainer::containerFromData(container->data().value_or(QByteArray()));
    ASSERT_TRUE(restored);
    EXPECT_FLOAT_EQ(dynamic_cast<DiagramBoxObject*>(container->objects()[0].get())->backgroundColorOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(dynamic_cast<DiagramBoxObject*>(restored->objects()[0].get())->backgroundColorOpacity(), 1.0f);
}

TEST(ChartArchive, ColoursAreWrittenAsTextWithSixDecimals)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto box = std::make_shared<DiagramBoxObject>();
    container->addDiagramObject(box);
    box->setBackgroundColor(QColor::fromRgbF(1, 0.5f, 0, 1));
    box->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    const auto data = container->data();
    ASSERT_TRUE(data.has_value());
    // The archive is read as a property list and written again as XML so that its strings can be
    // searched as text.
    const QByteArray xml = PropertyList::dataFromPropertyList(*PropertyList::propertyListFromData(*data), PropertyList::Format::Xml)
                               .value_or(QByteArray());
    // The < opens the closing tag and so fixes the end of the string: an opaque colour has three
    // components, and a fourth appears for an alpha below 1, as in the next check.
    EXPECT_TRUE(xml.contains("1.000000;0.500000;0.000000<")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("0.000000;0.000000;0.000000;0.500000<"));
    EXPECT_FALSE(xml.contains("cached_plattformEventIcon"));
}

TEST(ChartArchive, OlderKeysStillRead)
{
    // In this form colours are archived as objects, while current charts write them as text.
    auto color = std::make_shared<DiagramArchiveColor>(QColor::fromRgbF(0, 1, 0, 1));
    auto image = std::make_shared<DiagramArchiveImage>([] {
        QImage i(8, 8, QImage::Format_RGB32);
        i.fill(Qt::blue);
        return i;
    }());
    auto box = std::make_shared<LegacyObject>(QStringLiteral("DiagramPersonObject"), [color, image](KeyedArchiver& c) {
        // The frame is a rectangle value under its own key. The text form under frameString is
        // missing, so the reader has to fall back to this one.
        c.encodeRect(QRectF(10, 20, 200, 60), QStringLiteral("frame"));
        c.encodeObject(ArchivablePtr(color), QStringLiteral("backgroundColor"));
        c.encodeObject(ArchivablePtr(image), QStringLiteral("personImage"));
        c.encodeString(QStringLiteral("Old Box"), QStringLiteral("fullName"));
    });
    auto line = std::make_shared<LegacyObject>(QStringLiteral("DiagramLineObject"), [color](KeyedArchiver& c) {
        c.encodeObject(QStringList{QStringLiteral("{0, 0}")}, QStringLiteral("fromPoints"));
        c.encodeObject(QStringList{QStringLiteral("{10.5, -3}")}, QStringLiteral("toPoints"));
        c.encodeObject(ArchivablePtr(color), QStringLiteral("lineColor"));
    });
    Error error;
    auto restored = DiagramObjectsContainer::containerFromData(legacyChart({box, line}), &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
    auto* person = dynamic_cast<DiagramPersonObject*>(restored->objects()[0].get());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->frame(), QRectF(10, 20, 200, 60));
    EXPECT_EQ(person->backgroundColor(), QColor::fromRgbF(0, 1, 0, 1));
    EXPECT_EQ(QColor(person->personImage().pixel(4, 4)), QColor(Qt::blue));
    EXPECT_EQ(person->cornerRadius(), 0); // absent numbers read as zero
    EXPECT_EQ(person->hostObjectsContainer(), restored.get());
    auto* l = dynamic_cast<DiagramLineObject*>(restored->objects()[1].get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->toPoints(), QList<QPointF>{QPointF(10.5, -3)});
    EXPECT_EQ(l->lineColor(), QColor::fromRgbF(0, 1, 0, 1));
}

// The reader has to answer bad input with a null container and a filled error, not with a partly
// read chart.
TEST(ChartArchive, ForeignClassesAndMalformedDataAreRefused)
{
    struct Case
    {
        const char* name;
        QByteArray data;
    };
    auto foreign = std::make_shared<LegacyObject>(QStringLiteral("NSTask"), [](KeyedArchiver&) {});
    auto hugeGrid = std::make_shared<LegacyObject>(QStringLiteral("DiagramGridObject"), [](KeyedArchiver& c) {
        c.encodeInt32(1'000'000'000, QStringLiteral("xLinesCount"));
    });
    // An infinite width would carry over into the chart's bounds and the picture size computed
    // from them.
    auto infiniteBox = std::make_shared<LegacyObject>(QStringLiteral("DiagramBoxObject"), [](KeyedArchiver& c) {
        c.encodeString(QStringLiteral("{{0, 0}, {inf, 10}}"), QStringLiteral("frameString"));
    });
    // Ordered comparisons with NaN are false, so a range check of the form x < min or x > max
    // would let it through.
    auto nanRotation = std::make_shared<LegacyObject>(QStringLiteral("DiagramTextObject"), [](KeyedArchiver& c) {
        c.encodeFloat(std::numeric_limits<float>::quiet_NaN(), QStringLiteral("rotation"));
    });
    // Archived as an end of the line but not listed among the chart's objects, so the line would
    // point at something its container does not hold.
    auto text = std::make_shared<DiagramTextObject>();
    auto danglingLine = std::make_shared<LegacyObject>(QStringLiteral("DiagramConnectionLineObject"), [text](KeyedArchiver& c) {
        c.encodeObject(QVariantList{archivableVariant(text)}, QStringLiteral("fromObjects"));
        c.encodeObject(QVariantList{archivableVariant(text)}, QStringLiteral("toObjects"));
    });
    auto wrongPoints = std::make_shared<LegacyObject>(QStringLiteral("DiagramLineObject"), [](KeyedArchiver& c) {
        c.encodeObject(QVariantList{42}, QStringLiteral("fromPoints"));
    });
    // The garbage starts with the header of a binary property list, so it gets past a check of the
    // first bytes. The last case is a class that charts may contain but that is not a container.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("bplist00garbage")},
        {"foreign class", legacyChart({foreign})},
        {"billion grid lines", legacyChart({hugeGrid})},
        {"infinite frame", legacyChart({infiniteBox})},
        {"nan rotation", legacyChart({nanRotation})},
        {"line to a text outside the chart", legacyChart({danglingLine})},
        {"points that are numbers", legacyChart({wrongPoints})},
        {"a box as the root", KeyedArchiver::archivedDataWithRootObject(ArchivablePtr(std::make_shared<DiagramBoxObject>()))
                                  .value_or(QByteArray())},
    };
    for (const Case& c : cases) {
        // A new error per case, so that one left by an earlier case cannot satisfy the check.
        // EXPECT lets the remaining cases run after a failure.
        Error error;
        EXPECT_EQ(DiagramObjectsContainer::containerFromData(c.data, &error), nullptr) << c.name;
        EXPECT_FALSE(error.isNull()) << c.name;
    }
}

// ---- Renderers ----

TEST(ChartRenderers, BitmapCoversTheChartAtItsScale)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    auto lowerLeft = std::make_shared<DiagramBoxObject>();
    container->addDiagramObject(lowerLeft);
    lowerLeft->setFrame(QRectF(-100, -50, 50, 50));
    lowerLeft->setCornerRadius(0);
    lowerLeft->setBackgroundColor(QColor(Qt::red));
    auto upperRight = std::make_shared<DiagramBoxObject>();
    container->addDiagramObject(upperRight);
    upperRight->setFrame(QRectF(250, 100, 50, 50));
    upperRight->setCornerRadius(0);
    upperRight->setBackgroundColor(QColor(Qt::green));
    // Overlapping boxes: the higher z-position wins, whatever the list order.
    auto top = std::make_shared<DiagramBoxObject>();
    auto bottom = std::make_shared<DiagramBoxObject>();
    container->addDiagramObject(top);
    container->addDiagramObject(bottom);
    top->setFrame(QRectF(0, 0, 60, 60));
    top->setCornerRadius(0);
    top->setBackgroundColor(QColor(Qt::blue));
    top->setZPosition(5);
    bottom->setFrame(QRectF(30, 30, 60, 60));
    bottom->setCornerRadius(0);
    bottom->setBackgroundColor(QColor(Qt::yellow));

    const QImage one = render(container);
    // The boxes span x from -100 to 300 and y from -50 to 150, which gives 400 by 200 pixels at
    // scale 1.
    EXPECT_EQ(one.size(), QSize(400, 200));
    // Row 0 is the chart's top at y 150, so the lower left box ends in the last row.
    EXPECT_EQ(QColor(one.pixel(0, 199)), QColor(Qt::red));
    EXPECT_EQ(QColor(one.pixel(399, 0)), QColor(Qt::green));
    EXPECT_EQ(qAlpha(one.pixel(200, 10)), 0);
    // Chart point (45, 45) lies in both middle boxes. Its column is 100 + 45 and its row 150 - 45.
    EXPECT_EQ(QColor(one.pixel(100 + 45, 150 - 45)), QColor(Qt::blue));
    const QImage two = render(container, 2.0f);
    EXPECT_EQ(two.size(), QSize(800, 400));
    EXPECT_EQ(QColor(two.pixel(0, 399)), QColor(Qt::red));

    // The PDF: one page of the chart's size, drawing what the bitmap shows.
    const QByteArray pdf = DiagramPDFRenderer(container).generatePDFData();
    ASSERT_FALSE(pdf.isEmpty());
    // The document reads from this buffer, so the buffer is declared first and destroyed after it.
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.pageCount(), 1);
    EXPECT_NEAR(document.pagePointSize(0).width(), 400, 0.5);
    EXPECT_NEAR(document.pagePointSize(0).height(), 200, 0.5);
    // One pixel per point, so the coordinates used for the bitmap apply here as well.
    const QImage page = document.render(0, QSize(400, 200));
    ChartTest::saveArtifact(page, QStringLiteral("renderer-pdf-page.png"));
    EXPECT_EQ(QColor(page.pixel(100 + 45, 150 - 45)).rgb(), QColor(Qt::blue).rgb());
    EXPECT_EQ(QColor(page.pixel(2, 197)).rgb(), QColor(Qt::red).rgb());
}

TEST(ChartRenderers, PdfMatchesTheBitmapForLinesGridsAndText)
{
    auto chart = sampleChart();
    const QImage bitmap = render(chart);
    const QByteArray pdf = DiagramPDFRenderer(chart).generatePDFData();
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.pageCount(), 1);
    const QImage page = document.render(0, bitmap.size()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ChartTest::saveArtifact(bitmap, QStringLiteral("sample-chart.png"));
    ChartTest::saveArtifact(page, QStringLiteral("sample-chart-pdf.png"));
    // Compare on white; count pixels that differ clearly (anti-aliasing and hinting differ a little).
    QImage a(bitmap.size(), QImage::Format_RGB32), b(bitmap.size(), QImage::Format_RGB32);
    // The fill has to come first: new images are uninitialised, and the transparent parts of the
    // bitmap let it show through.
    a.fill(Qt::white);
    b.fill(Qt::white);
    // The unnamed painter is destroyed at the end of the statement, which finishes the drawing
    // before the pixels are read.
    QPainter(&a).drawImage(0, 0, bitmap);
    QPainter(&b).drawImage(0, 0, page);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 64 ? 1 : 0;
    // Less than one percent: for 400 by 200 pixels, fewer than 800 may differ. A pixel counts when
    // its grey values are more than 64 of 255 apart.
    EXPECT_LT(differing, a.width() * a.height() / 100);
    // The grid line and the red free line appear in both.
    EXPECT_TRUE(ChartTest::matchesGolden(bitmap, QStringLiteral("sample-chart.png"), 24));
}

TEST(ChartRenderers, EmptyAndOversizeCharts)
{
    auto empty = std::make_shared<DiagramObjectsContainer>();
    EXPECT_TRUE(render(empty).isNull());
    EXPECT_TRUE(DiagramPDFRenderer(empty).generatePDFData().isEmpty());

    auto huge = std::make_shared<DiagramObjectsContainer>();
    auto box = std::make_shared<DiagramBoxObject>();
    huge->addDiagramObject(box);
    // At 4 bytes a pixel this takes 400000 times 100 times 4 = 160 million bytes, well under 1
    // GiB, so it is the side length that is refused.
    box->setFrame(QRectF(0, 0, 400000, 100));
    DiagramBitmapRenderer renderer(huge);
    Error error;
    EXPECT_TRUE(renderer.generateImage(&error).isNull());
    EXPECT_FALSE(error.isNull());
    box->setFrame(QRectF(0, 0, 30000, 30000)); // under the side limit, over 1 GiB
    // Cleared so that the error of the first chart cannot satisfy the second check. This one would
    // need 30000 times 30000 times 4 = 3.6 billion bytes.
    error = Error();
    EXPECT_TRUE(renderer.generateImage(&error).isNull());
    EXPECT_FALSE(error.isNull());
}

// PDF readers refuse pages with a side over 14,400 points: a wide chart is scaled onto such a page.
TEST(ChartRenderers, AWideChartsPdfPageStaysWithinWhatReadersOpen)
{
    auto wide = std::make_shared<DiagramObjectsContainer>();
    for (double x : {0.0, 53137.0}) {
        auto box = std::make_shared<DiagramBoxObject>();
        wide->addDiagramObject(box);
        box->setFrame(QRectF(x, 0, 100, 5133));
        box->setCornerRadius(0);
        box->setBackgroundColor(QColor(Qt::red));
    }
    const QByteArray pdf = DiagramPDFRenderer(wide).generatePDFData();
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.pageCount(), 1);
    const QSizeF page = document.pagePointSize(0);
    EXPECT_NEAR(page.width(), 14400, 0.5);
    // The chart is 53137 + 100 = 53237 wide. The height shrinks by the same factor as the width,
    // 14400 / 53237 or about 0.27, which gives about 1388 points.
    EXPECT_NEAR(page.height(), 5133 * 14400.0 / 53237, 0.5);
    // Both ends of the chart are on the page.
    const QImage image = document.render(0, QSize(1440, int(page.height() / 10)));
    // The image has one pixel per 10 points, where a box 100 units wide covers about 2.7 pixels.
    // Columns 2 and 1437 fall on the two boxes, column 720 in the empty space between them.
    EXPECT_EQ(QColor(image.pixel(2, image.height() / 2)).rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(QColor(image.pixel(1437, image.height() / 2)).rgb(), QColor(Qt::red).rgb());
    EXPECT_NE(QColor(image.pixel(720, image.height() / 2)).rgb(), QColor(Qt::red).rgb());
    // A side of exactly the limit is still kept at full size.
    EXPECT_EQ(DiagramPDFRenderer::pageScaleForChartSize(QSizeF(14400, 300)), 1.0);
}

// The PNG path reuses its thread's bitmap, so a smaller chart after a larger one must not show what
// the larger one left there; a picture large enough for several bands is compressed on threads.
TEST(ChartRenderers, PngDataDecodesToTheBitmap)
{
    auto chart = sampleChart();
    auto small = std::make_shared<DiagramObjectsContainer>();
    auto box = std::make_shared<DiagramBoxObject>();
    small->addDiagramObject(box);
    box->setFrame(QRectF(0, 0, 90, 40));
    // A partly transparent colour exercises the conversion between premultiplied pixels in memory
    // and the straight alpha that PNG stores.
    box->setBackgroundColor(QColor::fromRgbF(0.1f, 0.7f, 0.3f, 0.6f));
    struct Case
    {
        std::shared_ptr<DiagramObjectsContainer> chart;
        float scale;
        int threads;
    };
    // Large and small pictures alternate, so the order of the cases matters. Either chart is run
    // once with one thread and once with four.
    for (const Case& c : {Case{chart, 4.0f, 4}, Case{small, 1.0f, 1}, Case{chart, 2.0f, 1}, Case{small, 3.0f, 4}}) {
        SCOPED_TRACE(c.scale);
        DiagramBitmapRenderer renderer(c.chart);
        renderer.setScalingFactorForImage(c.scale);
        const QImage bitmap = renderer.generateImage();
        Error error;
        const QByteArray png = renderer.generatePNGData(&error, c.threads);
        EXPECT_TRUE(error.isNull());
        const QImage decoded = QImage::fromData(png, "PNG");
        ASSERT_EQ(decoded.size(), bitmap.size());
        EXPECT_TRUE(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied) == bitmap);
    }

    auto empty = std::make_shared<DiagramObjectsContainer>();
    EXPECT_TRUE(DiagramBitmapRenderer(empty).generatePNGData().isEmpty());
    auto huge = std::make_shared<DiagramObjectsContainer>();
    auto hugeBox = std::make_shared<DiagramBoxObject>();
    huge->addDiagramObject(hugeBox);
    hugeBox->setFrame(QRectF(0, 0, 400000, 100));
    Error error;
    EXPECT_TRUE(DiagramBitmapRenderer(huge).generatePNGData(&error).isEmpty());
    EXPECT_FALSE(error.isNull());
}

// Charts saved by this version (they seed the archive fuzzer) must stay readable.
TEST(ChartArchive, SavedArchivesStayReadable)
{
    const QString path = QStringLiteral(GENORRA_SOURCE_DIR "/fuzz/chartarchive/corpus/sample-chart.archive");
    // With the variable set to 1 the stored archive is written anew before it is read; the check
    // then covers the present format instead of a file saved earlier.
    if (qEnvironmentVariableIntValue("GENORRA_UPDATE_GOLDEN") == 1) {
        // This file object closes at the end of the block, which flushes the data before the same
        // path is opened for reading.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sampleChart()->data().value_or(QByteArray()));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    Error error;
    auto restored = DiagramObjectsContainer::containerFromData(file.readAll(), &error);
    ASSERT_TRUE(restored) << error.localizedDescription().toStdString();
    // The number is compared with a freshly built sample chart, so adding an object to
    // sampleChart() requires the stored archive to be written again.
    EXPECT_EQ(restored->objects().size(), sampleChart()->objects().size());
}
