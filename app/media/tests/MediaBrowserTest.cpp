// The media browser: one card per use of a medium, the wall's layout, the options, the card text,
// the order, opening a record, the scroll position kept in the path, thumbnails made nearest first
// within the memory budget, the keyboard, and the slideshow button.
#include "MediaTestSupport.h"
#include "TestSupport.h"

#include "MediaBrowserImageLoader.h"
#include "MediaBrowserItem.h"
#include "MediaBrowserPane.h"
#include "MediaBrowserView.h"
#include "Slideshow.h"

#include "editing/EditRecordPane.h"
#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/ButtonBarButton.h"
#include "shell/BaseSheet.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "foundation/UserDefaults.h"
#include "model/Fact.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Source.h"
#include "objectstore/FetchRequest.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <set>

namespace {

// The option keys without their prefix. SetUp() deletes the stored values, so a test starts from
// the defaults and not from what an earlier one left. A new option of the pane belongs in this
// list too, or its value can leak from test to test.
const char* const kSettings[] = {"showPersons", "showFamilies", "showEvents", "showSources", "showPictures", "showVideo",
                                 "showAudio",   "showPDFs",     "onlyShowAssignments", "sorting", "backgroundType", "baseFontData"};

// Opens the browser in the window of MediaTest and resets what outlives a single test: stored
// options, the generator for the cards' lean and the switch that starts loaders paused.
class MediaBrowserTest : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        UserDefaults& d = UserDefaults::standardUserDefaults();
        for (const char* key : kSettings)
            d.removeObjectForKey(QStringLiteral("MediaBrowserPane_%1").arg(QLatin1String(key)));
        // r = 2^30 leans every card by 0 degrees.
        MediaBrowserItem::setRandomGenerator([] { return 1 << 30; });
    }
    void TearDown() override
    {
        MediaBrowserItem::setRandomGenerator({});
        // Tests switch this on and do not switch it off, so it is reset here, even after one that
        // ended early at a failed ASSERT.
        MediaBrowserImageLoader::setNewLoadersStartPausedForTesting(false);
        MediaTest::TearDown();
    }

    // Appends the pane to the path and returns the pane now on top, or nullptr if that is not the
    // browser. The switch for paused loaders concerns new loaders, so it has to be set before this
    // call.
    MediaBrowserPane* openBrowser()
    {
        m_controller.appendFunctionPaneWithFunctionPaneDescription(
            FunctionPaneDescription::create(QStringLiteral("MediaBrowserPane"), context()));
        settle();
        return dynamic_cast<MediaBrowserPane*>(pane());
    }
    // Sizes the window so that the wall's clip view is `size` (the horizontal bar takes its share).
    void setClipSize(MediaBrowserPane* pane, const QSize& size)
    {
        // The viewport is sized by way of the window, which grows or shrinks by what is missing.
        // One pass may not do, as the layout can change again with the new size, for example when
        // a scroll bar comes or goes; four passes are the limit.
        for (int i = 0; i < 4; ++i) {
            const QSize difference = size - pane->scrollView()->viewport()->size();
            if (difference.isNull())
                break;
            m_window.resize(m_window.size() + difference);
            settle();
        }
        // A failed ASSERT in a helper leaves just the helper; the test itself goes on with the
        // wrong size.
        ASSERT_EQ(pane->scrollView()->viewport()->size(), size);
    }
    // Blocks until nothing is pending and the view has stopped caching. With a paused loader that
    // does not happen, so it must be resumed before the call. qWait() keeps the event loop running
    // meanwhile.
    static bool waitForThumbnails(MediaBrowserView* view)
    {
        // No clock of its own: the test runner's time-out ends a hang.
        while (view->pendingCacheCount() > 0 || view->isCaching())
            QTest::qWait(5);
        settle();
        return view->pendingCacheCount() == 0;
    }
    // `count` persons, each with one small picture of its own titled "Picture k".
    QList<Person*> personsWithPictures(int count, const QSize& size = QSize(64, 48))
    {
        QList<Person*> persons;
        for (int i = 0; i < count; ++i) {
            Person* p = person(QStringLiteral("Given%1").arg(i), QStringLiteral("Family"));
            addPicture(p, size)->setTitle(QStringLiteral("Picture %1").arg(i));
            persons << p;
        }
        return persons;
    }
    // Keeps the wording of each text piece and drops the rest. The tests expect the title first,
    // then the record's name, then perhaps the dates.
    static QStringList texts(MediaBrowserItem* item)
    {
        QStringList lines;
        for (const MediaBrowserItem::TextPiece& piece : item->text())
            lines << piece.text;
        return lines;
    }
};

} // namespace

