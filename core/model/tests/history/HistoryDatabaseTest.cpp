/*
 * Exercises the history database against a real SQLite store on disk: when it is rebuilt, how the
 * custom events file is read, which events a date span returns, and how events format ages, dates
 * and links. The fixture resets what outlives a test, namely the shared database, its store files,
 * the custom file and the application version. A test that needs custom events writes them before
 * initializeHistoryDatabase, because the file is read during a rebuild and not when a matching
 * store is merely opened. The query helpers go through the shared database's context, so they need
 * an initialized database. Notification counters show whether a rebuild ran.
 */
#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// Noon UTC keeps the calendar day the same when converted to a time zone less than twelve hours
// away. It also matters for the boundary checks: a span starting at noon would miss an event
// ending at midnight of that day if raw times were compared.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0), Qt::UTC);
}

// Each test starts without a store and without custom events, and counts rebuilds.
class HistoryDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Closing comes first, since a database left open by an earlier test would still hold the
        // files removed below.
        HistoryDatabase::closeHistoryDatabase();
        // The rebuild decision compares this with the version recorded in the store. It is set for
        // each test because one test raises it to 101.
        QCoreApplication::setApplicationVersion(QStringLiteral("100"));
        // SQLite in write-ahead mode keeps recent changes in the -wal file and its index in -shm.
        // Leaving them behind could mix old pages into the new store.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(HistoryDatabase::storeURL().toLocalFile() + QLatin1String(suffix));
        QFile::remove(customFile());
        // Registered after the cleanup, so the counters, which start at zero in each new fixture
        // object, count what the test itself causes.
        m_willChange = NotificationCenter::defaultCenter().addObserver(
            HistoryDatabase::WillChangeNotification, nullptr, [this](const Notification&) { ++m_rebuilds; });
        m_didChange = NotificationCenter::defaultCenter().addObserver(
            HistoryDatabase::DidChangeNotification, nullptr, [this](const Notification&) { ++m_rebuildsDone; });
    }
    void TearDown() override
    {
        HistoryDatabase::closeHistoryDatabase();
        QFile::remove(customFile());
    }

    static QString customFile() { return HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile()); }
    // Opening with WriteOnly truncates, so each call replaces the whole file. The QFile destructor
    // flushes and closes it before the database reads it. A failed ASSERT leaves just this helper,
    // and the calling test continues.
    static void writeCustomFile(const QByteArray& content)
    {
        QFile file(customFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static HistoryDatabase* db() { return HistoryDatabase::sharedHistoryDatabase(); }

    static QList<HistoryEvent*> allEvents()
    {
        QList<HistoryEvent*> events;
        // The cast relies on the fetch being limited to the HistoryEvent entity. The pointers
        // refer to objects of the shared context, so they must not be used after the database is
        // closed.
        for (ManagedObject* o : db()->managedObjectContext()->executeFetchRequest(FetchRequest(QStringLiteral("HistoryEvent"))))
            events << static_cast<HistoryEvent*>(o);
        return events;
    }
    static HistoryEvent* eventTitled(const QString& title)
    {
        for (HistoryEvent* e : allEvents()) {
            if (e->title() == title)
                return e;
        }
        return nullptr;
    }
    // Returns null for a missing category and also for a duplicated name, so a non-null result
    // proves that the name is unique.
    static HistoryCategory* category(const QString& name)
    {
        FetchRequest request(QStringLiteral("HistoryCategory"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name == %@"), {name}));
        const auto found = db()->managedObjectContext()->executeFetchRequest(request);
        return found.size() == 1 ? static_cast<HistoryCategory*>(found.first()) : nullptr;
    }
    // A missing result turns into an empty set here, so a test that must tell "no answer" from "no
    // events" has to check has_value() itself.
    static QSet<QString> titles(const std::optional<QList<HistoryEvent*>>& events)
    {
        QSet<QString> result;
        for (HistoryEvent* e : events.value_or(QList<HistoryEvent*>()))
            result << e->title();
        return result;
    }

    int m_rebuilds = 0;
    int m_rebuildsDone = 0;
    // Declared after the counters, the tokens are destroyed before them, as members go in reverse
    // order.
    ObserverToken m_willChange;
    ObserverToken m_didChange;
};

TEST_F(HistoryDatabaseTest, RebuildsOnlyWhenTheRecordedVersionDiffers)
{
    // Asking for the shared database does not create it; that takes an explicit initialization.
    EXPECT_EQ(HistoryDatabase::sharedHistoryDatabase(), nullptr);
    HistoryDatabase::initializeHistoryDatabase();
    ASSERT_NE(db(), nullptr);
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(m_rebuildsDone, 1);
    // No custom file exists yet, so these are the reference events alone, the base for the counts
    // below.
    const int count = int(allEvents().size());
    EXPECT_GT(count, 300);
    // Closed so that the version is read back from the file on disk rather than from the open
    // database.
    HistoryDatabase::closeHistoryDatabase();
    EXPECT_EQ(HistoryDatabase::sharedHistoryDatabase(), nullptr);

    const auto metadata = PersistentStoreCoordinator::metadataForPersistentStoreOfType(
        PersistentStoreCoordinator::SQLiteStoreType, HistoryDatabase::storeURL().toLocalFile());
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->value(QStringLiteral("version")).toString(), QStringLiteral("100"));

    // Same version: opened as stored, not rebuilt; a new custom file is not read yet.
    writeCustomFile("01.01.2000\t01.01.2000\tMillennium\t_HDB_Custom\t\n");
    HistoryDatabase::initializeHistoryDatabase();
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(allEvents().size(), count);
    EXPECT_EQ(eventTitled(QStringLiteral("Millennium")), nullptr);
    HistoryDatabase::closeHistoryDatabase();

    // An application update rebuilds at the next start.
    QCoreApplication::setApplicationVersion(QStringLiteral("101"));
    // The store still records 100 while the application now says 101. The rebuild reads the custom
    // file written earlier, which adds exactly its one line: count + 1.
    HistoryDatabase::initializeHistoryDatabase();
    EXPECT_EQ(m_rebuilds, 2);
    EXPECT_EQ(allEvents().size(), count + 1);
    EXPECT_NE(eventTitled(QStringLiteral("Millennium")), nullptr);
}

TEST_F(HistoryDatabaseTest, AStoreOfTheRightVersionThatCannotBeOpenedIsRebuilt)
{
    // Recorded version matches, but the store was made with another model.
    {
        auto model = ManagedObjectModel::modelFromText(QStringLiteral("model Other version 1\nentity Thing\n  attribute x string\n"));
        ASSERT_TRUE(model);
        PersistentStoreCoordinator coordinator(model);
        PersistentStore* store = coordinator.addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType,
                                                                HistoryDatabase::storeURL().toLocalFile());
        ASSERT_NE(store, nullptr);
        // The recorded version equals the one from SetUp, so the version comparison alone would
        // not cause a rebuild; failing to open the store has to.
        coordinator.setMetadata({{QStringLiteral("version"), QStringLiteral("100")}}, store);
        ManagedObjectContext context;
        // The coordinator lives on the stack, so the shared pointer gets a deleter that does
        // nothing. The context is declared later and therefore destroyed first, and the enclosing
        // block ends both before the database opens the same file.
        context.setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator>(&coordinator, [](auto*) {}));
        context.insertNewObjectForEntityForName(QStringLiteral("Thing"));
        ASSERT_TRUE(context.save());
    }
    HistoryDatabase::initializeHistoryDatabase();
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_GT(allEvents().size(), 300);
}

