/*
 * Checks how media records are created, refused, ordered, linked, dated, described and scaled for
 * persons and sources. The helpers build image bytes in memory or change header fields in them,
 * and the fixture adds picture files and dated events to what MediaTest provides. Tests mostly act
 * through m_person and then compare records, links and stored files. A medium and the records
 * showing it meet in a MediaRelation, which carries the place in the order and the region, so many
 * checks go through findRelationToMediaContainer.
 */
#include "model/DateParser.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "model/PersonEvent.h"
#include "model/Source.h"

#include "MediaTestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QRandomGenerator>

namespace {

// Computes the CRC-32 that PNG chunks carry, bit by bit with the low bit first. The term 0u - (crc
// & 1u) is a mask: a low bit of 1 gives 0xFFFFFFFF and lets the constant through, a 0 gives 0 and
// leaves a plain shift.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would flip the
        // upper 24 bits too.
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites bytes in place, most significant first: 100'000 in four bytes becomes 00 01 86 A0,
// and 65'000 in two becomes FD E8. The array does not grow, so the range from at to at + bytes
// must already exist.
void putBigEndian(QByteArray& data, qsizetype at, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char((value >> (8 * (bytes - 1 - i))) & 0xFF);
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// The fixed seed gives the same pixels on each run, so the size of the encoded file and the point
// where it is cut stay stable.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate());
    return image;
}

class MediaContainerTest : public MediaTest
{
protected:
    // The bytes are PNG whatever extension the name has, so a test can vary the name alone. The
    // plain green lets a later pixel check recognise the picture.
    QString pngFile(const QString& name, int width = 40, int height = 20)
    {
        return writeImage(name, filledImage(width, height, Qt::green), "png");
    }
    void addEvent(Person* person, const char* key, const QString& date)
    {
        PersonEvent* event = person->createNewPersonEvent();
        event->setType(PersonEvent::eventTypeForKey(QLatin1String(key)));
        event->setDate(date);
    }
};

TEST_F(MediaContainerTest, KindFollowsTheExtensionInAnyCase)
{
    const QString scan = writeImage(QStringLiteral("Scan.TIFF"), filledImage(30, 20, Qt::red), "tiff");
    const QString clip = inputPath(QStringLiteral("clip.AVI"));
    ASSERT_TRUE(MediaSamples::writeMovie(clip, 64, 48, 3));
    const QString pdf = inputPath(QStringLiteral("Letter.pdf"));
    ASSERT_TRUE(MediaSamples::writePDF(pdf, 1));
    // Sound is taken by its extension without being decoded, so these bytes pass, whereas pictures
    // and PDFs have to read as their kind.
    const QString sound = writeFile(QStringLiteral("Voice.m4a"), QByteArray("not really sound"));

    struct Case
    {
        QString path;
        const char* entity;
        const char* title;
    };
    // The expected title is the file name without its extension, with its case kept.
    const Case cases[] = {
        {scan, "MediaPicture", "Scan"},
        {clip, "MediaVideo", "clip"},
        {pdf, "MediaPDF", "Letter"},
        {sound, "MediaAudio", "Voice"},
    };
    for (const Case& c : cases) {
        Error error;
        BaseMedia* media = m_person->createNewMediaWithPath(c.path, &error);
        ASSERT_NE(media, nullptr) << c.path.toStdString() << ": " << error.localizedDescription().toStdString();
        EXPECT_EQ(media->entity()->name(), QLatin1String(c.entity));
        EXPECT_EQ(media->title(), QLatin1String(c.title));
        EXPECT_FALSE(media->isEmpty()) << c.entity;
    }
    // Counting by the base entity takes in the derived ones: four media of four kinds, of which
    // one is a picture.
    EXPECT_EQ(m_person->mediaCountOfClass(QStringLiteral("BaseMedia")), 4);
    EXPECT_EQ(m_person->mediaCountOfClass(QStringLiteral("MediaPicture")), 1);

    // The content is a valid PNG each time, so the refusal rests on the name. Note that tif is
    // refused although TIFF was accepted above.
    for (const char* refused : {"x.gif", "x.tif", "noextension"}) {
        Error error;
        const QString path = pngFile(QLatin1String(refused));
        EXPECT_EQ(m_person->createNewMediaWithPath(path, &error), nullptr) << refused;
        EXPECT_FALSE(error.isNull()) << refused;
    }
    Error missing;
    EXPECT_EQ(m_person->createNewMediaWithPath(inputPath(QStringLiteral("gone.png")), &missing), nullptr);
    EXPECT_EQ(missing.code(), Error::FileNoSuchFile);
    // The refused files left neither a medium nor a dangling link behind, so the counts still
    // match the four imports.
    EXPECT_EQ(liveCount("BaseMedia"), 4);
    EXPECT_EQ(liveCount("MediaRelation"), 4);
}

// Files that do not read as what they claim to be are refused with the reason; nothing is stored.
TEST_F(MediaContainerTest, FilesThatDoNotDecodeAsTheirKindAreRefused)
{
    const QByteArray jpeg = encoded(noise(120, 90), "jpeg");
    // Headers of real files, changed to claim pictures far beyond what fits in memory.
    QByteArray hugePng = encoded(noise(8, 8), "png");
    // A PNG starts with 8 signature bytes, then the header chunk's length (4) and type (4), which
    // puts the width at offset 16 and the height at 20.
    putBigEndian(hugePng, 16, 100'000, 4);
    putBigEndian(hugePng, 20, 100'000, 4);
    // The checksum covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right behind them at 29. With the old value a decoder could reject the file for its
    // checksum before looking at its size.
    putBigEndian(hugePng, 29, crc32(hugePng.mid(12, 17)), 4);
    QByteArray hugeJpeg = jpeg;
    // Finds the baseline frame header. After the two marker bytes come a length (2) and the
    // precision (1), so the height is at +5 and the width at +7, two bytes each.
    const qsizetype frame = hugeJpeg.indexOf("\xFF\xC0");
    ASSERT_GT(frame, 0);
    putBigEndian(hugeJpeg, frame + 5, 65'000, 2);
    putBigEndian(hugeJpeg, frame + 7, 65'000, 2);

    enum Kind { Picture, PDF };
    // Each reason is a piece of the message the user must see. In the last row a PDF name goes to
    // the picture import, and the message is still about the PDF: the extension decides which
    // check speaks.
    const struct {
        const char* name;
        QByteArray data;
        Kind kind;
        const char* reason;
    } cases[] = {
        {"empty.jpg", {}, Picture, "empty"},
        {"cut.jpg", jpeg.left(jpeg.size() * 3 / 5), Picture, "incomplete"},
        {"huge.png", hugePng, Picture, "100000 × 100000"},
        {"huge.jpg", hugeJpeg, Picture, "65000 × 65000"},
        {"words.jpg", "just some words", Picture, "not a picture"},
        {"empty.pdf", {}, PDF, "empty"},
        {"words.pdf", "just some words", PDF, "not a PDF"},
        {"words-as-picture.pdf", "just some words", Picture, "not a PDF"},
    };
    for (const auto& c : cases) {
        const QString path = writeFile(QString::fromLatin1(c.name), c.data);
        Error error;
        // The cast gives both branches of the conditional a common type, as pointers to two
        // sibling classes have none.
        BaseMedia* media = c.kind == Picture ? static_cast<BaseMedia*>(m_person->createNewMediaPictureWithPath(path, &error))
                                             : m_person->createNewMediaPDFWithPath(path, &error);
        EXPECT_EQ(media, nullptr) << c.name;
        EXPECT_TRUE(error.localizedDescription().contains(QLatin1String(c.name))) << c.name;
        // The reasons are read as UTF-8 because the multiplication sign in the size messages is
        // not Latin-1 in the source bytes.
        EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(c.reason)))
            << c.name << ": " << error.localizedDescription().toStdString();
    }
    EXPECT_EQ(liveCount("BaseMedia"), 0);
    EXPECT_EQ(liveCount("MediaRelation"), 0);
    const auto storedFiles = [this] {
        int files = 0;
        for (QDirIterator it(m_controller->resourcesURL().toLocalFile(), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext(); it.next())
            ++files;
        return files;
    };
    // New files wait in a temporary folder until a save, so counting before it would not show what
    // a refused import left behind.
    save();
    EXPECT_EQ(storedFiles(), 0);

    // The whole picture still comes in, and its files are where the refused ones would have been.
    Error error;
    ASSERT_NE(m_person->createNewMediaPictureWithPath(writeFile(QStringLiteral("whole.jpg"), jpeg), &error), nullptr)
        << error.localizedDescription().toStdString();
    save();
    EXPECT_GT(storedFiles(), 0);
}

TEST_F(MediaContainerTest, MediaAddedByPathGoToTheBackInSteps)
{
    QList<BaseMedia*> added;
    for (const char* name : {"a.png", "b.png", "c.png"})
        added.append(m_person->createNewMediaWithPath(pngFile(QLatin1String(name))));
    ASSERT_FALSE(added.contains(nullptr));
    QList<float> orders;
    // The order belongs to the link and not to the medium, so one medium can have a different
    // place in each record. The first goes to 1000 and the next ones follow in steps of 100.
    for (BaseMedia* media : added)
        orders.append(media->findRelationToMediaContainer(m_person)->order());
    EXPECT_EQ(orders, (QList<float>{1000.0f, 1100.0f, 1200.0f}));

    // Already last: nothing moves.
    m_person->orderMediaToBack(added.last());
    EXPECT_EQ(added.last()->findRelationToMediaContainer(m_person)->order(), 1200.0f);
    // The first moves behind the last; a medium of another record changes nothing here.
    m_person->orderMediaToBack(added.first());
    // The last place is 1200, so the new one is 1200 + 100 = 1300. The others keep their numbers
    // and 1000 stays vacant.
    EXPECT_EQ(added.first()->findRelationToMediaContainer(m_person)->order(), 1300.0f);
    EXPECT_EQ(m_person->allMedia(), (QList<BaseMedia*>{added[1], added[2], added[0]}));
    auto* other = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    MediaURL* foreign = other->createNewMediaURLWithPath(QStringLiteral("https://example.org/"));
    m_person->orderMediaToBack(foreign);
    EXPECT_EQ(m_person->allMedia(), (QList<BaseMedia*>{added[1], added[2], added[0]}));

    // A new medium without a place sorts first until it is placed; the best picture is the first picture.
    MediaURL* link = m_person->createNewMediaURL();
    // Creating an empty medium links it but assigns no place, and 0 sorts ahead of 1100.
    EXPECT_EQ(link->findRelationToMediaContainer(m_person)->order(), 0.0f);
    EXPECT_EQ(m_person->allMedia().first(), link);
    // The link is first in the list but is no picture, so the search passes over it to the picture
    // at 1100.
    EXPECT_EQ(m_person->findBestMediaPictureRepresentation(), added[1]);
    // Behind an unplaced last medium means 100; the only medium of a record goes to 1000.
    other->createNewMediaURL();
    other->orderMediaToBack(foreign);
    EXPECT_EQ(foreign->findRelationToMediaContainer(other)->order(), 100.0f);
    auto* third = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    // The medium now has links to two records. Moving it here sets the order of the link to third
    // and is independent of the 100 it has in other.
    third->addMedia(foreign);
    third->orderMediaToBack(foreign);
    EXPECT_EQ(foreign->findRelationToMediaContainer(third)->order(), 1000.0f);
}

TEST_F(MediaContainerTest, LinksAndTheLifeOfAMedium)
{
    MediaURL* link = m_person->createNewMediaURLWithPath(QStringLiteral("https://example.org/a?b=c"));
    EXPECT_EQ(link->url(), QStringLiteral("https://example.org/a?b=c"));
    // Unlike a file import, a web address supplies no title.
    EXPECT_TRUE(link->title().isNull());
    EXPECT_FALSE(link->isEmpty());
    EXPECT_TRUE(m_person->hasMedia());
    EXPECT_FALSE(m_person->hasMediaIcon().isNull());

    // The same medium twice gives the same link.
    MediaRelation* first = m_person->addMedia(link);
    // Adding again returns the existing relation, so callers need not check for a duplicate first;
    // the count of one below confirms that no second link was made.
    EXPECT_EQ(m_person->addMedia(link), first);
    EXPECT_EQ(m_person->addMedia(nullptr), nullptr);
    EXPECT_EQ(link->mediaContainerRelations().size(), 1);

    // Shown by two records, the medium survives losing one of them.
    auto* other = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    MediaRelation* second = other->addMedia(link);
    ASSERT_NE(second, nullptr);
    m_person->removeMediaRelation(first);
    EXPECT_FALSE(link->isDeleted());
    EXPECT_FALSE(m_person->hasMedia());
    // ...and goes with its last link, whichever way the link goes.
    other->removeMediaRelation(second);
    EXPECT_TRUE(link->isDeleted());
    EXPECT_EQ(liveCount("MediaURL"), 0);

    // The same rule through the other removal method: creation made the link to m_person and
    // addMedia the one to other, so the medium must outlast the first removal and go with the
    // second.
    MediaURL* kept = m_person->createNewMediaURL();
    MediaRelation* keptLink = other->addMedia(kept);
    m_person->removeMediaRelationAndMediaIfEmpty(kept->findRelationToMediaContainer(m_person));
    EXPECT_FALSE(kept->isDeleted());
    other->removeMediaRelationAndMediaIfEmpty(keptLink);
    EXPECT_TRUE(kept->isDeleted());

    // Undo brings medium and link back together.
    save();
    MediaURL* undone = nullptr;
    // Creation and removal are two user actions and so two undo steps. In a single step, the undo
    // below would take back the creation as well.
    userAction([&] { undone = m_person->createNewMediaURL(); });
    userAction([&] { m_person->removeMediaRelation(undone->findRelationToMediaContainer(m_person)); });
    EXPECT_TRUE(undone->isDeleted());
    context()->undo();
    EXPECT_FALSE(undone->isDeleted());
    // The relation is looked up afresh through the medium, which shows that both ends of the link
    // were restored.
    EXPECT_EQ(undone->findRelationToMediaContainer(m_person)->mediaContainer(), m_person);
}

TEST_F(MediaContainerTest, OnlyPicturesHaveRegions)
{
    MediaVideo* video = m_person->createNewMediaVideo();
    MediaRelation* videoLink = video->findRelationToMediaContainer(m_person);
    // A video refuses a region without an error: creation returns null, and the setter below
    // leaves the flag off.
    EXPECT_EQ(videoLink->createMediaRelationAssignment(), nullptr);
    videoLink->setHasMediaRelationAssignment(true);
    EXPECT_FALSE(videoLink->hasMediaRelationAssignment());
    EXPECT_TRUE(videoLink->hasMediaRelationAssignmentIcon().isNull());

    MediaPicture* picture = m_person->createNewMediaPicture();
    MediaRelation* link = picture->findRelationToMediaContainer(m_person);
    link->setHasMediaRelationAssignment(true);
    auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(link->mediaRelationAssignment());
    ASSERT_NE(region, nullptr);
    // The default region leaves a margin of 0.4 on each side within a square from 0 to 1: 0.4 +
    // 0.2 + 0.4 = 1.
    EXPECT_EQ(region->rect(), QRectF(0.4, 0.4, 0.2, 0.2));
    EXPECT_EQ(region->value(QStringLiteral("rectString")).toString(), QStringLiteral("{{0.4, 0.4}, {0.2, 0.2}}"));
    EXPECT_FALSE(link->hasMediaRelationAssignmentIcon().isNull());

    // A new detail replaces the old one; switching off removes it.
    region->setRect(QRectF(0, 0.5, 0.25, 0.5));
    // The old region was moved off the default just before, so finding the default rect again
    // proves a fresh object and not the old one handed back.
    auto* replaced = link->createMediaRelationAssignment();
    EXPECT_TRUE(region->isDeleted());
    EXPECT_EQ(dynamic_cast<MediaRelationAssignmentPicture*>(replaced)->rect(), QRectF(0.4, 0.4, 0.2, 0.2));
    link->setHasMediaRelationAssignment(false);
    EXPECT_FALSE(link->hasMediaRelationAssignment());
}

TEST_F(MediaContainerTest, SortingDatesComeFromTheLinkedRecords)
{
    MediaURL* link = m_person->createNewMediaURL();
    // No dated link: the medium has no date rather than a division by zero.
    EXPECT_FALSE(link->dateForSorting().isValid());
    EXPECT_TRUE(link->dateStringForSearching().isEmpty());

    addEvent(m_person, "_PersonEvent_Birth", QStringLiteral("1 JAN 1900"));
    const QDateTime birth = DateParser::dateFromString(QStringLiteral("1 JAN 1900"));
    MediaRelation* relation = link->findRelationToMediaContainer(m_person);
    // With a birth alone, the person's link takes that date as it is.
    EXPECT_EQ(relation->dateForSorting(), birth);
    addEvent(m_person, "_PersonEvent_Death", QStringLiteral("1 JAN 1950"));
    const QDateTime death = DateParser::dateFromString(QStringLiteral("1 JAN 1950"));
    // With birth and death the link's date is the midpoint. The span is 18262 days, and half of
    // it, 9131 days after 1 JAN 1900, is 1 JAN 1925.
    EXPECT_EQ(relation->dateForSorting(), birth.addMSecs(birth.msecsTo(death) / 2));

    // A source's date, then the mean of both links.
    auto* source = dynamic_cast<Source*>(context()->insertNewObjectForEntityForName(QStringLiteral("Source")));
    source->setValue(QStringLiteral("1 JAN 2000"), QStringLiteral("date"));
    MediaRelation* sourceLink = source->addMedia(link);
    const QDateTime sourceDate = DateParser::dateFromString(QStringLiteral("1 JAN 2000"));
    EXPECT_EQ(sourceLink->dateForSorting(), sourceDate);
    // The mean is taken over links, not over single dates: 1925 for the person and 2000 for the
    // source meet in mid-1962, while averaging 1900, 1950 and 2000 directly would give 1950.
    const QDateTime mean = relation->dateForSorting().addMSecs(relation->dateForSorting().msecsTo(sourceDate) / 2);
    // One millisecond of slack allows for halves being rounded differently depending on the order
    // of the averaging.
    EXPECT_LE(std::abs(link->dateForSorting().msecsTo(mean)), 1);

    // A person without dates gives none.
    auto* undated = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    EXPECT_FALSE(undated->addMedia(link)->dateForSorting().isValid());
}

TEST_F(MediaContainerTest, DescriptionsNameTitleAndRecords)
{
    MediaPicture* picture = m_person->createNewMediaPicture();
    picture->setTitle(QStringLiteral("Wedding"));
    auto* source = dynamic_cast<Source*>(context()->insertNewObjectForEntityForName(QStringLiteral("Source")));
    source->setValue(QStringLiteral("Census"), QStringLiteral("title"));
    source->addMedia(picture);
    const QString records = picture->objectDescriptionsForAllRelatedMediaContainers();
    // Records are joined with a comma in the order they were linked, so the source added last ends
    // the text.
    EXPECT_TRUE(records.endsWith(QStringLiteral(", ") + source->objectDescription())) << records.toStdString();
    EXPECT_EQ(picture->objectDescription(), QStringLiteral("Picture Wedding of ") + records);
    MediaURL* link = m_person->createNewMediaURL();
    // The two spaces are expected: with no title, the blanks on either side of it meet.
    EXPECT_TRUE(link->objectDescription().startsWith(QStringLiteral("Link  of"))) << link->objectDescription().toStdString();
}

TEST_F(MediaContainerTest, LargePicturesAreReducedOnlyWhenTheSettingIsOn)
{
    // Noise does not compress: 800 x 600 pixels make a PNG above 512 KB.
    QImage noise(800, 600, QImage::Format_RGB32);
    // The pixels differ from run to run here, which is fine because the checks look at sizes and
    // formats and not at colours.
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random->generate() | 0xff000000u);
    // The buffer receives BMP bytes, so a PNG signature in the result can only come from
    // re-encoding. Uncompressed, 800 x 600 pixels at three bytes each take about 1,440,000 bytes,
    // well above the 524,288 asserted below.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(noise.save(&buffer, "BMP"));
    ASSERT_GT(png.size(), 512 * 1024);

    // This has to run before the setting is switched on; until then even large data comes back
    // byte for byte.
    EXPECT_EQ(MediaContainer::checkIfPictureNeedsDownscaling(png), png);
    UserDefaults::standardUserDefaults().setInteger(1, QStringLiteral("reduceLargePictureSizesForMedia"));
    const QByteArray reduced = MediaContainer::checkIfPictureNeedsDownscaling(png);
    EXPECT_TRUE(reduced.startsWith("\x89PNG"));
    // At 800 x 600 the picture keeps its dimensions and just changes format.
    EXPECT_EQ(QImage::fromData(reduced).size(), QSize(800, 600));

    // scaled() ignores the aspect ratio by default, so the result is exactly 2400 x 600. The
    // longer side is then brought down to 1000 and the other follows: 600 * 1000 / 2400 = 250.
    const QImage wide = noise.scaled(2400, 600);
    QByteArray bmp;
    QBuffer wideBuffer(&bmp);
    wideBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(wide.save(&wideBuffer, "BMP"));
    EXPECT_EQ(QImage::fromData(MediaContainer::checkIfPictureNeedsDownscaling(bmp)).size(), QSize(1000, 250));
    // Small data is returned untouched even with the setting on, and although it is no picture at
    // all.
    const QByteArray small = QByteArray(100, 'x');
    EXPECT_EQ(MediaContainer::checkIfPictureNeedsDownscaling(small), small);
}

TEST_F(MediaContainerTest, PicturesOfOtherResolutionsShowOnePointPerPixel)
{
    QImage image = filledImage(300, 150, Qt::blue);
    // The unit is dots per metre: 11811 * 0.0254 is 300 dpi, and 2835 * 0.0254 further down is 72
    // dpi.
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(11811);
    QByteArray hiRes;
    QBuffer buffer(&hiRes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QByteArray converted = MediaContainer::removeDPIInformationFromImageData(hiRes);
    EXPECT_TRUE(converted.startsWith("\xff\xd8")) << "re-encoded as JPEG";
    // Just the resolution is dropped; the pixel dimensions survive the conversion.
    EXPECT_EQ(QImage::fromData(converted).size(), QSize(300, 150));

    image.setDotsPerMeterX(2835); // 72 dpi
    image.setDotsPerMeterY(2835);
    QByteArray screen;
    QBuffer screenBuffer(&screen);
    screenBuffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&screenBuffer, "PNG"));
    // Equal bytes show that data already at screen resolution is not encoded again, which would
    // cost quality. Data that cannot be decoded is passed through in the same way.
    EXPECT_EQ(MediaContainer::removeDPIInformationFromImageData(screen), screen);
    EXPECT_EQ(MediaContainer::removeDPIInformationFromImageData("no picture"), QByteArray("no picture"));
}

TEST_F(MediaContainerTest, PersonPictureIsTheBestPictureElseTheNoPictureIcon)
{
    const QImage icon = Person::noPicturePresentPicture();
    ASSERT_FALSE(icon.isNull());
    // The icon comes back at its own size; the requested 90 x 100 does not apply to it.
    EXPECT_EQ(m_person->defaultPictureWithSize(90, 100), icon);
    // Media that are not pictures leave the icon.
    m_person->createNewMediaURLWithPath(QStringLiteral("https://example.org/"));
    EXPECT_EQ(m_person->defaultSmallPersonPicture(), icon);

    ASSERT_NE(m_person->createNewMediaPictureWithPath(pngFile(QStringLiteral("portrait.png"), 200, 100)), nullptr);
    const QImage picture = m_person->defaultPictureWithSize(90, 100);
    // The picture is fitted into the box with its proportions kept: the smaller of 90 / 200 and
    // 100 / 100 is 0.45, which gives 90 x 45. The small version follows the same rule with a
    // longer side of 64.
    EXPECT_EQ(picture.size(), QSize(90, 45));
    EXPECT_EQ(QColor(picture.pixel(45, 22)), QColor(Qt::green));
    EXPECT_EQ(m_person->defaultSmallPersonPicture().size(), QSize(64, 32));
}

} // namespace