TEST_F(MediaBrowserTest, TwelveCardsFillTwoRowsAndTheWallScrollsSideways)
{
    personsWithPictures(12);
    MediaBrowserPane* browser = openBrowser();
    ASSERT_NE(browser, nullptr);
    setClipSize(browser, QSize(1000, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    ASSERT_EQ(view->items().size(), 12u);
    // A card has a slot of 240 x 240 with a 200 x 200 frame inside, which leaves 20 on each side.
    // 500 / 240 gives 2 rows, and the 20 left over are shared by the gaps above, between and below
    // them: 20 / 3, rounded down to 6.
    EXPECT_EQ(view->rows(), 2);
    EXPECT_EQ(view->columns(), 6); // max(ceil(12 / 2), floor(1000 / 240))
    EXPECT_EQ(view->gap(), 6);
    EXPECT_EQ(view->size(), QSize(1440, 500));
    // y is one gap plus the margin, 6 + 20 = 26. Card 6 opens the second row at 6 + 240 + 6 + 20 =
    // 272, so cards run along a row before the next one starts.
    EXPECT_EQ(view->items()[0]->frame(), QRectF(20, 26, 200, 200));
    EXPECT_EQ(view->items()[6]->frame(), QRectF(20, 272, 200, 200));
    EXPECT_EQ(browser->scrollView()->horizontalScrollBar()->maximum(), 440);

    // Lower than one slot: still one row, and the wall can be scrolled up and down.
    setClipSize(browser, QSize(1000, 200));
    // 200 / 240 would give no row at all, so the count is held at 1. The wall keeps the full slot
    // height of 240 without a gap, and the twelve cards stand in one row, the last at x = 11 * 240
    // + 20 = 2660.
    EXPECT_EQ(view->rows(), 1);
    EXPECT_EQ(view->gap(), 0);
    EXPECT_EQ(view->height(), 240);
    EXPECT_EQ(view->items()[11]->frame(), QRectF(11 * 240 + 20, 20, 200, 200));
}

// One picture is linked to a person, a family and a source. The cards differ in badge and record,
// while media() is the same object in all three.
TEST_F(MediaBrowserTest, EveryUseOfAMediumIsACardWithItsRecordsBadgeAndName)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPicture* wedding = addPicture(anna, QSize(80, 60));
    wedding->setTitle(QStringLiteral("Wedding"));
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), nullptr, anna, {}));
    auto* census = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    family->addMedia(wedding);
    census->addMedia(wedding);
    // Linked to nobody: no card. A web link: never a card.
    context()->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
    anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/"));

    MediaBrowserView* view = openBrowser()->mediaBrowserView();
    ASSERT_EQ(view->items().size(), 3u);
    // A multiset, because the order of the cards does not matter here, while a badge that occurs
    // twice has to show.
    std::multiset<int> badges;
    for (const auto& item : view->items()) {
        badges.insert(item->badgeType());
        EXPECT_EQ(item->media(), wedding);
        const QStringList lines = texts(item.get());
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("Wedding"));
        if (item->badgeType() == MediaBrowserItem::PersonBadge) {
            EXPECT_EQ(lines[1], anna->fullName());
        } else {
            EXPECT_EQ(lines[1], MediaBrowserItem::cutString(item->record()->objectDescription(), 45));
        }
    }
    EXPECT_EQ(badges, (std::multiset<int>{0, 1, 3}));
}

