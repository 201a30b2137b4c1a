/*
 * Runs the FamilySearch write jobs against a fake HTTP service and checks the requests sent, the
 * calls made on the delegate and the changes left on local persons. A test builds persons and
 * families in a temporary package, gives a job its subject and data, and queues it on the
 * coordinator; the fake notes the requests and answers them, and the delegate notes completion or
 * failure. Request bodies are compared as short text outlines of their XML. The fake keeps its
 * request list across the jobs of one test, so a part that counts requests after earlier traffic
 * clears the list first. The last test needs no job: it feeds record dictionaries to the
 * coordinator and describes the families that result.
 */
#include "FamilySearchTestSupport.h"

#include "familysearch/FamilySearchPersonReadJobs.h"
#include "familysearch/FamilySearchUpdateJobs.h"
#include "foundation/Paths.h"
#include "model/AdditionalName.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QDomDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives each test its own fake service, temporary folder, package and coordinator, so ids such as
// P1 can be used again from test to test. The helpers insert into the package's context, which is
// the one the coordinator works on.
class UpdateJobsTest : public ::testing::Test
{
protected:
    // The order matters: the fake must run before its base URL is read for the coordinator, the
    // temporary root must be in place before the package opens, and the package must be open
    // before its context is handed on.
    void SetUp() override
    {
        ASSERT_TRUE(m_fake.start());
        // C3 is the contributor that the read-back test expects on a name uploaded by a job.
        m_fake.setContributors({{QStringLiteral("C1"), QStringLiteral("Other")}, {QStringLiteral("C3"), QStringLiteral("Me")}});
        // The seven online persons differ only in their ids and in the ids of their birth events,
        // which are built from the person's id: P3 has the event E-P3, the one named in the
        // deletion case below.
        for (const char* id : {"P1", "P2", "P3", "P4", "P5", "P6", "P7"}) {
            FakeOnlinePerson p;
            p.id = QString::fromLatin1(id);
            p.givenNames = {QStringLiteral("Old")};
            p.familyName = QStringLiteral("Berg");
            p.events = {{QStringLiteral("Birth"), QStringLiteral("1 Jan 1800"), {}, QStringLiteral("Ulm"), QStringLiteral("E-") + p.id}};
            m_fake.addPerson(p);
        }
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("write.gnrpkg"))));
        // A true result from open() means failure here and ends the setup, since the context is
        // needed two lines further down.
        ASSERT_FALSE(m_package->open());
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_fake.baseURL()));
        m_coordinator->setManagedObjectContext(context());
    }
    void TearDown() override
    {
        // The coordinator holds a plain pointer to a context obtained from the package, so it has
        // to go before the package does. The temporary root is given back last, when nothing from
        // this test is open in it.
        m_coordinator.reset();
        m_package.reset();
        Paths::setTemporaryRootForTesting({});
    }
    ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    // Inserts a local person. Without an online id the person stays unlinked; with one it also
    // gets version "1", because jobs such as the combination need the id and the version together.
    Person* person(const QString& first, const QString& last = QStringLiteral("Berg"), const QString& online = {})
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setFirstName(first);
        p->setLastName(last);
        if (!online.isEmpty()) {
            p->setFamilySearchID(online);
            p->setFamilySearchVersion(QStringLiteral("1"));
        }
        return p;
    }
    // Either parent may be null, which leaves that side of the family empty; the tests use this
    // for a father without a wife.
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {})
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (Person* child : children)
            f->addChildToFamily(child);
        return f;
    }
    // The text key is turned into the numeric type before it is stored. An empty place is not set
    // at all, so the event has a date only.
    PersonEvent* event(Person* p, const char* typeKey, const QString& date, const QString& place = {})
    {
        PersonEvent* e = p->createNewPersonEvent();
        e->setValue(PersonEvent::eventTypeForKey(QString::fromLatin1(typeKey)), QStringLiteral("type"));
        e->setValue(date, QStringLiteral("date"));
        if (!place.isEmpty())
            e->setPlaceComponentsFromCommaSeparatedString(place);
        return e;
    }
    // Queues the job and waits until the delegate has been called, so callers can check results
    // straight afterwards. A timeout is noted as a failure but does not stop the test, which is
    // why callers still check the recorded calls and guard their access to results.
    void run(const std::shared_ptr<BaseFamilySearchJob>& job, RecordingDelegate& delegate, int count = 1)
    {
        m_coordinator->addJobToQueAndStartWhenReady(job);
        EXPECT_TRUE(delegate.waitFor(count));
    }
    // Only the uploads are returned, in the order they arrived. Reads that a job makes as well,
    // such as the version read after a combination, therefore do not shift the positions or the
    // count.
    QList<TestSupport::HttpRequest> posts() const
    {
        QList<TestSupport::HttpRequest> list;
        for (const auto& r : m_fake.requests()) {
            if (r.method == "POST")
                list.append(r);
        }
        return list;
    }
    // "tag[attr=value,...](children)" outline of an element, to compare bodies at a glance.
    static QString outline(const QDomElement& element)
    {
        // localName() is filled only when the document was parsed with namespaces, as personOf()
        // does. For example, a person element with id P1 and an empty child "a" becomes
        // person[id=P1](a).
        QString text = element.localName();
        const QDomNamedNodeMap attributes = element.attributes();
        QStringList pairs;
        for (int i = 0; i < attributes.count(); ++i) {
            // The namespace declaration is left out, since it would only lengthen the expected
            // texts; personOf() checks the namespace on the root element instead.
            const QDomAttr a = attributes.item(i).toAttr();
            if (a.name() != QLatin1String("xmlns"))
                pairs << a.name() + QLatin1Char('=') + a.value();
        }
        // The attribute map has no defined order, so the pairs are sorted to give the same text on
        // each run. The outline therefore says nothing about the order in which attributes were
        // sent.
        pairs.sort();
        if (!pairs.isEmpty())
            text += QLatin1Char('[') + pairs.join(QLatin1Char(',')) + QLatin1Char(']');
        QStringList children;
        for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children << outline(c);
        // Text is shown only for an element without child elements. An element with neither, such
        // as the "original" of an event without a place, appears as its bare name.
        if (!children.isEmpty())
            text += QLatin1Char('(') + children.join(QLatin1Char(' ')) + QLatin1Char(')');
        else if (!element.text().isEmpty())
            text += QLatin1Char('"') + element.text() + QLatin1Char('"');
        return text;
    }
    // Steps from the root through "persons" to its first "person". If one of them is missing the
    // result is a null element, whose outline is empty, so the comparison in the caller fails
    // rather than crashing.
    static QDomElement personOf(const QByteArray& body)
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(body, true));
        EXPECT_EQ(document.documentElement().namespaceURI(), familySearchTreeNamespace());
        return document.documentElement().firstChildElement(QStringLiteral("persons")).firstChildElement(QStringLiteral("person"));
    }

    // Members are destroyed from the last to the first, so the coordinator and the package are
    // gone before the folder is removed and the fake ends.
    FakeFamilySearchService m_fake;
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    std::unique_ptr<FamilySearchCoordinator> m_coordinator;
};

