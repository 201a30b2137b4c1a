// World history beside a record: the history sub-view and its categories, the events bubble of the
// timeline, the article lookup, and the user's own history events.
#include "EditingTestSupport.h"

#include "editing/EditingSupport.h"
#include "editing/HistoryDatabaseCategorySelectorView.h"
#include "editing/HistoryEventsWidget.h"
#include "editing/PreferencePaneHistory.h"
#include "editing/SharedSubView_History.h"
#include "editing/WikiAPIInterface.h"

#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneLayoutGrid.h"
#include "panes/PreferenceSavingArrayController.h"

#include "FakeHttpServer.h"

#include "foundation/NotificationCenter.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/HistoryCategory.h"
#include "model/HistoryDatabase.h"
#include "model/HistoryEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Event type numbers for the two dates that bound a life. The tests use them both to record a date
// through event() and to find that event again through firstEventOfType(), so they must agree with
// the numbers the model uses.
constexpr int kBirth = 5;
constexpr int kDeath = 14;

// Each line holds five tab-separated fields: start, end, title, category and link. An empty link
// still needs its tab, because a line with another field count is skipped on reading. The dates
// sit around two spans the tests use, the life 1900 to 1950 and the bubble 1895 to 1905, with the
// Edge rows a few days or less from the bubble's ends. Moving a date or renaming a title changes
// what several tests expect.
const QByteArray CustomEvents = "01.01.1890\t01.01.1901\tEarly Overlap\t_HDB_Custom\t\n"
                                "31.12.1898\t31.12.1898\tBefore Birth\t_HDB_Custom\twiki/Before\n"
                                "01.06.1920\t01.06.1920\tMiddle Event\t_HDB_Custom\twiki/Middle_Event\n"
                                "14.07.1930\t14.07.1930\tFête Nationale\t_HDB_Custom\t\n"
                                "02.01.1951\t02.01.1951\tAfter Death\t_HDB_Custom\t\n"
                                "31.12.1894\t31.12.1894\tEdge Before\t_HDB_Custom\t\n"
                                "01.01.1895\t01.01.1895\tEdge First\t_HDB_Custom\t\n"
                                "30.12.1905\t30.12.1905\tEdge Last\t_HDB_Custom\t\n"
                                "01.01.1906\t01.01.1906\tEdge After\t_HDB_Custom\t\n"
                                "01.01.1990\tNOW\tStill Going\t_HDB_Custom\t\n";

// The path is asked of HistoryDatabase on each call, so the helpers write, read and remove the
// same file that the store collects.
QString customFile()
{
    return HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile());
}

