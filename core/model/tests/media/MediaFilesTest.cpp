/*
 * Follows the files behind picture and audio records through saving, undo, replacement and
 * closing. Changes are made inside userAction so that they form undo steps, then the tests save or
 * close and look for the files by the identifiers noted beforehand. A file stays in the package's
 * resources while the stored record or the undo history can still name it, and goes with a save
 * once the history is empty, or when the package closes. The last tests cover imports that fail
 * and the export of audio.
 */
#include "model/MediaAudio.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"

#include "VTImagesHelper.h"

#include <QFile>
#include <QFileInfo>

#include "MediaTestSupport.h"

namespace {

class MediaFilesTest : public MediaTest
{
protected:
    // A single plain colour per version lets one pixel tell which version of the picture was
    // loaded.
    static QByteArray pngData(const QColor& color)
    {
        return VTImagesHelper::pngDataFromCGImageRef(filledImage(60, 30, color));
    }
    MediaPicture* savedPicture()
    {
        MediaPicture* picture = nullptr;
        // Creation and content share one user action, so they make up one undo step.
        userAction([&] {
            picture = m_person->createNewMediaPicture();
            picture->setPictureData(pngData(Qt::red));
        });
        save();
        return picture;
    }
    // A saved picture as a database opened afresh has it: nothing to undo yet.
    MediaPicture* openedPicture()
    {
        MediaPicture* picture = savedPicture();
        // With the creation still in the history, an undo too many would remove the picture
        // itself, and the files would count as needed for longer.
        context()->undoManager()->removeAllActions();
        return picture;
    }
};

TEST_F(MediaFilesTest, DeletedFilesStayWhileAnUndoCanBringTheRecordBack)
{
    MediaPicture* picture = openedPicture();
    // The identifiers are copied up front because they are needed after the record is deleted. A
    // picture owns two files, the picture and its thumbnail, which have to stay or go together.
    const QStringList files{picture->pictureFileIdentifier(), picture->thumbnailFileIdentifier()};
    ASSERT_TRUE(existsInResources(files[0]) && existsInResources(files[1]));
    const auto remove = [&] {
        // Despite the method's name, a picture with content is deleted too: this was its last
        // link.
        userAction([&] { m_person->removeMediaRelationAndMediaIfEmpty(picture->findRelationToMediaContainer(m_person)); });
        ASSERT_TRUE(picture->isDeleted());
    };

    // Deleted and taken back before the save: nothing goes.
    remove();
    context()->undo();
    ASSERT_FALSE(picture->isDeleted());
    save();
    EXPECT_TRUE(existsInResources(files[0]) && existsInResources(files[1]));

    // Deleted and saved: the undo history outlives the save, and so do the files it may need.
    remove();
    save();
    EXPECT_TRUE(existsInResources(files[0]) && existsInResources(files[1]));
    context()->undo();
    ASSERT_FALSE(picture->isDeleted());
    save();
    EXPECT_TRUE(existsInResources(files[0]) && existsInResources(files[1]));
    // Reading a pixel shows that the restored record finds its content again, which the mere
    // presence of a file would not.
    EXPECT_EQ(QColor(picture->picture().pixel(0, 0)), QColor(Qt::red));

    // Deleted again: once the package closes no undo can bring the record back, and the files go.
    remove();
    save();
    EXPECT_TRUE(existsInResources(files[0]));
    // close() returns an error that tests false on success, so ASSERT_FALSE means that closing
    // worked.
    ASSERT_FALSE(m_controller->close());
    EXPECT_FALSE(existsInResources(files[0]));
    EXPECT_FALSE(existsInResources(files[1]));
}

TEST_F(MediaFilesTest, DeletedFilesGoWithTheSaveWhenNothingCanBeUndone)
{
    MediaPicture* picture = openedPicture();
    const QString file = picture->pictureFileIdentifier();
    m_person->removeMediaRelationAndMediaIfEmpty(picture->findRelationToMediaContainer(m_person));
    // The deletion is processed before the history is cleared. In the other order its undo step
    // could be recorded after the clearing and keep the files alive through the save.
    context()->processPendingChanges();
    context()->undoManager()->removeAllActions();
    save();
    EXPECT_FALSE(existsInResources(file));
}

TEST_F(MediaFilesTest, ReplacedFilesGoOnlyOnceNoUndoNamesThem)
{
    MediaPicture* picture = openedPicture();
    const QStringList old{picture->pictureFileIdentifier(), picture->thumbnailFileIdentifier()};

    userAction([&] { ASSERT_TRUE(picture->setPictureData(pngData(Qt::blue))); });
    const QStringList replaced{picture->pictureFileIdentifier(), picture->thumbnailFileIdentifier()};
    // New content gets new identifiers instead of overwriting the old files, which is what makes
    // an undo possible.
    EXPECT_NE(replaced, old);
    EXPECT_TRUE(existsInResources(old[0]) && existsInResources(old[1])) << "the stored record still names them";
    // Nothing has been saved since the replacement, so the new files may still lie outside the
    // resources and are looked for in either place.
    EXPECT_TRUE(existsAnywhere(replaced[0]) && existsAnywhere(replaced[1]));

    // Undone: the old files are named again and stay through the save; a redo may name the new ones again.
    context()->undo();
    EXPECT_EQ(picture->pictureFileIdentifier(), old[0]);
    save();
    EXPECT_TRUE(existsInResources(old[0]) && existsInResources(old[1]));
    EXPECT_EQ(QColor(picture->picture().pixel(0, 0)), QColor(Qt::red));

    // Kept and saved: an undo after the save shows the old picture again.
    userAction([&] { ASSERT_TRUE(picture->setPictureData(pngData(Qt::green))); });
    const QString current = picture->pictureFileIdentifier();
    save();
    EXPECT_TRUE(existsInResources(current));
    context()->undo();
    EXPECT_EQ(picture->pictureFileIdentifier(), old[0]);
    EXPECT_EQ(QColor(picture->picture().pixel(0, 0)), QColor(Qt::red));
    // The redo makes the green picture the current one again before the save, so closing has to
    // keep its file and may drop the blue ones.
    context()->redo();
    save();
    ASSERT_FALSE(m_controller->close());
    EXPECT_FALSE(existsInResources(replaced[0]) || existsInResources(replaced[1]));
    EXPECT_TRUE(existsInResources(current));
    // The old controller must be gone before the package is opened again; pointers to its records
    // are not used after this.
    m_controller.reset();
    openPackage();
    const QList<ManagedObject*> pictures = context()->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture")));
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QColor(dynamic_cast<MediaPicture*>(pictures.first())->picture().pixel(0, 0)), QColor(Qt::green));
}

