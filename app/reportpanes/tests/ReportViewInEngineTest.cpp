// The report view and the PDF generator in a real web engine (needs a display: xvfb-run).
#include "ReportViewDataProviderProtocol.h"
#include "TestSupport.h"

#include "reportpanes/ReportPDFGenerator.h"
#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/ReportPrintJob.h"
#include "reportpanes/ReportView.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "reports/BaseReportGenerator.h"
#include "reports/PersonListReportGenerator.h"
#include "reports/PersonReportGenerator.h"

#include "model/CoreDataModelHelper.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPrinter>
#include <QProgressDialog>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

const bool engineReady = [] {
    // This initialiser runs before main() creates the application, which is when both Qt calls are
    // needed: shared OpenGL contexts and custom URL schemes have to be set up before the
    // application object and the engine exist. The last argument 0 lets a value already present in
    // the environment stand.
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ReportViewDataProviderProtocol::registerReportViewScheme();
    return true;
}();

// Makes the asynchronous runJavaScript() blocking by running a local event loop until the answer
// comes. After 30 seconds without one it returns an invalid QVariant, which toInt() reads as 0 and
// toString() as an empty string. The script runs in the application world, which shares the page's
// DOM but not its JavaScript globals.
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    QEventLoop loop;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    // An answer that came before this point called quit() on a loop that was not running, which
    // has no effect; entering the loop then would sit out the whole 30 seconds.
    if (!done)
        loop.exec();
    return result;
}

// Same pattern as evaluate(), for the view's own reading of its page; a timeout gives an empty
// string.
QString readBack(ReportView& view)
{
    QString html;
    bool done = false;
    QEventLoop loop;
    view.htmlString([&](const QString& value) {
        html = value;
        done = true;
        loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    return html;
}

bool load(ReportView& view, const QString& html, ReportViewDataProviderPtr provider)
{
    QSignalSpy loaded(&view, &ReportView::reportLoaded);
    view.setHTMLString(html, std::move(provider));
    // wait() counts only signals that arrive while it runs. The view therefore has to emit
    // reportLoaded from the event loop, not from within setHTMLString(), and that goes for an
    // empty page too.
    return loaded.wait(TestSupport::HangGuardMs);
}

// Checks the condition first, then every 20 ms, so a condition that already holds costs nothing.
// The last check after the loop catches a change during the final pause. Where a test expects
// false, the call takes the full time.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
}

// The width serves as the picture's identity: tests compare it with naturalWidth in the page. The
// pure red lets the PDF test find the picture by counting pixels.
QByteArray redPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    return ReportViewDataProvider::dataForPlattformImage(image);
}

// Clicks into the element and types; the engine handles input asynchronously.
void typeInto(ReportView& view, const QString& elementId, const QString& text)
{
    const QVariantList box = evaluate(view.page(), QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                                  ".getBoundingClientRect();return [r.left+4,r.top+r.height/2];})()")
                                                       .arg(elementId))
                                 .toList();
    // A fatal assertion leaves this helper only, not the calling test, which goes on to its own
    // checks of the text.
    ASSERT_EQ(box.size(), 2);
    // The engine's view takes mouse and keys through an inner widget, its focus proxy; events sent
    // to the view itself would not reach the page.
    QWidget* target = view.webView()->focusProxy();
    ASSERT_NE(target, nullptr);
    // The script returns a point 4 pixels in from the element's left edge, at half its height.
    // Viewport coordinates are used as widget coordinates unchanged, which fits as long as the
    // page is neither zoomed nor scrolled inside the web view.
    const QPoint point(box[0].toInt(), box[1].toInt());
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    QTest::qWait(200);
    QTest::keyClicks(target, text);
    QTest::qWait(500);
}

class ReportViewInEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(engineReady);
        ASSERT_TRUE(m_dir.isValid());
        // The path is read when the panel would open, so a test sets m_nextSavePath just before it
        // saves. The lambda captures the fixture, which is why TearDown() takes it out again.
        ReportPanesSupport::setSavePanelForTesting([this](QWidget*, const QString&) { return m_nextSavePath; });
    }
    void TearDown() override { ReportPanesSupport::setSavePanelForTesting({}); }

    QTemporaryDir m_dir;
    QString m_nextSavePath;
};

// The paragraph carries contentEditable in the report itself, so a read-only view has to switch
// typing off actively. Both rounds get the same clicks and keys, and only the expected text
// differs.
TEST_F(ReportViewInEngine, PicturesShowAndOnlyTheEditorTakesTyping)
{
    auto provider = std::make_shared<ReportViewDataProvider>();
    // addData() returns the name under which the provider holds the picture; that name becomes the
    // img source, and the page fetches the data through it.
    const QString picture = provider->addData(redPicture(40, 30), QStringLiteral("png"));
    const QString html = QStringLiteral("<html><head></head><body><p contentEditable id=\"text\">Hello there</p>"
                                        "<img id=\"pic\" src=\"%1\"></body></html>")
                             .arg(picture);
    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editor" : "read-only");
        ReportView view;
        view.resize(700, 500);
        view.setUserEditable(editable);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
        ASSERT_TRUE(load(view, html, provider));
        // An image that did not arrive has a naturalWidth of 0, so 40 shows that the provider's
        // data reached the page.
        EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 40);
        typeInto(view, QStringLiteral("text"), QStringLiteral("XYZ"));
        const QString dom = evaluate(view.page(), QStringLiteral("document.getElementById('text').textContent")).toString();
        const QString back = readBack(view);
        if (editable) {
            EXPECT_TRUE(dom.contains(QStringLiteral("XYZ"))) << dom.toStdString();
            EXPECT_TRUE(back.contains(QStringLiteral("XYZ")));
        } else {
            EXPECT_EQ(dom, QStringLiteral("Hello there"));
            EXPECT_FALSE(back.contains(QStringLiteral("XYZ")));
        }
        // What is read back is the report as written: the view's own markers are gone.
        EXPECT_FALSE(back.contains(QStringLiteral("gnr-")));
        // The attribute written without a value is serialised with an empty one. It must come back
        // in the read-only round too, or a report read from there would have lost its editable
        // paragraph.
        EXPECT_TRUE(back.contains(QStringLiteral("contenteditable=\"\""), Qt::CaseInsensitive)) << back.toStdString();
        EXPECT_FALSE(back.startsWith(QStringLiteral("<!DOCTYPE")));
    }
}

