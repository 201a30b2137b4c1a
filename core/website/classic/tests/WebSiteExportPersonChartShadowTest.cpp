#include "ClassicSiteFixture.h"

#include "website/classic/WebSiteExportPersonChart.h"

#include "layers/ShadowBlur.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>
#include <thread>

namespace {

using Drawing = WebSiteExportPersonChartDrawing;

// The straightforward shadow: every line of the box blurred in one rectangle around all of them.
void drawLineShadowsInOneBlur(QPainter& painter, const Drawing::Box& box, const QColor& color, const QPoint& offset)
{
    QRectF bounds;
    for (const QLineF& l : box.lines + box.dashedLines)
        bounds |= QRectF(l.p1(), l.p2()).normalized().adjusted(-1, -1, 1, 1);
    const QRect area = bounds.toAlignedRect().adjusted(-14, -14, 14, 14);
    QImage silhouette(area.size(), QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    {
        QPainter p(&silhouette);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-area.topLeft());
        Drawing::paintLines(p, box, Qt::black);
    }
    painter.drawImage(area.topLeft() + offset, ShadowBlur::shadowImage(silhouette, 6, color));
}

// Both ways over the same picture; the number of differing pixels (0 when alike).
int differingPixels(const QImage& background, const Drawing::Box& box, const QColor& color, const QPoint& offset)
{
    QImage expected = background, actual = background;
    {
        QPainter p(&expected);
        drawLineShadowsInOneBlur(p, box, color, offset);
    }
    {
        QPainter p(&actual);
        Drawing::drawLineShadows(p, box, color, offset);
    }
    int differing = 0;
    for (int y = 0; y < background.height(); ++y) {
        const QRgb* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        for (int x = 0; x < background.width(); ++x)
            differing += e[x] != a[x] ? 1 : 0;
    }
    return differing;
}

// A box text laid out the straightforward way, one paragraph below the other, the first bold; each
// layout goes to `use`. Returns the height of all lines.
template <typename Use>
qreal layOutBoxText(const QStringList& content, qreal width, Use use)
{
    qreal y = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(i == 0 ? 12 : 10);
        font.setBold(i == 0);
        font.setStyleStrategy(QFont::PreferAntialias);
        QTextLayout layout(content.at(i), font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        use(layout);
    }
    return y;
}

} // namespace

class PersonChartShadowTest : public ClassicSiteFixture
{
};

