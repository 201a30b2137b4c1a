/*
 * Checks keyed archiving in three ways: by writing values and object graphs and reading them back,
 * by looking at the written property list itself, and by feeding the reader archives put together
 * by hand. A round trip passes a value through KeyedArchiver to bytes, then through
 * KeyedUnarchiver with a list of class names it may create. The hand-made archives skip the
 * archiver: small builders produce object records that refer to each other by position, and
 * PropertyList turns them into bytes. TestPerson serves both sides, and its registration during
 * static initialisation has to come before any decoding of it.
 */
#include "plist/KeyedArchiver.h"
#include "plist/KeyedUnarchiver.h"
#include "plist/PropertyList.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Allow-list for archives without custom classes. The names are those stored in the archive, not
// C++ types. Strings, numbers and raw data need no entry: sampleTree() contains all of them and is
// expected to decode with this list alone.
const QStringList Containers{QStringLiteral("NSArray"), QStringLiteral("NSMutableArray"), QStringLiteral("NSDictionary"),
                             QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDate")};

// Has a field for each typed encode and decode call, so one round trip covers them together. A new
// field needs a matching line in both coder methods and, to be checked, an expectation in the
// object graph test.
class TestPerson : public Archivable
{
public:
    QString name;
    qint32 age = 0;
    qint64 born = 0;
    double height = 0;
    float weight = 0;
    bool alive = false;
    QByteArray photo;
    QPointF origin;
    QSizeF size;
    QRectF frame;
    std::weak_ptr<TestPerson> partner; // back reference: weak, so a pair does not keep itself alive
    QVariantList children;

    QString archiveClassName() const override { return QStringLiteral("TestPerson"); }

    // Values are stored by key, so the key strings have to agree with those in initWithCoder.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeString(name, QStringLiteral("name"));
        coder.encodeInt32(age, QStringLiteral("age"));
        coder.encodeInt64(born, QStringLiteral("born"));
        coder.encodeDouble(height, QStringLiteral("height"));
        coder.encodeFloat(weight, QStringLiteral("weight"));
        coder.encodeBool(alive, QStringLiteral("alive"));
        coder.encodeData(photo, QStringLiteral("photo"));
        coder.encodePoint(origin, QStringLiteral("origin"));
        coder.encodeSize(size, QStringLiteral("size"));
        coder.encodeRect(frame, QStringLiteral("frame"));
        // lock() gives an empty pointer when no partner is set, as for the child in the graph
        // test, so encoding has to accept null objects.
        coder.encodeObject(partner.lock(), QStringLiteral("partner"));
        // The key starts with a dollar sign on purpose: the format uses such names for its own
        // entries, for example $class in the same record. The round trip shows that a user key of
        // this form does not collide with them.
        coder.encodeObject(children, QStringLiteral("$children"));
    }

    bool initWithCoder(KeyedUnarchiver& coder) override
    {
        name = coder.decodeStringForKey(QStringLiteral("name"));
        age = coder.decodeInt32ForKey(QStringLiteral("age"));
        born = coder.decodeInt64ForKey(QStringLiteral("born"));
        height = coder.decodeDoubleForKey(QStringLiteral("height"));
        weight = coder.decodeFloatForKey(QStringLiteral("weight"));
        alive = coder.decodeBoolForKey(QStringLiteral("alive"));
        photo = coder.decodeDataForKey(QStringLiteral("photo"));
        origin = coder.decodePointForKey(QStringLiteral("origin"));
        size = coder.decodeSizeForKey(QStringLiteral("size"));
        frame = coder.decodeRectForKey(QStringLiteral("frame"));
        // In a pair this runs while the other person is still being decoded: reading ada reads
        // bob, whose partner is ada again. The pointer received may therefore refer to a
        // half-filled object (ada has no children yet), so only its identity may be used here. It
        // is kept weakly, so something else, such as the root list, must own the partner once
        // decoding ends.
        partner = archivableCast<TestPerson>(coder.decodeObjectForKey(QStringLiteral("partner")));
        children = coder.decodeObjectForKey(QStringLiteral("$children")).toList();
        // The reads above return plain values and are not checked one by one. A failure in any of
        // them, such as text stored under "age", is reported through this single result.
        return coder.isValid();
    }
};

