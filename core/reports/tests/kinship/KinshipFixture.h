/*
 * Sets up a small family tree in a package database below a temporary directory, so that kinship
 * code can run on real managed objects. SetUp opens the database, and person() and family() insert
 * objects into its context. A test then finds a person again by first name through operator[].
 * names() and path() flatten an analyser result into short strings that a test can compare. SetUp
 * leaves the tree empty, so a test that needs the large family calls buildFamily() first.
 */
#pragma once

#include "reports/KinshipAnalyser.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A fresh database per test, with helpers that build persons and families.
class KinshipDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once and skips the test body, but TearDown still runs.
        // It copes because resetting an empty unique_ptr does nothing.
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("databaseNameFormat"));
        m_controller =
            std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("kin.gnrpkg"))));
        // The result converts to true only on failure. The streamed message is evaluated only when
        // the assertion fails, so error is not dereferenced after a successful open.
        const auto error = m_controller->open();
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    void TearDown() override
    {
        // The map holds plain pointers to objects of the controller's context, so it is emptied
        // before the controller goes away.
        m_persons.clear();
        m_controller.reset();
        // The root is a global setting. Without this reset it would go on naming a directory that
        // is removed together with this fixture object.
        Paths::setTemporaryRootForTesting({});
    }

    ManagedObjectContext* context() const { return m_controller->managedObjectContext(); }

    enum Sex { Male, Female, Unknown };

    // The first name doubles as the lookup key, so it has to be unique within a test. A second
    // person of the same name would replace the first in m_persons, while both stay in the
    // context.
    Person* person(const char* name, Sex sex)
    {
        auto* p = dynamic_cast<Person*>(context()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        EXPECT_NE(p, nullptr);
        p->setFirstName(QString::fromUtf8(name));
        p->setLastName(QStringLiteral("Kin"));
        // Unknown leaves the attribute unset, which differs from false: Male stores false and
        // Female stores true.
        if (sex != Unknown)
            p->setIsFemale(QVariant(sex == Female));
        m_persons.insert(QString::fromUtf8(name), p);
        return p;
    }

    // value() returns nullptr for an unknown name and inserts nothing. The test is then marked as
    // failed with the name in the message.
    Person* operator[](const char* name) const
    {
        Person* p = m_persons.value(QString::fromUtf8(name));
        EXPECT_NE(p, nullptr) << name;
        return p;
    }

    struct Child
    {
        Person* person;
        int relationType; // 0 natural, 1 adopted, 2 step
    };
    struct Union
    {
        const char* eventKey;
        const char* date; // nullptr: undated
    };

    // Either partner may be null, and that side of the family then stays unset. The sexes are not
    // checked against the two slots, so a couple can be recorded with its roles swapped.
    Family* family(Person* man, Person* woman, std::initializer_list<Child> children,
                   std::initializer_list<Union> events = {})
    {
        auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
        EXPECT_NE(f, nullptr);
        if (man)
            f->setToOne(man, QStringLiteral("man"));
        if (woman)
            f->setToOne(woman, QStringLiteral("woman"));
        for (const Child& child : children) {
            // The type belongs to the link and not to the person, so one child can be adopted in
            // one family and natural in another, as Tim is in buildFamily().
            ChildRelation* relation = f->addChildToFamily(child.person);
            relation->setRelationType(child.relationType);
        }
        for (const Union& u : events) {
            FamilyEvent* event = f->createNewFamilyEvent();
            event->setType(FamilyEvent::eventTypeForKey(QString::fromUtf8(u.eventKey)));
            if (u.date) {
                event->setDate(QString::fromUtf8(u.date));
                // Catches a date text that does not parse here, where the cause is plain, and not
                // later as a puzzling kinship result.
                EXPECT_TRUE(event->dateAsDate().isValid()) << u.date;
            }
        }
        return f;
    }

    // Names of the persons under `key` ("-" when the key is absent), sorted and joined by commas.
    static std::string names(const KinshipDict& d, const QString& key)
    {
        // An absent key gives "-", while a key with an empty list gives an empty string, so a test
        // can tell the two apart.
        const auto it = d.relations.constFind(key);
        if (it == d.relations.constEnd())
            return "-";
        QStringList list;
        for (const Person* p : it.value())
            list.append(p->firstName());
        // Sorting makes the expected text independent of the order in which the analyser found the
        // persons.
        list.sort();
        return list.join(u',').toStdString();
    }

    // Gives the gender path stored for p under key, or a marker that says why there is none: no
    // infos at all, no entry for this key and person, or an entry whose path is null.
    static std::string path(const KinshipDict& d, const QString& key, const Person* p)
    {
        if (!d.infos)
            return "<no details>";
        const auto object = d.infos->value(key).value(p->objectIDString());
        if (!object)
            return "<none>";
        return object->genderPath().isNull() ? "<null>" : object->genderPath().toStdString();
    }

    // The fixture family of Paul: every line kind of the analyser.
    void buildFamily();

    // Members are destroyed in reverse order, so the directory, declared first, outlives the
    // controller and its open database.
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
    QHash<QString, Person*> m_persons;
};

