/*
 * Checks the newsletter sign-up from the encoded form body to the sheet's behaviour after the
 * reply. A local HTTP server stands in for the service: the fixture stores its address in the user
 * defaults, the sheet posts there, and the tests read back the recorded requests. Because those
 * defaults and the default locale are shared by the process, the fixture sets them before each of
 * its tests and resets the endpoint and the locale afterwards. Results show up in three places:
 * the requestFinished signal, the delegate's calls and the stored subscribed flag.
 */
#include "Data_VTPostAdditions.h"
#include "TestSupport.h"
#include "VTNewsletterSubscription.h"

#include "FakeHttpServer.h"
#include "foundation/UserDefaults.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;

namespace {

TEST(MultipartBodyTest, OneTextFieldIsByteExact)
{
    // The boundary is passed in, which makes the body predictable down to the last byte, including
    // the CRLF after the closing delimiter.
    const QByteArray body = Data_VTPostAdditions::dataForPOSTWithDictionary({{QStringLiteral("a"), QStringLiteral("b")}},
                                                                            QStringLiteral("X"));
    EXPECT_EQ(body, QByteArray("--X\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--X--\r\n"));
}

TEST(MultipartBodyTest, FilesDataAndOtherKinds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A quote and a line break in the file name would end the header value early if they were
    // written as they are. The platform's file system must allow such names.
    const QString path = dir.filePath(QStringLiteral("we\"ird\nname.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("FILE");
    file.close();

    // The parts come out in the order given here. A file URL sends the file's content under its
    // own name, raw bytes use the key as file name, and a number is left out altogether. In names
    // the quote becomes %22, CR %0D and LF %0A.
    const QByteArray body = Data_VTPostAdditions::dataForPOSTWithDictionary(
        {{QStringLiteral("doc"), QUrl::fromLocalFile(path)},
         {QStringLiteral("raw"), QByteArray("\x01\x02")},
         {QStringLiteral("number"), 42},
         {QStringLiteral("bad\"\r\nname"), QStringLiteral("v")}},
        QStringLiteral("B"));
    EXPECT_EQ(body, QByteArray("--B\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"we%22ird%0Aname.txt\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\nFILE\r\n"
                               "--B\r\nContent-Disposition: form-data; name=\"raw\"; filename=\"raw\"\r\n"
                               "Content-Type: application/octet-stream\r\n\r\n\x01\x02\r\n"
                               "--B\r\nContent-Disposition: form-data; name=\"bad%22%0D%0Aname\"\r\n\r\nv\r\n"
                               "--B--\r\n"));
}

class Delegate : public VTNewsletterSubscriptionDelegate
{
public:
    // One list for both callbacks, so that their order can be compared as well as their number.
    QStringList calls;
    bool didSubscribeToNewsletter() override
    {
        calls.append(QStringLiteral("subscribe"));
        return true;
    }
    bool didCancelNewsletterSheet() override
    {
        calls.append(QStringLiteral("cancel"));
        return true;
    }
};

class NewsletterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        // An earlier test may have left the flag set, and the failure tests expect it to be
        // absent.
        defaults().removeObjectForKey(VTNewsletterSubscription::HasSubscribedKey);
        defaults().setObject(m_server.url().toString(), VTNewsletterSubscription::EndpointKey);
        // The sheet sends a language taken from the locale, so the tests must not depend on the
        // machine's own setting.
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    }
    void TearDown() override
    {
        defaults().removeObjectForKey(VTNewsletterSubscription::EndpointKey);
        QLocale::setDefault(QLocale::c());
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    // Opens the sheet on a window, fills it and presses Subscribe; waits for the answer.
    bool submit(VTNewsletterSubscription* sheet, QWidget* parent)
    {
        // The fields are looked up by object name from the window, so they can be found only after
        // the sheet has been opened.
        sheet->openAsSheet(parent);
        sheet->window()->findChild<QLineEdit*>(QStringLiteral("firstNameTextField"))->setText(QStringLiteral("Anna"));
        sheet->window()->findChild<QLineEdit*>(QStringLiteral("lastNameTextField"))->setText(QStringLiteral("Berg"));
        sheet->window()->findChild<QLineEdit*>(QStringLiteral("eMailAddressTextField"))->setText(QStringLiteral("a@b.example"));
        // Created before the click so that even a quick answer is caught.
        QSignalSpy finished(sheet, &VTNewsletterSubscription::requestFinished);
        QTest::mouseClick(sheet->window()->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        // Checked before the event loop runs again: the button must already be off while the
        // request is under way, which prevents a second submission.
        EXPECT_FALSE(sheet->window()->findChild<QPushButton*>(QStringLiteral("okButton"))->isEnabled());
        EXPECT_TRUE(finished.wait(TestSupport::HangGuardMs));
        // The signal's first argument is the outcome. The empty check avoids reading a missing
        // entry after a timeout.
        return !finished.isEmpty() && finished.first().first().toBool();
    }

    FakeHttpServer m_server;
};

TEST_F(NewsletterTest, SuccessStoresTheFlagAndTellsTheDelegateInOrder)
{
    // A redirect counts as success just like a plain 200. The flag is cleared in each round so
    // that the second cannot pass on the first one's result.
    for (const int status : {200, 302}) {
        defaults().removeObjectForKey(VTNewsletterSubscription::HasSubscribedKey);
        m_server.clearRequests();
        HttpReply reply = HttpReply::text(status, "ok");
        reply.headers.append(qMakePair(QByteArray("Location"), m_server.url(QStringLiteral("/thanks")).toEncoded()));
        // The cookie matters in the second round: if the first reply's cookie had been kept, the
        // next request would send it back and the Cookie check would fail.
        reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=1")));
        m_server.route("POST", VTNewsletterSubscription::SubscribePath, reply);

        QMainWindow parent;
        parent.show();
        Delegate delegate;
        // A QPointer turns null when the object is deleted, which makes the sheet's own deletion
        // visible at the end.
        QPointer<VTNewsletterSubscription> sheet = new VTNewsletterSubscription;
        sheet->setDelegate(&delegate);
        sheet->setBoundaryForTesting(QStringLiteral("X"));
        EXPECT_TRUE(submit(sheet, &parent)) << status;
        // After a success the sheet closes through the same path as Cancel, so the delegate hears
        // of both, the subscription first.
        EXPECT_EQ(delegate.calls, QStringList({QStringLiteral("subscribe"), QStringLiteral("cancel")}));
        EXPECT_TRUE(VTNewsletterSubscription::hasAlreadySubscribedToNewsletter());
        // The redirect was not followed: the server saw exactly one request.
        ASSERT_EQ(m_server.requests().size(), 1);
        const auto request = m_server.requests().first();
        EXPECT_EQ(request.header("Content-Type"), QByteArray("multipart/form-data; boundary=X"));
        EXPECT_TRUE(request.header("Cookie").isEmpty());
        EXPECT_TRUE(request.body.contains("name=\"firstname\"\r\n\r\nAnna\r\n"));
        EXPECT_TRUE(request.body.contains("name=\"lastname\"\r\n\r\nBerg\r\n"));
        EXPECT_TRUE(request.body.contains("name=\"email\"\r\n\r\na@b.example\r\n"));
        EXPECT_TRUE(request.body.contains("name=\"source\"\r\n\r\nInAppNewsletter-Genorra\r\n"));
        EXPECT_TRUE(request.body.endsWith("--X--\r\n"));
        // The sheet deleted itself after closing.
        QTest::qWait(0);
        // Deferred deletions are not handled by ordinary event processing at this loop level, so
        // they are delivered explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(sheet.isNull());
    }
}

TEST_F(NewsletterTest, FailuresShowTheAlertAndStoreNothing)
{
    struct Case { const char* name; HttpReply reply; bool closeServer; };
    HttpReply stall;
    stall.stall = true;
    // The refused case has to stay last, because it closes the server and nothing opens it again
    // within this test.
    const Case cases[] = {
        {"status 500", HttpReply::text(500, "<html>oops</html>", "text/html"), false},
        {"stall", stall, false},
        {"refused", HttpReply(), true},
    };
    for (const Case& c : cases) {
        m_server.route("POST", VTNewsletterSubscription::SubscribePath, c.reply);
        if (c.closeServer)
            m_server.close();
        QMainWindow parent;
        parent.show();
        Delegate delegate;
        auto* sheet = new VTNewsletterSubscription;
        sheet->setDelegate(&delegate);
        // Ends the stalled request after 500 ms, well before the test's own wait is meant to give
        // up.
        sheet->setTimeoutForTesting(500);
        EXPECT_FALSE(submit(sheet, &parent)) << c.name;
        EXPECT_TRUE(sheet->failureAlert() && sheet->failureAlert()->isVisible()) << c.name;
        // The sheet stays open with both buttons usable, so that the user can try again or leave.
        // The delegate has heard nothing up to this point.
        EXPECT_TRUE(sheet->window()->isVisible());
        EXPECT_TRUE(sheet->window()->findChild<QPushButton*>(QStringLiteral("okButton"))->isEnabled());
        EXPECT_TRUE(sheet->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->isEnabled());
        EXPECT_FALSE(VTNewsletterSubscription::hasAlreadySubscribedToNewsletter()) << c.name;
        EXPECT_TRUE(delegate.calls.isEmpty());
        if (c.closeServer) {
            const QString dir = QStringLiteral(SERVICES_ARTIFACTS_DIR);
            QDir().mkpath(dir);
            sheet->window()->grab().save(dir + QStringLiteral("/newsletter-failure.png"));
        }
        // The alert is closed before the sheet it belongs to. Cancelling then yields exactly one
        // delegate call, with no subscription before it.
        sheet->failureAlert()->close();
        sheet->cancel();
        EXPECT_EQ(delegate.calls, QStringList({QStringLiteral("cancel")}));
    }
}

TEST_F(NewsletterTest, LanguageFollowsTheLocale)
{
    struct Case { const char* locale; const char* sent; };
    // The region counts, not just the language: de_DE sends "de", while de_CH gets "en".
    const Case cases[] = {{"de_DE", "de"}, {"de_CH", "en"}, {"en_US", "en"}};
    for (const Case& c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        // Leaves only this round's request in the record, so that the count of one holds for each
        // locale.
        m_server.clearRequests();
        m_server.route("POST", VTNewsletterSubscription::SubscribePath, HttpReply::text(200, "ok"));
        QMainWindow parent;
        parent.show();
        auto* sheet = new VTNewsletterSubscription;
        EXPECT_TRUE(submit(sheet, &parent));
        ASSERT_EQ(m_server.requests().size(), 1);
        EXPECT_TRUE(m_server.requests().first().body.contains(QByteArray("name=\"lng\"\r\n\r\n") + c.sent + "\r\n"))
            << c.locale;
    }
}

TEST_F(NewsletterTest, EndpointMustBeSafe)
{
    struct Case { const char* setting; bool usable; };
    // Plain http is accepted for the numeric loopback address but not for the name localhost or
    // another host. An https address is refused when it carries a user name and password.
    const Case cases[] = {
        {"", false},
        {"http://news.example.com", false},
        {"http://localhost:8080", false},
        {"ftp://news.example.com", false},
        {"https://user:pw@news.example.com", false},
        {"https://news.example.com", true},
        {"http://127.0.0.1:9", true},
    };
    for (const Case& c : cases) {
        defaults().setObject(QString::fromLatin1(c.setting), VTNewsletterSubscription::EndpointKey);
        EXPECT_EQ(VTNewsletterSubscription::isNewsletterAvailable(), c.usable) << c.setting;
        if (c.usable) {
            // The setting holds just scheme and host; the path is added when the endpoint is
            // built.
            EXPECT_EQ(VTNewsletterSubscription::newsletterEndpoint().path(), VTNewsletterSubscription::SubscribePath);
        }
    }
}

TEST(NewsletterNameTest, FullNameSplitsAtTheLastBlank)
{
    // The split is at the last blank, and the extra one before it is trimmed from the first name.
    // A single word becomes the first name and leaves the last name empty.
    EXPECT_EQ(VTNewsletterSubscription::splitFullName(QStringLiteral("Anna Maria  Berg")),
              qMakePair(QStringLiteral("Anna Maria"), QStringLiteral("Berg")));
    EXPECT_EQ(VTNewsletterSubscription::splitFullName(QStringLiteral("Anna")), qMakePair(QStringLiteral("Anna"), QString()));
    EXPECT_EQ(VTNewsletterSubscription::splitFullName(QString()), qMakePair(QString(), QString()));
}

TEST_F(NewsletterTest, SheetScreenshot)
{
    QMainWindow parent;
    parent.resize(640, 400);
    parent.show();
    auto* sheet = new VTNewsletterSubscription;
    sheet->openAsSheet(&parent);
    sheet->window()->findChild<QLineEdit*>(QStringLiteral("firstNameTextField"))->setText(QStringLiteral("Anna Maria"));
    sheet->window()->findChild<QLineEdit*>(QStringLiteral("lastNameTextField"))->setText(QStringLiteral("Berg"));
    const QString dir = QStringLiteral(SERVICES_ARTIFACTS_DIR);
    QDir().mkpath(dir);
    const QImage shot = sheet->window()->grab().toImage();
    EXPECT_GE(shot.width(), 500);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/newsletter-sheet.png")));
    // Escape closes the sheet like Cancel.
    QTest::keyClick(sheet->window(), Qt::Key_Escape);
    // Closing may leave the sheet without a window or with a hidden one, and both count as closed.
    // The pointer is still valid here because the sheet's deletion is deferred to the event loop.
    EXPECT_FALSE(sheet->window() && sheet->window()->isVisible());
}

} // namespace
