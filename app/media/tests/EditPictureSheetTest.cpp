/*
 * Checks cropping, turning and filtering of a picture, first on the view and the filter functions
 * alone, then through the sheet that the picture pane opens. The first tests use a computed
 * picture with known pixels, so turns and filters can be compared by value. The sheet tests follow
 * the result back: editPicture() opens the sheet, a button ends it, and the picture's file
 * identifier tells whether a new image was stored. Crop rectangles are in picture pixels with y
 * pointing up, while regions are fractions of the picture.
 */
#include "MediaTestSupport.h"

#include "media/EditMediaPicturePane_Picture.h"
#include "media/EditPictureSheet.h"
#include "media/EditPictureView.h"
#include "media/MediaEditingUtilities.h"
#include "media/PictureFilters.h"

#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/Person.h"

#include <QPainter>
#include <QPushButton>

namespace {

// Red follows x, green follows y and blue their sum, so a turned or mirrored copy does not equal
// the source. The values wrap at 256: at x = 37 red falls from 252 to 259 % 256 = 3, a hard edge
// even in a small picture.
QImage testPicture(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return image;
}

// Apart from the last case the drag points lie well beyond a limit, so the expected rectangles
// show the limits alone: 32 pixels a side at least, and nothing outside the 400 x 300 picture.
// When the lower left corner is dragged, the upper right one at (300, 200) stays put, which gives
// x = 300 - 32 = 268 and y = 200 - 32 = 168.
TEST(EditPictureViewTest, CropDragsStopAtTheMinimumAndAtThePicture)
{
    const QRectF crop(100, 100, 200, 100);
    const double s = 0.5, ew = 400, eh = 300;
    const struct
    {
        const char* what;
        // 0 to 3 are the corners, from the lower left by way of the lower right; 10 moves the crop
        // and -1 leaves it alone. A move keeps the size, so the origin stops at (400 - 200, 300 -
        // 100) = (200, 200).
        int sector;
        QPointF q;
        QRectF expected;
    } cases[] = {
        {"lower left past upper right", 0, QPointF(400, 400), QRectF(268, 168, 32, 32)},
        {"lower left past the picture", 0, QPointF(-40, -20), QRectF(0, 0, 300, 200)},
        {"lower right past upper left", 1, QPointF(0, 400), QRectF(100, 168, 32, 32)},
        {"upper right past the picture", 2, QPointF(900, 900), QRectF(100, 100, 300, 200)},
        {"upper right past lower left", 2, QPointF(0, 0), QRectF(100, 100, 32, 32)},
        {"upper left past lower right", 3, QPointF(400, 0), QRectF(268, 100, 32, 32)},
        {"move past the right and top", 10, QPointF(500, 500), QRectF(200, 200, 200, 100)},
        {"move past the left and bottom", 10, QPointF(-10, -10), QRectF(0, 0, 200, 100)},
        {"no drag", -1, QPointF(5, 5), crop},
    };
    for (const auto& c : cases) {
        const QRectF r = EditPictureView::draggedCrop(crop, c.sector, c.q, s, ew, eh);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9) << c.what;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9) << c.what;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9) << c.what;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9) << c.what;
    }
}

TEST(EditPictureViewTest, OpensWithTheWholePictureAndTurnsBackAfterFourTurns)
{
    EditPictureView view;
    view.resize(600, 500);
    const QImage original = testPicture(QSize(160, 90));
    view.setImage(original);
    EXPECT_EQ(view.rectToCrop(), QRectF(0, 0, 160, 90));
    EXPECT_TRUE(view.isAnimating());
    const QRectF r = view.rectForImage();
    EXPECT_NEAR(r.width() / r.height(), 160.0 / 90.0, 0.01);
    EXPECT_EQ(view.cropRectInView(), r);

    // A click outside the crop and its handles starts no drag.
    view.mouseDownAt(QPointF(r.x() - 30, r.y() - 30));
    EXPECT_EQ(view.clickedSector(), -1);
    view.mouseDownAt(r.center());
    EXPECT_EQ(view.clickedSector(), 10);
    view.mouseUp();
    view.mouseDownAt(QPointF(r.right() - 3, r.bottom() - 3)); // y-up: the upper-right corner
    EXPECT_EQ(view.clickedSector(), 2);
    view.mouseUp();

    view.setBrightness(0.7f);
    view.rotateLeft();
    EXPECT_EQ(view.rectToCrop(), QRectF(0, 0, 90, 160));
    EXPECT_FLOAT_EQ(view.brightness(), 0.7f);
    view.rotateLeft();
    view.rotateLeft();
    view.rotateLeft();
    // Equal although the brightness is still 0.7: the adjustment is kept apart from
    // originalImage(), and four quarter turns lose nothing. The conversion is needed because
    // QImage's == also looks at the format.
    EXPECT_EQ(view.originalImage().convertToFormat(QImage::Format_ARGB32), original);
    view.setBrightness(1.0f);
    view.rotateRight();
    // Right turn: the top-left pixel goes to the top-right corner.
    EXPECT_EQ(view.originalImage().pixel(view.originalImage().width() - 1, 0), original.pixel(0, 0));

    view.setImage(QImage());
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(view.croppedImage().isNull());
}