TEST_F(HistoryDatabaseTest, ReadsTheCustomFileAndFixesNowAtTheRebuild)
{
    // A usable line has exactly five tab-separated fields: start, end, title, category, link. The
    // first two lines qualify, the link being allowed to be empty; those with four fields, no tab,
    // six fields or nothing are skipped. One line ends in CR LF to cover files with such line
    // ends.
    writeCustomFile("01.05.1990\tNOW\tMy apprenticeship\t_HDB_Custom\twww.example.org/x\r\n"
                    "1950\t1960\tFamily farm\t_HDB_Family\t\n"
                    "01.01.1900\t01.01.1901\tfour fields only\n"
                    "a line without a tab\n"
                    "1\t2\t3\t4\t5\t6\n"
                    "\n");
    // NOW is replaced by the time of the rebuild, so the stored end must lie between these two
    // readings, with a second's margin on either side for lost fractions.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    HistoryDatabase::initializeHistoryDatabase();
    const QDateTime after = QDateTime::currentDateTimeUtc();

    HistoryEvent* now = eventTitled(QStringLiteral("My apprenticeship"));
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->endDateString(), QStringLiteral("NOW"));
    EXPECT_GE(now->endDate(), before.addSecs(-1));
    EXPECT_LE(now->endDate(), after.addSecs(1));
    EXPECT_EQ(now->startDate().date(), QDate(1990, 5, 1));
    // An event running until today reports 0.0 as its end age although 1970 is decades back, while
    // its start age is computed normally: January 1970 to May 1990 is a little over 20 years.
    EXPECT_EQ(now->ageAtEndSinceDate(day(1970, 1, 1)), 0.0);
    EXPECT_GT(now->ageAtStartSinceDate(day(1970, 1, 1)), 20.0);
    EXPECT_EQ(now->wikiLink(), QStringLiteral("www.example.org/x")); // "\r" of the line end dropped
    ASSERT_NE(now->historyCategory(), nullptr);
    EXPECT_EQ(now->historyCategory()->name(), HistoryDatabase::CustomCategoryName);

    HistoryEvent* farm = eventTitled(QStringLiteral("Family farm"));
    ASSERT_NE(farm, nullptr);
    EXPECT_EQ(farm->historyCategory(), category(QStringLiteral("_HDB_Family")));
    // A year without day and month starts on 1 January.
    EXPECT_EQ(farm->startDate().date(), QDate(1950, 1, 1));
    EXPECT_EQ(eventTitled(QStringLiteral("four fields only")), nullptr);
    EXPECT_EQ(eventTitled(QStringLiteral("3")), nullptr);

    // After the user edits the file, a partial rebuild replaces the events and keeps the categories.
    HistoryCategory* custom = category(HistoryDatabase::CustomCategoryName);
    const int before2 = int(allEvents().size());
    writeCustomFile("01.05.1990\t01.05.1993\tMy apprenticeship\t_HDB_Custom\t\n");
    // Passing false asks for the partial rebuild. It still posts both notifications, so each
    // counter goes from 1 to 2.
    db()->collectFilesAndRebuildDatabase(false);
    EXPECT_EQ(m_rebuilds, 2);
    EXPECT_EQ(m_rebuildsDone, 2);
    // Two custom events gave way to one, and the reference events were loaded again without
    // duplicates, hence one fewer.
    EXPECT_EQ(allEvents().size(), before2 - 1);
    // Compares pointers: the category object fetched before the rebuild must still be the
    // registered one, not a new one of the same name.
    EXPECT_EQ(category(HistoryDatabase::CustomCategoryName), custom);
    ASSERT_NE(eventTitled(QStringLiteral("My apprenticeship")), nullptr);
    EXPECT_EQ(eventTitled(QStringLiteral("My apprenticeship"))->endDate().date(), QDate(1993, 5, 1));
    // The replaced event must also be gone from the category's relationship, otherwise this would
    // count 2.
    EXPECT_EQ(category(HistoryDatabase::CustomCategoryName)->eventsCount(), 1);
}

