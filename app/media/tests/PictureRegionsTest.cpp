#include "MediaTestSupport.h"

#include "media/EditMediaPicturePane_Picture.h"
#include "media/MediaPanels.h"
#include "media/PictureRegionGeometry.h"

#include "editing/EditingSupport.h"

#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/Person.h"

#include <QFile>
#include <QScrollBar>
#include <QTest>

namespace Geo = PictureRegionGeometry;

namespace {

void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9) << what;
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9) << what;
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9) << what;
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9) << what;
}

TEST(PictureRegionGeometryTest, DraggingKeepsTheOppositeCornerAndStaysInsideThePicture)
{
    const QRectF region(0.4, 0.4, 0.2, 0.2);
    const struct
    {
        const char* what;
        int sector;
        double px, py;
        QRectF expected;
    } cases[] = {
        // Lower-left past the upper-right corner: 0.01 x 0.01, upper-right corner unmoved.
        {"lower left past upper right", 0, 0.9, 0.9, QRectF(0.59, 0.59, 0.01, 0.01)},
        {"lower left past the picture's edges", 0, -0.3, -0.2, QRectF(0, 0, 0.6, 0.6)},
        {"lower right past upper left", 1, 0.1, 0.9, QRectF(0.4, 0.59, 0.01, 0.01)},
        {"upper right past the picture", 2, 1.4, 1.3, QRectF(0.4, 0.4, 0.6, 0.6)},
        {"upper right past lower left", 2, 0.1, 0.1, QRectF(0.4, 0.4, 0.01, 0.01)},
        {"upper left past lower right", 3, 0.9, 0.1, QRectF(0.59, 0.4, 0.01, 0.01)},
        {"move past the right and top edges", Geo::SectorMove, 0.95, 0.99, QRectF(0.8, 0.8, 0.2, 0.2)},
        {"move past the left and bottom edges", Geo::SectorMove, -0.5, -0.1, QRectF(0, 0, 0.2, 0.2)},
        {"move inside", Geo::SectorMove, 0.1, 0.3, QRectF(0.1, 0.3, 0.2, 0.2)},
    };
    for (const auto& c : cases)
        expectRect(Geo::draggedRegion(region, c.sector, c.px, c.py), c.expected, c.what);
}

TEST(PictureRegionGeometryTest, HitsAllowTenPointsBesideARegionAndHandlesSitOnCorners)
{
    const QRectF r(100, 100, 50, 40);
    EXPECT_EQ(Geo::hitRegion({QRectF(-1, -1, -1, -1), r}, QPointF(92, 120)), 1);
    EXPECT_EQ(Geo::hitRegion({r}, QPointF(160, 145)), 0);
    EXPECT_EQ(Geo::hitRegion({r}, QPointF(89, 120)), -1);
    EXPECT_EQ(Geo::hitRegion({r}, QPointF(120, 151)), -1);
    EXPECT_EQ(Geo::hitSector(r, QPointF(95, 95)), 0);
    EXPECT_EQ(Geo::hitSector(r, QPointF(152, 98)), 1);
    EXPECT_EQ(Geo::hitSector(r, QPointF(150, 140)), 2);
    EXPECT_EQ(Geo::hitSector(r, QPointF(100, 140)), 3);
    EXPECT_EQ(Geo::hitSector(r, QPointF(125, 120)), Geo::SectorMove);
    EXPECT_EQ(Geo::handleRect(7, r), QRectF(-17, -17, 32, 32));
    EXPECT_EQ(Geo::regionRectInView(QRectF(0.1, 0.1, 0, 0.2), QRectF(0, 0, 100, 100)), QRectF(-1, -1, -1, -1));
    // Stored values from elsewhere are clipped to the picture or ignored.
    EXPECT_EQ(Geo::sanitizedRegion(QRectF(0.8, -0.2, 0.5, 0.5)), QRectF(0.8, 0, 0.2, 0.3));
    EXPECT_TRUE(Geo::sanitizedRegion(QRectF(1.5, 0.2, 0.3, 0.3)).isNull());
    EXPECT_TRUE(Geo::sanitizedRegion(QRectF(qQNaN(), 0.2, 0.3, 0.3)).isNull());
}

