/*
 * Checks the import of movies and PDF documents, from files and from raw data. Readable movies
 * must come out converted, with a poster as thumbnail, while unreadable input must be kept byte
 * for byte without one. The input is generated by MediaSamples or written as plain text into the
 * scratch folder. After the movie imports the tests also look for temporary files left behind.
 */
#include "model/MediaPDF.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"
#include "model/MediaVideo_Movie_p.h"

#include "MediaTestSupport.h"

#include <QPdfDocument>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Gives these tests a suite name of their own; all set-up comes from MediaTest.
class MediaVideoPDFTest : public MediaTest
{
};

// The codecs of a movie file's streams.
QList<AVCodecID> streamCodecs(const QString& path)
{
    QList<AVCodecID> codecs;
    AVFormatContext* context = nullptr;
    const QByteArray name = QFile::encodeName(path);
    // On failure FFmpeg frees the context itself, so returning here leaks nothing. The empty list
    // then fails the caller's comparison.
    if (avformat_open_input(&context, name.constData(), nullptr, nullptr) < 0)
        return codecs;
    // Reads into the file to complete the stream parameters, which the header alone may not
    // provide.
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i)
            codecs.append(context->streams[i]->codecpar->codec_id);
    }
    avformat_close_input(&context);
    return codecs;
}

TEST_F(MediaVideoPDFTest, MoviesAreConvertedWithAPoster)
{
    const QString clip = inputPath(QStringLiteral("Holiday 1998.avi"));
    // 160 x 120 has the shape 4:3, from which the thumbnail sizes below follow.
    ASSERT_TRUE(MediaSamples::writeMovie(clip, 160, 120, 8));
    Error error;
    MediaVideo* video = m_person->createNewMediaVideoWithPath(clip, &error);
    ASSERT_NE(video, nullptr) << error.localizedDescription().toStdString();
    EXPECT_EQ(video->title(), QStringLiteral("Holiday 1998"));
    EXPECT_TRUE(video->videoFileIdentifier().startsWith(QStringLiteral("movies/")));
    EXPECT_TRUE(video->videoFileIdentifier().endsWith(QStringLiteral(".m4v")));
    EXPECT_EQ(video->fileNameForName(QStringLiteral("x")), QStringLiteral("x.m4v"));
    EXPECT_FALSE(video->isEmpty());

    const QList<AVCodecID> codecs = streamCodecs(video->videoFilePath().toLocalFile());
    // The expected codec follows the encoder that VideoMovie picked, since not every FFmpeg build
    // includes libx264.
    const AVCodecID expectedVideo = VideoMovie::videoEncoderName() == QLatin1String("libx264") ? AV_CODEC_ID_H264
                                                                                              : AV_CODEC_ID_MPEG4;
    // Compares the order as well: the video stream comes first, then the sound, which was PCM in
    // the source.
    EXPECT_EQ(codecs, (QList<AVCodecID>{expectedVideo, AV_CODEC_ID_AAC}));

    // 160 x 120 enlarged by 2.4 gives 384 x 288.
    EXPECT_EQ(video->thumbnail().size(), QSize(384, 288));
    EXPECT_EQ(video->icon().size(), QSize(384, 288));
    EXPECT_EQ(video->createCGImageForThumbnailFittingInSize(QSizeF(64, 64)).size(), QSize(64, 48));
    // The conversion must have cleaned up by the time the import returns. The message lists the
    // paths that remain.
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty()) << leftoverTemporaryFiles().join(u' ').toStdString();

    // Movies handed over as data (as the importers do) are converted too.
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Raw data has no file name, so the extension is passed along. The identifier checked next
    // must still end in .m4v, not .avi.
    ASSERT_TRUE(video->setVideoData(file.readAll(), QStringLiteral("avi")));
    EXPECT_TRUE(video->videoFileIdentifier().endsWith(QStringLiteral(".m4v")));
    EXPECT_FALSE(video->thumbnailFileIdentifier().isEmpty());
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    const QString exported = m_dir.filePath(QStringLiteral("out.m4v"));
    EXPECT_TRUE(video->saveToPath(exported));
    EXPECT_EQ(QFileInfo(exported).size(), QFileInfo(video->videoFilePath().toLocalFile()).size());
}

TEST_F(MediaVideoPDFTest, AFileThatIsNoMovieIsKeptAsItCame)
{
    const QString path = writeFile(QStringLiteral("Broken.mov"), QByteArray("this is not a movie"));
    // Failing to convert does not fail the import: the object is created and keeps the original
    // extension and bytes.
    MediaVideo* video = m_person->createNewMediaVideoWithPath(path);
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->videoFileIdentifier().endsWith(QStringLiteral(".mov")));
    EXPECT_EQ(video->videoData(), QByteArray("this is not a movie"));
    EXPECT_TRUE(video->thumbnailFileIdentifier().isEmpty());
    EXPECT_TRUE(video->thumbnail().isNull());
    EXPECT_FALSE(video->icon().isNull()) << "the movie icon stands in";
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());

    // No extension is given this time, and the stored file still ends in .mov.
    ASSERT_TRUE(video->setVideoData(QByteArray("still no movie")));
    EXPECT_TRUE(video->videoFileIdentifier().endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(leftoverTemporaryFiles().isEmpty());
}

TEST_F(MediaVideoPDFTest, PDFsShowTheirFirstPage)
{
    const QString path = inputPath(QStringLiteral("Certificate.pdf"));
    // Two pages in different colours, so that the thumbnail shows which page it was made from.
    ASSERT_TRUE(MediaSamples::writePDF(path, 2));
    MediaPDF* pdf = m_person->createNewMediaPDFWithPath(path);
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(pdf->title(), QStringLiteral("Certificate"));
    EXPECT_TRUE(pdf->pdfFileIdentifier().startsWith(QStringLiteral("pdfs/")));
    EXPECT_EQ(pdf->fileNameForName(QStringLiteral("x")), QStringLiteral("x.pdf"));

    QPdfDocument document;
    ASSERT_EQ(document.load(path), QPdfDocument::Error::None);
    // The expected size is read from the document rather than written down here. An A6 page
    // measures about 298 x 420 points, and the thumbnail has one pixel per point.
    const QSizeF page = document.pagePointSize(0);
    const QImage thumbnail = pdf->thumbnail();
    EXPECT_EQ(thumbnail.size(), QSize(qRound(page.width()), qRound(page.height())));
    // Page one is red and page two blue, so red in the middle proves that the first page was
    // rendered.
    EXPECT_EQ(QColor(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)), QColor(Qt::red));
    EXPECT_EQ(pdf->picture().size(), thumbnail.size());
    EXPECT_FALSE(pdf->icon().isNull());

    // Data goes the same way; a document that cannot be read is kept without a thumbnail.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(pdf->importPDFFromData(file.readAll()));
    EXPECT_FALSE(pdf->thumbnailFileIdentifier().isEmpty());
    // The PDF had a thumbnail until now. Replacing its data with something unreadable must succeed
    // and also drop that thumbnail, or it would show a document that is gone.
    ASSERT_TRUE(pdf->importPDFFromData("%PDF-1.4 broken"));
    EXPECT_TRUE(pdf->thumbnailFileIdentifier().isEmpty());
    EXPECT_TRUE(pdf->thumbnail().isNull());
    EXPECT_EQ(pdf->pdfData(), QByteArray("%PDF-1.4 broken"));
}

} // namespace
