#include "PanesTestSupport.h"

#include "panes/BeveledSplitView.h"
#include "panes/Drawing_Additions.h"
#include "panes/MyImageCell.h"
#include "panes/String_Additions.h"

#include <QPainter>
#include <QTextDocument>

namespace {

QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

int gray(const QImage& image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

} // namespace

// The light end sits at the visual top in a widget's y-down painter and in a y-up painter; the lines
// lie half a point inside the visual edges.
TEST(DrawingAdditions, GlossyFillLightEndAtTheVisualTop)
{
    const QColor base = QColor::fromRgbF(0.2f, 0.4f, 0.8f);
    for (const bool yUp : {false, true}) {
        SCOPED_TRACE(yUp ? "y-up" : "y-down");
        QImage image = canvas(20, 40);
        {
            QPainter p(&image);
            if (yUp) {
                p.translate(0, 40);
                p.scale(1, -1);
            }
            EXPECT_EQ(DrawingAdditions::isFlipped(&p), !yUp);
            DrawingAdditions::fillRectWithGradientBaseColor(&p, QRectF(0, 0, 20, 40), base, 0, false, true, true);
            EXPECT_NEAR(p.pen().color().alphaF(), 0.3, 0.001);
        }
        saveArtifact(image, QStringLiteral("glossy-%1").arg(yUp ? QStringLiteral("yup") : QStringLiteral("ydown")));
        // Device row 0 and 39 carry the lines; row 1 is the light end, row 38 the dark end.
        const QColor top = image.pixelColor(10, 1);
        const QColor bottom = image.pixelColor(10, 38);
        EXPECT_GT(top.lightnessF(), bottom.lightnessF());
        const QColor light = QColor::fromRgbF(0.2f * 0.7f + 0.3f, 0.4f * 0.7f + 0.3f, 0.8f * 0.7f + 0.3f);
        EXPECT_NEAR(top.redF(), light.redF(), 0.03);
        EXPECT_NEAR(top.blueF(), light.blueF(), 0.03);
        // Lines in the outermost rows, not outside them.
        EXPECT_LT(gray(image, 10, 0), gray(image, 10, 1));
        EXPECT_LT(gray(image, 10, 39), gray(image, 10, 38) + 1);
    }
}

TEST(DrawingAdditions, GlossyReflectionOnlyWithStrength)
{
    QImage plain = canvas(10, 40), shiny = canvas(10, 40);
    {
        QPainter p(&plain);
        DrawingAdditions::fillRectWithGradientBaseColor(&p, QRectF(0, 0, 10, 40), Qt::gray, 0, false, false, false);
    }
    {
        QPainter p(&shiny);
        DrawingAdditions::fillRectWithGradientBaseColor(&p, QRectF(0, 0, 10, 40), Qt::gray, 0.5f, false, false, false);
    }
    // The reflection brightens the upper half only, most strongly at its lower edge.
    EXPECT_GT(gray(shiny, 5, 19), gray(plain, 5, 19) + 20);
    EXPECT_EQ(gray(shiny, 5, 30), gray(plain, 5, 30));
}

TEST(DrawingAdditions, TintAndScale)
{
    QImage image = canvas(4, 4);
    image.fill(QColor(200, 200, 200));
    image.setPixelColor(0, 0, Qt::transparent);
    const QImage copy = DrawingAdditions::imageTintedWithColor(image, QColor());
    EXPECT_EQ(copy, image);
    const QImage red = DrawingAdditions::imageTintedWithColor(image, Qt::red);
    const QColor tinted = red.pixelColor(1, 1);
    EXPECT_GT(tinted.red(), 100);
    EXPECT_EQ(tinted.green(), 0);
    EXPECT_EQ(tinted.blue(), 0);
    // The picture keeps its shape.
    EXPECT_EQ(red.pixelColor(0, 0).alpha(), 0);

    const QImage scaled = DrawingAdditions::scaledImageWithSize(image, QSizeF(8, 2));
    EXPECT_EQ(scaled.size(), QSize(8, 2));
}

TEST(DrawingAdditions, OutlineBoundsStartAtTheOrigin)
{
    for (const int size : {9, 24, 72}) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(size);
        const QPainterPath path = DrawingAdditions::bezierPathForString(QStringLiteral("Genorra"), font);
        ASSERT_FALSE(path.isEmpty());
        const QRectF b = path.boundingRect();
        EXPECT_NEAR(b.x(), 0, 0.51) << size;
        EXPECT_NEAR(b.y(), 0, 0.51) << size;
        EXPECT_GT(b.height(), size / 2) << size;
    }
    EXPECT_TRUE(DrawingAdditions::bezierPathForString(QString(), QFont()).isEmpty());
}

TEST(DrawingAdditions, ImageCellCentresAndEnlarges)
{
    EXPECT_EQ(MyImageCell::imageRectInFrame(QSizeF(100, 50), QRectF(0, 0, 40, 40)), QRectF(0, 10, 40, 20));
    EXPECT_EQ(MyImageCell::imageRectInFrame(QSizeF(10, 20), QRectF(5, 5, 40, 40)), QRectF(15, 5, 20, 40));
    EXPECT_TRUE(MyImageCell::imageRectInFrame(QSizeF(0, 20), QRectF(0, 0, 40, 40)).isEmpty());

    QImage picture(100, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::black);
    QImage target = canvas(40, 40);
    {
        QPainter p(&target);
        MyImageCell::drawWithFrame(&p, picture, QRectF(0, 0, 40, 40));
    }
    EXPECT_EQ(target.pixelColor(20, 5).alpha(), 0);
    EXPECT_EQ(target.pixelColor(20, 20), QColor(Qt::black));
    EXPECT_EQ(target.pixelColor(20, 35).alpha(), 0);
}

