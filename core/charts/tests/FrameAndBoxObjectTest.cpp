/*
 * Checks the frame, box and text objects of a chart one at a time, without a generator or
 * database. One group sets properties and reads back bounds, handles and docking points; another
 * renders objects to images and looks at single pixels or compares two ways of drawing. Where an
 * object sits in a container, its changes are reported to delegates and refresh the layer made
 * earlier by layerForZoomFactor. That layer either paints a simplified box itself when zoomed far
 * out or shows contents drawn by the object.
 */
#include "ChartTestSupport.h"

#include "charts/BaseDiagramObjectLayer.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"

#include "VTCGContextDrawingHelper.h"
#include "VTCGContextPathHelper.h"
#include "VTColorsHelper.h"
#include "VTFontsHelper.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

namespace {

// Adds up the objects named in the notifications, not the calls. With a single object in the
// container the two are expected to agree.
class CountingDelegate : public DiagramObjectsContainerDelegateProtocol
{
public:
    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override { reports += int(objects.size()); }
    int reports = 0;
};

// Bounds of a turned frame come out of sine and cosine, so they are compared with a small
// tolerance.
void expectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-4);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-4);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-4);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-4);
}

// Columns of the image that hold dark ink.
std::pair<int, int> inkColumns(const QImage& image)
{
    // -1 stands for no ink, and an image without dark pixels gives {-1, -1}.
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            // The alpha test has to go with the grey test: a fully transparent pixel has grey
            // value 0 and would otherwise count as black.
            if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 100) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST(FrameObject, BoundsFollowTheRoundedRotation)
{
    BaseDiagramFrameObject object;
    object.setFrame(QRectF(0, 0, 100, 20));
    // Rounds to 0 degrees, so the bounds stay equal to the frame.
    object.setRotation(0.4f);
    EXPECT_EQ(object.bounds(), QRectF(0, 0, 100, 20));
    object.setRotation(90.0f);
    // The turn is about the centre (50, 10). Width and height change places, which puts the corner
    // at (50 - 10, 10 - 50) = (40, -40).
    expectNear(object.bounds(), QRectF(40, -40, 20, 100));
}

TEST(FrameObject, HandlesSitAtTheCorners)
{
    BaseDiagramFrameObject object;
    object.setFrame(QRectF(10, 20, 100, 50));
    // In the index, 1 selects the far x edge and 2 the far y edge; 3 is both.
    EXPECT_EQ(object.editPositionOfHandleAtIndex(0), QPointF(10, 20));
    EXPECT_EQ(object.editPositionOfHandleAtIndex(1), QPointF(110, 20));
    EXPECT_EQ(object.editPositionOfHandleAtIndex(2), QPointF(10, 70));
    EXPECT_EQ(object.editPositionOfHandleAtIndex(3), QPointF(110, 70));
    // An index without a handle gives the origin instead of failing.
    EXPECT_EQ(object.editPositionOfHandleAtIndex(7), QPointF(0, 0));
}

TEST(FrameObject, DraggingAHandleKeepsTheOppositeCornerAndTheMinimum)
{
    BaseDiagramFrameObject object;
    object.setFrame(QRectF(0, 0, 100, 50));
    object.editBeginDragginHandleAtIndex(3, QPointF(100, 50));
    // The pointer moved by (30, -10), so 100 x 50 becomes 130 x 40 while the corner at the origin
    // stays.
    object.editHandleDraggedWithIndex(3, QPointF(100, 50), QPointF(130, 40));
    EXPECT_EQ(object.frame(), QRectF(0, 0, 130, 40));
    // This would take the size below zero. It stops at 50 x 20, still anchored at the same corner.
    object.editHandleDraggedWithIndex(3, QPointF(100, 50), QPointF(-40, -30));
    EXPECT_EQ(object.frame(), QRectF(0, 0, 50, 20));

    // Rotated: the opposite handle stays where it is on screen.
    object.setFrame(QRectF(0, 0, 100, 50));
    object.setRotation(30.0f);
    // The rotation is about the centre, and resizing moves the centre. The frame's origin has to
    // be corrected along with the size, or this corner would drift on screen.
    const QPointF opposite = object.editPositionOfHandleAtIndex(0);
    object.editBeginDragginHandleAtIndex(3, object.editPositionOfHandleAtIndex(3));
    object.editHandleDraggedWithIndex(3, QPointF(0, 0), QPointF(20, 5));
    const QPointF after = object.editPositionOfHandleAtIndex(0);
    EXPECT_NEAR(after.x(), opposite.x(), 1e-6);
    EXPECT_NEAR(after.y(), opposite.y(), 1e-6);
}

