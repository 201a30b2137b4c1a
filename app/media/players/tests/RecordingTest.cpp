/*
 * Checks recording from the countdown to the stored medium without real devices or real waiting.
 * The view tests call tick() by hand, the status view with a clock the test moves. The sheet tests
 * install a factory for FakeBackend, whose static fields decide which devices exist and whether a
 * recording fails. A sheet is opened, told to record or take a snapshot, pushed past its countdown
 * by a direct timeElapsed(), and then saved or closed. As backend fields, factory and fade time
 * are static, the fixture sets them up and puts factory and fade time back.
 */
#include "MediaTestSupport.h"

#include "media/AddMediaController.h"
#include "media/players/RecordSheets.h"
#include "media/players/RecordingBackend.h"
#include "media/players/RecordingViews.h"
#include "panes/AppImages.h"

#include "editing/EditingSupport.h"

#include "foundation/Paths.h"

#include "model/MediaAudio.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDataStream>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSet>
#include <QTest>

namespace {

// Drives one view through its whole life: countdown, recording time, blinking light and spinner.
// The clock lambda reads the local variable now, so time moves only where the test adds to it.
TEST(RecordStatusViewTest, CountsDownThreeTwoOneAndCallsOnceThenCountsTime)
{
    RecordStatusView view;
    QLabel field;
    qint64 now = 0;
    int elapsed = 0;
    view.setClockForTesting([&now] { return now; });
    view.setTextFieldToShowRecordingTime(&field);
    view.setDelegate([&elapsed] { ++elapsed; });
    view.startTimerAndCallDelegateWhenReady();
    QList<int> digits;
    // The 3.6 seconds run past the end of the three-second countdown, so the later ticks would
    // show a delegate that is called again.
    for (int step = 0; step < 120; ++step) { // 30 ms steps: 3.6 s
        view.tick();
        // A digit is noted when it differs from the one before, and 0 is left out. One that came
        // back later would be listed twice and break the comparison.
        if (view.countdownNumber() > 0 && (digits.isEmpty() || digits.last() != view.countdownNumber()))
            digits.append(view.countdownNumber());
        now += 30;
    }
    EXPECT_EQ(digits, (QList<int>{3, 2, 1}));
    EXPECT_EQ(elapsed, 1);
    // Recording time: 00:00 at first, 00:01 after a second, 01:05 after 65 seconds.
    const struct
    {
        float timeLeft;
        const char* text;
    } cases[] = {{-0.2f, "00:00"}, {-1.0f, "00:01"}, {-65.4f, "01:05"}, {-600.0f, "10:00"}};
    // Below zero, timeLeft is the time recorded so far with its sign turned. Fractions are
    // dropped: -65.4 is 65 whole seconds, hence 01:05.
    for (const auto& c : cases)
        EXPECT_EQ(RecordStatusView::elapsedText(c.timeLeft), QString::fromLatin1(c.text));
    view.tick();
    EXPECT_FALSE(field.text().isEmpty());

    // The light is its two pictures, bright red when on and dark when off, toggling while recording.
    view.resize(40, 40);
    // Makes the view paint its background colour, which the expected picture below is filled with
    // as well.
    view.setAutoFillBackground(true);
    now += 1000; // past the first second, in which the light fades in
    view.tick();
    QSet<bool> seen;
    // 40 steps of 30 ms cover 1.2 seconds. The light changes about every 0.32 seconds, so both
    // states turn up well before the limit.
    for (int step = 0; step < 40 && seen.size() < 2; ++step) {
        now += 30;
        view.tick();
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor centre = shot.pixelColor(20, 20);
        // No tick lies between the grab and this call, so the state belongs to the picture just
        // taken.
        const bool on = view.recordingLightOn();
        seen.insert(on);
        // What the view shows is the light's picture for its state, fitted into the view.
        QImage expected(shot.size(), QImage::Format_RGB32);
        expected.fill(view.palette().color(view.backgroundRole()));
        {
            QPainter painter(&expected);
            const QString name = on ? QStringLiteral("RecordingLightOn.png") : QStringLiteral("RecordingLightOff.png");
            // The light is fitted into the 40 by 40 view with a border of 4 on each side, which
            // leaves 32 by 32.
            painter.drawPixmap(QRect(4, 4, 32, 32), AppImages::iconNamed(name).pixmap(QSize(32, 32)));
        }
        int differing = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor a = shot.pixelColor(x, y);
                const QColor b = expected.pixelColor(x, y);
                // The sum is compared before it is added: a pixel counts as 1 when its three
                // channel differences together exceed 24, otherwise as 0.
                differing += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24;
            }
        // One pixel in fifty may differ, for smoothed edges. In a 40 by 40 shot fewer than 32 are
        // allowed.
        EXPECT_LT(differing, shot.width() * shot.height() / 50) << step;
        if (on)
            EXPECT_TRUE(centre.red() > 200 && centre.green() < 140) << step << " " << centre.name().toStdString();
        else
            EXPECT_TRUE(centre.red() < 150 && centre.red() > centre.blue() + 30) << step << " " << centre.name().toStdString();
    }
    EXPECT_EQ(seen.size(), 2);
    // Finishing stops the timer and shows the spinner in one call; hiding it removes the spinner
    // again.
    view.stopAndDisplayIntermediateProgressIndicator();
    EXPECT_TRUE(view.showsSpinner());
    EXPECT_FALSE(view.isRunning());
    view.hideIntermediateProgressIndicator();
    EXPECT_FALSE(view.showsSpinner());
}

