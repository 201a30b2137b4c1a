/*
 * Checks the web addresses that the search engines build from a person's names, dates and places.
 * A map of seven text values goes to an engine looked up by its class name, and the address that
 * comes back is compared either in its encoded form, which pins the exact spelling of the query,
 * or decoded, which shows that a value arrives unchanged. The fixture gives the shared user
 * defaults a fresh temporary folder before each test, since an engine's site is read from them.
 */
#include "SearchEngines.h"

#include "foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Starts with an empty text under all seven keys and then overwrites those given, so info({})
// stands for a person of whom nothing is known, not for a map without keys.
QVariantMap info(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QVariantMap map;
    for (const char* key : {"firstName", "nameMiddle", "lastName", "birthDate", "birthPlace", "deathDate", "deathPlace"})
        map.insert(QString::fromLatin1(key), QString());
    for (const auto& [key, value] : values)
        map.insert(QString::fromLatin1(key), QString::fromUtf8(value));
    return map;
}

// Stays fully encoded on purpose: "+" and "%20" both stand for a blank, and the cases below tell
// them apart.
QString query(const QString& url)
{
    return QUrl(url).query(QUrl::FullyEncoded);
}

class SearchEnginesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test writes its
        // settings without a valid folder.
        ASSERT_TRUE(m_dir.isValid());
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.path());
    }
    QTemporaryDir m_dir;
};

TEST_F(SearchEnginesTest, OrderAbilitiesAndSites)
{
    const QStringList names = BaseSearchEngine::searchEngineClassNames();
    // Asserted before at(), which must not be called with an index beyond the end; at(8) needs
    // nine names.
    ASSERT_EQ(names.size(), 10);
    EXPECT_EQ(names.at(5), QStringLiteral("FindAGraveSearchEngine"));
    EXPECT_EQ(names.at(8), QStringLiteral("MyHeritageSearchEngine"));
    struct Row
    {
        const char* engine;
        bool bd, bp, dd, dp;
    };
    // The flags run birth date, birth place, death date, death place: Ellis Island takes both
    // dates but neither place.
    for (const Row& r : {Row{"EllisIslandSearchEngine", true, false, true, false}, Row{"MyHeritageSearchEngine", false, false, false, false},
                         Row{"WorldVitalRecordsSearchEngine", true, true, false, false}, Row{"GoogleSearchEngine", true, true, true, true}}) {
        const BaseSearchEngine* e = BaseSearchEngine::engineForClassName(QString::fromLatin1(r.engine));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->canHandleBirthDate(), r.bd) << r.engine;
        EXPECT_EQ(e->canHandleBirthPlace(), r.bp) << r.engine;
        EXPECT_EQ(e->canHandleDeathDate(), r.dd) << r.engine;
        EXPECT_EQ(e->canHandleDeathPlace(), r.dp) << r.engine;
    }
    for (const QString& name : names) {
        const BaseSearchEngine* e = BaseSearchEngine::engineForClassName(name);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->urlForSearchInformation(info({})).startsWith(QLatin1String("https://"))) << name.toStdString();
    }
    // The site is a setting.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://127.0.0.1:8123/"),
                                                   BaseSearchEngine::settingsKeyForSite(QStringLiteral("GoogleSearchEngine")));
    // The engine is asked again after the setting changed. The slash that ends the setting must
    // not be doubled before "search".
    EXPECT_TRUE(BaseSearchEngine::engineForClassName(QStringLiteral("GoogleSearchEngine"))
                    ->urlForSearchInformation(info({}))
                    .startsWith(QLatin1String("http://127.0.0.1:8123/search?q=")));
}