// The editor's font panel gives the selection family, size, weight and style; size marks the page
// had before keep their size.
TEST_F(ReportViewInEngine, TheChosenFontReachesTheSelectionWhole)
{
    const QString html = QStringLiteral("<html><head></head><body><p contentEditable id=\"text\">Hello <b>there</b></p>"
                                        "<p id=\"other\"><font size=\"7\">kept</font></p></body></html>");
    ReportView view;
    view.resize(700, 500);
    view.setUserEditable(true);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
    ASSERT_TRUE(load(view, html, std::make_shared<ReportViewDataProvider>()));
    // Selects the whole paragraph, across the border of its bold part, and returns whether
    // anything is selected. Without a selection the font would have nothing to apply to.
    ASSERT_TRUE(evaluate(view.page(), QStringLiteral("(function(){var p=document.getElementById('text');p.focus();"
                                                     "var r=document.createRange();r.selectNodeContents(p);"
                                                     "var s=window.getSelection();s.removeAllRanges();s.addRange(r);"
                                                     "return !s.isCollapsed;})()"))
                    .toBool());
    view.setSelectionFont(QFont(QStringLiteral("DejaVu Serif"), 17, QFont::Bold, true));
    // Without a span in the paragraph the script returns an empty string, which splits into one
    // part, so the size check below stops the test before parts[1] is read.
    const QString style = evaluate(view.page(), QStringLiteral("(function(){var e=document.querySelector('#text span');"
                                                               "return e?[e.style.fontFamily,e.style.fontSize,"
                                                               "e.style.fontWeight,e.style.fontStyle].join('|'):'';})()"))
                              .toString();
    const QStringList parts = style.split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 4) << style.toStdString();
    EXPECT_TRUE(parts[0].contains(QStringLiteral("DejaVu Serif"))) << style.toStdString();
    EXPECT_EQ(parts[1], QStringLiteral("17pt"));
    // The font above is 17 points, bold and italic; QFont::Bold has the weight 700, so the style
    // has to read 17pt, 700 and italic.
    EXPECT_EQ(parts[2], QStringLiteral("700"));
    EXPECT_EQ(parts[3], QStringLiteral("italic"));
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.getElementById('text').textContent")).toString(),
              QStringLiteral("Hello there"));
    // The edited paragraph may hold no font element afterwards, while the one with size 7 outside
    // the selection stays. A cleanup that went over the whole page would turn the second count
    // from 1 to 0.
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.querySelectorAll('#text font').length")).toInt(), 0);
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.querySelectorAll('#other font[size=\"7\"]').length")).toInt(), 1);
}

TEST_F(ReportViewInEngine, AnEmptyPageShowsTheBadgeAndStillReplacesTheProvider)
{
    ReportView view;
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
    ASSERT_TRUE(load(view, QStringLiteral("<html><body><p>Report</p></body></html>"), std::make_shared<ReportViewDataProvider>()));
    // The web view must be seen visible with a real report first; otherwise its being hidden after
    // the empty page would prove nothing.
    EXPECT_TRUE(waitFor([&] { return view.webView()->isVisible(); }, TestSupport::HangGuardMs));
    auto empty = std::make_shared<ReportViewDataProvider>();
    ASSERT_TRUE(load(view, QString(), empty));
    EXPECT_FALSE(view.hasValidHTMLString());
    // Compares the pointers: the view has to hand back the very provider that came with the empty
    // page, not the one from the report before.
    EXPECT_EQ(view.dataProvider(), empty);
    EXPECT_FALSE(view.webView()->isVisible());
    const QImage shot = view.grab().toImage();
    // Looks at every second pixel in both directions and counts those with a gray value below 100.
    // More than 20 is a low bar that a blank background would miss, and it does not depend on the
    // exact font.
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 20) << "the warning sign and its text are drawn";
    ASSERT_TRUE(load(view, QStringLiteral("<html><body><p>Again</p></body></html>"), empty));
    EXPECT_TRUE(view.hasValidHTMLString());
}

