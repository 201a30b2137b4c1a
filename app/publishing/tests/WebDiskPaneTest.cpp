/*
 * Runs the web disk pane from export to outcome, with a shell script as upload program and, where
 * SITE_UPLOAD_TOOL is defined, with the real program against a fake WebDAV server. A test opens
 * the pane with openPane, picks the program with setToolPathForTesting and calls run, which starts
 * the export and waits for uploadDidEnd. The outcome is then compared with the alerts, the folders
 * left behind and the pane now on top of the path. The script writes its arguments and standard
 * input to files in the test folder, which is how a test sees what the pane handed over.
 */
#include "PublishingTestSupport.h"
#include "TestSupport.h"

#include "publishing/DotMacWebSitePane.h"
#include "publishing/PublishingSecrets.h"

#include "panes/AppImages.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"

#include "FakeWebDavServer.h"
#include "sync/SyncDeviceIdentity.h"
#include "website/classic/WebSiteExport.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Outcome = DotMacWebSitePane::Outcome;

namespace {

class WebDiskPaneTest : public PublishingTest
{
protected:
    void SetUp() override
    {
        PublishingTest::SetUp();
        // The store is a member passed by address, so TearDown has to unregister it before this
        // fixture is destroyed.
        PublishingSecrets::setStoreForTesting(&m_secrets);
        m_document = newDocument(u"WebDisk"_s);
        ASSERT_NE(m_document, nullptr);
        fillFixture(m_document);
        // The host ends in a slash here, while the finished addresses below have a single slash
        // between host and account.
        defaults().setObject(u"https://pub.example.org/"_s, DotMacWebSitePane::WebDiskPublicHostKey);
    }
    void TearDown() override
    {
        DotMacWebSitePane::setToolPathForTesting({});
        PublishingSecrets::setStoreForTesting(nullptr);
        PublishingTest::TearDown();
    }

    DotMacWebSitePane* openPane()
    {
        const QVariantMap description{{u"title"_s, u"Site"_s}, {u"themePath"_s, WebSiteExport::availableThemePaths().first()},
                                      {u"localization"_s, u"en"_s}};
        // The path's root is the site pane in the program; any pane will do here.
        open(m_document, u"BookPane"_s);
        // The cast gives null when another kind of pane ends up on top, so callers check the
        // result before they use it.
        return qobject_cast<DotMacWebSitePane*>(open(m_document, u"DotMacWebSitePane"_s, {{u"webSiteDescription"_s, description}}));
    }