TEST(FrameObject, EqualValuesReportNothingAndTheLayerIsMadeOnce)
{
    DiagramObjectsContainer container;
    CountingDelegate delegate;
    auto object = std::make_shared<BaseDiagramFrameObject>();
    // Added before the delegate is registered, so the addition itself is not counted.
    container.addDiagramObject(object);
    container.addDelegate(&delegate);
    object->setFrame(QRectF(0, 0, 10, 10));
    object->setFrame(QRectF(0, 0, 10, 10));
    object->setRotation(5);
    object->setRotation(5);
    // Four calls, two of them repeating the current value: setters have to compare before they
    // notify.
    EXPECT_EQ(delegate.reports, 2);

    BaseDiagramObjectLayer* layer = object->layerForZoomFactor(2.0f);
    EXPECT_EQ(object->layerForZoomFactor(2.0f), layer);
    EXPECT_EQ(layer->usedZoomFactor(), 2.0f);
    // Frame size times zoom, 10 * 2. The rotation of 5 degrees does not enlarge it, although the
    // object's own bounds do grow with the angle.
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 20, 20));
    EXPECT_EQ(layer->anchorPoint(), QPointF(0.5, 0.5));
    // A change through the container keeps the zoom and refreshes the geometry.
    object->setFrame(QRectF(5, 5, 30, 10));
    EXPECT_EQ(layer->usedZoomFactor(), 2.0f);
    // The layer follows without another layerForZoomFactor call: 30 x 10 at zoom 2. Points passed
    // to containsPoint are in these zoomed units, so 61 lies just past the right edge.
    EXPECT_EQ(layer->bounds(), QRectF(0, 0, 60, 20));
    EXPECT_TRUE(layer->containsPoint(QPointF(30, 10)));
    EXPECT_FALSE(layer->containsPoint(QPointF(61, 10)));
}

TEST(BoxObject, OpacityFadesTowardWhite)
{
    DiagramBoxObject box;
    box.setBackgroundColor(QColor::fromRgbF(0, 0, 1, 1));
    box.setBackgroundColorOpacity(0.5f);
    // Opacity is worked into the colour by mixing with white: red and green become 0 * 0.5 + 1 *
    // 0.5 = 0.5 while blue stays at 1. The result is opaque, so nothing beneath the box shows
    // through.
    const QColor shown = box.fadedBackgroundColorWithBackgroundOpacity();
    EXPECT_NEAR(shown.redF(), 0.5, 1e-4);
    EXPECT_NEAR(shown.greenF(), 0.5, 1e-4);
    EXPECT_FLOAT_EQ(shown.blueF(), 1.0f);
    EXPECT_FLOAT_EQ(shown.alphaF(), 1.0f);
}

