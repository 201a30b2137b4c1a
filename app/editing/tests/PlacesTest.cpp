// Places with coordinates: the place-name lookup against fake services, the coordinate text reading,
// the coordinates sub-view and its widget, the missing-coordinates sheet and the place pane.
#include "EditingTestSupport.h"

#include "editing/CoordinatesSelectionWidget.h"
#include "editing/EditFamilyPane_PersonView.h"
#include "editing/EditPlacePane.h"
#include "editing/EditingSupport.h"
#include "editing/FindCoordinatesWrapper.h"
#include "editing/FindMissingCoordinatesForPlacesSheet.h"
#include "editing/SharedSubView_Coordinates.h"
#include "editing/SharedSubView_Place.h"

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "FakeHttpServer.h"

#include "foundation/UserDefaults.h"
#include "gedcom/GedcomImporter.h"
#include "model/Coordinate.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/UndoManager.h"
#include "plist/PropertyList.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QScopeGuard>
#include <QTest>

using TestSupport::FakeHttpServer;
using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Event type number handed to event() for the birth in the place pane test. The later tests get
// their type numbers from PersonEvent::eventTypeForKey instead.
constexpr int kBirth = 5;

// One answer as the delegate received it, stored by value so that a test can look at it after the
// callback has returned. The two names stay QString because the tests tell a null name from a
// filled one: a blank place or country has to arrive as null.
struct LookupCall
{
    QVariantList places;
    QString place;
    QString country;
    bool matched = false;
};

// Appends one LookupCall for each callback, so calls.size() is the number of answers so far. The
// tests wait for that number to grow, and check straight after a call whether it has already
// grown, which tells an immediate answer from one that needed the event loop.
class Recorder : public FindCoordinatesWrapperDelegate
{
public:
    void foundCoordinates(const QVariantList& places, const QString& forPlaceName, const QString& forCountryName,
                          bool didMatchCountryName) override
    {
        calls.append({places, forPlaceName, forCountryName, didMatchCountryName});
    }
    QList<LookupCall> calls;
};

// Coordinates are text here because the service sends text; a test can therefore also feed a
// decimal comma such as "48,137". The flag local ends up as the source icon the coordinates widget
// shows for the row.
QVariantMap city(const QString& name, const QString& latitude, const QString& longitude, qint64 population,
                 bool local = false)
{
    return {{QStringLiteral("name"), name},
            {QStringLiteral("latitude"), latitude},
            {QStringLiteral("longitude"), longitude},
            {QStringLiteral("population"), population},
            {QStringLiteral("isFromLocalDatabase"), local}};
}

// The flag is an int and not a bool so that a test can send a value such as 257, which does not
// fit in one byte. The serialised data is dereferenced unchecked, so cities may hold only values a
// property list can carry.
HttpReply plistReply(const QVariantList& cities, int matched)
{
    const QVariantMap reply{{QStringLiteral("cities"), cities}, {QStringLiteral("didfoundcountryname"), matched}};
    return HttpReply::text(200, *PropertyList::dataFromPropertyList(reply, PropertyList::Format::Xml), "application/x-plist");
}

// Turns the populations into text in list order, so one comparison checks both the values and the
// sorting, whether a population is held as a number or as a string. An entry without a population
// gives an empty string.
QList<QString> populationsOf(const QVariantList& places)
{
    QList<QString> result;
    for (const QVariant& p : places)
        result.append(p.toMap().value(QStringLiteral("population")).toString());
    return result;
}

// Each test has its own fake server, and the lookup finds it through addresses kept in the user
// defaults. SetUp points the lookup at the place-name service; a test that wants the geocoder
// calls useGeocoder() before its first lookup.
class PlacesTest : public EditingTest
{
protected:
    // The server has to listen before useFindByName() reads its address. The locale is fixed
    // because the tests compare request targets with "locale=en" and field texts with a decimal
    // point, which must not depend on the machine.
    void SetUp() override
    {
        EditingTest::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(server.listen());
        // Far above the 300 and 400 ms by which some replies are held back, so a slow reply in
        // these tests is slow but never a timeout.
        FindCoordinatesWrapper::setRequestTimeout(5000);
        useFindByName();
    }
    // The default locale and the standard user defaults belong to the whole process. Without this
    // the German locale of the coordinate text test, or the address of a server that is gone,
    // would reach the tests that run next.
    void TearDown() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        UserDefaults::standardUserDefaults().removeObjectForKey(FindCoordinatesWrapper::ServiceURLKey);
        UserDefaults::standardUserDefaults().removeObjectForKey(FindCoordinatesWrapper::GeocoderURLKey);
        EditingTest::TearDown();
    }
    void useFindByName()
    {
        UserDefaults::standardUserDefaults().setObject(server.url().toString(), FindCoordinatesWrapper::ServiceURLKey);
    }
    // Replaces the service address that SetUp stored, then stores the geocoder address complete
    // with its /search path. The place-name address is different: it is the bare server address,
    // and the lookup appends /location/findbyname2/ itself.
    void useGeocoder()
    {
        UserDefaults::standardUserDefaults().setObject(QString(), FindCoordinatesWrapper::ServiceURLKey);
        UserDefaults::standardUserDefaults().setObject(server.url(QStringLiteral("/search")).toString(),
                                                       FindCoordinatesWrapper::GeocoderURLKey);
    }
    // qWaitFor keeps the event loop running while it polls, which the fake server and the lookup
    // both need to get anywhere. It returns as soon as the condition holds, so the limit costs
    // time only when a test fails.
    static bool waitFor(const std::function<bool()>& condition, int ms = TestSupport::HangGuardMs)
    {
        return QTest::qWaitFor(condition, ms);
    }

    // Registering a route again replaces its earlier reply. Several tests rely on this to change
    // the answer between two lookups of the same path.
    FakeHttpServer server;
};

// ---- Lookup ----