TEST(DrawingAdditions, TruncationTable)
{
    struct Row
    {
        QString text;
        qint64 limit;
        QString expected;
    };
    const std::vector<Row> rows = {
        {QStringLiteral("abcde"), 5, QStringLiteral("abcde")},
        {QStringLiteral("abcdef"), 5, QStringLiteral("abcde...")},
        {QStringLiteral("abc"), 0, QStringLiteral("...")},
        {QStringLiteral("abcdef"), -1, QStringLiteral("abcdef")},
        {QString(), 3, QString()},
    };
    for (const Row& r : rows) {
        QTextDocument document;
        QTextCursor cursor(&document);
        DrawingAdditions::appendString(cursor, r.text, QTextCharFormat(), false, r.limit);
        EXPECT_EQ(document.toPlainText(), r.expected.isNull() ? QString() : r.expected) << r.text.toStdString();
    }
    QTextDocument document;
    QTextCursor cursor(&document);
    DrawingAdditions::appendString(cursor, QStringLiteral("a"), QTextCharFormat(), true);
    DrawingAdditions::appendString(cursor, QStringLiteral("b"), QTextCharFormat());
    EXPECT_EQ(document.toPlainText(), QStringLiteral("a\nb"));
    EXPECT_GT(DrawingAdditions::heightWhenDrawingWithWidth(document, 200), 0);
}

TEST(DrawingAdditions, TableCellWithoutContentStillGivesItsCell)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextTable* table = DrawingAdditions::insertNewTableWithColumns(cursor, 3);
    ASSERT_NE(table, nullptr);
    const QString before = document.toPlainText();
    const QTextTableCell empty =
        DrawingAdditions::insertTableCellInTable(table, 1, 0, 1, 1, 0, QString(), QTextCharFormat());
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(document.toPlainText(), before);
    EXPECT_TRUE(table->format().columnWidthConstraints().isEmpty());
    const QTextTableCell cell =
        DrawingAdditions::insertTableCellInTable(table, 0, 1, 2, 1, 80, QStringLiteral("Ann"), QTextCharFormat());
    EXPECT_EQ(cell.columnSpan(), 2);
    EXPECT_EQ(table->rows(), 2);
    EXPECT_EQ(table->format().columnWidthConstraints().at(0).rawValue(), 80);
    EXPECT_TRUE(document.toPlainText().contains(QStringLiteral("Ann")));
}

TEST(StringAdditions, QueryEscapingTable)
{
    struct Row
    {
        const char* text;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"Bern/Köniz & more", "Bern%2fKöniz %26 more"},
        {"New%20York", "New York"},
        {"a?b#c+d", "a%3fb%23c%2bd"},
        {"100% sure", "100%25 sure"},
        {"%2F%26", "%2f%26"},
        {"%FF", "%25FF"},
        {"", ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(StringAdditions::stringByReplacingCharactersNotAllowedInURLQueryString(QString::fromUtf8(r.text)),
                  QString::fromUtf8(r.expected))
            << r.text;
}

TEST(StringAdditions, MeasuringAndCharacterSets)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    EXPECT_EQ(StringAdditions::widthOfStringWithAttributes(QString(), font), 1.0f);
    EXPECT_GT(StringAdditions::widthOfStringWithAttributes(QStringLiteral("Genorra"), font), 20.0f);
    const float one = StringAdditions::heightOfStringWhenDrawingWithWidth(QStringLiteral("word"), 200, font);
    const float wrapped = StringAdditions::heightOfStringWhenDrawingWithWidth(
        QStringLiteral("many words that will wrap in a narrow box"), 40, font);
    EXPECT_GT(wrapped, 2 * one);
    auto digits = [](QChar c) { return c.isDigit(); };
    EXPECT_TRUE(StringAdditions::conformsWithCharacterSet(QString(), digits));
    EXPECT_TRUE(StringAdditions::conformsWithCharacterSet(QStringLiteral("1850"), digits));
    EXPECT_FALSE(StringAdditions::conformsWithCharacterSet(QStringLiteral("18x0"), digits));
    EXPECT_EQ(StringAdditions::localizedStringFromEventsStringTable(QStringLiteral("_NoSuchEventKey")),
              QStringLiteral("_NoSuchEventKey"));
}

// The eight grip dots of a horizontal split view of width 400 lie at x = 184 ... 212.
TEST(BeveledSplitView, GripDotsAndThickness)
{
    QImage image = canvas(400, 20);
    {
        QPainter p(&image);
        BeveledSplitView::drawDividerInRect(&p, QRectF(0, 7, 400, 6), false);
    }
    int dots = 0;
    for (int x = 0; x < 400; ++x)
        if (gray(image, x, 9) < gray(image, x, 11) - 20)
            ++dots;
    // Eight dots of two points: no other darkened columns.
    EXPECT_GE(dots, 8);
    EXPECT_LE(dots, 16);
    for (int i = 0; i <= 28; i += 4)
        EXPECT_LT(gray(image, 184 + i, 9), gray(image, 182 + i, 9) - 20) << i;

    QImage tall = canvas(20, 300);
    {
        QPainter p(&tall);
        BeveledSplitView::drawDividerInRect(&p, QRectF(7, 0, 6, 300), true);
    }
    for (int c = 134; c <= 162; c += 4)
        EXPECT_LT(gray(tall, 9, c - 2), gray(tall, 9, c) - 20) << c;

    BeveledSplitView split(Qt::Horizontal);
    split.addWidget(new QWidget);
    split.addWidget(new QWidget);
    split.resize(300, 200);
    EXPECT_EQ(split.handleWidth(), 6);
    EXPECT_TRUE(split.isVertical());
    EXPECT_EQ(split.handle(1)->width(), 6);
}