// Outline of one uploaded name, with %1 standing for its pieces joined by spaces.
const QString kName = QStringLiteral("name(value[type=Name](forms(form(pieces(%1)))))");
QString piece(const char* type, const QString& text)
{
    // Both values go in through one arg() call, so a percent sign in the text could not be taken
    // for a placeholder. The delimiters appear bare because the DOM parser drops text made only of
    // white space; their exact content is checked on the raw bytes in the test.
    return QStringLiteral("piece[type=%1](predelimiters value\"%2\" postdelimiters)").arg(QString::fromLatin1(type), text);
}

} // namespace

// Runs a table of uploads, each with its own fill step, and compares path, person attributes and
// the outline of the assertions. The outline covers the whole element, so anything sent beyond
// what was chosen makes the comparison fail as well.
TEST_F(UpdateJobsTest, BodiesCarryExactlyWhatWasChosen)
{
    struct Case
    {
        const char* name;
        std::function<void(FamilySearchPersonUpdateJob&)> fill;
        QString path;
        QString assertions; // outline of the "assertions" element
        QString personAttributes;
    };
    // Expected for a person whose gender was not set to female, as in the middle name case.
    const QString male = QStringLiteral("genders(gender[tempId=gender](value(type\"Male\")))");
    const Case cases[] = {
        {"new person",
         [this](FamilySearchPersonUpdateJob& j) {
             // Having no online id, the person is posted to the general address under a tempId.
             // The last name holds XML special characters, which must come back unchanged after
             // parsing. The birth is attached to the person but not added to the job, so no events
             // are expected: adding a person selects only its name and gender.
             Person* p = person(QStringLiteral("Anna"), QStringLiteral("Berg <&>"));
             p->setIsFemale(true);
             event(p, "_PersonEvent_Birth", QStringLiteral("1850"));
             j.setPersonToUpdate(FamilySearchSubjects::forPerson(p));
             j.addObjectToUpdate(p);
         },
         QStringLiteral("/familytree/v2/person"),
         QStringLiteral("assertions(names(%1) genders(gender[tempId=gender](value(type\"Female\"))))")
             .arg(kName.arg(piece("Given", QStringLiteral("Anna")) + QLatin1Char(' ') + piece("Family", QStringLiteral("Berg <&>")))),
         QStringLiteral("tempId=newPerson")},
        {"middle name between",
         [this](FamilySearchPersonUpdateJob& j) {
             // The middle name is sent as a piece of type Other, placed between Given and Family.
             // The person is added twice on purpose: the expected body still has one name and one
             // gender.
             Person* p = person(QStringLiteral("Karl"), QStringLiteral("Berg"), QStringLiteral("P1"));
             p->setNameMiddle(QStringLiteral("Otto"));
             j.setPersonToUpdate(FamilySearchSubjects::forPerson(p));
             j.addObjectToUpdate(p);
             j.addObjectToUpdate(p);
         },
         QStringLiteral("/familytree/v2/person/P1"),
         QStringLiteral("assertions(names(%1) %2)")
             .arg(kName.arg(piece("Given", QStringLiteral("Karl")) + QLatin1Char(' ') + piece("Other", QStringLiteral("Otto"))
                            + QLatin1Char(' ') + piece("Family", QStringLiteral("Berg"))),
                  male),
         QStringLiteral("id=P1")},
        {"events",
         [this](FamilySearchPersonUpdateJob& j) {
             // Four events are added but only three are expected: the graduation is left out of
             // the body. The dates show the rule for normalizing: "12 MAR 1850" is sent as "12 Mar
             // 1850" beside its original spelling, while "once upon a time" has no normalized form
             // and goes out as original text alone. The person itself is not added, so neither
             // name nor gender is sent.
             Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), QStringLiteral("P2"));
             j.setPersonToUpdate(FamilySearchSubjects::forPerson(p));
             j.addObjectToUpdate(event(p, "_PersonEvent_Birth", QStringLiteral("1850"), QStringLiteral("Ulm, Germany")));
             j.addObjectToUpdate(event(p, "_PersonEvent_Death", QStringLiteral("12 MAR 1850")));
             j.addObjectToUpdate(event(p, "_PersonEvent_Burial", QStringLiteral("once upon a time")));
             j.addObjectToUpdate(event(p, "_PersonEvent_Graduation", QStringLiteral("1870")));
         },
         QStringLiteral("/familytree/v2/person/P2"),
         QStringLiteral("assertions(events("
                        "event(value[type=Birth](date(normalized\"1850\" original\"1850\") place(original\"Ulm, Germany\"))) "
                        "event(value[type=Death](date(normalized\"12 Mar 1850\" original\"12 MAR 1850\") place(original))) "
                        "event(value[type=Burial](date(original\"once upon a time\") place(original)))))"),
         QStringLiteral("id=P2")},
        {"deletions on an id",
         [](FamilySearchPersonUpdateJob& j) {
             // The subject can be a bare online id, with no local person behind it. Unlike objects
             // to update, deletions are not merged: the same name added twice gives two delete
             // elements. A type given with an event's id travels along as an attribute.
             j.setPersonToUpdate(QStringLiteral("P3"));
             const QVariantMap name{{QStringLiteral("ID"), QStringLiteral("P3.name")}};
             j.addFSNameDictionaryToDelete(name);
             j.addFSNameDictionaryToDelete(name);
             j.addFSEventDictionaryToDelete({{QStringLiteral("ID"), QStringLiteral("E-P3")}, {QStringLiteral("type"), QStringLiteral("Birth")}});
         },
         QStringLiteral("/familytree/v2/person/P3"),
         QStringLiteral("assertions(names(name[action=Delete](value[id=P3.name]) name[action=Delete](value[id=P3.name])) "
                        "events(event[action=Delete](value[id=E-P3,type=Birth])))"),
         QStringLiteral("id=P3")},
        {"an additional name alone",
         [this](FamilySearchPersonUpdateJob& j) {
             // Only the additional name is chosen, so the person's own name Eva Berg stays out of
             // the body. With no last name set, the name has a single Given piece and no empty
             // Family piece.
             Person* p = person(QStringLiteral("Eva"), QStringLiteral("Berg"), QStringLiteral("P4"));
             AdditionalName* n = p->addAdditionName();
             n->setValue(QStringLiteral("Evi"), QStringLiteral("firstName"));
             j.setPersonToUpdate(FamilySearchSubjects::forPerson(p));
             j.addObjectToUpdate(n);
         },
         QStringLiteral("/familytree/v2/person/P4"), QStringLiteral("assertions(names(%1))").arg(kName.arg(piece("Given", QStringLiteral("Evi")))),
         QStringLiteral("id=P4")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without this, posts() would still hold the uploads of earlier cases and the check for
        // exactly one would fail from the second case on.
        m_fake.server().clearRequests();
        RecordingDelegate delegate;
        auto job = std::make_shared<FamilySearchPersonUpdateJob>(&delegate);
        test.fill(*job);
        run(job, delegate);
        EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
        // This has to be a fatal check, because the lines below read the first element of the
        // list.
        ASSERT_EQ(posts().size(), 1);
        EXPECT_EQ(posts().first().path, test.path);
        EXPECT_TRUE(posts().first().body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // A line break before a tag would mean the XML was indented, which adds white space
        // between the elements.
        EXPECT_FALSE(posts().first().body.contains("\n<")) << posts().first().body.toStdString();
        // The deletion case has no name pieces, so the delimiter checks apply only where a piece
        // is present. They look at the bytes because parsing loses the single space after the
        // value.
        if (posts().first().body.contains("<piece ")) {
            EXPECT_TRUE(posts().first().body.contains("<predelimiters></predelimiters><value>"));
            EXPECT_TRUE(posts().first().body.contains("</value><postdelimiters> </postdelimiters></piece>"));
        }
        const QDomElement p = personOf(posts().first().body);
        QString attributes = outline(p);
        // Cuts the attribute list out of the outline. "person[" is 7 characters long, so for
        // "person[id=P1](...)" the closing bracket is at 12 and the 5 characters from position 7
        // are "id=P1".
        attributes = attributes.mid(7, attributes.indexOf(QLatin1Char(']')) - 7);
        EXPECT_EQ(attributes, test.personAttributes);
        EXPECT_EQ(outline(p.firstChildElement()).toStdString(), test.assertions.toStdString());
        EXPECT_TRUE(job->returnedPersonDictionary());
    }

    // Deletions without an online id would reach the creation address: refused, nothing sent.
    m_fake.server().clearRequests();
    RecordingDelegate refused;
    auto job = std::make_shared<FamilySearchPersonUpdateJob>(&refused);
    Person* unlinked = person(QStringLiteral("Uli"));
    job->setPersonToUpdate(FamilySearchSubjects::forPerson(unlinked));
    job->addFSNameDictionaryToDelete({{QStringLiteral("ID"), QStringLiteral("X")}});
    run(job, refused);
    EXPECT_EQ(refused.calls, QStringList{QStringLiteral("failed")});
    // A refusal by the job itself is reported as failed without an error. A failed request brings
    // one, as the combination test shows, so the two can be told apart.
    EXPECT_FALSE(refused.lastError);
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

// Follows one upload through both directions: the reply updates the local link, then a separate
// read job fetches the same record and must agree with it.
TEST_F(UpdateJobsTest, AnUpdateReadBackShowsTheNewNameByTheUserAndAHigherVersion)
{
    Person* p = person(QStringLiteral("Old"), QStringLiteral("Berg"), QStringLiteral("P5"));
    AdditionalName* n = p->addAdditionName();
    n->setValue(QStringLiteral("Johanna"), QStringLiteral("firstName"));
    n->setValue(QStringLiteral("Berg"), QStringLiteral("lastName"));
    RecordingDelegate delegate;
    auto job = std::make_shared<FamilySearchPersonUpdateJob>(&delegate);
    job->setPersonToUpdate(FamilySearchSubjects::forPerson(p));
    job->addObjectToUpdate(n);
    run(job, delegate);
    ASSERT_TRUE(job->returnedPersonDictionary());
    // The id and the version are taken over by two separate calls, and the first returns whether
    // the id was accepted. The person started at version "1"; the upload raised the record to "2",
    // and the reply already carries that number.
    EXPECT_TRUE(m_coordinator->assignIDFromPersonDictionary(*job->returnedPersonDictionary(), p));
    m_coordinator->assignVersionFromPersonDictionary(*job->returnedPersonDictionary(), p);
    EXPECT_EQ(p->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("2"));

    RecordingDelegate reader;
    auto read = std::make_shared<FamilySearchPersonReadJob>(&reader);
    read->setFamilySearchID(QStringLiteral("P5"));
    run(read, reader);
    ASSERT_TRUE(read->personDictionary());
    EXPECT_EQ(read->personDictionary()->value(QStringLiteral("version")).toString(), QStringLiteral("2"));
    const QVariantList names = read->personDictionary()->value(QStringLiteral("names")).toList();
    // The seeded name and the uploaded one: an additional name is added online and does not
    // replace what was there.
    ASSERT_EQ(names.size(), 2);
    // The upload consists of name pieces with no complete text, so the record read back has a
    // first name but an empty full name.
    EXPECT_EQ(names.last().toMap().value(QStringLiteral("fullName")).toString(), QString());
    EXPECT_EQ(names.last().toMap().value(QStringLiteral("firstName")).toString(), QStringLiteral("Johanna"));
    EXPECT_EQ(names.last().toMap().value(QStringLiteral("contributorIDs")).toStringList(), QStringList{QStringLiteral("C3")});

    // A reply with a malformed id changes nothing on the person.
    QVariantMap bad{{QStringLiteral("id"), QStringLiteral("../P1")}, {QStringLiteral("version"), QStringLiteral("9")}};
    // Ids become part of request paths, where "../P1" would lead to a different address.
    EXPECT_FALSE(m_coordinator->assignIDFromPersonDictionary(bad, p));
    EXPECT_EQ(p->value(QStringLiteral("familySearchID")).toString(), QStringLiteral("P5"));
}

// Covers the single relation job first, then the job that looks around a person and creates one
// relation job for each linked relative.
TEST_F(UpdateJobsTest, RelationsOfALinkedPersonAreWrittenForLinkedRelativesOnly)
{
    RecordingDelegate spouse;
    auto one = std::make_shared<FamilySearchRelationUpdateJob>(&spouse);
    // No relation type is set, and the path shows that a spouse is then written.
    one->setRelationPerson(QStringLiteral("P1"));
    one->setPersonToRelate(QStringLiteral("P2"));
    run(one, spouse);
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(posts().first().path, QStringLiteral("/familytree/v2/person/P1/spouse/P2"));
    EXPECT_EQ(outline(personOf(posts().first().body)), QStringLiteral("person[id=P1](relationships(spouse[id=P2]))"));

    // The subject P1 has the partner P2, the children P3 and P4 and the parents P5 and P6, all
    // linked. Child B has no online id and must be passed over.
    Person* subject = person(QStringLiteral("Karl"), QStringLiteral("Berg"), QStringLiteral("P1"));
    Person* partner = person(QStringLiteral("Eva"), QStringLiteral("Berg"), QStringLiteral("P2"));
    family(subject, partner, {person(QStringLiteral("A"), {}, QStringLiteral("P3")), person(QStringLiteral("B")),
                              person(QStringLiteral("C"), {}, QStringLiteral("P4"))});
    family(person(QStringLiteral("Dad"), {}, QStringLiteral("P5")), person(QStringLiteral("Mum"), {}, QStringLiteral("P6")), {subject});
    m_fake.server().clearRequests();
    RecordingDelegate delegate;
    auto job = std::make_shared<FamilySearchCheckAndCreatePersonRelationsJob>(&delegate);
    job->setPersonForRelations(subject);
    run(job, delegate);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
    // Writes each created job as "person type relative", where 0 is a spouse and 1 a parent. A
    // child is therefore the person of its own job: "P3 1 P1" says that P3 has the parent P1.
    QStringList made;
    for (const auto& r : job->createdJobs())
        made << FamilySearchSubjects::onlineID(r->relationPerson()) + QLatin1Char(' ') + QString::number(r->relationType())
                    + QLatin1Char(' ') + FamilySearchSubjects::onlineID(r->personToRelate());
    // One partner, two of the three children and two parents make five. The check is fatal because
    // the slices below depend on these positions.
    ASSERT_EQ(made.size(), 5);
    EXPECT_EQ(made.first(), QStringLiteral("P1 0 P2"));
    // The two children may come in either order, so they are sorted before comparing; partner,
    // children and parents as groups must keep their order.
    QStringList children = made.mid(1, 2);
    children.sort();
    EXPECT_EQ(children, QStringList({QStringLiteral("P3 1 P1"), QStringLiteral("P4 1 P1")}));
    EXPECT_EQ(made.mid(3), QStringList({QStringLiteral("P1 1 P5"), QStringLiteral("P1 1 P6")}));
    // Clearing the requests did not clear the relationships stored by the fake, so the pair P1 and
    // P2 appears twice in this list.
    QStringList written = m_fake.relationships();
    written.sort();
    // The single spouse job above, then the five of the person.
    EXPECT_EQ(written, QStringList({QStringLiteral("P1 parent P5"), QStringLiteral("P1 parent P6"), QStringLiteral("P1 spouse P2"),
                                    QStringLiteral("P1 spouse P2"), QStringLiteral("P3 parent P1"), QStringLiteral("P4 parent P1")}));

    // Nobody linked around a linked person: done at once, nothing sent.
    m_fake.server().clearRequests();
    RecordingDelegate alone;
    auto lonely = std::make_shared<FamilySearchCheckAndCreatePersonRelationsJob>(&alone);
    lonely->setPersonForRelations(person(QStringLiteral("Solo"), {}, QStringLiteral("P7")));
    run(lonely, alone);
    EXPECT_EQ(alone.calls, QStringList{QStringLiteral("completed")});
    EXPECT_TRUE(m_fake.requests().isEmpty());
}

// Creating a person takes two stages: the person is uploaded and linked with the id from the
// reply, and only then can its relations be written, since their path contains that id.
TEST_F(UpdateJobsTest, CreationLinksThePersonThenWritesItsRelations)
{
    Person* dad = person(QStringLiteral("Dad"), QStringLiteral("Berg"), QStringLiteral("P1"));
    Person* child = person(QStringLiteral("Nina"));
    family(dad, nullptr, {child});
    RecordingDelegate delegate;
    auto job = std::make_shared<FamilySearchCreatePersonJob>(&delegate);
    job->setPersonToCreate(child);
    run(job, delegate);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
    const QString id = child->value(QStringLiteral("familySearchID")).toString();
    // The fake gives new records ids starting with N. The later route for a failing relationship
    // relies on this.
    EXPECT_TRUE(id.startsWith(QLatin1Char('N')));
    EXPECT_EQ(child->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("1"));
    EXPECT_EQ(m_fake.person(id).givenNames, QStringList{QStringLiteral("Nina")});
    EXPECT_EQ(m_fake.relationships(), QStringList{id + QStringLiteral(" parent P1")});
    // The sub-jobs for the upload and the relation must have left the queue too, not just the
    // outer job.
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());

    // A linked person is not created again.
    RecordingDelegate again;
    auto twice = std::make_shared<FamilySearchCreatePersonJob>(&again);
    twice->setPersonToCreate(child);
    run(twice, again);
    EXPECT_EQ(again.calls, QStringList{QStringLiteral("failed")});
    EXPECT_FALSE(again.lastError);

    // A failing relationship is skipped: the creation still completes.
    Person* second = person(QStringLiteral("Tom"));
    family(dad, nullptr, {second});
    // The pattern N* matches only paths that contain a new id, so the relation upload fails while
    // the creation itself, posted to the address without an id, still succeeds.
    m_fake.server().route("POST", QStringLiteral("/familytree/v2/person/N*"),
                          TestSupport::HttpReply::text(500, "<html>down</html>", "text/html"));
    RecordingDelegate skipped;
    auto withFailure = std::make_shared<FamilySearchCreatePersonJob>(&skipped);
    withFailure->setPersonToCreate(second);
    run(withFailure, skipped);
    EXPECT_EQ(skipped.calls, QStringList{QStringLiteral("completed")});
    EXPECT_TRUE(second->isConnectedToFamilySearchPerson());

    // Three at once all finish, though each waits for sub-jobs of the same queue.
    QList<std::shared_ptr<FamilySearchCreatePersonJob>> jobs;
    // One delegate serves the three jobs, so it is waited on for three calls in total.
    RecordingDelegate many;
    for (int i = 0; i < 3; ++i) {
        auto j = std::make_shared<FamilySearchCreatePersonJob>(&many);
        // These persons have no family, so each job needs only the upload of its person.
        j->setPersonToCreate(person(QStringLiteral("Kid%1").arg(i)));
        jobs.append(j);
        m_coordinator->addJobToQueAndStartWhenReady(j);
    }
    // If outer jobs took up all the places for running jobs while waiting, their sub-jobs could
    // not start and this wait would time out.
    ASSERT_TRUE(many.waitFor(3));
    EXPECT_EQ(many.calls, QStringList(3, QStringLiteral("completed")));
}

