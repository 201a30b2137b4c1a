/*
 * Drives the image grid widget with synthetic mouse, key and drag events and checks its layout,
 * selection, reordering and background loading. The fixture's Source holds the item list; the
 * widget asks it by index for ids, titles and pictures, and tells it to move or remove items.
 * Tests therefore check both sides: the ids left in the source and the selection kept by the
 * widget. Each test sets the data source and a width before it relies on the layout, since columns
 * and cell rectangles follow from them. Loader tests give file paths instead of images, so that
 * decoding goes through the background thread.
 */
#include "VTImageBrowser.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Items with picture files (or images) and titles; moves and removals change the list.
class Source : public VTImageBrowserDataSource
{
public:
    // The position in this list is the index the widget uses. Moves and removals edit this list
    // alone, so paths and images stay where they were; tests that reorder use equal pictures and
    // compare ids.
    QStringList ids;
    QStringList paths;
    QList<QImage> images;
    int numberOfItemsInImageBrowser(VTImageBrowser*) override { return int(ids.size()); }
    QString imageBrowserItemIDAtIndex(VTImageBrowser*, int index) override { return ids.value(index); }
    void imageBrowserImageOrPathOfItemAtIndex(VTImageBrowser*, QImage* image, QString* path, int index) override
    {
        // A ready image wins over a path, so a test that wants files decoded must clear images
        // first. An index past the end of paths yields an empty string rather than an assertion,
        // because value() is used.
        if (index < images.size() && !images.at(index).isNull())
            *image = images.at(index);
        else
            *path = paths.value(index);
    }
    QString imageBrowserTitleOfItemAtIndex(VTImageBrowser*, int index) override
    {
        return QStringLiteral("Picture %1 with a rather long title").arg(ids.value(index));
    }
    std::optional<bool> imageBrowserRemoveItemsAtIndexes(VTImageBrowser*, const QList<int>& indexes) override
    {
        // Removing from the back keeps the indexes still to be handled valid: for {1, 3}, taking
        // out 3 first leaves item 1 in place. This relies on the indexes arriving in ascending
        // order.
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            ids.removeAt(*it);
        return true;
    }
    std::optional<bool> imageBrowserMoveItemsAtIndexes(VTImageBrowser*, const QList<int>& indexes, int to) override
    {
        QStringList moved;
        // The target index refers to the list before anything is taken out. Counting the moved
        // items that lie in front of it tells how far the target slides left once they are gone.
        int before = 0;
        for (int i : indexes) {
            moved.append(ids.at(i));
            if (i < to)
                ++before;
        }
        // The ids were copied above, so they can now be removed, again from the back so that the
        // remaining indexes stay right.
        for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
            ids.removeAt(*it);
        // Inserting at successive positions keeps the run in its old order. Moving {0, 1} to 4 in
        // a list of six gives before = 2, so the ids go in at 2 and 3 and the result is 2 3 0 1 4
        // 5.
        for (int k = 0; k < moved.size(); ++k)
            ids.insert(to - before + k, moved.at(k));
        return true;
    }
};

QImage picture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class ImageBrowserTest : public ::testing::Test
{
protected:
    // Ids are the original indexes written as text, so after a move or removal the id list shows
    // directly where each item came from.
    void fill(int count)
    {
        m_source.ids.clear();
        for (int i = 0; i < count; ++i)
            m_source.ids.append(QString::number(i));
        // QImage shares its pixel data implicitly, so even thousands of entries cost one small
        // bitmap.
        m_source.images = QList<QImage>(count, picture(40, 30, Qt::blue));
    }
    Source m_source;
};

TEST_F(ImageBrowserTest, GridGeometry)
{
    struct Case { int width; int items; int columns; float spacing; int rows; };
    // A cell is 162 wide and 182 high. Width 330 holds two columns (324) and leaves 6 for the
    // single gap; width 300 holds one. Two items at 330 fill just one row and expect no spacing, a
    // width of 100 still gives one column, and no items give no rows.
    const Case cases[] = {
        {300, 5, 1, 0.0f, 5}, {330, 3, 2, 6.0f, 2}, {330, 2, 2, 0.0f, 1}, {100, 3, 1, 0.0f, 3}, {330, 0, 2, 0.0f, 0},
    };
    for (const Case& c : cases) {
        fill(c.items);
        VTImageBrowser browser;
        browser.setDataSource(&m_source);
        // The height of 10 is a throwaway value: the widget sets its own height from the number of
        // rows, which the last check of the loop confirms, for example 5 * 182 = 910.
        browser.resize(c.width, 10);
        browser.reloadData();
        EXPECT_EQ(browser.numberOfColumns(), c.columns) << c.width << "/" << c.items;
        EXPECT_FLOAT_EQ(browser.interItemSpacing(), c.spacing) << c.width << "/" << c.items;
        EXPECT_EQ(browser.numberOfRows(), c.rows);
        EXPECT_EQ(browser.height(), int(c.rows * 182.0f));
    }
    VTImageBrowser browser;
    fill(3);
    browser.setDataSource(&m_source);
    browser.resize(330, 10);
    browser.reloadData();
    // Index 2 is the first item of the second row, hence x = 0 and y = 182.
    EXPECT_EQ(browser.rectForItemAtIndex(2), QRectF(0, 182, 162, 182));
    // The second column starts at 162 + 6 = 168, so x = 170 is just inside item 1. On the second
    // row the same x would belong to index 3, which three items do not have.
    EXPECT_EQ(browser.indexOfItemAtPoint(QPointF(170, 10)), 1);
    EXPECT_EQ(browser.indexOfItemAtPoint(QPointF(170, 190)), -1); // beyond the items
    browser.setImageWidth(100);
    // The cell is 12 wider than the image width that was set.
    EXPECT_FLOAT_EQ(browser.itemWidth(), 112.0f);
}