    // A stand-in program: notes its arguments and standard input, writes `output`, ends with `exit`.
    QString standIn(const QByteArray& output, const QByteArray& exit)
    {
        // Each argument gets its own line in args, so tests count lines to count arguments. cat
        // reads until standard input is closed, so the script goes no further before that. The
        // output is an argument of printf's '%s', which lets %3B through unchanged, but it stands
        // in single quotes and must not contain one.
        const QString path = m_dir.filePath(u"standin.sh"_s);
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + m_dir.filePath(u"args"_s).toUtf8() + "'\ncat > '"
                     + m_dir.filePath(u"stdin"_s).toUtf8() + "'\nprintf '%s' '" + output + "'\nsleep 0.1\n" + exit + "\n");
        // Closing writes out the buffered text and ends write access; Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    [[nodiscard]] QStringList temporaryFolders() const
    {
        QStringList found;
        // Looks below the temporary root that the base SetUp hands to Paths. A result that is not
        // empty means an export folder outlived its upload.
        QDirIterator it(m_dir.filePath(u"tmp"_s), {u"WebDiskExport*"_s}, QDir::Dirs, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    Outcome run(DotMacWebSitePane* pane)
    {
        // The spy exists before startExport so that an end signalled during the call, as for a
        // refused export, is caught. In that case startExport returns false and the outcome is
        // taken at once, without waiting for a second signal. ToolFailed at the end is only a
        // filler for a missing signal, which the EXPECT has already reported.
        QSignalSpy ended(pane, &DotMacWebSitePane::uploadDidEnd);
        if (!pane->startExport() && !ended.isEmpty())
            return ended.first().first().value<Outcome>();
        EXPECT_TRUE(ended.wait(TestSupport::HangGuardMs));
        return ended.isEmpty() ? Outcome::ToolFailed : ended.first().first().value<Outcome>();
    }

    MemorySecretStore m_secrets;
    MyDocument* m_document = nullptr;
};

} // namespace

TEST_F(WebDiskPaneTest, TokensSplitAnywhereAreReadWhole)
{
    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    // A semicolon ends a token, so one inside a name is written %3B, and mem%3Bber7 must be read
    // as mem;ber7. FILE3 and FILE1/2/3 do not have the form done/total and must not disturb the
    // result; FILE3/10 gives 3 / 10 = 30 percent.
    const QByteArray stream = "ACCOUNTmem%3Bber7;FILE3;FILE1/2/3;FILE3/10;WARNING File not successfull: /Web/Sites/S/a%3Bb.html;";
    // The cut runs from 0 to the full size, so the first or the second part is empty at the two
    // ends. The same pane takes each round; as the stream ends with a semicolon, no unfinished
    // token is carried into the next one.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        pane->readToolOutput(stream.left(cut));
        pane->readToolOutput(stream.mid(cut));
        EXPECT_EQ(pane->accountName(), u"mem;ber7"_s) << cut;
        EXPECT_FLOAT_EQ(pane->lastProgress(), 30.0f) << cut;
        EXPECT_EQ(pane->lastInformativeText(), u"File 3 of 10"_s) << cut;
    }
}

TEST_F(WebDiskPaneTest, EveryOutcomeHasItsMessageAndTheExportIsAlwaysRemoved)
{
    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    pane->setValue(u"Ahnen & Co"_s, u"siteName"_s);
    const struct {
        const char* output;
        const char* exit;
        Outcome outcome;
        const char* alert; // start of the message; empty for none
    } cases[] = {
        {"", "exit 0", Outcome::InvalidAccount, "The web disk did not accept the account."},
        {"", "exit 2", Outcome::InvalidAccount, "The web disk did not accept the account."},
        {"", "exit 1", Outcome::BadArguments, "The site cannot be published under this name."},
        {"ACCOUNTm;FILE0/2;WARNING File not successfull: /Web/Sites/Ahnen & Co/photo.jpg;FILE1/2;", "exit 3",
         Outcome::TransferFailed, "Some files could not be uploaded."},
        {"", "exit 4", Outcome::Unreachable, "The web disk cannot be reached."},
        {"ACCOUNTm;", "kill -9 $$", Outcome::ToolFailed, "The upload program could not run."},
    };
    // Exit 0 without an ACCOUNT token counts as a refused account, just like exit 2; later tests
    // get Succeeded from exit 0 once the token is there. With kill -9 $$ the script ends itself by
    // a signal, so there is no exit status of its own to go by.
    for (const auto& c : cases) {
        m_alerts.clear();
        DotMacWebSitePane::setToolPathForTesting(standIn(c.output, c.exit));
        EXPECT_EQ(run(pane), c.outcome) << c.exit;
        ASSERT_EQ(m_alerts.size(), 1) << c.exit;
        EXPECT_TRUE(m_alerts.first().startsWith(QString::fromLatin1(c.alert))) << m_alerts.first().toStdString();
        EXPECT_TRUE(temporaryFolders().isEmpty()) << c.exit;
        // A failure leaves the pane on top of the path, which also lets the next case use it
        // again.
        EXPECT_EQ(current(m_document), pane);
    }

    m_alerts.clear();
    // This program never starts, so no exit is reported, yet the pane must still end the upload
    // and remove the export.
    DotMacWebSitePane::setToolPathForTesting(m_dir.filePath(u"missing-program"_s));
    EXPECT_EQ(run(pane), Outcome::ToolFailed);
    EXPECT_EQ(m_alerts.size(), 1);
    EXPECT_TRUE(temporaryFolders().isEmpty());
}

TEST_F(WebDiskPaneTest, TheFailedFilesAreNamed)
{
    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    DotMacWebSitePane::setToolPathForTesting(
        standIn("ACCOUNTm;FILE0/1;WARNING File not successfull: /Web/Sites/S/photo%3B1.jpg;", "exit 3"));
    EXPECT_EQ(run(pane), Outcome::TransferFailed);
    ASSERT_EQ(m_alerts.size(), 1);
    // The program reports the name as photo%3B1.jpg; the alert has to show it decoded.
    EXPECT_TRUE(m_alerts.first().contains(u"/Web/Sites/S/photo;1.jpg"_s)) << m_alerts.first().toStdString();
    EXPECT_TRUE(m_alerts.first().contains(u"unchanged"_s));
}

TEST_F(WebDiskPaneTest, TheUploadSheetShowsTheWebDiskPicture)
{
    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    DotMacWebSitePane::setToolPathForTesting(standIn("ACCOUNTm;FILE0/1;", "exit 0"));
    // run() would return only after the end of the upload, but the sheet has to be examined while
    // the upload is under way.
    QSignalSpy ended(pane, &DotMacWebSitePane::uploadDidEnd);
    ASSERT_TRUE(pane->startExport());
    ASSERT_NE(pane->progressSheet(), nullptr);
    const auto* view = pane->progressSheet()->findChild<QLabel*>(u"iconView"_s);
    ASSERT_NE(view, nullptr);
    const QImage expected = AppImages::iconNamed(u"LargeDotMacIcon.png"_s).pixmap(QSize(128, 128)).toImage();
    ASSERT_FALSE(expected.isNull());
    // Comparing two QImages takes their pixel format into account, so both are brought to the same
    // one first.
    EXPECT_EQ(view->pixmap().toImage().convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    shoot(pane->progressSheet(), u"DotMacWebSitePane_UploadSheet"_s);
    ASSERT_TRUE(ended.wait(TestSupport::HangGuardMs));
    EXPECT_EQ(ended.first().first().value<Outcome>(), Outcome::Succeeded);
}

TEST_F(WebDiskPaneTest, AccountsAndThePasswordOnlyOnStandardInput)
{
    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    defaults().setObject(u"stored-member"_s, DotMacWebSitePane::StoredAccountNameKey);
    // Filled in although useOtherAccount is 0 at first: the first run must not pass this name on,
    // which the count of two arguments shows.
    pane->setValue(u"other@example.org"_s, u"otherAccountName"_s);
    DotMacWebSitePane::setToolPathForTesting(standIn("ACCOUNTmember7;FILE0/1;", "exit 0"));

    // The stored account: two arguments, nothing on standard input.
    pane->setValue(0, u"useOtherAccount"_s);
    EXPECT_EQ(run(pane), Outcome::Succeeded);
    // The text ends with a newline, and SkipEmptyParts drops the empty piece after it.
    QStringList args = QString::fromUtf8(read(m_dir.filePath(u"args"_s))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2);
    EXPECT_EQ(args[1], u"FamilySite"_s);
    EXPECT_TRUE(read(m_dir.filePath(u"stdin"_s)).isEmpty());
    auto* success = qobject_cast<DotMacSuccessWebSitePane*>(current(m_document));
    ASSERT_NE(success, nullptr);
    // The account in the address is member7, which the program reported, and not stored-member
    // from the settings. FamilySite is the pane's own default, since no siteName was set.
    EXPECT_EQ(success->internetAdress()->text(), u"https://pub.example.org/member7/FamilySite/index.html"_s);
    // Success has put a further pane on the path. Taking it off brings the upload pane back, and
    // the pointer is fetched anew instead of trusting the old one.
    m_document->pathPaneContainerController()->removeLastFunctionPane();
    settle();
    pane = qobject_cast<DotMacWebSitePane*>(current(m_document));
    ASSERT_NE(pane, nullptr);

    // Another account without its password: refused before anything runs.
    pane->setValue(1, u"useOtherAccount"_s);
    // The first run left this file behind; only after its removal does its absence show that the
    // script did not run.
    QFile::remove(m_dir.filePath(u"args"_s));
    EXPECT_EQ(run(pane), Outcome::Refused);
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"args"_s)));
    // m_alerts was not cleared, so this also shows that the successful run before raised no alert.
    EXPECT_EQ(m_alerts.size(), 1);

    // With the password typed in: four arguments, the last "-", the password on standard input.
    auto* field = pane->contentView()->findChild<QLineEdit*>(u"otherAccountPasswordField"_s);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    field->setText(u"p&w=1 é;"_s);
    // setText() does not emit editingFinished, the signal on which the password goes to the secret
    // store, so it is emitted by hand.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(m_secrets.readSecret(DotMacWebSitePane::OtherAccountSecretKey), QByteArray("p&w=1 \xc3\xa9;"));
    EXPECT_EQ(run(pane), Outcome::Succeeded);
    args = QString::fromUtf8(read(m_dir.filePath(u"args"_s))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 4);
    EXPECT_EQ(args[2], u"other@example.org"_s);
    EXPECT_EQ(args[3], u"-"_s);
    // The bytes must match exactly: é as the two UTF-8 bytes C3 A9, and no newline added at the
    // end.
    EXPECT_EQ(read(m_dir.filePath(u"stdin"_s)), QByteArray("p&w=1 \xc3\xa9;"));
    // Nothing of it in the settings.
    defaults().synchronize();
    for (const QString& file : QDir(m_dir.filePath(u"defaults"_s)).entryList(QDir::Files)) {
        // An XML file would hold the ampersand in its escaped form, so the password is searched
        // for in both spellings.
        EXPECT_FALSE(read(m_dir.filePath(u"defaults/"_s + file)).contains("p&amp;w=1")) << file.toStdString();
        EXPECT_FALSE(read(m_dir.filePath(u"defaults/"_s + file)).contains("p&w=1")) << file.toStdString();
    }
}