// The ASSERT leaves just this helper when the file cannot be opened; the calling test goes on with
// the old content. The content is flushed when the local QFile is destroyed, so a reader may open
// the file as soon as this returns.
void writeFile(const QByteArray& content)
{
    // The folder may not exist yet, and QFile::open does not create folders.
    QDir().mkpath(QFileInfo(customFile()).path());
    QFile file(customFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The marker text keeps a file that cannot be opened apart from one that is there but empty.
QByteArray readFile()
{
    QFile file(customFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Rows that carry no event are skipped. The titles are sorted so that whole lists can be compared
// whatever order the view shows; duplicates stay in.
QStringList titlesOf(const QVariantList& rows)
{
    QStringList titles;
    for (const QVariant& row : rows)
        if (HistoryEvent* event = SharedSubView_HistoryEventWrapper::eventOf(row))
            titles << event->title();
    titles.sort();
    return titles;
}

// Returns the first row with this title, or an empty map. Reading a value from the empty map gives
// an empty string, so a missing row makes the comparison fail rather than crash.
QVariantMap rowTitled(const QVariantList& rows, const QString& title)
{
    for (const QVariant& row : rows)
        if (HistoryEvent* event = SharedSubView_HistoryEventWrapper::eventOf(row); event && event->title() == title)
            return row.toMap();
    return {};
}

// A store built from the built-in files and the fixture's custom events; no saved category choice.
class HistoryTest : public EditingTest
{
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        // A store left open by an earlier test has to be closed before its files are deleted
        // beneath it.
        HistoryDatabase::closeHistoryDatabase();
        // SQLite keeps its write-ahead log and shared-memory index beside the store under these
        // suffixes. Removing the main file alone would leave a log that does not belong to the new
        // store.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(HistoryDatabase::storeURL().toLocalFile() + QLatin1String(suffix));
        QFileInfo info(customFile());
        // One test puts a folder where the file belongs. If a run stopped before its TearDown,
        // that folder would still be here and writeFile() could not open the path.
        if (info.isDir())
            QDir(customFile()).removeRecursively();
        // Must come before the store is initialised, since the fixture's events are taken from
        // this file when the store is built.
        writeFile(CustomEvents);
        // With no choice saved under this key all categories start switched on, which the expected
        // titles below rely on.
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SharedSubView_HistoryConfiguration"));
        UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("SharedSubView_HistoryArrayControllerPreferences"));
        // The application's default life span, for persons without a death date.
        UserDefaults::standardUserDefaults().setInteger(90, QStringLiteral("maxPersonAge"));
        // Comes last, after the old store, the events file and the defaults are settled, so that
        // the new store is built from a known state.
        HistoryDatabase::initializeHistoryDatabase();
        ASSERT_NE(HistoryDatabase::sharedHistoryDatabase(), nullptr);
    }
    void TearDown() override
    {
        // The openers set by the tests capture local variables by reference. These are gone once
        // the test body returns, so the opener is cleared before anything else runs.
        HistoryArticles::setOpener({});
        // Panes and floating widgets are taken down before the store closes, because their rows
        // refer to HistoryEvent objects that belong to it. settle() lets pending work finish in
        // between.
        m_controller.flushAllPanes();
        settle();
        BaseFloatingWidget::releaseClosedWidgets();
        HistoryDatabase::closeHistoryDatabase();
        QFileInfo info(customFile());
        // The path may be a folder by now, and QFile::remove() does not delete folders.
        if (info.isDir())
            QDir(customFile()).removeRecursively();
        else
            QFile::remove(customFile());
        EditingTest::TearDown();
    }

    // Null while no history sub-view is shown, so the tests assert on it before they use it.
    SharedSubView_History* history() const { return subView<SharedSubView_History>("SharedSubView_History"); }
    // Gives an empty list when there is no sub-view. A test that expects no rows therefore has to
    // check history() first, or it would pass for the wrong reason.
    QVariantList rows() const { return history() ? history()->historyEventsController()->arrangedObjects() : QVariantList(); }

    // An empty death string records no death event at all, which makes the person count as living.
    Person* personLiving(const QString& birth, const QString& death)
    {
        Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
        event(p, kBirth, birth);
        if (!death.isEmpty())
            event(p, kDeath, death);
        return p;
    }
};

} // namespace

TEST_F(HistoryTest, PersonLifeListsOverlappingEventsOfTheEnabledCategoriesWithAges)
{
    Person* anna = personLiving(QStringLiteral("1 Jan 1900"), QStringLiteral("1 Jan 1950"));
    open(anna);
    ASSERT_NE(history(), nullptr);
    SharedSubView_History* h = history();
    const QVariantList shown = rows();
    const QStringList titles = titlesOf(shown);
    // Overlapping the life, whichever end overlaps; before birth and after death left out.
    for (const char* title : {"Early Overlap", "Middle Event", "Fête Nationale", "Edge Last", "Edge After",
                              "_HDB_Event_QuantumHypothesis"})
        EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << title;
    for (const char* title : {"Before Birth", "After Death", "Edge Before", "Edge First", "Still Going"})
        EXPECT_FALSE(titles.contains(QString::fromLatin1(title))) << title;
    // The overlap rule in its general form: an event starts no later than the span ends and ends
    // no earlier than the span starts. Early Overlap, 1890 to 1901, passes for a life from 1900
    // because its end lies inside.
    for (const QVariant& row : shown) {
        HistoryEvent* event = SharedSubView_HistoryEventWrapper::eventOf(row);
        EXPECT_LE(event->startDate(), h->queryEnd());
        EXPECT_GE(event->endDate(), h->queryStart());
    }
    // The text names just the years of the span, here 1900 and 1950.
    EXPECT_EQ(h->rangeTextField()->text(),
              EditingSupport::appString(QStringLiteral("_SharedSubView_History_ExplanationString")).arg(1900).arg(1950));
    EXPECT_TRUE(h->showsAgeColumn());
    // The age is in years with one decimal: from 1 January 1900 to 1 June 1920 is 20 years and 152
    // days, and 152 / 365 is about 0.4.
    EXPECT_EQ(rowTitled(shown, QStringLiteral("Middle Event")).value(QStringLiteral("ageSinceReferenceDateAsString")).toString(),
              QStringLiteral("20.4"));
    // An event that lasts shows the age at both ends. 1890 is ten years before the birth, so it
    // appears as a negative number in brackets, and 1 January 1901 is age 1.0.
    EXPECT_EQ(rowTitled(shown, QStringLiteral("Early Overlap")).value(QStringLiteral("ageSinceReferenceDateAsString")).toString(),
              QStringLiteral("(-10.0) - 1.0"));
    EXPECT_EQ(h->numberOfItemsForDisplayName(), shown.size());
    // Sorted by date unless the user chose otherwise.
    QDateTime previous;
    // The invalid date before the first row lets that row pass. Equal dates are allowed, since
    // events may share a day.
    for (const QVariant& row : shown) {
        const QDateTime date = row.toMap().value(QStringLiteral("dateForSorting")).toDateTime();
        EXPECT_TRUE(!previous.isValid() || previous <= date);
        previous = date;
    }

    // Search ignores case and accents; an empty field shows all again.
    h->searchField()->setText(QStringLiteral("fete"));
    EXPECT_EQ(titlesOf(rows()), QStringList{QStringLiteral("Fête Nationale")});
    // Replacing the text filters the full list anew, not the result of the search before; Middle
    // Event was hidden by "fete" a moment ago.
    h->searchField()->setText(QStringLiteral("MIDDLE"));
    EXPECT_EQ(titlesOf(rows()), QStringList{QStringLiteral("Middle Event")});
    h->searchField()->clear();
    EXPECT_EQ(rows().size(), shown.size());

    // Categories: science off drops its events; all off leaves nothing; all on brings them back.
    HistoryDatabaseCategorySelectorView* selector = h->categorySelectorView();
    // The list follows the switch without settle(), so the selector's change has to reach the
    // sub-view directly.
    selector->setCategoryEnabled(QStringLiteral("_HDB_Science"), false);
    EXPECT_FALSE(titlesOf(rows()).contains(QStringLiteral("_HDB_Event_QuantumHypothesis")));
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Middle Event")));
    selector->deactivateAll();
    EXPECT_TRUE(rows().isEmpty());
    // The span comes from the person and not from the rows, so its text stays while the list is
    // empty.
    EXPECT_EQ(h->rangeTextField()->text(),
              EditingSupport::appString(QStringLiteral("_SharedSubView_History_ExplanationString")).arg(1900).arg(1950));
    selector->activateAll();
    EXPECT_EQ(rows().size(), shown.size());

    // A new death date moves the span at once.
    anna->firstEventOfType(kDeath)->setDate(QStringLiteral("1 Jan 1960"));
    // The changed date reaches the sub-view through pending events, which settle() runs. After
    // Death is dated 2 January 1951, about a year past the old end, and so appears once the span
    // reaches 1960.
    settle();
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("After Death")));
    // The sub-view is brought to the front of its place in the grid so that the picture shows it;
    // without a leaf node there is nothing to switch.
    if (FunctionPaneLayoutGridLeafNode* leaf = h->layoutGridLeafNode())
        leaf->makeFrontmostController(h);
    shoot(QStringLiteral("editing-history-person"));
}

