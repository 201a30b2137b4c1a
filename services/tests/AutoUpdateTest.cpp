#include "AutoUpdateTestSupport.h"

#include "VTAutoUpdatePrefPane.h"
#include "VTDownloader.h"

#include "TestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <ctime>

using namespace UpdateTests;

namespace {

class AutoUpdateTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        Paths::setTemporaryRootForTesting(m_temporaryRoot.path());
        ASSERT_TRUE(m_server.listen());
        VTAutoUpdate::setAnimationsEnabled(false);
        VTAutoUpdate::setInstallKindForTesting(VTAutoUpdate::InstallKind::Archive);
        VTAutoUpdate::setInstallationPathForTesting(m_copy.path());
        VTAutoUpdate::setApplicationInfo({{QStringLiteral("AppIdentifier"), QStringLiteral("genorra")},
                                          {QStringLiteral("CFBundleVersion"), QStringLiteral("100")},
                                          {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}});
        for (const QString& key : {VTAutoUpdate::DontCheckForUpdatesKey, VTAutoUpdate::AcceptDeveloperUpdatesKey,
                                   VTAutoUpdate::AcceptAlphaUpdatesKey, VTAutoUpdate::AcceptBetaUpdatesKey,
                                   VTAutoUpdate::SendAnonymousSystemProfileKey, VTAutoUpdate::SkipVersionKey,
                                   VTAutoUpdate::LastUpdateCheckDateKey})
            defaults().removeObjectForKey(key);
        // A later question time, so that only the tests about the question see it.
        defaults().setObject(QDateTime::currentDateTimeUtc().addDays(30), VTAutoUpdate::ProfileTimeKey);
        VTPreferenceDomains::setObject(QVariant(), QStringLiteral("is_developer"), VTPreferenceDomains::SharedDomain);
        defaults().setObject(m_server.url().toString(), VTAutoUpdate::ServiceURLKey);
        m_client.checker = &m_checker;
        m_checker.setClientDelegate(&m_client);
    }
    void TearDown() override
    {
        Paths::setTemporaryRootForTesting(QString());
        VTAutoUpdate::setInstallKindForTesting(std::nullopt);
        VTAutoUpdate::setInstallationPathForTesting(QString());
        defaults().removeObjectForKey(VTAutoUpdate::ServiceURLKey);
    }

    void answer(const QVariantMap& reply) { m_server.route("POST", QStringLiteral("/check"), HttpReply::text(200, plistBody(reply), "application/xml")); }

    // Runs a check to its visible end: the update window, or the end of the run.
    void runCheck(bool withDialog)
    {
        QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
        QSignalSpy shown(&m_checker, &VTAutoUpdate::updateWindowShown);
        m_checker.checkForUpdateWithDialog(withDialog);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty() || !shown.isEmpty(); }, TestSupport::HangGuardMs));
    }

    // The last question the service got.
    QVariantMap lastRequest() const
    {
        const auto requests = m_server.requests();
        return requests.isEmpty() ? QVariantMap() : plistMap(requests.last().body);
    }

    QVariantMap available(int build = 120)
    {
        return {{QStringLiteral("new_version_available"), true},
                {QStringLiteral("marketing_number"), QStringLiteral("2.0")},
                {QStringLiteral("build_number"), build},
                {QStringLiteral("changelog"), QStringLiteral("<h3>New</h3><ul><li>Faster charts</li><li>Fewer clicks</li></ul>"
                                                             "<img src=\"http://127.0.0.1:1/tracker.png\">")},
                {QStringLiteral("url"), m_server.url(QStringLiteral("/files/update.tar")).toString()}};
    }

    // Downloads and unpacked archives go below a temporary root of this test's own: other test
    // programs running at the same time use the same user's folder.
    QTemporaryDir m_temporaryRoot;
    QTemporaryDir m_copy;
    FakeHttpServer m_server;
    RecordingClient m_client;
    VTAutoUpdate m_checker;
};

