// Person, family, event, picture and chart pages, and the person chart with its image map.
#include "ClassicSiteFixture.h"

#include "website/classic/WebSiteExportPersonChart.h"

#include "charts/DiagramBoxObject.h"
#include "charts/DiagramObjectsContainer.h"

#include "model/AdditionalName.h"
#include "model/MediaAudio.h"
#include "model/SavedChart.h"

#include <QImageReader>

namespace {

class WebSiteExportPagesTest : public ClassicSiteFixture
{
protected:
    // Leaves out the kinship reports and the history, so that names and dates found on a page come
    // from its other sections.
    QVariantMap lean() const
    {
        QVariantMap d = defaults();
        d.insert(QStringLiteral("showKinshipReports"), false);
        d.insert(QStringLiteral("showHistory"), false);
        return d;
    }
    // The page of `p` in a run with `d`.
    QString pageOf(const ManagedObject* p, const QVariantMap& d)
    {
        // This exporter writes nothing; it only works out the path a record has in the site
        // already on disk. The description and the records must match the export before it, or the
        // path may belong to another record's page. Settings in `d` do not change the text that is
        // read.
        WebSiteExport exporter(sitePath(), context(), d);
        exporter.addStandardPersonsAndFamiliesIfNecessary();
        if (dynamic_cast<const Person*>(p))
            return page(exporter.pathToPageForPerson(p));
        if (dynamic_cast<const Family*>(p))
            return page(exporter.pathToPageForFamily(p));
        if (dynamic_cast<const Event*>(p))
            return page(exporter.pathToPageForEvent(p));
        // What is no person, family or event is taken as media, so other kinds of records must not
        // be passed.
        return page(exporter.pathToPageForMedia(p));
    }
    static QSize imageSize(const QString& path)
    {
        // Asks the reader for the size without loading the picture. A missing or unreadable file
        // gives an invalid size, which equals none of the sizes expected in the tests.
        QImageReader reader(path);
        return reader.size();
    }
};

// Marks the heading row of a group in the lists, so counting it counts the groups. The spelling is
// that of the written pages and must stay the same as theirs.
const QString kSeparator = QStringLiteral("class=\"formattedtableseperator\"");

} // namespace