TEST(RecordLevelMeterTest, LevelsLightTheSegments)
{
    // With a maximum of 50 the channels become 0 and 40, mean 20. Without channels the previous
    // level, 7, comes back, which avoids dividing by zero.
    EXPECT_FLOAT_EQ(RecordLevelMeter::levelForChannels({-50.0f, -10.0f}, 50, 0), 20.0f);
    EXPECT_FLOAT_EQ(RecordLevelMeter::levelForChannels({}, 50, 7.0f), 7.0f);
    RecordLevelMeter meter;
    meter.setConnectionToMonitor([] { return QList<float>{-50.0f, -10.0f}; });
    EXPECT_TRUE(meter.isMonitoring());
    meter.tick();
    EXPECT_FLOAT_EQ(meter.currentLevel(), 20.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(meter.litAmount(i), 1.0f) << i;
    // Twelve segments share 50, about 4.17 each. Level 20 covers 20 * 12 / 50 = 4.8 of them: four
    // in full, the fifth to 0.8, the rest dark.
    EXPECT_NEAR(meter.litAmount(4), 0.8f, 1e-5);
    for (int i = 5; i < 12; ++i)
        EXPECT_FLOAT_EQ(meter.litAmount(i), 0.0f) << i;
    // An empty function ends the polling, so the timer runs only while there is something to ask.
    meter.setConnectionToMonitor(nullptr);
    EXPECT_FALSE(meter.isMonitoring());
}

// Devices as a test wants them; a recording writes a small file.
class FakeBackend : public RecordingBackend
{
public:
    // Static because the sheet's backend is made by the factory and the test holds no pointer to
    // it. The values carry over between tests unless they are set again.
    static inline bool camera = true;
    static inline bool microphone = true;
    static inline QString failure;
    static inline FakeBackend* last = nullptr;
    FakeBackend() { last = this; }
    ~FakeBackend() override
    {
        if (last == this)
            last = nullptr;
    }
    bool hasCamera() const override { return camera; }
    bool hasMicrophone() const override { return microphone; }
    bool startSession(bool, bool, QWidget*) override { return true; }
    void stopSession() override {}
    // The file is complete as soon as recording starts, so a test can look for it on disk without
    // waiting.
    void startRecording(const QString& path) override
    {
        m_path = path;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(wavBytes());
    }
    // Reports within the call, without the event loop, and hands over the path even when a failure
    // text is set.
    void stopRecording() override
    {
        if (finished)
            finished(m_path, failure);
    }
    QImage latestFrame() const override
    {
        // How white the window was when the picture was taken (-1: no flash running).
        whitenessAtCapture = -1;
        // The backend does not know the window, so it looks through all widgets of the application
        // for a running flash.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* flash = qobject_cast<ScreenFlash*>(w))
                whitenessAtCapture = flash->whiteness();
        QImage frame(QSize(32, 24), QImage::Format_RGB32);
        frame.fill(Qt::darkRed);
        return frame;
    }
    QList<float> audioLevels() const override { return {-20.0f}; }
    static QByteArray wavBytes()
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        out.writeRawData("RIFF", 4);
        // Same header as a real file: 36 bytes plus 1600 of samples, which at 16000 bytes a second
        // last 0.1 seconds.
        out << quint32(36 + 1600);
        out.writeRawData("WAVEfmt ", 8);
        out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
        out.writeRawData("data", 4);
        out << quint32(1600);
        bytes.append(QByteArray(1600, '\0'));
        return bytes;
    }

    static inline double whitenessAtCapture = -1;

private:
    QString m_path;
};

class RecordingTest : public MediaTest
{
protected:
    // Device flags and failure text are reset here, so a test starts from working devices whatever
    // the one before left. The factory must be in place before a sheet asks for a backend.
    void SetUp() override
    {
        MediaTest::SetUp();
        FakeBackend::camera = true;
        FakeBackend::microphone = true;
        FakeBackend::failure.clear();
        RecordingBackend::setFactory([] { return std::make_unique<FakeBackend>(); });
        // With no fade the picture is taken at once and tests need not wait for it.
        ScreenFlash::setFadeMillisecondsForTesting(0);
        anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    }
    void TearDown() override
    {
        // Back to the usual 0.3 seconds each way; the setting is static and would reach other
        // fixtures.
        ScreenFlash::setFadeMillisecondsForTesting(300);
        RecordingBackend::setFactory(nullptr);
        MediaTest::TearDown();
    }
    // Opens the sheet, runs the countdown and records.
    RecordSheet* startRecording(RecordSheet::Kind kind, QList<BaseMedia*>* added)
    {
        auto* sheet = new RecordSheet(kind);
        sheet->setDelegate([added](BaseMedia* media) { added->append(media); });
        EXPECT_TRUE(sheet->openSheetWithSheetWindow(&m_window, anna));
        sheet->record();
        // Called directly in place of waiting for the countdown; this is the point where the
        // backend starts to write its file.
        sheet->timeElapsed();
        return sheet;
    }
    Person* anna = nullptr;
};