// The lambda lets registration run as part of initialising a constant. The name must equal what
// archiveClassName() returns, because that is what the archive stores. Registration alone does not
// permit decoding: the caller's allow-list must contain the name as well.
const bool s_registered = [] {
    ArchivableRegistry::registerClass<TestPerson>(QStringLiteral("TestPerson"));
    return true;
}();

// Containers plus the custom class, for archives that hold TestPerson objects.
QStringList allowedWithPerson()
{
    EXPECT_TRUE(s_registered);
    return Containers + QStringList{QStringLiteral("TestPerson")};
}

// Each entry covers an edge: text outside ASCII, a key with a leading dollar sign, the largest
// qint64 (which a double cannot hold exactly), a date before 2001 with a fraction of a second, a
// leap day, bytes containing zero, a nil that must keep its place in a list, and empty containers.
// The fraction .125 is exact in binary, so dates can be compared for equality.
QVariantMap sampleTree()
{
    return QVariantMap{
        {QStringLiteral("name"), QStringLiteral("Müller-Lüdenscheidt 家")},
        {QStringLiteral("$dollar key"), 1},
        {QStringLiteral("numbers"), QVariantList{0, -7, std::numeric_limits<qint64>::max(), 2.5, true, false}},
        {QStringLiteral("dates"), QVariantList{QDateTime(QDate(1850, 6, 15), QTime(12, 0, 0, 125), Qt::UTC),
                                               QDateTime(QDate(2024, 2, 29), QTime(0, 0), Qt::UTC)}},
        {QStringLiteral("data"), QByteArray("\x00\x01\xff", 3)},
        {QStringLiteral("nil in a list"), QVariantList{QVariant(), QStringLiteral("after nil")}},
        {QStringLiteral("empty"), QVariantList{QVariantList{}, QVariantMap{}, QString()}},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("deeper"), QVariantMap{{QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("a")}}}}}},
    };
}

class KeyedArchiveFormatTest : public ::testing::TestWithParam<PropertyList::Format> {};

TEST_P(KeyedArchiveFormatTest, NestedValuesDecodeToEqualValues)
{
    Error error;
    const auto data = KeyedArchiver::archivedDataWithRootObject(sampleTree(), &error, GetParam());
    ASSERT_TRUE(data) << error.toString().toStdString();
    const auto back = KeyedUnarchiver::unarchiveObjectWithData(*data, Containers, &error);
    ASSERT_TRUE(back) << error.toString().toStdString();
    // An archived array carries no hint that it began as a QStringList, so it decodes to a
    // QVariantList. A QVariant holding one does not equal a QVariant holding the other, hence the
    // replaced entry.
    QVariantMap expected = sampleTree();
    // String lists come back as arrays of strings.
    expected[QStringLiteral("nested")] = QVariantMap{{QStringLiteral("deeper"), QVariantMap{{QStringLiteral("list"), QVariantList{QStringLiteral("a"), QStringLiteral("a")}}}}};
    // QVariant compares numbers by value across integer types, so the int 1 in the sample still
    // matches if it comes back as a 64-bit integer.
    EXPECT_EQ(back->toMap(), expected);
}