TEST(PictureFiltersTest, NeutralValuesKeepThePictureAndOthersChangeIt)
{
    const QImage picture = testPicture(QSize(40, 30));
    // 1 is the neutral value of the second setting and 0 that of the others. With these the result
    // must equal the source exactly, not just nearly.
    EXPECT_EQ(PictureFilters::filtered(picture, 0, 1, 0, 0), picture);
    const QImage hue = PictureFilters::hueAdjust(picture, float(M_PI));
    EXPECT_GT(largestChannelDifference(hue, picture), 40);
    // A full turn of hue comes back within rounding.
    EXPECT_LE(largestChannelDifference(PictureFilters::hueAdjust(picture, float(2 * M_PI)), picture), 2);
    const QImage darker = PictureFilters::gammaAdjust(picture, 2.0f);
    EXPECT_LT(qGray(darker.pixel(20, 20)), qGray(picture.pixel(20, 20)));
    EXPECT_NE(PictureFilters::noiseReduction(picture, 0, 1.0f), picture);
}

TEST(EditPictureViewTest, HandleMatchesItsGoldenImage)
{
    QImage image(QSize(48, 48), QImage::Format_ARGB32_Premultiplied);
    // 48 pixels at ratio 2 are 24 points, so the handle at (12, 12) has its centre at pixel (24,
    // 24), and pixel (24, 16) lies 4 points above it.
    image.setDevicePixelRatio(2);
    image.fill(QColor(200, 210, 230));
    QPainter painter(&image);
    MediaEditingUtilities::drawHandleAtPoint(&painter, QPointF(12, 12));
    painter.end();
    // Saved before the golden image is loaded, so the drawn handle can be looked at even when that
    // load fails and ends the test.
    image.save(MediaTest::artifactPath(QStringLiteral("media_handle")));
    // White disc, dark dot in its centre.
    EXPECT_GT(qGray(image.pixel(24, 16)), 200);
    EXPECT_LT(qGray(image.pixel(24, 24)), 100);
    const QImage golden(TestSupport::sourceDir() + QStringLiteral("/app/media/tests/golden/handle.png"));
    ASSERT_FALSE(golden.isNull()) << "golden image missing";
    EXPECT_LE(largestChannelDifference(image, golden), 24);
}

class EditPictureSheetTest : public MediaTest
{
};

TEST_F(EditPictureSheetTest, CommitCancelAndCropThroughThePicturePane)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPicture* picture = addPicture(anna, QSize(200, 100));
    MediaRelation* relation = picture->findRelationToMediaContainer(anna);
    relation->setHasMediaRelationAssignment(true);
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(relation->mediaRelationAssignment());
    region->setRect(QRectF(0.25, 0.5, 0.25, 0.25));
    context()->processPendingChanges();
    open(picture);
    auto* sub = subView<EditMediaPicturePane_Picture>("EditMediaPicturePane_Picture");
    ASSERT_NE(sub, nullptr);
    const QImage before = picture->picture().convertToFormat(QImage::Format_ARGB32);
    const QString fileBefore = picture->pictureFileIdentifier();

    // Cancel: nothing handed back.
    sub->editPicture();
    // Looked up by object name right after editPicture(), without settle(), so the sheet has to be
    // there when that call returns.
    auto* sheet = m_window.findChild<QDialog*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    shoot(sheet, QStringLiteral("media_edit_picture_sheet"));
    auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_EQ(picture->pictureFileIdentifier(), fileBefore);

    // Commit without changes: the same picture again.
    sub->editPicture();
    sheet = m_window.findChild<QDialog*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    sheet->findChild<QPushButton*>(QStringLiteral("commitButton"))->click();
    settle();
    // A commit stores a new file even when nothing was edited, so a changed identifier does not
    // mean changed pixels.
    EXPECT_NE(picture->pictureFileIdentifier(), fileBefore);
    EXPECT_LE(largestChannelDifference(picture->picture(), before), 1);

    // A crop: the region keeps its fractions of the new picture.
    sub->editPicture();
    sheet = m_window.findChild<QDialog*>(QStringLiteral("sheet"));
    ASSERT_NE(sheet, nullptr);
    auto* view = sheet->findChild<EditPictureView*>(QStringLiteral("editPictureView"));
    ASSERT_NE(view, nullptr);
    // The crop has the full height of the 200 x 100 picture, so its y-up origin does not matter
    // here, and column 50 becomes column 0.
    view->setRectToCrop(QRectF(50, 0, 100, 100));
    sheet->findChild<QPushButton*>(QStringLiteral("commitButton"))->click();
    settle();
    const QImage cropped = picture->picture();
    EXPECT_EQ(cropped.size(), QSize(100, 100));
    EXPECT_EQ(cropped.pixel(0, 0), before.pixel(50, 0));
    // The fractions stay while the pixels they mean change: 0.25 of the width was 50 pixels of 200
    // and is now 25 of 100.
    EXPECT_EQ(region->rect(), QRectF(0.25, 0.5, 0.25, 0.25));
}

TEST_F(EditPictureSheetTest, APictureThatCannotBeEditedIsNeverReplaced)
{
    // The braces matter: with round brackets, EditPictureSheet sheet(QImage()) would declare a
    // function.
    EditPictureSheet sheet{QImage()};
    int handed = 0;
    sheet.setDelegate([&handed](const QImage&) { ++handed; });
    ASSERT_NE(sheet.editPictureView(), nullptr);
    EXPECT_FALSE(sheet.editPictureView()->hasImage());
    sheet.commit();
    EXPECT_EQ(handed, 0);
}

} // namespace