TEST(WebDiskAddressTest, SegmentsAreEncodedAndOnlyWebAddressesOpen)
{
    // Each segment is encoded by itself: ö becomes %C3%B6, the space %20 and & %26. A bare # would
    // start the fragment and cut index.html off the path.
    EXPECT_EQ(DotMacSuccessWebSitePane::addressFor(u"https://pub.example.org/"_s, u"mem ber"_s, u"Größe & #1"_s),
              u"https://pub.example.org/mem%20ber/Gr%C3%B6%C3%9Fe%20%26%20%231/index.html"_s);
}

#ifdef SITE_UPLOAD_TOOL
TEST_F(WebDiskPaneTest, PublishesAFixtureDatabaseThroughTheRealProgram)
{
    TestSupport::FakeWebDavServer server;
    ASSERT_TRUE(server.listen());
    server.setAccount(u"member7"_s, "pw;1");
    // The delay on the server stretches the upload, so that the ticker can fire and the sheet can
    // be pictured.
    server.setDelayMs(30);
    // The program reads the address from the same settings file.
    const QString config = m_dir.filePath(u"config"_s);
    QDir().mkpath(config + u"/Genorra"_s);
    // The upload program inherits this variable, so its settings folder and the one set on the
    // next line are the same. It is unset after the run to keep it from later tests.
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    defaults().setStorageFolderForTesting(config + u"/Genorra"_s);
    defaults().setObject(server.url(u"/dav/"_s).toString(), DotMacWebSitePane::WebDiskAddressKey);
    defaults().setObject(u"https://pub.example.org"_s, DotMacWebSitePane::WebDiskPublicHostKey);
    // The program is another process and sees only what has been written to disk.
    defaults().synchronize();
    server.putFile(u"/dav/placeholder"_s, "x");

    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    DotMacWebSitePane::setToolPathForTesting(QStringLiteral(SITE_UPLOAD_TOOL));
    pane->setValue(u"Ahnen"_s, u"siteName"_s);
    pane->setValue(1, u"useOtherAccount"_s);
    pane->setValue(u"member7@example.org"_s, u"otherAccountName"_s);
    ASSERT_TRUE(m_secrets.writeSecret(DotMacWebSitePane::OtherAccountSecretKey, "pw;1"));
    shoot(pane->contentView(), u"DotMacWebSitePane"_s);

    int ticks = 0;
    QTimer ticker;
    // The timer fires only while events are handled, so a few ticks show that the upload did not
    // block this thread.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    bool shot = false;
    QObject::connect(&server, &TestSupport::FakeHttpServer::requestReceived, pane, [&](const TestSupport::HttpRequest& r) {
        if (!shot && r.method == "PUT" && pane->progressSheet()) {
            // Set before the picture is taken, because shoot processes events and a further PUT
            // may enter this function meanwhile.
            shot = true;
            shoot(pane->progressSheet(), u"DotMacWebSitePane_Progress"_s);
        }
    });
    EXPECT_EQ(run(pane), Outcome::Succeeded) << m_alerts.join(u'|').toStdString();
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_GT(ticks, 2) << "the event loop ran during the upload";
    EXPECT_TRUE(shot);
    EXPECT_TRUE(server.file(u"/dav/Web/Sites/Ahnen/index.html"_s).contains("<html")) << server.pathsBelow(u"/dav"_s).join(u' ').toStdString();
    EXPECT_TRUE(temporaryFolders().isEmpty());
    auto* success = qobject_cast<DotMacSuccessWebSitePane*>(current(m_document));
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->internetAdress()->text(), u"https://pub.example.org/member7/Ahnen/index.html"_s);
    shoot(success->contentView(), u"DotMacSuccessWebSitePane"_s);
    EXPECT_TRUE(success->openInWebBrowser());
    EXPECT_EQ(m_opened, QList<QUrl>{QUrl(u"https://pub.example.org/member7/Ahnen/index.html"_s)});
    // The field's text can be changed, so the kind of address is checked again at the moment of
    // opening.
    success->internetAdress()->setText(u"file:///etc/passwd"_s);
    EXPECT_FALSE(success->openInWebBrowser());
}