TEST_F(MediaFilesTest, ReplacedFilesGoWhenThePackageCloses)
{
    MediaPicture* picture = openedPicture();
    const QStringList old{picture->pictureFileIdentifier(), picture->thumbnailFileIdentifier()};
    userAction([&] { ASSERT_TRUE(picture->setPictureData(pngData(Qt::blue))); });
    const QString current = picture->pictureFileIdentifier();
    save();
    // The stored record has moved on to the new file, so it is the undo step alone that holds the
    // old ones here.
    EXPECT_TRUE(existsInResources(old[0]) && existsInResources(old[1])) << "an undo may name them again";
    ASSERT_FALSE(m_controller->close());
    EXPECT_FALSE(existsInResources(old[0]) || existsInResources(old[1]));
    EXPECT_TRUE(existsInResources(current));
}

TEST_F(MediaFilesTest, ClosingWithoutSavingKeepsThePackageWhole)
{
    MediaPicture* picture = savedPicture();
    const QString old = picture->pictureFileIdentifier();
    // This change is never saved. The package must therefore still name the old file after
    // reopening, and closing must not have removed it as replaced.
    ASSERT_TRUE(picture->setPictureData(pngData(Qt::blue)));
    ASSERT_FALSE(m_controller->close());
    m_controller.reset();

    openPackage();
    const QList<ManagedObject*> pictures = context()->executeFetchRequest(FetchRequest(QStringLiteral("MediaPicture")));
    ASSERT_EQ(pictures.size(), 1);
    auto* reopened = dynamic_cast<MediaPicture*>(pictures.first());
    EXPECT_EQ(reopened->pictureFileIdentifier(), old);
    EXPECT_TRUE(existsInResources(old));
    EXPECT_EQ(QColor(reopened->picture().pixel(0, 0)), QColor(Qt::red));
}

