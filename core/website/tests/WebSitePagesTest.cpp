// The record sections of a generated site over a small family database with awkward records.
#include "WebSiteFixture.h"

#include "TestSupport.h"

#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QColor>
#include <QFileInfo>
#include <QUrl>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace WebSiteTest;
using namespace Qt::StringLiterals;

namespace {

// Templates that print what they are given, one line per entry.
const QMap<QString, QByteArray> PrintingTemplates = {
    {QStringLiteral("personlist.html"),
     "LIST {{ pageIndex }} asc={{ sorted_ascending }}"
     "{% if selected_name_column %} sel=name{% /if %}{% if selected_birthdate_column %} sel=birthdate{% /if %}"
     "{% if selected_birthplace_column %} sel=birthplace{% /if %}{% if selected_deathdate_column %} sel=deathdate{% /if %}"
     "{% if selected_deathplace_column %} sel=deathplace{% /if %}\n"
     "LINKS {{ sort_by_name_url }} {{ sort_by_birthdate_url }} {{ sort_by_birthplace_url }} {{ sort_by_deathdate_url }} "
     "{{ sort_by_deathplace_url }}\n"
     "{% for p in persons %}P {{ p.name|raw }}|{{ p.virtualPath|raw }}"
     "{% if p.birthDate %}|birthDate={{ p.birthDate|raw }}{% /if %}{% if p.birthLocation %}|birthLocation={{ p.birthLocation }}{% /if %}"
     "{% if p.deathDate %}|deathDate={{ p.deathDate }}{% /if %}{% if p.deathLocation %}|deathLocation={{ p.deathLocation }}{% /if %}\n"
     "{% /for %}"},
    {QStringLiteral("persondetails.html"), "DETAIL {{ person.name }}"},
    {QStringLiteral("familylist.html"),
     "LINKS {{ sort_by_familyname_url }} {{ sort_by_husbandname_url }} {{ sort_by_wifename_url }} [{{ sort_by_name_url }}]\n"
     "{% for f in families %}F {{ f.name|raw }}|{{ f.husband.name|raw }}|{{ f.wife.name|raw }}|"
     "{% for c in f.children %}{{ c.name|raw }}:{{ c.type }};{% /for %}\n{% /for %}"},
    {QStringLiteral("familydetails.html"), "DETAIL {{ family.name }}"},
    {QStringLiteral("placelist.html"),
     "{% for p in places %}PL {{ p.name }}|{{ p.state }}|{{ p.country }}|{{ p.events }}\n{% /for %}"},
    {QStringLiteral("placedetails.html"), "DETAIL {{ place.name }}"},
    {QStringLiteral("sourcelist.html"),
     "LINKS {{ sort_by_title_url }}\n{% for s in sources %}S {{ s.title }}|{{ s.date }}|{{ s.count }}\n{% /for %}"},
    {QStringLiteral("sourcedetails.html"), "DETAIL {{ source.title }}"},
    {QStringLiteral("media/list.html"), "{% for m in medias %}M {{ m.title }}|{{ m.path }}|{{ m.thumbnail }}\n{% /for %}"},
    {QStringLiteral("media/details.html"), "DETAIL {{ media.title }}|{{ media.thumbnail }}"},
    {QStringLiteral("chartlist.html"), "{% for c in charts %}C {{ c.nonEmptyName }}|{{ c.thumbnailPath }}\n{% /for %}"},
    {QStringLiteral("chartdetails.html"),
     "CHART {{ chart.nonEmptyName }}|{{ chart.title }}|{{ chart.virtualPath }}|{{ chart.picturePath }}|{{ chart.thumbnailPath }}"},
    {QStringLiteral("statisticlist.html"), "STATS {{ items|length }} {{ firstPage }} {{ lastPage }}"},
};

// googletest builds a new object of this class for each test, so a test may insert, delete or save
// records without touching the next one. The pages come out of PrintingTemplates as plain lines of
// values parted by "|", which lines() picks by prefix and the tests split. Tests that make a
// WebSiteGeneration themselves, not through generator(), leave the templates base path unset and
// so do not get the printing templates.
class WebSitePages : public ::testing::Test
{
protected:
    // A fatal failure in here keeps googletest from running the test body, so the bodies can count
    // on a valid folder, a filled database and m_base.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_package.isValid());
        fillFixtureDatabase(m_package.context());
        m_base = makeTemplateTree(m_dir.path(), PrintingTemplates);
    }