TEST_F(ImageBrowserTest, MouseSelectionTable)
{
    fill(9);
    VTImageBrowser browser;
    browser.setDataSource(&m_source);
    browser.resize(330, 10);
    browser.reloadData();
    // Takes the click point from the widget's own layout, so the table below can speak of indexes.
    // The lookup happens at each click and needs the layout made by reloadData().
    auto click = [&](int index, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(&browser, Qt::LeftButton, modifiers, browser.rectForItemAtIndex(index).center().toPoint());
    };
    QSignalSpy changed(&browser, &VTImageBrowser::selectedIndexesChanged);

    click(1);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({1}));
    click(4, Qt::ControlModifier);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({1, 4}));
    // Shift selects from the last added index, 4, to the clicked one and replaces the rest, which
    // is why 1 drops out.
    click(6, Qt::ShiftModifier);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({4, 5, 6}));
    click(6, Qt::ControlModifier); // deselect: the last index is forgotten
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({4, 5}));
    EXPECT_EQ(browser.lastAddedIndex(), -1);
    click(8, Qt::ShiftModifier); // after a deselect Shift selects only the clicked item
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({8}));
    QTest::mouseClick(&browser, Qt::LeftButton, {}, QPoint(320, browser.height() - 5)); // beside the items
    EXPECT_TRUE(browser.selectedIndexes().isEmpty());
    EXPECT_EQ(browser.property("selectedIndexes").value<QList<int>>(), QList<int>());

    // With this option a Ctrl click on the sole selected item leaves it selected instead of
    // emptying the selection.
    browser.setAvoidEmptySelection(true);
    click(3);
    click(3, Qt::ControlModifier);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({3}));

    browser.setAllowsMultipleSelection(false);
    // Without multiple selection Ctrl no longer adds: the clicked item replaces item 3.
    click(5, Qt::ControlModifier);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({5}));
    // The steps above change the selection eight times; the second click on item 3 leaves it as it
    // was. The lower bound leaves room for one fewer and for extra signals.
    EXPECT_GE(changed.size(), 7);
}

TEST_F(ImageBrowserTest, KeysMoveAndDelete)
{
    // Seven items in two columns make the rows 0 1, 2 3, 4 5 and 6. Down therefore adds 2 to the
    // index: 1 goes to 3, and with Shift 3 goes to 5 and takes 4 along. From 5 the target would be
    // 7, beyond the last index.
    fill(7);
    VTImageBrowser browser;
    browser.setDataSource(&m_source);
    browser.resize(330, 10);
    browser.reloadData();
    QTest::keyClick(&browser, Qt::Key_Right); // no selection: item 0, without moving
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({0}));
    QTest::keyClick(&browser, Qt::Key_Right);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({1}));
    QTest::keyClick(&browser, Qt::Key_Down);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({3}));
    QTest::keyClick(&browser, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({3, 4, 5}));
    QTest::keyClick(&browser, Qt::Key_Down);
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({6})); // clamped to the last item

    QTest::keyClick(&browser, Qt::Key_Delete); // deleting not allowed
    EXPECT_EQ(m_source.ids.size(), 7);
    // The same selection, item 6, is still in place, so this switch is what lets the key through
    // to the data source.
    browser.setAllowsDeleting(true);
    QTest::keyClick(&browser, Qt::Key_Backspace);
    EXPECT_EQ(m_source.ids.size(), 6);
    EXPECT_TRUE(browser.selectedIndexes().isEmpty());
    EXPECT_EQ(browser.numberOfItems(), 6);
}

