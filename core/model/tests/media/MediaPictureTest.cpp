/*
 * Checks how picture media are imported, stored, exported, scaled and cropped. Most tests import
 * one 2000 x 1000 picture through the fixture's person and compare sizes, identifiers, leading
 * bytes or colours with values worked out from its 2:1 shape. The two-coloured halves show which
 * part of the picture a crop came from. Regions belong to the relation between picture and person,
 * so the cropping tests set them on that relation and read the result back through the person.
 */
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"

#include "VTImagesHelper.h"

#include "MediaTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

namespace {

class MediaPictureTest : public MediaTest
{
protected:
    // Bottom half blue, top half yellow.
    static QImage testPicture()
    {
        // The 2:1 shape is behind the sizes expected below: fitted into 64 x 48 it gives 64 x 32,
        // into 100 x 100 it gives 100 x 50.
        QImage image(2000, 1000, QImage::Format_RGB32);
        QPainter painter(&image);
        // QImage rows count downwards from the top, so rows 0 to 499 are the yellow half. Regions
        // count upwards from the bottom, which is why the region test can notice a mix-up.
        painter.fillRect(0, 0, 2000, 500, Qt::yellow);
        painter.fillRect(0, 500, 2000, 500, Qt::blue);
        painter.end();
        return image;
    }

    // Returns null after a failed import, because a fatal gtest assertion cannot be used in a
    // function with a return value. Callers therefore assert on the result before using it.
    MediaPicture* importedPicture()
    {
        // The source is a TIFF, so finding PNG data later proves a conversion and not a mere copy.
        const QString path = writeImage(QStringLiteral("Family Group.tiff"), testPicture(), "tiff");
        Error error;
        auto* picture = dynamic_cast<MediaPicture*>(m_person->createNewMediaWithPath(path, &error));
        EXPECT_NE(picture, nullptr) << error.localizedDescription().toStdString();
        return picture;
    }

    // Expects a picture already related to m_person, as importedPicture() delivers it. The
    // rectangle is in fractions of the picture's sides, with its origin at the lower left.
    void setRegion(MediaPicture* picture, const QRectF& rect)
    {
        MediaRelation* link = picture->findRelationToMediaContainer(m_person);
        // Switched on first, since the next line uses the assignment straight away.
        link->setHasMediaRelationAssignment(true);
        dynamic_cast<MediaRelationAssignmentPicture*>(link->mediaRelationAssignment())->setRect(rect);
    }
};

TEST_F(MediaPictureTest, ImportStoresPNGAndThumbnailOfTheFixedSize)
{
    MediaPicture* picture = importedPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->title(), QStringLiteral("Family Group"));
    EXPECT_TRUE(picture->pictureFileIdentifier().startsWith(QStringLiteral("pictures/")));
    EXPECT_TRUE(picture->pictureFileIdentifier().endsWith(QStringLiteral(".png")));
    // The first four bytes of the PNG signature. The hex escape ends before the P, which is no hex
    // digit.
    EXPECT_TRUE(picture->pictureData().startsWith("\x89PNG"));
    EXPECT_EQ(picture->picture().size(), QSize(2000, 1000));
    // 2000 x 1000 scaled by 0.192 gives 384 x 192, so the proportions are kept.
    EXPECT_EQ(picture->thumbnail().size(), QSize(384, 192));
    EXPECT_EQ(picture->icon().size(), QSize(384, 192));
    EXPECT_FALSE(picture->isEmpty());

    // Small pictures are enlarged to the same thumbnail size.
    EXPECT_EQ(QImage::fromData(MediaPicture::createThumbnailFromData(
                  VTImagesHelper::pngDataFromCGImageRef(filledImage(100, 50, Qt::red)))).size(),
              QSize(384, 192));
    // Unreadable data gives an empty result, which callers can test for, and not a placeholder
    // image.
    EXPECT_TRUE(MediaPicture::createThumbnailFromData("garbage").isEmpty());

    // The files survive the save under the same identifiers.
    save();
    EXPECT_TRUE(existsInResources(picture->pictureFileIdentifier()));
    EXPECT_TRUE(existsInResources(picture->thumbnailFileIdentifier()));
}

