// A generated site opened from disk in a real browser engine, scripts on, as a visitor uses it.
#include "WebSiteFixture.h"

#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace WebSiteTest;

namespace {

const bool sandboxOff = [] {
    // Test machines often run as root, where the engine's sandbox cannot start.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    return true;
}();

class VisitorPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList dialogs;
    QStringList consoleErrors;

protected:
    void javaScriptAlert(const QUrl&, const QString& msg) override { dialogs.append(msg); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        dialogs.append(msg);
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (level == ErrorMessageLevel)
            consoleErrors.append(QStringLiteral("%1:%2: %3").arg(source).arg(line).arg(message));
    }
};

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

// Runs `script` (which navigates) and waits for the next page.
bool navigate(QWebEnginePage& page, const QString& script)
{
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld);
    return finished.wait(20000) && finished.last().first().toBool();
}

// What a visitor sees, kept for a look.
void screenshot(QWebEngineView& view, const QString& name)
{
    QDir().mkpath(QStringLiteral(WEBSITE_ARTIFACTS_DIR));
    QEventLoop settle;
    QTimer::singleShot(400, &settle, &QEventLoop::quit);
    settle.exec();
    view.grab().save(QStringLiteral(WEBSITE_ARTIFACTS_DIR "/%1.png").arg(name));
}

bool load(QWebEnginePage& page, const QUrl& url)
{
    QSignalSpy finished(&page, &QWebEnginePage::loadFinished);
    page.load(url);
    return finished.wait(20000) && finished.last().first().toBool();
}

} // namespace

TEST(WebSiteInBrowser, VisitorNavigatesSortsPagesAndSearches)
{
    ASSERT_TRUE(sandboxOff);
    QTemporaryDir dir;
    Package package;
    ASSERT_TRUE(package.isValid());
    fillFixtureDatabase(package.context());
    for (int i = 0; i < 12; ++i)
        package.context()->insertNewObjectForEntityForName(QStringLiteral("Place"))->setValue(
            QStringLiteral("Town %1").arg(i), QStringLiteral("place"));

    WebSiteGeneration generator(package.context(),
                                {{QStringLiteral("Layout"), QStringLiteral("Column")},
                                 {QStringLiteral("Theme"), QStringList{QStringLiteral("Evening"), QStringLiteral("Night")}}});
    const QString site = dir.filePath(QStringLiteral("site"));
    Error error;
    ASSERT_TRUE(generator.generateAtPath(site, &error)) << error.toString().toStdString();

    QWebEngineProfile profile;
    VisitorPage page(&profile);
    page.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    QWebEngineView view;
    view.setPage(&page);
    view.resize(1100, 760);
    view.show();

    ASSERT_TRUE(load(page, QUrl::fromLocalFile(site + QStringLiteral("/index.html"))));
    screenshot(view, QStringLiteral("home"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('#navigation li').length")).toInt(), 8);
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('#navigation li.selected a').textContent")).toString(),
              QStringLiteral("Home"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.body.className")).toString(), QStringLiteral("night"));

    // Places: a sort header, page 2, a detail page and back.
    ASSERT_TRUE(navigate(page, QStringLiteral("location.href = [...document.querySelectorAll('#navigation a')]"
                                              ".find(a => a.textContent === 'Places').href")));
    EXPECT_TRUE(page.url().toString().endsWith(QStringLiteral("/places/index.html")));
    ASSERT_TRUE(navigate(page, QStringLiteral("document.querySelector('th a').click()")));
    EXPECT_TRUE(page.url().toString().endsWith(QStringLiteral("/places/index-desc.html"))) << page.url().toString().toStdString();
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('th.sorted').className")).toString(),
              QStringLiteral("sorted descending"));
    ASSERT_TRUE(navigate(page, QStringLiteral("document.querySelector('.pages a.next').click()")));
    EXPECT_TRUE(page.url().toString().endsWith(QStringLiteral("/places/index-desc-page-2.html")));
    screenshot(view, QStringLiteral("places-page-2"));
    const QString placeName = evaluate(page, QStringLiteral("document.querySelector('tbody td a').textContent")).toString();
    ASSERT_TRUE(navigate(page, QStringLiteral("document.querySelector('tbody td a').click()")));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('h1').textContent")).toString(), placeName);
    ASSERT_TRUE(navigate(page, QStringLiteral("history.back()")));
    EXPECT_TRUE(page.url().toString().endsWith(QStringLiteral("/places/index-desc-page-2.html")));

    // Search from the home page.
    ASSERT_TRUE(load(page, QUrl::fromLocalFile(site + QStringLiteral("/index.html"))));
    ASSERT_TRUE(navigate(page, QStringLiteral("document.getElementById('searchField').value = 'anna';"
                                              "document.querySelector('form.search').submit()")));
    EXPECT_TRUE(page.url().path().endsWith(QStringLiteral("/search/result.html")));
    const QStringList titles = evaluate(page, QStringLiteral("[...document.querySelectorAll('#searchResults a')]"
                                                            ".map(a => a.textContent)"))
                                   .toStringList();
    EXPECT_TRUE(titles.contains(QStringLiteral("Anna Andersen"))) << titles.join(QLatin1Char(',')).toStdString();
    screenshot(view, QStringLiteral("search-anna"));
    ASSERT_TRUE(navigate(page, QStringLiteral("[...document.querySelectorAll('#searchResults a')]"
                                              ".find(a => a.textContent === 'Anna Andersen').click()")));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("Anna Andersen"));

    // Hostile names stay text: the script person's page and its search result.
    QUrl hostileSearch = QUrl::fromLocalFile(site + QStringLiteral("/search/result.html"));
    hostileSearch.setQuery(QStringLiteral("q=%3Cscript"));
    ASSERT_TRUE(load(page, hostileSearch));
    const QStringList hostile = evaluate(page, QStringLiteral("[...document.querySelectorAll('#searchResults a')]"
                                                             ".map(a => a.textContent)"))
                                    .toStringList();
    EXPECT_TRUE(hostile.contains(QStringLiteral("<script>alert(1)</script>"))) << hostile.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(navigate(page, QStringLiteral("document.querySelector('#searchResults a').click()")));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelector('h1').textContent")).toString(),
              QStringLiteral("<script>alert(1)</script>"));
    EXPECT_EQ(evaluate(page, QStringLiteral("document.querySelectorAll('main script').length")).toInt(), 0);
    screenshot(view, QStringLiteral("hostile-person"));
    ASSERT_TRUE(load(page, QUrl::fromLocalFile(site + QStringLiteral("/persons/index.html"))));
    screenshot(view, QStringLiteral("persons"));

    EXPECT_TRUE(page.dialogs.isEmpty()) << page.dialogs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(page.consoleErrors.isEmpty()) << page.consoleErrors.join(QLatin1Char('\n')).toStdString();
}
