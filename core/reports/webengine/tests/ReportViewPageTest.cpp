// A report page in a real web engine page: its images come through the report scheme.
#include "ReportViewDataProviderProtocol.h"
#include "TestSupport.h"

#include "reports/BaseReportGenerator.h"

#include <QEventLoop>
#include <QImage>
#include <QSignalSpy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The scheme has to be known before the application object exists.
const bool schemeRegistered = [] {
    // Test machines often run as root, where the engine's sandbox cannot start.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ReportViewDataProviderProtocol::registerReportViewScheme();
    return true;
}();

QVariant evaluate(QWebEnginePage& page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return result;
}

bool loadPage(QWebEnginePage& page, const QString& html, ReportViewDataProviderPtr provider)
{
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    ReportViewDataProviderProtocol::showReportPage(&page, html, std::move(provider));
    return finished.wait(20000) && finished.first().first().toBool();
}

QImage redPicture()
{
    QImage picture(37, 21, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    return picture;
}

} // namespace

TEST(ReportViewPage, PictureAndGenderIconLoadThroughTheScheme)
{
    ASSERT_TRUE(schemeRegistered);
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);

    auto provider = std::make_shared<ReportViewDataProvider>();
    const QString picture = provider->addImage(redPicture());
    const QString html = QStringLiteral("<html><body>"
                                        "<img id=\"picture\" src=\"%1\">"
                                        "<img id=\"icon\" src=\"%2\">"
                                        "<img id=\"oldIcon\" src=\"gnrreportview://manGenderIcon\">"
                                        "<img id=\"missing\" src=\"gnrreportview://NOTSTORED.png\">"
                                        "</body></html>")
                             .arg(picture, provider->genderIconURL(true));
    ASSERT_TRUE(loadPage(page, html, provider));

    EXPECT_EQ(evaluate(page, QStringLiteral("document.getElementById('picture').naturalWidth")).toInt(), 37);
    EXPECT_GT(evaluate(page, QStringLiteral("document.getElementById('icon').naturalWidth")).toInt(), 0);
    // The name without extension once meant TIFF; it is served as PNG the engine can show.
    EXPECT_GT(evaluate(page, QStringLiteral("document.getElementById('oldIcon').naturalWidth")).toInt(), 0);
    EXPECT_EQ(evaluate(page, QStringLiteral("document.getElementById('missing').naturalWidth")).toInt(), 0);
}

TEST(ReportViewPage, ScriptsInReportPagesDoNotRun)
{
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    const QString html = QStringLiteral("<html><body><p id=\"p\">text</p>"
                                        "<script>document.getElementById('p').textContent = 'changed';</script>"
                                        "</body></html>");
    ASSERT_TRUE(loadPage(page, html, std::make_shared<ReportViewDataProvider>()));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.getElementById('p').textContent")).toString(),
              QStringLiteral("text"));
}

TEST(ReportViewPage, PagesOfOneProfileEachGetTheirOwnPicturesAndAGonePageServesNothing)
{
    QWebEngineProfile* profile = ReportViewDataProviderProtocol::sharedProfile();
    EXPECT_EQ(ReportViewDataProviderProtocol::sharedProfile(), profile);
    EXPECT_TRUE(profile->isOffTheRecord());
    ReportViewDataProviderProtocol* handler = ReportViewDataProviderProtocol::handlerForProfile(profile);

    // Both providers hold a picture under the same name; each page must see its own.
    const QString name = QStringLiteral("gnrreportview://SAME.png");
    const auto providerWith = [&](int width) {
        QImage picture(width, 10, QImage::Format_ARGB32);
        picture.fill(Qt::blue);
        return std::make_shared<ReportViewDataProvider>(
            QMap<QString, QByteArray>{{name, ReportViewDataProvider::dataForPlattformImage(picture)}});
    };
    const QString html = QStringLiteral("<img id=\"p\" src=\"%1\">").arg(name);
    auto first = std::make_unique<QWebEnginePage>(profile);
    QWebEnginePage second(profile);
    const auto firstProvider = providerWith(31);
    ASSERT_TRUE(loadPage(*first, html, firstProvider));
    ASSERT_TRUE(loadPage(second, html, providerWith(57)));
    EXPECT_EQ(evaluate(*first, QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), 31);
    EXPECT_EQ(evaluate(second, QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), 57);

    const QUrl firstURL = ReportViewDataProviderProtocol::pageURL(first.get());
    ASSERT_TRUE(firstURL.isValid());
    EXPECT_NE(firstURL, ReportViewDataProviderProtocol::pageURL(&second));
    EXPECT_EQ(handler->dataProviderForToken(firstURL.host()), firstProvider);

    // Another page that goes to the first page's address gets nothing: a token serves only its page.
    QWebEnginePage stranger(profile);
    ReportViewDataProviderProtocol::applyReportPageSettings(&stranger);
    QSignalSpy visited(&stranger, &QWebEnginePage::loadFinished);
    stranger.load(firstURL);
    ASSERT_TRUE(visited.wait(TestSupport::HangGuardMs));
    EXPECT_FALSE(visited.first().first().toBool());

    first.reset();
    EXPECT_EQ(handler->dataProviderForToken(firstURL.host()), nullptr) << "a page that is gone leaves nothing served";
    // The page that stays still gets its picture.
    ASSERT_TRUE(loadPage(second, html, providerWith(12)));
    EXPECT_EQ(evaluate(second, QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), 12);
}

TEST(ReportViewPage, SchemeAcceptedInAnyCase)
{
    EXPECT_TRUE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("GNRREPORTVIEW://x.png"))));
    EXPECT_TRUE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("gnrreportview://x.png"))));
    EXPECT_FALSE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("https://x.png"))));
}