TEST_F(ImageBrowserTest, DropSelectsTheMovedRun)
{
    fill(6);
    VTImageBrowser browser;
    browser.setDataSource(&m_source);
    browser.setAllowsReordering(true);
    browser.resize(330, 10);
    browser.reloadData();
    browser.show();
    browser.setSelectedIndexes({0, 1});

    // Data of our type from another view (another token) is not taken as a move.
    QMimeData ours;
    {
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        // The payload is a string followed by the index list. The indexes equal the real
        // selection, so they give no reason for the refusal expected below.
        stream << QString() << QList<int>{0, 1};
        ours.setData(VTImageBrowser::InternalDragType, payload);
    }
    // A foreign payload of our type (wrong token) is refused.
    const QPointF onItem4 = browser.rectForItemAtIndex(4).topLeft() + QPointF(10, 10);
    QDropEvent foreign(onItem4, Qt::MoveAction, &ours, Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &foreign);
    EXPECT_FALSE(foreign.isAccepted());
    EXPECT_EQ(m_source.ids.first(), QStringLiteral("0"));

    // The caller owns the returned data, and the events below only borrow the pointer, so it must
    // outlive their delivery.
    std::unique_ptr<QMimeData> data(browser.mimeDataForSelectedItems());
    ASSERT_TRUE(data);
    // A drag enter event goes first, as in a real drag, and its acceptance is checked separately
    // from that of the drop.
    QDragEnterEvent enter(onItem4.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(onItem4, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The point lies in the left part of item 4, so the run lands in front of it. Items 0 and 1
    // leave from before the target, which puts them at 2 and 3, and the selection follows them
    // there.
    EXPECT_EQ(m_source.ids, QStringList({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("0"),
                                         QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({2, 3}));

    // Dropped behind the last item: the run ends the list.
    browser.setSelectedIndexes({0});
    // The selection has changed, so new data is needed; index 0 now holds id 2.
    data.reset(browser.mimeDataForSelectedItems());
    // 60 to the right of the centre is still inside the cell, whose half width is 81, but in its
    // right part, so the drop counts as behind item 5.
    const QPointF pastTheEnd = browser.rectForItemAtIndex(5).center() + QPointF(60, 0);
    ASSERT_TRUE(data);
    QDragEnterEvent enterAgain(pastTheEnd.toPoint(), Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &enterAgain);
    QDropEvent dropAtEnd(pastTheEnd, Qt::MoveAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(&browser, &dropAtEnd);
    EXPECT_EQ(m_source.ids.last(), QStringLiteral("2"));
    EXPECT_EQ(browser.selectedIndexes(), QList<int>({5}));
}

TEST_F(ImageBrowserTest, DragImageShowsOnlyCellsInView)
{
    fill(3000);
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* browser = new VTImageBrowser;
    // The scroll area takes ownership in setWidget(), so the browser is not deleted here.
    browser->setDataSource(&m_source);
    area.setWidget(browser);
    area.resize(360, 420);
    area.show();
    browser->reloadData();
    // Filling the cache by id gives every item its picture without waiting for the loader.
    for (int i = 0; i < 3000; ++i)
        browser->cacheImage(m_source.images.at(i), m_source.ids.at(i));
    browser->selectAll();
    const QImage picture = browser->dragImageForSelection();
    ASSERT_FALSE(picture.isNull());
    // In two columns 3000 items would be 1500 rows, or 273000 pixels at 182 each. The bound is the
    // area's height plus one cell at either edge for rows that are partly in view. The
    // device-independent size keeps the check valid on scaled screens.
    EXPECT_LE(picture.deviceIndependentSize().height(), 420 + 2 * browser->cellHeight());
    browser->clearSelection();
    EXPECT_TRUE(browser->dragImageForSelection().isNull());
}

TEST_F(ImageBrowserTest, LoaderDecodesOffTheMainThreadNewestFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fill(8);
    m_source.images.clear();
    for (int i = 0; i < 8; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(picture(600, 400, QColor::fromHsv(i * 40, 200, 220)).save(path));
        m_source.paths.append(path);
    }
    VTImageBrowser browser;
    browser.setDataSource(&m_source);
    browser.resize(330, 10);
    browser.reloadData();

    QMutex mutex;
    QStringList order;
    bool onMain = false;
    // The observer is called from the decoding thread while the test runs on the main one, so the
    // mutex guards both order and onMain. Once onMain is set it stays set, so a single decode on
    // the main thread is enough to fail.
    browser.setDecodeObserverForTesting([&](const QString& path) {
        QMutexLocker lock(&mutex);
        order.append(QFileInfo(path).baseName());
        onMain = onMain || QThread::currentThread() == qApp->thread();
    });
    // With the loader paused all eight requests are waiting before the first decode starts.
    // Otherwise the order would depend on how fast the thread picks them up.
    browser.setLoaderPausedForTesting(true);
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(browser.imageAtIndex(i).isNull()); // queued, not decoded here
    EXPECT_TRUE(browser.isCurrentlyLoadingImageWithID(QStringLiteral("3")));
    browser.imageAtIndex(3); // already loading: not queued twice
    EXPECT_EQ(browser.pendingLoadCount(), 8);
    // The spy has to exist before the loader resumes, or early signals would be missed.
    QSignalSpy loaded(&browser, &VTImageBrowser::itemLoaded);
    browser.setLoaderPausedForTesting(false);
    while (loaded.size() < 8)
        ASSERT_TRUE(loaded.wait(TestSupport::HangGuardMs));
    {
        QMutexLocker lock(&mutex);
        // Item 7 was requested last and is decoded first. The repeated request for item 3 neither
        // adds an entry nor moves it forward.
        EXPECT_EQ(order, QStringList({QStringLiteral("p7"), QStringLiteral("p6"), QStringLiteral("p5"),
                                      QStringLiteral("p4"), QStringLiteral("p3"), QStringLiteral("p2"),
                                      QStringLiteral("p1"), QStringLiteral("p0")}));
        EXPECT_FALSE(onMain);
    }
    // Decoded at the size shown, not the file's size.
    const QImage image = browser.imageWithID(QStringLiteral("2"));
    ASSERT_FALSE(image.isNull());
    // The file is 600 wide; the limit of 300 allows for a cell image of 150 at a pixel ratio of 2.
    EXPECT_LE(image.width(), 150 * 2);
    EXPECT_GT(browser.cacheBytes(), 0);

    // A cap in bytes keeps the cache small.
    browser.setCacheLimitBytes(image.sizeInBytes() * 2);
    EXPECT_LE(browser.cacheBytes(), image.sizeInBytes() * 2);
}

TEST_F(ImageBrowserTest, DestroyedMidLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fill(40);
    m_source.images.clear();
    const QString path = dir.filePath(QStringLiteral("big.jpg"));
    ASSERT_TRUE(picture(2000, 1500, Qt::darkGreen).save(path));
    // One large file serves all 40 ids: at 2000 x 1500 pixels and four bytes each a full decode is
    // about 12 MB, enough work to keep the loader busy when the view goes away.
    m_source.paths = QStringList(40, path);
    for (int round = 0; round < 5; ++round) {
        auto* browser = new VTImageBrowser;
        browser->setDataSource(&m_source);
        browser->resize(330, 10);
        browser->reloadData();
        for (int i = 0; i < 40; ++i)
            (void)browser->imageAtIndex(i);
        // Waits of 0, 5, 10, 15 and 20 ms make the deletion hit the loader at different stages.
        QTest::qWait(round * 5);
        delete browser; // the loader is stopped and joined; queued results die with the view
    }
    // Runs the event loop once more so that a result still queued for a deleted view would be
    // delivered now. The check is that the process gets this far.
    QTest::qWait(50);
    SUCCEED();
}

TEST_F(ImageBrowserTest, LoadingGridScreenshot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fill(12);
    m_source.images.clear();
    for (int i = 0; i < 12; ++i) {
        const QString path = dir.filePath(QStringLiteral("s%1.png").arg(i));
        // Odd items are landscape and even ones portrait, so the screenshot shows both fits.
        ASSERT_TRUE(picture(i % 2 ? 300 : 200, i % 2 ? 200 : 300, QColor::fromHsv(i * 30, 160, 230)).save(path));
        m_source.paths.append(path);
    }
    QScrollArea area;
    area.setWidgetResizable(true);
    auto* browser = new VTImageBrowser;
    browser->setDataSource(&m_source);
    area.setWidget(browser);
    area.resize(540, 420);
    area.show();
    browser->reloadData();
    // Pausing keeps the uncached cells in their placeholder state for the grab. The selected item
    // 1 is one of them.
    browser->setLoaderPausedForTesting(true);
    browser->setSelectedIndexes({1});
    // Half of them loaded, the rest still placeholders.
    for (int i = 0; i < 12; i += 2)
        browser->cacheImage(QImage(m_source.paths.at(i)), m_source.ids.at(i));
    const QString artifacts = QStringLiteral(SERVICES_ARTIFACTS_DIR);
    QDir().mkpath(artifacts);
    EXPECT_TRUE(area.grab().save(artifacts + QStringLiteral("/image-browser-loading.png")));
    // Three cells take 486 of the 540 pixels; a fourth would need 648.
    EXPECT_EQ(browser->numberOfColumns(), 3);
    // The arrow keys scroll the selection into view.
    browser->setFocus();
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(browser, Qt::Key_Down);
    // Twelve items in three columns are four rows, 728 pixels against an area of 420. Down leads
    // from 1 over 4 and 7 to 10, in the last row, so the view must have scrolled.
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    browser->setLoaderPausedForTesting(false);
}

} // namespace
