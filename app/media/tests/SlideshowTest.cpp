// The slideshow: order, playing and pausing, slides coming and going, the print's size, the
// information box and the controller panel.
#include "MediaTestSupport.h"
#include "TestSupport.h"

#include "Slideshow.h"

#include "panes/ButtonLayer.h"

#include "layers/TextLayer.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTest>

namespace {

class SlideshowTest : public MediaTest
{
protected:
    void TearDown() override
    {
        SlideshowView::setRandomGenerator({});
        MediaTest::TearDown();
    }
    // A picture of a person born in `year` (0: no birth), titled.
    MediaPicture* picture(const QString& title, int year)
    {
        Person* owner = person(title, QStringLiteral("Owner"));
        if (year) {
            PersonEvent* birth = owner->createNewPersonEvent();
            birth->setType(5);
            birth->setDate(QString::number(year));
        }
        MediaPicture* media = addPicture(owner, QSize(200, 100));
        media->setValue(title, QStringLiteral("title"));
        return media;
    }
    static QStringList titles(const QList<BaseMedia*>& media)
    {
        QStringList list;
        for (BaseMedia* m : media)
            list << m->title();
        return list;
    }
};

} // namespace

TEST_F(SlideshowTest, SortsByDateDescriptionOrChanceAndKeepsOtherOrders)
{
    const QList<BaseMedia*> given{picture(QStringLiteral("Carl"), 1950), picture(QStringLiteral("anna"), 0),
                                  picture(QStringLiteral("Bert"), 1900)};
    struct Case
    {
        int order;
        QStringList expected;
    };
    // The chance comes from the process's generator: 0s swap each last place with the first.
    SlideshowView::setRandomGenerator([] { return 0; });
    const QList<Case> cases{{0, {QStringLiteral("Bert"), QStringLiteral("Carl"), QStringLiteral("anna")}},
                            {1, {QStringLiteral("anna"), QStringLiteral("Bert"), QStringLiteral("Carl")}},
                            {2, {QStringLiteral("anna"), QStringLiteral("Bert"), QStringLiteral("Carl")}},
                            {5, {QStringLiteral("Carl"), QStringLiteral("anna"), QStringLiteral("Bert")}}};
    for (const Case& c : cases)
        EXPECT_EQ(titles(SlideshowView::sortedObjects(given, c.order)), c.expected) << c.order;
    // A real random order is a permutation.
    SlideshowView::setRandomGenerator({});
    QStringList shuffled = titles(SlideshowView::sortedObjects(given, 2));
    shuffled.sort(Qt::CaseInsensitive);
    EXPECT_EQ(shuffled, (QStringList{QStringLiteral("anna"), QStringLiteral("Bert"), QStringLiteral("Carl")}));
}

