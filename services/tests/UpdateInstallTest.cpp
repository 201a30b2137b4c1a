#include "AutoUpdateTestSupport.h"
#include "TestSupport.h"

#include "VTInstaller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

using namespace UpdateTests;

namespace {

QString writeFile(const QString& path, const QByteArray& data, QFile::Permissions extra = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(data);
    file.close();
    if (extra)
        file.setPermissions(file.permissions() | extra);
    return path;
}

class UpdateInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Paths::setTemporaryRootForTesting(m_temporaryRoot.path());
        ASSERT_TRUE(m_server.listen());
        VTAutoUpdate::setAnimationsEnabled(false);
        VTAutoUpdate::setInstallKindForTesting(VTAutoUpdate::InstallKind::Archive);
        m_copyPath = m_root.filePath(QStringLiteral("Genorra copy"));
        QDir().mkpath(m_copyPath);
        VTAutoUpdate::setInstallationPathForTesting(m_copyPath);
        VTAutoUpdate::setApplicationInfo({{QStringLiteral("AppIdentifier"), QStringLiteral("genorra")},
                                          {QStringLiteral("CFBundleVersion"), QStringLiteral("100")},
                                          {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")}});
        VTAutoUpdate::setPublicKeyForTesting(m_key.publicKey());
        VTAutoUpdate::setQuitHandlerForTesting([this] { ++m_quits; });
        defaults().setObject(QDateTime::currentDateTimeUtc().addDays(30), VTAutoUpdate::ProfileTimeKey);
        defaults().removeObjectForKey(VTAutoUpdate::DontCheckForUpdatesKey);
        defaults().setObject(m_server.url().toString(), VTAutoUpdate::ServiceURLKey);
        m_client.checker = &m_checker;
        m_checker.setClientDelegate(&m_client);
    }
    void TearDown() override
    {
        Paths::setTemporaryRootForTesting(QString());
        VTAutoUpdate::setInstallKindForTesting(std::nullopt);
        VTAutoUpdate::setInstallationPathForTesting(QString());
        VTAutoUpdate::setPublicKeyForTesting(QByteArray());
        VTAutoUpdate::setQuitHandlerForTesting(nullptr);
        defaults().removeObjectForKey(VTAutoUpdate::ServiceURLKey);
        for (const QString& folder : unpackedFolders())
            QDir(Paths::privateTemporaryFolder() + QLatin1Char('/') + folder).removeRecursively();
    }

    // Offers `archive` with `signature` and downloads it; the window then shows the install buttons.
    void offerAndDownload(const QByteArray& archive, const QByteArray& signature)
    {
        const QVariantMap reply{{QStringLiteral("new_version_available"), true},
                                {QStringLiteral("marketing_number"), QStringLiteral("2.0")},
                                {QStringLiteral("build_number"), 200},
                                {QStringLiteral("signature"), QString::fromLatin1(signature.toBase64())},
                                {QStringLiteral("url"), m_server.url(QStringLiteral("/files/genorra-2.0.tar")).toString()}};
        m_server.route("POST", QStringLiteral("/check"), HttpReply::text(200, plistBody(reply), "application/xml"));
        HttpReply file;
        file.body = archive;
        m_server.route("GET", QStringLiteral("/files/genorra-2.0.tar"), file);
        QSignalSpy shown(&m_checker, &VTAutoUpdate::updateWindowShown);
        m_checker.checkForUpdate();
        ASSERT_TRUE(shown.wait(TestSupport::HangGuardMs));
        QSignalSpy done(&m_checker, &VTAutoUpdate::downloadFinished);
        m_checker.loadButton()->click();
        ASSERT_TRUE(done.wait(TestSupport::HangGuardMs));
        m_archivePath = done.first().first().toString();
        ASSERT_EQ(m_checker.shownPanel(), m_checker.installButtonsPanel());
    }

    // Downloads and unpacked archives go below a temporary root of this test's own: other test
    // programs running at the same time use the same user's folder.
    QTemporaryDir m_temporaryRoot;
    QTemporaryDir m_root;
    QString m_copyPath;
    QString m_archivePath;
    TestKey m_key;
    FakeHttpServer m_server;
    RecordingClient m_client;
    VTAutoUpdate m_checker;
    int m_quits = 0;
};

TEST_F(UpdateInstallTest, SignedArchiveStartsTheToolWithFourArguments)
{
    const QByteArray archive = makeTar(updateEntries(200));
    offerAndDownload(archive, m_key.sign(archive));
    m_checker.installButton()->click();
    ASSERT_EQ(m_quits, 1);
    const QStringList folders = unpackedFolders();
    ASSERT_EQ(folders.size(), 1);
    const QString unpacked = Paths::privateTemporaryFolder() + QLatin1Char('/') + folders.first();
    EXPECT_EQ(QFileInfo(unpacked).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
    const QString argsFile = unpacked + QStringLiteral("/.update/VantoroUpdateInstaller.args");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(argsFile).size() > 0; }, TestSupport::HangGuardMs));
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{m_copyPath, QString::number(QCoreApplication::applicationPid()), unpacked, m_archivePath}));
    m_checker.cancelAutoUpdate();
    QFile::remove(m_archivePath);
}