TEST_F(SearchEnginesTest, AddressesPerEngine)
{
    struct Case
    {
        const char* engine;
        QVariantMap info;
        // Null when only a part of the address is compared, see the else branch below.
        const char* expectedQuery;
    };
    // A date is cut down to its year, "12 MAR 1880" to 1880, while a text without a year,
    // "sometime", is passed on as it is. World Vital Records falls back to the middle name when
    // there is no first name. MyHeritage joins both and leaves out the dates and places it cannot
    // handle.
    const Case cases[] = {
        {"EllisIslandSearchEngine", info({{"firstName", "Anna"}, {"birthDate", "12 MAR 1880"}, {"deathDate", "1950"}}),
         "FNM=Anna&LNM=&CGD=&bSYR=1880&bEYR=1950&first_kind=1"},
        {"EllisIslandSearchEngine", info({{"birthDate", "sometime"}}), "FNM=&LNM=&CGD=&bSYR=sometime&bEYR=&first_kind=1"},
        {"WorldVitalRecordsSearchEngine", info({{"firstName", "Anna"}}), "qt=g&zfn=Anna&zln=&zplace=&zdate=&zdater=0&se=Exact"},
        {"WorldVitalRecordsSearchEngine", info({{"nameMiddle", "Maria"}, {"lastName", "van Berg"}, {"birthPlace", "New York"}}),
         "qt=g&zfn=Maria&zln=van+Berg&zplace=New+York&zdate=&zdater=0&se=Exact"},
        {"GoogleSearchEngine", info({{"firstName", "Anna Maria"}, {"lastName", "van Berg"}, {"birthPlace", "New York"}}),
         "q=Anna+Maria+van+Berg+New+York"},
        {"MyHeritageSearchEngine", info({{"firstName", "Anna"}, {"nameMiddle", "M"}, {"lastName", "Berg"}, {"birthDate", "1900"},
                                         {"birthPlace", "Oslo"}, {"deathPlace", "Bergen"}}),
         "f=Anna%20M&l=Berg"},
        {"FootnoteSearchEngine", info({{"firstName", "Anna"}, {"lastName", "Berg"}}), "gsfn=Anna%20&gsln=Berg&f_place=&gteq_year=&lteq_year=&vs=1&query="},
        {"CollectionsCanadaSearchEngine", info({{"firstName", "Anna"}, {"lastName", "St. Pierre"}}), nullptr},
        {"FindAGraveSearchEngine", info({{"firstName", "Anna"}, {"nameMiddle", "Maria"}, {"lastName", "Berg"}, {"deathDate", "1 JAN 1950"}}),
         "page=gsr&GSfn=Anna&GSmn=Maria&GSln=Berg&GSby=&GSbyrel=in&GSdy=1950&GSdyrel=in&GScntry=0&GSst=0&GSgrid=&GSob=n"},
    };
    for (const Case& c : cases) {
        const QString url = BaseSearchEngine::engineForClassName(QString::fromLatin1(c.engine))->urlForSearchInformation(c.info);
        if (c.expectedQuery) {
            EXPECT_EQ(query(url), QString::fromLatin1(c.expectedQuery)) << c.engine;
        } else {
            // The closing "&" proves that the value ends after the surname.
            EXPECT_TRUE(url.contains(QLatin1String("SearchInText_1=Anna+St.+Pierre&"))) << url.toStdString();
        }
    }
}

// Characters that mean something in a query reach the site as the name's own characters.
TEST_F(SearchEnginesTest, ValuesCannotChangeTheQuery)
{
    // Left raw, "&" would begin a new item, "#" would end the query, and "%" would be taken for
    // the start of an escape.
    const QString hostile = QStringLiteral("A&b#c=d%e+f é");
    QVariantMap values = info({{"lastName", "X"}});
    values.insert(QStringLiteral("firstName"), hostile);
    for (const char* name : {"FindAGraveSearchEngine", "EllisIslandSearchEngine", "MyHeritageSearchEngine", "AncestryUsSearchEngine"}) {
        const QUrl url(BaseSearchEngine::engineForClassName(QString::fromLatin1(name))->urlForSearchInformation(values));
        ASSERT_TRUE(url.isValid()) << name;
        // A "#" that was not encoded would show up here, with the rest of the query behind it.
        EXPECT_FALSE(url.hasFragment()) << name;
        // QUrlQuery does not turn "+" into a blank, so these engines must send the blank as %20
        // and the plus sign itself encoded.
        const QUrlQuery q(url);
        // Each site has its own key for the first name; the last branch serves Ancestry. An engine
        // added to the loop needs its key here, or the value is looked up under the wrong one.
        const QString firstKey = QString::fromLatin1(name) == QLatin1String("FindAGraveSearchEngine") ? QStringLiteral("GSfn")
                                 : QString::fromLatin1(name) == QLatin1String("EllisIslandSearchEngine") ? QStringLiteral("FNM")
                                 : QString::fromLatin1(name) == QLatin1String("MyHeritageSearchEngine")  ? QStringLiteral("f")
                                                                                                          : QStringLiteral("gsfn");
        EXPECT_EQ(q.queryItemValue(firstKey, QUrl::FullyDecoded), hostile) << name;
    }
}

} // namespace