TEST_F(ReportViewInEngine, ThePaperGrowsWithTheReportAndFillsTheVisibleArea)
{
    ReportView view;
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
    QWidget* paper = view.paperView();
    QScrollArea* scroll = view.scrollView();
    ASSERT_TRUE(paper && scroll);
    // The stream after an expectation is evaluated only when it fails, so this reports the sizes
    // as they stand once the wait has run out.
    const auto describe = [&] {
        return QStringLiteral("paper %1x%2, web view %3x%4")
            .arg(paper->width())
            .arg(paper->height())
            .arg(view.webView()->width())
            .arg(view.webView()->height())
            .toStdString();
    };

    // A short report: the paper is the visible area less 16 points each way, and nothing scrolls.
    ASSERT_TRUE(load(view, QStringLiteral("<html><body><p>A short report</p></body></html>"), {}));
    EXPECT_TRUE(waitFor([&] { return view.webView()->isVisible() && paper->size() == QSize(784, 584); }, TestSupport::HangGuardMs)) << describe();
    // The page sits 30 points inside the paper on every side. For the view of 800 the paper is 784
    // wide and the page 784 - 60 = 724, which is the 800 - 76 below.
    EXPECT_EQ(view.webView()->geometry().topLeft(), QPoint(30, 30));
    EXPECT_EQ(view.webView()->width(), 800 - 76);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    QDir().mkpath(QStringLiteral("test-artifacts"));
    view.grab().save(QStringLiteral("test-artifacts/report-view-short.png"));

    // A report wider than the visible area widens the paper to its width and 60 points.
    ASSERT_TRUE(load(view, QStringLiteral("<html><body style=\"margin:0\"><table style=\"width:1500px\"><tr><td>wide</td></tr>"
                                          "</table></body></html>"), {}));
    EXPECT_TRUE(waitFor([&] { return paper->width() == 1500 + 60 && view.webView()->width() == 1500; }, TestSupport::HangGuardMs)) << describe();
    // Only the width follows the wide table; the short content leaves the height at that of the
    // visible area.
    EXPECT_EQ(paper->height(), 584);
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);

    // A tall report makes the paper as tall as it is: the outer view scrolls, not the page.
    ASSERT_TRUE(load(view, QStringLiteral("<html><body style=\"margin:0\"><div style=\"height:3000px\">tall</div>"
                                          "</body></html>"), {}));
    // The wide report came just before, so this also shows the paper shrinking back from 1560 to
    // 784 while its height grows to 3060.
    EXPECT_TRUE(waitFor([&] { return paper->height() == 3000 + 60 && paper->width() == 784; }, TestSupport::HangGuardMs)) << describe();
    EXPECT_EQ(view.webView()->height(), 3000);
    // A paper of 3060 in a viewport of at most 600 leaves 2460 or more to scroll, so 2000 holds
    // whatever the scroll bars take.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 2000);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QTest::qWait(100);
    // With the outer view scrolled to its end the page itself still stands at 0, since its web
    // view is as tall as its content.
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("window.scrollY")).toInt(), 0);

    // The paper's shadow is a blur, darkest next to the paper, 3 points right and down.
    const QImage shadow = ReportView::paperShadow(QSize(100, 60));
    // The shadow image is the paper plus 10 points of blur on each side: 100 + 20 by 60 + 20. The
    // paper therefore covers columns 10 to 109, and the columns 111 and 115 read below lie outside
    // its right edge.
    ASSERT_EQ(shadow.size(), QSize(120, 80));
    const auto alphaAt = [&](int x, int y) { return qAlpha(shadow.pixel(x, y)); };
    EXPECT_GT(alphaAt(60, 40), 100);              // under the paper
    EXPECT_GT(alphaAt(111, 40), alphaAt(115, 40)); // fading outward
    EXPECT_GT(alphaAt(115, 40), 0);
    EXPECT_EQ(alphaAt(0, 0), 0);
}