TEST_F(UpdateInstallTest, RefusedArchivesUnpackNothing)
{
    TestKey otherKey;
    const QByteArray good = makeTar(updateEntries(200));
    QByteArray changed = good;
    changed[700] = char(changed[700] ^ 0x01);
    QList<ArchiveEntry> escaping = updateEntries(200);
    escaping.append(ArchiveEntry{"../escaped", "boo"});
    const QByteArray escapingTar = makeTar(escaping);
    QList<ArchiveEntry> linked = updateEntries(200);
    linked.append(ArchiveEntry{"bin/outside", {}, 0777, "../../../etc/passwd"});
    const QByteArray linkedTar = makeTar(linked);
    // Each link stays inside as text; followed in turn they climb out of the folder.
    QList<ArchiveEntry> chain = updateEntries(200);
    chain.append(ArchiveEntry{"d", {}, 0777, "."});
    chain.append(ArchiveEntry{"up1", {}, 0777, "d/.."});
    for (int i = 2; i <= 11; ++i)
        chain.append(ArchiveEntry{"up" + QByteArray::number(i), {}, 0777, "up" + QByteArray::number(i - 1) + "/.."});
    chain.append(ArchiveEntry{"passwd", {}, 0777, "up11/etc/passwd"});
    const QByteArray chainTar = makeTar(chain);
    QList<ArchiveEntry> loop = updateEntries(200);
    loop.append(ArchiveEntry{"a", {}, 0777, "b"});
    loop.append(ArchiveEntry{"b", {}, 0777, "a"});
    const QByteArray loopTar = makeTar(loop);
    const QByteArray older = makeTar(updateEntries(50));

    struct Row
    {
        const char* name;
        QByteArray archive;
        QByteArray signature;
        VTInstaller::Result result;
    };
    const QList<Row> rows{
        {"changed byte", changed, m_key.sign(good), VTInstaller::Result::BadSignature},
        {"other key", good, otherKey.sign(good), VTInstaller::Result::BadSignature},
        {"no signature", good, QByteArray(), VTInstaller::Result::BadSignature},
        {"older build", older, m_key.sign(older), VTInstaller::Result::NotNewer},
        {"../ entry", escapingTar, m_key.sign(escapingTar), VTInstaller::Result::BadArchive},
        {"escaping link", linkedTar, m_key.sign(linkedTar), VTInstaller::Result::BadArchive},
        {"chain of links", chainTar, m_key.sign(chainTar), VTInstaller::Result::BadArchive},
        {"loop of links", loopTar, m_key.sign(loopTar), VTInstaller::Result::BadArchive},
        {"not an archive", QByteArray(4096, 'z'), m_key.sign(QByteArray(4096, 'z')), VTInstaller::Result::BadArchive},
    };
    int started = 0;
    VTInstaller::setToolStarterForTesting([&](const QString&, const QStringList&) { return ++started, true; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = writeFile(m_root.filePath(QStringLiteral("update.tar")), row.archive);
        VTInstaller installer(path, row.signature, m_key.publicKey(), 100, m_copyPath);
        EXPECT_EQ(installer.run(), row.result);
        EXPECT_TRUE(unpackedFolders().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(Paths::privateTemporaryFolder() + QStringLiteral("/escaped")));
    }
    EXPECT_EQ(started, 0);
    VTInstaller::setToolStarterForTesting(nullptr);

    // Through the window: the failure alert, the install buttons again, the archive kept.
    offerAndDownload(changed, m_key.sign(good));
    QSignalSpy alerts(&m_checker, &VTAutoUpdate::alertShown);
    m_checker.installButton()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first().toString(), QStringLiteral("_AutoUpdateInstallFailed"));
    EXPECT_EQ(m_quits, 0);
    EXPECT_TRUE(QFileInfo::exists(m_archivePath));
    m_checker.alert()->close();
    m_checker.cancelAutoUpdate();
    QFile::remove(m_archivePath);
}

