/*
 * Tests the HTML that describes a record in a sync conflict. The describe helper asks a record for
 * its fragment with one key marked, and the tests search that text for values, bold marks and
 * things that must be absent. Pictures sit in the page as base64 PNG data, which embeddedImages
 * turns back into images so that their number and size can be checked. The cases cover marking and
 * exclusion, escaping, shortening of huge values, the choice of picture, and building a page on
 * another thread from the saved store.
 */
#include "SyncTestSupport.h"

#include "sync/SyncMergeSupport_p.h"

#include "model/AdditionalName.h"
#include "model/Coordinate.h"
#include "model/Label.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaURL.h"
#include "model/Note.h"
#include "model/PersonFact.h"
#include "model/Place.h"
#include "model/Source.h"
#include "model/SourceRelation.h"
#include "model/ToDo.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QThread>

namespace {

class ConflictPages : public SyncRulesTest
{
protected:
    // Without a second object the record is compared with itself, so the result depends on that
    // one record and the marked key.
    static QString describe(SyncedObject* object, const QString& key, const QStringList& excludeKeys = {},
                            SyncedObject* inConflict = nullptr)
    {
        return object->descriptionOfConflictWithObject(inConflict ? inConflict : object, key, {}, excludeKeys, {}, 0);
    }
    // Data that does not decode still adds a null image to the list, so the size alone does not
    // prove that a picture is readable.
    static QList<QImage> embeddedImages(const QString& html)
    {
        QList<QImage> images;
        static const QRegularExpression pattern(QStringLiteral("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\""));
        for (auto it = pattern.globalMatch(html); it.hasNext();)
            images.append(QImage::fromData(QByteArray::fromBase64(it.next().captured(1).toLatin1()), "PNG"));
        return images;
    }
    static QByteArray pngOfSize(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
};

TEST_F(ConflictPages, descriptionCases)
{
    auto* place = insert<Place>("Place");
    // The name contains the state, so marking "York" in "New York, York, UK" hits the word inside
    // "New York" first. The first case below expects exactly that.
    place->setPlace(QStringLiteral("New York"));
    place->setState(QStringLiteral("York"));
    place->setCountry(QStringLiteral("UK"));
    auto* citation = insert<SourceRelation>("SourceRelation");
    // 7 has no text of its own and shows as two question marks. The expected strings below are
    // split between the marks because two question marks followed by < form a trigraph in older
    // C++ standards.
    citation->setValue(7, QStringLiteral("certainty"));
    auto* coordinate = insert<Coordinate>("Coordinate");
    // With no longitude set, the fragment must not contain the ", " that would separate two
    // values.
    coordinate->setLatitude(50.5);

    Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), true);
    auto* url = insert<MediaURL>("MediaURL");
    url->setTitle(QStringLiteral("Homepage"));
    url->setUrl(QStringLiteral("https://example.org/eva"));
    // This note belongs to the link's target, not to the link. It shows whether excluding
    // "baseMedia.super" really leaves the inherited part out.
    url->createNote()->setValue(QStringLiteral("note of the link target"), QStringLiteral("text"));
    MediaRelation* link = p->addMedia(url);

    const struct
    {
        const char* name;
        SyncedObject* object;
        QString key;
        QStringList excludeKeys;
        QString contains;
        QString absent;
    } cases[] = {
        {"state_marked_at_first_occurrence", place, QStringLiteral("state"), {},
         QStringLiteral("<div class=\"p\">New <b>York</b>, York, UK</div>"), {}},
        {"unmarked_place", place, QStringLiteral("self"), {}, QStringLiteral("<div class=\"p\">New York, York, UK</div>"),
         QStringLiteral("<b>")},
        {"certainty_out_of_range", citation, QStringLiteral("self"), {}, QStringLiteral("<div class=\"p\">?" "?</div>"), {}},
        {"certainty_marked", citation, QStringLiteral("certainty"), {}, QStringLiteral("<b>?" "?</b>"), {}},
        {"latitude_only", coordinate, QStringLiteral("latitudeDegrees"), {}, QStringLiteral("<div class=\"p\"><b>"),
         QStringLiteral(", ")},
        {"media_without_super", link, QStringLiteral("self"),
         {QStringLiteral("mediaContainer"), QStringLiteral("baseMedia.super")}, QStringLiteral("https://example.org/eva"),
         QStringLiteral("note of the link target")},
        {"media_with_super", link, QStringLiteral("self"), {QStringLiteral("mediaContainer")},
         QStringLiteral("note of the link target"), {}},
        {"link_shown_inside_its_record", link, QStringLiteral("self"), {}, QStringLiteral("Eva"), {}},
    };
    for (const auto& c : cases) {
        const QString html = describe(c.object, c.key, c.excludeKeys);
        EXPECT_TRUE(html.contains(c.contains)) << c.name << ": " << html.toStdString();
        // An empty entry means there is nothing to rule out. It has to be skipped, because
        // contains() is true for an empty string.
        if (!c.absent.isEmpty()) {
            EXPECT_FALSE(html.contains(c.absent)) << c.name << ": " << html.toStdString();
        }
    }
    // The page around a fragment.
    const QString page = SyncedObject::encapsulateHtmlAroundConflictState(QStringLiteral("<div>x</div>"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<html>")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<div>x</div></div></div></body></html>")));
}