TEST_F(AutoUpdateTest, RequestNamesProductBuildAndReleaseType)
{
    answer({{QStringLiteral("new_version_available"), false}});
    struct Row
    {
        bool developer, alpha, beta;
        qint64 type;
    };
    for (const Row& row : {Row{true, true, true, 10}, Row{false, true, true, 20}, Row{false, false, true, 30},
                           Row{false, false, false, 40}}) {
        defaults().setBool(row.developer, VTAutoUpdate::AcceptDeveloperUpdatesKey);
        defaults().setBool(row.alpha, VTAutoUpdate::AcceptAlphaUpdatesKey);
        defaults().setBool(row.beta, VTAutoUpdate::AcceptBetaUpdatesKey);
        runCheck(false);
        const QVariantMap request = lastRequest();
        EXPECT_EQ(request.value(QStringLiteral("release_type")).toLongLong(), row.type);
        EXPECT_EQ(request.value(QStringLiteral("product_id")).toString(), QStringLiteral("genorra"));
        EXPECT_EQ(request.value(QStringLiteral("bundle_id")).toLongLong(), 100);
        EXPECT_EQ(request.value(QStringLiteral("preferred_languages")).toList().last().toString(), QStringLiteral("en"));
        EXPECT_FALSE(request.contains(QStringLiteral("session_id"))); // no consent, no developer
    }
    EXPECT_EQ(m_server.requests().last().path, QStringLiteral("/check"));
}

TEST_F(AutoUpdateTest, TimezoneOffsetIsTruncatedTowardZero)
{
    answer({{QStringLiteral("new_version_available"), false}});
    const QByteArray savedTZ = qgetenv("TZ");
    for (const auto& [zone, hours] : {std::pair{"Asia/Kathmandu", 5}, std::pair{"Pacific/Marquesas", -9}}) {
        qputenv("TZ", zone);
        tzset();
        EXPECT_EQ(VTAutoUpdate::timezoneOffsetHours(QTimeZone(zone), QDateTime::currentDateTimeUtc()), hours);
        runCheck(false);
        EXPECT_EQ(lastRequest().value(QStringLiteral("timezone_offset")).toLongLong(), hours) << zone;
    }
    qputenv("TZ", savedTZ);
    tzset();
}

TEST_F(AutoUpdateTest, ProfileQuestionOnlyAfterItsTime)
{
    answer({{QStringLiteral("new_version_available"), false}});
    // First run: nothing asked, the question waits a day.
    defaults().removeObjectForKey(VTAutoUpdate::ProfileTimeKey);
    runCheck(false);
    EXPECT_EQ(m_checker.profileWindow(), nullptr);
    const QDateTime asked = defaults().objectForKey(VTAutoUpdate::ProfileTimeKey).toDateTime();
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(asked)), 86400.0, 60.0);

    // Answers, clicked while the question is shown.
    auto answerQuestion = [this](const char* button) {
        auto* timer = new QTimer(&m_checker);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
            if (QDialog* window = m_checker.profileWindow(); window && window->isVisible()) {
                window->findChild<QPushButton*>(QString::fromLatin1(button))->click();
                timer->deleteLater();
            }
        });
        timer->start(20);
    };
    defaults().setObject(QDateTime::currentDateTimeUtc().addSecs(-10), VTAutoUpdate::ProfileTimeKey);
    answerQuestion("cancelProfileButton");
    runCheck(false);
    EXPECT_FALSE(defaults().boolForKey(VTAutoUpdate::SendAnonymousSystemProfileKey));
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(defaults().objectForKey(VTAutoUpdate::ProfileTimeKey).toDateTime())),
                double(VTAutoUpdate::ProfileQuestionDelay), 60.0);
    EXPECT_FALSE(lastRequest().contains(QStringLiteral("cpu_type")));

    defaults().setObject(QDateTime::currentDateTimeUtc().addSecs(-10), VTAutoUpdate::ProfileTimeKey);
    answerQuestion("sendProfileButton");
    runCheck(false);
    EXPECT_TRUE(defaults().boolForKey(VTAutoUpdate::SendAnonymousSystemProfileKey));
    const QVariantMap request = lastRequest();
    EXPECT_TRUE(request.contains(QStringLiteral("cpu_type")));
    EXPECT_GT(request.value(QStringLiteral("num_of_cpus")).toLongLong(), 0);
    EXPECT_FALSE(request.value(QStringLiteral("session_id")).toString().startsWith(QLatin1String("vantoro_")));
    EXPECT_FALSE(request.value(QStringLiteral("session_id")).toString().isEmpty());
}

