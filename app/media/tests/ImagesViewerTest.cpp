/*
 * Tests a carousel of pictures, first alone with a data source that records what it is asked for,
 * then inside the media sub-view of a person. The viewer pulls its content: it is given a source,
 * a number of pictures and a front index, and asks for the images later from a timer. The
 * standalone tests check placement, clamping and the order of those requests, firing the timer by
 * hand. The last test checks that the front index and the list's selection follow each other, and
 * that regions and removals reach the carousel.
 */
#include "MediaTestSupport.h"

#include "ImagesViewer.h"
#include "ImagesViewerPictureLayer.h"
#include "MediaSubViewImagesViewer.h"

#include "editing/SharedSubView_Media.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/Person.h"
#include "panes/PreferenceSavingArrayController.h"

#include "panes/ButtonLayer.h"

#include "layers/AnimationClock.h"
#include "layers/TextLayer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSignalSpy>

namespace {

class CountingSource : public ImagesViewerProtocol
{
public:
    QImage imageForIndex(int index) override
    {
        asked.append(index);
        QImage image(120, 90, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor::fromHsv((index * 70) % 360, 160, 200));
        QPainter p(&image);
        p.setPen(Qt::black);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
        return image;
    }
    std::optional<QString> labelForImageAtIndex(int index) override
    {
        return index < 0 ? QStringLiteral("No pictures") : QStringLiteral("Picture %1").arg(index);
    }
    std::shared_ptr<Layer> noImagesPresentSplashLayer() override
    {
        ++splashAsked;
        return std::make_shared<Layer>();
    }
    std::optional<QStringList> fileTypesForDragDropOnImagesViewer(ImagesViewer*) override
    {
        ++typesAsked;
        return QStringList();
    }
    QList<int> asked;
    int splashAsked = 0;
    int typesAsked = 0;
};

TEST(ImagesViewerTest, LayoutOfFivePicturesAroundTheThird)
{
    ImagesViewer viewer;
    viewer.resize(400, 200);
    viewer.show();
    QCoreApplication::processEvents();
    CountingSource source;
    viewer.setDataSource(&source);
    viewer.setNumberOfPictures(5);
    viewer.setFrontPictureIndex(2);
    // The front layer is at 144 and its neighbours 96 to either side. The outer ones follow just
    // 32 further on (48 - 32 = 16, 240 + 32 = 272), much closer than their width of 160.
    const QList<qreal> xs{16, 48, 144, 240, 272};
    const QList<qreal> zs{-28, -29, 0, -29, -28};
    // The adjustment grows by 0.1 with each step away from the front picture, on both sides alike.
    const QList<float> brightness{0.2f, 0.1f, 0.0f, 0.1f, 0.2f};
    ASSERT_EQ(viewer.pictureLayers().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const ImagesViewerPictureLayer* layer = viewer.pictureLayers()[size_t(i)].get();
        EXPECT_EQ(layer->bounds(), QRectF(0, 0, 160, 320)) << i;
        EXPECT_EQ(layer->position(), QPointF(xs.at(i), 24)) << i;
        EXPECT_EQ(layer->zPosition(), zs.at(i)) << i;
        EXPECT_FLOAT_EQ(layer->whitePointAdjustment(), brightness.at(i)) << i;
    }
    // Moves the row so that the front layer's x of 144 lands on the middle of the 400 wide view:
    // 200 - 144 = 56, the shift passed to projectedTransform() below.
    EXPECT_EQ(viewer.containerShift(), 200 - 144);
    // Side pictures are foreshortened: narrower than the front one, the far edge shorter than the near one.
    const ImagesViewer::Placement left = ImagesViewer::placements(5, 2, QSizeF(400, 200)).at(1);
    const QTransform t = ImagesViewer::projectedTransform(left, QSizeF(400, 200), 56);
    // TxProject means a real perspective; scaling or shearing alone would give a lower type and
    // could not make one vertical edge shorter than the other.
    EXPECT_TRUE(t.type() == QTransform::TxProject);
    const QPolygonF shape = t.map(QPolygonF(QRectF(-80, -160, 160, 320)));
    EXPECT_LT(shape.boundingRect().width(), 160 * 0.8);
    EXPECT_TRUE(viewer.backButton()->enabled());
    EXPECT_TRUE(viewer.forwardButton()->enabled());
    EXPECT_EQ(viewer.labelLayer()->string(), QStringLiteral("Picture 2"));
}

TEST(ImagesViewerTest, FrontIndexIsClampedAndObserversSeeTheClampedValue)
{
    ImagesViewer viewer;
    viewer.resize(400, 200);
    viewer.show();
    QCoreApplication::processEvents();
    CountingSource source;
    viewer.setDataSource(&source);
    viewer.setNumberOfPictures(5);
    QSignalSpy spy(&viewer, &ImagesViewer::frontPictureIndexChanged);
    viewer.setFrontPictureIndex(99);
    EXPECT_EQ(viewer.frontPictureIndex(), 4);
    EXPECT_EQ(spy.last().at(0).toInt(), 4);
    EXPECT_FALSE(viewer.forwardButton()->enabled());
    // The handler is called directly, past the disabled button, so the index itself has to stop at
    // the last picture.
    viewer.forwardButtonClicked();
    EXPECT_EQ(viewer.frontPictureIndex(), 4);
    viewer.setFrontPictureIndex(-3);
    EXPECT_EQ(viewer.frontPictureIndex(), 0);
    EXPECT_FALSE(viewer.backButton()->enabled());

    struct Wheel
    {
        qreal delta;
        int expected;
    };
    // A positive delta turns back, a negative one forward. 2.9 is too little for one step, while 7
    // makes two: 2 - 2 = 0 and 2 + 2 = 4.
    for (const Wheel& w : {Wheel{2.9, 2}, Wheel{7, 0}, Wheel{-7, 4}})
        EXPECT_EQ(ImagesViewer::frontIndexAfterWheel(2, w.delta, 0), w.expected) << w.delta;
    EXPECT_EQ(ImagesViewer::frontIndexAfterWheel(2, 0, 7), 0); // the vertical delta when there is no horizontal one

    // No pictures: front -1, the splash, the label for -1; pictures again take the splash away.
    viewer.setNumberOfPictures(0);
    EXPECT_EQ(viewer.frontPictureIndex(), -1);
    EXPECT_TRUE(viewer.noImagesPresentLayer());
    EXPECT_EQ(viewer.labelLayer()->string(), QStringLiteral("No pictures"));
    viewer.setNumberOfPictures(3);
    EXPECT_FALSE(viewer.noImagesPresentLayer());
    EXPECT_EQ(source.typesAsked, 1); // an empty answer is not asked again
}

TEST(ImagesViewerTest, ImagesAreAskedFrontThenRightThenLeft)
{
    // This switch is static and outlives the viewer, so the last line of the test sets it back;
    // left on, it would reach tests that run later in the same process.
    AnimationClock::setAnimationsFinishInstantly(true);
    ImagesViewer viewer;
    viewer.resize(400, 200);
    viewer.show();
    QCoreApplication::processEvents();
    CountingSource source;
    viewer.setDataSource(&source);
    viewer.setNumberOfPictures(6);
    viewer.setFrontPictureIndex(2);
    EXPECT_TRUE(source.asked.isEmpty()); // nothing before the carousel has been still for a tick
    EXPECT_TRUE(viewer.picturesToQueryImagesTimer()->isActive());
    // Ten firings for six pictures: the surplus ones must ask for nothing. From the front the
    // order runs outwards to the right, 3, 4, 5, and then outwards to the left, 1, 0.
    for (int i = 0; i < 10; ++i)
        viewer.queryImageTimerFired();
    EXPECT_EQ(source.asked, (QList<int>{2, 3, 4, 5, 1, 0}));
    EXPECT_FALSE(viewer.picturesToQueryImagesTimer()->isActive());
    // Known images are not asked again.
    viewer.setFrontPictureIndex(3);
    EXPECT_FALSE(viewer.picturesToQueryImagesTimer()->isActive());

    // Puts picture 2 in front again for the rendering, which is saved to be looked at and not
    // compared here.
    viewer.setFrontPictureIndex(2);
    QCoreApplication::processEvents();
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    viewer.render(&image);
    image.save(MediaTest::artifactPath(QStringLiteral("ImagesViewer")));
    AnimationClock::setAnimationsFinishInstantly(false);
}

} // namespace