// Values come from another computer: nothing in them may become markup.
TEST_F(ConflictPages, everyValueIsEscaped)
{
    const QString evil = QStringLiteral("<script>alert(1)</script> & \"x\"");
    // Each special character is escaped exactly once; a second pass would turn &lt; into &amp;lt;
    // and the text would no longer match.
    const QString escaped = QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;x&quot;");
    Person* p = person(evil, evil);
    PersonEvent* e = event(p, Birth, evil);
    for (const char* key : {"userDescription", "address", "agency", "cause"})
        e->setValue(evil, QString::fromLatin1(key));
    auto* place = insert<Place>("Place");
    place->setPlace(evil);
    e->setAssignedPlace(place);
    auto* f = insert<PersonFact>("PersonFact");
    f->setValue(evil, QStringLiteral("value"));
    f->setToOne(p, QStringLiteral("person"));
    auto* name = insert<AdditionalName>("AdditionalName");
    name->setLastName(evil);
    name->setToOne(p, QStringLiteral("person"));
    p->createNote()->setValue(evil, QStringLiteral("text"));
    auto* label = insert<Label>("Label");
    label->setValue(evil, QStringLiteral("title"));
    p->addLabel(label);
    auto* todo = insert<ToDo>("ToDo");
    todo->setValue(evil, QStringLiteral("title"));
    todo->setValue(evil, QStringLiteral("note"));
    todo->addObjectToToDo(p);
    auto* source = insert<Source>("Source");
    for (const char* key : {"title", "author", "text"})
        source->setValue(evil, QString::fromLatin1(key));
    auto* citation = insert<SourceRelation>("SourceRelation");
    citation->setToOne(source, QStringLiteral("source"));
    citation->setToOne(p, QStringLiteral("sourceContainer"));
    citation->setValue(evil, QStringLiteral("page"));
    auto* url = insert<MediaURL>("MediaURL");
    url->setTitle(evil);
    url->setUrl(evil);
    p->addMedia(url);

    for (const QString& key : {QStringLiteral("self"), QStringLiteral("firstName"), QStringLiteral("lastName")}) {
        const QString html = describe(p, key);
        EXPECT_FALSE(html.contains(QStringLiteral("<script>"))) << html.toStdString();
        // A raw quote could end an attribute early, so quotes matter as much as angle brackets.
        EXPECT_FALSE(html.contains(QStringLiteral("\"x\""))) << key.toStdString();
        // Twenty fields were filled with this text above. The lower bound makes sure the values
        // are really on the page, since the checks for absence would also pass on an empty one.
        EXPECT_GE(html.count(escaped), 15) << key.toStdString() << ": " << html.toStdString();
    }
    // The first occurrence is marked on the escaped text.
    EXPECT_TRUE(describe(p, QStringLiteral("firstName")).contains(QStringLiteral("<b>") + escaped + QStringLiteral("</b>")));
    // Marked keys of the records themselves.
    for (auto [object, key] : {std::pair<SyncedObject*, QString>{e, QStringLiteral("date")},
                               {citation, QStringLiteral("page")},
                               {todo, QStringLiteral("title")},
                               {source, QStringLiteral("title")}}) {
        const QString html = object->descriptionOfConflictWithObject(object, key, {}, {}, {p}, 0);
        EXPECT_TRUE(html.contains(QStringLiteral("<b>") + escaped + QStringLiteral("</b>"))) << key.toStdString() << html.toStdString();
        EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    }
}