TEST_F(UpdateJobsTest, CreationWithoutARecordInTheReplyOrCancelledReportsAsTheyShould)
{
    Person* p = person(QStringLiteral("Ida"));
    // The request succeeds but its reply has no person in it, so there is no id to link to. The
    // job must report that as failed, without an error, and leave the person unlinked.
    m_fake.server().route("POST", QStringLiteral("/familytree/v2/person"),
                          TestSupport::HttpReply::text(200, FakeFamilySearchService::statusReply(200, {}, true), "application/xml"));
    RecordingDelegate delegate;
    auto job = std::make_shared<FamilySearchCreatePersonJob>(&delegate);
    job->setPersonToCreate(p);
    run(job, delegate);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("failed")});
    EXPECT_FALSE(delegate.lastError);
    EXPECT_FALSE(p->isConnectedToFamilySearchPerson());

    // Cancelled during the upload: the upload is dropped and nobody hears of either.
    m_fake.setFault(FakeFamilySearchService::Fault::Slow);
    // The delay keeps the upload under way long enough for the cancellation to meet it.
    m_fake.setSlowMs(300);
    RecordingDelegate cancelled;
    auto slow = std::make_shared<FamilySearchCreatePersonJob>(&cancelled);
    slow->setPersonToCreate(p);
    m_coordinator->addJobToQueAndStartWhenReady(slow);
    // The creation job and the upload it has started both count as running. This proves that the
    // cancellation below happens in the middle of the upload.
    ASSERT_EQ(m_coordinator->runningJobs().size(), 2);
    slow->cancel();
    EXPECT_TRUE(m_coordinator->runningJobs().isEmpty());
    EXPECT_TRUE(m_coordinator->waitingJobs().isEmpty());
    // The wait is longer than the 300 ms delay, so an answer arriving late would have had time to
    // call the delegate or link the person.
    QTest::qWait(500);
    EXPECT_TRUE(cancelled.calls.isEmpty());
    EXPECT_FALSE(p->isConnectedToFamilySearchPerson());
}

