/*
 * Builds the text keys under which relatives are filed, maps those keys to display groups and puts
 * the groups in order. A numbered key is a stem, a '#' and a count, while a cousin key carries two
 * counts, width and then depth. The stems given to the key builders must match those in the group
 * table, because the group lookup splits a key at '#' and compares the stem as text. Group keys
 * keep the counts of their relation key, and the sort function reads them back to order groups of
 * the same name.
 */
#include "reports/KinshipAnalyser.h"
#include "reports/KinshipKeyParts_p.h"

#include <array>

namespace {

// The keys of one numbered stem; the ten shallow ones are made once, since every walk step asks for them.
class NumberedKeys
{
public:
    explicit NumberedKeys(const char* stem) : m_stem(QLatin1String(stem))
    {
        // Slot n holds the key for n, so the stem "aunt" fills aunt#0 to aunt#9, and a request for
        // 10 is built on demand by make().
        for (quint32 n = 0; n < m_shallow.size(); ++n)
            m_shallow[n] = make(n);
    }
    [[nodiscard]] QString key(quint32 n) const { return n < m_shallow.size() ? m_shallow[n] : make(n); }

private:
    [[nodiscard]] QString make(quint32 n) const { return m_stem + u'#' + QString::number(n); }

    QString m_stem;
    std::array<QString, 10> m_shallow;
};

// Width comes before depth: width 1 and depth 0 give sonsOfUncleAndAunt#1#0. The sort function
// relies on this order when it reads the two numbers back.
QString cousinKey(const char* stem, quint32 width, quint32 depth)
{
    return QLatin1String(stem) + u'#' + QString::number(width) + u'#' + QString::number(depth);
}

struct GroupPrefix
{
    const char* stem;
    const char* group;
};

// Stems of numbered relation keys and the groups they belong to.
constexpr GroupPrefix kNumberedGroups[] = {
    {"grandfathers", "grandparents"},
    {"grandmothers", "grandparents"},
    {"grandsons", "grandchildren"},
    {"granddaughters", "grandchildren"},
    {"uncle", "uncles_and_aunts"},
    {"aunt", "uncles_and_aunts"},
    {"nephews", "nephews_and_nieces"},
    {"nieces", "nephews_and_nieces"},
    {"grandfathers_in_law", "grandparents_in_law"},
    {"grandmothers_in_law", "grandparents_in_law"},
    {"grandsons_in_law", "grandchildren_in_law"},
    {"granddaughters_in_law", "grandchildren_in_law"},
    {"uncle_in_law", "uncles_and_aunts_in_law"},
    {"aunt_in_law", "uncles_and_aunts_in_law"},
};

// Group names in display order.
constexpr const char* kGroupOrder[] = {
    "partners",
    "ex_partners",
    "brothers_and_sisters",
    "children",
    "parents",
    "grandchildren",
    "grandparents",
    "parents_in_law",
    "children_in_law",
    "brothers_and_sisters_in_law",
    "nephews_and_nieces",
    "uncles_and_aunts",
    "uncles_and_aunts_in_law",
    "childrenOfUncleAndAunt",
    "grandparents_in_law",
    "grandchildren_in_law",
};

// Must stay above the last index of kGroupOrder, so that null and unknown groups sort behind the
// listed ones.
constexpr quint32 kOtherGroupPosition = 100;

// Compares instead of subtracting, so the sign stays right for unsigned positions, which widen to
// qint64 without loss.
int compareNumbers(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

QString KinshipAnalyser::keyForGrandfathersOfDepth(quint32 depth)
{
    // A function-local static is built on the first call, once even if several threads arrive
    // together, and is only read afterwards. The other numbered key methods follow the same
    // pattern.
    static const NumberedKeys keys("grandfathers");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForGrandmothersOfDepth(quint32 depth)
{
    static const NumberedKeys keys("grandmothers");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForSonsOfDepth(quint32 depth)
{
    static const NumberedKeys keys("grandsons");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForDaughtersOfDepth(quint32 depth)
{
    static const NumberedKeys keys("granddaughters");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForNephewsOfDepth(quint32 depth)
{
    static const NumberedKeys keys("nephews");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForNiecesOfDepth(quint32 depth)
{
    static const NumberedKeys keys("nieces");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForUncleOfWidth(quint32 width)
{
    static const NumberedKeys keys("uncle");
    return keys.key(width);
}

QString KinshipAnalyser::keyForAuntOfWidth(quint32 width)
{
    static const NumberedKeys keys("aunt");
    return keys.key(width);
}

QString KinshipAnalyser::keyForSonsOfUncleOrAuntsWithWidth(quint32 width, quint32 andDepth)
{
    return cousinKey("sonsOfUncleAndAunt", width, andDepth);
}

QString KinshipAnalyser::keyForDaughtersOfUncleOrAuntsWithWidth(quint32 width, quint32 andDepth)
{
    return cousinKey("daughtersOfUncleAndAunt", width, andDepth);
}

QString KinshipAnalyser::keyForSonsInLawOfDepth(quint32 depth)
{
    static const NumberedKeys keys("grandsons_in_law");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForDaughtersInLawOfDepth(quint32 depth)
{
    static const NumberedKeys keys("granddaughters_in_law");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForUncleInLawOfWidth(quint32 width)
{
    static const NumberedKeys keys("uncle_in_law");
    return keys.key(width);
}

QString KinshipAnalyser::keyForAuntInLawOfWidth(quint32 width)
{
    static const NumberedKeys keys("aunt_in_law");
    return keys.key(width);
}

QString KinshipAnalyser::keyForGrandfathersInLawOfDepth(quint32 depth)
{
    static const NumberedKeys keys("grandfathers_in_law");
    return keys.key(depth);
}

QString KinshipAnalyser::keyForGrandmothersInLawOfDepth(quint32 depth)
{
    static const NumberedKeys keys("grandmothers_in_law");
    return keys.key(depth);
}

// Turns a key of the grandchildren walk into one for nephews or nieces with the same number:
// grandsons#2 becomes nephews#2. Any stem other than grandsons ends up as nieces, so the caller
// has to remove foreign keys first.
QString KinshipAnalyser::createRealKeyFromAdapterKey(const QString& key)
{
    const QStringList parts = key.split(u'#');
    const quint32 n = KinshipKeyParts::number(parts.constLast());
    if (parts.constFirst() == QLatin1String("grandsons"))
        return keyForNephewsOfDepth(n);
    return keyForNiecesOfDepth(n);
}

// Lists the relation keys that carry no number. The table is built once, and the returned QHash
// shares its data until somebody changes the copy.
QHash<QString, QString> KinshipAnalyser::createRelationKeysToGroupKeysDict()
{
    static const QHash<QString, QString> table = [] {
        struct Row
        {
            const char* key;
            const char* group;
        };
        static constexpr Row rows[] = {
            {"father", "parents"},
            {"mother", "parents"},
            {"adopt_father", "parents"},
            {"adopt_mother", "parents"},
            {"step_father", "parents"},
            {"step_mother", "parents"},
            {"sons", "children"},
            {"daughters", "children"},
            {"adopt_sons", "children"},
            {"adopt_daughters", "children"},
            {"step_sons", "children"},
            {"step_daughters", "children"},
            {"brothers", "brothers_and_sisters"},
            {"sisters", "brothers_and_sisters"},
            {"half_brothers", "brothers_and_sisters"},
            {"half_sisters", "brothers_and_sisters"},
            {"adopt_brothers", "brothers_and_sisters"},
            {"adopt_sisters", "brothers_and_sisters"},
            {"adopt_half_brothers", "brothers_and_sisters"},
            {"adopt_half_sisters", "brothers_and_sisters"},
            {"step_brothers", "brothers_and_sisters"},
            {"step_sisters", "brothers_and_sisters"},
            {"husbands", "partners"},
            {"wifes", "partners"},
            {"male_partners", "partners"},
            {"female_partners", "partners"},
            {"male_partners_or_husbands", "partners"},
            {"female_partners_or_wifes", "partners"},
            {"ex_husbands", "ex_partners"},
            {"ex_wifes", "ex_partners"},
            {"ex_male_partners", "ex_partners"},
            {"ex_female_partners", "ex_partners"},
            {"father_in_law", "parents_in_law"},
            {"mother_in_law", "parents_in_law"},
            {"son_in_law", "children_in_law"},
            {"daughter_in_law", "children_in_law"},
            {"brother_in_law", "brothers_and_sisters_in_law"},
            {"sister_in_law", "brothers_and_sisters_in_law"},
        };
        QHash<QString, QString> t;
        t.reserve(int(std::size(rows)));
        for (const Row& row : rows)
            t.insert(QLatin1String(row.key), QLatin1String(row.group));
        return t;
    }();
    return table;
}

// Tries the fixed table first, then the shape of the key: three parts for cousins, two for
// numbered relations. For example, grandfathers#2 yields grandparents#2. A null, unknown or oddly
// split key yields a null string, which positionOfGroup() sorts last.
QString KinshipAnalyser::groupKeyForRelationKey(const QString& key) const
{
    if (key.isNull())
        return {};
    const auto fixed = m_relationKeysToGroupKeys.constFind(key);
    if (fixed != m_relationKeysToGroupKeys.constEnd())
        return fixed.value();

    const QStringList parts = key.split(u'#');
    if (parts.size() == 3) {
        for (const char* stem : {"sonsOfUncleAndAunt", "daughtersOfUncleAndAunt"}) {
            if (parts[0] == QLatin1String(stem)) {
                // replace() changes the string in place, so it works on a copy. Both counts
                // survive: daughtersOfUncleAndAunt#1#2 becomes childrenOfUncleAndAunt#1#2, and
                // sons with the same counts share that group.
                QString group = key;
                return group.replace(QLatin1String(stem), QLatin1String("childrenOfUncleAndAunt"));
            }
        }
        return {};
    }
    if (parts.size() == 2) {
        for (const GroupPrefix& prefix : kNumberedGroups) {
            if (parts[0] == QLatin1String(prefix.stem))
                return QLatin1String(prefix.group) + u'#' + parts[1];
        }
    }
    return {};
}

quint32 positionOfGroup(const QString& groupKey)
{
    if (groupKey.isNull())
        return kOtherGroupPosition;
    // Cuts off the counts, so grandparents#3 is looked up as grandparents. The whole name is
    // compared, which keeps parents apart from parents_in_law.
    const QStringView name = QStringView(groupKey).left(groupKey.indexOf(u'#') < 0 ? groupKey.size()
                                                                                  : groupKey.indexOf(u'#'));
    for (quint32 position = 0; position < std::size(kGroupOrder); ++position) {
        if (name == QLatin1String(kGroupOrder[position]))
            return position;
    }
    return kOtherGroupPosition;
}

// Returns a negative, zero or positive value. The group's place in kGroupOrder decides first, and
// the counts matter only between groups at the same place.
int groupKeySortFunktion(const QString& a, const QString& b, void* /*context*/)
{
    const int byGroup = compareNumbers(positionOfGroup(a), positionOfGroup(b));
    if (byGroup != 0)
        return byGroup;

    const QStringList pa = a.split(u'#');
    const QStringList pb = b.split(u'#');
    // The counts are compared as numbers, since as text grandparents#10 would come before
    // grandparents#2.
    if (pa.size() == 2 && pb.size() == 2)
        return compareNumbers(KinshipKeyParts::number(pa[1]), KinshipKeyParts::number(pb[1]));
    if (pa.size() == 3 && pb.size() == 3) {
        // For cousin groups the first count is the width and the second the depth. The branches
        // below give the order 0#0, 1#1, 1#0, 2#0, 2#1, 0#1, 0#2, 1#2.
        const qint64 wa = KinshipKeyParts::number(pa[1]), da = KinshipKeyParts::number(pa[2]);
        const qint64 wb = KinshipKeyParts::number(pb[1]), db = KinshipKeyParts::number(pb[2]);
        // Own generation first, then older generations, then younger ones.
        const auto kind = [](qint64 w, qint64 d) { return w == d ? 0 : (w > d ? 1 : 2); };
        const int ka = kind(wa, da), kb = kind(wb, db);
        if (ka != kb)
            return compareNumbers(ka, kb);
        // Width equals depth here for both keys, so comparing one of the two counts is enough.
        if (ka == 0)
            return compareNumbers(da, db);
        // Older generations go by depth first, so 2#0 comes before 2#1 and width only breaks ties.
        if (ka == 1) {
            const int byDepth = compareNumbers(da, db);
            return byDepth != 0 ? byDepth : compareNumbers(wa, wb);
        }
        // Younger generations go by width first, so 0#2 comes before 1#2.
        const int byWidth = compareNumbers(wa, wb);
        return byWidth != 0 ? byWidth : compareNumbers(da, db);
    }
    // Groups without counts, or with different numbers of parts, rank as equal once their
    // positions match.
    return 0;
}