// A value of millions of characters from the other computer shows its start and end around "…": the
// page stays small, whatever the value, and the marked value is still marked.
TEST_F(ConflictPages, hugeValuesShowTheirStartAndEndOnly)
{
    // About five million characters between two tags, so the test can see that both ends survive
    // the shortening and are still escaped.
    const QString huge = QStringLiteral("<b>Start") + QString(5 * 1024 * 1024, QLatin1Char('x')) + QStringLiteral("End</b>");
    Person* p = person(huge, QStringLiteral("Berg"));
    PersonEvent* e = event(p, Birth, QStringLiteral("1 May 1900"));
    e->setValue(huge, QStringLiteral("userDescription"));
    p->createNote()->setValue(huge, QStringLiteral("text"));
    for (const QString& key : {QStringLiteral("self"), QStringLiteral("firstName")}) {
        SCOPED_TRACE(key.toStdString());
        const QString html = describe(p, key);
        // The limit holds for the whole fragment, although three fields of this person and the
        // related records carry the huge value.
        EXPECT_LT(html.size(), 40000);
        EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;Start")));
        EXPECT_TRUE(html.contains(QStringLiteral("End&lt;/b&gt;")));
        EXPECT_TRUE(html.contains(QChar(0x2026)));
        EXPECT_FALSE(html.contains(QStringLiteral("<b>Start")));
    }
    EXPECT_TRUE(describe(p, QStringLiteral("firstName")).contains(QStringLiteral("<b>&lt;b&gt;Start")));
    // An emoji at either cut would lose half of itself.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units. The first one fills positions 999 and 1000, counted from
    // zero, so keeping 1000 units from the start would split it; keeping 999 units from the end
    // would split the second.
    const QString shown = SyncMerge::shownValue(QString(999, QLatin1Char('y')) + emoji + QString(5000, QLatin1Char('z')) + emoji
                                                + QString(998, QLatin1Char('w')));
    // Each half must have its partner right beside it: a high surrogate before, a low one after.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i).isHighSurrogate())
            EXPECT_TRUE(i + 1 < shown.size() && shown.at(i + 1).isLowSurrogate());
        if (shown.at(i).isLowSurrogate())
            EXPECT_TRUE(i > 0 && shown.at(i - 1).isHighSurrogate());
    }
    // An upper bound, not an exact length, as leaving out half an emoji makes the result shorter.
    EXPECT_LE(shown.size(), SyncMerge::ShownValueLength);
}

TEST_F(ConflictPages, personPictureIsAChartAPortraitOrNothing)
{
    Person* withFamily = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    Family* f = family(withFamily, person(QStringLiteral("Dora"), QStringLiteral("Berg"), true));
    // A partner and a child give the person relatives to draw, so the picture is a chart.
    child(f, person(QStringLiteral("Eva"), QStringLiteral("Berg"), true));
    const QList<QImage> chart = embeddedImages(describe(withFamily, QStringLiteral("self")));
    ASSERT_EQ(chart.size(), 1);
    EXPECT_FALSE(chart.first().isNull());
    // Width tells the two kinds apart: the chart is wider than 100 pixels, while the portrait
    // below is at most 100.
    EXPECT_GT(chart.first().width(), 100);
    QDir().mkpath(QStringLiteral("test-artifacts"));
    // Kept for looking at by eye; the result of saving is not checked, so a read-only folder does
    // not fail the test.
    chart.first().save(QStringLiteral("test-artifacts/conflict-person-chart.png"));

    Person* portrait = person(QStringLiteral("Fritz"), QStringLiteral("Alone"));
    MediaPicture* picture = portrait->createNewMediaPicture();
    // At 400 pixels the picture is four times the width allowed below, so it has to be scaled down
    // to pass.
    ASSERT_TRUE(picture->setPictureData(pngOfSize(400, 300)));
    const QString html = describe(portrait, QStringLiteral("self"));
    const QList<QImage> thumbnails = embeddedImages(html);
    ASSERT_EQ(thumbnails.size(), 1) << html.toStdString();
    EXPECT_LE(thumbnails.first().width(), 100);
    EXPECT_FALSE(html.contains(QStringLiteral("max-width")));

    Person* neither = person(QStringLiteral("Gustav"), QStringLiteral("Alone"));
    EXPECT_FALSE(describe(neither, QStringLiteral("self")).contains(QStringLiteral("<img")));
}

// The merge worker builds pages on its own thread, with its own context.
TEST_F(ConflictPages, pageBuiltOnAWorkerThread)
{
    Person* carl = person(QStringLiteral("Carl"), QStringLiteral("Berg"));
    family(carl, person(QStringLiteral("Dora"), QStringLiteral("Berg"), true));
    Error error;
    // The worker opens the store by its URL and sees only what has been saved.
    ASSERT_TRUE(server()->save(&error)) << error.toString().toStdString();
    // Only plain values cross to the other thread, since managed objects belong to the context
    // they came from.
    const QString globalID = carl->globalID();
    const QUrl url = m_server->url();
    QString html;
    QThread* worker = QThread::create([&] {
        CoreDataPackageController controller(url);
        // A true result here means that opening failed. The page then stays empty and the checks
        // at the end report it.
        if (controller.open())
            return;
        FetchRequest request(QStringLiteral("Person"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("globalID=%@"), {globalID}));
        const QList<ManagedObject*> found = controller.managedObjectContext()->executeFetchRequest(request);
        // No match, or a record of another type, also leaves the page empty instead of
        // dereferencing null.
        if (auto* p = found.isEmpty() ? nullptr : dynamic_cast<Person*>(found.first()))
            html = SyncedObject::encapsulateHtmlAroundConflictState(p->descriptionOfConflictWithObject(p, QStringLiteral("self"), {}, {}, {}, 0));
    });
    worker->start();
    // The lambda writes to html by reference, so the page may be read only after the worker has
    // ended. The thread object must not be deleted while it is running either.
    worker->wait();
    delete worker;
    EXPECT_TRUE(html.contains(QStringLiteral("Carl")));
    // Carl has a partner, so the one image is his chart, drawn away from the main thread.
    EXPECT_EQ(embeddedImages(html).size(), 1);
}

} // namespace
