// The export run, the page writer, the frame, the start page, sources, statistics and history.
#include "ClassicSiteFixture.h"

#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "model/SavedChart.h"

#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/SQLiteStore.h"

#include <QFileDevice>
#include <QMutex>
#include <QSet>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include <archive.h>
#include <archive_entry.h>
#include <sqlite3.h>

namespace {

// Runs whole exports on small databases and checks the files they leave, the values the progress
// window saw and the error returned. Most tests fill the database through the fixture, call
// exportSite(), where no error means success, and read pages back with page(). A second exporter
// that is never started often only tells which path belongs to which record. The tests of the
// background work start their own exporter, sometimes a subclass that adds jobs at a chosen step.
// HistoryTest builds on this class and adds the clean-up of the shared history store.
class WebSiteExportRunTest : public ClassicSiteFixture
{
};

// A golden page from tests/golden; regenerated with GENORRA_UPDATE_GOLDENS=1.
void expectGolden(const QString& actual, const QString& name)
{
    const QString path = TestSupport::sourceDir() + QStringLiteral("/core/website/classic/tests/golden/") + name;
    // Any value of the variable counts, even 0 or an empty one. The golden file is then
    // overwritten and nothing is compared, so the test passes; only a run without the variable
    // checks the page.
    if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(actual.toUtf8());
        return;
    }
    QFile file(path);
    // ASSERT in a helper leaves only the helper. The calling test is marked as failed but goes on
    // with its next line.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    EXPECT_EQ(actual, QString::fromUtf8(file.readAll())) << name.toStdString();
}

QStringList archiveEntries(const QString& path)
{
    QStringList names;
    archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    // A file that can't be opened gives the same empty list as an archive without entries, so
    // callers look for names they expect. The loop ends at the first result other than ARCHIVE_OK,
    // which includes the normal end, and archive_read_free also closes the file.
    if (archive_read_open_filename(a, path.toLocal8Bit().constData(), 10240) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK)
            names.append(QString::fromUtf8(archive_entry_pathname_utf8(entry)));
    }
    archive_read_free(a);
    return names;
}

} // namespace

TEST_F(WebSiteExportRunTest, PageWriterAppendsPiecesWithTabsAndCarriageReturns)
{
    WebSiteExport exporter(sitePath(), context(), {});
    struct Case
    {
        const char* name;
        QString text;
        bool lineEnd;
        int level;
        bool correct;
        QString expected;
    };
    const Case cases[] = {
        {"empty adds nothing", QString(), true, 3, true, QString()},
        {"level 2 with line end", QStringLiteral("abc"), true, 2, true, QStringLiteral("\t\tabc\r\n")},
        {"negative level, no line end", QStringLiteral("abc"), false, -1, true, QStringLiteral("abc")},
        {"fragment quotes", QStringLiteral("<div class=^x^>"), false, 0, true, QStringLiteral("<div class=\"x\">")},
        {"correction off keeps ^", QStringLiteral("a^b"), false, 0, false, QStringLiteral("a^b")},
    };
    // Each case starts on a fresh page string, so a failing one can't spoil the next. Together
    // they fix that empty text adds neither tabs nor a line end even at level 3, and that a
    // negative level counts as no tabs.
    for (const Case& c : cases) {
        exporter.newPageString();
        exporter.appendToPageString(c.text, c.lineEnd, c.level, c.correct);
        EXPECT_EQ(exporter.currentPageString(), c.expected) << c.name;
    }
    // The correction touches only the piece that asks for it.
    exporter.newPageString();
    // The first piece keeps its "^" although the second asks for the correction. A replacement
    // over the whole page string would turn "x^" into "x" and a quote here.
    exporter.appendToPageString(QStringLiteral("x^"), false, 1, false);
    exporter.appendToPageString(QStringLiteral("^y^z"), true, 1, true);
    EXPECT_EQ(exporter.currentPageString(), QStringLiteral("\tx^\t\"y\"z\r\n"));

    // Pages leave as UTF-8, byte for byte as Qt writes it: ASCII runs around the eight-character
    // steps, two- and three-byte characters, pairs and a lone surrogate.
    const QString pieces[] = {
        QString(),
        QStringLiteral("abcdefg"),
        QStringLiteral("abcdefgh"),
        QStringLiteral("abcdefghi\r\n\t<td>"),
        QStringLiteral("Jürgen Ørsted-Müller, née Åberg"),
        QStringLiteral("1234567\u00e9") + QStringLiteral("x").repeated(20) + QStringLiteral("\u4e2d\u6587"),
        QStringLiteral("\u20ac\u0800\u07ff\u007f\u0080\uffff"),
        QStringLiteral("name \U0001F600 end"),
        QString(QChar(0xD800)) + QStringLiteral("abcdefgh"),
    };
    // Qt's own conversion is the measure. The pieces sit at the edges: 7, 8 and more ASCII
    // characters, an accented letter as the eighth character, U+007F and U+0080 on both sides of
    // the one-byte limit, U+07FF and U+0800 on both sides of the two-byte limit.
    for (const QString& piece : pieces)
        EXPECT_EQ(WebSiteExport::utf8(piece), piece.toUtf8()) << piece.toStdString();
    // Data never meet the correction: escaping protects their "^" and quotes.
    EXPECT_EQ(WebSiteExport::html(QStringLiteral("A^B <b>x</b> O'Brien \"Ann\" Tom & Jerry")),
              QStringLiteral("A&#94;B &lt;b&gt;x&lt;/b&gt; O&#39;Brien &quot;Ann&quot; Tom &amp; Jerry"));
    // A refused link comes back empty, not shortened. An accepted one comes back already escaped
    // for an attribute, "&" as "&amp;", so a caller must not escape it again.
    EXPECT_EQ(WebSiteExport::safeWebLink(QStringLiteral("javascript:alert(1)")), QString());
    EXPECT_EQ(WebSiteExport::safeWebLink(QStringLiteral("https://example.org/a?b=1&c=2")),
              QStringLiteral("https://example.org/a?b=1&amp;c=2"));
}