class PictureRegionsTest : public MediaTest
{
protected:
    // A 400 x 300 picture of Anna with her region and Karl's, shown in the picture pane.
    void SetUp() override
    {
        MediaTest::SetUp();
        anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        karl = person(QStringLiteral("Karl Friedrich Wilhelm"), QStringLiteral("von Hohenberg-Lindenau"));
        picture = addPicture(anna, QSize(400, 300));
        karl->addMedia(picture);
        annaRegion = regionOf(anna);
        karlRegion = regionOf(karl);
        annaRegion->setRect(QRectF(0.1, 0.5, 0.2, 0.3));
        karlRegion->setRect(QRectF(0.5, 0.1, 0.4, 0.3));
        context()->processPendingChanges();
        open(picture);
        sub = subView<EditMediaPicturePane_Picture>("EditMediaPicturePane_Picture");
        ASSERT_NE(sub, nullptr);
        view = sub->imageView();
        ASSERT_NE(view, nullptr);
    }

    MediaRelationAssignmentPicture* regionOf(Person* p)
    {
        MediaRelation* relation = picture->findRelationToMediaContainer(p);
        relation->setHasMediaRelationAssignment(true);
        return dynamic_cast<MediaRelationAssignmentPicture*>(relation->mediaRelationAssignment());
    }

    Person* anna = nullptr;
    Person* karl = nullptr;
    MediaPicture* picture = nullptr;
    MediaRelationAssignmentPicture* annaRegion = nullptr;
    MediaRelationAssignmentPicture* karlRegion = nullptr;
    EditMediaPicturePane_Picture* sub = nullptr;
    EditMediaPicturePane_Picture_ImageView* view = nullptr;
};

TEST_F(PictureRegionsTest, ClicksSelectBesideARegionAndDeleteKeepsTheRelation)
{
    const QRectF r = view->rectForMediaRelatationAssignment(annaRegion);
    ASSERT_GT(r.width(), 0);
    view->mouseDownAt(QPointF(r.x() - 9, r.center().y()));
    EXPECT_EQ(view->selectedAssignment(), annaRegion);
    EXPECT_EQ(view->clickedSector(), Geo::SectorMove);
    view->mouseDownAt(QPointF(r.x() - 12, r.center().y()));
    EXPECT_EQ(view->selectedAssignment(), nullptr);

    // Through the real mouse and keyboard: y grows downwards on screen.
    const QPoint onScreen = view->toQt(QRectF(r.center(), QSizeF(0, 0))).topLeft().toPoint();
    QTest::mouseClick(view, Qt::LeftButton, {}, onScreen);
    ASSERT_EQ(view->selectedAssignment(), annaRegion);
    QTest::keyClick(view, Qt::Key_Backspace);
    MediaRelation* relation = picture->findRelationToMediaContainer(anna);
    ASSERT_NE(relation, nullptr);
    EXPECT_FALSE(relation->hasMediaRelationAssignment());
    EXPECT_EQ(view->selectedAssignment(), nullptr);
    EXPECT_TRUE(picture->findRelationToMediaContainer(karl)->hasMediaRelationAssignment());
}

TEST_F(PictureRegionsTest, DraggingAHandleResizesAndTheWholeRegionMoves)
{
    const QRectF r = view->rectForMediaRelatationAssignment(karlRegion);
    const QRectF p = view->pictureRect();
    view->mouseDownAt(QPointF(r.x() + 2, r.y() + 2)); // lower-left handle
    ASSERT_EQ(view->clickedSector(), 0);
    view->mouseDraggedTo(QPointF(p.right() + 50, p.bottom() + 50));
    const QRectF resized = karlRegion->rect();
    EXPECT_NEAR(resized.width(), 0.01, 1e-6);
    EXPECT_NEAR(resized.height(), 0.01, 1e-6);
    EXPECT_NEAR(resized.right(), 0.9, 1e-6);
    EXPECT_NEAR(resized.bottom(), 0.4, 1e-6);

    annaRegion->setRect(QRectF(0.1, 0.5, 0.2, 0.3));
    const QRectF a = view->rectForMediaRelatationAssignment(annaRegion);
    view->mouseDownAt(a.center());
    ASSERT_EQ(view->clickedSector(), Geo::SectorMove);
    view->mouseDraggedTo(QPointF(a.center().x() - 1000, a.center().y() + 1000));
    const QRectF moved = annaRegion->rect();
    EXPECT_NEAR(moved.x(), 0, 1e-9);
    EXPECT_NEAR(moved.y(), 0.7, 1e-9);
    EXPECT_NEAR(moved.width(), 0.2, 1e-9);
    EXPECT_NEAR(moved.height(), 0.3, 1e-9);
}

