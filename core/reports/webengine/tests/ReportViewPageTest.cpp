// A report page in a real web engine page: its images come through the report scheme.
#include "ReportViewDataProviderProtocol.h"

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

TEST(ReportViewPage, EachProfileAnswersFromItsOwnProvider)
{
    QWebEngineProfile first;
    QWebEngineProfile second;
    auto* a = ReportViewDataProviderProtocol::handlerForProfile(&first);
    auto* b = ReportViewDataProviderProtocol::handlerForProfile(&second);
    EXPECT_NE(a, b);
    EXPECT_EQ(ReportViewDataProviderProtocol::handlerForProfile(&first), a);

    QWebEnginePage page(&second);
    auto provider = std::make_shared<ReportViewDataProvider>();
    const QString picture = provider->addImage(redPicture());
    a->setDataProvider(std::make_shared<ReportViewDataProvider>());
    ASSERT_TRUE(loadPage(page, QStringLiteral("<img id=\"p\" src=\"%1\">").arg(picture), provider));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.getElementById('p').naturalWidth")).toInt(), 37);
    EXPECT_EQ(b->dataProvider(), provider);
    EXPECT_NE(a->dataProvider(), provider);
}

TEST(ReportViewPage, SchemeAcceptedInAnyCase)
{
    EXPECT_TRUE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("GNRREPORTVIEW://x.png"))));
    EXPECT_TRUE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("gnrreportview://x.png"))));
    EXPECT_FALSE(ReportViewDataProviderProtocol::canInitWithRequest(QUrl(QStringLiteral("https://x.png"))));
}