TEST_F(WebSiteExportRunTest, HostileTextsStayLiteralEverywhere)
{
    const QStringList names{QStringLiteral("<b>x</b>"), QStringLiteral("A^B"), QStringLiteral("O'Brien \"Ann\""),
                            QStringLiteral("Tom & Jerry")};
    for (const QString& name : names) {
        // The same text is given name and surname, so a person's full name holds it twice. The
        // search for the doubled alt text below relies on that.
        Person* p = person(name, name);
        event(p, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("1 JAN 1900"), name);
        source(name);
    }
    QVariantMap description = defaults();
    description.insert(QStringLiteral("title"), names.join(QLatin1Char(' ')));
    description.insert(QStringLiteral("commentOnRootPage"), names.join(QLatin1Char(' ')));
    ASSERT_FALSE(exportSite(description));

    for (const QString& file : siteFiles()) {
        if (!file.endsWith(QLatin1String(".html")))
            continue;
        const QString text = page(file);
        // Line feeds come only as the page's own CR LF line ends.
        EXPECT_FALSE(QString(text).remove(QLatin1String("\r\n")).contains(QLatin1Char('\n'))) << file.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("<b>x</b>"))) << file.toStdString();
        // "A\"B" is what "A^B" would become if a name met the page writer's quote correction
        // without being escaped first.
        EXPECT_FALSE(text.contains(QLatin1String("A\"B"))) << file.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("O'Brien"))) << file.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("Tom & Jerry"))) << file.toStdString();
    }
    const QString index = page(QStringLiteral("index.html"));
    EXPECT_TRUE(index.contains(QLatin1String("&lt;b&gt;x&lt;/b&gt; A&#94;B O&#39;Brien &quot;Ann&quot; Tom &amp; Jerry")));
    // In the window title and in attributes (the chart map's alt and title).
    const QString personPage = page(QStringLiteral("persons/person0.html"));
    EXPECT_TRUE(personPage.contains(QLatin1String("<title>")));
    // The pattern accepts no "<" inside the title. A raw tag there gives no match, the captured
    // text is empty, and the check below fails.
    QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    // It doesn't matter which of the four persons has page 0, since each name holds a character
    // that must be escaped: "<", "^", a quote or "&".
    const QString shown = title.match(personPage).captured(1);
    EXPECT_TRUE(shown.contains(QLatin1String("&amp;")) || shown.contains(QLatin1String("&#")) || shown.contains(QLatin1String("&lt;")))
        << shown.toStdString();
    // The page number of the person with the tag in the name depends on the sort order, so all the
    // person pages are searched and one hit is enough.
    bool attributeSeen = false;
    for (int i = 0; i < names.size(); ++i) {
        const QString text = page(QStringLiteral("persons/person%1.html").arg(i));
        attributeSeen = attributeSeen || text.contains(QLatin1String("alt=\"&lt;b&gt;x&lt;/b&gt; &lt;b&gt;x&lt;/b&gt;\""));
    }
    EXPECT_TRUE(attributeSeen);
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportRunTest, StartPageGolden)
{
    QVariantMap description = defaults();
    description.insert(QStringLiteral("showCreationDate"), 1);
    description.insert(QStringLiteral("commentOnRootPage"), QStringLiteral("Line one\r\nLine two"));
    description.insert(QStringLiteral("contactInformationTelephone"), QStringLiteral("+49 30 1234"));
    ASSERT_FALSE(exportSite(description));
    const QString index = page(QStringLiteral("index.html"));
    // One line end in the comment becomes two breaks on the page, and the CR LF itself doesn't get
    // through.
    EXPECT_TRUE(index.contains(QLatin1String("Line one<br><br>Line two")));
    expectGolden(index, QStringLiteral("index.html"));
}

TEST_F(WebSiteExportRunTest, SourceListSourcePageAndStatisticsGoldens)
{
    Person* anna = deceased(QStringLiteral("Anna"), QStringLiteral("Berg"), true, QStringLiteral("3 MAR 1850"),
                            QStringLiteral("4 APR 1920"));
    Source* church = source(QStringLiteral("Church book"));
    church->setValue(QStringLiteral("1850-1900"), QStringLiteral("date"));
    church->setValue(QStringLiteral("Pastor Lind"), QStringLiteral("author"));
    // The text holds a CR LF on purpose: the source page must turn it into breaks just as the
    // start page does with its comment.
    church->setValue(QStringLiteral("First\r\nSecond"), QStringLiteral("text"));
    note(church, QStringLiteral("A note with ^ and <i>"));
    cite(anna, church);
    source(QStringLiteral("Atlas"));
    ASSERT_FALSE(exportSite());
    expectGolden(page(QStringLiteral("sources.html")), QStringLiteral("sources.html"));
    const QString sourcePage = page(QStringLiteral("sources/source0.html"));
    EXPECT_TRUE(sourcePage.contains(QLatin1String("First<br><br>Second")));
    EXPECT_TRUE(sourcePage.contains(QLatin1String("A note with &#94; and &lt;i&gt;")));
    expectGolden(sourcePage, QStringLiteral("source0.html"));
    expectGolden(page(QStringLiteral("statistics.html")), QStringLiteral("statistics.html"));
}

TEST_F(WebSiteExportRunTest, SideBarBadgesAndChartEntry)
{
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    ASSERT_FALSE(exportSite());
    const QString index = page(QStringLiteral("index.html"));
    const QString badge = QStringLiteral("background-color:#8797BA");
    // Persons 1, families 0, sources 0: three badges; start and statistics have none.
    EXPECT_EQ(index.count(badge), 3);
    EXPECT_TRUE(index.contains(QLatin1String("\t\t\t<div style=\"-moz-border-radius")));
    // The badge stands before the link of its entry, so the search goes backwards from the link to
    // the sources page. The count is on the line after the badge's: four tabs, "0", CR and LF make
    // the 7 characters compared.
    const qsizetype sourcesEntry = index.indexOf(QLatin1String("sources.html\">"));
    const qsizetype lastBadge = index.lastIndexOf(badge, sourcesEntry);
    EXPECT_EQ(index.mid(index.indexOf(QLatin1Char('\n'), lastBadge) + 1, 7), QStringLiteral("\t\t\t\t0\r\n"));
    // Charts exported but none exists: no entry anywhere.
    EXPECT_FALSE(index.contains(QLatin1String("graphicsviews.html")));
    // The page with the list of charts is written even when it is empty; only the links to it are
    // left out.
    EXPECT_TRUE(exists(QStringLiteral("graphicsviews.html")));

    auto* chart = insert<SavedChart>("SavedChart");
    chart->setValue(QStringLiteral("Tree"), QStringLiteral("title"));
    ASSERT_FALSE(exportSite());
    EXPECT_EQ(page(QStringLiteral("index.html")).count(QLatin1String("href=\"graphicsviews.html\"")), 2);
    QVariantMap noCharts = defaults();
    noCharts.insert(QStringLiteral("exportGraphicsViews"), 0);
    // This run goes to a folder of its own, so the page read below can't be one left by the export
    // with charts.
    ASSERT_FALSE(exportSite(noCharts, nullptr, m_dir.filePath(QStringLiteral("other"))));
    QFile other(m_dir.filePath(QStringLiteral("other/index.html")));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_FALSE(other.readAll().contains("graphicsviews.html"));
}