TEST_F(WebSiteExportPagesTest, PersonListGroupsAndLetters)
{
    // The three are told apart by case alone. Sorted without regard to case they stand as A, B, C,
    // and the spelling changes at each step: three groups under the one letter Z.
    person(QStringLiteral("A"), QStringLiteral("Zorn"));
    person(QStringLiteral("B"), QStringLiteral("zorn"));
    person(QStringLiteral("C"), QStringLiteral("Zorn"));
    person(QStringLiteral("Jan"), QStringLiteral("van Dijk"));
    person(QStringLiteral("Piet"), QStringLiteral("Van Dam"));
    // No last name at all (null) gives no group, while the three spaces of the next person give a
    // group with a blank title.
    person(QStringLiteral("Nobody"), QString());
    person(QStringLiteral("Blank"), QStringLiteral("   "));
    person(QStringLiteral("Otto"), QStringLiteral("Öhler"));
    person(QStringLiteral("Num"), QStringLiteral("1st"));
    // Born in 2000 without a death, so she counts as living and her details are withheld by the
    // setting below. The year and the town are texts that occur nowhere else in the records.
    Person* living = born(QStringLiteral("Liv"), QStringLiteral("Ing"), true, QStringLiteral("1 JAN 2000"), QStringLiteral("Town"));
    living->setIsBookmarked(true);
    QVariantMap d = lean();
    d.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    ASSERT_FALSE(exportSite(d));
    const QString list = page(QStringLiteral("persons.html"));

    // Zorn, zorn, Zorn: three groups, one letter.
    const qsizetype zorn = list.indexOf(QLatin1String("Zorn"), list.indexOf(QLatin1String("<table")));
    // The search starts behind the first table tag to pass over earlier text, and the pattern with
    // tabs and line end matches a title line alone. Counting respects case, so it is two of "Zorn"
    // plus one of "zorn".
    EXPECT_EQ(list.mid(zorn - 200).count(QLatin1String("\t\t\t\t\tZorn\r\n")) + list.count(QLatin1String("\t\t\t\t\tzorn\r\n")), 3);
    EXPECT_EQ(list.count(QLatin1String("href=\"#Z\"")), 1);
    EXPECT_EQ(list.count(QLatin1String("name=\"Z\"")), 1);
    EXPECT_EQ(list.count(QLatin1String("href=\"#V\"")), 1);
    EXPECT_EQ(list.count(QLatin1String("name=\"V\"")), 1);
    // The letter is percent-encoded in the link but written as itself in the anchor's name; both
    // must appear once for the jump to work.
    EXPECT_EQ(list.count(QLatin1String("href=\"#%C3%96\"")), 1);
    EXPECT_EQ(list.count(QStringLiteral("name=\"Ö\"")), 1);
    EXPECT_EQ(list.count(QLatin1String("href=\"#1\"")), 1);
    // Nine groups: Zorn ×3, van, Van, blank, Öhler, 1st, Ing; nobody has none.
    EXPECT_EQ(list.count(kSeparator), 9);
    // The blank group's title cell may hold an empty indented line or no line at all; either form
    // is accepted.
    EXPECT_TRUE(list.contains(kSeparator + QStringLiteral(">\r\n\t\t\t\t\t\r\n\t\t\t\t</td>")) || list.contains(kSeparator + QStringLiteral(">\r\n\t\t\t\t</td>")));
    // The hidden person keeps icons and link but no dates or places.
    const qsizetype row = list.indexOf(QLatin1String("Liv Ing"));
    // Stops the test if the name is missing, as the position is used to cut out the row.
    ASSERT_GE(row, 0);
    // Goes back to the start of the row and cuts at its end, so that dates and places of
    // neighbouring rows cannot disturb the checks. At most 600 characters are looked at.
    const QString rowText = list.mid(list.lastIndexOf(QLatin1String("<tr>"), row), 600).section(QLatin1String("</tr>"), 0, 0);
    EXPECT_TRUE(rowText.contains(QLatin1String("IsBookmarkedIcon.png")));
    EXPECT_TRUE(rowText.contains(QLatin1String("href=\"persons/person")));
    EXPECT_FALSE(rowText.contains(QLatin1String("2000")));
    EXPECT_FALSE(rowText.contains(QLatin1String("Town")));
    // The text after << is worked out only when the check fails, so the second walk over the site
    // costs nothing in a passing run.
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportPagesTest, PersonPageSectionsAndRelatives)
{
    // Born long after his child on purpose of the check alone: he needs no death to count as
    // living, and his date must differ from the child's "2 FEB 1930".
    Person* father = born(QStringLiteral("Hans"), QStringLiteral("Berg"), false, QStringLiteral("2 FEB 1991"));
    Person* mother = deceased(QStringLiteral("Eva"), QStringLiteral("Kurz"), true, QStringLiteral("1 JAN 1900"),
                              QStringLiteral("1 JAN 1980"));
    Person* child = deceased(QStringLiteral("Karl"), QStringLiteral("Berg"), false, QStringLiteral("2 FEB 1930"),
                             QStringLiteral("3 MAR 1999"));
    family(father, mother)->addChildToFamily(child);
    Person* motherOnly = deceased(QStringLiteral("Lone"), QStringLiteral("Kid"), true, QStringLiteral("1 JAN 1920"),
                                  QStringLiteral("1 JAN 1990"));
    // A family with a mother alone; the daughter's page must still name her as a parent.
    family(nullptr, mother)->addChildToFamily(motherOnly);
    Person* partner = deceased(QStringLiteral("Ida"), QStringLiteral("Wolf"), true, QStringLiteral("5 MAY 1931"),
                               QStringLiteral("1 JAN 2000"));
    family(child, partner);
    // Further name, fact and source give these sections something to show. Media and notes get no
    // records, yet their headings are expected in the order below as well.
    AdditionalName* nick = child->addAdditionName();
    nick->setFirstName(QStringLiteral("Kalle"));
    child->createNewPersonFact()->setValue(QStringLiteral("Smith"), QStringLiteral("value"));
    cite(child, source(QStringLiteral("Register")));

    QVariantMap d = defaults();
    // The kinship reports stay on from defaults(), since the section "Relatives" is checked here.
    d.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    d.insert(QStringLiteral("showHistory"), false);
    ASSERT_FALSE(exportSite(d));
    const QString text = pageOf(child, d);
    const QStringList order{QStringLiteral("Family chart"), QStringLiteral("Further names"), QStringLiteral("Parents"),
                            QStringLiteral("Partners and children"), QStringLiteral("Events"), QStringLiteral("Facts"),
                            QStringLiteral("Media"), QStringLiteral("Notes"), QStringLiteral("Sources"),
                            QStringLiteral("Relatives")};
    // A heading that is missing is found at -1, which is not greater than the start value, so even
    // the first one is caught. Each found position becomes the lower bound for the next heading.
    qsizetype last = -1;
    for (const QString& heading : order) {
        const qsizetype at = text.indexOf(QStringLiteral("<h2>\r\n\t\t\t%1\r\n").arg(heading));
        EXPECT_GT(at, last) << heading.toStdString();
        last = at;
    }
    // The living father is linked without his birth date; the deceased mother with hers.
    EXPECT_TRUE(text.contains(QLatin1String("Hans Berg</a>")));
    EXPECT_FALSE(text.contains(QLatin1String("2 FEB 1991")));
    EXPECT_TRUE(text.contains(QLatin1String("1 JAN 1900")));
    // The partner is listed though the couple has no children.
    EXPECT_TRUE(text.contains(QLatin1String("Ida Wolf</a>")));
    // The type cell is one bold link, then the date cell.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("<b><a href=\"\\.\\./events/event\\d+\\.html\">Birth</a></b>\r\n\t+</td>\r\n\t+<td style=\"padding-right:10px;\">\r\n\t+2 FEB 1930"))));
    // The kinship block links relatives to their pages.
    EXPECT_TRUE(text.contains(QLatin1String("href=\"../persons/person")));

    const QString motherOnlyPage = pageOf(motherOnly, d);
    EXPECT_TRUE(motherOnlyPage.contains(QLatin1String("Eva Kurz</a>")));

    // The hidden father's own page: placeholders, but sources and relatives stay.
    const QString hidden = pageOf(father, d);
    EXPECT_EQ(hidden.count(QLatin1String("Details of living persons are not shown.")), 3); // events, media, notes
    // Hiding affects his own details only: the sources heading, the relatives and the name of his
    // deceased son remain on the page.
    EXPECT_TRUE(hidden.contains(QLatin1String("<h2>\r\n\t\t\tSources\r\n")));
    EXPECT_TRUE(hidden.contains(QLatin1String("<h2>\r\n\t\t\tRelatives\r\n")));
    EXPECT_TRUE(hidden.contains(QLatin1String("Karl Berg")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportPagesTest, PersonChartsFollowTheSetting)
{
    Person* plain = person(QStringLiteral("Plain"), QStringLiteral("A"));
    Person* marked = person(QStringLiteral("Marked"), QStringLiteral("B"));
    marked->setIsBookmarked(true);
    for (int setting : {0, 1, 2}) {
        // Chart pictures of the run before would otherwise be counted again: the run with setting
        // 1 leaves two, while setting 2 must show one.
        QDir(sitePath()).removeRecursively();
        QVariantMap d = lean();
        d.insert(QStringLiteral("showPersonCharts"), setting);
        ASSERT_FALSE(exportSite(d));
        const int charts = int(QDir(sitePath() + QStringLiteral("/images")).entryList({QStringLiteral("personchart*")}).size());
        // Of the two persons, setting 0 draws neither, 1 draws both and 2 only the bookmarked one,
        // which gives 0, 2 and 1 files.
        EXPECT_EQ(charts, setting == 0 ? 0 : (setting == 1 ? 2 : 1)) << setting;
        EXPECT_EQ(pageOf(marked, d).contains(QLatin1String("usemap=\"#WebSiteExportPersonChart\"")), setting != 0);
        EXPECT_EQ(pageOf(plain, d).contains(QLatin1String("usemap=")), setting == 1);
    }
    // No events: the heading alone.
    const QString text = pageOf(plain, lean());
    // The page read here is the one written last, with setting 2. The facts heading follows the
    // events heading directly, with no table between them.
    EXPECT_TRUE(text.contains(QLatin1String("<h2>\r\n\t\t\tEvents\r\n\t\t</h2>\r\n\t\t<h2>\r\n\t\t\tFacts\r\n")));
}

TEST_F(WebSiteExportPagesTest, PlaceColumnsKeepTheStateAndPartnerlessPersonsHaveNoPartnerTable)
{
    Person* anne = deceased(QStringLiteral("Anne"), QStringLiteral("Dod"), true, QStringLiteral("1 JAN 1800"),
                            QStringLiteral("1 JAN 1870"));
    PersonEvent* birth = anne->events().first();
    // The last part is the country and the one before it the state, so the place column shows
    // "Tilston, Cheshire" and the country column "England".
    birth->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Tilston, Cheshire, England"));
    PersonEvent* death = anne->events().last();
    // Four parts: "Tilston, Malpas" is the place, Cheshire the state.
    death->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Tilston, Malpas, Cheshire, England"));
    Person* tom = deceased(QStringLiteral("Tom"), QStringLiteral("Dod"), false, QStringLiteral("2 FEB 1801"),
                           QStringLiteral("1 JAN 1880"));
    tom->events().first()->setPlace(QStringLiteral("Hamburg")); // no state: as ever
    Family* couple = family(tom, anne);
    familyEvent(couple, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1825"));
    couple->events().first()->setPlaceComponentsFromCommaSeparatedString(QStringLiteral("Malpas, Cheshire, England"));
    Person* lone = person(QStringLiteral("Lone"), QStringLiteral("Dod"));
    const QVariantMap d = lean();
    ASSERT_FALSE(exportSite(d));

    // The tab before and the line end after make this match a whole cell text. "Tilston" therefore
    // is not found inside "Tilston, Cheshire", which the check for its absence depends on.
    const auto cellWith = [](const QString& text) { return QStringLiteral("\t") + text + QStringLiteral("\r\n"); };
    const QString annePage = pageOf(anne, d);
    EXPECT_TRUE(annePage.contains(cellWith(QStringLiteral("Tilston, Cheshire"))));
    EXPECT_TRUE(annePage.contains(cellWith(QStringLiteral("Tilston, Malpas, Cheshire"))));
    EXPECT_TRUE(annePage.contains(cellWith(QStringLiteral("England"))));
    // Guards against the state being dropped: the bare place name must not stand in a cell of its
    // own.
    EXPECT_FALSE(annePage.contains(cellWith(QStringLiteral("Tilston"))));
    EXPECT_TRUE(pageOf(tom, d).contains(cellWith(QStringLiteral("Hamburg"))));
    // The person lists have no country column: their places show every part. The family page's
    // events and the event pages show the place column's text.
    const QString list = page(QStringLiteral("persons.html"));
    EXPECT_TRUE(list.contains(cellWith(QStringLiteral("Tilston, Cheshire, England"))));
    EXPECT_TRUE(list.contains(cellWith(QStringLiteral("Tilston, Malpas, Cheshire, England"))));
    const QString familyPage = pageOf(couple, d);
    // The same page shows both forms: the wife's birth place in full, and the marriage, being an
    // event, without its country.
    EXPECT_TRUE(familyPage.contains(cellWith(QStringLiteral("Tilston, Cheshire, England"))));
    EXPECT_TRUE(familyPage.contains(cellWith(QStringLiteral("Malpas, Cheshire"))));
    EXPECT_TRUE(pageOf(birth, d).contains(QStringLiteral("Tilston, Cheshire")));
    EXPECT_TRUE(pageOf(death, d).contains(QStringLiteral("Tilston, Malpas, Cheshire")));

    // A partner gives the table; without one the heading stands alone, as the events' does.
    EXPECT_TRUE(annePage.contains(QLatin1String("<h2>\r\n\t\t\tPartners and children\r\n\t\t</h2>\r\n\t\t<div class=\"subsection\">")));
    EXPECT_TRUE(annePage.contains(QLatin1String("Tom Dod</a>")));
    // The heading is followed at once by the next one, so an empty table or subsection in between
    // would make this fail.
    EXPECT_TRUE(pageOf(lone, d).contains(
        QLatin1String("<h2>\r\n\t\t\tPartners and children\r\n\t\t</h2>\r\n\t\t<h2>\r\n\t\t\tEvents\r\n")));
    // So do the parents: a person without parents has the heading and no table of headers alone.
    EXPECT_TRUE(pageOf(lone, d).contains(
        QLatin1String("<h2>\r\n\t\t\tParents\r\n\t\t</h2>\r\n\t\t<h2>\r\n\t\t\tPartners and children\r\n")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportPagesTest, FamilyListAndPages)
{
    // Families from complete down to empty: nobody, children alone, a couple with a child, and a
    // woman alone. Each has a page, but not each has a row or group in the list.
    Family* nobody = family(nullptr, nullptr);
    Family* childrenOnly = family(nullptr, nullptr);
    childrenOnly->addChildToFamily(person(QStringLiteral("Orphan"), QStringLiteral("Solo")));
    // Neither Max nor Fia has any date. They are expected to count as living, which is why the
    // date and place of their marriage must be missing further down.
    Person* man = person(QStringLiteral("Max"), QStringLiteral("Mann"));
    Person* woman = person(QStringLiteral("Fia"), QStringLiteral("Frau"), true);
    Family* couple = family(man, woman);
    Person* kid = born(QStringLiteral("Kid"), QStringLiteral("Mann"), false, QStringLiteral("1 JAN 2010"), QStringLiteral("Ville"));
    couple->addChildToFamily(kid);
    familyEvent(couple, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1 JUN 1980"), QStringLiteral("Church"));
    Family* womanOnly = family(nullptr, person(QStringLiteral("Wanda"), QStringLiteral("Weib"), true));
    QVariantMap d = lean();
    d.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    ASSERT_FALSE(exportSite(d));

    const QString list = page(QStringLiteral("families.html"));
    // Nobody: no row; children only: a row without separator; Mann decides the couple's group.
    EXPECT_EQ(list.count(kSeparator), 2);
    // The man's last name gives the couple's group, so "Frau" must not be a title; Wanda has no
    // husband, so her own name "Weib" gives the second group.
    EXPECT_TRUE(list.contains(QLatin1String("\t\t\t\t\tMann\r\n")));
    EXPECT_FALSE(list.contains(QLatin1String("\t\t\t\t\tFrau\r\n")));
    EXPECT_TRUE(list.contains(QLatin1String("\t\t\t\t\tWeib\r\n")));
    EXPECT_TRUE(list.contains(QLatin1String("Orphan Solo</a><br />")));
    // Five persons and four families exist in this database, so a line holding just 5 may stand on
    // the start page once.
    EXPECT_EQ(page(QStringLiteral("index.html")).count(QLatin1String("\t\t\t\t5\r\n")), 1); // families badge

    const QString empty = pageOf(nobody, d);
    // The family without members has no row in the list but still has a page; checking that it is
    // not empty gives the next check its meaning.
    EXPECT_FALSE(empty.isEmpty());
    EXPECT_FALSE(empty.contains(QLatin1String("<h2>\r\n\t\t\tMan\r\n")));
    const QString kids = pageOf(childrenOnly, d);
    EXPECT_TRUE(kids.contains(QLatin1String("<h2>\r\n\t\t\tChildren\r\n")));
    EXPECT_FALSE(kids.contains(QLatin1String("<h2>\r\n\t\t\tMan\r\n")));
    EXPECT_FALSE(kids.contains(QLatin1String("<h2>\r\n\t\t\tWoman\r\n")));
    EXPECT_TRUE(pageOf(womanOnly, d).contains(QLatin1String("<h2>\r\n\t\t\tWoman\r\n")));

    // Living child: name linked, four empty cells. Living partners: the marriage row shows its linked type only.
    const QString coupleText = pageOf(couple, d);
    EXPECT_TRUE(coupleText.contains(QLatin1String("Kid Mann</a>")));
    EXPECT_FALSE(coupleText.contains(QLatin1String("2010")));
    EXPECT_FALSE(coupleText.contains(QLatin1String("Ville")));
    // The type of the marriage stays visible and linked while its date and place are withheld, so
    // the row shows that there was an event but not when or where.
    EXPECT_TRUE(coupleText.contains(QLatin1String(">Marriage</a></b>")));
    EXPECT_FALSE(coupleText.contains(QLatin1String("1 JUN 1980")));
    EXPECT_FALSE(coupleText.contains(QLatin1String("Church")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportPagesTest, EventPagesAndTheirPrivacy)
{
    Person* dead = deceased(QStringLiteral("Old"), QStringLiteral("Berg"), false, QStringLiteral("1 JAN 1800"), QStringLiteral("1 JAN 1870"));
    PersonEvent* birth = dead->events().first();
    birth->setPlace(QStringLiteral("Hamburg"));
    birth->setValue(QStringLiteral("at home"), QStringLiteral("userDescription"));
    Person* young = born(QStringLiteral("Young"), QStringLiteral("Berg"), true, QStringLiteral("1 JAN 2001"), QStringLiteral("Kiel"));
    // The note hangs on the event of a living person, not on the person, so hiding must reach the
    // event's own page too.
    note(young->events().first(), QStringLiteral("secret note"));
    // A person marked private is withheld like a living one, though dead.
    Person* hush = deceased(QStringLiteral("Hush"), QStringLiteral("Berg"), false, QStringLiteral("1 JAN 1801"), QStringLiteral("1 JAN 1871"));
    hush->events().first()->setPlace(QStringLiteral("Lübeck"));
    // With two dates of his own, 1801 and 1871, he is surely not living; whatever is missing on
    // his event page is missing because of this mark.
    hush->setValue(true, QStringLiteral("isPrivate"));
    // He is put in the woman's place although he is a man. The event page names its rows by the
    // place in the family and not by sex, so "Woman" is expected and "Man" is not.
    Family* onlyWoman = family(nullptr, dead);
    FamilyEvent* marriage = familyEvent(onlyWoman, QStringLiteral("_FamilyEvent_Marriage"), QStringLiteral("1850"));
    QVariantMap d = lean();
    d.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    ASSERT_FALSE(exportSite(d));

    const QString birthPage = pageOf(birth, d);
    // The last two texts are the captions of the rows that hold the linked person and the event's
    // own description.
    for (const char* text : {"Old Berg</a>", "at home", "1 JAN 1800", "Hamburg", "Person", "Description"})
        EXPECT_TRUE(birthPage.contains(QString::fromUtf8(text))) << text;
    const QString hiddenPage = pageOf(young->events().first(), d);
    EXPECT_TRUE(hiddenPage.contains(QLatin1String("Young Berg</a>")));
    // Person and kind of event stay on the withheld page; date, place and note do not.
    EXPECT_TRUE(hiddenPage.contains(QLatin1String("<h1>\r\n\t\t\tBirth\r\n")));
    EXPECT_FALSE(hiddenPage.contains(QLatin1String("2001")));
    EXPECT_FALSE(hiddenPage.contains(QLatin1String("Kiel")));
    EXPECT_FALSE(hiddenPage.contains(QLatin1String("secret note")));
    const QString privatePage = pageOf(hush->events().first(), d);
    EXPECT_TRUE(privatePage.contains(QLatin1String("Hush Berg</a>")));
    EXPECT_FALSE(privatePage.contains(QLatin1String("1801")));
    EXPECT_FALSE(privatePage.contains(QStringLiteral("Lübeck")));
    const QString marriagePage = pageOf(marriage, d);
    EXPECT_FALSE(marriagePage.contains(QLatin1String("<th>\r\n\t\t\t\t\tMan\r\n")));
    EXPECT_TRUE(marriagePage.contains(QLatin1String("<th>\r\n\t\t\t\t\tWoman\r\n")));
    // The one partner is deceased and not private, so the marriage keeps its date even with the
    // hiding setting on.
    EXPECT_TRUE(marriagePage.contains(QLatin1String("1850")));
}

TEST_F(WebSiteExportPagesTest, PicturePagesImagesAndUses)
{
    Person* p = deceased(QStringLiteral("Pic"), QStringLiteral("Berg"), false, QStringLiteral("1800"), QStringLiteral("1870"));
    // Created before the picture so that it takes number 0. Audio has no page, but it uses up a
    // number: the picture becomes media1 and its image 1.jpg.
    MediaAudio* audio = p->createNewMediaAudio();
    ASSERT_NE(audio, nullptr);
    QImage half(100, 50, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < half.height(); ++y) {
        // Columns 0 to 39 of 100 become opaque blue, the rest stays transparent, so both kinds of
        // pixel can be found again after scaling.
        for (int x = 0; x < 40; ++x)
            half.setPixel(x, y, qRgb(0, 0, 255));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    half.save(&buffer, "PNG");
    MediaPicture* pic = picture(p, data, QStringLiteral("Portrait"));
    Source* s = source(QStringLiteral("Album"));
    // With the person who owns it, the source and the fact make three uses of the one picture; the
    // picture page must list all three.
    s->addMedia(pic);
    PersonFact* fact = p->createNewPersonFact();
    fact->addMedia(pic);
    MediaPicture* broken = picture(p, QByteArray("not a picture at all"));
    ASSERT_FALSE(exportSite(lean()));

    WebSiteExport exporter(sitePath(), context(), lean());
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    EXPECT_EQ(exporter.pathToPageForMedia(audio), QStringLiteral("media/media0.html"));
    EXPECT_EQ(exporter.pathToPageForMedia(pic), QStringLiteral("media/media1.html"));
    EXPECT_FALSE(exists(QStringLiteral("media/media0.html")));
    EXPECT_FALSE(exists(QStringLiteral("images/0.jpg")));
    // The picture is scaled up as well as down: 100 by 50 becomes 512 wide and, at the same
    // proportions, 256 high. The thumbnail is 192 by 96 for the same reason.
    EXPECT_EQ(imageSize(sitePath() + QStringLiteral("/images/1.jpg")), QSize(512, 256));
    EXPECT_EQ(imageSize(sitePath() + QStringLiteral("/images/thumb_1.jpg")), QSize(192, 96));
    const QImage web(sitePath() + QStringLiteral("/images/1.jpg"));
    // Column 256 of 512 is column 50 of the original, in the transparent part. JPEG holds no
    // transparency, so the picture has to be laid on white first.
    EXPECT_GT(qGray(web.pixel(256, 128)), 240); // transparent on white, not black
    // Column 100 of 512 lies near column 19 of the original, well inside the blue part. The limits
    // leave room for what JPEG compression changes.
    EXPECT_GT(qBlue(web.pixel(100, 128)), 200); // the opaque part as it is
    EXPECT_LT(qRed(web.pixel(100, 128)), 60);

    const QString picturePage = page(QStringLiteral("media/media1.html"));
    // One such cell belongs to each use. The fact was given no type or value, and one of the cells
    // is expected to be empty.
    EXPECT_EQ(picturePage.count(QLatin1String("<td style=\"padding-right:10px;\">")), 3);
    EXPECT_TRUE(picturePage.contains(QLatin1String("Pic Berg</a>")));
    EXPECT_TRUE(picturePage.contains(QLatin1String("href=\"../sources/source0.html\"")));
    EXPECT_TRUE(picturePage.contains(QLatin1String("<td style=\"padding-right:10px;\">\r\n\t\t\t\t\t</td>")));

    // The undecodable picture has no page, no images and no links.
    const QString brokenPage = exporter.pathToPageForMedia(broken);
    // The exporter gives a path for this record too, but no file stands there; for that reason the
    // person's page must not mention the path, while it does link the readable picture.
    EXPECT_FALSE(exists(brokenPage));
    EXPECT_FALSE(pageOf(p, lean()).contains(brokenPage));
    EXPECT_TRUE(pageOf(p, lean()).contains(QLatin1String("../media/media1.html")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}

TEST_F(WebSiteExportPagesTest, PicturesOfHiddenPersonsAreNotPublished)
{
    Person* living = born(QStringLiteral("Liv"), QStringLiteral("Ing"), true, QStringLiteral("1 JAN 2001"));
    MediaPicture* pic = picture(living, pngData(10, 10, Qt::red));
    Person* dead = deceased(QStringLiteral("Old"), QStringLiteral("Berg"), false, QStringLiteral("1800"), QStringLiteral("1870"));
    MediaPicture* shared = picture(dead, pngData(10, 10, Qt::blue));
    // The picture now belongs to a deceased and a living person. It is published, since one person
    // whose details are shown is enough.
    living->addMedia(shared);
    QVariantMap d = lean();
    d.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    ASSERT_FALSE(exportSite(d));
    WebSiteExport exporter(sitePath(), context(), d);
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    EXPECT_FALSE(exists(exporter.pathToPageForMedia(pic)));
    EXPECT_TRUE(exists(exporter.pathToPageForMedia(shared)));
    d.insert(QStringLiteral("hideLivingPersonDetails"), 0);
    // Without removing the first site, a file found below could not be told from one left over
    // from the first run.
    QDir(sitePath()).removeRecursively();
    ASSERT_FALSE(exportSite(d));
    // The path comes from the exporter made with hiding on, so this also needs the numbering of
    // media to be the same with either setting: a withheld picture keeps its number.
    EXPECT_TRUE(exists(exporter.pathToPageForMedia(pic)));
}

TEST_F(WebSiteExportPagesTest, ChartPagesSizesAndSelection)
{
    auto* a = insert<SavedChart>("SavedChart");
    a->setValue(QStringLiteral("A"), QStringLiteral("title"));
    auto* b = insert<SavedChart>("SavedChart");
    b->setValue(QStringLiteral("B"), QStringLiteral("title"));
    auto* unreadable = insert<SavedChart>("SavedChart");
    unreadable->setValue(QStringLiteral("Broken"), QStringLiteral("title"));
    // Replaces the chart code, so the sizes are known: B is 400 by 300, A is 400 by 3000, and the
    // third gives no picture at all.
    WebSiteExport::setSavedChartRenderer([](SavedChart* chart) {
        const QString title = chart->value(QStringLiteral("title")).toString();
        if (title == QLatin1String("Broken"))
            return QImage();
        QImage image(title == QLatin1String("B") ? QSize(400, 300) : QSize(400, 3000), QImage::Format_ARGB32);
        image.fill(Qt::darkGreen);
        return image;
    });
    QVariantMap d = lean();
    // The pages are numbered in the order of this list, not of creation: B is 0, A is 1 and the
    // unreadable one is 2.
    d.insert(QStringLiteral("graphicsViewsToExport"), QVariantList{b->variant(), a->variant(), unreadable->variant()});
    ASSERT_FALSE(exportSite(d));
    // Shown 800 wide and so 600 high, twice the size of the written file, which keeps its 400 by
    // 300.
    EXPECT_TRUE(page(QStringLiteral("graphicsviews/graphicsview0.html"))
                    .contains(QLatin1String("<img width=\"800\" height=\"600\" border=\"0\" src=\"../images/graphicsview0.png\"")));
    // At a width of 800 this chart would be 6000 high, so the height is held at 2000 and the width
    // follows: 400 * 2000 / 3000 is 266.67, cut to 266.
    EXPECT_TRUE(page(QStringLiteral("graphicsviews/graphicsview1.html"))
                    .contains(QLatin1String("<img width=\"266\" height=\"2000\" border=\"0\" src=\"../images/graphicsview1.png\"")));
    // Thumbnails fit into a square of 128: the wide chart reaches it with its width (128 by 96),
    // the tall one with its height.
    EXPECT_EQ(imageSize(sitePath() + QStringLiteral("/images/chartthumbnail0.png")), QSize(128, 96));
    EXPECT_EQ(imageSize(sitePath() + QStringLiteral("/images/chartthumbnail1.png")).height(), 128);
    EXPECT_EQ(imageSize(sitePath() + QStringLiteral("/images/graphicsview0.png")), QSize(400, 300));
    const QString list = page(QStringLiteral("graphicsviews.html"));
    EXPECT_TRUE(list.contains(QLatin1String("Broken")));
    // A chart that cannot be drawn keeps its entry and its page, just without pictures; leaving it
    // out would shift the numbers of the charts after it.
    EXPECT_TRUE(list.contains(QLatin1String("href=\"graphicsviews/graphicsview2.html\"")));
    EXPECT_FALSE(exists(QStringLiteral("images/chartthumbnail2.png")));
    EXPECT_FALSE(page(QStringLiteral("graphicsviews/graphicsview2.html")).contains(QLatin1String("<img width")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();

    // The chart code itself: data that is no chart archive gives no picture.
    WebSiteExport::setSavedChartRenderer({});
    // The renderer was taken away just before, so the next call goes to the chart code and has to
    // read these bytes.
    unreadable->setValue(QByteArray("no archive"), QStringLiteral("diagramObjectsContainerData"));
    EXPECT_TRUE(WebSiteExport::renderSavedChart(unreadable).isNull());
}

// ---------------------------------------------------------------------------------------------------------------
// Person chart

class PersonChartTest : public ClassicSiteFixture
{
};

TEST_F(PersonChartTest, LonePersonSitsAtTheMargin)
{
    Person* p = person(QStringLiteral("Lone"), QStringLiteral("Wolf"));
    WebSiteExportPersonChart chart(p, {});
    ASSERT_EQ(chart.boxes().size(), 1);
    const QRectF box = chart.startBox()->rect();
    // The margin is 24 on each side. The box is 136 wide and 16 higher than its text.
    EXPECT_EQ(box.topLeft(), QPointF(24, 24));
    EXPECT_EQ(box.width(), 136);
    const qreal textHeight = box.height() - 16;
    EXPECT_GT(textHeight, 10);
    // 24 + 136 + 24 gives the width 184; 16 inside the box and 24 above and below give the 64
    // added to the text height. The text height itself depends on the font and is not fixed here.
    EXPECT_EQ(chart.size(), QSizeF(184, textHeight + 64));
    EXPECT_EQ(chart.lineColor(), QColor(Qt::black));
    EXPECT_EQ(chart.shadowOffset(), 3);
}

TEST_F(PersonChartTest, LayoutOfParentsPartnersAndChildren)
{
    Person* start = person(QStringLiteral("Start"), QStringLiteral("X"));
    // Two parent families, both stacked to the right.
    family(person(QStringLiteral("F1"), QStringLiteral("X")), person(QStringLiteral("M1"), QStringLiteral("Y"), true))
        ->addChildToFamily(start);
    family(person(QStringLiteral("F2"), QStringLiteral("Z")), person(QStringLiteral("M2"), QStringLiteral("Z"), true))
        ->addChildToFamily(start);
    Person* partner = person(QStringLiteral("Partner"), QStringLiteral("Q"), true);
    Family* couple = family(start, partner);
    // Added with the later birth first, so the order of the boxes below shows sorting by birth and
    // not the order of adding.
    Person* late = born(QStringLiteral("Late"), QStringLiteral("X"), false, QStringLiteral("1 JAN 1990"));
    Person* early = born(QStringLiteral("Early"), QStringLiteral("X"), true, QStringLiteral("1 JAN 1980"));
    couple->addChildToFamily(late);
    couple->addChildToFamily(early);
    // This child must appear nowhere: children hang on a partner's box, and a family without a
    // partner gets none.
    family(start, nullptr)->addChildToFamily(person(QStringLiteral("Hidden"), QStringLiteral("Child")));

    // The line colour is text with three parts from 0 to 1 for red, green and blue, divided by
    // semicolons.
    WebSiteExportPersonChart chart(start, {{QStringLiteral("lineColor"), QStringLiteral("0.2;0.4;0.6")},
                                          {QStringLiteral("shadowOffset"), 5}});
    WebSiteExportPersonChartBox* startBox = chart.startBox();
    // Two families with both parents each; a wrong count stops the test before the boxes are used
    // by index.
    ASSERT_EQ(startBox->ancestorBoxes().size(), 4);
    // All four parents share one column, 50 to the right of the start box. The loop after this one
    // wants them below each other without overlap.
    for (const auto* parent : startBox->ancestorBoxes())
        EXPECT_EQ(parent->rect().left(), startBox->rect().right() + 50);
    for (int i = 1; i < 4; ++i)
        EXPECT_GT(startBox->ancestorBoxes()[i]->rect().top(), startBox->ancestorBoxes()[i - 1]->rect().bottom());
    ASSERT_EQ(startBox->partnerBoxes().size(), 1); // the family without partner shows nothing
    const auto* partnerBox = startBox->partnerBoxes().first();
    EXPECT_EQ(partnerBox->rect().left(), startBox->rect().left());
    ASSERT_EQ(partnerBox->childBoxes().size(), 2);
    EXPECT_EQ(partnerBox->childBoxes()[0]->person(), early);
    EXPECT_EQ(partnerBox->childBoxes()[1]->person(), late);
    // Children grow to the left: their right edge ends 40 before the partner's left edge.
    EXPECT_EQ(partnerBox->childBoxes()[0]->rect().right(), partnerBox->rect().left() - 40);
    EXPECT_EQ(chart.lineColor(), QColor::fromRgbF(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(chart.shadowOffset(), 5);
    // The children stand left of the start box, so the whole layout has to be moved until the
    // outermost box keeps the margin of 24.
    for (const auto* box : chart.boxes()) {
        EXPECT_GE(box->rect().left(), 24);
        EXPECT_GE(box->rect().top(), 24);
    }
    // A colour with a part missing is not half used; the chart falls back to the black it has
    // without any setting.
    WebSiteExportPersonChart twoParts(start, {{QStringLiteral("lineColor"), QStringLiteral("0.2;0.4")}});
    EXPECT_EQ(twoParts.lineColor(), QColor(Qt::black));
}

TEST_F(PersonChartTest, CollapsedPedigreeDrawsTwiceAndMapMatchesPixels)
{
    Person* grandpa = deceased(QStringLiteral("Grand"), QStringLiteral("Pa"), false, QStringLiteral("1 JAN 1900"),
                               QStringLiteral("1 JAN 1970"));
    Person* mother = deceased(QStringLiteral("Mo"), QStringLiteral("Ther"), true, QStringLiteral("1 JAN 1930"),
                              QStringLiteral("1 JAN 2000"));
    // The grandfather is the mother's father here and is made the start person's partner below, so
    // the layout reaches him along two ways.
    family(grandpa, nullptr)->addChildToFamily(mother);
    Person* start = deceased(QStringLiteral("Me"), QStringLiteral("Self"), false, QStringLiteral("1 JAN 1950"),
                             QStringLiteral("1 JAN 2020"));
    family(nullptr, mother)->addChildToFamily(start);
    // The start person's partner is the grandfather too.
    family(start, grandpa);
    // Without a theme the page's chart has the same (empty) properties as this one.
    QVariantMap d = defaults();
    d.remove(QStringLiteral("themePath"));
    ASSERT_FALSE(exportSite(d));
    WebSiteExport exporter(sitePath(), context(), d);
    exporter.addStandardPersonsAndFamiliesIfNecessary();
    // An invalid value counts as false, so nothing is hidden and the properties match those of the
    // page's chart, which the comparison of pictures below needs.
    WebSiteExportPersonChart chart(start, {{QStringLiteral("hideLivingPersonDetails"), QVariant()}});
    int grandpaBoxes = 0;
    for (const auto* box : chart.boxes())
        grandpaBoxes += box->person() == grandpa ? 1 : 0;
    // He is drawn once as an ancestor and once as a partner. A chart that keeps one box for each
    // person would give 1.
    EXPECT_EQ(grandpaBoxes, 2);
    const QString map = chart.imageMapContentWithWebSiteExport(&exporter);
    EXPECT_EQ(map.count(QLatin1String("<area shape=\"rect\"")), chart.boxes().size());
    EXPECT_EQ(map.count(QStringLiteral("title=\"Grand Pa\"")), 2);

    const QImage image = chart.image();
    // The coordinates in the map are pixels of this picture, so it must have the size of the
    // layout, neither scaled nor cropped.
    ASSERT_EQ(image.size(), chart.size().toSize());
    static const QRegularExpression area(QStringLiteral("coords=\"(\\d+),(\\d+),(\\d+),(\\d+)\""));
    int i = 0;
    // The areas are written in the order of chart.boxes(), so the running number picks the box
    // that belongs to each area.
    for (auto it = area.globalMatch(map); it.hasNext(); ++i) {
        const auto m = it.next();
        const int x0 = m.captured(1).toInt(), y0 = m.captured(2).toInt(), y1 = m.captured(4).toInt();
        // Inside the box's padding at mid height: the box's own colour, between its top and bottom shades.
        const QColor pixel = image.pixelColor(x0 + 4, (y0 + y1) / 2);
        const QColor gender = Person::genderColorForGender(chart.boxes()[i]->person()->isFemale());
        // At mid height the fill is about nine tenths of the colour for the person's sex; the
        // range of 16 takes up rounding and the change of shade around the middle.
        EXPECT_NEAR(pixel.red(), gender.red() * 0.9, 16) << i;
        EXPECT_NEAR(pixel.green(), gender.green() * 0.9, 16) << i;
        EXPECT_NEAR(pixel.blue(), gender.blue() * 0.9, 16) << i;
        EXPECT_EQ(pixel.alpha(), 255);
    }
    // The page writes the same picture. Compared premultiplied, as drawn: straight colour, as PNG holds
    // it, may round one step apart from another unpremultiplying of the same pixels.
    const QImage written(sitePath() + QStringLiteral("/") + QStringLiteral("images/personchart%1.png")
                         .arg(exporter.pathToPageForPerson(start).section(QLatin1String("person"), 2).section(QLatin1Char('.'), 0, 0)));
    // The number in the file name comes from the person's page path: split at "person",
    // "persons/person3.html" has "3.html" as its third part, and cut at the dot that leaves 3, so
    // personchart3.png is read.
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32_Premultiplied), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const QString goldenPath = TestSupport::sourceDir() + QStringLiteral("/core/website/classic/tests/golden/personchart.png");
    // With this variable set the stored picture is replaced first, so the comparison below is made
    // with what was just written. Look at the new picture before keeping it.
    if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS"))
        image.save(goldenPath, "PNG");
    const QImage golden(goldenPath);
    ASSERT_FALSE(golden.isNull());
    // Exact to the pixel, so a change of font, colour or layout shows up here. Both are brought to
    // one format, as a loaded file may have another than the drawn picture.
    EXPECT_EQ(golden.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
}

TEST_F(PersonChartTest, HiddenLivingPersonsShowOnlyTheirName)
{
    Person* living = born(QStringLiteral("Liv"), QStringLiteral("Ing"), false, QStringLiteral("1 JAN 2001"));
    Person* dead = deceased(QStringLiteral("Old"), QStringLiteral("Man"), false, QStringLiteral("1 JAN 1800"),
                            QStringLiteral("1 JAN 1870"));
    const QVariantMap hide{{QStringLiteral("hideLivingPersonDetails"), true}};
    // The chart is a temporary that lives until the end of the whole statement, so the box it owns
    // can still be read here; keeping the pointer for a later line would not work.
    EXPECT_EQ(WebSiteExportPersonChart(living, hide).startBox()->contentString(), QStringList{QStringLiteral("Liv Ing")});
    // With hiding on, a deceased person still gets two lines, the name and the birth date; the
    // list holds no line for the death.
    EXPECT_EQ(WebSiteExportPersonChart(dead, hide).startBox()->contentString(),
              (QStringList{QStringLiteral("Old Man"), QStringLiteral("1 JAN 1800")}));
    EXPECT_EQ(WebSiteExportPersonChart(living, {}).startBox()->contentString().size(), 2);
}

TEST_F(WebSiteExportPagesTest, WorkersWriteTheSameSiteAsOneThread)
{
    Person* father = deceased(QStringLiteral("Hans"), QStringLiteral("Berg"), false, QStringLiteral("1 JAN 1900"),
                              QStringLiteral("1 JAN 1970"));
    Person* mother = deceased(QStringLiteral("Eva"), QStringLiteral("Kurz"), true, QStringLiteral("1 JAN 1905"),
                              QStringLiteral("1 JAN 1980"));
    Family* f = family(father, mother);
    // Sons and daughters take turns, and each picture has its own size and colour, so pages or
    // images mixed up between workers would differ in content.
    for (int i = 0; i < 6; ++i) {
        Person* child = born(QStringLiteral("Kid%1").arg(i), QStringLiteral("Berg"), i % 2, QStringLiteral("%1 MAR 1930").arg(i + 1));
        f->addChildToFamily(child);
        picture(child, pngData(40 + i, 30, QColor(20 * i, 100, 200)));
    }
    // Maps paths relative to the root to the bytes of the files. Two sites in different folders
    // can then be compared directly.
    auto siteFilesIn = [](const QString& root) {
        QMap<QString, QByteArray> files;
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
        }
        return files;
    };
    // The kinship tables are written by the workers too, into their place on the page.
    // German relation terms read the relatives' paths; living relatives' rows end early.
    QVariantMap withKinship = lean();
    withKinship.insert(QStringLiteral("showKinshipReports"), true);
    QVariantMap germanHidden = withKinship;
    germanHidden.insert(QStringLiteral("hideLivingPersonDetails"), 1);
    const std::pair<QVariantMap, const char*> runs[] = {{lean(), "en"}, {withKinship, "en"}, {germanHidden, "de"}};
    QString hans;
    for (const auto& [description, language] : runs) {
        const bool kinship = description.value(QStringLiteral("showKinshipReports")).toBool();
        StringTables::setCurrentLanguage(QString::fromLatin1(language));
        // Index 0 holds the site written without workers, index 1 the one written by three.
        QMap<QString, QByteArray> results[2];
        for (int workers : {0, 3}) {
            // Each run has a folder of its own, named by worker count, kinship and language, so no
            // run can find files of another.
            const QString root = m_dir.filePath(QStringLiteral("site%1-%2-%3").arg(workers).arg(kinship).arg(QLatin1String(language)));
            WebSiteExport exporter(root, context(), description);
            exporter.setCurrentDateForTesting(QDate(2024, 3, 9));
            exporter.setWorkerThreadCount(workers);
            ASSERT_FALSE(exporter.startExport());
            results[workers ? 1 : 0] = siteFilesIn(root);
        }
        // Makes sure that something was written; two empty sites would pass the comparisons below.
        EXPECT_GT(results[0].size(), 40);
        // The sets of names are compared first; the loop over the contents goes through the first
        // site only and would not notice an extra file in the second.
        EXPECT_EQ(results[0].keys(), results[1].keys());
        // Pages end their lines with CR LF: no text tool sees a page as one long line.
        for (auto it = results[1].constBegin(); it != results[1].constEnd(); ++it) {
            if (!it.key().endsWith(QLatin1String(".html")))
                continue;
            const QByteArray& data = it.value();
            EXPECT_TRUE(data.contains("\r\n")) << it.key().toStdString();
            // Looks at what follows each carriage return. One at the very end of a page fails too,
            // since only a single byte is left there.
            for (qsizetype at = data.indexOf('\r'); at >= 0; at = data.indexOf('\r', at + 1))
                ASSERT_EQ(data.mid(at, 2), QByteArray("\r\n")) << it.key().toStdString() << " at " << at;
        }
        for (auto it = results[0].constBegin(); it != results[0].constEnd(); ++it)
            EXPECT_EQ(it.value(), results[1].value(it.key())) << it.key().toStdString();
        if (kinship) {
            const QString page = QString::fromUtf8(results[1].value(QStringLiteral("persons/person0.html")));
            // The headings stay English in the German run too, because they follow "localization"
            // in the description; only the terms in the table follow the current language.
            const qsizetype table = page.indexOf(QStringLiteral(
                "\t\t<h2>\r\n\t\t\tRelatives\r\n\t\t</h2>\r\n\t\t<div class=\"subsection\">\r\n\t\t\t<table cellspacing="));
            EXPECT_GE(table, 0);
            EXPECT_GT(page.indexOf(QStringLiteral("</th></tr><tr><td ><a href=\"../persons/person"), table), table);
            EXPECT_GT(page.indexOf(QStringLiteral("</table>\r\n\t\t</div>\r\n"), table), table);
            EXPECT_FALSE(page.contains(QStringLiteral("contentEditable")));
            // Searches by the page's title instead of assuming a number for Hans. The German run
            // comes last and overwrites the page kept from the English one.
            for (const QByteArray& data : std::as_const(results[1]))
                if (data.contains("<h1>\r\n\t\t\tHans Berg\r\n"))
                    hans = QString::fromUtf8(data);
        }
    }
    // Back to the language of SetUp once the runs are over; had an ASSERT ended the test earlier,
    // TearDown would still restore the saved one.
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    // Hans's table in German: his wife, and his children in their living, hidden rows.
    EXPECT_TRUE(hans.contains(QStringLiteral(">Ehefrau</td><td >1 JAN 1905</td>"))) << qPrintable(hans.right(3000));
    // The row ends right after the term, with no date cell, since the sons have no death date and
    // count as living. The wife, who is deceased, has her birth date in the next cell.
    EXPECT_TRUE(hans.contains(QStringLiteral(">Sohn</td></tr>"))) << qPrintable(hans.right(3000));
}

TEST_F(WebSiteExportPagesTest, SavedChartArchiveIsRenderedByTheChartCode)
{
    // No renderer is set in this test, so the export has to read the archive and draw it with the
    // chart code. The box is built and stored through the same classes.
    auto container = std::make_shared<DiagramObjectsContainer>();
    container->beginChanges();
    auto box = std::make_shared<DiagramBoxObject>();
    container->addDiagramObject(box);
    box->setFrame(QRectF(0, 0, 400, 300));
    box->setBackgroundColor(QColor::fromRgbF(0.2f, 0.4f, 0.8f, 1));
    container->endChanges();
    const auto data = container->data();
    // Stops here when nothing could be archived, as the value is taken out of the result below.
    ASSERT_TRUE(data);
    auto* chart = insert<SavedChart>("SavedChart");
    chart->setValue(QStringLiteral("Boxes"), QStringLiteral("title"));
    chart->setValue(*data, QStringLiteral("diagramObjectsContainerData"));
    ASSERT_FALSE(exportSite(lean()));
    const QSize full = imageSize(sitePath() + QStringLiteral("/images/graphicsview0.png"));
    // The picture may be larger than the box, so only a lower bound is checked and the later sizes
    // are worked out from the real one.
    EXPECT_GE(full.width(), 400);
    EXPECT_GE(full.height(), 300);
    const QSize thumbnail = imageSize(sitePath() + QStringLiteral("/images/chartthumbnail0.png"));
    EXPECT_EQ(thumbnail.width(), 128);
    // The width takes the full 128 as the picture is wider than high; the height follows in
    // proportion, 96 for exactly 400 by 300, with 1.5 left for rounding.
    EXPECT_NEAR(thumbnail.height(), 128.0 * full.height() / full.width(), 1.5);
    EXPECT_TRUE(page(QStringLiteral("graphicsviews/graphicsview0.html")).contains(QLatin1String("<img width=\"800\"")));
    EXPECT_TRUE(brokenLinks().isEmpty()) << brokenLinks().join(QLatin1Char('\n')).toStdString();
}