TEST_F(AutoUpdateTest, DeveloperWithoutConsentSendsOnlyTheMarkedIdentifier)
{
    answer({{QStringLiteral("new_version_available"), false}});
    VTPreferenceDomains::setObject(true, QStringLiteral("is_developer"), VTPreferenceDomains::SharedDomain);
    runCheck(false);
    const QVariantMap request = lastRequest();
    EXPECT_TRUE(request.value(QStringLiteral("session_id")).toString().startsWith(QLatin1String("vantoro_")));
    EXPECT_FALSE(request.contains(QStringLiteral("cpu_type")));
    EXPECT_FALSE(request.contains(QStringLiteral("mem_mb")));
    // The stored identifier itself stays unmarked.
    EXPECT_FALSE(VTPreferenceDomains::objectForKey(QStringLiteral("session_id"), VTPreferenceDomains::SharedDomain)
                     .toString().startsWith(QLatin1String("vantoro_")));
    VTPreferenceDomains::setObject(QVariant(), QStringLiteral("is_developer"), VTPreferenceDomains::SharedDomain);
}

TEST_F(AutoUpdateTest, NewComponentListIsSentOnce)
{
    answer({{QStringLiteral("new_version_available"), false}});
    defaults().setBool(true, VTAutoUpdate::SendAnonymousSystemProfileKey);
    const QString key = QStringLiteral("VT_NEW_WORKING_QUICKTIME_COMPONENT_PATHS");
    VTPreferenceDomains::setObject(QVariantList{QStringLiteral("/usr/lib/a.so")}, key, VTPreferenceDomains::WorkingComponentsDomain);
    runCheck(false);
    EXPECT_EQ(lastRequest().value(QStringLiteral("new_qt_comps")).toList(), QVariantList{QStringLiteral("/usr/lib/a.so")});
    EXPECT_FALSE(VTPreferenceDomains::objectForKey(key, VTPreferenceDomains::WorkingComponentsDomain).isValid());
    runCheck(false);
    EXPECT_FALSE(lastRequest().contains(QStringLiteral("new_qt_comps")));
}

TEST_F(AutoUpdateTest, DontCheckStopsOnlyTheSilentCheckAndNoAddressSendsNothing)
{
    answer({{QStringLiteral("new_version_available"), false}});
    defaults().setBool(true, VTAutoUpdate::DontCheckForUpdatesKey);
    runCheck(false);
    EXPECT_TRUE(m_server.requests().isEmpty());
    runCheck(true);
    EXPECT_EQ(m_server.requests().size(), 1);
    m_client.results.clear();

    // Plain HTTP to another host, or no address at all: no request leaves; the menu check says why,
    // the silent one stays silent.
    defaults().setBool(false, VTAutoUpdate::DontCheckForUpdatesKey);
    for (const QString& address : {QStringLiteral("http://example.com"), QString()}) {
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(address.toStdString() + (forced ? " (menu)" : " (silent)"));
            defaults().setObject(address, VTAutoUpdate::ServiceURLKey);
            QSignalSpy alerts(&m_checker, &VTAutoUpdate::alertShown);
            runCheck(forced);
            EXPECT_EQ(m_server.requests().size(), 1);
            EXPECT_TRUE(m_client.results.isEmpty());
            if (forced) {
                ASSERT_EQ(alerts.size(), 1);
                EXPECT_EQ(alerts.first().first().toString(), QStringLiteral("_AutoUpdateConnectionFailed"));
                EXPECT_TRUE(alerts.first().last().toString().contains(QStringLiteral("HTTPS")));
                ASSERT_TRUE(m_checker.alert());
                EXPECT_TRUE(m_checker.alert()->isVisible());
                m_checker.alert()->close();
            } else {
                EXPECT_TRUE(alerts.isEmpty());
            }
            EXPECT_FALSE(m_checker.isRunning());
        }
    }
}