TEST_P(KeyedArchiveFormatTest, ObjectGraphKeepsIdentityAndCycles)
{
    // The field values sit at useful limits: a negative age, the smallest qint64, and fractions
    // such as 1.625 and 60.5 that binary floating point holds exactly. The size uses 0.1, which is
    // not exact, so its text form must carry enough digits to give back the same double.
    auto ada = std::make_shared<TestPerson>();
    auto bob = std::make_shared<TestPerson>();
    auto child = std::make_shared<TestPerson>();
    ada->name = QStringLiteral("Ada");
    ada->age = -42;
    ada->born = std::numeric_limits<qint64>::min();
    ada->height = 1.625;
    ada->weight = 60.5f;
    ada->alive = true;
    ada->photo = QByteArray("\x89PNG");
    ada->origin = QPointF(1.5, -2);
    ada->size = QSizeF(0.1, 300);
    ada->frame = QRectF(10, 20, 30.25, 40);
    ada->partner = bob;
    bob->partner = ada;
    bob->name = QStringLiteral("Bob");
    child->name = QStringLiteral("Kid");
    // One child reached three times, one partner reached from both sides.
    ada->children = {archivableVariant(child), archivableVariant(child)};
    bob->children = {archivableVariant(child)};

    Error error;
    // Partners point at each other weakly: the list owns them.
    const auto data = KeyedArchiver::archivedDataWithRootObject(QVariantList{archivableVariant(ada), archivableVariant(bob)},
                                                                &error, GetParam());
    ASSERT_TRUE(data) << error.toString().toStdString();
    const auto root = KeyedUnarchiver::unarchiveObjectWithData(*data, allowedWithPerson(), &error);
    ASSERT_TRUE(root) << error.toString().toStdString();
    // Fatal assertions guard the at() calls that follow, which need the index to exist.
    ASSERT_EQ(root->toList().size(), 2);

    const auto ada2 = archivableCast<TestPerson>(root->toList().at(0));
    ASSERT_TRUE(ada2);
    EXPECT_EQ(ada2->name, ada->name);
    EXPECT_EQ(ada2->age, ada->age);
    EXPECT_EQ(ada2->born, ada->born);
    EXPECT_EQ(ada2->height, ada->height);
    EXPECT_EQ(ada2->weight, ada->weight);
    EXPECT_EQ(ada2->alive, ada->alive);
    EXPECT_EQ(ada2->photo, ada->photo);
    EXPECT_EQ(ada2->origin, ada->origin);
    EXPECT_EQ(ada2->size, ada->size);
    EXPECT_EQ(ada2->frame, ada->frame);

    // Succeeds only while `root` is alive, since its list holds the strong reference to bob.
    const auto bob2 = ada2->partner.lock();
    ASSERT_TRUE(bob2);
    // Compares shared pointers, so this asks for the very same object and not for an equal copy.
    EXPECT_EQ(bob2, archivableCast<TestPerson>(root->toList().at(1)));
    EXPECT_EQ(bob2->name, QStringLiteral("Bob"));
    EXPECT_EQ(bob2->partner.lock(), ada2);
    ASSERT_EQ(ada2->children.size(), 2);
    const auto kid = archivableCast<TestPerson>(ada2->children.at(0));
    ASSERT_TRUE(kid);
    EXPECT_EQ(kid->name, QStringLiteral("Kid"));
    EXPECT_EQ(archivableCast<TestPerson>(ada2->children.at(1)), kid);
    // value(0) instead of at(0), because the size of bob's list has not been checked; an empty
    // list then gives an invalid variant.
    EXPECT_EQ(archivableCast<TestPerson>(bob2->children.value(0)), kid);
}

// Runs each parameterised test once per format. The lambda supplies the suffix of the test name,
// which must be unique and made of characters valid in an identifier.
INSTANTIATE_TEST_SUITE_P(Formats, KeyedArchiveFormatTest,
                         ::testing::Values(PropertyList::Format::Binary, PropertyList::Format::Xml),
                         [](const auto& info) { return info.param == PropertyList::Format::Xml ? "Xml" : "Binary"; });

