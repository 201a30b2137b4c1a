// The generated site opened from disk in a real browser engine: navigation through the side bar,
// the letter index, person, event and back, a click on a person chart box, pictures that load, and
// hostile names that stay text (no dialog, no console error).
#include "../ClassicSiteFixture.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include <cstdlib>

namespace {

// Chromium refuses to start its sandbox as root and in most containers.
const bool s_sandboxOff = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    return true;
}();

class RecordingPage : public QWebEnginePage
{
public:
    using QWebEnginePage::QWebEnginePage;
    QStringList dialogs;
    QStringList errors;

protected:
    void javaScriptAlert(const QUrl&, const QString& msg) override { dialogs.append(msg); }
    bool javaScriptConfirm(const QUrl&, const QString& msg) override
    {
        dialogs.append(msg);
        return false;
    }
    bool javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString*) override
    {
        dialogs.append(msg);
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (level == ErrorMessageLevel)
            errors.append(QStringLiteral("%1:%2 %3").arg(source).arg(line).arg(message));
    }
};

class ClassicSiteBrowserTest : public ClassicSiteFixture
{
protected:
    void SetUp() override
    {
        ClassicSiteFixture::SetUp();
        m_page = std::make_unique<RecordingPage>();
        m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    }
    void TearDown() override
    {
        m_page.reset();
        ClassicSiteFixture::TearDown();
    }

    // Runs `action` and waits for the next load to finish.
    bool waitForLoad(const std::function<void()>& action)
    {
        QEventLoop loop;
        bool ok = false;
        auto connection = QObject::connect(m_page.get(), &QWebEnginePage::loadFinished, &loop, [&](bool success) {
            ok = success;
            loop.quit();
        });
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        action();
        loop.exec();
        QObject::disconnect(connection);
        return ok;
    }
    QVariant js(const QString& script)
    {
        QEventLoop loop;
        QVariant result;
        m_page->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            loop.quit();
        });
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        return result;
    }
    bool click(const QString& selector)
    {
        return waitForLoad([&] { m_page->runJavaScript(QStringLiteral("document.querySelector('%1').click()").arg(selector)); });
    }
    static bool waitUntil(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < TestSupport::HangGuardMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return condition();
    }
    QString currentFile() const { return m_page->url().toLocalFile().mid(sitePath().size() + 1); }
    // Every picture of the page has loaded.
    bool imagesLoaded()
    {
        return js(QStringLiteral("Array.from(document.images).every(i => i.complete && i.naturalWidth > 0)")).toBool();
    }

    std::unique_ptr<RecordingPage> m_page;
};

} // namespace

TEST_F(ClassicSiteBrowserTest, NavigatesTheSiteLikeAVisitor)
{
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>");
    Person* grandpa = deceased(QStringLiteral("Gustav"), QStringLiteral("Zorn"), false, QStringLiteral("1 JAN 1850"),
                               QStringLiteral("1 JAN 1920"));
    Person* father = deceased(hostile, QStringLiteral("Zorn"), false, QStringLiteral("1 JAN 1880"), QStringLiteral("1 JAN 1950"));
    family(grandpa, nullptr)->addChildToFamily(father);
    picture(father, pngData(60, 40, Qt::darkCyan), QStringLiteral("Portrait"));
    note(father, QStringLiteral("\"><script>alert(2)</script>"));
    for (const char* last : {"Adler", "Berg", "Öhler"})
        person(QStringLiteral("Someone"), QString::fromUtf8(last));
    ASSERT_FALSE(exportSite());
    ASSERT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();

    ASSERT_TRUE(waitForLoad([&] { m_page->load(QUrl::fromLocalFile(sitePath() + QStringLiteral("/index.html"))); }));
    EXPECT_TRUE(js(QStringLiteral("document.querySelectorAll('.sidebar .sidebarelement').length")).toInt() >= 5);
    EXPECT_TRUE(imagesLoaded());

    ASSERT_TRUE(click(QStringLiteral(".sidebar a[href=\"persons.html\"]")));
    EXPECT_EQ(currentFile(), QStringLiteral("persons.html"));
    EXPECT_TRUE(imagesLoaded());
    // The letter link jumps to its anchor on the same page.
    m_page->runJavaScript(QStringLiteral("document.querySelector('a[href=\"#Z\"]').click()"));
    EXPECT_TRUE(waitUntil([&] { return m_page->url().fragment() == QLatin1String("Z"); }));
    m_page->runJavaScript(QStringLiteral("document.querySelector('a[href=\"#%C3%96\"]').click()"));
    EXPECT_TRUE(waitUntil([&] { return m_page->url().fragment(QUrl::FullyDecoded) == QStringLiteral("Ö"); }));
    EXPECT_GT(js(QStringLiteral("window.scrollY")).toDouble(), -1);

    // List -> the hostile father's page: his name is text, in the body and in the title.
    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    const QString fatherPage = exporter.pathToPageForPerson(father);
    ASSERT_TRUE(click(QStringLiteral("a[href=\"%1\"]").arg(fatherPage)));
    EXPECT_EQ(currentFile(), fatherPage);
    EXPECT_TRUE(m_page->title().contains(hostile)) << m_page->title().toStdString();
    EXPECT_TRUE(js(QStringLiteral("document.querySelector('h1').textContent")).toString().contains(hostile));
    EXPECT_TRUE(imagesLoaded());
    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('img[src=\"x\"]').length")).toInt(), 0);

    // Person -> event -> back.
    ASSERT_TRUE(click(QStringLiteral("a[href^=\"../events/\"]")));
    EXPECT_TRUE(currentFile().startsWith(QLatin1String("events/event")));
    // Back may come from the page cache without a new load.
    m_page->runJavaScript(QStringLiteral("history.back()"));
    EXPECT_TRUE(waitUntil([&] { return currentFile() == fatherPage; })) << currentFile().toStdString();
    EXPECT_TRUE(waitUntil([&] { return js(QStringLiteral("document.readyState")).toString() == QLatin1String("complete"); }));

    // A click on the grandfather's chart box opens his page.
    const QString grandpaPage = exporter.pathToPageForPerson(grandpa);
    ASSERT_TRUE(click(QStringLiteral("map[name=\"WebSiteExportPersonChart\"] area[href=\"../%1\"]").arg(grandpaPage)));
    EXPECT_EQ(currentFile(), grandpaPage);
    EXPECT_TRUE(imagesLoaded());

    // The picture page and its image.
    ASSERT_TRUE(waitForLoad([&] { m_page->load(QUrl::fromLocalFile(sitePath() + QLatin1Char('/') + fatherPage)); }));
    ASSERT_TRUE(click(QStringLiteral("a[href^=\"../media/\"]")));
    EXPECT_TRUE(currentFile().startsWith(QLatin1String("media/media")));
    EXPECT_TRUE(imagesLoaded());

    EXPECT_TRUE(m_page->dialogs.isEmpty()) << m_page->dialogs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(m_page->errors.isEmpty()) << m_page->errors.join(QLatin1Char('\n')).toStdString();
}