TEST_F(AutoUpdateTest, RepliesGiveResultsAlertsAndSkipReset)
{
    struct Row
    {
        const char* name;
        std::function<void(AutoUpdateTest*)> serve;
        int storedSkip;              // -100: none stored
        std::optional<int> result;   // sent to the client
        const char* forcedAlert;     // the alert of the menu check ("" none)
        bool silentWindow, forcedWindow;
        int skipAfterSilent;         // the stored skip after the silent check (-100: none)
    };
    const QList<Row> rows{
        {"garbage", [](AutoUpdateTest* t) { t->m_server.route("POST", QStringLiteral("/check"), HttpReply::text(200, "<html>no</html>")); },
         -100, -1, "_AutoUpdateConnectionFailed", false, false, -100},
        // The service answered, without update information: not a connection failure.
        {"500", [](AutoUpdateTest* t) { t->m_server.route("POST", QStringLiteral("/check"), HttpReply::text(500, "oops")); },
         -100, -1, "_AutoUpdateConnectionFailed", false, false, -100},
        {"500 with a usable body", [](AutoUpdateTest* t) {
             t->m_server.route("POST", QStringLiteral("/check"),
                               HttpReply::text(500, plistBody({{QStringLiteral("new_version_available"), false}}),
                                               "application/xml"));
         },
         -100, -1, "_AutoUpdateConnectionFailed", false, false, -100},
        {"refused", [](AutoUpdateTest* t) {
             HttpReply reset;
             reset.reset = true;
             t->m_server.route("POST", QStringLiteral("/check"), reset);
         },
         -100, std::nullopt, "_AutoUpdateConnectionFailed", false, false, -100},
        {"none", [](AutoUpdateTest* t) { t->answer({{QStringLiteral("new_version_available"), false}}); },
         -100, 0, "_AutoUpdateNoNewerVersion", false, false, -100},
        {"available", [](AutoUpdateTest* t) { t->answer(t->available()); }, 7, 1, "", true, true, 0},
        {"skipped", [](AutoUpdateTest* t) { t->answer(t->available(120)); }, 120, 1, "", false, true, 120},
        {"-1 against -2", [](AutoUpdateTest* t) {
             QVariantMap reply = t->available();
             reply.remove(QStringLiteral("build_number"));
             t->answer(reply);
         },
         -100, 1, "", true, true, 0},
        {"plain http download", [](AutoUpdateTest* t) {
             QVariantMap reply = t->available();
             reply.insert(QStringLiteral("url"), QStringLiteral("http://example.com/update.tar"));
             t->answer(reply);
         },
         -100, -1, "_AutoUpdateConnectionFailed", false, false, -100},
    };
    for (const Row& row : rows) {
        for (const bool forced : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (forced ? " (menu)" : " (silent)"));
            m_client.results.clear();
            if (row.storedSkip == -100)
                defaults().removeObjectForKey(VTAutoUpdate::SkipVersionKey);
            else
                defaults().setInteger(row.storedSkip, VTAutoUpdate::SkipVersionKey);
            row.serve(this);
            QSignalSpy alerts(&m_checker, &VTAutoUpdate::alertShown);
            runCheck(forced);
            EXPECT_EQ(m_client.results, row.result ? QList<int>{*row.result} : QList<int>{});
            const bool window = forced ? row.forcedWindow : row.silentWindow;
            EXPECT_EQ(m_checker.updateWindow() != nullptr && m_checker.updateWindow()->isVisible(), window);
            const QString alert = forced ? QString::fromLatin1(row.forcedAlert) : QString();
            EXPECT_EQ(alerts.isEmpty() ? QString() : alerts.first().first().toString(), alert);
            if (!forced) {
                const QVariant skip = defaults().objectForKey(VTAutoUpdate::SkipVersionKey);
                EXPECT_EQ(skip.isValid() ? skip.toInt() : -100, row.skipAfterSilent);
            } else if (window) {
                EXPECT_EQ(defaults().integerForKey(VTAutoUpdate::SkipVersionKey), 0);
            }
            if (m_checker.alert())
                m_checker.alert()->close();
            if (m_checker.updateWindow()) {
                QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
                m_checker.cancelButton()->click();
                ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
            }
            EXPECT_FALSE(m_checker.isRunning());
        }
    }
    EXPECT_GT(m_client.ended, 0);
}