// The shadow of a tall or wide paper is drawn from a small one with its sides stretched: pixel for
// pixel what the shadow of the whole paper is.
TEST(ReportViewPaper, TheStretchedShadowIsTheWholePapersShadow)
{
    // The sizes mix papers long in both directions, long in one and thin in the other, and small
    // in both, so that stretching is tried along each axis alone and together.
    for (const QSize paper : {QSize(150, 150), QSize(784, 3060), QSize(1561, 250), QSize(203, 1201), QSize(201, 202), QSize(784, 41),
                             QSize(60, 900)}) {
        const QRect at(QPoint(30, 30), paper);
        // The paper starts at 30 and the image is 80 larger, which leaves 50 to the right and
        // below. The shadow reaches 10 + 3 = 13 past the paper there, so nothing is cut off and
        // the comparison sees all of it.
        QImage whole(paper + QSize(80, 80), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        QImage stretched = whole;
        {
            QPainter painter(&whole);
            // The image's own margin of 10 is taken off and the shift of 3 added: a paper at 30
            // gets its shadow image at 30 + 3 - 10 = 23. The painter's scope ends before the
            // images are compared, so that drawing is finished.
            painter.drawImage(at.topLeft() + QPoint(3 - 10, 3 - 10), ReportView::paperShadow(paper));
        }
        // A new cache for every size, so that a shadow left from the paper before cannot stand in
        // for this one.
        QImage cache;
        {
            QPainter painter(&stretched);
            ReportView::drawPaperShadow(painter, at, cache);
        }
        // Bounds the picture that is kept. The whole shadow of the 784 by 3060 paper would be 804
        // by 3080, about 2.5 million pixels, against fewer than 57,600 here.
        EXPECT_LT(cache.height() * cache.width(), 240 * 240) << paper.width() << " x " << paper.height();
        EXPECT_EQ(stretched, whole) << paper.width() << " x " << paper.height();
    }
}

TEST_F(ReportViewInEngine, AThreeMegabyteReportLoadsToItsLastRowAndExportsAsHTML)
{
    QString rows;
    // A row is about 72 bytes in UTF-8, so 50,000 rows make some 3.6 million, above the 3,145,728
    // asserted below. QWebEnginePage::setHtml() cannot show content over 2 MB, so a report of this
    // size has to reach the page another way.
    constexpr int kRows = 50000;
    for (int i = 0; i < kRows; ++i)
        rows += QStringLiteral("<tr><td>Row %1</td><td>Müller &amp; Söhne padding padding</td></tr>").arg(i);
    auto provider = std::make_shared<ReportViewDataProvider>();
    const QString picture = provider->addData(redPicture(8, 8), QStringLiteral("png"));
    const QString html = QStringLiteral("<html><head></head><body><img src=\"%1\"><table>%2</table></body></html>").arg(picture, rows);
    ASSERT_GT(html.toUtf8().size(), 3 * 1024 * 1024);
    ReportView view;
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(load(view, html, provider));
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.querySelectorAll('tr').length")).toInt(), kRows);
    // Rows count from 0, so the last one reads "Row 49999". Together with the row count this rules
    // out a page cut short at its end.
    EXPECT_EQ(evaluate(view.page(), QStringLiteral("document.querySelector('tr:last-child td').textContent")).toString(),
              QStringLiteral("Row %1").arg(kRows - 1));

    m_nextSavePath = m_dir.filePath(QStringLiteral("export.html"));
    view.saveAsHTML(nullptr);
    // The path comes from the fixture's save panel hook. Waiting for the file covers a save that
    // needs further turns of the event loop to read the page back.
    ASSERT_TRUE(waitFor([this] { return QFile::exists(m_nextSavePath); }, TestSupport::HangGuardMs));
    QFile file(m_nextSavePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE(bytes.contains("-//W3C//DTD HTML 4.01 Transitional//EN"));
    // The declaration above promises UTF-8, so the umlaut is looked for in exactly those bytes.
    EXPECT_TRUE(bytes.contains(QStringLiteral("Müller").toUtf8()));
    EXPECT_TRUE(bytes.contains("src=\"data:image/png;base64,"));
    EXPECT_FALSE(bytes.contains("gnrreportview://")) << "only inline pictures";
}

TEST_F(ReportViewInEngine, PDFOfALongPersonListHasEveryPageNameAndPicture)
{
    // Asked for up front, because run() below gives an empty string for a program that does not
    // start, and the failure would then look like a fault in the PDF.
    for (const char* tool : {"pdfinfo", "pdftotext", "pdftoppm"})
        ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) << tool << " (poppler-utils)";
    SyncedObject::registerForModel(*CoreDataModelHelper::mainCurrentDatabaseModel());
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(CoreDataModelHelper::mainCurrentDatabaseModel());
    ASSERT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::InMemoryStoreType, {}));
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(coordinator);
    for (int i = 0; i < 400; ++i) {
        auto* p = dynamic_cast<Person*>(context.insertNewObjectForEntityForName(QStringLiteral("Person")));
        // The two special persons come first and last by first name as well as by last name:
        // Aaron, Middle, Zacharias and Abel, Person, Zweig. Finding both in the PDF therefore
        // shows that the list's two ends were printed.
        p->setFirstName(i == 0 ? QStringLiteral("Aaron") : i == 399 ? QStringLiteral("Zacharias") : QStringLiteral("Middle%1").arg(i));
        p->setLastName(i == 0 ? QStringLiteral("Abel") : i == 399 ? QStringLiteral("Zweig") : QStringLiteral("Person"));
    }
    PersonListReportGenerator generator(&context);
    std::optional<QString> html = generator.generatePageWithDescription({{QStringLiteral("sorting"), 5}});
    ASSERT_TRUE(html);
    ReportViewDataProviderPtr provider = generator.dataProvider();
    const QString picture = provider->addData(redPicture(200, 120), QStringLiteral("png"));
    // A chart-sized picture reaches the PDF as JPEG data.
    QImage green(600, 500, QImage::Format_ARGB32);
    green.fill(QColor(0, 160, 0));
    const QString chart = provider->addData(ReportViewDataProvider::dataForPlattformImage(green), QStringLiteral("png"));
    // Finds the end of the body tag whatever attributes it has: the inner search gives the start
    // of the tag, the outer one the next closing bracket. The pictures go in right behind it, at
    // the top of page 1.
    const qsizetype body = html->indexOf(QLatin1Char('>'), html->indexOf(QStringLiteral("<body")));
    ASSERT_GT(body, 0);
    html->insert(body + 1, QStringLiteral("<img src=\"%1\"><img src=\"%2\">").arg(picture, chart));
    // The PDF generator is handed just this string and no provider, so the pictures have to be
    // inside it as base64 data before it starts.
    const QString page = BaseReportGenerator::embeddImagesAsBase64InHTML(*html, *provider);

    const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    QByteArray pdf;
    bool delivered = false;
    auto* pdfGenerator = new ReportPDFGenerator(page, letter);
    // The flag ends the wait, not the data: an empty delivery would then fail at once at the %PDF
    // check instead of running into the timeout. The lambda writes to locals, so the test stays
    // here until it has been called.
    pdfGenerator->startGeneratingPDFWithDelegate([&](const QByteArray& data) {
        pdf = data;
        delivered = true;
    });
    ASSERT_TRUE(waitFor([&delivered] { return delivered; }, TestSupport::HangGuardMs));
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const QString path = m_dir.filePath(QStringLiteral("list.pdf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();

    auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(60000);
        return QString::fromUtf8(process.readAllStandardOutput());
    };
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    // Takes what follows "Pages:" up to the end of that line. Output without the label gives 0,
    // which fails the next check.
    const int pages = info.section(QStringLiteral("Pages:"), 1).trimmed().section(QLatin1Char('\n'), 0, 0).toInt();
    EXPECT_GE(pages, 3) << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("612 x 792 pts"))) << info.toStdString();
    const QString text = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Aaron")));
    EXPECT_TRUE(text.contains(QStringLiteral("Zacharias")));
    // Draws page 1 alone at 50 dpi, so a Letter page of 8.5 by 11 inches becomes 425 by 550
    // pixels. The tool adds the page number to the file name, padded to fit the page count, hence
    // the wildcard when the picture is loaded.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                     QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), path,
                                     m_dir.filePath(QStringLiteral("page"))});
    QImage first;
    for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("page*.png")}))
        first.load(m_dir.filePath(name));
    ASSERT_FALSE(first.isNull());
    int red = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor c = first.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 100) << "the picture is on page 1";
    // At 96 CSS pixels to the inch, the 600 by 500 picture covers roughly 312 by 260 pixels at 50
    // dpi, some 81,000, so 20,000 leaves room for scaling. The colour limits are loose around (0,
    // 160, 0) because JPEG shifts colours slightly.
    int greenPixels = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const QColor c = first.pixelColor(x, y);
            greenPixels += c.green() > 130 && c.red() < 40 && c.blue() < 40 ? 1 : 0;
        }
    EXPECT_GT(greenPixels, 20000) << "the chart-sized picture is on page 1";
    // The spaces around the word match the encoding column of the listing.
    EXPECT_TRUE(run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).contains(QStringLiteral(" jpeg ")));
}