TEST_F(WebSiteExportRunTest, WithoutMediaExportMediaBlocksStayEmpty)
{
    Person* p = person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    picture(p, pngData(20, 10, Qt::red));
    MediaURL* link = p->createNewMediaURL();
    link->setUrl(QStringLiteral("https://example.org/berg"));
    QVariantMap description = defaults();
    // With media off, pictures and web links both disappear from the person page, no media folder
    // is made, and the person list shows no media icon. The icon file is still copied, as it
    // belongs to the site's standard images.
    description.insert(QStringLiteral("exportMedia"), 0);
    ASSERT_FALSE(exportSite(description));
    const QString personPage = page(QStringLiteral("persons/person0.html"));
    EXPECT_FALSE(personPage.contains(QLatin1String("media/media")));
    EXPECT_FALSE(personPage.contains(QLatin1String("example.org")));
    EXPECT_FALSE(exists(QStringLiteral("media")));
    EXPECT_TRUE(exists(QStringLiteral("images/HasMediaIcon.png")));
    EXPECT_FALSE(page(QStringLiteral("persons.html")).contains(QLatin1String("HasMediaIcon")));
}

TEST_F(WebSiteExportRunTest, EmptyDatabaseGivesTheFiveRootPagesAndTheSlashIsAdded)
{
    ASSERT_FALSE(exportSite(defaults(), nullptr, sitePath())); // no trailing "/"
    for (const char* name : {"index.html", "persons.html", "families.html", "sources.html", "statistics.html"})
        EXPECT_TRUE(exists(QString::fromLatin1(name))) << name;
    // Joining the folder and the file name without a separator would put the page beside the site
    // folder, under a name that begins with the folder's.
    EXPECT_FALSE(QFileInfo::exists(sitePath() + QStringLiteral("persons.html")));
    // Folders for single records appear only when there is a record to write. An empty database
    // leaves just the pages at the top.
    EXPECT_FALSE(exists(QStringLiteral("persons")));
    EXPECT_FALSE(exists(QStringLiteral("events")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportRunTest, ChartSelectionNumbersAndEqualSortNames)
{
    QList<SavedChart*> charts;
    for (const char* title : {"A", "B", "C", "D", "E"}) {
        auto* chart = insert<SavedChart>("SavedChart");
        chart->setValue(QString::fromLatin1(title), QStringLiteral("title"));
        charts.append(chart);
    }
    QVariantMap description = defaults();
    // The selection is neither complete nor in the order of creation. Its own order decides the
    // numbers: D becomes graphicsview0 and B graphicsview1, and there is no third page.
    description.insert(QStringLiteral("graphicsViewsToExport"), QVariantList{charts[3]->variant(), charts[1]->variant()});
    Person* first = person(QStringLiteral("Ann"), QStringLiteral("Same"));
    Person* second = person(QStringLiteral("Ann"), QStringLiteral("Same"));
    ASSERT_FALSE(exportSite(description));
    EXPECT_TRUE(page(QStringLiteral("graphicsviews/graphicsview0.html")).contains(QLatin1String("<h1>\r\n\t\t\tD\r\n")));
    EXPECT_TRUE(page(QStringLiteral("graphicsviews/graphicsview1.html")).contains(QLatin1String("<h1>\r\n\t\t\tB\r\n")));
    EXPECT_FALSE(exists(QStringLiteral("graphicsviews/graphicsview2.html")));

    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    // These defaults carry no selection, and then all five charts are exported.
    EXPECT_EQ(exporter.graphicsViewsToExport().size(), 5);
    // Both persons have the same sort name, so the primary key decides and the smaller one gets
    // number 0. Without such a rule the page numbers of namesakes could change from one export to
    // the next.
    const bool firstIsZero = first->primaryKey() < second->primaryKey();
    EXPECT_EQ(exporter.pathToPageForPerson(first), firstIsZero ? QStringLiteral("persons/person0.html")
                                                               : QStringLiteral("persons/person1.html"));
}

TEST_F(WebSiteExportRunTest, ProgressValuesAndPageTexts)
{
    // The counts fit the steps of the progress texts. Persons are announced at 0, 5 and 10 of 11,
    // sources at 0, 20 and 40 of 41, so the last record falls on a step too, while person 4 and
    // source 21 are passed over.
    for (int i = 0; i < 11; ++i)
        person(QStringLiteral("P%1").arg(i), QStringLiteral("Berg"));
    for (int i = 0; i < 41; ++i)
        source(QStringLiteral("S%1").arg(i));
    QVariantMap description = defaults();
    description.insert(QStringLiteral("exportGedcomFile"), 1);
    description.insert(QStringLiteral("showPersonCharts"), 0);
    description.insert(QStringLiteral("showKinshipReports"), false);
    RecordingProgressWindow progress;
    ASSERT_FALSE(exportSite(description, &progress));
    EXPECT_EQ(progress.progressValues, (QList<float>{0, 10, 40, 45, 50, 60, 70, 75, 80, 95}));
    EXPECT_EQ(progress.opened, 1);
    EXPECT_EQ(progress.closed, 1);
    EXPECT_EQ(progress.headline, QStringLiteral("Exporting the web site"));
    // The site picture, drawn at twice the size the window shows it at.
    EXPECT_EQ(progress.icon.size(), QSize(128, 128));
    for (const char* text : {"Person 0 of 11", "Person 5 of 11", "Person 10 of 11", "Source 0 of 41", "Source 20 of 41",
                             "Source 40 of 41"})
        EXPECT_TRUE(progress.texts.contains(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(progress.texts.contains(QStringLiteral("Person 4 of 11")));
    EXPECT_FALSE(progress.texts.contains(QStringLiteral("Source 21 of 41")));

    // A window of its own is needed because the recorded values add up over runs. With the GEDCOM
    // file and the charts both off, 60 and 80 are missing and the other values stay as they were.
    RecordingProgressWindow without;
    QVariantMap off = description;
    off.insert(QStringLiteral("exportGedcomFile"), 0);
    off.insert(QStringLiteral("exportGraphicsViews"), 0);
    ASSERT_FALSE(exportSite(off, &without));
    EXPECT_EQ(without.progressValues, (QList<float>{0, 10, 40, 45, 50, 70, 75, 95}));
}

TEST_F(WebSiteExportRunTest, ThemeImagesWinAndReExportReplacesThemeButKeepsEditedImages)
{
    const QStringList themes = WebSiteExport::availableThemePaths();
    ASSERT_EQ(themes.size(), 2);
    const QString slate = themes.filter(QStringLiteral("Slate")).value(0);
    ASSERT_FALSE(slate.isEmpty());
    QVariantMap description = defaults();
    description.insert(QStringLiteral("themePath"), slate);
    ASSERT_FALSE(exportSite(description));
    const QString index = page(QStringLiteral("index.html"));
    // The theme brings its own icon for the person list but none for the family list. The page
    // links the theme's picture where there is one and the standard picture otherwise.
    EXPECT_TRUE(index.contains(QLatin1String("src=\"ThemeImages/PersonListIcon.png\"")));
    EXPECT_TRUE(index.contains(QLatin1String("src=\"images/FamilyListIcon.png\"")));
    // The copy must be writable whatever the permissions of the theme's own file, because the user
    // may edit it and the next export has to replace it.
    EXPECT_TRUE(QFileInfo(sitePath() + QStringLiteral("/ThemeStyle.css")).isWritable());
    // The theme's chart settings are read, not published.
    ASSERT_TRUE(QFileInfo::exists(slate + QStringLiteral("/PersonChartDescription.plist")));
    EXPECT_FALSE(QFileInfo::exists(sitePath() + QStringLiteral("/PersonChartDescription.plist")));

    // The user edits a standard image and a theme file; a stray link sits where the theme folder goes.
    QFile edited(sitePath() + QStringLiteral("/images/GenderMale.png"));
    ASSERT_TRUE(edited.open(QIODevice::WriteOnly));
    edited.write("edited");
    edited.close();
    QFile css(sitePath() + QStringLiteral("/ThemeStyle.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("edited");
    css.close();
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    QDir().mkpath(outside);
    QFile keep(outside + QStringLiteral("/keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    ASSERT_TRUE(QDir(sitePath() + QStringLiteral("/ThemeImages")).removeRecursively());
    // The link leads to a folder outside the site. The export has to remove the link itself;
    // clearing the folder through it would delete keep.txt.
    ASSERT_TRUE(QFile::link(outside, sitePath() + QStringLiteral("/ThemeImages")));

    ASSERT_FALSE(exportSite(description));
    // The two edited files are treated differently: a standard image that is already there is
    // kept, a file of the theme is written anew. page() serves here to read any file of the site
    // as text.
    EXPECT_EQ(page(QStringLiteral("images/GenderMale.png")), QStringLiteral("edited"));
    EXPECT_NE(page(QStringLiteral("ThemeStyle.css")), QStringLiteral("edited"));
    EXPECT_FALSE(QFileInfo(sitePath() + QStringLiteral("/ThemeImages")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    // The folder exists but holds no theme, so this shows that more is checked than whether the
    // path is there.
    description.insert(QStringLiteral("themePath"), m_dir.filePath(QStringLiteral("outside")));
    const auto error = exportSite(description);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebSiteExport::ThemeNotAvailable);
}

// Links put inside the site folder where the site writes a folder, a page or the archive are replaced
// themselves: nothing is written where they lead.
TEST_F(WebSiteExportRunTest, LinksInsideTheSiteAreReplacedNeverWrittenThrough)
{
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    const QString outside = m_dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    const QString victim = outside + QStringLiteral("/thesis.odt");
    {
        QFile file(victim);
        // The text is 13 bytes long, so the comparison also catches a short write. The file closes
        // at the end of the block, which puts the text on disk before the export starts.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("years of work") == 13);
    }
    ASSERT_TRUE(QDir().mkpath(sitePath()));
    const struct
    {
        const char* name;
        QString target;
    } planted[] = {
        {"persons", outside},
        {"images", outside},
        {"index.html", victim},
        {"GedcomFile.zip", victim},
        {"persons.html", outside + QStringLiteral("/not-yet-there.html")},
    };
    for (const auto& link : planted)
        ASSERT_TRUE(QFile::link(link.target, sitePath() + QLatin1Char('/') + QLatin1String(link.name))) << link.name;

    QVariantMap description = defaults();
    description.insert(QStringLiteral("exportGedcomFile"), 1);
    const auto error = exportSite(description);
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    for (const auto& link : planted) {
        SCOPED_TRACE(link.name);
        const QFileInfo entry(sitePath() + QLatin1Char('/') + QLatin1String(link.name));
        // isSymLink() looks at the entry itself, while exists() follows a link. Only both together
        // show that something real now stands where the link was.
        EXPECT_FALSE(entry.isSymLink());
        EXPECT_TRUE(entry.exists());
    }
    EXPECT_TRUE(exists(QStringLiteral("persons/person0.html")));
    EXPECT_TRUE(page(QStringLiteral("index.html")).contains(QLatin1String("<html")));
    // One listing covers all five links: a page, an image or a new file written through any of
    // them would show up beside the document. Hidden names are included so that a temporary file
    // left there is seen too.
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("thesis.odt")});
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("years of work"));
}

TEST_F(WebSiteExportRunTest, GedcomArchiveHoldsTreeAndMediaAtTheTop)
{
    Person* p = person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    picture(p, pngData(8, 8, Qt::blue));
    QVariantMap description = defaults();
    description.insert(QStringLiteral("exportGedcomFile"), 1);
    ASSERT_FALSE(exportSite(description));
    const QStringList entries = archiveEntries(sitePath() + QStringLiteral("/GedcomFile.zip"));
    EXPECT_TRUE(entries.contains(QStringLiteral("Tree.ged"))) << entries.join(QLatin1Char(',')).toStdString();
    // The picture in the writer's format for web sites.
    EXPECT_EQ(entries.filter(QRegularExpression(QStringLiteral("^Tree Media/0\\.(png|jpg)$"))).size(), 1)
        << entries.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(page(QStringLiteral("index.html")).contains(QLatin1String("href=\"GedcomFile.zip\"")));
    // The archive is put together in a working folder under the temporary directory, and none may
    // be left after the run. The message may call next() because it is evaluated only when the
    // check fails.
    QDirIterator it(m_dir.filePath(QStringLiteral("tmp")), {QStringLiteral("GedcomFile*")}, QDir::Dirs,
                    QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
}

TEST_F(WebSiteExportRunTest, ReadOnlySiteFolderGivesAnErrorNamingAFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    ASSERT_FALSE(exportSite());
    // Without write permission the folder can still be entered and read, but no entry can be made
    // or replaced in it. The first export has already created it, so it is the replacing that
    // fails here.
    ASSERT_TRUE(QFile::setPermissions(sitePath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    RecordingProgressWindow progress;
    const auto error = exportSite(defaults(), &progress);
    // The permission comes back before anything is asserted. A failing ASSERT would otherwise
    // leave a folder whose contents the clean-up can't delete.
    QFile::setPermissions(sitePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebSiteExport::FileNotWritable);
    EXPECT_TRUE(error->userInfo().value(Error::FilePathKey).toString().startsWith(sitePath()));
    EXPECT_EQ(progress.closed, 1);
    // 95 is the last value of a complete run, so it must not show up when the run stops with an
    // error. The window is closed all the same.
    EXPECT_FALSE(progress.progressValues.contains(95));
}

TEST_F(WebSiteExportRunTest, ReadOnlyImagesFolderStopsTheRun)
{
    // Works for root too: a file where a folder must go.
    QDir().mkpath(sitePath());
    QFile blocker(sitePath() + QStringLiteral("/persons"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    const auto error = exportSite();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->localizedDescription().contains(QLatin1String("persons")));
    // With the system's reason, as for a full disk.
    EXPECT_TRUE(error->localizedDescription().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))))
        << error->localizedDescription().toStdString();
    // The person pages come before the list of families, so a run that stops at the first error
    // never gets as far as this file.
    EXPECT_FALSE(exists(QStringLiteral("families.html")));
}

// A full disk, or here a file size limit that holds for root too: the first copied picture fails
// with the system's reason, not with a guess.
TEST_F(WebSiteExportRunTest, AFileThatCannotGrowStopsTheRunWithTheSystemsReason)
{
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default the signal for passing the file size limit ends the process. When it is ignored,
    // the write fails with EFBIG instead, and that is the reason the error must name.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = before;
    // Only the soft limit goes down to 16 bytes. The hard limit stays, since a process without
    // special rights couldn't raise it again afterwards.
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const auto error = exportSite();
    // The limit holds for the whole process, the test's own output files included, so it is lifted
    // straight after the run and before any check can leave the test.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebSiteExport::FileNotWritable);
    EXPECT_TRUE(error->localizedDescription().contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << error->localizedDescription().toStdString();
    EXPECT_TRUE(error->userInfo().value(Error::FilePathKey).toString().startsWith(sitePath()));
}

// The main thread goes on with later steps while the workers write; a worker's failure then still
// fails the run with its file, the jobs still waiting are dropped, none outlives the run, and the
// display sees its values in order without the clean-up.
TEST_F(WebSiteExportRunTest, AWorkersLateWriteFailureStopsTheRun)
{
    for (int i = 0; i < 4; ++i)
        born(QStringLiteral("P%1").arg(i), QStringLiteral("Berg"), i % 2, QStringLiteral("%1 MAR 1930").arg(i + 1));
    const QString blocked = sitePath() + QStringLiteral("/blocked.html");
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the file goes: the rename fails, also for root

    // Both sides of the test meet here: the progress window opens the gate, and the failing job
    // reports when it has finished and when it is gone. It is declared before the exporter and so
    // outlives it, which the jobs need because they hold a plain pointer to it.
    struct Gate
    {
        QSemaphore open;
        QSemaphore failingJobGone;
        std::atomic<bool> failingJobFinished{false};
        std::atomic<bool> laterJobRan{false};
    } gate;
    // Lets go of the failing job's captures: the run has taken its error by then.
    struct Goodbye
    {
        explicit Goodbye(Gate* g) : gate(g) {}
        Goodbye(const Goodbye&) = delete;
        Goodbye& operator=(const Goodbye&) = delete;
        // The job holds this object through a shared pointer, so the destructor runs once, when
        // the last copy of the job is destroyed, not when the job returns.
        ~Goodbye() { gate->failingJobGone.release(); }
        Gate* gate;
    };
    class LateFailure : public WebSiteExport
    {
    public:
        LateFailure(const QString& path, ManagedObjectContext* context, const QVariantMap& description, Gate* gate)
            : WebSiteExport(path, context, description), m_gate(gate)
        {
        }
        // Adding the jobs right after the person pages puts them behind those pages in the queue,
        // while the main thread still has the later steps ahead of it.
        void createAllPersonPages() override
        {
            WebSiteExport::createAllPersonPages();
            runInBackground([gate = m_gate, path = completePathForLocalWebSitePath(QStringLiteral("blocked.html")),
                             goodbye = std::make_shared<Goodbye>(m_gate)] {
                // Bounded, so that a run that waits for this job before going on fails instead of hanging.
                gate->open.tryAcquire(1, 10000);
                auto error = writeFileAtomically("late", path);
                QThread::msleep(20); // still busy when the main thread may already be done
                // The flag is set after the write and the pause. If the run came back while this
                // job was still busy, the check after the run would find it unset.
                gate->failingJobFinished = true;
                return error;
            });
            // The waiting main thread lends the pool a second thread; this job keeps it until the
            // failure is taken, so the next one is still waiting then.
            runInBackground([gate = m_gate]() -> std::optional<Error> {
                gate->failingJobGone.tryAcquire(1, 10000);
                return std::nullopt;
            });
            // This job must never run. It still waits when the failure is taken, and the run has
            // to drop it instead of working off the rest of the queue.
            runInBackground([gate = m_gate]() -> std::optional<Error> {
                gate->laterJobRan = true;
                return std::nullopt;
            });
        }

    private:
        Gate* m_gate;
    };
    // Opens the gate once the main thread has reached the event pages.
    class Opener : public RecordingProgressWindow
    {
    public:
        explicit Opener(Gate* gate) : m_gate(gate) {}
        void setProgress(float value) override
        {
            RecordingProgressWindow::setProgress(value);
            // Progress 50 comes after the person pages, so the write fails only when the main
            // thread is already past the step that handed the job over. The comparison is exact
            // because small whole numbers have exact float values.
            if (value == 50)
                m_gate->open.release();
        }

    private:
        Gate* m_gate;
    };

    LateFailure exporter(sitePath(), context(), defaults(), &gate);
    exporter.setCurrentDateForTesting(QDate(2024, 3, 9));
    exporter.setWorkerThreadCount(1); // one worker: the jobs run in the order they were handed over
    Opener progress(&gate);
    exporter.setProgressWindow(&progress);
    const auto error = exporter.startExport();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebSiteExport::FileNotWritable);
    EXPECT_EQ(error->userInfo().value(Error::FilePathKey).toString(), blocked);
    EXPECT_TRUE(gate.failingJobFinished);
    EXPECT_FALSE(gate.laterJobRan);
    EXPECT_EQ(progress.closed, 1);
    const QList<float> all{0, 10, 40, 45, 50, 60, 70, 75};
    // The main thread may notice the failure at any step after 50, so between five and eight
    // values are possible. Whatever the number, they must be the beginning of the full list: a run
    // stopped after the charts would show 0, 10, 40, 45, 50, 60.
    ASSERT_GE(progress.progressValues.size(), 5);
    EXPECT_EQ(progress.progressValues, all.first(progress.progressValues.size()));
}

// While the main thread waits for the workers at the end, one more worker runs: with one worker,
// two jobs that wait for each other both run, and the failing one's error is still the run's.
TEST_F(WebSiteExportRunTest, TheFinalWaitLendsTheWorkersAThreadAndKeepsTheirFailure)
{
    born(QStringLiteral("Paul"), QStringLiteral("Berg"), false, QStringLiteral("1 MAR 1930"));
    const QString blocked = sitePath() + QStringLiteral("/blocked.html");
    ASSERT_TRUE(QDir().mkpath(blocked));

    struct Meeting
    {
        QSemaphore secondStarted;
        std::atomic<bool> met{false};
    } meeting;
    class LastJobs : public WebSiteExport
    {
    public:
        LastJobs(const QString& path, ManagedObjectContext* context, const QVariantMap& description, Meeting* meeting)
            : WebSiteExport(path, context, description), m_meeting(meeting)
        {
        }
        // The statistics page is a late step of the run, so jobs added after it are still waiting
        // when the main thread has nothing left to do but wait for them.
        void createStatisticsPage() override
        {
            WebSiteExport::createStatisticsPage();
            runInBackground([meeting = m_meeting, path = completePathForLocalWebSitePath(QStringLiteral("blocked.html"))] {
                // Bounded, so that a pool without the lent thread fails instead of hanging.
                meeting->met = meeting->secondStarted.tryAcquire(1, 10000);
                return writeFileAtomically("last", path);
            });
            runInBackground([meeting = m_meeting]() -> std::optional<Error> {
                // Releasing the semaphore lets the first job go on to its write, which fails
                // because a folder has the name of the file. This job itself succeeds, and its
                // success must not hide that error.
                meeting->secondStarted.release();
                return std::nullopt;
            });
        }

    private:
        Meeting* m_meeting;
    };

    LastJobs exporter(sitePath(), context(), defaults(), &meeting);
    exporter.setWorkerThreadCount(1);
    RecordingProgressWindow progress;
    exporter.setProgressWindow(&progress);
    const auto error = exporter.startExport();
    EXPECT_TRUE(meeting.met);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), WebSiteExport::FileNotWritable);
    EXPECT_EQ(error->userInfo().value(Error::FilePathKey).toString(), blocked);
    EXPECT_EQ(progress.closed, 1);
    EXPECT_FALSE(progress.progressValues.contains(95));
}

// Jobs that fill the queue budget keep the main thread waiting again and again: the workers doing
// them stay the same threads (each keeps its drawing caches, fonts and memory), with at most the
// one thread lent for the final wait besides them.
TEST_F(WebSiteExportRunTest, WaitsForTheQueueBudgetKeepTheSameWorkerThreads)
{
    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.setWorkerThreadCount(2);
    QMutex mutex;
    QSet<int> threads;
    std::atomic<int> nextThread{0};
    int ran = 0;
    // Many short jobs, each holding most of the budget: the main thread waits for nearly each one.
    constexpr int kJobs = 1000;
    // The jobs capture the test's variables by reference, so waitForBackgroundWork() has to return
    // before the test does.
    for (int i = 0; i < kJobs; ++i) {
        exporter.runInBackground(
            [&]() -> std::optional<Error> {
                // A thread_local variable is set once in each thread, so every thread draws one
                // number and keeps it for all its jobs. Workers that were ended and started again
                // would draw new numbers and make the set grow.
                thread_local const int thread = nextThread++;
                QMutexLocker lock(&mutex);
                threads.insert(thread);
                ++ran;
                return std::nullopt;
            },
            qsizetype(40) * 1024 * 1024);
    }
    exporter.waitForBackgroundWork();
    EXPECT_EQ(ran, kJobs);
    // Two workers and the one lent thread make three. Fewer is fine too, as a thread may never get
    // a job.
    EXPECT_LE(threads.size(), 3) << "workers started anew while the main thread waited for the budget";
}

// With many jobs waiting, the workers do not all work at the oldest end of the queue (there they
// would come to the many small pages of one folder together); every job still runs exactly once.
TEST_F(WebSiteExportRunTest, ALongQueueIsWorkedFromBothEndsAndRunsEveryJobOnce)
{
    WebSiteExport exporter(sitePath(), context(), defaults());
    exporter.setWorkerThreadCount(2);
    QSemaphore gate;
    QMutex mutex;
    QList<int> started;
    constexpr int kJobs = 500;
    for (int i = 0; i < kJobs; ++i) {
        exporter.runInBackground([&, i]() -> std::optional<Error> {
            {
                // The lock is given up before the wait below. A job that slept with it would keep
                // the other worker from noting its own start.
                QMutexLocker lock(&mutex);
                started.append(i);
            }
            // The first two hold both workers until every job is handed over; bounded so that a
            // lost job fails the test instead of hanging it.
            if (i < 2)
                gate.tryAcquire(1, 10000);
            return std::nullopt;
        });
    }
    // One permit for each of the two jobs that hold the workers. From here on the full queue is
    // there, and the order of the next starts tells which end the workers take from.
    gate.release(2);
    exporter.waitForBackgroundWork();
    ASSERT_EQ(started.size(), kJobs);
    // Sorted, the list must read 0 to 499. A job that ran twice or not at all shifts the numbers,
    // and the first wrong position names it.
    QList<int> sorted = started;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(sorted.at(i), i) << "a job ran twice or never";
    // Among the first jobs to start is one of the newest half. (Not the newest itself: a worker can be
    // preempted between taking a job and starting it while the other works on.)
    const QList<int> first = started.mid(2, 8);
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int i) { return i >= kJobs / 2; }))
        << "the newest jobs waited behind older ones";
}

// The run reads inside one transaction of the store and leaves none open, after success or failure.
TEST_F(WebSiteExportRunTest, TheRunReadsInOneTransactionAndLeavesNoneOpen)
{
    class TransactionProbe : public RecordingProgressWindow
    {
    public:
        explicit TransactionProbe(sqlite3* db) : m_db(db) {}
        void setInformativeTextString(const QString& text) override
        {
            RecordingProgressWindow::setInformativeTextString(text);
            // SQLite reports autocommit as 0 while a transaction is open. Each new text in the
            // window marks a step of the run, so the probe takes a sample at every step without
            // changing the exporter.
            inTransaction.append(sqlite3_get_autocommit(m_db) == 0);
        }
        QList<bool> inTransaction;

    private:
        sqlite3* m_db;
    };
    Person* paul = born(QStringLiteral("Paul"), QStringLiteral("Berg"), false, QStringLiteral("1900"));
    family(paul, person(QStringLiteral("Anna"), QStringLiteral("Berg"), true));
    Error error;
    ASSERT_TRUE(context()->save(&error)) << error.toString().toStdString();
    auto* store = dynamic_cast<SQLiteStore*>(context()->persistentStoreCoordinator()->firstPersistentStore());
    ASSERT_NE(store, nullptr);
    // Autocommit belongs to a connection, so the probe has to ask the store's own handle. A second
    // connection to the same file would say nothing about the run's transaction.
    sqlite3* db = store->handle();

    TransactionProbe progress(db);
    ASSERT_FALSE(exportSite(defaults(), &progress));
    // An empty list contains no false either, so the check after this one means something only
    // when enough samples were taken.
    ASSERT_GE(progress.inTransaction.size(), 5);
    EXPECT_FALSE(progress.inTransaction.contains(false));
    EXPECT_NE(sqlite3_get_autocommit(db), 0);

    // A file where a folder must go stops the run half-way.
    QDir(sitePath()).removeRecursively();
    QDir().mkpath(sitePath());
    QFile blocker(sitePath() + QStringLiteral("/persons"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TransactionProbe failing(db);
    ASSERT_TRUE(exportSite(defaults(), &failing));
    // The transaction must have been open up to the failure, and the next check shows that the
    // error path closes it as well.
    EXPECT_FALSE(failing.inTransaction.contains(false));
    EXPECT_NE(sqlite3_get_autocommit(db), 0);
}

TEST_F(WebSiteExportRunTest, StatisticsCountsAndDateRange)
{
    ASSERT_FALSE(exportSite());
    QString stats = page(QStringLiteral("statistics.html"));
    EXPECT_TRUE(stats.contains(QLatin1String("Date range")));
    EXPECT_FALSE(stats.contains(QLatin1String("Earliest date")));

    Person* unset = person(QStringLiteral("Unset"), QStringLiteral("Gender"));
    // A person without a gender is counted with the men: the table gives one man and one woman for
    // this person and Eva.
    unset->setValue(QVariant(), QStringLiteral("isFemale"));
    person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    event(unset, QStringLiteral("_PersonEvent_Birth"), QStringLiteral("12 MAY 1901"));
    // The event counts although its date can't be read, so there are two events. It adds nothing
    // to the date range, whose earliest and latest date are therefore both the birth.
    event(unset, QStringLiteral("_PersonEvent_Death"), QStringLiteral("no date at all"));
    ASSERT_FALSE(exportSite());
    stats = page(QStringLiteral("statistics.html"));
    // The search starts at the table because a label such as "Persons" also stands in the side
    // bar. From "<td>\r\n" it skips five characters, takes the text up to the next CR and trims
    // it, so "\n\t\t\t2" gives "2".
    auto valueAfter = [&](const QString& label) {
        const qsizetype at = stats.indexOf(QStringLiteral("\t") + label + QStringLiteral("\r\n"),
                                           stats.indexOf(QLatin1String("formattedtable")));
        const qsizetype td = stats.indexOf(QLatin1String("<td>\r\n"), at);
        return stats.mid(td + 5).section(QLatin1Char('\r'), 0, 0).trimmed();
    };
    EXPECT_EQ(valueAfter(QStringLiteral("Persons")), QStringLiteral("2"));
    EXPECT_EQ(valueAfter(QStringLiteral("Men")), QStringLiteral("1"));
    EXPECT_EQ(valueAfter(QStringLiteral("Women")), QStringLiteral("1"));
    EXPECT_EQ(valueAfter(QStringLiteral("Person events")), QStringLiteral("2"));
    EXPECT_EQ(valueAfter(QStringLiteral("Earliest date")), QStringLiteral("12 MAY 1901"));
    EXPECT_EQ(valueAfter(QStringLiteral("Latest date")), QStringLiteral("12 MAY 1901"));
}

TEST_F(WebSiteExportRunTest, SourcePageRowsSectionsAndCitingRecords)
{
    Source* s = source(QStringLiteral("Census"));
    Person* p = person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    cite(p, s);
    // A fact can cite a source like a person can, but it has no page of its own. Its entry stays
    // in the list without a link.
    PersonFact* fact = p->createNewPersonFact();
    cite(fact, s);
    Source* withMedia = source(QStringLiteral("Photo album"));
    picture(withMedia, pngData(4, 4, Qt::green));
    ASSERT_FALSE(exportSite());
    const QString sourcePage = page(QStringLiteral("sources/source0.html"));
    EXPECT_EQ(sourcePage.count(QLatin1String("<tr>")), 8);
    for (const char* heading : {"Records citing this source", "Text", "Media", "Notes"})
        EXPECT_TRUE(sourcePage.contains(QStringLiteral("<h2>\r\n\t\t\t%1\r\n").arg(QLatin1String(heading)))) << heading;
    // The person links; the fact gives an empty entry.
    EXPECT_EQ(sourcePage.count(QLatin1String("<div style=\"margin-bottom:10px;\">")), 2);
    EXPECT_TRUE(sourcePage.contains(QLatin1String("<div style=\"margin-bottom:10px;\">\r\n\t\t\t</div>")));
    EXPECT_TRUE(page(QStringLiteral("sources.html")).contains(QLatin1String("HasMediaIcon.png")));
    QVariantMap description = defaults();
    description.insert(QStringLiteral("exportMedia"), 0);
    ASSERT_FALSE(exportSite(description));
    EXPECT_FALSE(page(QStringLiteral("sources.html")).contains(QLatin1String("HasMediaIcon.png")));
}

// The history store is shared by the whole process and lies outside the fixture's own database, so
// events left by one test would show up on the pages of the next. It is therefore cleared before
// and after each test.
class HistoryTest : public WebSiteExportRunTest
{
protected:
    // The store keeps the custom events it was built from: each test builds its own.
    void SetUp() override
    {
        WebSiteExportRunTest::SetUp();
        removeHistory();
    }
    void TearDown() override
    {
        removeHistory();
        WebSiteExportRunTest::TearDown();
    }
    static void removeHistory()
    {
        // The store is closed before its files are deleted. The "-wal" and "-shm" files are
        // SQLite's companions to the database file and go with it; a file that isn't there is no
        // problem, since the result of remove() is not looked at.
        HistoryDatabase::closeHistoryDatabase();
        QFile::remove(HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile()));
        const QString store = HistoryDatabase::storeURL().toLocalFile();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(store + QLatin1String(suffix));
    }
};

TEST_F(HistoryTest, HistoryTableFollowsTheStoreAndTheDates)
{
    Person* unknown = person(QStringLiteral("No"), QStringLiteral("Birth"));
    Person* dated = deceased(QStringLiteral("Old"), QStringLiteral("Man"), false, QStringLiteral("1 JAN 1850"),
                             QStringLiteral("1 JAN 1870"));
    QVariantMap description = defaults();
    description.insert(QStringLiteral("showKinshipReports"), false);
    description.insert(QStringLiteral("showPersonCharts"), 0);
    // The first export runs without a history store, and then the pages have no history section at
    // all, not an empty one.
    HistoryDatabase::closeHistoryDatabase();
    ASSERT_FALSE(exportSite(description));
    EXPECT_FALSE(page(QStringLiteral("persons/person0.html")).contains(QLatin1String("History")));

    QFile custom(HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile()));
    QDir().mkpath(QFileInfo(custom).absolutePath());
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    // The later event comes first in the file, so the order on the page must come from the dates.
    // Its title holds a tag and its link a script: the title must appear escaped, and the link
    // must be left out without losing the event.
    custom.write("01.06.1861\t01.06.1861\tLater <b>event</b>\t_HDB_Custom\tjavascript:alert(1)\n"
                 "01.06.1855\t01.06.1855\tEarlier event\t_HDB_Custom\thttps://example.org/earlier\n");
    custom.close();
    HistoryDatabase::initializeHistoryDatabase();
    ASSERT_NE(HistoryDatabase::sharedHistoryDatabase(), nullptr);
    ASSERT_FALSE(exportSite(description));
    WebSiteExport exporter(sitePath(), context(), description);
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    const QString noBirth = page(exporter.pathToPageForPerson(unknown));
    // Without a birth date there is no span of life to look up. The heading stays, but no event is
    // listed.
    EXPECT_TRUE(noBirth.contains(QLatin1String("History")));
    EXPECT_FALSE(noBirth.contains(QLatin1String("Earlier event")));
    const QString withDates = page(exporter.pathToPageForPerson(dated));
    const qsizetype earlier = withDates.indexOf(QLatin1String("Earlier event"));
    const qsizetype later = withDates.indexOf(QLatin1String("Later &lt;b&gt;event&lt;/b&gt;"));
    ASSERT_GE(earlier, 0);
    ASSERT_GE(later, 0);
    EXPECT_LT(earlier, later);
    EXPECT_FALSE(withDates.contains(QLatin1String("javascript:")));
    EXPECT_TRUE(withDates.contains(QLatin1String("href=\"https://example.org/earlier\"")));
}

// The table lists what the history store's own query finds for the life, at its edges too.
TEST_F(HistoryTest, HistoryRowsAreTheStoresEventsOfTheLife)
{
    Person* dated = deceased(QStringLiteral("Old"), QStringLiteral("Man"), false, QStringLiteral("1 JAN 1850"),
                             QStringLiteral("1 JAN 1870"));
    QFile custom(HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile()));
    QDir().mkpath(QFileInfo(custom).absolutePath());
    ASSERT_TRUE(custom.open(QIODevice::WriteOnly));
    // The life runs from 1 January 1850 to 1 January 1870. The rows end a day before the birth,
    // touch it, span the whole life, lie inside it, begin on the day of death, and begin a day
    // after it.
    custom.write("01.01.1800\t31.12.1849\tEnds before\t_HDB_Custom\t\n"
                 "01.01.1800\t01.01.1850\tEnds at the birth\t_HDB_Custom\t\n"
                 "01.01.1800\t01.01.1900\tSpans the life\t_HDB_Custom\t\n"
                 "05.05.1860\t06.05.1860\tWithin\t_HDB_Custom\t\n"
                 "01.01.1870\t01.01.1880\tStarts at the death\t_HDB_Custom\t\n"
                 "02.01.1870\t01.01.1880\tStarts after\t_HDB_Custom\t\n");
    custom.close();
    HistoryDatabase::initializeHistoryDatabase();
    HistoryDatabase* database = HistoryDatabase::sharedHistoryDatabase();
    ASSERT_NE(database, nullptr);
    QVariantMap description = defaults();
    description.insert(QStringLiteral("showKinshipReports"), false);
    description.insert(QStringLiteral("showPersonCharts"), 0);
    ASSERT_FALSE(exportSite(description));
    WebSiteExport exporter(sitePath(), context(), description);
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    const QString text = page(exporter.pathToPageForPerson(dated));

    // The expected titles come from the store's own query, so the test doesn't decide whether an
    // event that only touches an edge belongs to the life. It asks that page and query agree, and
    // two clear cases below keep both from being wrong together.
    const auto expected = database->eventsBetweenDate(dated->birthDateAsDate(), dated->projectedDeathDateAsDate());
    ASSERT_TRUE(expected);
    QStringList expectedTitles;
    for (const HistoryEvent* event : *expected)
        expectedTitles.append(event->title());
    for (const char* title : {"Ends before", "Ends at the birth", "Spans the life", "Within", "Starts at the death",
                              "Starts after"}) {
        const QString t = QString::fromLatin1(title);
        EXPECT_EQ(text.contains(QStringLiteral("\t") + t + QStringLiteral("\r\n")), expectedTitles.contains(t)) << title;
    }
    EXPECT_TRUE(expectedTitles.contains(QStringLiteral("Within")));
    EXPECT_FALSE(expectedTitles.contains(QStringLiteral("Starts after")));
    // Ages at the event's start and end, in years since the birth; negative ones in brackets.
    EXPECT_TRUE(text.contains(QStringLiteral("<td nowrap>\r\n\t\t\t\t\t\t(-50.0) - 50.0\r\n\t\t\t\t\t</td>")));
    // From the birth to 5 May 1860 are 3777 days and to 6 May 3778. Divided by 365 that is 10.348
    // and 10.351, shown as 10.3 and 10.4. With 365.25 days to the year both would read 10.3, so
    // this row also fixes the length of the year.
    EXPECT_TRUE(text.contains(QStringLiteral("<td nowrap>\r\n\t\t\t\t\t\t10.3 - 10.4\r\n\t\t\t\t\t</td>")));

    // The table is written by the workers: the same page with none.
    const QString alone = m_dir.filePath(QStringLiteral("alone"));
    WebSiteExport oneThread(alone, context(), description);
    oneThread.setCurrentDateForTesting(QDate(2024, 3, 9));
    // With no workers nothing is left to run in the background, so this page shows what the jobs
    // give without other threads. The description is the same, so the person has the same page
    // number in both sites.
    oneThread.setWorkerThreadCount(0);
    ASSERT_FALSE(oneThread.startExport());
    QFile written(alone + QLatin1Char('/') + exporter.pathToPageForPerson(dated));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), text);
}

TEST_F(WebSiteExportRunTest, GermanSiteOnAnEnglishDesktop)
{
    person(QStringLiteral("Paul"), QStringLiteral("Berg"));
    QVariantMap description = defaults();
    description.insert(QStringLiteral("localization"), QStringLiteral("de"));
    RecordingProgressWindow progress;
    ASSERT_FALSE(exportSite(description, &progress));
    EXPECT_TRUE(page(QStringLiteral("index.html")).contains(QLatin1String("Personen")));
    EXPECT_TRUE(page(QStringLiteral("persons/person0.html")).contains(QLatin1String("Eltern")));
    // The language chosen for the site applies to its pages only. What the progress window shows
    // stays in the language of the desktop, though both texts arise in the same run.
    EXPECT_EQ(progress.headline, QStringLiteral("Exporting the web site"));
    EXPECT_TRUE(progress.informative.contains(QStringLiteral("Writing the person pages…")));
}