TEST_F(HistoryDatabaseTest, SpanQueriesReturnOverlappingEventsOfTheChosenCategories)
{
    writeCustomFile("28.07.1914\t28.07.1914\tEdge start\t_HDB_Custom\t\n"
                    "01.01.1914\t11.11.1918\tEdge end\t_HDB_Custom\t\n");
    HistoryDatabase::initializeHistoryDatabase();

    // A span wholly inside a long event, and events running at either end or inside the span.
    const auto inside = db()->eventsBetweenDate(day(1915, 6, 1), day(1915, 6, 2));
    ASSERT_TRUE(inside.has_value());
    EXPECT_TRUE(titles(inside).contains(QStringLiteral("_HDB_Event_WorldWarI")));
    EXPECT_FALSE(titles(inside).contains(QStringLiteral("_HDB_Event_BattleOfVerdun")));

    const auto year1916 = titles(db()->eventsBetweenDate(day(1916, 1, 1), day(1916, 12, 31)));
    // One loop covers three expected titles and one unexpected: the comparison on the right is
    // false just for the Weimar Republic, which began after 1916.
    for (const char* title : {"_HDB_Event_WorldWarI", "_HDB_Event_BattleOfVerdun", "_HDB_Event_BattleOfTheSomme",
                              "_HDB_Event_WeimarRepublic" /* no */})
        EXPECT_EQ(year1916.contains(QLatin1String(title)), QLatin1String(title) != QLatin1String("_HDB_Event_WeimarRepublic"))
            << title;
    EXPECT_FALSE(year1916.contains(QStringLiteral("_HDB_Event_BattleOfWaterloo")));

    // Boundaries count: an event ending on the first day or starting on the last one.
    const auto edges = titles(db()->eventsBetweenDate(day(1918, 11, 11), day(1919, 1, 1)));
    EXPECT_TRUE(edges.contains(QStringLiteral("Edge end")));
    EXPECT_TRUE(titles(db()->eventsBetweenDate(day(1914, 7, 1), day(1914, 7, 28))).contains(QStringLiteral("Edge start")));

    // Category filter.
    HistoryCategory* wars = category(QStringLiteral("_HDB_Wars"));
    HistoryCategory* custom = category(HistoryDatabase::CustomCategoryName);
    ASSERT_TRUE(wars && custom);
    const auto onlyWars = db()->eventsBetweenDate(day(1914, 1, 1), day(1918, 12, 31), QList<HistoryCategory*>{wars});
    ASSERT_TRUE(onlyWars.has_value());
    // Without this check an empty result would let the loop below pass without testing anything.
    EXPECT_FALSE(onlyWars->isEmpty());
    for (HistoryEvent* e : *onlyWars)
        EXPECT_EQ(e->historyCategory(), wars) << e->title().toStdString();
    const auto both = titles(db()->eventsBetweenDate(day(1914, 1, 1), day(1918, 12, 31), QList<HistoryCategory*>{wars, custom}));
    EXPECT_TRUE(both.contains(QStringLiteral("Edge end")));
    EXPECT_TRUE(both.contains(QStringLiteral("_HDB_Event_WorldWarI")));
    // The assassination of June 1914 lies within the span, so it is the category filter that keeps
    // it out.
    EXPECT_FALSE(both.contains(QStringLiteral("_HDB_Event_FranzFerdinandAssassination")));
    // An empty category list selects nothing but still yields a result, unlike leaving the
    // argument out, which applies no filter.
    EXPECT_TRUE(db()->eventsBetweenDate(day(1914, 1, 1), day(1918, 12, 31), QList<HistoryCategory*>{})->isEmpty());

    // An invalid date at either end gives no result at all, as distinct from an empty list.
    EXPECT_FALSE(db()->eventsBetweenDate(QDateTime(), day(1918, 1, 1)).has_value());
    EXPECT_FALSE(db()->eventsBetweenDate(day(1918, 1, 1), QDateTime()).has_value());
}