// A combination uploads the person's own record together with the added ones, links the person to
// the new record, and then reads that record to learn its version. The parts below cover success,
// a failure of that last read, and a refusal before anything is combined.
TEST_F(UpdateJobsTest, CombiningLinksThePersonToTheNewRecordAndItsVersion)
{
    Person* p = person(QStringLiteral("Old"), QStringLiteral("Berg"), QStringLiteral("P1"));
    QStringList log;
    // Qt takes a plain function pointer as message handler, so the lambda cannot capture the local
    // list and reaches it through this static pointer instead.
    static QStringList* s_log = nullptr;
    s_log = &log;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (s_log)
            s_log->append(m);
    });
    RecordingDelegate delegate;
    auto job = std::make_shared<FamilySearchPersonaCombineJob>(&delegate);
    job->setResultPerson(p);
    // This record has no version and is left out of the combination with a log message. The exact
    // comparison of the log below also makes sure that the message gives only the id and not the
    // person's name.
    job->addPersonFSDictionaryToCombine({{QStringLiteral("id"), QStringLiteral("P3")}, {QStringLiteral("fullName"), QStringLiteral("Private Name")}});
    job->addPersonFSDictionaryToCombine({{QStringLiteral("id"), QStringLiteral("P2")}, {QStringLiteral("version"), QStringLiteral("1")}});
    run(job, delegate);
    // The previous handler is put back before the checks, and the pointer is cleared because the
    // list it points to lives only as long as this test.
    qInstallMessageHandler(previous);
    s_log = nullptr;
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("completed")});
    ASSERT_EQ(posts().size(), 1);
    // The person's own record comes first, followed by P2; the record without a version is
    // missing.
    EXPECT_EQ(outline(personOf(posts().first().body)),
              QStringLiteral("person[tempId=NewPerson](personas(persona[id=P1,version=1] persona[id=P2,version=1]))"));
    // The order of attributes, version before id, is checked on the bytes because the outline
    // sorts them.
    EXPECT_TRUE(posts().first().body.contains("<persona version=\"1\" id=\"P1\"/>"));
    EXPECT_EQ(log, QStringList{QStringLiteral("Tried to combine a person record without id or version: P3")});
    const QString id = p->value(QStringLiteral("familySearchID")).toString();
    // The fake gives combined records ids starting with M, which the route for the failing read
    // below matches.
    EXPECT_TRUE(id.startsWith(QLatin1Char('M')));
    EXPECT_EQ(p->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("1"));

    // A failed version read: the new id stays with the old version, and the error is reported.
    Person* q = person(QStringLiteral("Old"), QStringLiteral("Berg"), QStringLiteral("P4"));
    // A version that differs from the one the fake gives to new records, so it is clear afterwards
    // whether it was overwritten.
    q->setFamilySearchVersion(QStringLiteral("7"));
    // Only the read of the combined record fails; the upload before it goes through, which is why
    // the person already has the new id when the job reports failure.
    m_fake.server().route("GET", QStringLiteral("/familytree/v2/person/M*"),
                          TestSupport::HttpReply::text(500, "<html>down</html>", "text/html"));
    RecordingDelegate failing;
    auto broken = std::make_shared<FamilySearchPersonaCombineJob>(&failing);
    broken->setResultPerson(q);
    broken->addPersonFSDictionaryToCombine({{QStringLiteral("id"), QStringLiteral("P5")}, {QStringLiteral("version"), QStringLiteral("1")}});
    run(broken, failing);
    EXPECT_EQ(failing.calls, QStringList{QStringLiteral("failed")});
    ASSERT_TRUE(failing.lastError);
    EXPECT_TRUE(q->value(QStringLiteral("familySearchID")).toString().startsWith(QLatin1Char('M')));
    EXPECT_EQ(q->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("7"));

    // Without the person's own id and version there is nothing to lead the combination.
    RecordingDelegate refused;
    // The added record is complete, but the result person is unlinked, so the job refuses by
    // itself and reports no error.
    auto unlinked = std::make_shared<FamilySearchPersonaCombineJob>(&refused);
    unlinked->setResultPerson(person(QStringLiteral("New")));
    unlinked->addPersonFSDictionaryToCombine({{QStringLiteral("id"), QStringLiteral("P6")}, {QStringLiteral("version"), QStringLiteral("1")}});
    run(unlinked, refused);
    EXPECT_EQ(refused.calls, QStringList{QStringLiteral("failed")});
    EXPECT_FALSE(refused.lastError);
}