    // The generator works on the context of m_package itself, not on a copy of the file, so a
    // test's inserts and deletions can show in the site before they are saved. Without properties
    // the generator's own defaults hold, the list length among them.
    std::unique_ptr<WebSiteGeneration> generator(const QVariantMap& properties = {})
    {
        auto g = std::make_unique<WebSiteGeneration>(m_package.context(), properties);
        g->setTemplatesBasePath(m_base);
        return g;
    }
    // Only puts a path together; nothing is created. Different names let one test keep several
    // sites side by side in the temporary folder.
    QString site(const QString& name = QStringLiteral("site")) const { return m_dir.filePath(name); }
    // The path is appended as it is, so it must begin with a slash, as the paths from filesBelow()
    // do.
    QString page(const QString& path, const QString& name = QStringLiteral("site")) const
    {
        return QString::fromUtf8(readFile(site(name) + path));
    }
    // The lines of a page that begin with `prefix`.
    QStringList lines(const QString& path, const QString& prefix, const QString& name = QStringLiteral("site")) const
    {
        QStringList result;
        // The prefix is cut off, so "P Anna|/persons/..." gives "Anna|/persons/...". When no line
        // matches the result is empty, which is why callers either check the size first or read
        // with value(0).
        for (const QString& line : page(path, name).split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                result.append(line.mid(prefix.size()));
        return result;
    }
    // The request has neither a filter nor a sort order, so a test may rely on getting some object
    // of the entity, not on which one. Gives nullptr when there is none.
    ManagedObject* first(const QString& entity) const
    {
        FetchRequest request(entity);
        const auto objects = m_package.context()->executeFetchRequest(request);
        return objects.isEmpty() ? nullptr : objects.first();
    }
    // Saved charts are drawn from the persons they show and media are dated by the records they belong
    // to: without them only the sections read records. Saved, and back to faults as after opening.
    void saveWithoutChartsAndMediaAndStartFromFaults()
    {
        for (const QString& entity : {QStringLiteral("SavedChart"), QStringLiteral("BaseMedia")})
            for (ManagedObject* object : m_package.context()->executeFetchRequest(FetchRequest(entity)))
                m_package.context()->deleteObject(object);
        // The deletions are saved before the refresh, so that nothing is left unsaved when the
        // objects go back to faults. A failed ASSERT returns from this helper only; callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        Error error;
        ASSERT_TRUE(m_package.context()->save(&error)) << error.toString().toStdString();
        m_package.context()->refreshAllRegisteredObjects();
    }
    // The two sites hold the same files with the same bytes.
    void expectSameSites(const QString& name, const QString& otherName) const
    {
        // The lists must agree before the contents are compared: the loop walks the files of the
        // first site only, and a file found just in the other one would otherwise go unnoticed.
        const QStringList files = filesBelow(site(name));
        ASSERT_EQ(filesBelow(site(otherName)), files);
        for (const QString& file : files)
            EXPECT_EQ(readFile(site(otherName) + file), readFile(site(name) + file)) << file.toStdString();
    }

    QTemporaryDir m_dir;
    Package m_package;
    // Folder of the printing templates, written by SetUp() and handed to each generator that
    // generator() makes.
    QString m_base;
};

// Takes the part of a file name that differs from run to run out of it, so that a listing can be
// compared with a recorded one. "/persons/A_B_C-123.html" becomes "/persons/A_B_C-N.html", and
// "/places/Same-12-2.html" becomes "/places/Same-N.html", as the optional clash suffix goes too.
QString masked(QString path)
{
    // The lookbehind spares the numbers of list pages: in "index-page-2.html" the dash before 2
    // follows "-page", so the name stays. The last group holds the ending, with "-thumbnail.png"
    // as one of the choices, and is put back by "\\2". A number of five digits or more does not
    // match and would show up in the comparison.
    static const QRegularExpression number(QStringLiteral("(?<!-page)-\\d{1,4}(-\\d+)?(\\.html|\\.jpeg|\\.png|-thumbnail\\.png)$"));
    return path.replace(number, QStringLiteral("-N\\2"));
}

} // namespace

