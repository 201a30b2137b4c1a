// The article widget in a real web view, against a local encyclopaedia (run under xvfb).
#include "editing/web/WebBrowserWidget.h"
#include "TestSupport.h"

#include "editing/EditingSupport.h"
#include "editing/WikiAPIInterface.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "FakeHttpServer.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Points the widget's settings at a local server and turns the app language to German, so each
// test sees a lookup of the German title followed by a load of that article.
class WebBrowserWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setObject(m_server.url(QStringLiteral("/w/api.php")).toString(), WikiAPIInterface::APIURLKey);
        // The %1 takes the language code; with "de" and the title from the API the address ends in
        // /de/wiki/Erster_Weltkrieg, which the tests compare against.
        d.setObject(m_server.url().toString() + QStringLiteral("/%1/wiki/"), WikiAPIInterface::ArticleURLFormatKey);
        m_server.route("GET", QStringLiteral("/w/api.php"),
                       TestSupport::HttpReply::text(200,
                                                    "<api><query><pages><page><langlinks><ll lang=\"de\">Erster Weltkrieg</ll>"
                                                    "</langlinks></page></pages></query></api>",
                                                    "text/xml"));
        m_server.route("GET", QStringLiteral("/de/wiki/*"),
                       TestSupport::HttpReply::text(200, "<html><body><h1>Erster Weltkrieg</h1></body></html>", "text/html"));
        // An English page is served as well, so picking the wrong language would still load
        // successfully; only the address checks would notice it.
        m_server.route("GET", QStringLiteral("/en/wiki/*"),
                       TestSupport::HttpReply::text(200, "<html><body><h1>World War I</h1></body></html>", "text/html"));
        // Must be read before the next line replaces it, because TearDown restores the language
        // from this copy.
        m_language = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("de"));
    }
    void TearDown() override
    {
        StringTables::setCurrentLanguage(m_language);
        UserDefaults::standardUserDefaults().removeObjectForKey(WikiAPIInterface::APIURLKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(WikiAPIInterface::ArticleURLFormatKey);
    }

    TestSupport::FakeHttpServer m_server;
    QString m_language;
};

} // namespace

TEST_F(WebBrowserWidgetTest, ShowsTheGermanArticleAndRefusesOtherSchemes)
{
    auto widget = std::make_shared<WebBrowserWidget>();
    widget->createNibAndWindow();
    // The spy is connected before the load starts, so the signal cannot slip by unseen.
    QSignalSpy loaded(widget.get(), &WebBrowserWidget::pageLoaded);
    widget->loadLocalizedWikiLink(QStringLiteral("wiki/World_War_I"));
    // isVisibleTo asks whether the bar would show if the content view did, so the check does not
    // depend on the window being on screen.
    EXPECT_TRUE(widget->progressIndicator()->isVisibleTo(widget->contentView()));
    ASSERT_TRUE(loaded.wait(TestSupport::HangGuardMs));
    EXPECT_TRUE(loaded.first().first().toBool());
    const QUrl german = m_server.url(QStringLiteral("/de/wiki/Erster_Weltkrieg"));
    EXPECT_EQ(widget->url(), german);
    EXPECT_EQ(widget->webView()->url(), german);
    // The widget keeps the link it was given, not the German title that it resolved to.
    EXPECT_EQ(widget->wikiLink(), QStringLiteral("wiki/World_War_I"));
    EXPECT_FALSE(widget->progressIndicator()->isVisibleTo(widget->contentView()));

    // Other schemes are not loaded, neither given nor navigated to by the page.
    for (const char* address : {"javascript:alert(1)", "file:///etc/hostname"}) {
        // A refused address returns false and must also leave the current article's address as it
        // was.
        EXPECT_FALSE(widget->loadURL(QUrl(QString::fromLatin1(address)))) << address;
        EXPECT_EQ(widget->url(), german);
    }
    widget->webView()->page()->runJavaScript(QStringLiteral("window.location.href = 'file:///etc/hostname';"));
    // A blocked navigation is expected to change nothing that could be waited for, so the test
    // gives the page a fixed half second.
    QTest::qWait(500);
    EXPECT_EQ(widget->webView()->url(), german);
    widget->close();
}

TEST_F(WebBrowserWidgetTest, WhereTheWebEngineRefusesTheArticleSaysWhyAndOpensInTheBrowser)
{
    const QString reason = EditingSupport::appString(QStringLiteral("_WebView_WebEngineRefusesRoot"));
    // Rules out a text that still starts like its key; otherwise the label comparison below could
    // pass on a raw key.
    ASSERT_FALSE(reason.startsWith(u'_'));
    // The reason has to be in place before createNibAndWindow, where the widget decides between
    // web view and label. It is cleared straight afterwards so that it does not reach later tests.
    WebEngineStartCheck::setReasonForTesting(reason);
    auto widget = std::make_shared<WebBrowserWidget>();
    widget->createNibAndWindow();
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    EXPECT_EQ(widget->webView(), nullptr);
    EXPECT_TRUE(widget->contentView()->findChildren<QWebEngineView*>().isEmpty());
    auto* label = widget->contentView()->findChild<QLabel*>(QStringLiteral("webEngineRefusedReason"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), reason);
    // The article's address is still found, for "Open in Browser", and the progress ends.
    widget->loadLocalizedWikiLink(QStringLiteral("wiki/World_War_I"));
    const QUrl german = m_server.url(QStringLiteral("/de/wiki/Erster_Weltkrieg"));
    // There is no web view here to show the page, so the test polls the widget's own address.
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget->url() == german; }, TestSupport::HangGuardMs));
    EXPECT_FALSE(widget->progressIndicator()->isVisibleTo(widget->contentView()));
    widget->close();
}