TEST_F(PlacesTest, LookupSendsTheServiceRequestEscapedTwiceAndSortsByPopulation)
{
    // The cities are sent in the order 500, 80000, 3000, which is neither rising nor falling, so
    // the falling order expected below can come only from the lookup.
    server.route("GET", QStringLiteral("/location/findbyname2/*"),
                 plistReply({city(QStringLiteral("Small"), QStringLiteral("39.9"), QStringLiteral("-83.8"), 500),
                             city(QStringLiteral("Big"), QStringLiteral("39.8"), QStringLiteral("-89.6"), 80000),
                             city(QStringLiteral("Mid"), QStringLiteral("37.2"), QStringLiteral("-93.3"), 3000)},
                            1));
    FindCoordinatesWrapper lookup(context());
    Recorder recorder;
    // The name is trimmed and cut at its first comma: "  Springfield, Ohio " is sent as
    // "Springfield", and the delegate is given that shortened name too, not the text passed in.
    lookup.findCoordinatesForPlaceName(QStringLiteral("  Springfield, Ohio "), QStringLiteral("USA"), &recorder, 0);
    // A lookup that needs the network must not answer inside the call. The reply can arrive only
    // once waitFor() lets the event loop run.
    EXPECT_TRUE(recorder.calls.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !recorder.calls.isEmpty(); }));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().target, QByteArray("/location/findbyname2/Springfield?locale=en&country=USA"));
    EXPECT_EQ(recorder.calls.first().place, QStringLiteral("Springfield"));
    EXPECT_EQ(recorder.calls.first().country, QStringLiteral("USA"));
    EXPECT_TRUE(recorder.calls.first().matched);
    EXPECT_EQ(populationsOf(recorder.calls.first().places), (QList<QString>{QStringLiteral("80000"), QStringLiteral("3000"), QStringLiteral("500")}));
    float longitude = 0;
    float latitude = 0;
    // The longitude pointer comes before the latitude pointer, and both are float, so the compiler
    // would not notice a swap. The guess is the entry with population 80000, the first of the
    // sorted list; an empty list gives false.
    ASSERT_TRUE(FindCoordinatesWrapper::bestGuessCoordinateForPlaces(recorder.calls.first().places, &longitude, &latitude));
    EXPECT_FLOAT_EQ(latitude, 39.8f);
    EXPECT_FLOAT_EQ(longitude, -89.6f);
    EXPECT_FALSE(FindCoordinatesWrapper::bestGuessCoordinateForPlaces({}, &longitude, &latitude));

    // "/" and "&" (and "?", "#") never become a path separator, a query item or a fragment; a blank
    // country sends no country item.
    server.clearRequests();
    // Without clearing, the wait below would be satisfied at once by the answer to the first
    // lookup.
    recorder.calls.clear();
    lookup.findCoordinatesForPlaceName(QStringLiteral("Ober/Unter & Co?#"), QStringLiteral("   "), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return !recorder.calls.isEmpty(); }));
    ASSERT_EQ(server.requests().size(), 1);
    const HttpRequest request = server.requests().first();
    // The first escaping turns "/" into %2f, and the second turns that percent sign into %25,
    // which gives %252f. A server that decodes the path once still sees %2f and not a separator.
    // The spaces show up as a plain %20, so they are escaped only once.
    EXPECT_EQ(request.target, QByteArray("/location/findbyname2/Ober%252fUnter%20%2526%20Co%253f%2523?locale=en"));
    // The one item left is the locale. A country made of spaces is dropped from the request and
    // reported to the delegate as null.
    EXPECT_EQ(request.queryItems.size(), 1);
    EXPECT_TRUE(recorder.calls.first().country.isNull());
}

TEST_F(PlacesTest, LookupAnswersBlankPlacesAtOnceAndCancelledRequestsNever)
{
    FindCoordinatesWrapper lookup(context());
    Recorder recorder;
    // The name consists of white space only, including a line break and a tab, so nothing is left
    // to ask for. The answer comes inside the call, with an empty list and a null place, while the
    // country is passed on unchanged.
    lookup.findCoordinatesForPlaceName(QStringLiteral(" \n\t "), QStringLiteral("France"), &recorder, 0);
    ASSERT_EQ(recorder.calls.size(), 1);
    EXPECT_TRUE(recorder.calls.first().places.isEmpty());
    EXPECT_TRUE(recorder.calls.first().place.isNull());
    EXPECT_EQ(recorder.calls.first().country, QStringLiteral("France"));
    // With 1 as the last argument the answer also comes inside the call and nothing is sent: the
    // single request counted at the end of the test belongs to the later lookup, which passes 0.
    lookup.findCoordinatesForPlaceName(QStringLiteral("Paris"), &recorder, 1);
    EXPECT_EQ(recorder.calls.size(), 2);

    HttpReply slow = plistReply({city(QStringLiteral("Paris"), QStringLiteral("48.85"), QStringLiteral("2.35"), 2000000)}, 1);
    slow.delayMs = 400;
    server.route("GET", QStringLiteral("/location/findbyname2/*"), slow);
    lookup.findCoordinatesForPlaceName(QStringLiteral("Paris"), &recorder, 0);
    // Waiting until the server has the request makes sure the cancel hits one that is under way,
    // and not one that was never sent.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    lookup.cancelFindCoordinates();
    // 700 ms is longer than the 400 ms delay of the reply, so a callback that had survived the
    // cancel would show up as a third call.
    QTest::qWait(700);
    EXPECT_EQ(recorder.calls.size(), 2);
    EXPECT_FALSE(lookup.isRequesting());
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(PlacesTest, LookupFailuresAndUnreadableRepliesGiveEmptyListsWithTheFlagRules)
{
    FindCoordinatesWrapper lookup(context());
    Recorder recorder;
    server.route("GET", QStringLiteral("/location/findbyname2/*"),
                 plistReply({city(QStringLiteral("Bonn"), QStringLiteral("50.7"), QStringLiteral("7.1"), 300000)}, 257));
    lookup.findCoordinatesForPlaceName(QStringLiteral("Bonn"), QStringLiteral("Germany"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == 1; }));
    // The flag is one byte: 257 keeps only its low byte, which is set.
    EXPECT_TRUE(recorder.calls.last().matched);

    // A failure right after a matched reply hands on YES, the next one NO.
    const QString deadAddress = server.url().toString();
    // Nothing listens at the stored address any more, so the next two lookups fail to connect. The
    // address is kept because the user defaults still name this port, and the server has to come
    // back on the same one.
    server.close();
    EditingLogCapture log;
    lookup.findCoordinatesForPlaceName(QStringLiteral("Bonn"), QStringLiteral("Germany"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == 2; }));
    EXPECT_TRUE(recorder.calls.last().matched);
    EXPECT_TRUE(recorder.calls.last().places.isEmpty());
    // The flag outlives a single lookup on the same object. The matched reply gave YES, the first
    // failure repeats it, and only this second failure gives NO, so the three calls must run in
    // this order on one lookup.
    lookup.findCoordinatesForPlaceName(QStringLiteral("Bonn"), QStringLiteral("Germany"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == 3; }));
    EXPECT_FALSE(recorder.calls.last().matched);
    bool logged = false;
    for (const QString& line : log.lines())
        logged = logged || line.startsWith(QStringLiteral("Coordinates Lookup failed with error"));
    EXPECT_TRUE(logged);
    ASSERT_TRUE(server.listen(QUrl(deadAddress).port()));

    // Bodies that are no place list, and an error status, give an empty list and NO.
    const QList<HttpReply> bad{HttpReply::text(200, "<html>no</html>"), HttpReply::text(500, "oops"),
                               HttpReply::text(200, *PropertyList::dataFromPropertyList(QVariantList{1, 2}, PropertyList::Format::Xml)),
                               HttpReply::text(200, *PropertyList::dataFromPropertyList(
                                                        QVariantMap{{QStringLiteral("didfoundcountryname"), 1}}, PropertyList::Format::Binary))};
    // The four replies are text that is no property list, an error status, a list where a
    // dictionary is expected, and a dictionary without cities. The last one does carry the flag 1,
    // yet the answer must be NO: without a place list the flag does not count.
    for (const HttpReply& reply : bad) {
        server.route("GET", QStringLiteral("/location/findbyname2/*"), reply);
        // The recorder keeps the earlier answers, so each round waits for exactly one more than it
        // found.
        const qsizetype before = recorder.calls.size();
        lookup.findCoordinatesForPlaceName(QStringLiteral("Bonn"), QStringLiteral("Germany"), &recorder, 0);
        ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == before + 1; })) << reply.body.toStdString();
        EXPECT_TRUE(recorder.calls.last().places.isEmpty());
        EXPECT_FALSE(recorder.calls.last().matched);
    }

    // Plain HTTP only toward 127.0.0.1: another host name is refused without a request.
    server.clearRequests();
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("http://localhost:%1").arg(server.port()),
                                                   FindCoordinatesWrapper::ServiceURLKey);
    const qsizetype before = recorder.calls.size();
    lookup.findCoordinatesForPlaceName(QStringLiteral("Bonn"), &recorder, 0);
    // The refusal is answered inside the call, so no wait is needed. The host name localhost leads
    // to the same machine and port, which shows that the address is judged as written.
    ASSERT_EQ(recorder.calls.size(), before + 1);
    EXPECT_TRUE(recorder.calls.last().places.isEmpty());
    // Gives the event loop time to deliver a request, so the empty list checked next means that
    // none was sent and not merely that none has arrived yet.
    QTest::qWait(50);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PlacesTest, LookupOwnerMayDropTheLookupInsideItsCallback)
{
    // Gives up the lookup from within its own callback. deleteLater() destroys the object only
    // when control is back in the event loop, so the code that runs after the callback still has a
    // living object.
    struct Dropper : FindCoordinatesWrapperDelegate
    {
        FindCoordinatesWrapper* lookup = nullptr;
        int calls = 0;
        void foundCoordinates(const QVariantList&, const QString&, const QString&, bool) override
        {
            ++calls;
            lookup->deleteLater();
        }
    } dropper;
    server.route("GET", QStringLiteral("/location/findbyname2/*"),
                 plistReply({city(QStringLiteral("Ulm"), QStringLiteral("48.4"), QStringLiteral("9.99"), 120000)}, 0));
    // A QPointer becomes null when its object is destroyed, so waiting for null shows that the
    // lookup is really gone. The test never deletes it in any other way.
    QPointer<FindCoordinatesWrapper> lookup = new FindCoordinatesWrapper(context());
    dropper.lookup = lookup;
    lookup->findCoordinatesForPlaceName(QStringLiteral("Ulm"), &dropper, 0);
    ASSERT_TRUE(waitFor([&] { return lookup.isNull(); }));
    EXPECT_EQ(dropper.calls, 1);

    // Dropped inside an immediate answer, too.
    lookup = new FindCoordinatesWrapper(context());
    dropper.lookup = lookup;
    // A null place name is answered inside the call, so the count is 2 right away. The lookup
    // itself is destroyed later, when the wait below runs the event loop.
    lookup->findCoordinatesForPlaceName(QString(), &dropper, 0);
    EXPECT_EQ(dropper.calls, 2);
    ASSERT_TRUE(waitFor([&] { return lookup.isNull(); }));
}