// The line shadows are blurred only around the lines, with the pixels of one blur over the
// rectangle spanning all of a box's lines: on a chart with fans of ancestors, several partners and
// children, over the chart's own picture, and on lines placed close to and far from each other.
TEST_F(PersonChartShadowTest, LineShadowsAroundTheLinesMatchOneBlurOverAll)
{
    Person* start = person(QStringLiteral("Start"), QStringLiteral("X"));
    Person* father = person(QStringLiteral("F1"), QStringLiteral("X"));
    family(father, person(QStringLiteral("M1"), QStringLiteral("Y"), true))->addChildToFamily(start);
    family(person(QStringLiteral("G1"), QStringLiteral("X")), person(QStringLiteral("G2"), QStringLiteral("W"), true))
        ->addChildToFamily(father);
    family(person(QStringLiteral("F2"), QStringLiteral("Z")), person(QStringLiteral("M2"), QStringLiteral("Z"), true))
        ->addChildToFamily(start);
    for (int p = 0; p < 2; ++p) {
        Person* partner = person(QStringLiteral("Partner%1").arg(p), QStringLiteral("Q"), true);
        family(person(QStringLiteral("PF%1").arg(p), QStringLiteral("Q")), nullptr)->addChildToFamily(partner);
        Family* couple = family(start, partner);
        for (int c = 0; c < 3; ++c)
            couple->addChildToFamily(born(QStringLiteral("Child%1").arg(c), QStringLiteral("X"), c % 2,
                                          QStringLiteral("1 JAN 19%1").arg(70 + c)));
    }
    WebSiteExportPersonChart chart(start, {{QStringLiteral("lineColor"), QStringLiteral("0.2;0.4;0.6")},
                                          {QStringLiteral("shadowColor"), QStringLiteral("0.5;0.1;0.1")},
                                          {QStringLiteral("shadowOffset"), 5}});
    const Drawing drawing = chart.drawing();
    const QImage picture = drawing.image();
    ASSERT_FALSE(picture.isNull());
    QImage empty(picture.size(), QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);

    int boxesWithLines = 0, dashed = 0;
    for (int i = 0; i < drawing.boxes.size(); ++i) {
        const Drawing::Box& box = drawing.boxes[i];
        if (box.lines.isEmpty() && box.dashedLines.isEmpty())
            continue;
        ++boxesWithLines;
        dashed += int(box.dashedLines.size());
        for (const QPoint& offset : {QPoint(5, 5), QPoint(3, 3), QPoint(-4, -4)}) {
            EXPECT_EQ(differingPixels(empty, box, QColor(128, 26, 26, 153), offset), 0) << "box " << i;
            EXPECT_EQ(differingPixels(picture, box, QColor(0, 0, 0, 153), offset), 0) << "box " << i;
        }
    }
    EXPECT_EQ(boxesWithLines, 4); // the start person, the father and both partners
    EXPECT_EQ(dashed, 2);

    // Lines that do not meet: parallel ones a few pixels apart, far apart, crossing, and a dashed line
    // running beside a solid one.
    const struct
    {
        const char* name;
        QList<QLineF> lines;
        QList<QLineF> dashedLines;
    } cases[] = {
        {"close parallel", {QLineF(20, 20, 70, 200), QLineF(45, 20, 95, 200)}, {}},
        {"far apart", {QLineF(20, 20, 70, 60), QLineF(200, 250, 250, 120)}, {}},
        {"crossing", {QLineF(20, 20, 250, 250), QLineF(250, 20, 20, 250)}, {}},
        {"dashed beside solid", {QLineF(100.5, 20, 100.5, 250)}, {QLineF(130.5, 20, 130.5, 250), QLineF(230.5, 40, 230.5, 90)}},
        {"one point", {QLineF(50, 50, 50, 50)}, {}},
    };
    QImage canvas(300, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    for (const auto& c : cases) {
        Drawing::Box box;
        box.lines = c.lines;
        box.dashedLines = c.dashedLines;
        EXPECT_EQ(differingPixels(canvas, box, QColor(0, 0, 0, 153), QPoint(3, 3)), 0) << c.name;
    }
}

// Charts encoded one after another on a thread share drawing memory: each file holds exactly its own
// chart, whether it is smaller than the one before (leftovers would show) or larger.
TEST_F(PersonChartShadowTest, ChartsEncodedInTurnEachHoldOnlyTheirOwnPixels)
{
    Person* start = person(QStringLiteral("Start"), QStringLiteral("X"));
    family(person(QStringLiteral("F"), QStringLiteral("X")), person(QStringLiteral("M"), QStringLiteral("Y"), true))
        ->addChildToFamily(start);
    Person* partner = person(QStringLiteral("Partner"), QStringLiteral("Q"), true);
    family(start, partner)->addChildToFamily(person(QStringLiteral("Kid"), QStringLiteral("X")));
    Person* lone = person(QStringLiteral("Lone"), QStringLiteral("Wolf"));
    Person* tall = person(QStringLiteral("Tall"), QStringLiteral("Q"));
    for (int p = 0; p < 3; ++p)
        family(tall, person(QStringLiteral("P%1").arg(p), QStringLiteral("Q"), true));

    for (Person* p : {start, lone, start, tall, lone}) {
        const Drawing drawing = WebSiteExportPersonChart(p, {}).drawing();
        const QImage decoded = QImage::fromData(drawing.pngData(), "PNG");
        ASSERT_EQ(decoded.size(), drawing.size) << qPrintable(p->fullName());
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), drawing.image()) << qPrintable(p->fullName());
    }
}