TEST_F(HistoryTest, LivingPersonSpansUntilTodayAndAMissingBirthShowsNothing)
{
    Person* young = personLiving(QStringLiteral("1980"), {});
    open(young);
    ASSERT_NE(history(), nullptr);
    // The end of a living person's span is the current date, so the expected year is computed and
    // not written out.
    const int thisYear = QDate::currentDate().year();
    EXPECT_EQ(history()->rangeTextField()->text(),
              EditingSupport::appString(QStringLiteral("_SharedSubView_History_ExplanationString")).arg(1980).arg(thisYear));
    // The end must not lie in the future. It is compared with a clock read afterwards, so an end
    // taken from the current moment passes too.
    EXPECT_LE(history()->queryEnd(), QDateTime::currentDateTime());
    EXPECT_GE(history()->queryEnd().secsTo(QDateTime::currentDateTime()), 0);
    // Still Going starts in 1990 and ends with NOW, which overlaps this life; the 1900 to 1950
    // life in the test above leaves it out.
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Still Going")));
    EXPECT_FALSE(titlesOf(rows()).contains(QStringLiteral("Middle Event")));

    Person* unknown = person(QStringLiteral("No"), QStringLiteral("Dates"));
    open(unknown);
    ASSERT_NE(history(), nullptr);
    // Without a birth there is no span, so the explanation is blank as well. This differs from
    // switching all categories off, where the rows go but the text remains.
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(history()->rangeTextField()->text().isEmpty());
    // A birth typed later fills the list.
    event(unknown, kBirth, QStringLiteral("1900"));
    // No death is given, so the maxPersonAge of 90 from SetUp applies. A birth in 1900 then still
    // leaves 1920, the year of Middle Event, well inside the span.
    settle();
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Middle Event")));
}

// The family's span has to cover both partners. The steps widen it twice while the sub-view stays
// open: by setting a wife, then by moving her death date.
TEST_F(HistoryTest, FamilyHasNoAgeColumnAndFollowsAPartnerAddedLater)
{
    Person* max = personLiving(QStringLiteral("1 Jan 1900"), QStringLiteral("1 Jan 1925"));
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), max, nullptr, {}));
    ASSERT_NE(family, nullptr);
    open(family);
    ASSERT_NE(history(), nullptr);
    EXPECT_FALSE(history()->showsAgeColumn());
    // The man dies in 1925, so the event of 14 July 1930 is still outside.
    EXPECT_FALSE(titlesOf(rows()).contains(QStringLiteral("Fête Nationale")));

    // The wife, who lived longer, widens the span; her later death date too.
    Person* mia = personLiving(QStringLiteral("1 Jan 1902"), QStringLiteral("1 Jan 1935"));
    // Set after the family was opened, so the sub-view must notice the new partner itself. Her
    // death in 1935 takes in 1930 but not After Death in 1951.
    family->setToOne(mia, QStringLiteral("woman"));
    settle();
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Fête Nationale")));
    EXPECT_FALSE(titlesOf(rows()).contains(QStringLiteral("After Death")));
    // Passes only if the sub-view also follows the events of a partner who was not there when it
    // opened.
    mia->firstEventOfType(kDeath)->setDate(QStringLiteral("1 Jan 1955"));
    settle();
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("After Death")));
    EXPECT_FALSE(history()->showsAgeColumn());
}

// The saved list holds the names of the enabled categories. A category missing from it therefore
// starts off, while a missing list means that all start on.
TEST_F(HistoryTest, SavedChoiceKeepsNewCategoriesOffAndIsWrittenWhenTheViewGoes)
{
    // Only custom events were chosen before science existed.
    UserDefaults::standardUserDefaults().setObject(QVariantList{QStringLiteral("_HDB_Custom")},
                                                   QStringLiteral("SharedSubView_HistoryConfiguration"));
    {
        // The inner block matters: the selector writes its choice when it is destroyed, so the
        // saved list can be checked only after the closing brace.
        HistoryDatabaseCategorySelectorView selector;
        // Setting the key also loads the choice saved under it, so the default has to be in place
        // before this call.
        selector.setKeyForPreferenceSaving(QStringLiteral("SharedSubView_HistoryConfiguration"));
        EXPECT_GT(selector.categoryNames().size(), 5);
        EXPECT_EQ(selector.enabledCategories(), QStringList{QStringLiteral("_HDB_Custom")});
        EXPECT_FALSE(selector.isCategoryEnabled(QStringLiteral("_HDB_Science")));
        int changes = 0;
        selector.setChangedAction([&changes] { ++changes; });
        selector.setCategoryEnabled(QStringLiteral("_HDB_Wars"), true);
        // One switch calls the action once; loading the saved choice came before the action was
        // set and is not counted.
        EXPECT_EQ(changes, 1);
        // Not saved until the view goes.
        EXPECT_EQ(UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("SharedSubView_HistoryConfiguration")).size(), 1);
    }
    QStringList saved;
    for (const QVariant& v : UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("SharedSubView_HistoryConfiguration")))
        saved << v.toString();
    // Sorted because the order in which the names are saved is not part of what is tested.
    saved.sort();
    EXPECT_EQ(saved, (QStringList{QStringLiteral("_HDB_Custom"), QStringLiteral("_HDB_Wars")}));

    // Nothing saved: every category starts on.
    HistoryDatabaseCategorySelectorView fresh;
    // A key with nothing saved under it, unlike the one written above.
    fresh.setKeyForPreferenceSaving(QStringLiteral("OtherPane_HistoryCategorySelector"));
    EXPECT_EQ(fresh.enabledCategories().size(), fresh.categoryNames().size());
}