TEST_F(PlacesTest, GeocoderSearchMapsCandidatesRetriesWithoutTheCountryAndKeepsItsPace)
{
    useGeocoder();
    // Send times as the pacing clock saw them: arrival times at the server shift with load.
    QList<qint64> sends;
    // The observer is static and refers to the local list sends. The scope guard below removes it
    // on each way out of the test, including a failed ASSERT, which returns early; otherwise a
    // later request would write to a list that no longer exists.
    FindCoordinatesWrapper::setGeocoderRequestObserver([&](qint64 sentAtMs) { sends.append(sentAtMs); });
    const auto forgetObserver = qScopeGuard([] { FindCoordinatesWrapper::setGeocoderRequestObserver({}); });
    server.route("GET", QStringLiteral("/search"), [&](const HttpRequest& request) {
        const QString q = request.query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        QJsonArray results;
        // Only the bare name finds something. "Springfield, Narnia" gets an empty array, and this
        // is what makes the lookup ask a second time without the country.
        if (q == QLatin1String("Springfield")) {
            // The three candidates cover the forms a population can take: "114,394" with a
            // thousands separator, none at all, and plain "169176". They are read as 114394, 0 and
            // 169176, so the first candidate sent ends up second and the one without a population
            // last.
            results.append(QJsonObject{{QStringLiteral("lat"), QStringLiteral("39.80")},
                                       {QStringLiteral("lon"), QStringLiteral("-89.64")},
                                       {QStringLiteral("name"), QStringLiteral("Springfield")},
                                       {QStringLiteral("address"), QJsonObject{{QStringLiteral("state"), QStringLiteral("Illinois")},
                                                                               {QStringLiteral("country"), QStringLiteral("USA")}}},
                                       {QStringLiteral("extratags"), QJsonObject{{QStringLiteral("population"), QStringLiteral("114,394")}}}});
            results.append(QJsonObject{{QStringLiteral("lat"), QStringLiteral("44.05")},
                                       {QStringLiteral("lon"), QStringLiteral("-123.02")},
                                       {QStringLiteral("name"), QStringLiteral("Springfield")}});
            results.append(QJsonObject{{QStringLiteral("lat"), QStringLiteral("37.21")},
                                       {QStringLiteral("lon"), QStringLiteral("-93.29")},
                                       {QStringLiteral("extratags"), QJsonObject{{QStringLiteral("population"), QStringLiteral("169176")}}}});
        }
        return HttpReply::text(200, QJsonDocument(results).toJson(), "application/json");
    });
    FindCoordinatesWrapper lookup(context());
    Recorder recorder;
    lookup.findCoordinatesForPlaceName(QStringLiteral("Springfield"), QStringLiteral("Narnia"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return !recorder.calls.isEmpty(); }));
    // One lookup call leads to two requests but to a single callback. The flag is NO because the
    // query that named the country found nothing.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Springfield, Narnia"));
    EXPECT_EQ(server.requests().at(1).query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Springfield"));
    EXPECT_TRUE(server.requests().at(0).header("user-agent").startsWith("Genorra/"));
    EXPECT_FALSE(recorder.calls.first().matched);
    const QVariantList places = recorder.calls.first().places;
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(populationsOf(places), (QList<QString>{QStringLiteral("169176"), QStringLiteral("114394"), QStringLiteral("0")}));
    // The latitude keeps the geocoder's own text, with its last zero, and is not turned into a
    // number. The state is lifted out of the nested address object to the top level of the entry.
    EXPECT_EQ(places.at(1).toMap().value(QStringLiteral("latitude")).toString(), QStringLiteral("39.80"));
    EXPECT_EQ(places.at(1).toMap().value(QStringLiteral("state")).toString(), QStringLiteral("Illinois"));

    // Found with the country: matched, one request.
    server.route("GET", QStringLiteral("/search"), [&](const HttpRequest&) {
        return HttpReply::text(200, R"([{"lat":"52.52","lon":"13.40","name":"Berlin & Co"}])", "application/json");
    });
    // The ampersand is part of the name and has to stay inside q. Unescaped, it would end the
    // item, and the query read back below would stop after "Berlin ".
    lookup.findCoordinatesForPlaceName(QStringLiteral("Berlin & Co"), QStringLiteral("Germany"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == 2; }));
    EXPECT_TRUE(recorder.calls.last().matched);
    EXPECT_EQ(server.requests().last().query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("Berlin & Co, Germany"));
    // Never two requests to the geocoder within a second, across lookup objects too.
    FindCoordinatesWrapper other(context());
    other.findCoordinatesForPlaceName(QStringLiteral("Berlin"), &recorder, 0);
    ASSERT_TRUE(waitFor([&] { return recorder.calls.size() == 3; }));
    // Four sends in all: two for Springfield with its retry, one for "Berlin & Co" and one from
    // the second lookup object. The loop compares each send with the one before it, so the retry
    // and the change of object are both held to the interval.
    ASSERT_EQ(sends.size(), 4);
    EXPECT_EQ(server.requests().size(), 4);
    for (int i = 1; i < sends.size(); ++i)
        EXPECT_GE(sends.at(i) - sends.at(i - 1), FindCoordinatesWrapper::GeocoderMinimumIntervalMs) << i;
}

