/*
 * Checks the players and views that show a sound, a link or a PDF. The two rules without widgets,
 * time text and link address, run as plain tables of input and expected text. The pane tests share
 * one path: give a person a medium, process the pending changes, open the medium and fetch the
 * pane's sub view by its class name. The sound test skips itself where the machine has no audio
 * output or cannot load a WAV file. Reasons and answers queued through static test hooks must be
 * set before the step that uses them.
 */
#include "MediaTestSupport.h"

#include "media/players/EditMediaPlayers.h"
#include "media/MediaPanels.h"

#include <QPdfDocument>

#include "editing/EditingSupport.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaURL.h"
#include "model/Person.h"

#include <QAudioDevice>
#include <QLabel>
#include <QDataStream>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

namespace {

// Milliseconds are cut down to whole seconds, so 999 still reads 00:00. Minutes do not roll over
// into hours: 6000000 ms are 6000 seconds, shown as 100:00. A negative position reads as zero.
TEST(MediaPlayerTextTest, TimesShowWholeMinutesAndSeconds)
{
    const struct
    {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "00:00"}, {999, "00:00"}, {1000, "00:01"}, {65000, "01:05"}, {185000, "03:05"}, {6000000, "100:00"}, {-5, "00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(MediaPlayerText::timeString(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// Text without a scheme gets http, and blanks around it are dropped. The case
// example.org:8080/page matters because a URL parser can take the part before the colon for a
// scheme; here it has to stay host and port.
TEST(LinkRuleTest, WebLinksLoadAndOtherSchemesAreRefused)
{
    const struct
    {
        const char* text;
        const char* url; // empty: refused
    } cases[] = {
        {"http://example.org/a", "http://example.org/a"},
        {"HTTPS://Example.org/b", "https://example.org/b"},
        {"https://x.org", "https://x.org"},
        {"example.org", "http://example.org"},
        {"example.org:8080/page", "http://example.org:8080/page"},
        {"  www.example.org  ", "http://www.example.org"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"mailto:anna@example.org", ""},
        {"genorra-report://page", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditMediaURLPane_WebView::linkURLForText(QString::fromLatin1(c.text)).toString(), QString::fromLatin1(c.url))
            << c.text;
}

// A silent 16-bit mono WAV of the given length.
QByteArray wav(int seconds)
{
    const int rate = 8000;
    // One channel of two-byte samples: 185 seconds give 8000 * 2 * 185 = 2960000 bytes.
    const quint32 dataSize = quint32(rate * 2 * seconds);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw writes keep the four letters bare; streaming a char pointer with << would put a length
    // in front of them.
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    out << quint32(36 + dataSize);
    out.writeRawData("WAVEfmt ", 8);
    // In order: chunk length, PCM format, one channel, sample rate, bytes per second, bytes per
    // sample frame, bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataSize;
    // Zero is silence in signed 16-bit samples. They are appended to the array behind the stream's
    // back, so nothing may be streamed after this.
    bytes.append(QByteArray(int(dataSize), '\0'));
    return bytes;
}

class MediaPlayersTest : public MediaTest
{
};

// A medium created without a file still gets its player view, but with nothing to operate: buttons
// and slider are off and both times read zero.
TEST_F(MediaPlayersTest, MissingSoundFileLeavesTheDisabledPlayer)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaAudio* audio = anna->createNewMediaAudio();
    context()->processPendingChanges();
    open(audio);
    auto* player = subView<EditMediaAudioPane_Audio>("EditMediaAudioPane_Audio");
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->playButton()->isEnabled());
    EXPECT_FALSE(player->stopButton()->isEnabled());
    EXPECT_FALSE(player->timeSlider()->isEnabled());
    EXPECT_EQ(player->endTimeTextField()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(player->currentTimeTextField()->text(), QStringLiteral("00:00"));
    EXPECT_TRUE(player->isUpdating());
    shoot(&m_window, QStringLiteral("media_audio_pane"));
}

// Needs real playback, so both preconditions, an output device and a backend that loads the file,
// end in a skip and not in a failure.
TEST_F(MediaPlayersTest, SoundShowsItsLengthSeeksAndStopsWhenThePaneCloses)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output device: playback cannot be tried here";
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaAudio* audio = anna->createNewMediaAudioWithPath(writeFile(QStringLiteral("song.wav"), wav(185)));
    ASSERT_NE(audio, nullptr);
    context()->processPendingChanges();
    open(audio);
    auto* player = subView<EditMediaAudioPane_Audio>("EditMediaAudioPane_Audio");
    ASSERT_NE(player, nullptr);
    // Loading finishes in the event loop. This waits at most 50 * 100 ms = 5 seconds and goes on
    // as soon as the sound is loaded.
    for (int i = 0; i < 50 && !player->isLoaded(); ++i)
        QTest::qWait(100);
    if (!player->isLoaded())
        GTEST_SKIP() << "the media backend could not open a WAV file here";
    EXPECT_EQ(player->endTimeTextField()->text(), QStringLiteral("03:05"));
    // The slider is marked as held, as during a drag, while the handler gets the new position.
    // 65000 ms must then show as 01:05 although nothing plays yet.
    player->timeSlider()->setSliderDown(true);
    player->timeSlider()->setValue(65000);
    player->timeSliderChanged(65000);
    EXPECT_EQ(player->currentTimeTextField()->text(), QStringLiteral("01:05"));
    player->timeSlider()->setSliderDown(false);
    player->play();
    EXPECT_TRUE(player->stopButton()->isEnabled());
    QMediaPlayer* movie = player->movie();
    ASSERT_NE(movie, nullptr);
    // Gathered from the signal, so that the check after the flush needs no access to the movie,
    // whose pane has been closed by then.
    QList<QMediaPlayer::PlaybackState> states;
    QObject::connect(movie, &QMediaPlayer::playbackStateChanged, &m_window,
                     [&states](QMediaPlayer::PlaybackState state) { states.append(state); });
    m_controller.flushAllPanes();
    settle();
    // Guards the next line: last() must not be called on an empty list, and without a state change
    // nothing would be proved.
    ASSERT_FALSE(states.isEmpty());
    EXPECT_NE(states.last(), QMediaPlayer::PlayingState);
}

TEST_F(MediaPlayersTest, ALinkWhoseWebEngineRefusesSaysWhyAndStillOpensInTheBrowser)
{
    const QString reason = EditingSupport::appString(QStringLiteral("_WebView_WebEngineRefusesRoot"));
    // A leading underscore would mean that the key came back in place of a text.
    ASSERT_FALSE(reason.startsWith(u'_'));
    // Has to be set before the link is opened, since the pane decides then whether it builds a web
    // view.
    WebEngineStartCheck::setReasonForTesting(reason);
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaURL* link = anna->createNewMediaURLWithPath(QStringLiteral("https://example.org/anna"));
    ASSERT_NE(link, nullptr);
    context()->processPendingChanges();
    open(link);
    auto* page = subView<EditMediaURLPane_WebView>("EditMediaURLPane_WebView");
    // Cleared before the assertion on the page, because a failed ASSERT leaves the test at once
    // and the reason would stay set for later ones.
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_TRUE(m_window.findChildren<QWebEngineView*>().isEmpty());
    auto* label = m_window.findChild<QLabel*>(QStringLiteral("webEngineRefusedReason"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), reason);
    EXPECT_TRUE(label->isVisible());
    page->loadPage(); // a changed address reaches no engine
    shoot(&m_window, QStringLiteral("media_link_engine_refused"));
}

TEST_F(MediaPlayersTest, SavedPdfIsByteIdenticalAndFailuresAreReported)
{
    const QString source = m_dir.filePath(QStringLiteral("register.pdf"));
    {
        // Painter and writer live in this block only. The painter is destroyed first, then the
        // writer, so the file is finished before it is imported.
        QPdfWriter writer(source);
        QPainter painter(&writer);
        painter.drawText(100, 100, QStringLiteral("Parish register, page 1"));
        writer.newPage();
        painter.drawText(100, 100, QStringLiteral("page 2"));
    }
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    MediaPDF* pdf = anna->createNewMediaPDFWithPath(source);
    ASSERT_NE(pdf, nullptr);
    context()->processPendingChanges();
    open(pdf);
    auto* view = subView<EditMediaPDFPane_PDF>("EditMediaPDFPane_PDF");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->document()->pageCount(), 2);
    view->previousPage();
    EXPECT_EQ(view->currentPage(), 0);
    // Pages count from 0. Two steps forward from page 0 of two pages must stop at index 1, just as
    // the step back above stopped at 0.
    view->nextPage();
    view->nextPage();
    EXPECT_EQ(view->currentPage(), 1);
    const double zoom = view->zoomFactor();
    view->magnifyPlus();
    EXPECT_GT(view->zoomFactor(), zoom);
    // Saved onto a link: the link is replaced, never the file it leads to.
    const QString victim = m_dir.filePath(QStringLiteral("thesis.odt"));
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    const QString target = m_dir.filePath(QStringLiteral("copy"));
    // The link sits at the name the save will use, since the chosen name has no suffix and .pdf is
    // added to it.
    ASSERT_TRUE(QFile::link(victim, target + QStringLiteral(".pdf")));
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{{1, {target}}});
    view->saveAsFile();
    QFile saved(target + QStringLiteral(".pdf"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), pdf->pdfData());
    // Reading the saved copy alone could not tell the cases apart: had the data been written
    // through the link, that comparison would pass too. Only the untouched thesis shows that the
    // link itself was replaced.
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
    EditingSupport::setNextAnswers({1000});
    // The folder "missing" does not exist, so writing fails: the method returns false and puts up
    // one alert, answered by the queued 1000.
    EXPECT_FALSE(view->saveAsFileDidEnd(1, m_dir.filePath(QStringLiteral("missing/folder.pdf"))));
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    shoot(&m_window, QStringLiteral("media_pdf_pane"));
}

} // namespace