TEST_F(HistoryTest, StoreRebuildEmptiesTheListAndRefillsIt)
{
    open(personLiving(QStringLiteral("1 Jan 1900"), QStringLiteral("1 Jan 1950")));
    ASSERT_NE(history(), nullptr);
    const qsizetype before = rows().size();
    ASSERT_GT(before, 0);
    // Stays at -1 if the notification does not come. A final 0 thus shows both that it came and
    // that the list was empty by then, so no row pointed at an event about to be replaced.
    qsizetype duringRebuild = -1;
    ObserverToken watch = NotificationCenter::defaultCenter().addObserver(
        HistoryDatabase::WillChangeNotification, nullptr, [&](const Notification&) { duringRebuild = rows().size(); });
    // The added event of 1910 lies inside the life of 1900 to 1950, so exactly one row more is
    // expected.
    writeFile(CustomEvents + "01.01.1910\t01.01.1910\tAdded Later\t_HDB_Custom\t\n");
    HistoryDatabase::sharedHistoryDatabase()->collectFilesAndRebuildDatabase(false);
    EXPECT_EQ(duringRebuild, 0);
    EXPECT_EQ(rows().size(), before + 1);
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Added Later")));
    // A full rebuild replaces every object; the list holds the new ones.
    HistoryDatabase::sharedHistoryDatabase()->collectFilesAndRebuildDatabase(true);
    // Still one more than at the start: the second rebuild must neither lose the added event nor
    // list it twice.
    EXPECT_EQ(rows().size(), before + 1);
    EXPECT_TRUE(titlesOf(rows()).contains(QStringLiteral("Added Later")));
}

TEST_F(HistoryTest, DoubleClickOpensTheArticleOfAnEventWithALink)
{
    QStringList opened;
    QWidget* anchorSeen = nullptr;
    // Starts at a value the opener is not expected to pass, so a call that did not happen cannot
    // look like a match.
    int alignmentSeen = -1;
    // Replaces the real opening of an article by a record of its arguments. The lambda refers to
    // locals of this test and is cleared in TearDown.
    HistoryArticles::setOpener([&](const QString& link, QWidget* anchor, int alignment) {
        opened << link;
        anchorSeen = anchor;
        alignmentSeen = alignment;
    });
    open(personLiving(QStringLiteral("1 Jan 1900"), QStringLiteral("1 Jan 1950")));
    SharedSubView_History* h = history();
    ASSERT_NE(h, nullptr);
    PreferenceSavingArrayController* list = h->historyEventsController();
    // Without a link nothing happens.
    list->setSelectedObjects({rowTitled(list->arrangedObjects(), QStringLiteral("Fête Nationale"))});
    // openInBrowser() works on the controller's selection, so setting the selection stands for
    // clicking a row.
    h->openInBrowser();
    EXPECT_TRUE(opened.isEmpty());
    list->setSelectedObjects({rowTitled(list->arrangedObjects(), QStringLiteral("Middle Event"))});
    h->openInBrowser();
    EXPECT_EQ(opened, QStringList{QStringLiteral("wiki/Middle_Event")});
    // The article is anchored at the options button of the sub-view, with an alignment of 1; the
    // events bubble passes 2.
    EXPECT_EQ(anchorSeen, h->optionsButton());
    EXPECT_EQ(alignmentSeen, 1);
}