// ---- Coordinate texts ----

TEST_F(PlacesTest, CoordinateTextsReadTheSameUnderEveryLocale)
{
    // German writes a decimal comma, so a reading that followed the default locale would treat
    // "48.8566" and "48,8566" differently. Both must give the same number.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The reading takes the number at the start of the text, accepts a comma or a point as the
    // decimal sign, and stops at the first character that does not fit. "1,234.5" stops at the
    // second separator and gives 1.234, and "12°30'" stops at the degree sign. Text with no number
    // at its start, such as "N 51.5", gives 0, and so does "1e99", which is too large for a float.
    const struct
    {
        const char* text;
        float expected;
    } cases[] = {
        {"48.8566", 48.8566f}, {"48,8566", 48.8566f}, {"-0,5", -0.5f},   {"1,234.5", 1.234f}, {"N 51.5", 0.0f},
        {" 1e2", 100.0f},      {"1e", 1.0f},          {"inf", 0.0f},     {"nan", 0.0f},       {"0x1p3", 0.0f},
        {"51,5074", 51.5074f}, {"+7.25abc", 7.25f},   {".5", 0.5f},      {"", 0.0f},          {"1e99", 0.0f},
        {"-", 0.0f},           {"12°30'", 12.0f},
    };
    // The comparison is exact on purpose. The function returns a double that has been through
    // float precision, so the expected values are floats widened to double; writing 48.8566 as a
    // double would not match.
    for (const auto& c : cases)
        EXPECT_EQ(CoordinatesSelectionWidget::floatValueForCoordinateString(QString::fromUtf8(c.text)), double(c.expected))
            << c.text;
    // The sheet's reading keeps double precision.
    EXPECT_EQ(CoordinatesSelectionWidget::leadingNumberOfCoordinateString(QStringLiteral("48,137")), 48.137);
}

// ---- Coordinates sub-view and widget ----

TEST_F(PlacesTest, CoordinatesSubViewButtonsFollowTheCoordinateAndCommitsSetIt)
{
    Place* sydney = place(QStringLiteral("Sydney"), QStringLiteral("NSW"), QStringLiteral("Australia"));
    startUndoHistory();
    open(sydney);
    auto* coordinates = subView<SharedSubView_Coordinates>("SharedSubView_Coordinates");
    ASSERT_NE(coordinates, nullptr);
    EXPECT_EQ(coordinates->minFrameSize(), QSizeF(385, 144));
    EXPECT_TRUE(coordinates->addButton()->isEnabled());
    EXPECT_FALSE(coordinates->removeButton()->isEnabled());
    EXPECT_FALSE(coordinates->showInGoogleEarthButton()->isEnabled());
    EXPECT_TRUE(coordinates->searchCoordinatesButton()->isEnabled());

    // A place holds at most one coordinate, so the buttons change over: Add goes off, while Remove
    // and Google Earth go on. Removing the coordinate further down has to bring back the first
    // state.
    coordinates->addCoordinate();
    settle();
    ASSERT_NE(sydney->coordinate(), nullptr);
    EXPECT_FALSE(coordinates->addButton()->isEnabled());
    EXPECT_TRUE(coordinates->removeButton()->isEnabled());
    EXPECT_TRUE(coordinates->showInGoogleEarthButton()->isEnabled());

    // Typed texts go through the one reading; one undo step per commit.
    startUndoHistory();
    // setText() does not emit textEdited, which Qt sends only for input by the user. The signal is
    // therefore emitted by hand before editingFinished, so that the field counts as edited when it
    // is committed.
    coordinates->latitudeField()->setText(QStringLiteral("-33,8688"));
    Q_EMIT coordinates->latitudeField()->textEdited(coordinates->latitudeField()->text()); // as typing does
    Q_EMIT coordinates->latitudeField()->editingFinished();
    settle();
    // The tolerance allows for storing whole seconds: 0.8688 degrees is 3127.68 seconds, kept as
    // 3127, so the stored value is off by about 0.0002.
    EXPECT_NEAR(sydney->coordinate()->latitude(), -33.8688, 1e-3);
    EXPECT_EQ(undoManager()->undoCount(), 1);
    // One undo takes the whole commit back to 0, the value a new coordinate starts with, and the
    // field has to follow the model.
    undoManager()->undo();
    settle();
    EXPECT_EQ(sydney->coordinate()->latitude(), 0.0);
    EXPECT_EQ(coordinates->latitudeField()->text(), QStringLiteral("0"));

    coordinates->removeCoordinate();
    settle();
    EXPECT_EQ(sydney->coordinate(), nullptr);
    EXPECT_TRUE(coordinates->addButton()->isEnabled());
    EXPECT_FALSE(coordinates->removeButton()->isEnabled());
    EXPECT_FALSE(coordinates->showInGoogleEarthButton()->isEnabled());

    // Searching by the place's name; committing the chosen candidate gives south and east.
    server.route("GET", QStringLiteral("/location/findbyname2/*"),
                 plistReply({city(QStringLiteral("Sydney"), QStringLiteral("-33.86"), QStringLiteral("151.21"), 5000000)}, 1));
    coordinates->searchCoordinates(coordinates->searchCoordinatesButton());
    CoordinatesSelectionWidget* widget = coordinates->coordinatesSelectionWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isOpen());
    ASSERT_TRUE(waitFor([&] { return widget->places().size() == 1; }));
    // The request carries the place and the country; the state "NSW" is not sent.
    EXPECT_EQ(server.requests().last().target, QByteArray("/location/findbyname2/Sydney?locale=en&country=Australia"));
    // A double click beside the rows changes nothing.
    EXPECT_EQ(widget->selectedLatitude(), 0.0);
    // commit() takes the selected row, so the selection has to come first. With nothing selected
    // the widget reports 0, as checked just before.
    widget->tableView()->selectRow(0);
    // Restarts the undo count, so the 1 expected below covers this commit alone: creating the
    // coordinate and setting both of its values is a single step for the user.
    startUndoHistory();
    widget->commit();
    settle();
    ASSERT_NE(sydney->coordinate(), nullptr);
    EXPECT_LT(sydney->coordinate()->latitude(), 0.0);
    EXPECT_GT(sydney->coordinate()->longitude(), 0.0);
    EXPECT_NEAR(sydney->coordinate()->latitude(), -33.86, 1e-3);
    EXPECT_NEAR(sydney->coordinate()->longitude(), 151.21, 1e-3);
    EXPECT_EQ(undoManager()->undoCount(), 1);
    shoot(QStringLiteral("editing-place-pane"));
}