// Paul is the centre of the tree. The function is inline because it is defined in a header that
// several test sources may include.
inline void KinshipDatabaseTest::buildFamily()
{
    // Short names for the values of Child::relationType, which keep the tables below readable.
    constexpr int N = 0, A = 1, S = 2;
    // Father's line.
    Person* gustav = person("Gustav", Male);
    Person* grete = person("Grete", Female);
    Person* hans = person("Hans", Male);
    Person* otto = person("Otto", Male);
    Person* olga = person("Olga", Female);
    Person* hilde = person("Hilde", Female);
    Person* berta = person("Berta", Female);
    Person* heinz = person("Heinz", Male);
    Person* karl = person("Karl", Male);
    Person* klara = person("Klara", Female);
    Person* adam = person("Adam", Male);
    Person* bernd = person("Bernd", Male);
    Person* chris = person("Chris", Male);
    family(gustav, grete, {{hans, N}, {otto, N}});
    // Otto is a brother of Hans, so Olga is a cousin of Karl and one generation above Paul.
    family(otto, nullptr, {{olga, N}});
    family(hans, hilde, {{karl, N}, {klara, N}, {adam, A}}, {{"_FamilyEvent_Marriage", "1920"}});
    // Heinz shares only his father Hans with Karl and Klara, which makes him a half-brother of
    // Paul's father.
    family(hans, berta, {{heinz, N}});
    family(bernd, klara, {{chris, N}}, {{"_FamilyEvent_Marriage", "1950"}});

    // Mother's line.
    Person* max = person("Max", Male);
    Person* maria = person("Maria", Female);
    Person* eva = person("Eva", Female);
    Person* lena = person("Lena", Female);
    family(max, maria, {{eva, N}, {lena, N}});

    // Paul's parents and siblings of every kind.
    Person* paul = person("Paul", Male);
    Person* sara = person("Sara", Female);
    Person* felix = person("Felix", Male);
    Person* tim = person("Tim", Male);
    Person* alma = person("Alma", Female);
    Person* stella = person("Stella", Female);
    Person* rolf = person("Rolf", Male);
    Person* rita = person("Rita", Female);
    Person* ute = person("Ute", Female);
    Person* ulf = person("Ulf", Male);
    Person* anna = person("Anna", Female);
    Person* tina = person("Tina", Female);
    Person* hugo = person("Hugo", Male);
    family(karl, eva, {{paul, N}, {sara, N}, {tim, A}, {alma, A}, {stella, S}}, {{"_FamilyEvent_Marriage", "1955"}});
    family(eva, karl, {{felix, N}}); // a second record of the same couple, roles swapped
    // Stella is the natural child of this couple and a stepchild of Karl and Eva, so she has two
    // sets of parents.
    family(rolf, rita, {{stella, N}});
    family(karl, ute, {{ulf, N}, {anna, A}}, {{"_FamilyEvent_Partnership", nullptr}});
    // Tim is Karl's natural son here and an adopted child in the family with Eva, so two links
    // lead from Karl to him.
    family(karl, tina, {{tim, N}});
    family(ulf, nullptr, {{hugo, N}});

    // Sara married her cousin Chris.
    Person* nina = person("Nina", Female);
    Person* noah = person("Noah", Male);
    // Chris is the son of Klara, the sister of Paul's father. Nina can therefore be reached as the
    // child of Paul's sister and as the child of his cousin, and her son Noah likewise.
    family(chris, sara, {{nina, N}}, {{"_FamilyEvent_Marriage", "1980"}});
    family(nullptr, nina, {{noah, N}});

    // Paul's partners and their families.
    Person* wanda = person("Wanda", Female);
    Person* xenia = person("Xenia", Female);
    Person* petra = person("Petra", Female);
    Person* walter = person("Walter", Male);
    Person* wilma = person("Wilma", Female);
    Person* willi = person("Willi", Male);
    Person* wolf = person("Wolf", Male);
    Person* xaver = person("Xaver", Male);
    Person* peter = person("Peter", Male);
    Person* sam = person("Sam", Male);
    family(wolf, nullptr, {{walter, N}});
    // Willi is adopted, so Wanda's brother is related to her only through adoption.
    family(walter, wilma, {{wanda, N}, {willi, A}});
    family(xaver, nullptr, {{xenia, N}});
    family(peter, nullptr, {{petra, N}});

    // Paul's children and grandchildren.
    Person* jan = person("Jan", Male);
    Person* jana = person("Jana", Female);
    Person* kai = person("Kai", Male);
    Person* ida = person("Ida", Female);
    Person* sven = person("Sven", Male);
    Person* julia = person("Julia", Female);
    Person* karin = person("Karin", Female);
    Person* leo = person("Leo", Male);
    Person* lara = person("Lara", Female);
    Person* moritz = person("Moritz", Male);
    family(paul, wanda, {{jan, N}, {jana, N}, {ida, A}, {sven, S}}, {{"_FamilyEvent_Marriage", "1990"}});
    // The divorce follows the marriage, so Xenia is a former wife, in contrast to Wanda, whose
    // marriage has no end event.
    family(paul, xenia, {{kai, N}}, {{"_FamilyEvent_Marriage", "1980"}, {"_FamilyEvent_Divorced", "1985"}});
    family(paul, petra, {}, {{"_FamilyEvent_Partnership", nullptr}});
    // Gives Sven his natural father, while the family of Paul and Wanda lists him as a stepchild.
    family(sam, wanda, {{sven, N}});
    family(jan, julia, {{leo, N}}, {{"_FamilyEvent_Marriage", "2015"}});
    family(kai, karin, {}, {{"_FamilyEvent_Marriage", "2016"}, {"_FamilyEvent_Divorced", "2018"}});
    // Moritz closes the longest line down from Paul: Jan, Leo, Moritz.
    family(leo, lara, {{moritz, N}}, {{"_FamilyEvent_Marriage", "2040"}});
    // Lets the context work through the inserts and links made above before a test reads the tree.
    context()->processPendingChanges();
}