TEST_F(MediaFilesTest, AFileThatCannotBeCopiedMakesNoRecord)
{
    const QString path = writeFile(QStringLiteral("Interview.mp3"), QByteArray("ID3 sound"));
    // A plain file where the package wants its "audio" folder of unsaved files.
    QDir().mkpath(m_controller->temporaryResourcesURL().toLocalFile());
    // A file under the folder's name makes creating the folder fail whatever rights the test runs
    // with, which withdrawn permissions would not ensure.
    QFile blocker(m_controller->temporaryResourcesURL().toLocalFile() + QStringLiteral("/audio"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Error error;
    EXPECT_EQ(m_person->createNewMediaWithPath(path, &error), nullptr);
    EXPECT_FALSE(error.isNull());
    // The failed copy leaves no half-made medium or link behind.
    EXPECT_EQ(liveCount("MediaAudio"), 0);
    EXPECT_EQ(liveCount("MediaRelation"), 0);
    EXPECT_FALSE(m_person->hasMedia());

    // Replacing the content of an existing recording fails the same way and keeps the old file.
    ASSERT_TRUE(blocker.remove());
    // The same path now imports, which shows that the blocked folder caused the refusal.
    MediaAudio* audio = m_person->createNewMediaAudioWithPath(path, &error);
    ASSERT_NE(audio, nullptr);
    const QString old = audio->audioFileIdentifier();
    // Removes the file without telling the record. The identifier is still set, yet isEmpty()
    // turns true because it looks at the file.
    QFile::remove(m_controller->urlForFileIdentifier(old).toLocalFile());
    EXPECT_TRUE(audio->isEmpty()) << "its file is gone";
    ASSERT_TRUE(audio->setAudioData("RIFF", QStringLiteral("wav")));
    EXPECT_FALSE(audio->isEmpty());
    const QString wav = audio->audioFileIdentifier();
    // The source does not exist, so the import fails before the record changes and the wav stays
    // named.
    EXPECT_FALSE(audio->importAudioFromFilePath(inputPath(QStringLiteral("missing.mp3")), &error));
    EXPECT_EQ(audio->audioFileIdentifier(), wav);
}

TEST_F(MediaFilesTest, AudioKeepsItsExtensionAndEmptinessLooksAtTheFile)
{
    const QString path = writeFile(QStringLiteral("Song.aiff"), QByteArray("FORM....AIFF"));
    MediaAudio* audio = m_person->createNewMediaAudioWithPath(path);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->title(), QStringLiteral("Song"));
    EXPECT_TRUE(audio->audioFileIdentifier().startsWith(QStringLiteral("audio/")));
    // The extension comes from the stored file and is added to whatever name is asked for.
    EXPECT_EQ(audio->fileNameForName(QStringLiteral("x")), QStringLiteral("x.aiff"));
    EXPECT_EQ(audio->audioData(), QByteArray("FORM....AIFF"));
    EXPECT_FALSE(audio->isEmpty());
    EXPECT_FALSE(audio->icon().isNull());
    EXPECT_EQ(audio->picture().size(), QSize(128, 128));

    ASSERT_TRUE(audio->setAudioData(QByteArray("")));
    // No extension was passed, so the new file gets m4a and does not inherit aiff from the one it
    // replaces.
    EXPECT_TRUE(audio->audioFileIdentifier().endsWith(QStringLiteral(".m4a")));
    EXPECT_TRUE(audio->isEmpty()) << "an empty file is no recording";

    // Export reports a failed write; a link under the chosen name is replaced, its target kept.
    ASSERT_TRUE(audio->setAudioData(QByteArray("data"), QStringLiteral("mp3")));
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    const QString out = m_dir.filePath(QStringLiteral("out.mp3"));
    // Writing straight to this name would follow the link and overwrite the document behind it.
    // The export must put a regular file in the link's place, so both the new file and the old
    // target are read back below.
    ASSERT_TRUE(QFile::link(victim, out));
    EXPECT_TRUE(audio->saveToPath(out));
    EXPECT_FALSE(QFileInfo(out).isSymLink());
    QFile exported(out);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    EXPECT_EQ(exported.readAll(), QByteArray("data"));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
    // Missing folders are not created for the export; it returns false.
    EXPECT_FALSE(audio->saveToPath(m_dir.filePath(QStringLiteral("no/such/folder/out.mp3"))));
}

} // namespace