TEST_F(PlacesTest, ACoordinateViewedAndSavedAgainStaysAsStored)
{
    Place* nantwich = place(QStringLiteral("Nantwich"), QStringLiteral("Cheshire"), QStringLiteral("England"));
    // Needed only so that there is another pane to open on top of the place and come back from.
    Person* other = person(QStringLiteral("Anne"), QStringLiteral("Bell"));
    nantwich->createCoordinate();
    // save() returns something that is false on success, hence ASSERT_FALSE. After this save the
    // context is unchanged, and later changes can come only from the fields.
    ASSERT_FALSE(m_package->save());
    startUndoHistory();
    open(nantwich);
    auto* coordinates = subView<SharedSubView_Coordinates>("SharedSubView_Coordinates");
    ASSERT_NE(coordinates, nullptr);
    // Key presses and focus need an active window. Without it hasFocus() stays false, and Tab
    // would not move through the fields as it does for a user.
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));

    // Typed by keyboard: whole seconds are kept, so 53.0667 is 53 deg 4 min 0 s.
    coordinates->latitudeField()->setFocus(Qt::TabFocusReason);
    coordinates->latitudeField()->selectAll();
    // 0.0667 degrees is 240.12 seconds. The fraction is dropped, and 240 seconds are 0.066667
    // degrees, so the stored value already differs from the typed one. The longitude -2.35 is
    // exactly 2 degrees 21 minutes and loses nothing.
    QTest::keyClicks(coordinates->latitudeField(), QStringLiteral("53.0667"));
    QTest::keyClick(coordinates->latitudeField(), Qt::Key_Tab);
    // The keys that follow must reach the longitude field, so the test stops here if Tab went
    // elsewhere.
    ASSERT_TRUE(coordinates->longitudeField()->hasFocus());
    coordinates->longitudeField()->selectAll();
    QTest::keyClicks(coordinates->longitudeField(), QStringLiteral("-2.35"));
    QTest::keyClick(coordinates->longitudeField(), Qt::Key_Tab);
    settle();
    Coordinate* c = nantwich->coordinate();
    ASSERT_NE(c, nullptr);
    // Both values are kept as text with six decimals, taken after the first rounding. The end of
    // the test compares against these and not against what was typed.
    const QString latitude = QString::number(c->latitude(), 'f', 6);
    const QString longitude = QString::number(c->longitude(), 'f', 6);
    EXPECT_EQ(latitude, QStringLiteral("53.066667"));
    EXPECT_EQ(longitude, QStringLiteral("-2.350000"));
    ASSERT_FALSE(m_package->save());
    const int undoSteps = undoManager()->undoCount();

    // Viewed five times, each time stepping through both fields, and saved twice: nothing changes.
    for (int view = 0; view < 5; ++view) {
        open(other);
        m_controller.removeLastFunctionPane();
        settle();
        // The sub-view is looked up again after each return, because the pointer from before
        // belongs to the earlier showing of the pane.
        coordinates = subView<SharedSubView_Coordinates>("SharedSubView_Coordinates");
        ASSERT_NE(coordinates, nullptr);
        // The text needs this many digits to survive being read again: 0.066667 degrees is
        // 240.0012 seconds and is cut to 240. A shorter "53.0666" would be 239.76 seconds, cut to
        // 239, and the place would move by a second with each such commit.
        EXPECT_EQ(coordinates->latitudeField()->text(), QStringLiteral("53.066667"));
        EXPECT_EQ(coordinates->longitudeField()->text(), QStringLiteral("-2.35"));
        coordinates->latitudeField()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(coordinates->latitudeField(), Qt::Key_Tab);
        QTest::keyClick(coordinates->longitudeField(), Qt::Key_Tab);
        settle();
        // Checked in every round, so a field that commits without having been edited is caught at
        // the first view that does it.
        EXPECT_FALSE(context()->hasChanges()) << "view " << view;
    }
    for (int save = 0; save < 2; ++save)
        ASSERT_FALSE(m_package->save());
    EXPECT_EQ(QString::number(c->latitude(), 'f', 6), latitude);
    EXPECT_EQ(QString::number(c->longitude(), 'f', 6), longitude);
    EXPECT_FALSE(context()->hasChanges());
    EXPECT_EQ(undoManager()->undoCount(), undoSteps);
}

TEST_F(PlacesTest, CoordinatesWidgetWarnsOfAnUnmatchedCountryAndEmptiesOnAClearedField)
{
    server.route("GET", QStringLiteral("/location/findbyname2/*"), [](const HttpRequest& request) {
        // The reply depends on the country item: only Narnia gets the flag 0. The city with
        // population 0 is sent first, and the one with 12000, marked as local, has to move ahead
        // of it.
        const bool narnia = request.queryItems.contains({QStringLiteral("country"), QStringLiteral("Narnia")});
        return plistReply({city(QStringLiteral("Springfield"), QStringLiteral("39.8"), QStringLiteral("-89.6"), 0),
                           city(QStringLiteral("Springfield"), QStringLiteral("37.2"), QStringLiteral("-93.3"), 12000, true)},
                          narnia ? 0 : 1);
    });
    auto widget = std::make_shared<CoordinatesSelectionWidget>(QString(), QString(), context());
    widget->showAtPoint(QPointF(100, 1500));
    widget->setCountryName(QStringLiteral("Narnia"));
    widget->setPlaceName(QStringLiteral("Springfield"));
    ASSERT_TRUE(waitFor([&] { return widget->places().size() == 2; }));
    EXPECT_TRUE(widget->messageText()->text().contains(QStringLiteral("Narnia")));
    const QVariantMap first = widget->places().at(0).toMap();
    const QVariantMap second = widget->places().at(1).toMap();
    EXPECT_EQ(first.value(QStringLiteral("populationNumber")).toLongLong(), 12000);
    EXPECT_EQ(first.value(QStringLiteral("sourceIcon")).toString(), QStringLiteral("CoordinatesWidgetFromDatabase.png"));
    // A population of 0 leaves the entry out altogether, so the row has no number to show instead
    // of a zero.
    EXPECT_FALSE(second.contains(QStringLiteral("populationNumber")));
    EXPECT_EQ(second.value(QStringLiteral("sourceIcon")).toString(), QStringLiteral("CoordinatesWidgetFromGenorra.png"));
    EXPECT_FALSE(widget->indicator()->isVisible());

    // An empty country field: never a warning.
    widget->countrySearchField()->clear();
    widget->searchFieldChanged();
    ASSERT_TRUE(waitFor([&] { return widget->places().size() == 2; }));
    EXPECT_TRUE(widget->messageText()->text().isEmpty());

    // Clearing the place field empties the list at once, and no late reply fills it.
    widget->searchField()->setText(QStringLiteral("Springfield"));
    // Starts a search whose reply is still on its way when the field is cleared, which is the case
    // the next checks are about.
    widget->searchFieldChanged();
    widget->searchField()->clear();
    // clear() does not emit textEdited either, so the signal is sent by hand to stand for a user
    // emptying the field.
    Q_EMIT widget->searchField()->textEdited(QString());
    EXPECT_TRUE(widget->places().isEmpty());
    EXPECT_EQ(widget->tableView()->model()->rowCount(), 0);
    // Long enough for the reply to the Springfield search to arrive. It has to be thrown away, or
    // the list would fill under an empty search field.
    QTest::qWait(300);
    EXPECT_TRUE(widget->places().isEmpty());
    // A place without a name is ignored: the field keeps its text.
    widget->setPlaceName(QStringLiteral("Bonn"));
    widget->setPlaceName(QString());
    EXPECT_EQ(widget->searchField()->text(), QStringLiteral("Bonn"));
    widget->setPlaceNameIgnoringCommaSeperator(QStringLiteral("Köln, NRW"));
    EXPECT_EQ(widget->searchField()->text(), QStringLiteral("Köln"));
    widget->close();
}

// ---- Missing-coordinates sheet ----

