#include "SyncTestSupport.h"

#include "model/AdditionalName.h"
#include "model/PersonFact.h"

namespace {

class PersonMerge : public SyncRulesTest
{
protected:
    PersonFact* fact(Person* owner, int type, const QString& value)
    {
        auto* f = insert<PersonFact>("PersonFact");
        f->setValue(type, QStringLiteral("type"));
        f->setValue(value, QStringLiteral("value"));
        f->setToOne(owner, QStringLiteral("person"));
        return f;
    }
    static QString description(const QVariantMap& info)
    {
        return info.value(SyncedObject::DescriptionConflictInfoKey).toString();
    }
};

// Two persons that are one: the other's records move, equal ones go silently, similar ones are asked.
TEST_F(PersonMerge, movesRecordsDropsEqualOnesAndAsksAboutSimilarOnes)
{
    Person* r = person(QStringLiteral("John"), QStringLiteral("Smith"));
    Person* o = person(QString(), QStringLiteral("Smith"));
    o->setNameMiddle(QStringLiteral("Quincy"));

    event(r, Birth, QStringLiteral("1 JAN 1900"));
    PersonEvent* oBirth = event(o, Birth, QStringLiteral("1 JAN 1900"));   // equal after the move
    PersonEvent* rDeath = event(r, Death, QStringLiteral("1 JAN 1972"));
    event(o, Death, QStringLiteral("1 JAN 1970"));                          // similar: 0.9
    fact(r, 3, QStringLiteral("Farmer"));
    fact(o, 3, QStringLiteral("Miller"));                                   // similar: 0.5 > 0.3
    auto* name = insert<AdditionalName>("AdditionalName");
    name->setLastName(QStringLiteral("Smyth"));
    name->setToOne(o, QStringLiteral("person"));
    o->addFamilySearchIDToKnownBadPersonMatches(QStringLiteral("KW-123"));

    Person* wife = person(QStringLiteral("Mary"), QStringLiteral("Jones"), true);
    Family* rFamily = family(r, wife);
    Family* oFamily = family(o, wife);
    Person* kid = person(QStringLiteral("Tom"), QStringLiteral("Smith"));
    child(oFamily, kid);                                                    // families similar, not equal

    Family* parents = family(person(QStringLiteral("Old"), QStringLiteral("Smith")), nullptr);
    child(parents, r, 0);
    child(parents, o, 1);                                                   // same family: always asked

    ScriptedDelegate delegate([](const QVariantMap& info) {
        const QString type = info.value(SyncedObject::TypeConflictInfoKey).toString();
        const QString text = info.value(SyncedObject::DescriptionConflictInfoKey).toString();
        if (text.contains(QStringLiteral("facts")))
            return QStringLiteral("DontMerge");
        if (type == QStringLiteral("MergeQuestion"))
            return QStringLiteral("Merge");
        return type == QStringLiteral("Select") && info.value(SyncedObject::PropertyNameConflictInfoKey) == QStringLiteral("date")
            ? QStringLiteral("Client")
            : QStringLiteral("Server");
    });
    Error error;
    ASSERT_TRUE(r->mergeWithObject(o, &delegate, &error)) << error.toString().toStdString();

    EXPECT_TRUE(o->isDeleted());
    EXPECT_TRUE(oBirth->isDeleted());
    EXPECT_EQ(r->firstName(), QStringLiteral("John"));
    EXPECT_EQ(r->value(QStringLiteral("nameMiddle")).toString(), QStringLiteral("Quincy"));
    EXPECT_EQ(r->events().size(), 2);
    EXPECT_EQ(rDeath->date(), QStringLiteral("1 JAN 1970")); // merged event, client's date chosen
    EXPECT_EQ(r->facts().size(), 2);                          // not merged
    EXPECT_EQ(r->additionalNames().size(), 1);
    EXPECT_EQ(r->toManyCount(QStringLiteral("familySearchKnownBadPersonMatches")), 1);
    EXPECT_TRUE(oFamily->isDeleted());
    EXPECT_EQ(rFamily->childRelations().size(), 1);           // the child moved with the family merge
    const QList<ManagedObject*> parentRelations = r->toMany(QStringLiteral("childRelations"));
    ASSERT_EQ(parentRelations.size(), 1);                     // "Server" kept the receiver's relation
    EXPECT_EQ(dynamic_cast<ChildRelation*>(parentRelations.first())->relationType(), 0);

    // Asked: families (merge), the parent relation (select), the deaths (merge question, then the
    // date), the facts; the equal births were not asked about.
    const QStringList types = delegate.types();
    EXPECT_EQ(types.count(QStringLiteral("MergeQuestion")), 3) << types.join(u',').toStdString();
    EXPECT_EQ(types.count(QStringLiteral("Select")), 2) << types.join(u',').toStdString();
}

TEST_F(PersonMerge, nobodyBecomesTheirOwnParent)
{
    Person* r = person(QStringLiteral("Ann"), QStringLiteral("Lee"), true);
    Person* o = person(QStringLiteral("Ann"), QStringLiteral("Lee"), true);
    // R is the woman of a family whose only child is O: the family loses its woman.
    Family* single = family(nullptr, r);
    ChildRelation* onlyChild = child(single, o);
    // R is the woman of a family in which O is one of two children: that child relation goes.
    Family* several = family(nullptr, r);
    ChildRelation* selfChild = child(several, o);
    child(several, person(QStringLiteral("Bo"), QStringLiteral("Lee")));

    ScriptedDelegate delegate([](const QVariantMap&) { return QStringLiteral("Server"); });
    Error error;
    ASSERT_TRUE(r->mergeWithObject(o, &delegate, &error));
    EXPECT_EQ(single->woman(), nullptr);
    EXPECT_FALSE(onlyChild->isDeleted());
    EXPECT_EQ(several->woman(), r);
    EXPECT_TRUE(selfChild->isDeleted());
    EXPECT_EQ(several->childRelations().size(), 1);
}

TEST_F(PersonMerge, failingQuestionStopsTheMergeWithItsError)
{
    Person* r = person(QStringLiteral("Ann"), QStringLiteral("Lee"));
    Person* o = person(QStringLiteral("Anna"), QStringLiteral("Lee"));
    ScriptedDelegate delegate;
    delegate.failWith = Error(QStringLiteral("DatabaseSyncManager"), 0, QStringLiteral("Unable to report Conflict."));
    Error error;
    EXPECT_FALSE(r->mergeWithObject(o, &delegate, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unable to report Conflict."));
    EXPECT_FALSE(o->isDeleted());
}

} // namespace