TEST_F(HistoryTest, EventsBubbleListsTheTenYearsAroundTheClickedYearInAllCategories)
{
    // Categories switched off in the sub-view do not apply to the bubble.
    UserDefaults::standardUserDefaults().setObject(QVariantList{}, QStringLiteral("SharedSubView_HistoryConfiguration"));
    QStringList opened;
    // Link and alignment are joined into one string, such as "wiki/Before@2", so a single
    // comparison checks both.
    HistoryArticles::setOpener([&](const QString& link, QWidget*, int alignment) { opened << QStringLiteral("%1@%2").arg(link).arg(alignment); });
    auto widget = std::make_shared<HistoryEventsWidget>();
    widget->showAtPoint(QPointF(500, 600));
    // Both years count in full: 1 January 1895 and 30 December 1905 are in, 31 December 1894 and 1
    // January 1906 are out. Longer events count by overlap, as Early Overlap shows.
    widget->showEventsFromYear(1895, 1905);
    QStringList titles;
    // The rows of the bubble are the events themselves, not the wrapper maps of the sub-view, so
    // titlesOf() does not fit here.
    for (const QVariant& object : widget->eventsArrayController()->arrangedObjects())
        titles << static_cast<HistoryEvent*>(ManagedObject::fromVariant(object))->title();
    for (const char* title : {"Edge First", "Edge Last", "Before Birth", "Early Overlap", "_HDB_Event_QuantumHypothesis",
                              "_HDB_Event_AnnusMirabilis"})
        EXPECT_TRUE(titles.contains(QString::fromLatin1(title))) << title;
    for (const char* title : {"Edge Before", "Edge After", "Middle Event"})
        EXPECT_FALSE(titles.contains(QString::fromLatin1(title))) << title;
    // The label names the middle of the span: (1895 + 1905) / 2 = 1900.
    EXPECT_EQ(widget->topLabel()->text(), EditingSupport::appString(QStringLiteral("_HistoryEventsWidget_TopLabel")).arg(1900));
    // Hangs centred below the point.
    const QRectF frame = widget->currentWindowFrame();
    EXPECT_NEAR(frame.center().x(), 500, 1);
    // The y axis of this frame grows upward, so top() plus height is its upper edge, which touches
    // the point at y = 600. One unit of tolerance allows for rounding.
    EXPECT_NEAR(frame.top() + frame.height(), 600, 1);

    PreferenceSavingArrayController* list = widget->eventsArrayController();
    // Selects by title because the row order depends on sorting. With no match the old selection
    // would stay, so the titles used must be among those checked above.
    auto select = [list](const QString& title) {
        for (int row = 0; row < list->rowCount(); ++row)
            if (static_cast<HistoryEvent*>(ManagedObject::fromVariant(list->objectAtRow(row)))->title() == title)
                list->setSelectionIndexes({row});
    };
    select(QStringLiteral("Edge First"));
    widget->openInBrowser();
    EXPECT_TRUE(opened.isEmpty());
    select(QStringLiteral("Before Birth"));
    widget->openInBrowser();
    EXPECT_EQ(opened, QStringList{QStringLiteral("wiki/Before@2")});
    // A store rebuild takes the events away from an open bubble.
    HistoryDatabase::sharedHistoryDatabase()->collectFilesAndRebuildDatabase(true);
    // The rebuild replaces the event objects, so an open bubble has to drop its rows instead of
    // keeping pointers to the old ones.
    EXPECT_EQ(list->rowCount(), 0);
    widget->close();
}

TEST_F(HistoryTest, TablesAskTheirRowsOnlyForKeysTheyHave)
{
    // An order saved by the picture column (which cannot sort) must not come back.
    UserDefaults::standardUserDefaults().setObject(PreferenceSavingArrayController::dataFromSortDescriptors({SortDescriptor(QStringLiteral("icon"))}),
                                                   QStringLiteral("SharedSubView_HistoryArrayControllerPreferences"));
    // Capturing starts before the sub-view opens, so that messages logged while its table is first
    // filled are caught too.
    EditingLogCapture log;
    open(personLiving(QStringLiteral("1 Jan 1900"), QStringLiteral("1 Jan 1950")));
    ASSERT_NE(history(), nullptr);
    auto widget = std::make_shared<HistoryEventsWidget>();
    widget->showAtPoint(QPointF(500, 600));
    widget->showEventsFromYear(1895, 1905);
    for (PreferenceSavingArrayController* list : {history()->historyEventsController(), widget->eventsArrayController()}) {
        // An empty list would make the reading loops below pass without testing anything.
        ASSERT_GT(list->rowCount(), 0);
        for (const SortDescriptor& descriptor : list->sortDescriptors())
            EXPECT_NE(descriptor.key(), QStringLiteral("icon"));
        // What a table reads while it paints its rows.
        for (int row = 0; row < list->rowCount(); ++row)
            for (int column = 0; column < list->columnCount(); ++column)
                for (int role : {int(Qt::DisplayRole), int(Qt::DecorationRole), int(Qt::EditRole)})
                    (void)list->data(list->index(row, column), role);
    }
    widget->close();
    // A row asked for a key it lacks leaves a line with this text in the log. That is why the
    // loops above can throw the values away: the asking itself is the test.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("has no key"))) << line.toStdString();
}