// A round trip would also pass if writer and reader shared the same mistake, so this test follows
// the references in the written property list by hand. It also fixes binary as the default format,
// since none is passed.
TEST(KeyedArchiveTest, LayoutIsTheStandardOne)
{
    const auto data = KeyedArchiver::archivedDataWithRootObject(
        QVariantMap{{QStringLiteral("k"), QVariantList{QStringLiteral("v"), QDateTime::fromSecsSinceEpoch(978307201, Qt::UTC)}}});
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->startsWith("bplist00"));
    const QVariantMap archive = PropertyList::propertyListFromData(*data)->toMap();
    EXPECT_EQ(archive.value(QStringLiteral("$archiver")), QVariant(QStringLiteral("NSKeyedArchiver")));
    EXPECT_EQ(archive.value(QStringLiteral("$version")), QVariant(100000));
    const QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    ASSERT_FALSE(objects.isEmpty());
    // Slot 0 holds the null marker, so UID 0 means nil and real objects start at 1. The hand-made
    // archives below count the same way.
    EXPECT_EQ(objects.first(), QVariant(QStringLiteral("$null")));

    // Follows a reference into $objects. An index past the end gives an invalid variant, and a
    // value that is no PlistUID converts to UID 0 and lands on "$null", so a wrong layout fails an
    // expectation instead of reading out of bounds.
    auto at = [&](const QVariant& uid) { return objects.value(qsizetype(uid.value<PlistUID>().value)); };
    const QVariantMap dict = at(archive.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"))).toMap();
    EXPECT_EQ(at(dict.value(QStringLiteral("$class"))).toMap(),
              (QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSDictionary")},
                           {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSDictionary"), QStringLiteral("NSObject")}}}));
    // Keys and values are parallel lists of references: the key at position 0 belongs to the value
    // at position 0, and even a plain string key lives in its own slot.
    EXPECT_EQ(at(dict.value(QStringLiteral("NS.keys")).toList().value(0)), QVariant(QStringLiteral("k")));
    const QVariantMap array = at(dict.value(QStringLiteral("NS.objects")).toList().value(0)).toMap();
    const QVariantList members = array.value(QStringLiteral("NS.objects")).toList();
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(at(members.at(0)), QVariant(QStringLiteral("v")));
    // NS.time counts seconds from the start of 2001 in UTC, which is 978307200 in Unix time. The
    // date above is 978307201, so 1.0 is stored.
    EXPECT_EQ(at(members.at(1)).toMap().value(QStringLiteral("NS.time")), QVariant(1.0));
}

TEST(KeyedArchiveTest, ReadsAnArchiveBuiltByPython)
{
    // The build must define PLIST_TEST_DATA_DIR as a string literal, because it is joined to the
    // file name by literal concatenation.
    QFile file(QStringLiteral(PLIST_TEST_DATA_DIR "/keyed_archive.bplist"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    Error error;
    const auto root = KeyedUnarchiver::unarchiveObjectWithData(bytes, allowedWithPerson(), &error);
    ASSERT_TRUE(root) << error.toString().toStdString();
    const QVariantMap m = root->toMap();
    EXPECT_EQ(m.value(QStringLiteral("name")), QVariant(QStringLiteral("Ada Lovelace")));
    EXPECT_EQ(m.value(QStringLiteral("count")), QVariant(42));
    // 24.5 seconds after the start of 2001, so the fraction must survive reading.
    EXPECT_EQ(m.value(QStringLiteral("born")).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 24, 500), Qt::UTC));
    EXPECT_EQ(m.value(QStringLiteral("photo")), QVariant(QByteArray("\x89PNG")));
    const QVariantList people = m.value(QStringLiteral("people")).toList();
    ASSERT_EQ(people.size(), 3);
    const auto ada = archivableCast<TestPerson>(people.at(0));
    ASSERT_TRUE(ada);
    EXPECT_EQ(archivableCast<TestPerson>(people.at(1)), ada);
    // A null member becomes an invalid variant and keeps its position, which is why the list still
    // has three entries.
    EXPECT_FALSE(people.at(2).isValid());
    EXPECT_EQ(ada->name, QStringLiteral("Ada"));
    EXPECT_EQ(ada->age, 36);
    EXPECT_EQ(ada->height, 1.5);
    EXPECT_FALSE(ada->alive);
    EXPECT_EQ(ada->frame, QRectF(1, 2, 3, 4));
    // Ada is her own partner, so the reader must hand out an object while its initWithCoder is
    // still running. Containers differ: an array that holds itself is refused in the malformed
    // cases below.
    EXPECT_EQ(ada->partner.lock(), ada);

    // The same archive without the custom class in the allow-list is refused.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(bytes, Containers, &error));
    // The message has to name the refused class, so that a caller can tell which entry the
    // allow-list lacks.
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("TestPerson")));
}

// A keyed archive assembled by hand: `objects` after "$null", root reference `root`.
QByteArray archive(const QVariantList& objects, const QVariant& root = QVariant::fromValue(PlistUID{1}),
                   const QString& archiver = QStringLiteral("NSKeyedArchiver"))
{
    // An invalid `root` leaves $top empty, which is how the "no root" case is made.
    QVariantMap top;
    if (root.isValid())
        top.insert(QStringLiteral("root"), root);
    // "$null" is put in front, so element i of `objects` gets UID i + 1, and the default root, UID
    // 1, is the first element.
    const QVariantMap plist{{QStringLiteral("$archiver"), archiver},
                            {QStringLiteral("$version"), 100000},
                            {QStringLiteral("$top"), top},
                            {QStringLiteral("$objects"), QVariantList{QStringLiteral("$null")} + objects}};
    // The result is dereferenced unchecked, so callers must pass only values a property list can
    // hold.
    return *PropertyList::dataFromPropertyList(plist, PropertyList::Format::Binary);
}

QVariant uid(quint64 value)
{
    return QVariant::fromValue(PlistUID{value});
}

// Class record as the layout test expects it: the name, then the chain from the class up to
// NSObject.
QVariantMap classEntry(const QString& name)
{
    return {{QStringLiteral("$classname"), name}, {QStringLiteral("$classes"), QVariantList{name, QStringLiteral("NSObject")}}};
}

// `classUid` is the slot where the caller places the class record; with one array in front of it,
// that is 2.
QVariantMap arrayObject(quint64 classUid, const QVariantList& members)
{
    return {{QStringLiteral("$class"), uid(classUid)}, {QStringLiteral("NS.objects"), members}};
}

// The class reference is fixed at UID 2, so the class record must be the second element given to
// archive(). A string that a field refers to then comes third, as uid(3).
QVariantMap person(const QVariantMap& fields)
{
    QVariantMap m = fields;
    m.insert(QStringLiteral("$class"), uid(2));
    return m;
}

TEST(KeyedArchiveTest, MalformedArchivesGiveAnError)
{
    // One case below cuts ten bytes off the end of this, which removes part of the trailer that a
    // binary property list keeps there.
    const QByteArray valid = *KeyedArchiver::archivedDataWithRootObject(sampleTree());

    // 600 arrays, each holding the next.
    QVariantList chain;
    // Array i has UID i + 1 and refers to UID i + 2, so UIDs 1 to 600 form the chain and the class
    // record lands at 601. The property list itself stays shallow, because the arrays are linked
    // by reference; the depth shows only when the unarchiver follows them.
    for (quint64 i = 0; i < 600; ++i)
        chain.append(i == 599 ? QVariant(arrayObject(601, {})) : QVariant(arrayObject(601, {uid(i + 2)})));
    chain.append(classEntry(QStringLiteral("NSArray")));

    // The same chain reversed (each holds the previous), listed by a root shallowest first, so every
    // link is first decoded near the top and only shared copies lie deep.
    QVariantList shared{QVariant()};
    QVariantList rootMembers;
    // The root takes UID 1, so link i has UID i + 2 and holds UID i + 1, the link before it; the
    // class record follows at 602. Since the root lists the links in that order, each finds its
    // member already decoded and recursion stays shallow, yet the last link is 600 levels deep.
    // Counting recursion alone would miss this.
    for (quint64 i = 0; i < 600; ++i) {
        shared.append(i == 0 ? QVariant(arrayObject(602, {})) : QVariant(arrayObject(602, {uid(i + 1)})));
        rootMembers.append(uid(i + 2));
    }
    // Replaces the invalid placeholder, which could not be written, now that the member list is
    // complete.
    shared[0] = arrayObject(602, rootMembers);
    shared.append(classEntry(QStringLiteral("NSArray")));

    const struct
    {
        const char* name;
        QByteArray data;
        // Only the missing root expects CoderValueNotFound; the other rows hold something present
        // but unusable and expect CoderReadCorrupt.
        qint64 code;
    } cases[] = {
        {"not a property list", QByteArray("garbage"), Error::CoderReadCorrupt},
        {"truncated", valid.left(valid.size() - 10), Error::CoderReadCorrupt},
        {"a plain property list", *PropertyList::dataFromPropertyList(QVariantList{1}, PropertyList::Format::Binary), Error::CoderReadCorrupt},
        {"other archiver", archive({QStringLiteral("x")}, uid(1), QStringLiteral("Other")), Error::CoderReadCorrupt},
        {"no root", archive({QStringLiteral("x")}, QVariant()), Error::CoderValueNotFound},
        {"root not a reference", archive({QStringLiteral("x")}, 1), Error::CoderReadCorrupt},
        {"root out of range", archive({QStringLiteral("x")}, uid(9)), Error::CoderReadCorrupt},
        {"array holds itself", archive({arrayObject(2, {uid(1)}), classEntry(QStringLiteral("NSArray"))}), Error::CoderReadCorrupt},
        {"disallowed class", archive({arrayObject(2, {}), classEntry(QStringLiteral("NSOrderedSet"))}), Error::CoderReadCorrupt},
        {"allowed but unknown class", archive({person({}), classEntry(QStringLiteral("Unregistered"))}), Error::CoderReadCorrupt},
        {"class not a reference", archive({QVariantMap{{QStringLiteral("$class"), 2}, {QStringLiteral("NS.objects"), QVariantList{}}}, classEntry(QStringLiteral("NSArray"))}), Error::CoderReadCorrupt},
        {"class out of range", archive({arrayObject(7, {})}), Error::CoderReadCorrupt},
        {"class without a name", archive({arrayObject(2, {}), QVariantMap{{QStringLiteral("$classes"), QVariantList{}}}}), Error::CoderReadCorrupt},
        {"object without a class", archive({QVariantMap{{QStringLiteral("NS.objects"), QVariantList{}}}}), Error::CoderReadCorrupt},
        {"object is a bare array", archive({QVariantList{uid(0)}}), Error::CoderReadCorrupt},
        {"member not a reference", archive({arrayObject(2, {7}), classEntry(QStringLiteral("NSArray"))}), Error::CoderReadCorrupt},
        {"member out of range", archive({arrayObject(2, {uid(99)}), classEntry(QStringLiteral("NSArray"))}), Error::CoderReadCorrupt},
        {"keys and values differ in count",
         archive({QVariantMap{{QStringLiteral("$class"), uid(2)}, {QStringLiteral("NS.keys"), QVariantList{uid(3)}}, {QStringLiteral("NS.objects"), QVariantList{}}},
                  classEntry(QStringLiteral("NSDictionary")), QStringLiteral("k")}),
         Error::CoderReadCorrupt},
        {"key not a string",
         archive({QVariantMap{{QStringLiteral("$class"), uid(2)}, {QStringLiteral("NS.keys"), QVariantList{uid(3)}}, {QStringLiteral("NS.objects"), QVariantList{uid(3)}}},
                  classEntry(QStringLiteral("NSDictionary")), 5}),
         Error::CoderReadCorrupt},
        {"date without a time", archive({QVariantMap{{QStringLiteral("$class"), uid(2)}, {QStringLiteral("NS.time"), QStringLiteral("soon")}}, classEntry(QStringLiteral("NSDate"))}), Error::CoderReadCorrupt},
        {"typed value of the wrong type", archive({person({{QStringLiteral("age"), QStringLiteral("old")}}), classEntry(QStringLiteral("TestPerson"))}), Error::CoderReadCorrupt},
        {"int32 out of range", archive({person({{QStringLiteral("age"), qint64(1) << 40}}), classEntry(QStringLiteral("TestPerson"))}), Error::CoderReadCorrupt},
        {"malformed rectangle", archive({person({{QStringLiteral("frame"), uid(3)}}), classEntry(QStringLiteral("TestPerson")), QStringLiteral("{1, 2, 3}")}), Error::CoderReadCorrupt},
        {"string where an object is expected", archive({person({{QStringLiteral("partner"), QStringLiteral("Bob")}}), classEntry(QStringLiteral("TestPerson"))}), Error::CoderReadCorrupt},
        {"600 nested arrays", archive(chain), Error::CoderReadCorrupt},
        {"shared arrays nest too deep", archive(shared), Error::CoderReadCorrupt},
    };
    for (const auto& c : cases) {
        // A fresh Error for each case, so one left from an earlier row cannot satisfy the checks.
        Error error;
        // "Unregistered" is allowed here so that its case gets past the allow-list and fails
        // because no such class is registered.
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(c.data, allowedWithPerson() + QStringList{QStringLiteral("Unregistered")}, &error))
            << c.name;
        EXPECT_EQ(error.domain(), Error::CocoaDomain) << c.name;
        // Bytes that are no property list must also give the coder's code, not
        // PropertyListReadCorrupt, so callers of the unarchiver see one code for damaged input.
        EXPECT_EQ(error.code(), c.code) << c.name << " " << error.toString().toStdString();
    }

    // Sanity of the hand-made shapes: within the limits they decode.
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(archive({arrayObject(2, {uid(3), uid(3)}), classEntry(QStringLiteral("NSArray")), QStringLiteral("x")}), Containers));
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(archive({person({{QStringLiteral("age"), 5}}), classEntry(QStringLiteral("TestPerson"))}), allowedWithPerson()));
}