TEST_F(AutoUpdateTest, SkipStoresTheOfferedBuild)
{
    answer(available(131));
    runCheck(false);
    ASSERT_NE(m_checker.updateWindow(), nullptr);
    QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
    m_checker.skipVersionButton()->click();
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(defaults().integerForKey(VTAutoUpdate::SkipVersionKey), 131);
    EXPECT_EQ(m_checker.updateWindow(), nullptr);
}

TEST_F(AutoUpdateTest, DownloadFailureShowsTheStatus)
{
    answer(available());
    m_server.route("GET", QStringLiteral("/files/update.tar"), HttpReply::text(404, "missing"));
    runCheck(true);
    const QStringList before = QDir(VTDownloader::downloadFolder()).entryList(QDir::Files);
    QSignalSpy alerts(&m_checker, &VTAutoUpdate::alertShown);
    m_checker.loadButton()->click();
    ASSERT_TRUE(alerts.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(alerts.first().first().toString(), QStringLiteral("_AutoUpdateDownloadFailed"));
    EXPECT_EQ(m_checker.lastDownloadError().domain(), QStringLiteral("StatusCode"));
    EXPECT_EQ(m_checker.lastDownloadError().code(), 404);
    EXPECT_EQ(m_checker.updateWindow(), nullptr);
    EXPECT_EQ(QDir(VTDownloader::downloadFolder()).entryList(QDir::Files), before); // nothing half-written left
    m_checker.alert()->close();
}

TEST_F(AutoUpdateTest, DownloadStaysInThePrivateFolderAndShowsSizes)
{
    answer(available());
    HttpReply file;
    file.body = QByteArray(1048576, 'u');
    file.headers.append({QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"../../x\"")});
    m_server.route("GET", QStringLiteral("/files/update.tar"), file);
    runCheck(true);
    QSignalSpy done(&m_checker, &VTAutoUpdate::downloadFinished);
    m_checker.loadButton()->click();
    EXPECT_EQ(m_checker.shownPanel(), m_checker.downloadProgressPanel());
    ASSERT_TRUE(done.wait(TestSupport::HangGuardMs));
    const QString path = done.first().first().toString();
    EXPECT_TRUE(Paths::isInside(path, VTDownloader::downloadFolder())) << path.toStdString();
    EXPECT_EQ(QFileInfo(path).dir().absolutePath(), QDir(VTDownloader::downloadFolder()).absolutePath());
    EXPECT_EQ(QFileInfo(path).size(), 1048576);
    EXPECT_EQ(m_checker.downloadUnit(), QStringLiteral("KB"));
    EXPECT_DOUBLE_EQ(m_checker.maxValue(), 1024.0);
    EXPECT_TRUE(m_checker.progressTextField()->text().endsWith(QLatin1String("/ 1024.00 KB")))
        << m_checker.progressTextField()->text().toStdString();
    EXPECT_EQ(m_checker.shownPanel(), m_checker.installButtonsPanel());
    QFile::remove(path);
    m_checker.cancelAutoUpdate();
}