// Every reference line parses, and every key it names is translated and has its icon.
TEST_F(HistoryDatabaseTest, ReferenceFilesAreCompleteAndConsistent)
{
    HistoryDatabase::initializeHistoryDatabase();
    const QString core = QStringLiteral("GenorraCore");
    QSet<QString> categories;
    for (HistoryEvent* e : allEvents()) {
        SCOPED_TRACE(e->title().toStdString());
        EXPECT_TRUE(e->startDate().isValid());
        EXPECT_TRUE(e->endDate().isValid());
        EXPECT_LE(e->startDate(), e->endDate());
        for (const char* lang : {"en", "de"})
            EXPECT_TRUE(StringTables::hasKey(e->title(), HistoryDatabase::StringsTable, core, QLatin1String(lang)));
        EXPECT_TRUE(e->wikiLink().isEmpty() || e->wikiLink().startsWith(QLatin1String("https://en.wikipedia.org/wiki/")));
        if (e->hasLink()) {
            EXPECT_FALSE(e->browserURL().isEmpty());
        }
        categories << e->historyCategory()->name();
    }
    // Added by hand, because without a custom file no event refers to this category, yet it must
    // exist with icon and translations.
    categories << HistoryDatabase::CustomCategoryName;
    EXPECT_GE(categories.size(), 10);
    for (const QString& name : categories) {
        HistoryCategory* c = category(name);
        ASSERT_NE(c, nullptr) << name.toStdString();
        EXPECT_FALSE(c->icon().isNull()) << name.toStdString();
        for (const char* lang : {"en", "de"})
            EXPECT_TRUE(StringTables::hasKey(name, HistoryDatabase::StringsTable, core, QLatin1String(lang)))
                << name.toStdString();
    }
    // The same objects answer in German and then in English, so texts are looked up on each call,
    // not stored. The language is switched back because it outlasts this test and others expect
    // English month names.
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(category(QStringLiteral("_HDB_Wars"))->localizedName(), QStringLiteral("Kriege und Schlachten"));
    EXPECT_EQ(eventTitled(QStringLiteral("_HDB_Event_FallOfTheBerlinWall"))->localizedTitle(),
              QStringLiteral("Fall der Berliner Mauer"));
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    EXPECT_EQ(category(QStringLiteral("_HDB_Wars"))->localizedName(), QStringLiteral("Wars and battles"));
}