// The counts start from nine cards: five of persons (four of Anna's and one of the other owner)
// and one each of family, event, fact and source. Without persons 9 - 5 = 4 are left. showEvents
// covers the event and the fact, 9 - 2 = 7. Without pictures just the sound, the movie and the PDF
// stay.
TEST_F(MediaBrowserTest, OptionsChooseTheKindsOfRecordAndMedium)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPicture* portrait = addPicture(anna, QSize(40, 30));
    anna->createNewMediaAudio();
    anna->createNewMediaVideo();
    anna->createNewMediaPDF();
    anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/"));
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), nullptr, anna, {}));
    addPicture(person(QStringLiteral("Other"), QStringLiteral("Owner")), QSize(40, 30));
    family->addMedia(portrait);
    anna->createNewPersonEvent()->addMedia(portrait);
    anna->createNewPersonFact()->addMedia(portrait);
    dynamic_cast<Source*>(ContextSources::createNewSource(context()))->addMedia(portrait);

    MediaBrowserPane* browser = openBrowser();
    MediaBrowserView* view = browser->mediaBrowserView();
    // Anna: picture, sound, movie, PDF; the other person's picture; family, event, fact, source.
    ASSERT_EQ(view->items().size(), 9u);
    struct Case
    {
        const char* off;
        size_t cards;
    };
    const Case cases[] = {{"showPersons", 4}, {"showFamilies", 8}, {"showEvents", 7}, {"showSources", 8},
                          {"showPictures", 3}, {"showVideo", 8},   {"showAudio", 8},  {"showPDFs", 8}};
    // Each option is switched on again at the end of its pass, so one is off at a time. The cards
    // are counted straight after setValue(), without settle(), so the wall has to be rebuilt
    // within that call.
    for (const Case& c : cases) {
        browser->setValue(false, QString::fromLatin1(c.off));
        EXPECT_EQ(view->items().size(), c.cards) << c.off;
        browser->setValue(true, QString::fromLatin1(c.off));
    }
    EXPECT_EQ(view->items().size(), 9u);
    // The option controls write the same settings.
    auto* box = browser->optionsView()->findChild<QCheckBox*>(QStringLiteral("showPictures"));
    ASSERT_NE(box, nullptr);
    box->setChecked(false);
    EXPECT_EQ(view->items().size(), 3u);
    EXPECT_FALSE(browser->boolSetting("showPictures"));
}