TEST_F(AutoUpdateTest, UnknownLengthShowsABusyBarAndSizesScale)
{
    answer(available());
    HttpReply file;
    file.body = QByteArray(5000, 'u');
    file.noLength = true;
    m_server.route("GET", QStringLiteral("/files/update.tar"), file);
    runCheck(true);
    QSignalSpy done(&m_checker, &VTAutoUpdate::downloadFinished);
    m_checker.loadButton()->click();
    ASSERT_TRUE(done.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(m_checker.downloadIndicator()->maximum(), 0); // busy
    EXPECT_DOUBLE_EQ(m_checker.maxValue(), -1.0);
    QFile::remove(done.first().first().toString());

    struct Row
    {
        double bytes;
        const char* unit;
        double value;
    };
    for (const Row& row : {Row{1023, "Bytes", 1023}, Row{1024, "KB", 1}, Row{1048577, "MB", 1048577.0 / 1048576.0},
                           Row{1073741825.0, "GB", 1073741825.0 / 1073741824.0}, Row{2199023255552.0, "TB", 2}}) {
        m_checker.expectedFileSizeReceived(row.bytes);
        EXPECT_EQ(m_checker.downloadUnit(), QString::fromLatin1(row.unit));
        EXPECT_DOUBLE_EQ(m_checker.maxValue(), row.value);
    }
    // A burst within 0.04 s shows only the first report.
    m_checker.expectedFileSizeReceived(2048);
    const QString first = m_checker.progressTextField()->text();
    m_checker.takeProgress(0.5);
    EXPECT_EQ(m_checker.progressTextField()->text(), first);
    QTest::qWait(60);
    m_checker.takeProgress(0.5);
    EXPECT_EQ(m_checker.progressTextField()->text(), QStringLiteral("1.00 KB / 2.00 KB"));
    m_checker.cancelAutoUpdate();
}

// The change log and the version number come from the network: markup nested as deep as it likes
// shows as words at once, and the number as text.
TEST_F(AutoUpdateTest, ChangeLogOfNestedTablesShowsAsTextAtOnce)
{
    const int depth = 30;
    const QString tables = QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("Faster charts")
                           + QStringLiteral("</td></tr></table>").repeated(depth);
    QVariantMap reply = available();
    reply.insert(QStringLiteral("changelog"), QStringLiteral("<h3>New</h3>") + tables);
    reply.insert(QStringLiteral("marketing_number"), tables);
    answer(reply);
    QElapsedTimer timer;
    timer.start();
    runCheck(true);
    ASSERT_NE(m_checker.updateWindow(), nullptr);
    (void)m_checker.updateWindow()->grab();
    const qint64 ms = timer.elapsed();
    EXPECT_EQ(m_checker.changeLogView()->toPlainText(), QStringLiteral("New\n\nFaster charts"));
    bool numberShown = false;
    for (QLabel* label : m_checker.updateWindow()->findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("<table><tr><td><table>"))) {
            numberShown = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    EXPECT_TRUE(numberShown);
    // The whole check against a local server, the window shown and painted: rich text of nested
    // tables would take without end (the runner's time-out ends a hang); the plain text above is what
    // keeps it quick.
    QElapsedTimer again;
    again.start();
    (void)m_checker.changeLogView()->grab();
    const qint64 paintMs = again.elapsed();
    std::printf("update window with a change log of 30 nested tables: shown in %lld ms, change log painted in %lld ms\n",
                static_cast<long long>(ms), static_cast<long long>(paintMs));
    m_checker.cancelAutoUpdate();
}

TEST_F(AutoUpdateTest, WindowButtonsEscapeAndForceInstall)
{
    answer(available());
    runCheck(true);
    for (QPushButton* button : {m_checker.loadButton(), m_checker.skipVersionButton(), m_checker.cancelButton(),
                                m_checker.installButton(), m_checker.cancelInstallButton(), m_checker.cancelDownloadButton()})
        EXPECT_GE(button->width(), 96) << button->objectName().toStdString();
    QPushButton probe;
    EXPECT_EQ(VTAutoUpdate::getButtonWidth(&probe, QStringLiteral("OK")), 96);
    const QString longTitle(40, QLatin1Char('W'));
    EXPECT_EQ(VTAutoUpdate::getButtonWidth(&probe, longTitle),
              int(std::lround(QFontMetricsF(probe.font()).horizontalAdvance(longTitle) + 48)));
    EXPECT_EQ(VTAutoUpdate::getButtonWidth(nullptr, longTitle), 0);
    // The change log is shown, but nothing it names is fetched.
    EXPECT_TRUE(m_checker.changeLogView()->toPlainText().contains(QLatin1String("Faster charts")));
    QTest::qWait(50);
    EXPECT_EQ(m_server.requests().size(), 1);
    m_checker.updateWindow()->grab().save(QStringLiteral(SERVICES_ARTIFACTS_DIR "/update-window.png"));

    // Escape on the install-progress panel does nothing; on the download buttons it cancels.
    m_checker.changeControllerViewTo(m_checker.installProgressPanel(), 0.5);
    QTest::keyClick(m_checker.updateWindow(), Qt::Key_Escape);
    EXPECT_TRUE(m_checker.isRunning());
    EXPECT_NE(m_checker.updateWindow(), nullptr);
    m_checker.changeControllerViewTo(m_checker.downloadButtonsPanel(), 0.5);
    QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
    QTest::keyClick(m_checker.updateWindow(), Qt::Key_Escape);
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(m_checker.updateWindow(), nullptr);

    // Forced: no way out but installing.
    m_checker.setForceInstallMode(true);
    runCheck(true);
    EXPECT_TRUE(m_checker.cancelButton()->isHidden());
    EXPECT_TRUE(m_checker.skipVersionButton()->isHidden());
    EXPECT_TRUE(m_checker.cancelDownloadButton()->isHidden());
    EXPECT_TRUE(m_checker.cancelInstallButton()->isHidden());
    QTest::keyClick(m_checker.updateWindow(), Qt::Key_Escape);
    EXPECT_TRUE(m_checker.isRunning());
    m_checker.setForceInstallMode(false);
    m_checker.cancelAutoUpdate();
}

TEST_F(AutoUpdateTest, EscapeWhileDownloadingCancelsTheDownload)
{
    answer(available());
    HttpReply stalled;
    stalled.stall = true;
    m_server.route("GET", QStringLiteral("/files/update.tar"), stalled);
    runCheck(true);
    const QStringList before = QDir(VTDownloader::downloadFolder()).entryList(QDir::Files);
    m_checker.loadButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == 2; }, TestSupport::HangGuardMs));
    EXPECT_EQ(m_checker.shownPanel(), m_checker.downloadProgressPanel());
    m_checker.expectedFileSizeReceived(-1);
    m_checker.updateWindow()->grab().save(QStringLiteral(SERVICES_ARTIFACTS_DIR "/update-download-progress.png"));
    QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
    QTest::keyClick(m_checker.updateWindow(), Qt::Key_Escape);
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(QDir(VTDownloader::downloadFolder()).entryList(QDir::Files), before);
}