TEST_F(ReportViewInEngine, ViewsShareOneProfileEachShowsItsOwnPicturesAndClosedViewsLetGoOfTheirPages)
{
    // Both providers hold a picture under one name: each view must show its own.
    const QString name = QStringLiteral("gnrreportview://PICTURE.png");
    const QString html = QStringLiteral("<html><body><img id=\"pic\" src=\"%1\"></body></html>").arg(name);
    const auto providerWith = [&](int width) {
        return std::make_shared<ReportViewDataProvider>(QMap<QString, QByteArray>{{name, redPicture(width, 10)}});
    };
    QList<QPointer<QWebEnginePage>> pages;
    QWebEngineProfile* profile = nullptr;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto first = std::make_unique<ReportView>();
        auto second = std::make_unique<ReportView>();
        for (ReportView* view : {first.get(), second.get()}) {
            view->resize(400, 300);
            view->show();
        }
        // The widths are 23 and 61 in the first round and 24 and 62 in the second. All four
        // differ, so a picture taken from the other view, or kept from the earlier round under the
        // same name, would show up as a wrong width.
        ASSERT_TRUE(load(*first, html, providerWith(23 + round)));
        ASSERT_TRUE(load(*second, html, providerWith(61 + round)));
        EXPECT_EQ(evaluate(first->page(), QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 23 + round);
        EXPECT_EQ(evaluate(second->page(), QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 61 + round);
        // One profile for every view, so one renderer and no start-up per view.
        EXPECT_EQ(first->page()->profile(), second->page()->profile());
        // Set from the second round on. The first round's views are destroyed by then, so the
        // shared profile has to outlive the views that used it.
        if (profile) {
            EXPECT_EQ(first->page()->profile(), profile);
        }
        profile = first->page()->profile();
        EXPECT_TRUE(profile->isOffTheRecord());
        // QPointer does not keep a page alive and turns null when the page is destroyed, which is
        // what the loop at the end looks for once both rounds' views are gone.
        pages << first->page() << second->page();
    }
    // The views of both rounds are gone, and nothing kept their pages.
    for (const QPointer<QWebEnginePage>& page : pages)
        EXPECT_TRUE(page.isNull());
}

// The page started before any report is chosen is the first view's, already loaded from its own
// address; later views start their own, and no page starts where the engine would refuse or a view
// is there already.
TEST_F(ReportViewInEngine, TheFirstViewTakesThePageStartedBeforehand)
{
    WebEngineStartCheck::setReasonForTesting(QStringLiteral("refused here"));
    ReportView::prepareSparePage();
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    // The reason is cleared before this wait, so a page that had merely been put off would still
    // have a second to appear. Expecting false, the wait lasts that whole second.
    EXPECT_FALSE(waitFor([] { return ReportView::hasReadySparePage(); }, 1000));
    {
        // A view that is there already has started the engine.
        ReportView restored;
        ReportView::prepareSparePage();
        EXPECT_FALSE(waitFor([] { return ReportView::hasReadySparePage(); }, 1000));
    }

    // The view of the block above is destroyed at its closing brace, so now neither a view nor a
    // refusal stands in the way and the spare page has to start.
    ReportView::prepareSparePage();
    ASSERT_TRUE(waitFor([] { return ReportView::hasReadySparePage(); }, TestSupport::HangGuardMs));
    ReportView first;
    // The spare is taken when the view is constructed, before it is shown or given a report.
    EXPECT_FALSE(ReportView::hasReadySparePage());
    // The address is worked out from the page itself, so equality shows that this page had already
    // loaded its own address. The second view finds no spare left and begins with an empty one.
    EXPECT_EQ(first.page()->url(), ReportViewDataProviderProtocol::pageURL(first.page()));
    EXPECT_FALSE(first.page()->url().isEmpty());
    ReportView second;
    EXPECT_TRUE(second.page()->url().isEmpty());

    auto provider = std::make_shared<ReportViewDataProvider>();
    const QString picture = provider->addData(redPicture(40, 30), QStringLiteral("png"));
    const QString html = QStringLiteral("<html><body><p id=\"text\">Hello</p><img id=\"pic\" src=\"%1\"></body></html>").arg(picture);
    // A page started beforehand and one started by its view must then behave alike, so both load
    // the same report with its picture.
    for (ReportView* view : {&first, &second}) {
        view->resize(600, 400);
        view->show();
        ASSERT_TRUE(load(*view, html, provider));
        EXPECT_EQ(evaluate(view->page(), QStringLiteral("document.getElementById('pic').naturalWidth")).toInt(), 40);
        EXPECT_EQ(evaluate(view->page(), QStringLiteral("document.getElementById('text').textContent")).toString(),
                  QStringLiteral("Hello"));
    }
}

// Declared ahead because the next test uses it. The definition follows in a second unnamed
// namespace, which within one source file is the same namespace.
QByteArray pdfOf(const QString& html, const QPageLayout& layout);

// A person report's hourglass chart is a picture on screen, in saved HTML and in the PDF. A father of
// three hundred children has a chart far larger than a page: his report says so in words, everywhere,
// and holds no blurred picture.
TEST_F(ReportViewInEngine, PersonReportShowsItsHourglassChartOrSaysItIsTooLargeToRead)
{
    SyncedObject::registerForModel(*CoreDataModelHelper::mainCurrentDatabaseModel());
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(CoreDataModelHelper::mainCurrentDatabaseModel());
    ASSERT_TRUE(coordinator->addPersistentStore(PersistentStoreCoordinator::InMemoryStoreType, {}));
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(coordinator);
    const auto person = [&](const QString& first, bool female) {
        auto* p = dynamic_cast<Person*>(context.insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(QStringLiteral("Stein"));
        p->setIsFemale(QVariant(female));
        return p;
    };
    const auto family = [&](Person* man, Person* woman) {
        auto* f = dynamic_cast<Family*>(context.insertNewObjectForEntityForName(QStringLiteral("Family")));
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        return f;
    };
    Person* son = person(QStringLiteral("Paul"), false);
    Person* karl = person(QStringLiteral("Karl"), false);
    family(karl, person(QStringLiteral("Eva"), true))->addChildToFamily(son);
    Person* jakob = person(QStringLiteral("Jakob"), false);
    Family* large = family(jakob, person(QStringLiteral("Lea"), true));
    for (int i = 0; i < 300; ++i)
        large->addChildToFamily(person(QStringLiteral("Child%1").arg(i), i % 2 == 1));
    // Lets the context take in the new persons and families before the generators read them.
    context.processPendingChanges();

    {
        SCOPED_TRACE("too large to read");
        PersonReportGenerator generator(&context);
        const std::optional<QString> html = generator.generatePageWithDescription(
            {{QStringLiteral("personObject"), jakob->variant()}, {QStringLiteral("showHourglassDiagram"), true}});
        ASSERT_TRUE(html);
        // No picture was registered at all, so the report rests on the sentence looked for below
        // and carries no shrunken chart.
        EXPECT_TRUE(generator.dataProvider()->dataObjects().isEmpty());
        ReportView view;
        view.resize(900, 700);
        view.show();
        ASSERT_TRUE(load(view, *html, generator.dataProvider()));
        EXPECT_TRUE(evaluate(view.page(), QStringLiteral("document.body.innerText")).toString().contains(
            QStringLiteral("too many to be read on the pages of a report")));
        QString printed;
        // The result is used on the next line without a wait, so htmlStringForPrinting() has to
        // call back before it returns.
        view.htmlStringForPrinting([&printed](const QString& page) { printed = page; });
        const QByteArray pdf = pdfOf(printed, QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                                          QMarginsF(20, 20, 20, 20), QPageLayout::Point));
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        // The document reads from the buffer, so the buffer is declared first and destroyed last.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        ASSERT_GT(document.pageCount(), 0);
        // simplified() turns line breaks into single spaces, so the phrase is found even where the
        // PDF wraps it.
        EXPECT_TRUE(document.getAllText(0).text().simplified().contains(QStringLiteral("too many to be read")));
    }
    for (Person* root : {son}) {
        SCOPED_TRACE(root->fullName().toStdString());
        PersonReportGenerator generator(&context);
        const std::optional<QString> html = generator.generatePageWithDescription(
            {{QStringLiteral("personObject"), root->variant()}, {QStringLiteral("showHourglassDiagram"), true}});
        ASSERT_TRUE(html);
        ASSERT_TRUE(html->contains(QStringLiteral("Hourglass Chart")));
        const ReportViewDataProviderPtr provider = generator.dataProvider();
        // screenCopies() maps a picture's name to its reduced copy for the screen, while
        // dataForName() gives the full one. With exactly one entry, the first key is the chart.
        ASSERT_EQ(provider->screenCopies().size(), 1);
        const QString chart = provider->screenCopies().firstKey();
        const QImage full = QImage::fromData(provider->dataForName(chart), "PNG");
        ASSERT_FALSE(full.isNull());

        ReportView view;
        view.resize(900, 700);
        view.show();
        ASSERT_TRUE(load(view, *html, provider));
        // The picture comes through the report scheme after the page has loaded; it must come.
        const QString chartWidth = QStringLiteral(
            "Array.from(document.images).filter(function(i){return i.src.indexOf('gnrreportview://')==0"
            "&&i.src.indexOf('GenderIcon')<0;}).map(function(i){return i.complete?i.naturalWidth:-1;}).join(',')");
        QString widths;
        // The script lists the width of each report picture other than the gender icons, or -1
        // while it is still loading. An empty list or a minus sign keeps the wait going. A picture
        // that failed counts as complete with width 0, so it ends the wait and fails the check
        // against 50.
        const bool arrived = waitFor(
            [&] {
                widths = evaluate(view.page(), chartWidth).toString();
                return !widths.isEmpty() && !widths.contains(QLatin1Char('-'));
            },
            TestSupport::HangGuardMs);
        ASSERT_TRUE(arrived) << widths.toStdString();
        EXPECT_GT(widths.section(QLatin1Char(','), 0, 0).toInt(), 50) << widths.toStdString();
        // A screen of one pixel per point is given the chart at half the printed size; printing keeps the full picture.
        const int expected = view.devicePixelRatioF() > 1 ? full.width() : full.width() / 2;
        EXPECT_EQ(widths.section(QLatin1Char(','), 0, 0).toInt(), expected) << widths.toStdString();
        QString printed;
        view.htmlStringForPrinting([&printed](const QString& page) { printed = page; });
        // Printing needs the full picture inline and must not carry the reduced screen copy; both
        // are compared as base64 because that is how they stand in the page.
        EXPECT_TRUE(printed.contains(QString::fromLatin1(provider->dataForName(chart).toBase64())));
        EXPECT_FALSE(printed.contains(QString::fromLatin1(provider->screenCopies().first().toBase64())));

        // Saved as HTML: the picture is in the file, no link to the report scheme is left.
        m_nextSavePath = m_dir.filePath(root->firstName() + QStringLiteral(".html"));
        view.saveAsHTML(nullptr);
        ASSERT_TRUE(waitFor([this] { return QFile::exists(m_nextSavePath); }, TestSupport::HangGuardMs));
        QFile saved(m_nextSavePath);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        EXPECT_TRUE(bytes.contains(provider->dataForName(chart).toBase64()));
        EXPECT_FALSE(bytes.contains("gnrreportview:"));

        // In the PDF the chart is a picture of its own, as wide as the text column.
        const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Point);
        QByteArray pdf;
        bool delivered = false;
        auto* pdfGenerator = new ReportPDFGenerator(printed, letter);
        pdfGenerator->startGeneratingPDFWithDelegate([&](const QByteArray& data) {
            pdf = data;
            delivered = true;
        });
        ASSERT_TRUE(waitFor([&delivered] { return delivered; }, TestSupport::HangGuardMs));
        ASSERT_TRUE(pdf.startsWith("%PDF"));
        const QString path = m_dir.filePath(root->firstName() + QStringLiteral(".pdf"));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(pdf);
        out.close();
        QProcess images;
        images.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
        ASSERT_TRUE(images.waitForFinished(TestSupport::HangGuardMs));
        int widest = 0;
        // The listing opens with two header lines, which mid(2) drops. In a row such as "1 0 image
        // 800 600 rgb" the fourth field is the width, here 800. The field count skips the blank
        // line at the end.
        for (const QString& line : QString::fromUtf8(images.readAllStandardOutput()).split(QLatin1Char('\n')).mid(2)) {
            const QStringList fields = line.simplified().split(QLatin1Char(' '));
            if (fields.size() > 4)
                widest = std::max(widest, fields.at(3).toInt());
        }
        // The picture in the PDF has at least the full chart's pixels, which the half-size screen
        // copy would not reach.
        EXPECT_GE(widest, full.width()) << "the chart's picture is in the PDF";
    }
}

} // namespace