TEST_F(PlacesTest, MissingCoordinatesSheetAsksPlaceAfterPlaceAndAssignsOnlyWhatIsChosen)
{
    // Four places are created but three are listed. Berlin comes before Aachen here and after it
    // in the sheet, which shows that the sheet sorts; Bonn has a coordinate and is left out. The
    // place with only a state and a country is listed last and never causes a request.
    place(QStringLiteral("Berlin"), QString(), QStringLiteral("Germany"));
    Place* aachen = place(QStringLiteral("Aachen"), QString(), QStringLiteral("Germany"));
    place(QString(), QStringLiteral("Bretagne"), QStringLiteral("France"));
    Place* known = place(QStringLiteral("Bonn"), QString(), QStringLiteral("Germany"));
    known->createCoordinate()->setLatitude(50.7);
    context()->processPendingChanges();
    // The populations fall in the order sent, so sorting leaves the indexes used below as they
    // are. The second candidate has decimal commas, so assigning it also goes through the reading
    // of coordinate texts.
    HttpReply aachenReply = plistReply({city(QStringLiteral("Aachen"), QStringLiteral("50.77"), QStringLiteral("6.08"), 250000),
                                        city(QStringLiteral("Aachen"), QStringLiteral("48,137"), QStringLiteral("11,575"), 100),
                                        city(QStringLiteral("Aach"), QStringLiteral("47.8"), QStringLiteral("8.85"), 50)},
                                       1);
    aachenReply.delayMs = 300;
    server.route("GET", QStringLiteral("/location/findbyname2/Aachen"), aachenReply);
    server.route("GET", QStringLiteral("/location/findbyname2/Berlin"), plistReply({}, 1));

    auto* sheet = new FindMissingCoordinatesForPlacesSheet(context());
    ASSERT_EQ(sheet->places().size(), 3u);
    EXPECT_EQ(sheet->places()[0]->locationString(), QStringLiteral("Aachen, Germany"));
    EXPECT_EQ(sheet->places()[1]->locationString(), QStringLiteral("Berlin, Germany"));
    // The match count tells three states apart: "-" while a place has not been asked for, an empty
    // text when it was asked for without a match, and otherwise the number of candidates.
    EXPECT_EQ(sheet->places()[0]->matchCount(), QStringLiteral("-"));
    EXPECT_TRUE(sheet->isEvaluating());
    ASSERT_TRUE(waitFor([&] { return !sheet->isEvaluating(); }));
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().at(0).path, QStringLiteral("/location/findbyname2/Aachen"));
    EXPECT_EQ(server.requests().at(1).path, QStringLiteral("/location/findbyname2/Berlin"));
    EXPECT_EQ(sheet->places()[0]->matchCount(), QStringLiteral("3"));
    EXPECT_EQ(sheet->places()[1]->matchCount(), QString());
    // The place without a place part (the last one) was answered at once.
    EXPECT_TRUE(sheet->places()[2]->proposedPlacesQueried());
    EXPECT_EQ(sheet->places()[2]->matchCount(), QString());
    EXPECT_EQ(sheet->placesToEvaluateCount(), 0);
    EXPECT_EQ(aachen->coordinate(), nullptr) << "nothing is assigned unasked";
    EXPECT_TRUE(sheet->message().isEmpty()) << sheet->message().toStdString();

    // Without a selected place a double click does nothing.
    sheet->selectProposedPlace(1);
    sheet->assignPlace();
    EXPECT_EQ(aachen->coordinate(), nullptr);

    // Both selections are needed, the place first and then its candidate, before assignPlace() has
    // something to write and a place to write it to.
    sheet->selectPlace(0);
    sheet->selectProposedPlace(1);
    sheet->assignPlace();
    ASSERT_NE(aachen->coordinate(), nullptr);
    // Kept so that the second assignment can be shown to change this same object and not to
    // replace it with a new one.
    Coordinate* first = aachen->coordinate();
    // The store keeps whole seconds (truncated).
    EXPECT_NEAR(first->latitude(), 48.137, 1.0 / 3600);
    EXPECT_NEAR(first->longitude(), 11.575, 1.0 / 3600);
    EXPECT_EQ(sheet->places()[0]->assignedImage(), QStringLiteral("CheckMark.png"));
    // Fetches the candidate list anew on each use, because assigning changes the entries. A
    // candidate that is not the assigned one shows the icon of its source again, so the check mark
    // moves from entry 1 to entry 0.
    auto image = [&](int i) { return sheet->places()[0]->proposedPlaces().at(i).toMap().value(QStringLiteral("assignedImage")).toString(); };
    EXPECT_EQ(image(1), QStringLiteral("CheckMark.png"));
    EXPECT_EQ(image(0), QStringLiteral("CoordinatesWidgetFromGenorra.png"));

    sheet->selectProposedPlace(0);
    sheet->assignPlace();
    EXPECT_EQ(aachen->coordinate(), first) << "one coordinate, overwritten";
    EXPECT_NEAR(first->latitude(), 50.77, 1.0 / 3600);
    EXPECT_EQ(image(0), QStringLiteral("CheckMark.png"));
    EXPECT_EQ(image(1), QStringLiteral("CoordinatesWidgetFromGenorra.png"));
    delete sheet;
}