TEST_F(AutoUpdateTest, QuittingMidRunEndsCleanly)
{
    HttpReply stalled;
    stalled.stall = true;
    m_server.route("POST", QStringLiteral("/check"), stalled);
    auto checker = std::make_unique<VTAutoUpdate>();
    checker->setClientDelegate(&m_client);
    checker->checkForUpdateWithDialog(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_server.requests().isEmpty(); }, TestSupport::HangGuardMs));
    // The stalled request is dropped, not waited for: waiting would last its transfer time-out (30 s),
    // dropping takes a moment on any machine.
    QElapsedTimer timer;
    timer.start();
    checker.reset();
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(m_client.results.isEmpty());
}

TEST_F(AutoUpdateTest, PackageAndCheckoutCopiesOnlyAdvise)
{
    answer(available());
    m_server.route("GET", QStringLiteral("/files/update.tar"), HttpReply::text(200, "bytes"));
    for (const auto kind : {VTAutoUpdate::InstallKind::Package, VTAutoUpdate::InstallKind::Checkout}) {
        VTAutoUpdate::setInstallKindForTesting(kind);
        m_server.clearRequests();
        const QStringList before = QDir(VTDownloader::downloadFolder()).entryList(QDir::Files);
        runCheck(true);
        ASSERT_NE(m_checker.updateWindow(), nullptr);
        EXPECT_TRUE(m_checker.loadButton()->isHidden());
        EXPECT_FALSE(m_checker.adviceTextField()->isHidden());
        EXPECT_FALSE(m_checker.adviceTextField()->text().isEmpty());
        m_checker.downloadUpdate();
        m_checker.installUpdate();
        QTest::qWait(100);
        EXPECT_EQ(m_server.requests().size(), 1); // the question only
        EXPECT_EQ(QDir(VTDownloader::downloadFolder()).entryList(QDir::Files), before);
        QSignalSpy ended(&m_checker, &VTAutoUpdate::runEnded);
        m_checker.cancelAutoUpdate();
        ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    }
}