TEST_F(UpdateInstallTest, DocumentKeptOpenKeepsTheArchive)
{
    const QByteArray archive = makeTar(updateEntries(200));
    offerAndDownload(archive, m_key.sign(archive));
    m_client.answer = RecordingClient::Answer::KeepDocumentOpen;
    QSignalSpy alerts(&m_checker, &VTAutoUpdate::alertShown);
    m_checker.installButton()->click();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().first().toString(), QStringLiteral("_AutoUpdateInstallFailed"));
    EXPECT_EQ(m_client.installFailed, 1);
    EXPECT_EQ(m_checker.shownPanel(), m_checker.installButtonsPanel());
    EXPECT_TRUE(QFileInfo::exists(m_archivePath));
    EXPECT_TRUE(unpackedFolders().isEmpty());
    EXPECT_EQ(m_quits, 0);
    m_checker.alert()->close();
    m_checker.cancelAutoUpdate();
    QFile::remove(m_archivePath);
}

// A copy of the application for the installer tool: its program reports the start when asked to.
void makeCopy(const QString& folder, const QByteArray& marker, bool starts)
{
    writeFile(folder + QStringLiteral("/.update/appnamefile"), "bin/genorra\n200\n");
    writeFile(folder + QStringLiteral("/marker"), marker);
    const QByteArray program = starts ? "#!/bin/sh\n[ -n \"$GENORRA_UPDATE_READY_FILE\" ] && : > \"$GENORRA_UPDATE_READY_FILE\"\nexit 0\n"
                                      : "#!/bin/sh\nexit 1\n";
    writeFile(folder + QStringLiteral("/bin/genorra"), program, QFile::ExeOwner);
}

QByteArray markerOf(const QString& folder)
{
    QFile file(folder + QStringLiteral("/marker"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(UpdateInstallerToolTest, ReplacesTheCopyOrBringsTheOldOneBack)
{
    QTemporaryDir root;
    // A folder name no shell would survive.
    const QString parent = root.filePath(QStringLiteral("my apps; $(touch x)"));
    for (const bool newCopyStarts : {true, false}) {
        SCOPED_TRACE(newCopyStarts ? "new copy starts" : "new copy fails");
        const QString copy = parent + QStringLiteral("/Genorra copy");
        QDir(copy).removeRecursively();
        makeCopy(copy, "old", true);
        const QString newCopy = root.filePath(QStringLiteral("unpacked $(touch x)"));
        QDir(newCopy).removeRecursively();
        makeCopy(newCopy, "new", newCopyStarts);
        const QString archive = writeFile(root.filePath(QStringLiteral("update;.tar")), "archive");

        QProcess quitting; // stands for the application, which has quit already
        quitting.start(QStringLiteral("/bin/true"));
        ASSERT_TRUE(quitting.waitForFinished());
        QProcess tool;
        tool.setWorkingDirectory(root.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GENORRA_UPDATE_START_TIMEOUT_MS"), QStringLiteral("1500"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(VANTORO_UPDATE_INSTALLER),
                   {copy, QString::number(quitting.processId() > 0 ? quitting.processId() : 999999), newCopy, archive});
        ASSERT_TRUE(tool.waitForFinished(TestSupport::HangGuardMs));
        EXPECT_EQ(tool.exitCode(), newCopyStarts ? 0 : 1) << tool.readAllStandardError().toStdString();
        EXPECT_EQ(markerOf(copy), newCopyStarts ? QByteArray("new") : QByteArray("old"));
        // No copy is left beside it, and the archive goes only after a good install.
        EXPECT_EQ(QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Genorra copy")});
        EXPECT_EQ(QFileInfo::exists(archive), !newCopyStarts);
        EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("x"))));
        EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/x")));
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
    }
}

} // namespace
