/*
 * Runs the merge of a database person's families with the families an online record lists, and the
 * scoring of a database person against an online record. A table of cases builds small families in
 * a fresh package, turns them into the view's array form and merges them with hand-written online
 * maps. Names come from a double of the record cache, so nothing is queried. Each merged family is
 * turned into a short text, and the texts are compared in order, so the place of a family in the
 * result is checked as well as its content.
 */
#include "FamilyViewTestSupport.h"

#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewLocalPerson.h"
#include "familyview/PersonContextViewLocalPersonOnlineFamilies.h"

#include "model/Family.h"
#include "model/Person.h"

namespace {

// Online records by id, as the view's cache holds them.
class RecordsDouble : public PersonContextViewFamilySearchInterface
{
public:
    // Public because the scoring checks at the end of the test pass these maps on directly.
    QHash<QString, QVariantMap> records;
    void add(const QString& id, const QString& first, const QString& last)
    {
        records.insert(id, {{QStringLiteral("id"), id},
                            {QStringLiteral("names"), QVariantList{QVariantMap{{QStringLiteral("firstName"), first}, {QStringLiteral("lastName"), last}}}}});
    }
    bool isLoggedIn() const override { return true; }
    FamilySearchCoordinator* coordinator() const override { return nullptr; }
    // An id that was not added gives an empty map, since QHash::value returns a default value for
    // a missing key.
    QVariantMap personDictionaryForID(const QString& identifier) const override { return records.value(identifier); }
    void queryFamilySearchForInfoForPersonID(const QString&) override {}
    void setQueryFullPersonRecords(bool) override {}
    void removeCurrentQuery() override {}
};

QVariantMap onlineFamily(const QString& man, const QString& woman, const QStringList& children = {})
{
    QVariantMap family;
    // An empty id leaves the relation out instead of storing an empty one; describe() then prints
    // "-" for that partner.
    if (!man.isEmpty())
        family.insert(QStringLiteral("manRelation"), QVariantMap{{QStringLiteral("person"), man}});
    if (!woman.isEmpty())
        family.insert(QStringLiteral("womanRelation"), QVariantMap{{QStringLiteral("person"), woman}});
    QVariantList kids;
    for (const QString& child : children)
        kids.append(QVariantMap{{QStringLiteral("child"), child}});
    // Inserted even when there are no children, so the key is present in each online family.
    family.insert(QStringLiteral("childRelations"), kids);
    return family;
}

QString describe(const QVariant& value)
{
    // A person from the database is told from an online one by the cast: the first prints a first
    // name, the second its id. In the expected texts "Per" is therefore a database person and "P2"
    // an online one.
    if (auto* p = dynamic_cast<Person*>(ManagedObject::fromVariant(value)))
        return p->firstName();
    return value.toString();
}

// "man/woman:child,child" with "?id" after a person who may match an online one; "-" for none.
QString describe(const QVariantMap& family)
{
    const auto partner = [&](const char* key) {
        const QVariantMap entry = family.value(QString::fromLatin1(key)).toMap();
        if (entry.isEmpty())
            return QStringLiteral("-");
        QString text = describe(entry.value(QStringLiteral("person")));
        // The mark depends on the key being present, so "Kari?P3" is a proposed match, while plain
        // "Kari" carries no proposal.
        if (entry.contains(QStringLiteral("possibleMatch")))
            text += QStringLiteral("?") + entry.value(QStringLiteral("possibleMatch")).toString();
        return text;
    };
    QStringList children;
    for (const QVariant& v : family.value(QStringLiteral("childRelations")).toList()) {
        const QVariantMap c = v.toMap();
        QString text = describe(c.value(QStringLiteral("child")));
        if (c.contains(QStringLiteral("possibleMatch")))
            text += QStringLiteral("?") + c.value(QStringLiteral("possibleMatch")).toString();
        children.append(text);
    }
    return partner("manRelation") + QLatin1Char('/') + partner("womanRelation") + QLatin1Char(':') + children.join(QLatin1Char(','));
}

using OnlineFamiliesMergeTest = FamilyViewTest;

TEST_F(OnlineFamiliesMergeTest, TheMergeCases)
{
    RecordsDouble records;
    records.add(QStringLiteral("P2"), QStringLiteral("Per"), QStringLiteral("Lind"));
    records.add(QStringLiteral("P3"), QStringLiteral("Kari"), QStringLiteral("Lind"));
    records.add(QStringLiteral("O1"), QStringLiteral("Ola"), QStringLiteral("Lind"));
    records.add(QStringLiteral("O2"), QStringLiteral("Ole"), QStringLiteral("Lind"));
    records.add(QStringLiteral("A"), QStringLiteral("Anders"), QStringLiteral("Dahl"));
    records.add(QStringLiteral("B"), QStringLiteral("Berit"), QStringLiteral("Dahl"));
    // Makes a new person in the test's context at each call. An empty id leaves the person
    // unlinked, which is what lets the merge propose a match.
    const auto linked = [this](const QString& first, const QString& id, bool female = false) {
        Person* p = person(first, QStringLiteral("Lind"), female);
        if (!id.isEmpty())
            p->setFamilySearchID(id);
        return p;
    };
    struct Case
    {
        const char* name;
        // A function, so that the families are made when their case runs and not while the table
        // is built. Persons of earlier cases stay in the same package, but a merge sees just the
        // families its own case returns.
        std::function<QList<Family*>()> local;
        QVariantList online;
        QStringList expected;
    };
    // In the first case Per's link P2 identifies the family, and the unlinked Kari gets P3
    // proposed. In the second she is linked to P9, which contradicts P3, so the families stay
    // apart and the online one is listed first.
    const QList<Case> cases{
        {"possible match on the unlinked woman",
         [&] { return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), linked(QStringLiteral("Kari"), {}, true))}; },
         {onlineFamily(QStringLiteral("P2"), QStringLiteral("P3"))},
         {QStringLiteral("Per/Kari?P3:")}},
        {"her conflicting id prevents the match",
         [&] { return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), linked(QStringLiteral("Kari"), QStringLiteral("P9"), true))}; },
         {onlineFamily(QStringLiteral("P2"), QStringLiteral("P3"))},
         {QStringLiteral("P2/P3:"), QStringLiteral("Per/Kari:")}},
        {"a single parent takes the online woman's entry",
         [&] { return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), nullptr)}; },
         {onlineFamily(QStringLiteral("P2"), QStringLiteral("P3"))},
         {QStringLiteral("Per/P3:")}},
        {"two online children like one local child",
         [&] {
             // One local child takes up one online child at most: the first O1 becomes Ola's
             // possible match and the second stays as an online child of its own.
             return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), nullptr, {linked(QStringLiteral("Ola"), {})})};
         },
         {onlineFamily(QStringLiteral("P2"), {}, {QStringLiteral("O1"), QStringLiteral("O1")})},
         {QStringLiteral("Per/-:Ola?O1,O1")}},
        {"a linked child is not repeated",
         [&] {
             // Ola's link equals O1, so that entry is absorbed without a mark, and O2 is appended
             // as an online child.
             return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), nullptr, {linked(QStringLiteral("Ola"), QStringLiteral("O1"))})};
         },
         {onlineFamily(QStringLiteral("P2"), {}, {QStringLiteral("O1"), QStringLiteral("O2")})},
         {QStringLiteral("Per/-:Ola,O2")}},
        {"reverse online order, then the unmatched database families",
         [&] { return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), linked(QStringLiteral("Kari"), QStringLiteral("P9"), true))}; },
         {onlineFamily(QStringLiteral("A"), QStringLiteral("B")), onlineFamily(QStringLiteral("P2"), QStringLiteral("P3"))},
         {QStringLiteral("P2/P3:"), QStringLiteral("A/B:"), QStringLiteral("Per/Kari:")}},
        {"a name match after a family examined by ids treats both partners as not equal",
         [&] {
             // The first family fails because P9 contradicts P3. The second has no ids and fits by
             // name, so both its partners get a proposed id even though the names are equal, and
             // the unmatched first family follows at the end.
             return QList<Family*>{family(linked(QStringLiteral("Per"), QStringLiteral("P2")), linked(QStringLiteral("Kari"), QStringLiteral("P9"), true)),
                                   family(linked(QStringLiteral("Per"), {}), linked(QStringLiteral("Kari"), {}, true))};
         },
         {onlineFamily(QStringLiteral("P2"), QStringLiteral("P3"))},
         {QStringLiteral("Per?P2/Kari?P3:"), QStringLiteral("Per/Kari:")}},
    };
    for (const Case& c : cases) {
        // The cases share one comparison, so the name in the trace tells which of them failed.
        SCOPED_TRACE(c.name);
        const QVariantList local = PersonContextViewLocalPerson::familiesArrayFromFamilies(c.local());
        QStringList got;
        for (const QVariant& f : PersonContextViewLocalPersonOnlineFamilies::mergeLocalArray(local, c.online, &records))
            got.append(describe(f.toMap()));
        EXPECT_EQ(got, c.expected);
    }
    // Names: half the first and half the last name.
    EXPECT_GT(PersonContextViewLocalPersonOnlineFamilies::compareLocalPerson(linked(QStringLiteral("Per"), {}), records.records.value(QStringLiteral("P2"))), 0.9f);
    // Per Lind and Berit Dahl share neither name, which must keep the score under one half.
    EXPECT_LT(PersonContextViewLocalPersonOnlineFamilies::compareLocalPerson(linked(QStringLiteral("Per"), {}), records.records.value(QStringLiteral("B"))),
              0.5f);
    // A missing person or an empty record scores exactly zero instead of being an error.
    EXPECT_EQ(PersonContextViewLocalPersonOnlineFamilies::compareLocalPerson(nullptr, records.records.value(QStringLiteral("P2"))), 0.0f);
    EXPECT_EQ(PersonContextViewLocalPersonOnlineFamilies::compareLocalPerson(linked(QStringLiteral("Per"), {}), {}), 0.0f);
}

} // namespace