TEST(KeyedArchiveTest, UnarchivableValuesFailTheArchive)
{
    // A bare QPointF is refused although encodePoint accepts one under a key. A PlistUID is a
    // legal property list value, but in an archive it would read as a reference; it sits inside a
    // list to show that one bad member fails the whole archive. An invalid QDateTime has no time
    // to store, unlike an invalid QVariant, which is archived as nil.
    for (const QVariant& bad : {QVariant(QPointF(1, 2)), QVariant(QVariantList{QVariant::fromValue(PlistUID{1})}),
                                QVariant(QDateTime())}) {
        Error error;
        EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(bad, &error)) << bad.typeName();
        EXPECT_EQ(error.code(), KeyedArchiver::CoderInvalidValue);
    }
}

// Values made only while encoding (a colour, an index set) are freed right after; the next one may
// get the same address and must still be archived as an object of its own.
class TemporaryValues : public Archivable
{
public:
    // Borrows the name of TestPerson. The test reads the property list directly and does not
    // decode it, so nothing tries to build a person from this record.
    QString archiveClassName() const override { return QStringLiteral("TestPerson"); }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        for (const char* name : {"first", "second", "third"}) {
            // The only reference outside the archiver ends with each pass of the loop. An archiver
            // that remembered objects by address alone could take the second value for the first
            // and write a mere reference to it.
            auto value = std::make_shared<TestPerson>();
            value->name = QString::fromLatin1(name);
            coder.encodeObject(value, value->name);
        }
    }
    bool initWithCoder(KeyedUnarchiver&) override { return true; }
};