// Cancel in the progress sheet stops the real program in the middle of its uploads: it removes
// what it staged, the old site stays, and the pane shows no alert.
TEST_F(WebDiskPaneTest, CancelStopsTheProgramAndLeavesTheOldSite)
{
    TestSupport::FakeWebDavServer server;
    ASSERT_TRUE(server.listen());
    server.setAccount(u"member7"_s, "pw;1");
    // Slow answers leave requests outstanding when the button is clicked, so the cancel falls into
    // the middle of the upload.
    server.setDelayMs(200);
    const QString config = m_dir.filePath(u"config"_s);
    QDir().mkpath(config + u"/Genorra"_s);
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    defaults().setStorageFolderForTesting(config + u"/Genorra"_s);
    defaults().setObject(server.url(u"/dav/"_s).toString(), DotMacWebSitePane::WebDiskAddressKey);
    defaults().synchronize();
    server.putFile(u"/dav/Web/Sites/Ahnen/index.html"_s, "old site");

    DotMacWebSitePane* pane = openPane();
    ASSERT_NE(pane, nullptr);
    DotMacWebSitePane::setToolPathForTesting(QStringLiteral(SITE_UPLOAD_TOOL));
    pane->setValue(u"Ahnen"_s, u"siteName"_s);
    pane->setValue(1, u"useOtherAccount"_s);
    pane->setValue(u"member7"_s, u"otherAccountName"_s);
    ASSERT_TRUE(m_secrets.writeSecret(DotMacWebSitePane::OtherAccountSecretKey, "pw;1"));

    int putsAfterCancel = 0;
    bool clicked = false;
    QObject::connect(&server, &TestSupport::FakeHttpServer::requestReceived, pane, [&](const TestSupport::HttpRequest& r) {
        // Other methods are not counted, since the program still has to send requests to remove
        // what it staged.
        if (r.method != "PUT")
            return;
        if (clicked) {
            ++putsAfterCancel;
            return;
        }
        ASSERT_NE(pane->cancelUploadButton(), nullptr);
        EXPECT_TRUE(pane->cancelUploadButton()->isEnabled());
        // Set before the click, so a PUT that arrives while the click is handled already counts as
        // one after the cancel.
        clicked = true;
        QTest::mouseClick(pane->cancelUploadButton(), Qt::LeftButton);
        EXPECT_FALSE(pane->cancelUploadButton()->isEnabled());
    });
    EXPECT_EQ(run(pane), Outcome::Cancelled);
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(clicked);
    EXPECT_LE(putsAfterCancel, 1); // at most one already on its way
    EXPECT_TRUE(m_alerts.isEmpty()) << m_alerts.join(u'|').toStdString();
    EXPECT_FALSE(pane->isUploading());
    EXPECT_EQ(pane->progressSheet(), nullptr);
    EXPECT_TRUE(temporaryFolders().isEmpty());
    // The complete listing is compared, so a staged file or folder left beside the old site fails
    // the test too.
    EXPECT_EQ(server.pathsBelow(u"/dav/Web/Sites"_s),
              (QStringList{u"/dav/Web/Sites"_s, u"/dav/Web/Sites/Ahnen"_s, u"/dav/Web/Sites/Ahnen/index.html"_s}));
    EXPECT_EQ(server.file(u"/dav/Web/Sites/Ahnen/index.html"_s), QByteArray("old site"));
    EXPECT_EQ(current(m_document), pane);
}
#endif