TEST_F(HistoryTest, CustomEventsRoundTripByteForByteAndSkipMalformedLines)
{
    // Two well-formed rows with unusual content: an open end written as NOW, and a heading without
    // dates whose link is a full address with a query.
    const QByteArray exact = "01.01.2000\tNOW\tMillennium\t_HDB_Custom\twiki/Millennium\n"
                             "\t\tÜberschrift ohne Datum\t_HDB_Custom\thttps://example.org/a?b=c\n";
    // Appends a line with three fields and one with six. Both differ from the required five, so
    // neither may become a row.
    writeFile(exact + "1.1.2001\tfour\tfields\n" + "a\tb\tc\t_HDB_Custom\td\tsix\n");
    {
        PreferencePaneHistory pane;
        pane.loadNib();
        pane.update();
        ASSERT_EQ(pane.rows().size(), 2);
        // The pane keeps the date as the text in the file. Turning NOW into a date here would
        // break the exact rewriting tested below.
        EXPECT_EQ(pane.rows().at(0).toMap().value(QStringLiteral("endDate")).toString(), QStringLiteral("NOW"));
        EXPECT_EQ(pane.rows().at(1).toMap().value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/a?b=c"));
        // Leaving without a change keeps the file as it is, malformed lines included.
        pane.paneWillBeRemoved();
        EXPECT_EQ(readFile(), exact + "1.1.2001\tfour\tfields\n" + "a\tb\tc\t_HDB_Custom\td\tsix\n");
        // A change writes the rows back exactly; the malformed lines are gone.
        pane.add();
        ASSERT_EQ(pane.rows().size(), 3);
        // Adding a row and removing it leaves the same rows as before but still counts as a
        // change, so leaving the pane now writes the file.
        pane.tableView()->selectRow(2);
        pane.remove();
        pane.paneWillBeRemoved();
        EXPECT_TRUE(pane.lastError().isEmpty());
        EXPECT_EQ(readFile(), exact);
    }
    // The events are in the store under the custom category right after leaving, "NOW" lasting until today.
    FetchRequest request(QStringLiteral("HistoryEvent"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("title == %@"), {QStringLiteral("Millennium")}));
    const auto found = HistoryDatabase::sharedHistoryDatabase()->managedObjectContext()->executeFetchRequest(request);
    // Exactly one match is required, which also guards first() on an empty result.
    ASSERT_EQ(found.size(), 1);
    auto* millennium = static_cast<HistoryEvent*>(found.first());
    EXPECT_EQ(millennium->historyCategory()->name(), QStringLiteral("_HDB_Custom"));
    // Two minutes of room cover the time that passes between filling the store and this check.
    EXPECT_LE(std::abs(millennium->endDate().secsTo(QDateTime::currentDateTime())), 120);
}

TEST_F(HistoryTest, CustomEventsPaneWritesNewRowsCleansFieldsAndReportsFailures)
{
    // A missing file is a normal start: the pane shows no rows and the first save creates the
    // file.
    QFile::remove(customFile());
    PreferencePaneHistory pane;
    pane.loadNib();
    pane.update();
    EXPECT_TRUE(pane.rows().isEmpty());
    pane.add();
    int rebuilds = 0;
    // Registered after add(), before the pane is left. Each successful save rebuilds the store
    // once, and the count shows this.
    ObserverToken watch = NotificationCenter::defaultCenter().addObserver(
        HistoryDatabase::WillChangeNotification, nullptr, [&](const Notification&) { ++rebuilds; });
    pane.paneWillBeRemoved();
    // A fresh row has empty dates, the localised placeholder title, the custom category and an
    // empty link; its tabs are all written so that five fields can be read back.
    EXPECT_EQ(readFile(), "\t\t" + EditingSupport::commonString(QStringLiteral("_Common_UnnamedTitle")).toUtf8() + "\t_HDB_Custom\t\n");
    EXPECT_EQ(rebuilds, 1);

    // Tabs and line breaks typed into a field become blanks, so the line survives the next reading.
    pane.model()->setData(pane.model()->index(0, 2), QStringLiteral("War\tand\nPeace"), Qt::EditRole);
    // The carriage return turns into a blank as well and is not trimmed, hence the space after
    // 1812 in the expected line.
    pane.setValue(0, QStringLiteral("startDate"), QStringLiteral("01.01.1812\r"));
    pane.save();
    EXPECT_EQ(readFile(), "01.01.1812 \t\tWar and Peace\t_HDB_Custom\t\n");
    EXPECT_EQ(rebuilds, 2);

    // A folder where the file belongs: the failure is shown, the folder left, the store not rebuilt.
    QFile::remove(customFile());
    ASSERT_TRUE(QDir().mkpath(customFile()));
    // The failure asks the user to confirm a message. An answer queued beforehand keeps the test
    // from waiting, and the reset makes the later count cover this failure alone.
    EditingSupport::setNextAnswers({1000});
    EditingSupport::resetQuestionsAsked();
    // The new row makes the pane changed. Without a change leaving it would write nothing, and so
    // no failure could arise.
    pane.add();
    pane.paneWillBeRemoved();
    EXPECT_FALSE(pane.lastError().isEmpty());
    EXPECT_EQ(EditingSupport::questionsAsked(), 1);
    EXPECT_TRUE(QFileInfo(customFile()).isDir());
    EXPECT_EQ(rebuilds, 2);
}

// update() is what reads the file into the pane. Here it is not called, so the pane has no rows,
// and writing them on destruction would empty the user's file.
TEST_F(HistoryTest, CustomEventsPaneNeverShownLeavesTheFileAlone)
{
    const QByteArray before = readFile();
    {
        PreferencePaneHistory pane;
        pane.loadNib();
    }
    EXPECT_EQ(readFile(), before);
    // A registered pane class is what the preference window makes.
    std::unique_ptr<VanPreferencePane> made(VanPreferencePane::createPaneOfClass(QStringLiteral("PreferencePaneHistory")));
    EXPECT_NE(dynamic_cast<PreferencePaneHistory*>(made.get()), nullptr);
}

// ---- article lookup against a local encyclopaedia ----

namespace {

// Builds a reply in the XML layout of the MediaWiki API, with a French entry and, if a title is
// given, a German one. The "from" spelling differs on purpose from both the title and the link
// asked for, so a result shows which of them was used. The German title is inserted unescaped and
// must not contain XML special characters.
QByteArray langLinksReply(const QString& deTitle)
{
    QByteArray xml = "<?xml version=\"1.0\"?><api batchcomplete=\"\"><query>"
                     "<normalized><n from=\"world war I\" to=\"World War I\"/></normalized>"
                     "<pages><page _idx=\"1\" pageid=\"1\" ns=\"0\" title=\"World War I\"><langlinks>"
                     "<ll lang=\"fr\" xml:space=\"preserve\">Première Guerre mondiale</ll>";
    if (!deTitle.isEmpty())
        xml += "<ll lang=\"de\" xml:space=\"preserve\">" + deTitle.toUtf8() + "</ll>";
    xml += "</langlinks></page></pages></query></api>";
    return xml;
}

// Points the service address and the article format at a local server, so the lookup runs through
// real HTTP requests without leaving this machine.
class ArticleLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.listen());
        UserDefaults& d = UserDefaults::standardUserDefaults();
        d.setObject(m_server.url(QStringLiteral("/w/api.php")).toString(), WikiAPIInterface::APIURLKey);
        // Joined with + so that the %1 stays in the string; it is the place where the language
        // code goes later.
        d.setObject(m_server.url().toString() + QStringLiteral("/%1/wiki/"), WikiAPIInterface::ArticleURLFormatKey);
        // The language is a setting of the whole process, so it is remembered and put back in
        // TearDown.
        m_language = StringTables::currentLanguage();
    }
    void TearDown() override
    {
        StringTables::setCurrentLanguage(m_language);
        UserDefaults::standardUserDefaults().removeObjectForKey(WikiAPIInterface::APIURLKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(WikiAPIInterface::ArticleURLFormatKey);
    }
    // QSignalSpy::wait() counts just signals that arrive while it runs. The loader must therefore
    // emit urlReady after loadLocalizedWikiLink() has returned, even when it sends no request. A
    // refused link gives an empty string, which stays distinct from "timeout".
    QString load(const QString& link)
    {
        WikiArticleLoader loader;
        QSignalSpy ready(&loader, &WikiArticleLoader::urlReady);
        loader.loadLocalizedWikiLink(link);
        if (!ready.wait(TestSupport::HangGuardMs))
            return QStringLiteral("timeout");
        // Fully encoded, so expected addresses have to be written in their escaped form.
        return ready.first().first().toUrl().toString(QUrl::FullyEncoded);
    }
    // The path is put in as given, so callers pass it already escaped.
    QString article(const QString& language, const QString& path) const
    {
        return m_server.url().toString() + QStringLiteral("/%1/wiki/%2").arg(language, path);
    }

    TestSupport::FakeHttpServer m_server;
    QString m_language;
};

} // namespace

