// Package files put there by someone else: a sparse file of gigabytes, a pipe, a link to a device.
// Each is refused at once and in little memory, and the package still opens.
#include "model/MediaPicture.h"
#include "TestSupport.h"
#include "model/MediaVideo.h"
#include "model/MediaVideo_Movie_p.h"

#include "MediaTestSupport.h"

#include "objectstore/FetchRequest.h"

#include <QElapsedTimer>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef __SANITIZE_ADDRESS__
// The address checker holds freed blocks back and slows every allocation.
constexpr double kMostMiB = 1000.0;
#else
constexpr double kMostMiB = 100.0;
#endif
// What may be read from a hostile file: its first few megabytes at most, never 64 GB or a device's
// endless stream.
constexpr qint64 kMostBytesRead = 64 * 1024 * 1024;

enum class Hostile { Sparse, Pipe, DeviceLink };

const struct {
    const char* name;
    Hostile kind;
} kHostile[] = {{"64 GB sparse file", Hostile::Sparse}, {"FIFO", Hostile::Pipe}, {"link to /dev/zero", Hostile::DeviceLink}};

// Puts the hostile kind of file in place of `path`.
bool plant(const QString& path, Hostile kind)
{
    QFile::remove(path);
    switch (kind) {
    case Hostile::Sparse: {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.resize(qint64(64) * 1024 * 1024 * 1024);
    }
    case Hostile::Pipe:
        return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
    case Hostile::DeviceLink:
        return QFile::link(QStringLiteral("/dev/zero"), path);
    }
    return false;
}

class MediaHostileFilesTest : public MediaTest
{
protected:
    // Runs `work` and checks it read little and took under 100 MB (a pipe with no writer would keep
    // it waiting: the test runner's time-out tells).
    void quickly(const char* what, const char* kind, const std::function<void()>& work)
    {
        QElapsedTimer timer;
        qint64 read = 0;
        const double added = TestSupport::peakMemoryAddedMiB([&] {
            timer.start();
            read = TestSupport::bytesReadBy(work);
        });
        EXPECT_LT(read, kMostBytesRead) << what << ", " << kind;
        EXPECT_LT(added, kMostMiB) << what << ", " << kind;
        std::printf("%s, %s: %lld ms, %lld bytes read, %.1f MB added\n", what, kind, static_cast<long long>(timer.elapsed()),
                    static_cast<long long>(read), added);
    }
};

TEST_F(MediaHostileFilesTest, MetadataThatIsNoFileOpensFromTheStoresRecord)
{
    m_person->setValue(QStringLiteral("Berg"), QStringLiteral("lastName"));
    save();
    const QString databaseID = m_controller->metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString();
    ASSERT_FALSE(m_controller->close());
    m_controller.reset();
    const QString metadata = packagePath() + QStringLiteral("/metadata");
    for (const auto& h : kHostile) {
        ASSERT_TRUE(plant(metadata, h.kind)) << h.name;
        quickly("metadata", h.name, [&] {
            CoreDataPackageController controller(QUrl::fromLocalFile(packagePath()));
            const auto error = controller.open();
            ASSERT_FALSE(error) << h.name << ": " << error->toString().toStdString();
            EXPECT_EQ(controller.metadataValueForKey(coreDataPackageController_MetadataDatabaseIDKey).toString(), databaseID)
                << h.name;
            EXPECT_EQ(controller.managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 1);
            EXPECT_FALSE(controller.close());
        });
    }
}

TEST_F(MediaHostileFilesTest, PicturesAndMoviesThatAreNoFilesShowNothing)
{
    const QString picturePath = writeImage(QStringLiteral("portrait.png"), filledImage(64, 48, Qt::red), "png");
    Error error;
    auto* picture = dynamic_cast<MediaPicture*>(m_person->createNewMediaWithPath(picturePath, &error));
    ASSERT_NE(picture, nullptr) << error.localizedDescription().toStdString();
    MediaVideo* video = m_person->createNewMediaVideo();
    ASSERT_NE(video, nullptr);
    const QString movieIdentifier = m_controller->addFileWithData("MOVIE", QStringLiteral("m4v"), 1);
    video->setVideoFileIdentifier(movieIdentifier);
    save();
    ASSERT_FALSE(picture->picture().isNull());

    const QString resources = m_controller->resourcesURL().toLocalFile() + QLatin1Char('/');
    for (const auto& h : kHostile) {
        m_controller->purgeObjectCache();
        for (const QString& identifier : {picture->pictureFileIdentifier(), picture->thumbnailFileIdentifier(), movieIdentifier})
            ASSERT_TRUE(plant(resources + identifier, h.kind)) << h.name;
        quickly("picture", h.name, [&] {
            EXPECT_TRUE(picture->picture().isNull()) << h.name;
            EXPECT_TRUE(picture->thumbnail().isNull()) << h.name;
            EXPECT_TRUE(picture->thumbnailFittingInSize(QSizeF(32, 32)).isNull()) << h.name;
            EXPECT_TRUE(MediaPicture::createThumbnailFittingInSizeFromFiles(QSizeF(32, 32), resources + picture->thumbnailFileIdentifier(),
                                                                           resources + picture->pictureFileIdentifier(), std::nullopt)
                            .isNull())
                << h.name;
        });
        quickly("movie", h.name, [&] {
            EXPECT_TRUE(video->videoData().isNull()) << h.name;
            // Zeros may pass for a damaged movie; what counts is that finding out is quick.
            const bool opens = bool(VideoMovie::open(resources + movieIdentifier));
            EXPECT_TRUE(!opens || h.kind == Hostile::Sparse) << h.name;
            // A sparse file is a file: copying it is the user's call, and takes its time.
            if (h.kind != Hostile::Sparse) {
                EXPECT_FALSE(video->saveToPath(inputPath(QStringLiteral("copy.m4v")))) << h.name;
            }
        });
    }
}

} // namespace
