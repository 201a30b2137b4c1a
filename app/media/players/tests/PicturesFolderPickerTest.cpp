/*
 * Checks the sheet that offers the pictures of a folder as albums and passes the picked ones on.
 * Each test builds a small picture folder inside the temporary directory and names it through a
 * static hook before constructing the sheet, which reads it in its constructor. From there the
 * tests work on album row, search field and selection, and look at the resulting paths, the import
 * button or the media a controller received. The hook outlives a test, so the fixture resets it.
 */
#include "MediaTestSupport.h"

#include "media/AddMediaController.h"
#include "media/players/ApertureIPhotoSheet.h"

#include "editing/EditingSupport.h"

#include "model/MediaPicture.h"
#include "model/Person.h"

#include <QDir>
#include <QFile>

namespace {

class PicturesFolderPickerTest : public MediaTest
{
protected:
    // The folder override is static. It is dropped before the base fixture tears down, so that no
    // later test sees a path of this one.
    void TearDown() override
    {
        ApertureIPhotoSheet::setPicturesFolderForTesting(std::nullopt);
        MediaTest::TearDown();
    }
    QString home() const { return m_dir.filePath(QStringLiteral("home/Pictures")); }
    // Takes a path below home(), creates the folders it needs and lets the suffix choose the file
    // format.
    void picture(const QString& relative)
    {
        QDir().mkpath(QFileInfo(home() + QLatin1Char('/') + relative).absolutePath());
        QImage image(QSize(30, 20), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(home() + QLatin1Char('/') + relative));
    }
};

// An album is a folder that holds pictures itself. Of the four candidates, the folder, Holidays
// 1960, Empty and Linked, only the first two count: one has no picture and the other is a link to
// an album already listed.
TEST_F(PicturesFolderPickerTest, AlbumsAreTheFolderAndItsSubFolders)
{
    picture(QStringLiteral("front.png"));
    picture(QStringLiteral("Holidays 1960/beach.jpg"));
    picture(QStringLiteral("Holidays 1960/Église.png"));
    picture(QStringLiteral("Holidays 1960/hotel.png"));
    QDir().mkpath(home() + QStringLiteral("/Empty"));
    QFile::link(home() + QStringLiteral("/Holidays 1960"), home() + QStringLiteral("/Linked"));
    ApertureIPhotoSheet::setPicturesFolderForTesting(home());

    ApertureIPhotoSheet sheet(0);
    ASSERT_FALSE(sheet.hasError());
    ASSERT_EQ(sheet.albums().size(), 2);
    EXPECT_EQ(sheet.albums().at(0).title, QStringLiteral("Pictures"));
    EXPECT_EQ(sheet.albums().at(1).title, QStringLiteral("Holidays 1960"));

    sheet.albumsTableView()->setCurrentRow(1);
    EXPECT_EQ(sheet.arrangedImagePaths().size(), 3);
    // Finds Église.png: the search ignores both case and accents.
    sheet.searchField()->setText(QStringLiteral("eglise"));
    EXPECT_EQ(sheet.arrangedImagePaths().size(), 1);
    // Changing the album empties the search and leaves no picture selected, so there is nothing to
    // import.
    sheet.albumsTableView()->setCurrentRow(0);
    EXPECT_TRUE(sheet.searchField()->text().isEmpty());
    EXPECT_FALSE(sheet.importButton()->isEnabled());
}

TEST_F(PicturesFolderPickerTest, PickedPicturesReachTheRecordInBrowserOrderWithTheirNames)
{
    for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
        picture(QString::fromLatin1(name));
    ApertureIPhotoSheet::setPicturesFolderForTesting(home());
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    AddMediaController controller(anna, &m_window, context(), m_window.centralWidget());
    QList<BaseMedia*> added;
    controller.setDelegate([&added](const QList<BaseMedia*>& media) { added = media; });

    ApertureIPhotoSheet sheet(0);
    // Wires sheet and controller directly, so importPhotos() runs the whole way from the selection
    // to the new media within the call.
    sheet.setDelegate([&controller](const QList<QVariantMap>& photos) { controller.apertureIPhotoSheetImportPhotos(photos); });
    QItemSelectionModel* selection = sheet.imageBrowserView()->selectionModel();
    QAbstractItemModel* model = sheet.imageBrowserView()->model();
    // Chosen in another order than shown: handed back in browser order.
    for (int row : {3, 0, 2})
        selection->select(model->index(row, 0), QItemSelectionModel::Select);
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    sheet.importPhotos();
    // Rows 3, 0 and 2 were selected; sorted by row they are a, c and d. The titles keep the
    // suffix.
    ASSERT_EQ(added.size(), 3);
    EXPECT_EQ(added.at(0)->title(), QStringLiteral("a.png"));
    EXPECT_EQ(added.at(1)->title(), QStringLiteral("c.png"));
    EXPECT_EQ(added.at(2)->title(), QStringLiteral("d.png"));
    EXPECT_NE(dynamic_cast<MediaPicture*>(added.at(0)), nullptr);
}

// A folder that does not exist and one without pictures both count as an error. In that state the
// sheet refuses to open and shows one alert instead.
TEST_F(PicturesFolderPickerTest, NoFolderOrNoPictureGivesTheNoLibraryAlert)
{
    ApertureIPhotoSheet::setPicturesFolderForTesting(m_dir.filePath(QStringLiteral("nowhere")));
    {
        ApertureIPhotoSheet sheet(0);
        EXPECT_TRUE(sheet.hasError());
        EditingSupport::setNextAnswers({1000});
        EXPECT_FALSE(sheet.openAsSheetModalForWindow(&m_window));
        EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    }
    QDir().mkpath(home());
    ApertureIPhotoSheet::setPicturesFolderForTesting(home());
    ApertureIPhotoSheet empty(0);
    EXPECT_TRUE(empty.hasError());
}

} // namespace
