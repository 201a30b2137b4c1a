// The template site preview in a real web engine (needs a display: xvfb-run).
#include "PublishingTestSupport.h"

#include "WebGenerationPreviewPane.h"

#include "publishing/WebGenerationPane.h"

#include "panes/PathPaneContainerController.h"
#include "publishing/PublishingSupport.h"
#include "reportpanes/WebEngineStartCheck.h"
#include "shell/MyDocument.h"

#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "website/WebSiteGeneration.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Runs during static initialization, ahead of the application object, which the attribute and the
// scheme both require. The last argument 0 of setenv keeps a value already set in the environment.
const bool engineReady = [] {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebGenerationPreviewSchemeHandler::registerScheme();
    return true;
}();

// runJavaScript() answers through a callback, so a local event loop turns it into a plain return
// value.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    // Ends the wait after 30 seconds if the page gives no answer; the result is then an invalid
    // QVariant, which reads as an empty string.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // quit() has no effect on a loop not yet running, so an answer that is already there must skip
    // exec().
    if (!done)
        loop.exec();
    return result;
}

// Waits for the load that `start` begins. A load still under way (the home page the pane opens
// with can show its text before its last picture arrives) is let finish first, or its late
// loadFinished would be taken for the new one and the next page read before it is there.
bool waitForLoad(QWebEngineView* view, const std::function<void()>& start)
{
    // 600 steps of 100 ms give the running load about a minute to end.
    for (int i = 0; i < 600 && view->page()->isLoading(); ++i)
        QTest::qWait(100);
    if (view->page()->isLoading())
        return false;
    // Created before start(), so that even a loadFinished sent at once is recorded.
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    start();
    if (!finished.wait(60000))
        return false;
    // The signal's one argument tells whether the load succeeded.
    return finished.constFirst().constFirst().toBool();
}

// Adds the road a user takes to the preview: designer pane, two settings, Preview button.
class WebGenerationPreviewTest : public PublishingTest
{
protected:
    // Returns the pane on top after the click, or null when it is not a preview. The designer is
    // handed out through the second argument and stays unset when it did not open.
    WebGenerationPreviewPane* openPreview(MyDocument* document, WebGenerationPane** designer)
    {
        auto* pane = qobject_cast<WebGenerationPane*>(open(document, u"WebGenerationPane"_s));
        EXPECT_NE(pane, nullptr);
        if (!pane)
            return nullptr;
        *designer = pane;
        // Ten entries a page split the 25 persons of the first test into three list pages.
        pane->setWebSiteProperty(10, u"webGenerationMaxListLength"_s);
        pane->setWebSiteProperty(u"Welcome to the Lindqvist pages"_s, u"webGenerationDescription"_s);
        auto* bar = qobject_cast<WebGenerationPane_BottomBar*>(pane->subView(u"WebGenerationPane_BottomBar"_s));
        EXPECT_TRUE(bar && bar->previewButton()->isEnabled());
        bar->previewButton()->click();
        settle();
        auto* preview = qobject_cast<WebGenerationPreviewPane*>(current(document));
        EXPECT_NE(preview, nullptr);
        return preview;
    }
};