TEST_F(PlacesTest, MissingCoordinatesSheetSaysWhyNothingWasFound)
{
    place(QStringLiteral("Aachen"), QString(), QStringLiteral("Germany"));
    place(QStringLiteral("Berlin"), QString(), QStringLiteral("Germany"));
    context()->processPendingChanges();

    // The service answers, but knows neither place.
    server.route("GET", QStringLiteral("/location/findbyname2/*"), plistReply({}, 1));
    // Here each place is answered with an empty list, which is no failure. The message has to
    // differ from the one further down, where the service cannot be reached.
    auto* answered = new FindMissingCoordinatesForPlacesSheet(context());
    ASSERT_TRUE(waitFor([&] { return !answered->isEvaluating(); }));
    EXPECT_EQ(answered->message(), EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_NothingFoundMessage")));
    delete answered;

    // No service answers at all (nothing listens at its address): the reason is said, with how many.
    const QString deadAddress = server.url().toString();
    server.close();
    EditingLogCapture log;
    auto* sheet = new FindMissingCoordinatesForPlacesSheet(context());
    ASSERT_TRUE(waitFor([&] { return !sheet->isEvaluating(); }));
    EXPECT_EQ(sheet->places()[0]->matchCount(), QString());
    const QString message = sheet->message();
    // Both places failed, out of two asked for. The spaces around the text keep a number such as
    // 12 from matching. The word "refused" comes from the connection error itself, so the message
    // has to pass that reason on.
    EXPECT_TRUE(message.contains(QStringLiteral(" 2 of 2 "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << message.toStdString();
    delete sheet;
    ASSERT_TRUE(server.listen(QUrl(deadAddress).port()));
}

TEST_F(PlacesTest, ClosingTheMissingCoordinatesSheetMidwaySendsNothingMore)
{
    place(QStringLiteral("Aachen"), QString(), QStringLiteral("Germany"));
    place(QStringLiteral("Berlin"), QString(), QStringLiteral("Germany"));
    place(QStringLiteral("Celle"), QString(), QStringLiteral("Germany"));
    context()->processPendingChanges();
    HttpReply slow = plistReply({}, 1);
    slow.delayMs = 300;
    server.route("GET", QStringLiteral("/location/findbyname2/*"), slow);
    auto* sheet = new FindMissingCoordinatesForPlacesSheet(context());
    // The first place is under way and its reply is held back, so the sheet is closed in the
    // middle of its run with two places still to ask for.
    ASSERT_TRUE(waitFor([&] { return server.requests().size() == 1; }));
    sheet->close();
    // With 300 ms for each reply, a sheet that went on would send its second request after about
    // 300 ms and its third after about 600 ms. Both would have arrived within 800 ms.
    QTest::qWait(800);
    EXPECT_EQ(server.requests().size(), 1);
    settle();

    // No place without a coordinate: an empty list and no evaluation.
    for (Place* p : {Place::findPlaceForPlaceName(QStringLiteral("Aachen"), QString(), QStringLiteral("Germany"), context()),
                     Place::findPlaceForPlaceName(QStringLiteral("Berlin"), QString(), QStringLiteral("Germany"), context()),
                     Place::findPlaceForPlaceName(QStringLiteral("Celle"), QString(), QStringLiteral("Germany"), context())})
        p->createCoordinate()->setLatitude(1.0);
    context()->processPendingChanges();
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("showHelpTextInEmptyList"));
    // By now each of the three places has a coordinate, a latitude alone being enough, so the new
    // sheet has nothing to list and must not start evaluating.
    auto* empty = new FindMissingCoordinatesForPlacesSheet(context());
    EXPECT_TRUE(empty->places().empty());
    EXPECT_FALSE(empty->isEvaluating());
    // The empty list says so in itself, once its quiet period is over.
    auto* emptyTable = qobject_cast<AquaSelectionInfoTableView*>(empty->placesTableView());
    ASSERT_NE(emptyTable, nullptr);
    EXPECT_EQ(emptyTable->emptyListInformativeString(),
              EditingSupport::appString(QStringLiteral("_FindMissingCoordinatesForPlacesSheet_NoPlacesFoundEmptyListString")));
    EXPECT_TRUE(waitFor([&] { return emptyTable->shouldDrawEmptyInformationString(); }));
    delete empty;
}

// ---- Place pane ----

TEST_F(PlacesTest, PlacePaneTitleFollowsThePlaceAndTheEventsOpenTheirOwners)
{
    // One person event and one family event share this place. The events table therefore has two
    // rows whose owners are of different kinds and open different panes.
    Place* munich = place(QStringLiteral("München"), QStringLiteral("Bayern"), QStringLiteral("Deutschland"));
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    PersonEvent* birth = event(anna, kBirth, QStringLiteral("1900"));
    birth->setAssignedPlace(munich);
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamily(context()));
    FamilyEvent* wedding = family->createNewFamilyEvent();
    wedding->setAssignedPlace(munich);
    startUndoHistory();
    open(munich);
    auto* pane = dynamic_cast<EditPlacePane*>(this->pane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(EditPlacePane::displayNameWithDescription(pane->functionPaneDescription().get()),
              QStringLiteral("Place München, Bayern, Deutschland"));
    // The title is worked out from the description each time it is asked for, so it follows the
    // change without reopening the pane. An empty part takes its comma with it.
    munich->setState(QString());
    EXPECT_EQ(EditPlacePane::displayNameWithDescription(pane->functionPaneDescription().get()),
              QStringLiteral("Place München, Deutschland"));
    Place* blank = place(QString(), QString(), QString());
    auto blankDescription = EditingSupport::editDescriptionForObject(blank);
    EXPECT_EQ(EditPlacePane::displayNameWithDescription(blankDescription.get()), QStringLiteral("Place"));
    EXPECT_FALSE(pane->shouldShowAddToDoButtonInBottomBar());

    auto* nameFields = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(nameFields, nullptr);
    EXPECT_EQ(nameFields->editButton(), nullptr);
    auto* events = subView<EditPlacePane_EventsAtThisPlace>("EditPlacePane_EventsAtThisPlace");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->arrayController()->rowCount(), 2);
    EXPECT_FALSE(events->editButton()->isEnabled());
    // Nothing is selected yet, so the call must do nothing, and the path keeps its single pane.
    events->editEvent();
    EXPECT_EQ(pathLength(), 1);

    events->arrayController()->setSelectedObjects({birth->variant()});
    EXPECT_TRUE(events->editButton()->isEnabled());
    events->editEvent();
    settle();
    // The attributes of a pane hold objects as variants, so the value is turned back into a
    // pointer before comparing. Editing a person event opens its person, not the event, and the
    // family event below opens its family in the same way.
    EXPECT_EQ(ManagedObject::fromVariant(this->pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("personObject"))),
              anna);
    m_controller.removeLastFunctionPane();
    settle();
    // Going back shows the place pane again, and its sub-view has to be looked up anew before a
    // row can be selected in it.
    events = subView<EditPlacePane_EventsAtThisPlace>("EditPlacePane_EventsAtThisPlace");
    ASSERT_NE(events, nullptr);
    events->arrayController()->setSelectedObjects({wedding->variant()});
    events->editEvent();
    settle();
    EXPECT_EQ(ManagedObject::fromVariant(this->pane()->functionPaneDescription()->localFunctionPaneAttributes().value(
                  QStringLiteral("familyObject"))),
              family);
}

TEST_F(PlacesTest, APlaceDeletedByUndoLeavesThePath)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"));
    open(anna);
    // Started after Anna was created, so the single undo below takes back only the new place and
    // she stays as the pane to return to.
    startUndoHistory();
    Place* lyon = place(QStringLiteral("Lyon"), QString(), QStringLiteral("France"));
    settle();
    open(lyon);
    ASSERT_NE(dynamic_cast<EditPlacePane*>(pane()), nullptr);
    EXPECT_EQ(pathLength(), 2);
    undoManager()->undo();
    settle();
    settle();
    // The place no longer exists, so its pane may not stay open. The path has to shrink to the
    // person's pane without anyone calling removeLastFunctionPane().
    EXPECT_EQ(dynamic_cast<EditPlacePane*>(pane()), nullptr);
    EXPECT_EQ(pathLength(), 1);
}

// Every kind of place a file brings: one to five parts, a comma in the place name, empty parts, the
// older written form, a place shared by several events, person and family events.
constexpr const char* kImportedPlaces = "0 HEAD\n1 CHAR UTF-8\n"
                                        "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 FAMS @F1@\n"
                                        "1 BIRT\n2 PLAC Paris\n"
                                        "1 CHR\n2 PLAC London, England\n"
                                        "1 RESI\n2 PLAC Lutterworth, Leicestershire, England\n"
                                        "1 DEAT\n2 PLAC Newark, Essex, New Jersey, USA\n"
                                        "1 BURI\n2 PLAC Boston, Suffolk, Middlesex, Massachusetts, USA\n"
                                        "0 @I2@ INDI\n1 NAME Tom /Lee/\n1 FAMS @F1@\n"
                                        "1 BIRT\n2 PLAC Paris, , France\n"
                                        "1 CHR\n2 PLAC , Kent, England\n"
                                        "1 RESI\n2 PLAC Munich, Bavaria,\n"
                                        "1 DEAT\n2 PLAC Newark, Essex, New Jersey, USA\n"
                                        "1 BURI\n2 PLAC Salem, Essex,,Massachusetts,USA\n"
                                        "0 @F1@ FAM\n1 HUSB @I2@\n1 WIFE @I1@\n"
                                        "1 MARR\n2 PLAC Hingham, Plymouth, Massachusetts, USA\n"
                                        "1 DIV\n2 PLAC Newark, Essex,, USA\n"
                                        "0 TRLR\n";