TEST_F(MediaPictureTest, DataOfAnyFormOrNone)
{
    MediaPicture* picture = m_person->createNewMediaPicture();
    EXPECT_TRUE(picture->isEmpty());
    // Empty data is refused, and the refusal leaves no file identifier behind.
    EXPECT_FALSE(picture->setPictureData(QByteArray()));
    EXPECT_TRUE(picture->pictureFileIdentifier().isEmpty());

    // An archived image of older databases.
    const QByteArray archived = VTImagesHelper::dataForPreferencesFromPlatformImage(filledImage(20, 10, Qt::red));
    ASSERT_TRUE(picture->setPictureData(archived));
    EXPECT_EQ(picture->picture().size(), QSize(20, 10));

    // Key-value access reaches the setter; what no decoder reads is kept as it is, without thumbnail.
    picture->setValue(QByteArray("not a picture at all"), QStringLiteral("pictureData"));
    EXPECT_EQ(picture->value(QStringLiteral("pictureData")).toByteArray(), QByteArray("not a picture at all"));
    // The picture held a readable image just before, so this also shows that no thumbnail of the
    // earlier data stays attached.
    EXPECT_TRUE(picture->thumbnailFileIdentifier().isEmpty());
    EXPECT_TRUE(picture->thumbnail().isNull());
}

TEST_F(MediaPictureTest, FileNamesAndExport)
{
    MediaPicture* picture = importedPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->fileNameForName(QStringLiteral("Grandma")), QStringLiteral("Grandma.png"));
    EXPECT_EQ(picture->fileNameForName(QStringLiteral("Grandma"), QStringLiteral("jpg")), QStringLiteral("Grandma.jpg"));
    // An empty extension counts as none given and falls back to png.
    EXPECT_EQ(picture->fileNameForName(QStringLiteral("Grandma"), QString()), QStringLiteral("Grandma.png"));

    const QString jpg = m_dir.filePath(QStringLiteral("out.jpg"));
    const QString png = m_dir.filePath(QStringLiteral("out.png"));
    // A link under the chosen name is replaced, never the file it leads to.
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        // The inner block closes the file at its end, so the 13 bytes are written out before the
        // link is made and the export runs.
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    // The first argument is the target and the second the link, so out.png now leads to
    // thesis.odt.
    ASSERT_TRUE(QFile::link(victim, png));
    // The extension of the path chooses the format: the same picture is written as JPEG here and
    // as PNG in the next line.
    ASSERT_TRUE(picture->saveToPath(jpg));
    ASSERT_TRUE(picture->saveToPath(png));
    QFile jpgFile(jpg);
    QFile pngFile(png);
    ASSERT_TRUE(jpgFile.open(QIODevice::ReadOnly) && pngFile.open(QIODevice::ReadOnly));
    // The two bytes with which a JPEG stream starts.
    EXPECT_TRUE(jpgFile.read(2) == QByteArray("\xff\xd8"));
    EXPECT_TRUE(pngFile.read(4) == QByteArray("\x89PNG"));
    // The export must leave a regular file at this path. Had it written through the link, the text
    // read back below would be PNG data.
    EXPECT_FALSE(QFileInfo(png).isSymLink());
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
    // Missing parent folders are not created; the export reports failure instead.
    EXPECT_FALSE(picture->saveToPath(m_dir.filePath(QStringLiteral("missing/folder/out.png"))));
}

TEST_F(MediaPictureTest, FittedThumbnailsAreCachedPerTruncatedSize)
{
    MediaPicture* picture = importedPicture();
    ASSERT_NE(picture, nullptr);
    // The width is the limit here: 64 / 2000 is 0.032, and 1000 x 0.032 gives 32, within the
    // allowed 48.
    const QImage first = picture->createCGImageForThumbnailFittingInSize(QSizeF(64, 48));
    EXPECT_EQ(first.size(), QSize(64, 32));
    const QString key = picture->thumbnailFileIdentifier() + QStringLiteral("_64x48");
    // Equal cache keys mean that both QImages share the same data, so this shows a cache hit and
    // not merely equal pixels.
    EXPECT_EQ(m_controller->cgImageRefFromCacheForIdentifier(key).cacheKey(), first.cacheKey());
    // 64.9 x 48.2 is cut to 64 x 48 and so finds the entry made above. Rounding would ask for 65 x
    // 48 and miss it.
    EXPECT_EQ(picture->createCGImageForThumbnailFittingInSize(QSizeF(64.9, 48.2)).cacheKey(), first.cacheKey());

    // The platform-image variant keeps its own entries in the object cache.
    const QImage platform = picture->thumbnailFittingInSize(QSizeF(64, 48));
    EXPECT_EQ(platform.size(), QSize(64, 32));
    EXPECT_EQ(m_controller->objectFromCacheForIdentifier(key).value<QImage>().cacheKey(), platform.cacheKey());
    EXPECT_EQ(picture->pictureFittingInSize(QSizeF(100, 100)).size(), QSize(100, 50));
}