TEST_F(ArticleLookupTest, LoadsTheArticleInTheInterfaceLanguageOrElseTheEnglishOne)
{
    m_server.route("GET", QStringLiteral("/w/api.php"),
                   TestSupport::HttpReply::text(200, langLinksReply(QStringLiteral("Erster Weltkrieg")), "text/xml"));
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    // The "wiki/" prefix is dropped for the question, the German entry is taken from the reply,
    // and its blank becomes an underscore.
    EXPECT_EQ(load(QStringLiteral("wiki/World_War_I")), article(QStringLiteral("de"), QStringLiteral("Erster_Weltkrieg")));
    ASSERT_EQ(m_server.requests().size(), 1);
    const TestSupport::HttpRequest asked = m_server.requests().first();
    QHash<QString, QString> query;
    for (const auto& item : asked.queryItems)
        query.insert(item.first, item.second);
    EXPECT_EQ(query.value(QStringLiteral("titles")), QStringLiteral("World_War_I"));
    EXPECT_EQ(query.value(QStringLiteral("lllimit")), QStringLiteral("100"));
    EXPECT_EQ(query.value(QStringLiteral("prop")), QStringLiteral("langlinks"));
    EXPECT_EQ(query.value(QStringLiteral("format")), QStringLiteral("xml"));

    // A title with umlauts and spaces arrives escaped, underscores for the blanks.
    m_server.route("GET", QStringLiteral("/w/api.php"),
                   TestSupport::HttpReply::text(200, langLinksReply(QStringLiteral("Französische Revolution")), "text/xml"));
    EXPECT_EQ(load(QStringLiteral("wiki/French_Revolution")),
              article(QStringLiteral("de"), QStringLiteral("Franz%C3%B6sische_Revolution")));

    // No German entry (and the English interface has none to look for): the article asked for in
    // English, its spelling as the reply normalised it from.
    m_server.route("GET", QStringLiteral("/w/api.php"), TestSupport::HttpReply::text(200, langLinksReply({}), "text/xml"));
    // This fallback takes the "from" spelling, "world war I", and escapes its blanks as %20,
    // unlike the underscores of a language entry.
    EXPECT_EQ(load(QStringLiteral("wiki/World_War_I")), article(QStringLiteral("en"), QStringLiteral("world%20war%20I")));
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    m_server.route("GET", QStringLiteral("/w/api.php"),
                   TestSupport::HttpReply::text(200, langLinksReply(QStringLiteral("Erster Weltkrieg")), "text/xml"));
    // The reply has French and German entries but no English one, so an English interface ends in
    // the same fallback.
    EXPECT_EQ(load(QStringLiteral("wiki/World_War_I")), article(QStringLiteral("en"), QStringLiteral("world%20war%20I")));
}