TEST_F(WebSitePages, WrittenFilesMatchTheListing)
{
    // With five entries to a page the eight persons of the fixture need two pages, so the listing
    // also covers a section that runs over more than one page.
    auto g = generator({{QStringLiteral("MaxListLength"), 5}});
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();
    QStringList written;
    for (const QString& file : filesBelow(site()))
        written.append(masked(file));
    const QString expectedFile = QStringLiteral(GENORRA_SOURCE_DIR "/core/website/tests/data/fixture-site-listing.txt");
    const QStringList expected = QString::fromUtf8(readFile(expectedFile)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The comparison is by order too, so the recorded file has to list the paths in the order
    // filesBelow() gives them. On a mismatch the whole masked listing is printed, one path to a
    // line, in the same form as the recorded file.
    EXPECT_EQ(written, expected) << written.join(QLatin1Char('\n')).toStdString();

    // A second run over the same database names every page alike.
    auto again = generator({{QStringLiteral("MaxListLength"), 5}});
    // Both runs use the same package and so the same record identifiers. The names can therefore
    // be compared unmasked here, numbers included.
    ASSERT_TRUE(again->generateAtPath(site(QStringLiteral("again")), &error));
    EXPECT_EQ(filesBelow(site()), filesBelow(site(QStringLiteral("again"))));
    EXPECT_EQ(readFile(site() + QStringLiteral("/searchindex.js")),
              readFile(site(QStringLiteral("again")) + QStringLiteral("/searchindex.js")));
}

TEST_F(WebSitePages, PersonEntriesCarryOptionalValuesExactlyWhenSet)
{
    auto g = generator({{QStringLiteral("MaxListLength"), 100}});
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();
    const QStringList persons = lines(QStringLiteral("/persons/index.html"), QStringLiteral("P "));
    // A page length of 100 keeps the eight persons on the single page index.html; the checks below
    // that count from either end of a list depend on that.
    ASSERT_EQ(persons.size(), 8);
    // Gives what follows name and path in a person's line. A person without optional values gives
    // an empty string, while one that is not listed gives "<missing>", so the two cannot be mixed
    // up. The "|" after the name keeps a name from matching a longer one that begins with it.
    auto entry = [&](const QString& name) {
        for (const QString& line : persons)
            if (line.startsWith(name + QLatin1Char('|')))
                return line.section(QLatin1Char('|'), 2);
        return QStringLiteral("<missing>");
    };
    // The whole rest of the line is compared, so this also proves that no deathDate or
    // deathLocation is printed for her.
    EXPECT_EQ(entry(QStringLiteral("Anna Andersen")), QStringLiteral("birthDate=3 MAR 1901|birthLocation=Oslo"));
    EXPECT_EQ(entry(QStringLiteral("O'Brien \"Ann\"")), QStringLiteral("deathDate=12 DEC 1950|deathLocation=Dublin"));
    EXPECT_EQ(entry(QStringLiteral("Who? #1 100%")), QString());

    // Paths: slash and blank become "_", the long name is cut to 100 bytes.
    const QRegularExpression slashPath(QStringLiteral("^A/B C\\|/persons/A_B_C-\\d{1,4}\\.html"));
    EXPECT_TRUE(persons.filter(slashPath).size() == 1) << persons.join(QLatin1Char('\n')).toStdString();
    // The slash before and the dash after x{100} make the count exact: 99 or 101 letters would not
    // match. Each x is one byte in UTF-8, so 100 letters are the 100 bytes allowed.
    const QRegularExpression longPath(QStringLiteral("\\|/persons/x{100}-\\d{1,4}\\.html$"));
    EXPECT_EQ(persons.filter(longPath).size(), 1);

    // Each column in both directions: absent values first ascending, last descending.
    auto names = [&](const QString& path) {
        QStringList result;
        for (const QString& line : lines(path, QStringLiteral("P ")))
            result.append(line.section(QLatin1Char('|'), 0, 0));
        return result;
    };
    const QStringList byBirth = names(QStringLiteral("/persons/index-birthdate.html"));
    // Of eight names mid(5) leaves the last three, the persons sorted by a birth date; the five
    // before them have none. The descending page has to open with the same three in reverse.
    EXPECT_EQ(byBirth.mid(5), (QStringList{QStringLiteral("<script>alert(1)</script>"), QStringLiteral("Anna Andersen"),
                                           QStringLiteral("A/B C")}));
    const QStringList byBirthDown = names(QStringLiteral("/persons/index-birthdate-desc.html"));
    EXPECT_EQ(byBirthDown.mid(0, 3), (QStringList{QStringLiteral("A/B C"), QStringLiteral("Anna Andersen"),
                                                  QStringLiteral("<script>alert(1)</script>")}));
    EXPECT_EQ(names(QStringLiteral("/persons/index-deathplace-desc.html")).first(), QStringLiteral("O'Brien \"Ann\""));
    EXPECT_EQ(names(QStringLiteral("/persons/index-birthplace.html")).last(), QStringLiteral("Anna Andersen"));
    EXPECT_EQ(names(QStringLiteral("/persons/index.html")).mid(2, 2),
              (QStringList{QStringLiteral("<script>alert(1)</script>"), QStringLiteral("A/B C")}));
    // The search index takes the persons in the list's order, whatever order their pages are made in.
    QStringList indexed;
    // searchDocuments() holds the other sections too, so the persons are picked by the start of
    // their URL. Their order must equal that of index.html, which lists all of them by name on one
    // page.
    for (const QVariant& document : g->searchDocuments())
        if (document.toMap().value(QStringLiteral("url")).toString().startsWith(QStringLiteral("/persons/")))
            indexed.append(document.toMap().value(QStringLiteral("url")).toString());
    QStringList listed;
    for (const QString& line : persons)
        listed.append(line.section(QLatin1Char('|'), 1, 1));
    EXPECT_EQ(indexed, listed);

    // Sort links: the sorted column flips, the others keep the direction.
    EXPECT_EQ(lines(QStringLiteral("/persons/index-birthdate-desc.html"), QStringLiteral("LINKS ")).value(0),
              QStringLiteral("/persons/index-desc.html /persons/index-birthdate.html /persons/index-birthplace-desc.html "
                             "/persons/index-deathdate-desc.html /persons/index-deathplace-desc.html"));
    // The line break directly after "sel=birthdate" matters: the template prints the column flags
    // one after another, so a second selected column would break the match.
    EXPECT_TRUE(page(QStringLiteral("/persons/index-birthdate-desc.html")).startsWith(QStringLiteral("LIST 0 asc=false sel=birthdate\n")));
}

TEST_F(WebSitePages, FamiliesPlacesAndSources)
{
    auto g = generator({{QStringLiteral("MaxListLength"), 100}});
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();

    // Ascending order adds nothing to a file name, and the family name, being the default column,
    // has no part of its own. The empty brackets show that sort_by_name_url, which the persons'
    // list uses, is not set for families.
    EXPECT_EQ(lines(QStringLiteral("/families/index-husband.html"), QStringLiteral("LINKS ")).value(0),
              QStringLiteral("/families/index.html /families/index-husband-desc.html /families/index-wife.html []"));
    const QStringList families = lines(QStringLiteral("/families/index-husband.html"), QStringLiteral("F "));
    ASSERT_EQ(families.size(), 3);
    // No man first; the adopted child has type 1; a relation without a child gives no entry.
    EXPECT_TRUE(families[0].startsWith(QStringLiteral("Anna Andersen||Anna Andersen|"))) << families[0].toStdString();
    EXPECT_TRUE(families[0].contains(QStringLiteral("A/B C:1;")));
    for (const QString& family : families)
        if (family.startsWith(QStringLiteral("O'Brien"))) {
            // The children are the last field and each prints "name:type;", so a line that ends
            // with the bar has no child entry, not even an empty one.
            EXPECT_TRUE(family.endsWith(QLatin1Char('|')));
        }

    const QStringList places = lines(QStringLiteral("/places/index-events-desc.html"), QStringLiteral("PL "));
    ASSERT_GE(places.size(), 3);
    // A place without a name is listed as "untitled"; its empty state leaves two bars side by
    // side, and its country and event count are still filled in.
    EXPECT_TRUE(places.contains(QStringLiteral("untitled||Norway|1"))) << places.join(QLatin1Char('\n')).toStdString();

    const QStringList sources = lines(QStringLiteral("/sources/index-date.html"), QStringLiteral("S "));
    ASSERT_EQ(sources.size(), 3);
    // Which of the two other sources leads is left open; only the place of "Census 1900" at the
    // end is fixed.
    EXPECT_TRUE(sources[0].startsWith(QStringLiteral("untitled|")) || sources[0].startsWith(QStringLiteral("Church book|")));
    EXPECT_EQ(sources[2], QStringLiteral("Census 1900|1900|2"));
    EXPECT_EQ(lines(QStringLiteral("/sources/index-date-desc.html"), QStringLiteral("LINKS ")).value(0),
              QStringLiteral("/sources/index-desc.html"));

    // The source with only an abbreviation and a text is found by both words.
    const QVariantList documents = g->searchDocuments();
    QString abbrURL;
    for (const QVariant& document : documents)
        if (document.toMap().value(QStringLiteral("title")) == QStringLiteral("untitled")
            && document.toMap().value(QStringLiteral("url")).toString().startsWith(QStringLiteral("/sources/")))
            abbrURL = document.toMap().value(QStringLiteral("url")).toString();
    ASSERT_FALSE(abbrURL.isEmpty());
    EXPECT_TRUE(g->hasSearchTerm(QStringLiteral("abbr")));
    EXPECT_TRUE(g->hasSearchTerm(QStringLiteral("line")));
    const QString index = page(QStringLiteral("/searchindex.js"));
    EXPECT_TRUE(index.contains(QStringLiteral("\"..") + abbrURL)) << "URLs are relative to /search/";
}

TEST_F(WebSitePages, ThumbnailsAndCharts)
{
    auto g = generator({{QStringLiteral("MaxListLength"), 100}});
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();
    const QStringList media = lines(QStringLiteral("/media/index.html"), QStringLiteral("M "));
    ASSERT_EQ(media.size(), 7);
    QMap<QString, QSize> sizes;
    for (const QString& entry : media) {
        const QStringList parts = entry.split(QLatin1Char('|'));
        const QImage thumbnail(site() + parts[2]);
        // For an empty thumbnail path the image above was asked to load the site folder itself, so
        // its size is not used. QSize() counts as empty, which the check for "Letter" relies on.
        sizes.insert(parts[0], parts[2].isEmpty() ? QSize() : thumbnail.size());
        if (!parts[2].isEmpty()) {
            // chopped(5) takes off ".html", so the thumbnail lies beside its details page under
            // the same name: "/media/a-12.html" goes with "/media/a-12.jpeg".
            EXPECT_EQ(parts[2], parts[1].chopped(5) + QStringLiteral(".jpeg"));
        }
    }
    // Each of these three sizes reaches a width of 165 or a height of 170 and exceeds neither.
    // "Tall" is bound by its height: 170 high at half the width gives 85.
    EXPECT_EQ(sizes.value(QStringLiteral("untitled")), QSize(165, 124));
    EXPECT_EQ(sizes.value(QStringLiteral("Tall")), QSize(85, 170));
    EXPECT_EQ(sizes.value(QStringLiteral("Small")), QSize(165, 165));
    EXPECT_FALSE(sizes.value(QStringLiteral("Song")).isEmpty()) << "the audio icon";
    EXPECT_TRUE(sizes.value(QStringLiteral("Letter")).isEmpty()) << "no thumbnail for a PDF";
    for (const QString& file : filesBelow(site() + QStringLiteral("/media")))
        if (file.endsWith(QStringLiteral(".html")) && !file.startsWith(QStringLiteral("/index"))) {
            // The details template prints the thumbnail after its last bar and nothing behind it,
            // so a page that ends with the bar was given none. List pages are left out by their
            // "/index" names.
            EXPECT_TRUE(page(QStringLiteral("/media") + file).endsWith(QLatin1Char('|'))) << "details have no thumbnail";
        }

    // Ten charts in pages of 100: one list page and ten chart pages; titles with "/" as for records.
    EXPECT_EQ(lines(QStringLiteral("/diagrams/index.html"), QStringLiteral("C ")).size(), 10);
    const QStringList charts = filesBelow(site() + QStringLiteral("/diagrams")).filter(QRegularExpression(QStringLiteral("\\.html$")));
    EXPECT_EQ(charts.size(), 11);
    // Blank and slash each give one underscore, so a title such as "Ancestors / Anna" ends up with
    // three in a row.
    EXPECT_EQ(charts.filter(QRegularExpression(QStringLiteral("^/Ancestors___Anna-\\d+\\.html$"))).size(), 1);
    // The statistics section writes its page even with no items, and that one page is the first
    // and the last at once.
    EXPECT_EQ(page(QStringLiteral("/statistics/index.html")), QStringLiteral("STATS 0 true true"));

    // Pictures: the kept chart drawn in full, the stored thumbnails as PNG, nothing for a damaged archive.
    QMap<QString, QStringList> chartPages;
    for (const QString& file : charts) {
        // "CHART " has six characters, which mid(6) removes. A chart's page has four bars and so
        // five parts: name, title, page, picture, thumbnail. The list page is among the files as
        // well, but its ten lines hold ten bars, which makes eleven parts, so the size check drops
        // it.
        const QStringList parts = page(QStringLiteral("/diagrams") + file).mid(6).split(QLatin1Char('|'));
        if (parts.size() == 5)
            chartPages.insert(parts[0], parts);
    }
    const QStringList chart1 = chartPages.value(QStringLiteral("Chart 1"));
    // A chart that was not found gives an empty list, and the indexes below would run past its
    // end; the ASSERT stops the test first.
    ASSERT_EQ(chart1.size(), 5);
    EXPECT_FALSE(QImage(site() + chart1[3]).isNull()) << chart1[3].toStdString();
    EXPECT_EQ(QImage(site() + chart1[4]).size(), QSize(60, 40));
    EXPECT_TRUE(chartPages.value(QStringLiteral("Chart 2")).value(3).isEmpty());
    EXPECT_TRUE(chartPages.value(QStringLiteral("Chart 2")).value(4).isEmpty());
}

TEST_F(WebSitePages, NoSavedChartsGiveOneListPage)
{
    for (ManagedObject* chart : m_package.context()->executeFetchRequest(FetchRequest(QStringLiteral("SavedChart"))))
        m_package.context()->deleteObject(chart);
    // The deletions are processed but not saved, so the generator has to go by the present state
    // of the context.
    m_package.context()->processPendingChanges();
    auto g = generator();
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();
    // The whole list is compared: an empty section keeps its index page, with no further list
    // pages, chart pages or pictures around it.
    EXPECT_EQ(filesBelow(site() + QStringLiteral("/diagrams")), QStringList{QStringLiteral("/index.html")});
}

TEST_F(WebSitePages, EqualNamesAndNumbersGetTheirOwnPaths)
{
    // Records of one name until two of them draw the same number.
    QHash<int, int> numbers;
    int clashes = 0;
    int count = 0;
    // Stops at the first clash. Were the numbers spread evenly over 10,000 values, as up to four
    // digits allow, two of about 118 places would share one with even odds; 5000 only keeps the
    // loop from running on without end.
    while (clashes == 0 && count < 5000) {
        ManagedObject* place = m_package.context()->insertNewObjectForEntityForName(QStringLiteral("Place"));
        place->setValue(QStringLiteral("Same"), QStringLiteral("place"));
        ++count;
        // The increment gives the count before it: the first place with a number yields 0, the
        // second yields 1 and counts as the clash.
        if (numbers[WebSiteGeneration::detailNumberForIdentifier(ContextGeneral::idForObject(m_package.context(), place))]++ > 0)
            ++clashes;
    }
    ASSERT_EQ(clashes, 1);
    auto g = generator({{QStringLiteral("MaxListLength"), 10000}});
    Error error;
    ASSERT_TRUE(g->generateAtPath(site(), &error)) << error.toString().toStdString();
    const QStringList pages = filesBelow(site() + QStringLiteral("/places")).filter(QStringLiteral("/Same-"));
    // If both places with the shared number had been given one path, the later page would have
    // replaced the earlier and the count would be one short.
    EXPECT_EQ(pages.size(), count);
    EXPECT_EQ(pages.filter(QRegularExpression(QStringLiteral("^/Same-\\d+-2\\.html$"))).size(), 1);
}

TEST_F(WebSitePages, PageNamesKeepPercentSignsOfTheName)
{
    // A name holding "%1" or "%2" keeps it: the number goes only after the dash.
    const QString identifier = QStringLiteral("x-coredata://store/Place/p1");
    const QString number = QString::number(WebSiteGeneration::detailNumberForIdentifier(identifier));
    for (const QString& name : {QStringLiteral("Plain"), QStringLiteral("100%1 off"), QStringLiteral("%2%3"), QStringLiteral("%")}) {
        QString segment = name;
        segment.replace(QLatin1Char(' '), QLatin1Char('_'));
        EXPECT_EQ(WebSiteGeneration::detailPathForName(QStringLiteral("/places"), name, identifier),
                  QStringLiteral("/places/") + segment + QLatin1Char('-') + number + QStringLiteral(".html"))
            << name.toStdString();
    }
    // Two places of such a name in a site: each its own page, the second numbered on if they clash.
    for (int i = 0; i < 2; ++i)
        m_package.context()->insertNewObjectForEntityForName(QStringLiteral("Place"))->setValue(QStringLiteral("50%1 %2"),
                                                                                            QStringLiteral("place"));
    Error error;
    ASSERT_TRUE(generator()->generateAtPath(site(), &error)) << error.toString().toStdString();
    const QStringList pages = filesBelow(site() + QStringLiteral("/places")).filter(QStringLiteral("/50%1_%2-"));
    EXPECT_EQ(pages.size(), 2) << pages.join(u' ').toStdString();
    // The identifiers differ from run to run, so the two places may or may not draw the same
    // number. The optional "-2" accepts both outcomes.
    EXPECT_EQ(pages.filter(QRegularExpression(QStringLiteral("^/50%1_%2-\\d+(-2)?\\.html$"))).size(), 2);
}

TEST_F(WebSitePages, PreviewWritesSinglePages)
{
    // Two entries to a page put the eight persons on pages 0 to 3. The page number in a preview
    // path counts from zero, so 2 is the third page and 4, used below, is the first that does not
    // exist.
    auto g = generator({{QStringLiteral("MaxListLength"), 2}});
    Error error;
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/persons/index/birthdate/DESC/2.html"), site(), &error))
        << error.toString().toStdString();
    // A preview writes one file, under the very path that was asked for, and none of the rest of
    // the site.
    EXPECT_EQ(filesBelow(site()), QStringList{QStringLiteral("/persons/index/birthdate/DESC/2.html")});
    EXPECT_TRUE(page(QStringLiteral("/persons/index/birthdate/DESC/2.html")).startsWith(QStringLiteral("LIST 2 asc=false")));
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/persons/index/birthdate/desc/1.html"), site(), &error));
    EXPECT_TRUE(page(QStringLiteral("/persons/index/birthdate/desc/1.html")).startsWith(QStringLiteral("LIST 1 asc=false")));

    // An unknown column, one page past the end, no number at all, a negative number, and the
    // largest signed 64-bit value, which would overflow if it were multiplied by the page length.
    for (const QString& path : {QStringLiteral("/persons/index/unknown/ASC/0.html"), QStringLiteral("/persons/index/name/ASC/4.html"),
                                QStringLiteral("/persons/index/name/ASC/abc.html"), QStringLiteral("/persons/index/name/ASC/-1.html"),
                                QStringLiteral("/persons/index/name/ASC/9223372036854775807.html")}) {
        // A new Error for each path shows that the refusal itself leaves it unset: false with a
        // null error means there is no such page, not that writing one failed.
        Error own;
        EXPECT_FALSE(g->writePersonsPageWithURLPath(path, &own)) << path.toStdString();
        EXPECT_TRUE(own.isNull()) << path.toStdString();
    }
    EXPECT_TRUE(g->logMessages().contains(QStringLiteral("unknown column")));

    const QString familyID = ContextGeneral::idForObject(m_package.context(), first(QStringLiteral("Family")));
    // The identifier has slashes in it, which would read as folders in the path. Percent-encoded
    // it stays one segment, and the written file keeps the encoded name, as the check on the
    // families page shows.
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(familyID));
    // The record exists, but it is a family. The persons section has to refuse it by its kind,
    // while the same identifier works under "/families" just below.
    EXPECT_FALSE(g->generatePreviewWithURLPath(QStringLiteral("/persons/details/%1.html").arg(escaped), site(), &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unknown person"));
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/families/details/%1.html").arg(escaped), site(), &error));
    EXPECT_TRUE(page(QStringLiteral("/families/details/%1.html").arg(escaped)).startsWith(QStringLiteral("DETAIL ")));
    ASSERT_TRUE(g->generatePreviewWithURLPath(QStringLiteral("/media/index/0.html"), site(), &error));
    // Seven media at two to a page fill pages 0 to 3, so page 9 is beyond the end.
    EXPECT_FALSE(g->generatePreviewWithURLPath(QStringLiteral("/media/index/9.html"), site(), &error));
}

namespace {

// Every link of every page, style sheet and script of a site: relative, and to a file of the site.
QStringList brokenLinks(const QString& site)
{
    static const QRegularExpression html(QStringLiteral("(?:href|src|action)=\"([^\"]*)\""));
    static const QRegularExpression css(QStringLiteral("url\\(([^)]*)\\)"));
    static const QRegularExpression script(QStringLiteral("\"url\": \"([^\"]*)\""));
    QStringList broken;
    for (const QString& file : filesBelow(site)) {
        const QRegularExpression* pattern = file.endsWith(QStringLiteral(".html")) ? &html
            : file.endsWith(QStringLiteral(".css"))                               ? &css
            : file.endsWith(QStringLiteral(".js"))                                ? &script
                                                                                  : nullptr;
        if (!pattern)
            continue;
        // The index's links are relative to the search page that loads it.
        const QString folder = file == QStringLiteral("/searchindex.js") ? site + QStringLiteral("/search")
                                                                         : QFileInfo(site + file).path();
        const QString text = QString::fromUtf8(readFile(site + file));
        for (auto it = pattern->globalMatch(text); it.hasNext();) {
            QString link = it.next().captured(1);
            // The text is the script's source, where a slash may stand as an escape. It has to be
            // turned back before the next check, or a link that begins with a slash would pass as
            // relative.
            if (pattern == &script)
                link.replace(QStringLiteral("\\u002f"), QStringLiteral("/"));
            if (link.startsWith(QLatin1Char('/')) || link.contains(QStringLiteral("://")) || link.startsWith(QStringLiteral("file:"))) {
                broken.append(file + QStringLiteral(" -> ") + link + QStringLiteral(" (absolute)"));
                continue;
            }
            // Query and fragment are cut off before the percent signs are decoded. In
            // "Who%3F_%231-12.html#top" only "#top" goes, and the rest decodes to
            // "Who?_#1-12.html", whose "?" and "#" belong to the file name.
            const QString target = QUrl::fromPercentEncoding(link.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0).toUtf8());
            const QString resolved = QDir::cleanPath(folder + QLatin1Char('/') + target);
            // cleanPath() has resolved each "..", so a link that climbs out of the site fails even
            // if something exists there. The slash after the site's path keeps a neighbour such as
            // "theme10" from passing for part of "theme1".
            if (!resolved.startsWith(site + QLatin1Char('/')) || !QFileInfo::exists(resolved))
                broken.append(file + QStringLiteral(" -> ") + link);
        }
    }
    return broken;
}

} // namespace

TEST_F(WebSitePages, EveryShippedThemeMakesASiteWhoseLinksResolve)
{
    // The inner braces are one empty map, the run without any properties. Each layout then adds
    // one run of its own and one for each of its themes.
    QList<QVariantMap> choices{{}};
    for (const QVariant& layout : WebSiteGeneration::availableLayouts()) {
        const QVariantMap info = layout.toMap();
        choices.append({{QStringLiteral("Layout"), info.value(QStringLiteral("ID"))}});
        for (const QVariant& theme : info.value(QStringLiteral("Themes")).toList())
            choices.append({{QStringLiteral("Layout"), info.value(QStringLiteral("ID"))},
                            {QStringLiteral("Theme"), theme.toMap().value(QStringLiteral("Path"))}});
    }
    ASSERT_GE(choices.size(), 5) << "no layout, the layout and its three leaf themes";
    int n = 0;
    for (const QVariantMap& properties : choices) {
        WebSiteGeneration g(m_package.context(), properties);
        // Each choice gets its own folder, so a file left by one theme cannot make a broken link
        // of the next one look whole.
        const QString target = site(QStringLiteral("theme%1").arg(n++));
        Error error;
        ASSERT_TRUE(g.generateAtPath(target, &error)) << error.toString().toStdString();
        for (const QString& file : {QStringLiteral("/index.html"), QStringLiteral("/search/result.html"),
                                    QStringLiteral("/searchindex.js"), QStringLiteral("/search.js"), QStringLiteral("/style.css")})
            EXPECT_TRUE(QFileInfo(target + file).size() > 0) << file.toStdString();
        const QString home = QString::fromUtf8(readFile(target + QStringLiteral("/index.html")));
        EXPECT_TRUE(home.contains(QStringLiteral("<form class=\"search\"")));
        const QString persons = QString::fromUtf8(readFile(target + QStringLiteral("/persons/index.html")));
        // The fixture's person named "<script>alert(1)</script>" has to appear as text. The check
        // after it looks for "<script>alert" and not for "<script>" alone, because a page may well
        // have script tags of its own.
        EXPECT_TRUE(persons.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
        EXPECT_FALSE(persons.contains(QStringLiteral("<script>alert")));
        const QStringList broken = brokenLinks(target);
        EXPECT_TRUE(broken.isEmpty()) << broken.mid(0, 20).join(QLatin1Char('\n')).toStdString();
        const QString css = QString::fromUtf8(readFile(target + QStringLiteral("/style.css")));
        // A "{{" left in the style sheet would be a template tag that was never filled in.
        EXPECT_FALSE(css.contains(QStringLiteral("{{")));
    }
}

TEST_F(WebSitePages, APersonOfAnEndlessNameMakesASiteQuickly)
{
    // One unbroken name of 100,000 letters: its search terms stay a few, the index file small.
    auto* person = dynamic_cast<Person*>(m_package.context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
    ASSERT_TRUE(person);
    const QString name(100'000, u'q');
    person->setFirstName(name);
    // The two cached names are set here directly, so the test does not hang on when they are
    // worked out from the first name.
    person->setValue(name, QStringLiteral("cached_fullName"));
    person->setValue(name, QStringLiteral("cached_fullNameForSorting"));
    m_package.context()->processPendingChanges();
    WebSiteGeneration g(m_package.context(), {{QStringLiteral("Layout"), QStringLiteral("Column")}});
    Error error;
    ASSERT_TRUE(g.generateAtPath(site(), &error)) << error.toString().toStdString();
    // The index's small size is what keeps the generation quick.
    const QByteArray index = readFile(site() + QStringLiteral("/searchindex.js"));
    // The name itself takes 100,000 bytes, so about twenty copies fit below this limit. Were each
    // beginning of the name a term, the index would hold 1 + 2 + ... + 100,000 letters, some five
    // billion.
    EXPECT_LT(index.size(), 2 * 1024 * 1024);
    EXPECT_TRUE(index.contains("\"~" + QByteArray(WebSiteGeneration::MaximumSearchWordLength, 'q') + "\""));
    // There is no closing quote here, unlike in the line above, so a term of any greater length is
    // caught and not just one that is a single letter longer.
    EXPECT_FALSE(index.contains("\"~" + QByteArray(WebSiteGeneration::MaximumSearchWordLength + 1, 'q')));
    EXPECT_TRUE(index.contains(name.toUtf8())) << "the title stays whole";
}

TEST_F(WebSitePages, ThemeColoursReachTheStyleSheet)
{
    WebSiteGeneration g(m_package.context(),
                        {{QStringLiteral("Layout"), QStringLiteral("Column")},
                         {QStringLiteral("ThemeParameters"),
                          QVariantMap{{QStringLiteral("MainColor"), QColor::fromRgbF(0.2f, 0.4f, 0.6f)}}}});
    Error error;
    ASSERT_TRUE(g.generateAtPath(site(), &error)) << error.toString().toStdString();
    const QString css = page(QStringLiteral("/style.css"));
    // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153, or 33, 66 and 99 in hex. The light colour lies
    // halfway to white: (51 + 255) / 2 = 153 is 99, and 178.5 is cut to 178, b2. The dark one is
    // half of each: 25.5 is cut to 25, hex 19.
    EXPECT_TRUE(css.contains(QStringLiteral("--main: #336699; --main-light: #99b2cc; --main-dark: #19334c;")))
        << css.left(600).toStdString();
}


// The list pages of the shipped theme, byte for byte as recorded, for every sort column and order.
TEST_F(WebSitePages, ListPagesMatchTheRecordedOnes)
{
    WebSiteGeneration g(m_package.context(), {{QStringLiteral("MaxListLength"), 3}});
    // One generator makes all forty previews: twenty for persons, six for families, eight for
    // places and six for sources. Records kept from one preview must not change the bytes of a
    // later one.
    g.setKeepsRecordsBetweenPreviews(true);
    const struct
    {
        const char* section;
        QStringList columns;
        QList<int> pages;
    } lists[] = {
        {"persons", {u"name"_s, u"birthdate"_s, u"birthplace"_s, u"deathdate"_s, u"deathplace"_s}, {0, 1}},
        {"families", {u"name"_s, u"husband"_s, u"wife"_s}, {0}},
        {"places", {u"name"_s, u"state"_s, u"country"_s, u"events"_s}, {0}},
        {"sources", {u"title"_s, u"date"_s, u"count"_s}, {0}},
    };
    // The store's identifier is new in every package.
    static const QRegularExpression store(QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"));
    QString pages;
    for (const auto& list : lists)
        for (const QString& column : list.columns)
            for (const char* order : {"ASC", "DESC"})
                for (int index : list.pages) {
                    // The first arg() call fills three markers at once and leaves "%4" to the
                    // second, which takes the number.
                    const QString path = QStringLiteral("/%1/index/%2/%3/%4.html")
                                             .arg(QLatin1String(list.section), column, QLatin1String(order))
                                             .arg(index);
                    Error error;
                    ASSERT_TRUE(g.generatePreviewWithURLPath(path, site(), &error))
                        << path.toStdString() << " " << error.toString().toStdString();
                    // The heading with the path tells the pages apart in the recorded text. The
                    // order of the four loops is part of that text, so changing it, or the
                    // columns, calls for a new recording.
                    pages += QStringLiteral("== ") + path + QLatin1Char('\n') + page(path).replace(store, u"STORE"_s);
                }
    const QString recorded =
        QString::fromUtf8(readFile(QStringLiteral(GENORRA_SOURCE_DIR "/core/website/tests/data/fixture-list-pages.html.txt")));
    ASSERT_FALSE(recorded.isEmpty());
    const QStringList actual = pages.split(QLatin1Char('\n'));
    const QStringList expected = recorded.split(QLatin1Char('\n'));
    // Runs to the longer of the two texts; value() gives an empty string past the end, so surplus
    // lines on either side are reported. The ASSERT ends the test at the first line that differs,
    // which keeps one shifted line from filling the output.
    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i)
        ASSERT_EQ(actual.value(i).toStdString(), expected.value(i).toStdString()) << "line " << i + 1;
}

TEST_F(WebSitePages, RecordsAreLetGoAndASecondSiteIsTheSame)
{
    // The site starts from faults, as after opening a package: what it loads, it lets go again.
    ASSERT_NO_FATAL_FAILURE(saveWithoutChartsAndMediaAndStartFromFaults());
    Error error;
    ASSERT_TRUE(generator()->generateAtPath(site(QStringLiteral("first")), &error)) << error.toString().toStdString();
    // What the sections read is back to faults once the site is written.
    const QStringList entities = {QStringLiteral("Person"), QStringLiteral("PersonEvent"), QStringLiteral("Family"),
                                  QStringLiteral("ChildRelation"), QStringLiteral("Place"), QStringLiteral("Source")};
    int checked = 0;
    // Looks at what is still registered in the context, and of that only the entities the sections
    // read; other objects may stay loaded.
    for (ManagedObject* object : m_package.context()->registeredObjects()) {
        if (!entities.contains(object->entity()->name()))
            continue;
        // Faults load in batches: an event of another kind may come along with the births and deaths.
        if (const auto* event = dynamic_cast<const PersonEvent*>(object); event && !object->isFault()
            && event->type() != PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"))
            && event->type() != PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death")))
            continue;
        ++checked;
        EXPECT_TRUE(object->isFault()) << object->entity()->name().toStdString();
    }
    // Shows that the loop has checked a fair number of objects; with none registered it would pass
    // without proving anything.
    EXPECT_GT(checked, 10);
    // Read again from the store, the records make the same site.
    ASSERT_TRUE(generator()->generateAtPath(site(QStringLiteral("second")), &error)) << error.toString().toStdString();
    expectSameSites(QStringLiteral("first"), QStringLiteral("second"));
}

TEST_F(WebSitePages, ASiteReadFromTheStoresColumnsEqualsOneReadFromTheRecords)
{
    // Saved and unchanged, the persons' and families' values come from the store's columns; with
    // anything unsaved in the context they come from the records. Both make the same site, unnamed
    // persons, a family without a man and a child relation without a child included.
    ASSERT_NO_FATAL_FAILURE(saveWithoutChartsAndMediaAndStartFromFaults());
    Error error;
    // This run has to come first, while the context has no changes. The insertion below is not
    // taken back, so with the order turned round both runs would read the records.
    ASSERT_TRUE(generator()->generateAtPath(site(QStringLiteral("columns")), &error)) << error.toString().toStdString();

    // A record no page shows, left unsaved.
    m_package.context()->insertNewObjectForEntityForName(QStringLiteral("ToDo"));
    // Without an unsaved change both sites would be made the same way, and comparing them would
    // say nothing about the other.
    ASSERT_TRUE(m_package.context()->hasChanges());
    ASSERT_TRUE(generator()->generateAtPath(site(QStringLiteral("records")), &error)) << error.toString().toStdString();

    // Makes sure the families section was written at all, since two sites that both lack it would
    // be equal too.
    EXPECT_TRUE(filesBelow(site(QStringLiteral("columns"))).contains(QStringLiteral("/families/index.html")));
    expectSameSites(QStringLiteral("columns"), QStringLiteral("records"));
}