TEST_F(MediaPictureTest, RegionsCountFromTheLowerLeftInFractions)
{
    MediaPicture* picture = importedPicture();
    ASSERT_NE(picture, nullptr);
    // Samples the middle, away from the edges where scaling could blend in neighbouring colours.
    const auto centreColour = [](const QImage& image) { return QColor(image.pixel(image.width() / 2, image.height() / 2)); };

    // Covers heights 0.1 to 0.3 from the bottom, which are pixel rows 700 to 900 from the top and
    // thus blue. Counted from the top it would be yellow.
    setRegion(picture, QRectF(0.6, 0.1, 0.2, 0.2));
    EXPECT_EQ(centreColour(m_person->bestThumbnailImageWithSize(QSizeF(40, 40))), QColor(Qt::blue));
    EXPECT_EQ(centreColour(m_person->bestImageWithSize(QSizeF(40, 40))), QColor(Qt::blue));
    // Heights 0.7 to 0.9 from the bottom are rows 100 to 300 from the top, in the yellow half.
    setRegion(picture, QRectF(0.6, 0.7, 0.2, 0.2));
    const QImage top = m_person->bestThumbnailImageWithSize(QSizeF(40, 40));
    EXPECT_EQ(centreColour(top), QColor(Qt::yellow));
    // The region (400 x 200 pixels) fitted into the asked size.
    EXPECT_EQ(top.size(), QSize(40, 20));
    EXPECT_EQ(m_person->bestImageWithSize(QSizeF(40, 40)).size(), QSize(40, 20));

    // Regions under 7.5 % of a side are cut from the picture, larger ones from the thumbnail (here
    // a red one, to tell the sources apart).
    const QString red = m_controller->addFileWithData(VTImagesHelper::pngDataFromCGImageRef(filledImage(384, 192, Qt::red)),
                                                      QStringLiteral("png"), 0);
    // Only the thumbnail is exchanged; the picture keeps its blue and yellow halves. Red therefore
    // means "cut from the thumbnail".
    picture->setThumbnailFileIdentifier(red);
    setRegion(picture, QRectF(0.6, 0.1, 0.05, 0.1));
    EXPECT_EQ(centreColour(m_person->bestThumbnailImageWithSize(QSizeF(100, 100))), QColor(Qt::blue));
    // One short side is enough: the width of 0.1 is above the limit of 0.075, but the height of
    // 0.074 is just below it.
    setRegion(picture, QRectF(0.6, 0.1, 0.1, 0.074));
    EXPECT_EQ(centreColour(m_person->bestThumbnailImageWithSize(QSizeF(100, 100))), QColor(Qt::blue));
    // Both sides are now above 0.075, so the thumbnail is the source.
    setRegion(picture, QRectF(0.6, 0.1, 0.1, 0.1));
    EXPECT_EQ(centreColour(m_person->bestThumbnailImageWithSize(QSizeF(100, 100))), QColor(Qt::red));

    // A region covering the whole picture shows the whole thumbnail.
    setRegion(picture, QRectF(-0.1, 0, 1.2, 1));
    // The region runs from -0.1 to 1.1 across and from 0 to 1 upwards, beyond the picture at both
    // sides. The result has the 2:1 shape of the whole, not that of the region.
    EXPECT_EQ(m_person->bestThumbnailImageWithSize(QSizeF(64, 48)).size(), QSize(64, 32));
    // Without a region the record shows the whole picture.
    picture->findRelationToMediaContainer(m_person)->setHasMediaRelationAssignment(false);
    EXPECT_EQ(m_person->bestImageWithSize(QSizeF(100, 100)).size(), QSize(100, 50));
}

} // namespace