namespace {

// Blocks until the generator delivers. After a timeout the result is empty, so callers check for
// the %PDF start before they use it.
QByteArray pdfOf(const QString& html, const QPageLayout& layout)
{
    QByteArray pdf;
    bool delivered = false;
    auto* generator = new ReportPDFGenerator(html, layout);
    generator->startGeneratingPDFWithDelegate([&](const QByteArray& data) {
        pdf = data;
        delivered = true;
    });
    waitFor([&delivered] { return delivered; }, TestSupport::HangGuardMs);
    return pdf;
}

// The blue block alone is 700 CSS pixels, about 1094 rows at 150 dpi, which pushes the red block
// past row 1024 and so into the second strip. The text between them is what the print job test
// looks for in its PDF.
const QString kStripPage = QStringLiteral(
    "<html><body style='margin:0'><div style='height:700px;background:#2050c0'></div>"
    "<p style='font-size:40px'>Tilston parish register</p>"
    "<div style='height:300px;background:#d02020'></div></body></html>");

} // namespace

// A page for a printer is drawn in strips of the printer's resolution; put together they are the page
// drawn whole, on white paper.
TEST_F(ReportViewInEngine, APrinterPageDrawnInStripsIsThePageDrawnWhole)
{
    const QPageLayout letter(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20), QPageLayout::Point);
    QByteArray pdf = pdfOf(kStripPage, letter);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);

    // 150 dpi: a Letter page is 1650 rows, two strips.
    const QSize size(1275, 1650);
    QImage whole(size, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        painter.drawImage(0, 0, document.render(0, size));
    }
    QImage strips(size, QImage::Format_RGB32);
    // Starts black where the other image starts white: drawPage() has to paint the paper itself,
    // and a gap between strips or an unpainted edge would stay black and raise the difference.
    strips.fill(Qt::black);
    {
        QPainter painter(&strips);
        ReportPrintJob::drawPage(document, 0, painter, QRectF(QPointF(0, 0), QSizeF(size)), 150);
    }
    qint64 difference = 0;
    int red = 0;
    for (int y = 0; y < size.height(); y += 2)
        for (int x = 0; x < size.width(); x += 2) {
            const QRgb a = whole.pixel(x, y);
            const QRgb b = strips.pixel(x, y);
            // Adds up the differences of three channels, so black against white counts 765 for one
            // pixel. A mean below 6 is then less than one percent of the largest possible.
            difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
            red += qRed(b) > 180 && qGreen(b) < 80 ? 1 : 0;
        }
    const double mean = double(difference) / (size.width() / 2 * size.height() / 2);
    // The two renderings smooth edges a little differently; anything misplaced differs by far more.
    EXPECT_LT(mean, 6.0) << "strips differ from the whole page";
    // Goes down the middle column to the first red pixel. White fails the limit on green and the
    // blue block the one on red. Without a red pixel the result is -1, which fails the check
    // against 1024.
    const auto firstRedRow = [](const QImage& image) {
        for (int y = 0; y < image.height(); ++y)
            if (const QRgb p = image.pixel(image.width() / 2, y); qRed(p) > 180 && qGreen(p) < 80)
                return y;
        return -1;
    };
    EXPECT_GT(firstRedRow(whole), 1024) << "the red block lies in the second strip";
    // The engine's two ways of drawing scale within 0.2 % of each other: a row or two down the page.
    EXPECT_NEAR(firstRedRow(strips), firstRedRow(whole), 3);
    EXPECT_GT(red, 1000) << "the lower block is drawn (second strip)";
    EXPECT_EQ(strips.pixel(size.width() - 2, size.height() - 2), qRgb(255, 255, 255)) << "the paper is white";
}