// One row per event with the identity of its place record and the three parts of the name.
// Comparing the rows before and after shows a changed text as well as an event moved to another
// record with the same text. They are sorted because the fetch asks for no order.
QStringList placeRows(ManagedObjectContext* context)
{
    QStringList rows;
    for (ManagedObject* o : context->executeFetchRequest(FetchRequest(QStringLiteral("Event")))) {
        const auto* event = dynamic_cast<Event*>(o);
        const Place* p = event ? event->assignedPlace() : nullptr;
        rows << (p ? p->objectIDString() + u'|' + p->place() + u'|' + p->state() + u'|' + p->country() : QString());
    }
    rows.sort();
    return rows;
}

// The store and its write-ahead log, which holds what was saved last until it is checkpointed.
QByteArray fileHash(const QString& path)
{
    // Both files go into one hash, the store first. A missing log is simply skipped, but a missing
    // store gives an empty result, which the caller checks for so that two missing files do not
    // pass as equal.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly))
            hash.addData(file.readAll());
        else if (name == path)
            return {};
    }
    return hash.result();
}

TEST_F(PlacesTest, EventsOnImportedPlacesOpenedLookedAtAndLeftWriteNothing)
{
    const QString path = m_dir.filePath(QStringLiteral("places.ged"));
    {
        // The inner block closes the file, which writes out what is still buffered, before the
        // importer opens the same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kImportedPlaces);
    }
    {
        GedcomImporter importer(context());
        importer.setMediaSearchFolders({});
        ASSERT_FALSE(importer.importFileAtPath(path));
    }
    ASSERT_FALSE(m_package->save());
    startUndoHistory();
    const QString store = m_package->databaseURL().toLocalFile();
    // The order matters: the import is saved first, and only then are the hash, the rows and the
    // undo count taken as the state nothing may change. Taken before the save, the hash would lack
    // the import.
    const QByteArray before = fileHash(store);
    ASSERT_FALSE(before.isEmpty());
    const QStringList rows = placeRows(context());
    const int undoSteps = undoManager()->undoCount();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));

    QList<Event*> events;
    for (ManagedObject* o : context()->executeFetchRequest(FetchRequest(QStringLiteral("Event"))))
        events << dynamic_cast<Event*>(o);
    // Five events for each of the two persons plus the marriage and the divorce make twelve. A
    // smaller number would mean that the import lost one of the forms under test.
    ASSERT_EQ(events.size(), 12);
    for (Event* event : events) {
        const QString shown = event->locationString();
        SCOPED_TRACE(shown.toStdString());
        open(event);
        auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->placeField()->text(), event->place());
        EXPECT_EQ(sub->stateCompletitonComboBox()->valueText(), event->state());
        // Stepped through place, state and country by keyboard, then left by going back.
        sub->placeField()->setFocus(Qt::TabFocusReason);
        settle();
        for (int field = 0; field < 3; ++field) {
            // The key goes to whichever widget has the focus, because each Tab moves it on. Three
            // of them step over place, state and country, so every field is left once without
            // having been edited.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
        }
        m_controller.removeLastFunctionPane();
        settle();
        EXPECT_FALSE(context()->hasChanges());
        EXPECT_EQ(event->locationString(), shown);
    }
    // Nothing was recorded for undo and the context has no changes, so the two saves that follow
    // have nothing to write, and the store with its log has to stay the same byte for byte.
    EXPECT_EQ(undoManager()->undoCount(), undoSteps);
    for (int save = 0; save < 2; ++save)
        ASSERT_FALSE(m_package->save());
    EXPECT_EQ(placeRows(context()), rows);
    EXPECT_EQ(fileHash(store), before);
}

// The same text typed in the event pane, a partner's birth place in the family pane and the place
// cell of the person pane's events ends as one place record; an existing place is found.
TEST_F(PlacesTest, APlaceTypedInAnyPaneIsReadAndMatchedAlike)
{
    // The place that exists beforehand. It is in use through the woman's residence and is the one
    // that typing just "Luton" has to find later.
    Place* luton = place(QStringLiteral("Luton"), QStringLiteral("Bedfordshire"), QStringLiteral("England"));
    Person* man = person(QStringLiteral("John"), QStringLiteral("Wyclif"));
    Person* woman = person(QStringLiteral("Mary"), QStringLiteral("Wyclif"));
    PersonEvent* baptism = event(man, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Christening")), QStringLiteral("1330"));
    PersonEvent* burial = event(man, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Burial")), QStringLiteral("1384"));
    event(woman, PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Residence")))->setAssignedPlace(luton);
    auto* family = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, {}));
    ASSERT_NE(family, nullptr);
    context()->processPendingChanges();
    startUndoHistory();
    m_window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_window, TestSupport::HangGuardMs));
    const QString text = QStringLiteral("Lutterworth, Leicestershire, England");
    // Selecting everything first makes the typed text replace what the field shows. Tab then
    // leaves the field, which commits it as a user would, and settle() runs before the model is
    // looked at.
    auto typeInto = [](QLineEdit* field, const QString& typed) {
        field->setFocus(Qt::TabFocusReason);
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Tab);
        settle();
    };

    // The event pane.
    open(baptism);
    auto* sub = subView<SharedSubView_Place>("SharedSubView_Place");
    ASSERT_NE(sub, nullptr);
    typeInto(sub->placeField(), text);
    // The whole text was typed into the place field alone, yet it is split at its commas into
    // place, state and country.
    Place* lutterworth = baptism->assignedPlace();
    ASSERT_NE(lutterworth, nullptr);
    EXPECT_EQ(lutterworth->place(), QStringLiteral("Lutterworth"));
    EXPECT_EQ(lutterworth->state(), QStringLiteral("Leicestershire"));
    EXPECT_EQ(lutterworth->country(), QStringLiteral("England"));
    m_controller.removeLastFunctionPane();
    settle();

    // The family pane: the man's birth place, then the woman's "Luton" finds the place there is.
    open(family);
    auto* manView = subView<EditFamilyPane_PersonView>("EditFamilyPane_ManPersonView");
    auto* womanView = subView<EditFamilyPane_PersonView>("EditFamilyPane_WomanPersonView");
    ASSERT_TRUE(manView && womanView);
    typeInto(manView->fieldForKey(QStringLiteral("birthPlace")), text);
    const int birthType = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    // The man has only a baptism and a burial so far, so typing a birth place has to create the
    // birth event as well.
    PersonEvent* birth = man->firstEventOfType(birthType);
    ASSERT_NE(birth, nullptr);
    // The same record and not an equal one: the pointers are compared, so a second Lutterworth
    // with identical parts would fail here.
    EXPECT_EQ(birth->assignedPlace(), lutterworth);
    EXPECT_EQ(manView->fieldForKey(QStringLiteral("birthPlace"))->text(), text);
    // A single part is enough to find the existing record, and the field then shows that record in
    // full instead of the bare word typed.
    typeInto(womanView->fieldForKey(QStringLiteral("birthPlace")), QStringLiteral("Luton"));
    PersonEvent* hers = woman->firstEventOfType(birthType);
    ASSERT_NE(hers, nullptr);
    EXPECT_EQ(hers->assignedPlace(), luton);
    EXPECT_EQ(womanView->fieldForKey(QStringLiteral("birthPlace"))->text(), QStringLiteral("Luton, Bedfordshire, England"));
    m_controller.removeLastFunctionPane();
    settle();

    // The person pane's events table, as its place cell writes.
    burial->setPlaceComponentsFromCommaSeparatedString(text);
    EXPECT_EQ(burial->assignedPlace(), lutterworth);
    // Four places were entered, three times Lutterworth and once Luton, and only two records
    // exist: the one from the start and the one created in the event pane.
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("Place"))), 2);
}

} // namespace