TEST(BoxObject, BottomPaddingStaysFreeAndTheBorderLiesInside)
{
    // The padding is a member without a setter in use here, so a small subclass sets it in its
    // constructor.
    struct PaddedBox : DiagramBoxObject
    {
        PaddedBox() { m_bottomPadding = 20; }
    } box;
    box.setFrame(QRectF(0, 0, 100, 60));
    // Square corners keep the edge pixels free of rounding and smoothing.
    box.setCornerRadius(0);
    box.setBackgroundColor(QColor(Qt::red));
    box.setBorderColor(QColor(Qt::black));
    box.setBorderWidth(2);
    // The box itself fills y 0 to 40 and the remaining 20 stay empty. A QColor made from a pixel
    // drops the alpha, which is why the strip is tested with qAlpha.
    const QImage image = ChartTest::renderForOutput(box);
    ASSERT_EQ(image.size(), QSize(100, 60));
    EXPECT_EQ(QColor(image.pixel(50, 20)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(image.pixel(50, 50)), 0); // the padding strip
    EXPECT_EQ(QColor(image.pixel(0, 20)), QColor(Qt::black)); // border from x 0 to 2
    EXPECT_EQ(QColor(image.pixel(1, 20)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(50, 38)), QColor(Qt::black)); // lower border at y 38..40
    EXPECT_EQ(QColor(image.pixel(50, 37)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(99, 20)), QColor(Qt::black));
}

// Backgrounds fill the rounded rectangle directly where that gives the pixels of the plain fill or
// gradient clipped to it, and are clipped elsewhere: the same pictures at the report's scale, at an
// odd scale and turned.
TEST(BoxObject, BackgroundFilledLikeAClippedFill)
{
    DiagramBoxObject box;
    box.setFrame(QRectF(0, 0, 150, 64));
    box.setCornerRadius(10);
    box.setBackgroundColor(QColor::fromRgbF(0.2f, 0.5f, 0.9f, 1));
    // The reference drawings need the colour the box really uses, after its opacity has been
    // applied.
    const QColor c = box.fadedBackgroundColorWithBackgroundOpacity();
    QPainterPath shape;
    VTCGContextPathHelper::appendRoundRectPathInCGContext(shape, QRectF(0, 0, 150, 64), 10);
    // The first one flips y: (0, 0) lands at (6, 136) and (150, 64) at (306, 8), within the 320 x
    // 140 image. The other two put edges between pixels or at an angle, where smoothing
    // differences would show.
    const QTransform transforms[] = {QTransform(2, 0, 0, -2, 6, 136), QTransform(1.37, 0, 0, 1.37, 0.3, 0.55),
                                     QTransform::fromTranslate(20, 5).rotate(3.5)};
    for (const QTransform& transform : transforms) {
        // Both variants get the same image format, hints and transform, so a difference can only
        // come from the painting. The transform is set before paint runs, which places the clip
        // path in the box's own coordinates.
        const auto draw = [&](const auto& paint) {
            QImage image(320, 140, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            painter.setTransform(transform);
            paint(&painter);
            return image;
        };
        for (int mode : {0, 1, 2}) {
            box.setBackgroundMode(mode);
            const QImage direct = draw([&](QPainter* p) { box.drawBackgroundWithMode(3, 1.0f, p); });
            const QImage clipped = draw([&](QPainter* p) {
                p->setClipPath(shape);
                if (mode == 0)
                    p->fillRect(QRectF(0, 0, 150, 64), c);
                else if (mode == 1)
                    VTCGContextDrawingHelper::drawGradientFromPoint(
                        QPointF(0, 0), QPointF(0, 64), c, VTColorsHelper::plattformColor(c, QColor(Qt::black), 0.25f), p);
                else
                    VTCGContextDrawingHelper::drawGlossyGradientFromPoint(QPointF(0, 0), QPointF(0, 64), c, 1.0f, p);
            });
            // QImage compares the pixel contents; there is no tolerance.
            EXPECT_EQ(direct, clipped) << "mode " << mode << " transform " << transform.m11() << " " << transform.m12();
            const QPoint centre = transform.map(QPointF(75, 32)).toPoint();
            // Guards against two equally empty pictures. For the first transform the centre (75,
            // 32) maps to (156, 72).
            EXPECT_EQ(qAlpha(direct.pixel(centre)), 255);
        }
    }
}

TEST(BoxObject, DockingPoints)
{
    struct PaddedBox : DiagramBoxObject
    {
        PaddedBox() { m_bottomPadding = 16; }
    } box;
    box.setFrame(QRectF(100, 200, 120, 60));
    DiagramLineObject line;
    line.setLineWidth(2);
    struct Case
    {
        int mode;
        QPointF point;
    };
    // Points lie 2 inside the frame of x 100 to 220 and y 200 to 260: left 102, right 218, low
    // 202, high 258. Modes 6 to 9 sit on the left and right sides, 10 further from the corners, at
    // y 248 and 212. Mode 100 is the centre.
    const Case cases[] = {{0, {102, 230}},  {1, {218, 230}}, {2, {112, 218}}, {3, {160, 202}},
                          {4, {160, 258}},  {5, {208, 218}}, {6, {102, 248}}, {7, {218, 248}},
                          {8, {218, 212}},  {9, {102, 212}}, {100, {160, 230}}};
    for (const Case& c : cases)
        EXPECT_EQ(box.dockingPointForConnectionLine(&line, c.mode), c.point) << c.mode;

    // A quarter turn clockwise about the centre (160, 230), rounded.
    box.setRotation(90);
    // Mode 4 was 28 above the centre and is now 28 to its right. Mode 0 was 58 to the left and
    // ends 58 above, at y 288, outside the unturned frame.
    EXPECT_EQ(box.dockingPointForConnectionLine(&line, 4), QPointF(188, 230));
    EXPECT_EQ(box.dockingPointForConnectionLine(&line, 0), QPointF(160, 288));
}

TEST(BoxObject, FarOutTheLayerDrawsTheBox)
{
    DiagramObjectsContainer container;
    auto box = std::make_shared<DiagramBoxObject>();
    container.addDiagramObject(box);
    box->setFrame(QRectF(0, 0, 100, 50));
    box->setBackgroundColor(QColor(Qt::blue));
    box->setBackgroundMode(1);
    box->setBorderColor(QColor(Qt::black));
    box->setBorderWidth(2);
    BaseDiagramObjectLayer* layer = box->layerForZoomFactor(0.1f);
    // At this zoom the object is not drawn; the layer's own colour, corner and border stand in for
    // it.
    EXPECT_FALSE(box->needsDrawCallForLayer());
    // A single colour has to replace the gradient of mode 1. That runs from the plain colour to a
    // quarter black, so its middle is an eighth black.
    EXPECT_EQ(layer->backgroundColor(), VTColorsHelper::plattformColor(QColor(Qt::blue), QColor::fromRgbF(0, 0, 0, 1), 0.125f));
    EXPECT_FLOAT_EQ(float(layer->cornerRadius()), 1.0f);
    // 2 * 0.1 would be 0.2, which is raised to 0.5 to keep the border visible. A width of 10
    // scales to 1.0 and is used as it is.
    EXPECT_FLOAT_EQ(float(layer->borderWidth()), 0.5f);
    box->setBorderWidth(10);
    EXPECT_FLOAT_EQ(float(layer->borderWidth()), 1.0f);
    // Zoomed in again the drawn contents take over.
    box->layerForZoomFactor(1.0f);
    EXPECT_TRUE(box->needsDrawCallForLayer());
    EXPECT_FALSE(layer->backgroundColor().isValid());
    EXPECT_EQ(layer->borderWidth(), 0.0);
}

TEST(BoxObject, DrawnThroughItsLayerAsForOutput)
{
    DiagramObjectsContainer container;
    auto box = std::make_shared<DiagramBoxObject>();
    container.addDiagramObject(box);
    box->setFrame(QRectF(30, 40, 120, 70));
    box->setBackgroundColor(QColor(200, 120, 40));
    box->setBackgroundMode(2);
    // A half transparent border, so blending with the glossy fill beneath is compared too.
    box->setBorderColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    box->setBorderWidth(3);
    // The layer has to exist before displayLayer can fill it.
    BaseDiagramObjectLayer* layer = box->layerForZoomFactor(1.0f);
    box->displayLayer();
    const QImage viaLayer = layer->renderToImage(1.0);
    const QImage viaOutput = ChartTest::renderForOutput(*box);
    ChartTest::saveArtifact(viaLayer, QStringLiteral("box-via-layer.png"));
    EXPECT_EQ(viaLayer.size(), viaOutput.size());
    // The two paths need not agree to the last bit, so a small difference is accepted. The golden
    // picture is compared with the output path.
    EXPECT_LE(ChartTest::worstDifference(viaLayer, viaOutput), 12);
    EXPECT_TRUE(ChartTest::matchesGolden(viaOutput, QStringLiteral("box-glossy.png")));
}

TEST(TextObject, AlignsLeftCentredAndRight)
{
    DiagramTextObject text;
    text.setFrame(QRectF(0, 0, 300, 30));
    text.setText(QStringLiteral("Genealogy"));
    text.setFont(VTFontsHelper::defaultPlattformFontOfSize(14));
    std::map<int, std::pair<int, int>> ink;
    for (int alignment : {0, 1, 2}) {
        text.setTextAlignment(alignment);
        ink[alignment] = inkColumns(ChartTest::renderForOutput(text));
        // Without ink the first column is -1, which would satisfy the check for left alignment
        // below.
        ASSERT_GE(ink[alignment].first, 0) << alignment;
    }
    EXPECT_LT(ink[0].first, 5);
    // The text's middle is compared with the frame's, 300 / 2 = 150, leaving a few pixels for the
    // space around the letters.
    EXPECT_NEAR((ink[1].first + ink[1].second) / 2.0, 150, 3);
    EXPECT_GT(ink[2].second, 294);

    text.setFont(std::nullopt);
    // A text without a font draws nothing rather than falling back to a default.
    EXPECT_EQ(inkColumns(ChartTest::renderForOutput(text)).first, -1);
    // The font is put back first, so the empty text is the only reason left for an empty image.
    text.setFont(VTFontsHelper::defaultPlattformFontOfSize(14));
    text.setText(QString());
    EXPECT_EQ(inkColumns(ChartTest::renderForOutput(text)).first, -1);
}