// A print to a PDF file writes the engine's PDF (text stays text); Cancel leaves no file; an empty page
// fails and says so. Each shows its progress from the start.
TEST_F(ReportViewInEngine, APrintJobWritesTextCancelsCleanlyAndTellsAFailure)
{
    QStringList errors;
    // The sink writes into a local list, so it is taken out again at the end of the test.
    ReportPanesSupport::setErrorSinkForTesting([&](const QString& message, const QString&) { errors << message; });
    struct Case
    {
        const char* name;
        QString html;
        bool cancel;
        ReportPrintJob::Outcome expected;
    };
    // The name serves both as the trace in a failure and as the name of the output file, so the
    // cases cannot find each other's files.
    const Case cases[] = {
        {"printed", kStripPage, false, ReportPrintJob::Outcome::Done},
        {"cancelled", kStripPage, true, ReportPrintJob::Outcome::Cancelled},
        {"empty page", QString(), false, ReportPrintJob::Outcome::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        const QString path = m_dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".pdf"));
        printer->setOutputFileName(path);
        std::optional<ReportPrintJob::Outcome> outcome;
        // The job starts without a page and gets it later through setHTMLString(). The dialog
        // checks stand between the two calls because progress has to show while the page is still
        // to come.
        ReportPrintJob* job = ReportPrintJob::startPrinting(printer, QStringLiteral("Register"), nullptr,
                                                            [&](ReportPrintJob::Outcome o, const QByteArray&) { outcome = o; });
        ASSERT_NE(job->progressDialog(), nullptr);
        EXPECT_TRUE(job->progressDialog()->isVisible());
        job->setHTMLString(c.html);
        // Cancels before the event loop turns again, so the page has been handed over but nothing
        // has been delivered to this test yet.
        if (c.cancel)
            job->cancel();
        // Waits for the list of running jobs to empty as well as for the outcome, so that no job
        // reaches into the next case. The outcome is a local of this round and the job's callback
        // writes to it.
        ASSERT_TRUE(waitFor([&] { return outcome.has_value() && ReportPrintJob::runningJobs().isEmpty(); }, TestSupport::HangGuardMs));
        EXPECT_EQ(*outcome, c.expected);
        // A file exists exactly when the job is done. The next line asks for one message on
        // failure and none on cancelling, since a cancel is the user's own choice.
        EXPECT_EQ(QFile::exists(path), c.expected == ReportPrintJob::Outcome::Done);
        EXPECT_EQ(errors.size(), c.expected == ReportPrintJob::Outcome::Failed ? 1 : 0);
        if (c.expected == ReportPrintJob::Outcome::Done) {
            QPdfDocument pdf;
            ASSERT_EQ(pdf.load(path), QPdfDocument::Error::None);
            EXPECT_TRUE(pdf.getAllText(0).text().contains(QStringLiteral("Tilston parish register")));
        }
    }
    ReportPanesSupport::setErrorSinkForTesting({});
}