TEST_F(PictureRegionsTest, ZoomKeepsTheCentreAndEndsFittingUntilFitIsPressed)
{
    EXPECT_TRUE(view->isScaleToFit());
    QScrollArea* scroll = sub->scrollView();
    sub->magnifyPlus();
    sub->magnifyPlus();
    sub->magnifyPlus();
    EXPECT_FALSE(view->isScaleToFit());
    const float zoomed = view->scaling();
    QScrollBar* h = scroll->horizontalScrollBar();
    QScrollBar* v = scroll->verticalScrollBar();
    ASSERT_GT(h->maximum(), 0);
    h->setValue(h->maximum() / 3);
    v->setValue(v->maximum() / 3);
    const double cx = (h->value() + scroll->viewport()->width() / 2.0) / view->width();
    const double cy = (v->value() + scroll->viewport()->height() / 2.0) / view->height();
    sub->magnifyPlus();
    EXPECT_FLOAT_EQ(view->scaling(), zoomed * 2);
    EXPECT_NEAR((h->value() + scroll->viewport()->width() / 2.0) / view->width(), cx, 0.01);
    EXPECT_NEAR((v->value() + scroll->viewport()->height() / 2.0) / view->height(), cy, 0.01);
    m_window.resize(900, 700);
    settle();
    EXPECT_FLOAT_EQ(view->scaling(), zoomed * 2);
    sub->scaleToFit();
    EXPECT_TRUE(view->isScaleToFit());
    EXPECT_LT(view->scaling(), zoomed);
}

TEST_F(PictureRegionsTest, CaptionsAreElidedAndHiddenOnNarrowRegions)
{
    annaRegion->setRect(QRectF(0.1, 0.5, 32.0 / view->pictureRect().width(), 0.3));
    view->mouseDownAt(view->rectForMediaRelatationAssignment(karlRegion).center());
    view->resize(view->size());
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    view->render(&image);
    image.save(artifactPath(QStringLiteral("media_regions")));
    // No caption band above Anna's narrow region: the picture's own pixels stay there.
    const QRectF a = view->toQt(view->rectForMediaRelatationAssignment(annaRegion));
    const QColor above = image.pixelColor(QPoint(int(a.center().x()), int(a.top() - 15)));
    EXPECT_GT(above.alpha(), 0);
    EXPECT_FALSE(above.red() < 40 && above.green() < 40 && above.blue() < 40);
    // Karl's caption band sits 8 points above his region.
    const QRectF k = view->toQt(view->rectForMediaRelatationAssignment(karlRegion));
    const QColor band = image.pixelColor(QPoint(int(k.left() + 3), int(k.top() - 15)));
    EXPECT_LT(band.value(), 200);

    const QImage golden(TestSupport::sourceDir() + QStringLiteral("/app/media/tests/golden/regions.png"));
    ASSERT_FALSE(golden.isNull()) << "golden image missing";
    EXPECT_LE(largestChannelDifference(image, golden), 48);
}

TEST_F(PictureRegionsTest, SavingWritesPngAndAFailureKeepsTheOlderFile)
{
    // A link under the chosen name is replaced, never the file it leads to.
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    const QString target = m_dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QFile::link(victim, target + QStringLiteral(".png")));
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{{1, {target}}});
    sub->saveAsFile();
    QImage saved(target + QStringLiteral(".png"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(400, 300));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));

    const QString blocked = m_dir.filePath(QStringLiteral("no-such-folder/picture.png"));
    EditingSupport::setNextAnswers({1000});
    EXPECT_FALSE(sub->saveAsFileDidEnd(1, blocked));
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);

    // A failed write leaves an older file as it was: the target is a folder, so nothing can replace it.
    const QString folder = m_dir.filePath(QStringLiteral("old.png"));
    QDir().mkpath(folder + QStringLiteral("/keep"));
    EditingSupport::setNextAnswers({1000});
    EXPECT_FALSE(sub->saveAsFileDidEnd(1, folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/keep")).isDir());
}

TEST_F(PictureRegionsTest, UnreadablePictureShowsAPlaceholderWithoutZoomOrRegions)
{
    MediaPicture* broken = anna->createNewMediaPicture();
    karl->addMedia(broken);
    context()->processPendingChanges();
    open(broken);
    auto* brokenView = subView<EditMediaPicturePane_Picture>("EditMediaPicturePane_Picture");
    ASSERT_NE(brokenView, nullptr);
    EditMediaPicturePane_Picture_ImageView* v = brokenView->imageView();
    EXPECT_FALSE(v->hasPicture());
    brokenView->magnifyPlus();
    brokenView->scaleToFit();
    v->mouseDownAt(QPointF(10, 10));
    EXPECT_FLOAT_EQ(v->scaling(), 1.0f);
    EXPECT_EQ(v->selectedAssignment(), nullptr);
    shoot(v, QStringLiteral("media_picture_missing"));
}

} // namespace