TEST(AutoUpdatePrefPaneTest, ShowsAndWritesTheSettings)
{
    UserDefaults& d = defaults();
    d.setBool(true, VTAutoUpdate::DontCheckForUpdatesKey);
    d.setBool(true, VTAutoUpdate::AcceptBetaUpdatesKey);
    d.removeObjectForKey(VTAutoUpdate::SendAnonymousSystemProfileKey);
    d.removeObjectForKey(VTAutoUpdate::LastUpdateCheckDateKey);
    d.removeObjectForKey(VTAutoUpdate::ProfileTimeKey);
    VTAutoUpdatePrefPane pane;
    pane.loadNib();
    pane.update();
    EXPECT_EQ(pane.nibName(), QStringLiteral("VTAutoUpdatePrefPane.nib"));
    EXPECT_FALSE(pane.icon().isNull());
    EXPECT_FALSE(pane.checkForUpdatesCheckBox()->isChecked());
    EXPECT_TRUE(pane.accpetsBetasCheckBox()->isChecked());
    EXPECT_FALSE(pane.sendAnonymousSystemProfileCheckBox()->isChecked());
    EXPECT_EQ(pane.lastUpdateCheckTextField()->text(), QStringLiteral("Never checked for updates"));

    pane.checkForUpdatesCheckBox()->click();
    EXPECT_FALSE(d.boolForKey(VTAutoUpdate::DontCheckForUpdatesKey));
    pane.accpetsBetasCheckBox()->click();
    EXPECT_FALSE(d.boolForKey(VTAutoUpdate::AcceptBetaUpdatesKey));
    // Unticking postpones the question by 182 days, also when consent was never given.
    pane.sendAnonymousSystemProfileCheckBox()->setChecked(true);
    pane.sendAnonymousSystemProfileCheckBox()->click();
    EXPECT_FALSE(d.boolForKey(VTAutoUpdate::SendAnonymousSystemProfileKey));
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(d.objectForKey(VTAutoUpdate::ProfileTimeKey).toDateTime())),
                double(VTAutoUpdate::ProfileQuestionDelay), 60.0);
    pane.sendAnonymousSystemProfileCheckBox()->click();
    EXPECT_TRUE(d.boolForKey(VTAutoUpdate::SendAnonymousSystemProfileKey));

    // Medium date and medium time (with seconds) in the system zone (the tests run in UTC).
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    d.setObject(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 7), Qt::UTC), VTAutoUpdate::LastUpdateCheckDateKey);
    pane.update();
    const QString shown = pane.lastUpdateCheckTextField()->text();
    EXPECT_TRUE(shown.startsWith(QLatin1String("Last check: Mar 5, 2024"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("2:30:07"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QLatin1String("PM"))) << shown.toStdString();
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    pane.update();
    EXPECT_EQ(pane.lastUpdateCheckTextField()->text().section(QLatin1Char(' '), -2),
              QStringLiteral("05.03.2024, 14:30:07"));
    QLocale::setDefault(before);
    pane.contentView()->resize(pane.contentView()->sizeHint());
    pane.contentView()->grab().save(QStringLiteral(SERVICES_ARTIFACTS_DIR "/update-pane.png"));
    d.removeObjectForKey(VTAutoUpdate::DontCheckForUpdatesKey);
    d.removeObjectForKey(VTAutoUpdate::SendAnonymousSystemProfileKey);
}

} // namespace