// A printer that prints into a file cannot take back what it drew: a print cancelled between its pages
// leaves no file rather than the pages so far as if they were the whole.
TEST_F(ReportViewInEngine, APrintToAFileCancelledBetweenPagesLeavesNoFile)
{
    // Sends a print to a PDF file down the path that draws page by page, as for a real printer;
    // otherwise the engine's PDF would be written and there would be no moment between pages. The
    // guard resets this shared switch even when an assertion leaves the test early.
    ReportPrintJob::setDrawFilesLikePrintersForTesting(true);
    const auto drawNormally = qScopeGuard([] { ReportPrintJob::setDrawFilesLikePrintersForTesting(false); });
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    const QString path = m_dir.filePath(QStringLiteral("cancelled-between-pages.pdf"));
    printer->setOutputFileName(path);
    std::optional<ReportPrintJob::Outcome> outcome;
    ReportPrintJob* job = ReportPrintJob::startPrinting(printer, QStringLiteral("Register"), nullptr,
                                                        [&](ReportPrintJob::Outcome o, const QByteArray&) { outcome = o; });
    // The dialog may be destroyed together with its job, so the wait below tests this pointer
    // before it asks for values.
    QPointer<QProgressDialog> progress = job->progressDialog();
    const QString page = QStringLiteral("<div style='height:1200px;background:#2050c0'></div><p>Tilston parish register</p>");
    // Four blocks of 1200 CSS pixels are 4800 in all, and a Letter page is 1056 high at 96 to the
    // inch, so the print runs to several pages and has gaps to cancel in.
    job->setHTMLString(QStringLiteral("<html><body style='margin:0'>%1</body></html>").arg(page.repeated(4)));
    // A maximum above 1 means several steps are known, and a value of 1 that the first is done
    // while more remain. An early outcome ends the wait too, so the next line can say what went
    // wrong.
    ASSERT_TRUE(waitFor([&] { return outcome.has_value() || (progress && progress->maximum() > 1 && progress->value() >= 1); }, TestSupport::HangGuardMs));
    ASSERT_FALSE(outcome.has_value()) << "the print ended before its second page";
    // Without this, the missing file at the end could just as well mean that printing had not
    // begun to write.
    ASSERT_TRUE(QFile::exists(path)) << "the printer began the file";
    job->cancel();
    ASSERT_TRUE(waitFor([&] { return outcome.has_value() && ReportPrintJob::runningJobs().isEmpty(); }, TestSupport::HangGuardMs));
    EXPECT_EQ(*outcome, ReportPrintJob::Outcome::Cancelled);
    EXPECT_FALSE(QFile::exists(path));
}