TEST_F(SlideshowTest, OneObjectPausesAtTheFirstTickAndPlayWaitsAFullInterval)
{
    SlideshowView view;
    view.setSecondsToNextObject(0.05f);
    view.setObjects({picture(QStringLiteral("Only"), 1900)});
    EXPECT_EQ(view.currentObjectIndex(), 0);
    EXPECT_FALSE(view.isPaused());
    EXPECT_FALSE(view.controllerLayer()->nextButtonLayer()->enabled());
    EXPECT_FALSE(view.controllerLayer()->previousButtonLayer()->enabled());
    EXPECT_EQ(view.controllerLayer()->countLayer()->string(), QStringLiteral("1 of 1"));
    SlideshowPictureLayer* slide = view.currentLayer();
    ASSERT_NE(slide, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isPaused(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(view.currentObjectIndex(), 0);
    EXPECT_EQ(view.currentLayer(), slide); // the last slide stays
    EXPECT_EQ(view.controllerLayer()->playPauseImageName(), QStringLiteral("SlideshowPlayButton.png"));
    // Play: a full interval, then paused again on the same slide.
    view.startNextObjectTimer();
    EXPECT_FALSE(view.isPaused());
    EXPECT_EQ(view.controllerLayer()->playPauseImageName(), QStringLiteral("SlideshowPauseButton.png"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isPaused(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(view.currentLayer(), slide);
}

TEST_F(SlideshowTest, NextRestartsTheIntervalAndPreviousStopsAtTheFirst)
{
    SlideshowView view;
    view.setSecondsToNextObject(2.0f);
    view.setSortingOrder(5);
    view.setObjects({picture(QStringLiteral("A"), 0), picture(QStringLiteral("B"), 0), picture(QStringLiteral("C"), 0)});
    QTest::qWait(600);
    view.showNextObject();
    EXPECT_EQ(view.currentObjectIndex(), 1);
    EXPECT_GT(view.nextObjectTimer()->remainingTime(), 1800);
    EXPECT_TRUE(view.controllerLayer()->previousButtonLayer()->enabled());
    view.showPreviousObject();
    view.showPreviousObject();
    EXPECT_EQ(view.currentObjectIndex(), 0);
    EXPECT_FALSE(view.canShowPreviousObject());
    EXPECT_EQ(view.informationLayer()->object()->title(), QStringLiteral("A"));
}

TEST_F(SlideshowTest, WithoutAnimationTheOldSlideGoesAtOnce)
{
    SlideshowView view;
    view.setSortingOrder(5);
    view.setAnimateSlideshow(false);
    view.setObjects({picture(QStringLiteral("A"), 0), picture(QStringLiteral("B"), 0)});
    view.showNextObject();
    ASSERT_NE(view.currentLayer(), nullptr);
    EXPECT_EQ(view.currentLayer()->object()->title(), QStringLiteral("B"));
    EXPECT_EQ(view.slideshowLayerContainer()->sublayers().size(), 1u);
    EXPECT_TRUE(view.layersCurrentlyRemoving().empty());

    // With animation the old slide fades behind the new one until its fade ends.
    SlideshowView animated;
    animated.setSortingOrder(5);
    animated.setObjects({picture(QStringLiteral("C"), 0), picture(QStringLiteral("D"), 0)});
    SlideshowPictureLayer* fading = animated.currentLayer();
    animated.showNextObject();
    ASSERT_EQ(animated.layersCurrentlyRemoving().size(), 1u);
    EXPECT_EQ(animated.layersCurrentlyRemoving().front().get(), fading);
    EXPECT_EQ(fading->zPosition(), 1.0);
    EXPECT_EQ(animated.slideshowLayerContainer()->sublayers().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return animated.layersCurrentlyRemoving().empty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(animated.slideshowLayerContainer()->sublayers().size(), 1u);
}

TEST_F(SlideshowTest, PrintOfASmallPictureWithAndWithoutUpscaling)
{
    const QRectF slide(0, 0, 1500, 1100);
    // Upscaled: as large as fits the slide inset by 50, in the picture's proportions.
    EXPECT_EQ(SlideshowView::printFrame(QSizeF(200, 100), slide, true), QRectF(50, 200, 1400, 700));
    // Not upscaled: the picture's own size, centred; the picture inside a 20-point border.
    const QRectF print = SlideshowView::printFrame(QSizeF(200, 100), slide, false);
    EXPECT_EQ(print, QRectF(650, 500, 200, 100));
    EXPECT_EQ(print.adjusted(20, 20, -20, -20).size(), QSizeF(160, 60));
}

TEST_F(SlideshowTest, InformationNamesTitleUsersAndTheirStories)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = anna->createNewPersonEvent();
    birth->setType(5);
    birth->setDate(QStringLiteral("1900"));
    Person* max = person(QStringLiteral("Max"), QStringLiteral("Stein"));
    MediaPicture* media = addPicture(anna, QSize(200, 100));
    max->addMedia(media);
    media->setValue(QStringLiteral("Wedding <b>day</b>"), QStringLiteral("title"));
    settle();
    const SlideshowInformation info = SlideshowInformation::forObject(media, true);
    EXPECT_EQ(info.title, QStringLiteral("Wedding <b>day</b>"));
    EXPECT_TRUE(info.users.contains(QStringLiteral("Anna Berg")));
    EXPECT_TRUE(info.users.contains(QStringLiteral("Max Stein")));
    ASSERT_EQ(info.stories.size(), 2);
    EXPECT_TRUE(info.stories.join(QLatin1Char(' ')).contains(QStringLiteral("1900")));
    EXPECT_TRUE(SlideshowInformation::forObject(media, false).stories.isEmpty());
    media->setValue(QString(), QStringLiteral("title"));
    EXPECT_TRUE(SlideshowInformation::forObject(media, false).title.isEmpty());

    // The box sizes to its text, 300 wide at most plus 16.
    SlideshowView view;
    view.setShowNarrativeReportInDescription(true);
    view.setObjects({media});
    const QRectF box = view.informationLayer()->bounds();
    EXPECT_GT(box.height(), 16);
    EXPECT_LE(box.width(), 316);
}

TEST_F(SlideshowTest, ControllerHidesFiveSecondsAfterTheMouseRests)
{
    SlideshowView view;
    view.resize(800, 600);
    view.show();
    view.setObjects({picture(QStringLiteral("A"), 0)});
    QTimer* hide = view.timeToHideControllerLayerTimer();
    EXPECT_TRUE(hide->isActive());
    EXPECT_TRUE(hide->isSingleShot());
    EXPECT_EQ(hide->interval(), 5000);
    EXPECT_EQ(view.controllerLayer()->frame(), QRectF(250, 50, 300, 100));
    QMetaObject::invokeMethod(hide, "timeout");
    EXPECT_TRUE(view.controllerLayer()->isHidden());
    // A mouse movement brings it back and starts the five seconds again.
    hide->stop();
    QMouseEvent move(QEvent::MouseMove, QPointF(400, 300), view.mapToGlobal(QPointF(400, 300)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    EXPECT_FALSE(view.controllerLayer()->isHidden());
    EXPECT_TRUE(hide->isActive());
    QTest::qWait(1700); // the fly-in ends
    shoot(&view, QStringLiteral("slideshow"));
}