namespace {

// Builds a record in the form the coordinator takes: always a female Lena Berg at version 3. Her
// gender matters for the families, since she must end up on the woman's side.
QVariantMap onlineRecord(const QString& id, const QVariantList& asChild, const QVariantList& asParent)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("version"), QStringLiteral("3")},
            {QStringLiteral("isFemale"), true},
            {QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("firstName"), QStringLiteral("Lena")},
                                                               {QStringLiteral("lastName"), QStringLiteral("Berg")}}}},
            {QStringLiteral("familiesAsChild"), asChild},
            {QStringLiteral("familiesAsParent"), asParent}};
}

// An empty parent leaves its key out of the map altogether, while the list of child ids is always
// there, even when empty.
QVariantMap couple(const QString& man, const QString& woman, const QStringList& children = {})
{
    QVariantMap map;
    if (!man.isEmpty())
        map.insert(QStringLiteral("manid"), man);
    if (!woman.isEmpty())
        map.insert(QStringLiteral("womanid"), woman);
    map.insert(QStringLiteral("childids"), QVariant(children));
    return map;
}

// Puts the families of a person into one line, for example "child of Fritz+-" or "parent in
// Hans+Lena []". A dash stands for a missing parent, and a person without families gives an empty
// string.
QString describe(const Person* p)
{
    QStringList parts;
    for (Family* f : p->familiesWithPersonAsChild())
        parts << QStringLiteral("child of %1+%2").arg(f->man() ? f->man()->firstName() : QStringLiteral("-"),
                                                      f->woman() ? f->woman()->firstName() : QStringLiteral("-"));
    for (Family* f : p->familiesWithPersonAsParent()) {
        QStringList kids;
        for (Person* c : f->allChildsInFamily())
            kids << c->firstName();
        parts << QStringLiteral("parent in %1+%2 [%3]").arg(f->man() ? f->man()->firstName() : QStringLiteral("-"),
                                                            f->woman() ? f->woman()->firstName() : QStringLiteral("-"),
                                                            kids.join(QLatin1Char(',')));
    }
    return parts.join(QStringLiteral("; "));
}

} // namespace