TEST_F(MediaBrowserTest, AWallOfPicturesWithPicturesHiddenShowsTheEmptyMessage)
{
    personsWithPictures(3);
    MediaBrowserPane* browser = openBrowser();
    setClipSize(browser, QSize(900, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    browser->setValue(1, QStringLiteral("backgroundType")); // white: the message box shows plainly
    browser->setValue(false, QStringLiteral("showPictures"));
    ASSERT_TRUE(view->items().empty());
    // An empty wall leaves nothing to make; if this stayed true, waitForThumbnails() would not
    // return.
    EXPECT_FALSE(view->isCaching());
    const QImage shot = shoot(view, QStringLiteral("media-browser-empty"));
    // The box is lighter than the shaded wall beside it, and holds dark text.
    const QColor inBox = shot.pixelColor(2 * 60, 2 * 250);
    const QColor beside = shot.pixelColor(2 * 20, 2 * 250);
    EXPECT_GT(inBox.lightness(), beside.lightness());
    int dark = 0;
    for (int x = 2 * 100; x < 2 * 800; ++x)
        for (int y = 2 * 200; y < 2 * 300; ++y)
            dark += shot.pixelColor(x, y).lightness() < 60;
    EXPECT_GT(dark, 100);
}

TEST_F(MediaBrowserTest, CardTextCutsLongTextsAndShowsLifeDatesOnlyWithABirth)
{
    // The limit counts the kept characters without the dots: 25 letters become 20 plus three dots,
    // 23 in all, while a text of exactly 20 is left alone.
    EXPECT_EQ(MediaBrowserItem::cutString(QStringLiteral("abcdefghijklmnopqrstuvwxy"), 20),
              QStringLiteral("abcdefghijklmnopqrst..."));
    EXPECT_EQ(MediaBrowserItem::cutString(QStringLiteral("abcdefghijklmnopqrst"), 20), QStringLiteral("abcdefghijklmnopqrst"));

    struct Case
    {
        const char* birth;
        const char* death;
        const char* dates; // nullptr: no date line
    };
    // A birth alone is shown bare, birth and death together stand in brackets, and a death without
    // a birth gives no date line.
    const Case cases[] = {{"1900", nullptr, "1900"}, {"1900", "1980", "(1900 - 1980)"}, {nullptr, "1980", nullptr}};
    const int birthType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int deathType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
    // The three persons have the same name and title, so a card is matched to its case by its
    // record. The values point into cases, which must stay in place while the map is used.
    QHash<ManagedObject*, const Case*> expected;
    for (const Case& c : cases) {
        Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        for (const auto& [date, type] : {std::pair{c.birth, birthType}, std::pair{c.death, deathType}}) {
            if (!date)
                continue;
            PersonEvent* e = p->createNewPersonEvent();
            e->setType(type);
            e->setDate(QString::fromLatin1(date));
        }
        addPicture(p, QSize(40, 30))->setTitle(QStringLiteral("A title of 25 characters"));
        expected.insert(p, &c);
    }
    MediaBrowserView* view = openBrowser()->mediaBrowserView();
    ASSERT_EQ(view->items().size(), 3u);
    for (const auto& item : view->items()) {
        const Case* c = expected.value(item->record());
        ASSERT_NE(c, nullptr);
        QStringList lines{QStringLiteral("A title of 25 charac..."), dynamic_cast<Person*>(item->record())->fullName()};
        if (c->dates)
            lines << QString::fromLatin1(c->dates);
        EXPECT_EQ(texts(item.get()), lines) << (c->birth ? c->birth : "-") << " " << (c->death ? c->death : "-");
    }
}

TEST_F(MediaBrowserTest, SortsByDateOrNameWithMissingKeysFirst)
{
    const int birthType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    // Year 0 stands for a person without a birth event. The titles repeat the given names, so the
    // lists compared below read as names.
    struct Person_
    {
        const char* name;
        int year;
    };
    for (const Person_& given : {Person_{"Carl", 1950}, Person_{"Bert", 0}, Person_{"Dora", 1900}}) {
        Person* p = person(QString::fromLatin1(given.name), QStringLiteral("Owner"));
        if (given.year) {
            PersonEvent* e = p->createNewPersonEvent();
            e->setType(birthType);
            e->setDate(QString::number(given.year));
        }
        addPicture(p, QSize(40, 30))->setTitle(QString::fromLatin1(given.name));
    }
    // A source without title: no name to sort by.
    MediaPicture* shared = addPicture(person(QStringLiteral("Tmp"), QStringLiteral("Tmp")), QSize(40, 30));
    // Tmp and the source both use this picture, so its title occurs twice; the badge after the
    // slash tells the cards apart, Source/0 and Source/3.
    shared->setTitle(QStringLiteral("Source"));
    dynamic_cast<Source*>(ContextSources::createNewSource(context()))->addMedia(shared);

    MediaBrowserPane* browser = openBrowser();
    MediaBrowserView* view = browser->mediaBrowserView();
    const auto order = [view] {
        QStringList titles;
        for (const auto& item : view->items())
            titles << item->media()->title() + QLatin1Char('/') + QString::number(item->badgeType());
        return titles;
    };
    browser->setValue(1, QStringLiteral("sorting"));
    // No date: Bert, Tmp, the source; then 1900, 1950.
    const QStringList byDate = order();
    ASSERT_EQ(byDate.size(), 5);
    // Three of the five cards have no date. Their order among themselves is left open, so the
    // exact comparison starts at index 3.
    EXPECT_EQ(byDate.mid(3), (QStringList{QStringLiteral("Dora/0"), QStringLiteral("Carl/0")}));
    browser->setValue(2, QStringLiteral("sorting"));
    const QStringList byName = order();
    // The missing name sorts before the others. The persons named Owner follow by given name,
    // which leaves the last place to the card of Tmp.
    EXPECT_EQ(byName.first(), QStringLiteral("Source/3"));
    EXPECT_EQ(byName.mid(1, 3), (QStringList{QStringLiteral("Bert/0"), QStringLiteral("Carl/0"), QStringLiteral("Dora/0")}));
}

TEST_F(MediaBrowserTest, AClickOpensTheRecordAndGoingBackRestoresTheScrollPosition)
{
    // Thumbnails held back: the cards still show the placeholder.
    MediaBrowserImageLoader::setNewLoadersStartPausedForTesting(true);
    const QList<Person*> persons = personsWithPictures(12);
    MediaBrowserPane* browser = openBrowser();
    setClipSize(browser, QSize(1000, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    // The wall is 1440 wide in a view of 1000, so 300 lies within the scroll range of 0 to 440 and
    // is not clamped.
    view->scrollToPoint(QPointF(300, 0));
    EXPECT_EQ(view->scrollPosition(), QPointF(300, 0));
    // Card 3 is in the first row with its centre at x = 3 * 240 + 120 = 840, inside the visible
    // 300 to 1300, so the click can reach it without more scrolling.
    MediaBrowserItem* card = view->items()[3].get();
    ASSERT_FALSE(card->isCached());
    // Read before the click, because the wall and its cards may be gone once another pane is open.
    ManagedObject* record = card->record();

    QTest::mouseClick(view, Qt::LeftButton, {}, card->frame().center().toPoint());
    settle();
    auto* edit = dynamic_cast<EditRecordPane*>(pane());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->record(), record);

    m_controller.removeLastFunctionPane();
    settle();
    auto* again = dynamic_cast<MediaBrowserPane*>(pane());
    ASSERT_NE(again, nullptr);
    settle();
    EXPECT_EQ(again->mediaBrowserView()->scrollPosition(), QPointF(300, 0));
}

TEST_F(MediaBrowserTest, ThumbnailsComeNearestFirstAfterScrollingAndKeepToTheBudget)
{
    // Set before the browser is opened, so that no thumbnail is made until the wall has been
    // scrolled; otherwise cards at the start could be finished first and spoil the order checked
    // below.
    MediaBrowserImageLoader::setNewLoadersStartPausedForTesting(true);
    personsWithPictures(30, QSize(120, 90));
    MediaBrowserPane* browser = openBrowser();
    setClipSize(browser, QSize(1000, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    // Thirty cards in 2 rows make 15 columns, so the wall is 15 * 240 = 3600 wide and the scroll
    // below goes to 2600.
    ASSERT_EQ(view->columns(), 15);
    EXPECT_TRUE(view->isCaching());
    EXPECT_TRUE(browser->progressIndicator()->isVisible());
    // Scrolled to the end before anything was made: the end comes first.
    view->scrollToPoint(QPointF(view->width() - 1000, 0));
    settle();
    std::vector<int> distances;
    std::vector<MediaBrowserItem*> loaded;
    const QRectF bounds = view->visibleBounds();
    // Called as a thumbnail arrives, so the two vectors record the order of loading, measured
    // against the one rectangle taken after the scroll. The observer refers to locals of this test
    // and is taken off below before more cards load.
    view->setItemLoadedObserver([&](MediaBrowserItem* item) {
        distances.push_back(item->distanceToView(bounds));
        loaded.push_back(item);
    });
    view->imageLoader()->setPaused(false);
    ASSERT_TRUE(waitForThumbnails(view));
    ASSERT_EQ(loaded.size(), 30u);
    EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
    EXPECT_TRUE(loaded.front()->frame().intersects(bounds));
    EXPECT_FALSE(browser->progressIndicator()->isVisible());
    for (const auto& item : view->items()) {
        auto* card = dynamic_cast<MediaBrowserItemImage*>(item.get());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->image().size(), QSize(160, 120)); // 4:3 fitted into 170 x 120
    }

    // A budget of a dozen cards: the far ones go back to the placeholder, the shown ones stay.
    const qint64 perCard = view->items()[0]->imageBytes();
    ASSERT_GT(perCard, 0);
    // Twelve cards are enough for those in view: from x = 2600 on, columns 10 to 14 show, column
    // 10 with just the last 20 points of its frames (2420 to 2620). That makes 10 cards in two
    // rows. A budget below that could not hold every visible card, as the loop below demands.
    view->setMemoryBudget(12 * perCard);
    EXPECT_LE(view->cachedImageBytes(), 12 * perCard);
    int cached = 0;
    for (const auto& item : view->items()) {
        cached += item->isCached();
        if (item->frame().intersects(bounds)) {
            EXPECT_TRUE(item->isCached());
        }
    }
    EXPECT_LE(cached, 12);
    EXPECT_FALSE(view->items()[0]->isCached());
    // Back at the start, its cards are made again.
    view->setItemLoadedObserver({});
    view->scrollToPoint(QPointF(0, 0));
    settle();
    ASSERT_TRUE(waitForThumbnails(view));
    EXPECT_TRUE(view->items()[0]->isCached());
    // The budget still holds after scrolling back, so cards made again at the start have to push
    // out others.
    EXPECT_LE(view->cachedImageBytes(), 12 * perCard);
}

TEST_F(MediaBrowserTest, APictureCardShowsTheRegionOfItsRecordAndUnreadableFilesKeepThePlaceholder)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPicture* picture = addPicture(anna, QSize(200, 100));
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(picture->findRelationToMediaContainer(anna)->createMediaRelationAssignment());
    ASSERT_NE(region, nullptr);
    region->setRect(QRectF(0, 0.5, 0.25, 0.5)); // 50 x 50 pixels
    anna->createNewMediaVideo(); // no file, no thumbnail

    MediaBrowserPane* browser = openBrowser();
    struct Case
    {
        bool onlyAssignments;
        QSize size;
    };
    // The 50 x 50 region fitted into 170 x 120 is bounded by the height and becomes 120 x 120. The
    // whole 200 x 100 picture is bounded by the width and becomes 170 x 85.
    for (const Case& c : {Case{true, QSize(120, 120)}, Case{false, QSize(170, 85)}}) {
        browser->setValue(c.onlyAssignments, QStringLiteral("onlyShowAssignments"));
        MediaBrowserView* view = browser->mediaBrowserView();
        // This ends although the movie has no file: a card that failed must not stay in the queue.
        ASSERT_TRUE(waitForThumbnails(view));
        MediaBrowserItemImage* pictureCard = nullptr;
        MediaBrowserItemImage* videoCard = nullptr;
        for (const auto& item : view->items()) {
            if (dynamic_cast<MediaBrowserItemPicture*>(item.get()))
                pictureCard = dynamic_cast<MediaBrowserItemImage*>(item.get());
            if (dynamic_cast<MediaBrowserItemVideo*>(item.get()))
                videoCard = dynamic_cast<MediaBrowserItemImage*>(item.get());
        }
        ASSERT_TRUE(pictureCard && videoCard);
        EXPECT_EQ(pictureCard->image().size(), c.size) << c.onlyAssignments;
        // The loader makes what the picture itself makes for its record.
        const QImage own = c.onlyAssignments ? picture->thumbnailFittingInSize(QSizeF(170, 120), anna)
                                             : picture->thumbnailFittingInSize(QSizeF(170, 120));
        EXPECT_EQ(largestChannelDifference(pictureCard->image().convertToFormat(QImage::Format_ARGB32), own), 0);
        EXPECT_TRUE(videoCard->loadFailed());
        EXPECT_FALSE(videoCard->isCached());
    }
}

TEST_F(MediaBrowserTest, TheKeyboardMovesTheHighlightAndOpensTheCard)
{
    MediaBrowserImageLoader::setNewLoadersStartPausedForTesting(true);
    personsWithPictures(12);
    MediaBrowserPane* browser = openBrowser();
    setClipSize(browser, QSize(1000, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    // Nothing highlighted yet: Home starts at the first card in view.
    ASSERT_EQ(view->hoveredItem(), nullptr);
    QTest::keyClick(view, Qt::Key_Home);
    // Keyboard and mouse share this one highlight: the same hoveredItem() follows the pointer in
    // the test of the card wall below.
    ASSERT_EQ(view->hoveredItem(), view->items()[0].get());
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->hoveredItem(), view->items()[1].get());
    // Down adds one row of six columns, 1 + 6 = 7. The next step would lead to 13, past the last
    // card 11, so the highlight stays where it is.
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_EQ(view->hoveredItem(), view->items()[7].get());
    QTest::keyClick(view, Qt::Key_Down); // no third row
    EXPECT_EQ(view->hoveredItem(), view->items()[7].get());
    // Card 11 stands in the sixth column with its frame from x = 1220 to 1420, outside the visible
    // 0 to 1000.
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(view->hoveredItem(), view->items()[11].get());
    EXPECT_GT(view->scrollPosition().x(), 0); // the last card was scrolled into view
    ManagedObject* record = view->items()[11]->record();
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    auto* edit = dynamic_cast<EditRecordPane*>(pane());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->record(), record);
}

TEST_F(MediaBrowserTest, AWallOfCardsAtDevicePixelRatioTwo)
{
    // Builds a mixed wall for the saved screenshot: wide and tall pictures, a sound, a long title,
    // a full date, and one picture used by a person, a family and a source. The checks at the end
    // cover the size of the shot and the hovered card, not how the wall looks.
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = anna->createNewPersonEvent();
    birth->setType(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")));
    birth->setDate(QStringLiteral("12 MAR 1901"));
    MediaPicture* confirmation = addPicture(anna, QSize(300, 200));
    confirmation->setTitle(QStringLiteral("Confirmation"));
    MediaPicture* portrait = addPicture(anna, QSize(200, 300));
    portrait->setTitle(QStringLiteral("A portrait in the garden of the house"));
    anna->createNewMediaAudio()->setTitle(QStringLiteral("Interview"));
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), nullptr, anna, {}));
    addPicture(person(QStringLiteral("Tmp"), QStringLiteral("Tmp")), QSize(400, 300));
    family->addMedia(confirmation);
    auto* census = dynamic_cast<Source*>(ContextSources::createNewSource(context()));
    census->setValue(QStringLiteral("Census 1900"), QStringLiteral("title"));
    census->addMedia(confirmation);
    anna->createNewPersonEvent()->addMedia(portrait);

    // Replaces the zero lean from SetUp() by a fixed series, so the cards lean differently without
    // real chance. The product is unsigned and wraps without harm, and the remainder stays below
    // 2^31 - 1, so it fits an int.
    MediaBrowserItem::setRandomGenerator([] {
        static int k = 0;
        return int((k++ * 0x2f3a5bu) % 0x7fffffffu);
    });
    MediaBrowserPane* browser = openBrowser();
    setClipSize(browser, QSize(1000, 500));
    MediaBrowserView* view = browser->mediaBrowserView();
    ASSERT_TRUE(waitForThumbnails(view));
    QTest::mouseMove(view, view->items()[1]->frame().center().toPoint());
    settle();
    const QImage shot = shoot(&m_window, QStringLiteral("media-browser"));
    EXPECT_EQ(shot.size(), m_window.size() * 2);
    // The hovered card glows white around its picture; the others cast a dark shadow.
    EXPECT_EQ(view->hoveredItem(), view->items()[1].get());
}

TEST_F(MediaBrowserTest, TheSlideshowButtonOpensTheSlideshowSettingsOfTheWholeDatabase)
{
    MyDocumentController documents;
    documents.awakeFromNib();
    documents.setErrorPresenterForTesting([](const Error&, QWidget*) {});
    // Answers the question about unsaved changes, so that closeAllDocuments() at the end does not
    // wait for a user.
    MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
    MyDocument* document = documents.openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    document->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(
        FunctionPaneDescription::create(QStringLiteral("MediaBrowserPane"), document->managedObjectContext()));
    settle();
    auto* browser = dynamic_cast<MediaBrowserPane*>(document->pathPaneContainerController()->currentPaneController());
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->playSlideshowButton(), nullptr);
    QTest::mouseClick(browser->playSlideshowButton(), Qt::LeftButton);
    settle();
    const QList<SlideshowConfigurationSheet*> sheets = document->window()->findChildren<SlideshowConfigurationSheet*>();
    ASSERT_EQ(sheets.size(), 1);
    SlideshowConfigurationSheet* sheet = sheets.first();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->availableObjects().has_value()); // every picture of the database

    // The sheet is as large as its form and buttons ask, every control whole; no empty band.
    {
        QWidget* bar = sheet->bottomBarContentView();
        ASSERT_TRUE(sheet->sheet() && bar);
        EXPECT_EQ(bar->height(), BaseSheet::neededSize(bar).height());
        EXPECT_LT(bar->height(), 80);
        // Header, form and button bar must add up to the sheet's height exactly: a surplus would
        // show as an empty band, a shortfall would clip something.
        EXPECT_EQ(sheet->sheet()->height(),
                  BaseSheet::HeaderHeight + BaseSheet::neededSize(sheet->contentView()).height() + bar->height());
        // visibleRegion() leaves out what parents cut off, so equality with the whole rectangle
        // means that the control is not clipped. Hidden controls are passed over.
        for (QWidget* control : sheet->sheet()->findChildren<QWidget*>())
            if (control->isVisible() && (qobject_cast<QAbstractButton*>(control) || qobject_cast<QAbstractSpinBox*>(control)
                                         || qobject_cast<QComboBox*>(control)))
                EXPECT_EQ(control->visibleRegion(), QRegion(control->rect())) << qPrintable(control->objectName());
        ASSERT_NE(sheet->outlet<QPushButton>(QStringLiteral("startButton")), nullptr);
        EXPECT_TRUE(sheet->outlet<QPushButton>(QStringLiteral("startButton"))->isVisible());
    }

    // The database has no picture: starting says so, with the browser's picture, and shows nothing.
    EditingSupport::setNextAnswers({});
    QImage alertIcon;
    QString alertText;
    // startSlideshow() does not return while its message box is open. A timer started beforehand
    // therefore looks for the box every 10 ms from within the box's event loop, notes its icon and
    // text and accepts it. If no box comes up, the text stays empty and the checks below fail.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                alertIcon = box->iconPixmap().toImage();
                alertText = box->text();
                box->accept();
                closer.stop();
            }
    });
    closer.start();
    EXPECT_EQ(sheet->startSlideshow(), nullptr);
    closer.stop();
    EXPECT_EQ(alertText, EditingSupport::appString(QStringLiteral("_SlideshowConfigurationSheet_NoPicturesMessageText")));
    ASSERT_FALSE(alertIcon.isNull());
    // Rendered at the pixel ratio of the alert's own icon, and both are converted to one format,
    // since QImage's == fails on a different size or format.
    const QImage expected = AppImages::iconNamed(QStringLiteral("MediaBrowserListIcon.png"))
                                .pixmap(QSize(64, 64), alertIcon.devicePixelRatio())
                                .toImage();
    EXPECT_EQ(alertIcon.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    // The documents are closed while the prepared answer is still installed; the other way round,
    // the question could come up for real and wait.
    documents.closeAllDocuments();
    MyDocument::setCloseQuestionForTesting({});
    settle();
}