TEST_F(WebGenerationPreviewTest, PagesAreGeneratedOnceWhenFirstAsked)
{
    MyDocument* document = newDocument(u"preview"_s);
    ManagedObjectContext* context = document->managedObjectContext();
    // The numbers are padded to two digits, so sorting by text gives the numeric order Anna 00 to
    // Anna 23.
    for (int i = 0; i < 24; ++i) {
        auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
        person->setFirstName(u"Anna %1"_s.arg(i, 2, 10, QLatin1Char('0')));
        person->setLastName(u"Lindqvist"_s);
    }
    // The last name starts with A and sorts before Lindqvist, which puts this person at the top of
    // list page 0.
    auto* hostile = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    hostile->setFirstName(u"<script>document.title='owned'</script>"_s);
    hostile->setLastName(u"A & \"B\""_s);
    context->processPendingChanges();

    WebGenerationPane* designer = nullptr;
    WebGenerationPreviewPane* preview = openPreview(document, &designer);
    Q_UNUSED(designer);
    ASSERT_NE(preview, nullptr);
    QWebEngineView* view = preview->webView();
    WebGenerationPreviewSchemeHandler* handler = preview->schemeHandler();
    ASSERT_TRUE(view && handler);
    const QString root = preview->rootPathToWebSite();
    ASSERT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(root.startsWith(m_dir.filePath(u"tmp"_s)));

    // The home page shows the description as it was when Preview was pressed.
    // The pane loads its home page as soon as it is on screen.
    QString body;
    // Polls the text for up to about 30 seconds instead of waiting for loadFinished, which may
    // have been sent before this point.
    for (int i = 0; i < 300 && !body.contains(u"Welcome to the Lindqvist pages"_s); ++i) {
        QTest::qWait(100);
        body = evaluate(view->page(), u"document.body ? document.body.innerText : ''"_s).toString();
    }
    EXPECT_TRUE(body.contains(u"Welcome to the Lindqvist pages"_s)) << body.toStdString();
    // The preview holds its own copy of the properties: the designer that made them is gone.
    EXPECT_EQ(preview->generation()->properties().value(u"Description"_s).toString(), u"Welcome to the Lindqvist pages"_s);
    EXPECT_EQ(preview->generation()->properties().value(u"MaxListLength"_s).toInt(), 10);

    // List page 2, once; a reload writes nothing.
    int before = handler->generationCount();
    ASSERT_TRUE(waitForLoad(view, [&] { view->load(WebGenerationPreviewSchemeHandler::urlForPath(u"/persons/index/name/ASC/1.html"_s)); }));
    // Exactly one more call: files the home page has asked for are either in the folder or on the
    // list of failures, and neither is counted again.
    EXPECT_EQ(handler->generationCount(), before + 1);
    EXPECT_TRUE(QFile::exists(root + u"/persons/index/name/ASC/1.html"_s));
    body = evaluate(view->page(), u"document.body.innerText"_s).toString();
    EXPECT_TRUE(body.contains(u"Anna 10"_s)) << body.toStdString();
    EXPECT_FALSE(body.contains(u"Anna 00"_s));
    before = handler->generationCount();
    // The profile has no HTTP cache, so the reload does reach the handler, which finds the file in
    // the folder.
    ASSERT_TRUE(waitForLoad(view, [&] { view->reload(); }));
    EXPECT_EQ(handler->generationCount(), before);

    // A person page through its link, once.
    const QString link =
        evaluate(view->page(), u"(function(){var a=document.querySelector('a[href*=\"details\"]');return a?a.href:'';})()"_s).toString();
    ASSERT_FALSE(link.isEmpty());
    before = handler->generationCount();
    ASSERT_TRUE(waitForLoad(view, [&] { view->load(QUrl(link)); }));
    EXPECT_EQ(handler->generationCount(), before + 1);
    ASSERT_TRUE(waitForLoad(view, [&] { view->reload(); }));
    EXPECT_EQ(handler->generationCount(), before + 1);
    shoot(document->window(), u"web-generation-preview"_s);

    // Hostile names are text, never markup.
    ASSERT_TRUE(waitForLoad(view, [&] { view->load(WebGenerationPreviewSchemeHandler::urlForPath(u"/persons/index/name/ASC/0.html"_s)); }));
    // innerText gives what a reader sees. Had the name been taken as markup, the tag would be
    // missing here and its script would have set the title checked below.
    body = evaluate(view->page(), u"document.body.innerText"_s).toString();
    EXPECT_TRUE(body.contains(u"<script>document.title='owned'</script>"_s)) << body.toStdString();
    EXPECT_NE(evaluate(view->page(), u"document.title"_s).toString(), u"owned"_s);

    // Nothing outside the folder, and nothing generated for it.
    QFile outside(m_dir.filePath(u"secret.txt"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("secret");
    outside.close();
    // The link itself lies inside the folder, so only resolving it shows that its target does not.
    ASSERT_TRUE(QFile::link(outside.fileName(), root + u"/link.html"_s));
    before = handler->generationCount();
    // Each path meets its own test: a ".." segment twice, a link whose target is outside, no
    // leading slash, a "." segment, and a directory made when the list pages were written. All are
    // turned away before the generator is reached.
    for (const QString& path : {u"/../secret.txt"_s, u"/persons/../../secret.txt"_s, u"/link.html"_s, u"relative.html"_s,
                                u"/./index.html"_s, u"/persons"_s})
        EXPECT_TRUE(handler->answerForPath(path).filePath.isEmpty()) << path.toStdString();
    EXPECT_EQ(handler->generationCount(), before);

    // An unknown page: one try, not found, and a log line.
    const int logged = int(handler->logMessages().size());
    // Well formed but unknown to the generator, so it fails there: the try counts once and leaves
    // one log line.
    EXPECT_TRUE(handler->answerForPath(u"/nothing/here.html"_s).filePath.isEmpty());
    EXPECT_EQ(handler->generationCount(), before + 1);
    ASSERT_GT(handler->logMessages().size(), logged);
    EXPECT_TRUE(handler->logMessages().constLast().startsWith(u"generation error: "_s));
    // The bare type: the charset is added later, in requestStarted().
    EXPECT_EQ(handler->answerForPath(u"/index.html"_s).mimeType, QByteArrayLiteral("text/html"));

    // The folder goes with the pane.
    document->pathPaneContainerController()->flushAllPanes();
    // The pane's destructor removes the folder, so the closing has to be finished before the
    // folder is looked for.
    settle();
    EXPECT_FALSE(QFileInfo::exists(root));
}

// Here the pane is built without a web view and shows the notice in its place.
TEST_F(WebGenerationPreviewTest, WhereTheWebEngineRefusesThePreviewSaysWhy)
{
    // Keys start with an underscore, so a text that still does would be an untranslated key.
    const QString reason = PublishingSupport::localized(u"_WebView_WebEngineRefusesRoot"_s);
    ASSERT_FALSE(reason.startsWith(u'_'));
    MyDocument* document = newDocument(u"refused"_s);
    // Has to be set before the preview opens, because building the content view is what asks for
    // it.
    WebEngineStartCheck::setReasonForTesting(reason);
    WebGenerationPane* designer = nullptr;
    WebGenerationPreviewPane* preview = openPreview(document, &designer);
    // Taken back before the first ASSERT, which could leave the test early and pass the forced
    // reason on to later tests.
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->webView(), nullptr);
    QWidget* window = document->window();
    EXPECT_TRUE(window->findChildren<QWebEngineView*>().isEmpty());
    auto* label = window->findChild<QLabel*>(u"webEngineRefusedReason"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), reason);
    EXPECT_TRUE(label->isVisible());
    // The constructor makes the generator whether or not the engine can show its pages.
    EXPECT_EQ(preview->generation()->properties().value(u"Description"_s).toString(), u"Welcome to the Lindqvist pages"_s);
    shoot(window, u"site-preview-engine-refused"_s);
}

} // namespace