// The media sub-view of a record pane shows its pictures in this carousel, in step with its list.
class MediaSubViewCarouselTest : public MediaTest
{
protected:
    // Despite its name this returns the medium behind the row's relation. The controller hands out
    // variants, so the row is first turned back into a managed object; a row that is no
    // MediaRelation gives nullptr.
    static BaseMedia* relationOfRow(SharedSubView_Media* media, int row)
    {
        auto* relation = dynamic_cast<MediaRelation*>(ManagedObject::fromVariant(media->mediaArrayController()->objectAtRow(row)));
        return relation ? relation->baseMedia() : nullptr;
    }
};

TEST_F(MediaSubViewCarouselTest, TheSubViewsPicturesTurnInTheCarouselAndMoveTheSelection)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    addPicture(anna, QSize(300, 200));
    addPicture(anna, QSize(200, 300));
    addPicture(anna, QSize(250, 250));
    settle();
    open(anna);
    auto* media = subView<SharedSubView_Media>("SharedSubView_Media");
    ASSERT_NE(media, nullptr);
    auto* carousel = dynamic_cast<MediaSubViewImagesViewer*>(media->imagesViewer());
    ASSERT_NE(carousel, nullptr);
    ImagesViewer* viewer = carousel->imagesViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->dataSource(), carousel);
    EXPECT_EQ(viewer->numberOfPictures(), 3);
    // Pictures come from the sub-view: the front one is the first relation's picture.
    EXPECT_EQ(carousel->imageForIndex(0).size(), media->imageForIndex(0).size());
    EXPECT_FALSE(carousel->imageForIndex(0).isNull());
    EXPECT_EQ(carousel->labelForImageAtIndex(1).value_or(QString()), media->labelForImageAtIndex(1));

    // Turning the carousel selects the relation in the list; selecting in the list turns the carousel.
    viewer->setFrontPictureIndex(2);
    EXPECT_EQ(media->mediaArrayController()->selectionIndexes(), QList<int>{2});
    media->mediaArrayController()->setSelectionIndexes({1});
    EXPECT_EQ(viewer->frontPictureIndex(), 1);

    // A region of the picture on this person is what the carousel shows of it.
    auto* first = dynamic_cast<MediaPicture*>(relationOfRow(media, 0));
    ASSERT_NE(first, nullptr);
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(first->findRelationToMediaContainer(anna)->createMediaRelationAssignment());
    ASSERT_NE(region, nullptr);
    // Read before the region is set, as the measure for the shape expected below.
    const QSize whole = media->imageForIndex(0).size();
    region->setRect(QRectF(0, 0.5, 0.25, 0.5));
    const QSize shown = media->imageForIndex(0).size();
    ASSERT_FALSE(shown.isEmpty());
    // Compares the shape, not the size, so scaling does not matter. For a 300 x 200 picture the
    // region is 75 x 100 pixels, a ratio of 0.75; the tolerance takes up rounding to whole pixels.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 0.25 * whole.width() / (0.5 * whole.height()), 0.05);

    // A removed picture leaves two in the carousel.
    media->mediaArrayController()->setSelectionIndexes({0});
    // Works on the list's selection, which is why row 0 is selected just before.
    media->removeMedia();
    settle();
    EXPECT_EQ(viewer->numberOfPictures(), 2);
}