TEST_F(RecordingTest, SavedSoundBecomesAMediumAndItsFileGoes)
{
    QList<BaseMedia*> added;
    RecordSheet* sheet = startRecording(RecordSheet::Audio, &added);
    // Copied before saving, so the check for the file afterwards needs nothing from the sheet.
    const QString path = sheet->recordingPath();
    EXPECT_TRUE(path.startsWith(Paths::privateTemporaryFolder()));
    EXPECT_FALSE(path.startsWith(QStringLiteral("/tmp/GenorraTempMov")));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(sheet->saveButton()->isEnabled());
    // Saving stops the backend, which reports the finished file. The medium is made from it, and
    // the temporary file must be gone once the event loop has settled.
    sheet->save();
    settle();
    ASSERT_EQ(added.size(), 1);
    auto* audio = dynamic_cast<MediaAudio*>(added.first());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->title(), EditingSupport::appString(QStringLiteral("_RecordAudioSheet_NewRecordingTitle")));
    EXPECT_EQ(anna->mediaRelations().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(RecordingTest, ErrorsAndCancelAddNothingAndLeaveNoFile)
{
    QList<BaseMedia*> added;
    // The backend reads this text when it is stopped, so it has to be set before save().
    FakeBackend::failure = QStringLiteral("device lost");
    EditingSupport::setNextAnswers({1000});
    RecordSheet* failing = startRecording(RecordSheet::Video, &added);
    const QString failedPath = failing->recordingPath();
    failing->save();
    settle();
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_FALSE(QFileInfo::exists(failedPath));

    FakeBackend::failure.clear();
    RecordSheet* cancelled = startRecording(RecordSheet::Audio, &added);
    const QString cancelledPath = cancelled->recordingPath();
    // Closing without saving is the cancel path: no medium, no relation, no file and, unlike a
    // failure, no alert expected.
    cancelled->close();
    settle();
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(anna->mediaRelations().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(cancelledPath));
}

TEST_F(RecordingTest, MissingDevicesShowTheAlertAndOpenNothing)
{
    FakeBackend::camera = false;
    FakeBackend::microphone = false;
    // One answer for each of the three kinds, since each refused sheet shows its own alert.
    EditingSupport::setNextAnswers({1000, 1000, 1000});
    for (RecordSheet::Kind kind : {RecordSheet::Picture, RecordSheet::Video, RecordSheet::Audio}) {
        RecordSheet sheet(kind);
        EXPECT_FALSE(sheet.openSheetWithSheetWindow(&m_window, anna));
    }
    EXPECT_EQ(EditingSupport::questionsAsked(), 3);
    EXPECT_TRUE(anna->mediaRelations().isEmpty());
}

// No delegate is set here. The picture still has to reach the person, and a discarded one must not
// be stored beside it.
TEST_F(RecordingTest, SnapshotReachesTheRecordWithoutNotification)
{
    auto* sheet = new RecordSheet(RecordSheet::Picture);
    ASSERT_TRUE(sheet->openSheetWithSheetWindow(&m_window, anna));
    sheet->takeSnapshot();
    // The sheet flashes white; the picture is taken at the peak and shows when the white fades.
    ScreenFlash::setFadeMillisecondsForTesting(150);
    QDialog* window = sheet->sheet();
    ASSERT_NE(window, nullptr);
    window->show();
    sheet->timeElapsed();
    // With a fade of 150 ms the white peak is still ahead when timeElapsed() returns, so there is
    // no picture yet.
    EXPECT_FALSE(sheet->hasSnapshot());
    ASSERT_NE(window->findChild<ScreenFlash*>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->hasSnapshot(); }, TestSupport::HangGuardMs));
    // Exactly 1.0: the backend was asked for its frame at full white, not shortly before or after.
    EXPECT_DOUBLE_EQ(FakeBackend::whitenessAtCapture, 1.0);
    // The flash widget removes itself after fading back; the next snapshot starts only when it is
    // gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<ScreenFlash*>() == nullptr; }, TestSupport::HangGuardMs));
    ScreenFlash::setFadeMillisecondsForTesting(0);
    sheet->discardSnapshot();
    EXPECT_FALSE(sheet->hasSnapshot());
    // The second snapshot, now without a fade, is there at once. It alone is saved, so one
    // relation is expected.
    sheet->timeElapsed();
    sheet->save();
    settle();
    ASSERT_EQ(anna->mediaRelations().size(), 1);
    auto* picture = dynamic_cast<MediaPicture*>(anna->allMedia().first());
    ASSERT_NE(picture, nullptr);
    // The size of the frame the backend hands out, so the picture was stored unscaled.
    EXPECT_EQ(picture->picture().size(), QSize(32, 24));
}

} // namespace