// Works on the coordinator directly, first on where a new person is placed among local families,
// then on names, events and records that must be turned down.
TEST_F(UpdateJobsTest, OnlineRecordsBecomeLocalPersonsInTheRightFamilies)
{
    const QString me = QStringLiteral("L1");
    struct Case
    {
        const char* name;
        std::function<QVariantMap()> arrange;
        QString families;
    };
    const Case cases[] = {
        {"father local with a family of his",
         [&] {
             // The online mother is not known locally, and the wife in Fritz's family has no
             // online id to compare. The child still joins that existing family instead of getting
             // a second one.
             family(person(QStringLiteral("Fritz"), {}, QStringLiteral("F1")), person(QStringLiteral("Anyone")));
             return onlineRecord(me, {couple(QStringLiteral("F1"), QStringLiteral("M-remote"))}, {});
         },
         QStringLiteral("child of Fritz+Anyone")},
        {"father local without family",
         [&] {
             // With no family to join, a new one is made with the father alone; the unknown mother
             // leaves her side empty. When neither parent is local, as in a later case, no family
             // is made.
             person(QStringLiteral("Fritz"), {}, QStringLiteral("F1"));
             return onlineRecord(me, {couple(QStringLiteral("F1"), QStringLiteral("M-remote"))}, {});
         },
         QStringLiteral("child of Fritz+-")},
        {"both parents a couple",
         [&] {
             // Both ids are found and belong to the same family, so the child joins it.
             family(person(QStringLiteral("Fritz"), {}, QStringLiteral("F1")), person(QStringLiteral("Maria"), {}, QStringLiteral("M1")));
             return onlineRecord(me, {couple(QStringLiteral("F1"), QStringLiteral("M1"))}, {});
         },
         QStringLiteral("child of Fritz+Maria")},
        {"neither parent local", [&] { return onlineRecord(me, {couple(QStringLiteral("X1"), QStringLiteral("X2"))}, {}); }, QString()},
        {"partner a man without wife",
         [&] {
             // Lena takes the empty place beside Hans, so one family results and not two. The
             // child K1 is not in this database, so the list of children stays empty.
             family(person(QStringLiteral("Hans"), {}, QStringLiteral("H1")), nullptr);
             return onlineRecord(me, {}, {couple(QStringLiteral("H1"), me, {QStringLiteral("K1")})});
         },
         QStringLiteral("parent in Hans+Lena []")},
        {"partner not local, no local child",
         [&] { return onlineRecord(me, {}, {couple(QStringLiteral("H9"), me, {QStringLiteral("K9")})}); }, QString()},
        {"partner not local, one local child",
         [&] {
             // K9 is unknown and is skipped, but the local K1 is reason enough to make a family,
             // with the man's side empty. In the case before, where no child was local either,
             // nothing is made.
             person(QStringLiteral("Kim"), {}, QStringLiteral("K1"));
             return onlineRecord(me, {}, {couple(QStringLiteral("H9"), me, {QStringLiteral("K9"), QStringLiteral("K1")})});
         },
         QStringLiteral("parent in -+Lena [Kim]")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh database per case: the ids repeat.
        m_coordinator.reset();
        m_package.reset();
        // The file name comes from the position in the table: subtracting the start of the array
        // from the address of the case gives 0 for the first, so it uses case0.gnrpkg. This works
        // because the loop variable is a reference into the array.
        m_package = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("case%1.gnrpkg").arg(&test - cases))));
        ASSERT_FALSE(m_package->open());
        m_coordinator = std::make_unique<FamilySearchCoordinator>(nullptr, seamsFor(m_fake.baseURL()));
        m_coordinator->setManagedObjectContext(context());
        // The relatives must be inserted after the new package is open and before the record is
        // applied, because the coordinator looks them up by their online ids.
        const QVariantMap record = test.arrange();
        // Adding creates the person with its data and link; placing it in families is a separate
        // second step that reads the same record.
        Person* added = m_coordinator->addPersonFromFamilySearchDictionary(record);
        ASSERT_NE(added, nullptr);
        m_coordinator->buildFamiliesAndConnectPerson(added, record);
        EXPECT_EQ(describe(added), test.families);
        // The lookup by online id must find this very object, which shows that adding also set the
        // link.
        EXPECT_EQ(m_coordinator->personForFamilySearchID(me), added);
    }

    // Names, gender, link: the first name is the person's, the rest additional names.
    QVariantMap record = onlineRecord(QStringLiteral("L2"), {}, {});
    // Replaces the standard name with three. The first gives Lena her own name, and the other two
    // become additional names, even though one has only a first name and the other only a last
    // name.
    record.insert(QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("firstName"), QStringLiteral("Lena")}},
                                                        QVariantMap{{QStringLiteral("firstName"), QStringLiteral("Helene")}},
                                                        QVariantMap{{QStringLiteral("lastName"), QStringLiteral("Bergmann")}}});
    Person* lena = m_coordinator->addPersonFromFamilySearchDictionary(record);
    ASSERT_NE(lena, nullptr);
    EXPECT_EQ(lena->firstName(), QStringLiteral("Lena"));
    EXPECT_TRUE(lena->isFemale());
    EXPECT_EQ(lena->value(QStringLiteral("familySearchVersion")).toString(), QStringLiteral("3"));
    ASSERT_EQ(lena->additionalNames().size(), 2);

    // Replacing births deletes the earlier ones; adding keeps them. A negative type creates nothing.
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    // The type is the local event number and not a text, as the key gnrType expects.
    const QVariantMap event{{QStringLiteral("gnrType"), birth}, {QStringLiteral("date"), QStringLiteral("1850")},
                            {QStringLiteral("place"), QStringLiteral("Ulm, Germany")}};
    m_coordinator->addPersonEventFromFamilySearchDictionary(event, lena);
    m_coordinator->addPersonEventFromFamilySearchDictionary(event, lena);
    EXPECT_EQ(lena->eventsOfType(birth).size(), 2);
    // The third argument asks for replacement: both earlier births go and the new one stays, so
    // the count drops from two to one.
    PersonEvent* replaced = m_coordinator->addPersonEventFromFamilySearchDictionary(event, lena, true);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(lena->eventsOfType(birth).size(), 1);
    EXPECT_EQ(replaced->locationString(), QStringLiteral("Ulm, Germany"));
    EXPECT_EQ(m_coordinator->addPersonEventFromFamilySearchDictionary({{QStringLiteral("gnrType"), -1}}, lena), nullptr);
    // The event with type -1 left nothing behind; the replaced birth is still the only one.
    EXPECT_EQ(lena->events().size(), 1);

    // A record not loaded yet, or with a malformed id, makes no person.
    const qsizetype before = context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))).size();
    // An empty map stands for a record without an id. The second map has an id, but the slash in
    // it makes it unusable.
    EXPECT_EQ(m_coordinator->addPersonFromFamilySearchDictionary({}), nullptr);
    EXPECT_EQ(m_coordinator->addPersonFromFamilySearchDictionary({{QStringLiteral("id"), QStringLiteral("a/b")}}), nullptr);
    // Counting the persons in the context shows that no half-made object was inserted before the
    // record was turned down.
    EXPECT_EQ(context()->executeFetchRequest(FetchRequest(QStringLiteral("Person"))).size(), before);
}