TEST_F(ArticleLookupTest, FallsBackToTheLinkItselfAndRefusesOtherSchemes)
{
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    // Has neither language links nor a normalised spelling, so the reply offers nothing and the
    // link itself must serve.
    const QByteArray noLinks = "<api><query><pages><page title=\"x\"/></pages></query></api>";
    m_server.route("GET", QStringLiteral("/w/api.php"), TestSupport::HttpReply::text(200, noLinks, "text/xml"));
    // A full address is asked as a title, found nowhere, and loaded itself.
    EXPECT_EQ(load(QStringLiteral("https://example.org/Some Page")), QStringLiteral("https://example.org/Some%20Page"));
    // Depends on the title being the fourth query item; reordering the parameters of the request
    // would break this line. The server hands it over decoded, with the blank.
    EXPECT_EQ(m_server.requests().last().queryItems.value(3).second, QStringLiteral("https://example.org/Some Page"));
    // A "wiki/" link is no address of its own, so the rest of it is put into the article format
    // with the language "en".
    EXPECT_EQ(load(QStringLiteral("wiki/Solar_eclipse")), article(QStringLiteral("en"), QStringLiteral("Solar_eclipse")));

    struct Case
    {
        const char* what;
        TestSupport::HttpReply reply;
    };
    // Each reply must count as no answer. The second would name a German article if its entity
    // were expanded, and the third has a usable body, so just its status of 500 speaks against it.
    const QList<Case> failures{
        {"not XML", TestSupport::HttpReply::text(200, "<html><body>Hello", "text/html")},
        {"a document type", TestSupport::HttpReply::text(200, "<!DOCTYPE api [<!ENTITY x \"de\">]><api><query><pages><page><langlinks>"
                                                              "<ll lang=\"de\">&x;</ll></langlinks></page></pages></query></api>",
                                                         "text/xml")},
        {"a server error", TestSupport::HttpReply::text(500, langLinksReply(QStringLiteral("Erster Weltkrieg")), "text/xml")},
    };
    for (const Case& c : failures) {
        m_server.route("GET", QStringLiteral("/w/api.php"), c.reply);
        // The underscores tell the fallbacks apart: they come from the link itself, while a reply
        // that was used would give "world%20war%20I" or a German title.
        EXPECT_EQ(load(QStringLiteral("wiki/World_War_I")), article(QStringLiteral("en"), QStringLiteral("World_War_I"))) << c.what;
    }

    // Links that are no web address load nothing.
    for (const char* link : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x"})
        EXPECT_TRUE(load(QString::fromLatin1(link)).isEmpty()) << link;

    // The service is asked over HTTPS only (plain HTTP only toward this machine).
    EXPECT_FALSE(WikiAPIInterface::isAllowedServiceAddress(QUrl(QStringLiteral("http://en.wikipedia.org/w/api.php"))));
    EXPECT_TRUE(WikiAPIInterface::isAllowedServiceAddress(QUrl(QStringLiteral("https://en.wikipedia.org/w/api.php"))));
    // Plain HTTP to another host is not an allowed service address. The lookup is skipped, and the
    // article comes from the link as it does after a failed request.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://example.org/w/api.php"), WikiAPIInterface::APIURLKey);
    m_server.clearRequests();
    EXPECT_EQ(load(QStringLiteral("wiki/World_War_I")), article(QStringLiteral("en"), QStringLiteral("World_War_I")));
    EXPECT_TRUE(m_server.requests().isEmpty());
}

// Works on parsed XML alone, without a server or a loader, so each layout of the reply can be
// tried directly.
TEST(WikiLanguageLinks, PicksTheLastEntryOfTheLanguageAndChecksTheLayout)
{
    struct Case
    {
        const char* xml;
        const char* expected; // empty: none
    };
    // Here the language code lands in the host name, which is why a malformed code must not get
    // through.
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("https://%1.example.org/wiki/"), WikiAPIInterface::ArticleURLFormatKey);
    // The last German entry wins, so "B C" beats "A". With none, the "from" spelling gives an
    // English address if the langlinks element is there but empty, or if the reply has no pages at
    // all; a page without that element gives nothing. Special characters in a title are escaped,
    // so "A&B?#" stays one path and does not start a query or a fragment.
    const QList<Case> cases{
        {"<api><query><pages><page><langlinks><ll lang=\"de\">A</ll><ll lang=\"de\">B C</ll></langlinks></page></pages></query></api>",
         "https://de.example.org/wiki/B_C"},
        {"<api><query><pages><page><langlinks><ll lang=\"fr\">A</ll></langlinks></page></pages></query></api>", ""},
        {"<api><query><normalized><n from=\"a b\"/></normalized><pages><page><langlinks/></page></pages></query></api>",
         "https://en.example.org/wiki/a%20b"},
        {"<api><query><normalized><n from=\"a b\"/></normalized><pages><page/></pages></query></api>", ""},
        {"<api><query><normalized><n from=\"a b\"/></normalized></query></api>", "https://en.example.org/wiki/a%20b"},
        {"<api><other/></api>", ""},
        {"<api><query><pages><page><langlinks><ll lang=\"de\">A&amp;B?#</ll></langlinks></page></pages></query></api>",
         "https://de.example.org/wiki/A%26B%3F%23"},
    };
    // An empty QUrl turns into an empty string, so the cases that expect nothing need no branch of
    // their own.
    for (const Case& c : cases)
        EXPECT_EQ(WikiAPIInterface::localizedLinkForLanguageIdentifier(QStringLiteral("de"), WikiXMLElement::parse(c.xml)).toString(QUrl::FullyEncoded),
                  QString::fromLatin1(c.expected))
            << c.xml;
    // A language code that is no code never becomes a host.
    EXPECT_TRUE(WikiAPIInterface::localizedLinkForLanguageIdentifier(
                    QStringLiteral("evil.com/"),
                    WikiXMLElement::parse("<api><query><pages><page><langlinks><ll lang=\"evil.com/\">A</ll></langlinks></page></pages></query></api>"))
                    .isEmpty());
    // No fixture cleans up after this test, so the format is removed here; later tests in the same
    // process would otherwise read it.
    UserDefaults::standardUserDefaults().removeObjectForKey(WikiAPIInterface::ArticleURLFormatKey);
}