TEST_F(HistoryDatabaseTest, AgesDatesAndLinksOfAnEvent)
{
    HistoryDatabase::initializeHistoryDatabase();
    ManagedObjectContext* context = db()->managedObjectContext();
    // Sets the text fields and the link but not startDate or endDate. The age checks therefore set
    // those themselves, while the dateString checks work from the texts alone.
    auto make = [context](const QString& start, const QString& end, const QString& link) {
        auto* e = static_cast<HistoryEvent*>(context->insertNewObjectForEntityForName(QStringLiteral("HistoryEvent")));
        e->setValue(start, QStringLiteral("startDateString"));
        e->setValue(end, QStringLiteral("endDateString"));
        e->setValue(link, QStringLiteral("link"));
        return e;
    };

    const QDateTime birth = day(1900, 1, 1);
    // A year of 365 days is close enough, since ages are shown with one decimal: dividing by
    // 365.25 instead would turn 3 into 2.998, still shown as 3.0.
    const qint64 year = 365LL * 24 * 3600;
    HistoryEvent* e = make(QStringLiteral("x"), QStringLiteral("y"), {});
    // Multiplying before dividing keeps the half year: 21 / 2 alone would be 10 in integer
    // arithmetic, not 10.5. Ages before the reference date appear in parentheses.
    e->setValue(birth.addSecs(-year * 21 / 2), QStringLiteral("startDate"));
    e->setValue(birth.addSecs(year * 3), QStringLiteral("endDate"));
    EXPECT_EQ(e->ageSinceDateAsString(birth), QStringLiteral("(-10.5) - 3.0"));
    EXPECT_EQ(e->ageSinceDateAsString(QDateTime()), QString());
    // Equal start and end ages collapse into a single number.
    e->setValue(birth.addSecs(year * 3), QStringLiteral("startDate"));
    EXPECT_EQ(e->ageSinceDateAsString(birth), QStringLiteral("3.0"));
    // A start age of exactly zero is written as a bare 0, followed by an en dash rather than a
    // hyphen. The comparison is exact, so the dash matters.
    e->setValue(birth, QStringLiteral("startDate"));
    EXPECT_EQ(e->ageSinceDateAsString(birth), QStringLiteral("0 – 3.0"));

    EXPECT_EQ(HistoryEvent::formatAgeDouble(0), QString());
    EXPECT_TRUE(HistoryEvent::formatAgeDouble(0).isNull());
    // The sign comes from the value before rounding, so -0.04 keeps its minus and parentheses even
    // though it rounds to zero.
    EXPECT_EQ(HistoryEvent::formatAgeDouble(-0.04), QStringLiteral("(-0.0)"));
    EXPECT_EQ(HistoryEvent::formatAgeDouble(12.26), QStringLiteral("12.3"));

    EXPECT_EQ(make(QStringLiteral("28.07.1914"), QStringLiteral("11.11.1918"), {})->dateString(),
              QStringLiteral("Jul 28, 1914 - Nov 11, 1918"));
    // Identical start and end texts are shown once, and a bare year stays as it is.
    EXPECT_EQ(make(QStringLiteral("1914"), QStringLiteral("1914"), {})->dateString(), QStringLiteral("1914"));
    // February has no 31st day, so the text is not a date and comes back unchanged.
    EXPECT_EQ(HistoryEvent::reformattedDateStringFromString(QStringLiteral("31.02.1914")), QStringLiteral("31.02.1914"));
    // An event lasting until today says so in words.
    EXPECT_EQ(make(QStringLiteral("01.05.1990"), QStringLiteral("NOW"), {})->dateString(), QStringLiteral("May 1, 1990 - today"));

    const struct
    {
        const char* link;
        const char* complete;
        bool opens;
    } links[] = {
        {"", "http://", false},
        {"www.example.org/a", "http://www.example.org/a", true},
        {"http://example.org/", "http://example.org/", true},
        {"https://en.wikipedia.org/wiki/Z%C3%BCrich", "https://en.wikipedia.org/wiki/Z%C3%BCrich", true},
        {"wiki/Battle_of_Leipzig", "https://en.wikipedia.org/wiki/Battle_of_Leipzig", true},
        {"javascript:alert(1)", "http://javascript:alert(1)", false},
    };
    for (const auto& row : links) {
        HistoryEvent* l = make({}, {}, QString::fromUtf8(row.link));
        // An empty link counts as no link, even though completeLink still returns the bare prefix
        // for it.
        EXPECT_EQ(l->hasLink(), *row.link != 0) << row.link;
        EXPECT_EQ(l->completeLink(), QString::fromUtf8(row.complete)) << row.link;
        EXPECT_EQ(!l->browserURL().isEmpty(), row.opens) << row.link;
        if (row.opens) {
            EXPECT_TRUE(l->browserURL().scheme().startsWith(QLatin1String("http"))) << row.link;
        }
    }
    // Discards the events that make inserted, which were never saved.
    context->rollback();
}

} // namespace
