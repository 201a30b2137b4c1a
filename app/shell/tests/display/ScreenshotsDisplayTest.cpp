// What a user sees, under a real X server: the program's first window, a progress window and a sheet.
#include "../ShellTestSupport.h"
#include "TestSupport.h"

#include "panes/NibCache.h"
#include "shell/BaseSheet.h"
#include "shell/ProgressWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

QString artifact(const QString& name)
{
    // mkpath also succeeds when the folder already exists, so callers can save straight to the
    // returned path.
    QDir().mkpath(QStringLiteral(SHELL_ARTIFACTS_DIR));
    return QStringLiteral(SHELL_ARTIFACTS_DIR "/") + name;
}

// Pixels that differ from the most common colour: a blank screen has none.
int nonBackgroundPixels(const QImage& image)
{
    // The top-left pixel stands for the background. The image must not be null, or there is no
    // pixel to read.
    const QRgb background = image.pixel(0, 0);
    int count = 0;
    // Looks at every fourth pixel in both directions, about one in sixteen: a 700 x 500 image
    // gives 175 x 125 = 21875 samples. The limits the tests compare with count samples, not
    // pixels.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            count += image.pixel(x, y) != background;
    return count;
}

class ScreenshotsTest : public ShellTest
{
};

TEST_F(ScreenshotsTest, TheProgramsFirstWindow)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // The XDG rules want the runtime folder to belong to the user alone, hence the owner-only
    // permissions set on it next.
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Home, settings, data and cache all lie in the temporary folder, so the program starts
    // without the user's own files and leaves nothing behind in them.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    const QString marker = home.filePath(QStringLiteral("painted"));
    env.insert(QStringLiteral("GENORRA_STARTUP_MARKER"), marker);
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the real program on the X server
    QProcess genorra;
    genorra.setProcessEnvironment(env);
    genorra.start(QStringLiteral(GENORRA_BINARY), {});
    ASSERT_TRUE(genorra.waitForStarted(TestSupport::HangGuardMs));
    QElapsedTimer clock;
    clock.start();
    // Ends at the marker, after 30 seconds, or as soon as the program exits, so a crash at startup
    // does not use up the whole wait. qWait runs the event loop, which keeps the process state
    // current.
    while (!QFile::exists(marker) && clock.elapsed() < 30000 && genorra.state() == QProcess::Running)
        QTest::qWait(50);
    // EXPECT and not ASSERT: the test must go on to the picture and to ending the program.
    EXPECT_TRUE(QFile::exists(marker)) << genorra.readAllStandardError().toStdString();
    QTest::qWait(300);
    const QString shot = artifact(QStringLiteral("genorra-first-window.png"));
    // A picture from an earlier run would otherwise pass for this one if the grabber failed to
    // write its file.
    QFile::remove(shot);
    QProcess grabber;
    grabber.setProcessEnvironment(env);
    grabber.start(QStringLiteral(SCREEN_GRABBER), {shot});
    EXPECT_TRUE(grabber.waitForFinished(TestSupport::HangGuardMs));
    const QImage screen(shot);
    // The program is ended before the assertion on the picture, because a failed ASSERT leaves the
    // test at once. It gets 5 seconds to quit by itself before it is killed.
    genorra.terminate();
    if (!genorra.waitForFinished(5000)) {
        genorra.kill();
        genorra.waitForFinished();
    }
    // Also guards the pixel count below, which needs a readable image.
    ASSERT_FALSE(screen.isNull()) << grabber.readAllStandardError().toStdString();
    EXPECT_GT(nonBackgroundPixels(screen), 200);
}

TEST_F(ScreenshotsTest, AProgressWindowAndATitledSheet)
{
    QMainWindow window;
    window.resize(700, 500);
    window.setCentralWidget(new QLabel(QStringLiteral("Family database")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, TestSupport::HangGuardMs));

    ProgressWindow progress;
    progress.setHeadlineTextString(QStringLiteral("Importing the GEDCOM file"));
    progress.setInformativeTextString(QStringLiteral("Smith.ged"));
    progress.setProgressTextUnderIndicator(QStringLiteral("1,200 of 2,400 persons"));
    progress.open();
    progress.setProgress(50);
    const QImage progressImage = progress.progressWindow()->grab().toImage();
    EXPECT_TRUE(progressImage.save(artifact(QStringLiteral("progress-window.png"))));
    EXPECT_GT(nonBackgroundPixels(progressImage), 50);
    progress.close();

    // The name must equal what Sheet::nibName() returns, and the registration has to come before
    // the sheet is created.
    NibCache::registerNib(QStringLiteral("ScreenshotSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(420, 220);
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new QLabel(QStringLiteral("The standard labels of this database:")));
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(420, 40);
        return QList<QObject*>{content, bar};
    });
    class Sheet : public BaseSheet
    {
    public:
        // Called here and not in the base constructor, since virtual calls reach the overrides
        // below only once construction has got to Sheet.
        Sheet() { initSheet(); }
        QString nibName() const override { return QStringLiteral("ScreenshotSheet"); }
        QString titleForHeader() const override { return QStringLiteral("Labels"); }
    };
    auto* sheet = new Sheet;
    ASSERT_TRUE(sheet->openAsSheetModalForWindow(&window));
    QPointer<QDialog> dialog = sheet->sheet();
    QTest::qWait(100);
    const QImage sheetImage = dialog->grab().toImage();
    EXPECT_TRUE(sheetImage.save(artifact(QStringLiteral("titled-sheet.png"))));
    // The grab is measured in device pixels: at a ratio of 2 it would be 840 x 576, which divides
    // back to 420 x 288. The width is that of the content; the height is 28 more than the 220 and
    // 40 of the two views.
    EXPECT_EQ(sheetImage.size() / sheetImage.devicePixelRatio(), QSize(420, 288));
    sheet->close();
}

} // namespace