// Box grounds written from their coverage give the painter's pixels: at whole and half pixel
// positions, in several sizes and colours, over lines, the shadows and edges of neighbouring boxes,
// boxes drawn across each other, and a box running off the picture.
TEST_F(PersonChartShadowTest, ComposedBoxGroundsMatchPaintedOnes)
{
    EXPECT_TRUE(Drawing::composesGrounds()); // else every ground is painted and the comparison is moot

    auto box = [](const QRectF& rect, const QColor& color, const QString& name) {
        Drawing::Box b;
        b.rect = rect;
        b.color = color;
        b.content = {name, QStringLiteral("12 MAR 1931")};
        return b;
    };
    const QColor pink = QColor::fromRgbF(1.0f, 0.7f, 0.6f), blue = QColor::fromRgbF(0.6f, 0.7f, 1.0f);
    const struct
    {
        const char* name;
        QList<Drawing::Box> boxes;
        int shadowOffset;
    } cases[] = {
        {"alone at whole and half pixels",
         {box({24, 24, 136, 42}, pink, QStringLiteral("Anna")), box({210, 24.5, 136, 56}, blue, QStringLiteral("Ben")),
          box({24.5, 130, 136, 87}, QColor(12, 200, 77), QStringLiteral("Carl")),
          box({210.5, 130.5, 136, 30}, blue, QStringLiteral("Dora"))},
         3},
        {"neighbours close by and overlapping",
         {box({24, 24, 136, 42}, pink, QStringLiteral("Anna")), box({24, 70, 136, 42}, blue, QStringLiteral("Ben")),
          box({100, 50.5, 136, 56}, pink, QStringLiteral("Carl")), box({90, 40, 136, 42}, blue, QStringLiteral("Dora"))},
         5},
        {"shadow cast up and left", {box({60, 60, 136, 42}, blue, QStringLiteral("Anna")), box({120, 90.5, 136, 56}, pink, QStringLiteral("Ben"))}, -4},
        {"off the picture", {box({-20, 10, 136, 42}, pink, QStringLiteral("Anna")), box({300, 250.5, 136, 56}, blue, QStringLiteral("Ben"))}, 3},
    };
    for (const auto& c : cases) {
        Drawing drawing;
        drawing.size = QSize(380, 280);
        drawing.lineColor = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
        drawing.shadowColor = Qt::black;
        drawing.shadowOffset = c.shadowOffset;
        drawing.boxes = c.boxes;
        // Lines from each box run under the others, as a collapsed pedigree's do.
        for (qsizetype i = 0; i + 1 < drawing.boxes.size(); ++i) {
            const QRectF from = drawing.boxes[i].rect, to = drawing.boxes[i + 1].rect;
            drawing.boxes[i].lines.append(QLineF(from.right(), from.center().y(), to.left(), to.center().y()));
            drawing.boxes[i].lines.append(QLineF(from.left(), from.top(), to.right(), to.bottom()));
            drawing.boxes[i].dashedLines.append(QLineF(from.center().x(), from.bottom(), to.center().x(), to.top()));
        }
        Drawing painted = drawing;
        painted.composeGrounds = false;
        const QImage expected = painted.image();
        EXPECT_EQ(drawing.image(), expected) << c.name;
        const QImage decoded = QImage::fromData(drawing.pngData(), "PNG");
        EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected) << c.name;
    }
}

// Box texts are drawn from glyphs shaped once for every thread: the pixels of drawing their layouts,
// for short and wrapping names, letters the chart font lacks, right-to-left names, at whole and half
// pixels, drawn again from what was kept, and on another thread.
TEST_F(PersonChartShadowTest, BoxTextsDrawnFromKeptGlyphsMatchTheirLayouts)
{
    const QList<QStringList> contents = {
        {QStringLiteral("Anna Smith"), QStringLiteral("12 MAR 1931")},
        {QStringLiteral("Maximiliane Wilhelmina Charlotte von Hohenzollern-Sigmaringen"), QStringLiteral("ABT 1800")},
        {QStringLiteral("Zoë Łukasz Ørsted"), {}},
        {QString::fromUtf8("\u738B\u5C0F\u660E \u674E"), QStringLiteral("1 JAN 2000")},
        {QString::fromUtf8("\u05D3\u05D5\u05D3 \u05DB\u05D4\u05DF"), QStringLiteral("5 MAY 1950")},
        {QStringLiteral("Averyveryveryveryveryveryveryverylongsinglewordname")},
    };
    const QSize size(200, 140);
    auto drawn = [&](const QStringList& content, const QRectF& rect) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        WebSiteExportPersonChartBox::drawContent(painter, content, rect);
        return image;
    };
    for (const QStringList& content : contents) {
        for (const QRectF& rect : {QRectF(20, 16, 120, 100), QRectF(20.5, 16.5, 120, 100)}) {
            QImage expected(size, QImage::Format_ARGB32_Premultiplied);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.setPen(Qt::black);
                layOutBoxText(content, rect.width(), [&](const QTextLayout& layout) { layout.draw(&painter, rect.topLeft()); });
            }
            EXPECT_EQ(drawn(content, rect), expected) << qPrintable(content.join(u'|'));
            EXPECT_EQ(drawn(content, rect), expected) << "again: " << qPrintable(content.join(u'|'));
            QImage onOtherThread;
            std::thread other([&] { onOtherThread = drawn(content, rect); });
            other.join();
            EXPECT_EQ(onOtherThread, expected) << "other thread: " << qPrintable(content.join(u'|'));
        }
        EXPECT_EQ(WebSiteExportPersonChartBox::heightOfContent(content, 120),
                  std::ceil(layOutBoxText(content, 120, [](const QTextLayout&) {})))
            << qPrintable(content.join(u'|'));
    }
}