TEST(KeyedArchiveTest, TemporaryObjectsStayApart)
{
    Error error;
    const auto data = KeyedArchiver::archivedDataWithRootObject(std::make_shared<TemporaryValues>(), &error);
    ASSERT_TRUE(data) << error.localizedDescription().toStdString();
    const auto root = PropertyList::propertyListFromData(*data, &error);
    ASSERT_TRUE(root);
    const QVariantList objects = root->toMap().value(QStringLiteral("$objects")).toList();
    QStringList names;
    // Only the person records have a "name" entry, which refers to the string's slot. Strings and
    // class records give no such key and are skipped.
    for (const QVariant& o : objects) {
        const QVariant name = o.toMap().value(QStringLiteral("name"));
        if (name.isValid())
            names.append(objects.value(qsizetype(name.value<PlistUID>().value)).toString());
    }
    // Slot order is not what is tested here; a value merged with another would show up as a
    // missing name.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
}

// The writer has one spelling, a comma and a space with no needless digits, while the reader also
// accepts missing or extra spaces and exponents, so "4e2" reads as 400. A rectangle is origin
// first, then size.
TEST(KeyedArchiveTest, GeometryTextForms)
{
    EXPECT_EQ(KeyedArchiver::stringFromPoint(QPointF(1.5, -2)), QStringLiteral("{1.5, -2}"));
    EXPECT_EQ(KeyedArchiver::stringFromSize(QSizeF(0.1, 300)), QStringLiteral("{0.1, 300}"));
    EXPECT_EQ(KeyedArchiver::stringFromRect(QRectF(1, 2, 3, 4)), QStringLiteral("{{1, 2}, {3, 4}}"));
    EXPECT_EQ(KeyedUnarchiver::rectFromString(QStringLiteral("{{0.5,2},{3, 4e2}}")), QRectF(0.5, 2, 3, 400));
    EXPECT_EQ(KeyedUnarchiver::pointFromString(QStringLiteral(" { -1 , 2.25 } ")), QPointF(-1, 2.25));
    // A point needs exactly two numbers in one closed pair of braces; text for a rectangle is
    // refused too.
    for (const char* bad : {"", "{1}", "{1, 2", "{a, b}", "1, 2", "{1, 2, 3}", "{{1, 2}, {3, 4}}"})
        EXPECT_FALSE(KeyedUnarchiver::pointFromString(QLatin1String(bad))) << bad;
    // A rectangle needs two complete pairs, a comma between them and the outer braces.
    for (const char* bad : {"{1, 2}", "{{1, 2}, {3}}", "{{1, 2}, {3, 4}", "{{1, 2} {3, 4}}"})
        EXPECT_FALSE(KeyedUnarchiver::rectFromString(QLatin1String(bad))) << bad;
}

} // namespace
