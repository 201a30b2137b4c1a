/*
 * Checks how a person's name parts become the display name, the sorting name and the Soundex
 * codes, and how additional names supply the married name. The parts pass through setters that
 * refresh cached names at once, using a format read from the defaults. Changing that format
 * therefore has no effect on a stored name until the cache is rebuilt, which two of the tests do
 * explicitly. The married name is not a field of its own here: it is read from, written to and
 * removed with entries of type 3.
 */
#include "model/AdditionalName.h"
#include "model/Person.h"

#include "RecordsTestSupport.h"

namespace {

// One row of name parts and the name they should give. A null pointer stands for a part that was
// never set, an empty string for one that was set to nothing.
struct NameCase
{
    const char* name;
    // Picks the layout of the parts; 0 to 5 are known layouts and 6 stands for an unknown one.
    int format;
    const char* prefix;
    const char* first;
    const char* middle;
    const char* last;
    const char* suffix;
    const char* expected; // nullptr: no name
};

// The first rows put the same five parts through each known layout. Layouts 2 and 4 keep their
// comma even when there is no last name, giving ", Anna", while layout 3 with a prefix alone gives
// "Dr." without one. An unknown layout, or parts that are all empty or missing, gives no name at
// all.
constexpr NameCase kDisplayCases[] = {
    {"format0", 0, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Dr. Anna Maria Berg Jr."},
    {"format1", 1, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Dr. Berg Jr. Anna Maria"},
    {"format2", 2, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Dr. Berg Jr., Anna Maria"},
    {"format3", 3, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Anna Maria Berg Jr., Dr."},
    {"format4", 4, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Berg Jr., Anna Maria, Dr."},
    {"format5", 5, "Dr.", "Anna", "Maria", "Berg", "Jr.", "Dr. Berg Maria Anna Jr."},
    {"format6_unknown", 6, "Dr.", "Anna", "Maria", "Berg", "Jr.", nullptr},
    {"format4_first_only", 4, nullptr, "Anna", nullptr, nullptr, nullptr, ", Anna"},
    {"format2_first_only", 2, nullptr, "Anna", nullptr, nullptr, nullptr, ", Anna"},
    {"format3_prefix_only", 3, "Dr.", nullptr, nullptr, nullptr, nullptr, "Dr."},
    {"format0_empty_parts", 0, "", "", nullptr, "", nullptr, nullptr},
    {"format2_empty_parts", 2, "", "", "", "", "", nullptr},
    {"format4_empty_parts", 4, nullptr, "", nullptr, "", nullptr, nullptr},
};

class NameFormats : public RecordsTest, public ::testing::WithParamInterface<NameCase>
{
};

// Keeps the difference between a missing part and an empty one: null becomes a null QString, "" a
// non-null empty one.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

TEST_P(NameFormats, ComposeDisplayName)
{
    const NameCase& c = GetParam();
    // The format must be in place before the first setter runs, because the setters compose the
    // cached name with whatever format is current.
    setDefault(QStringLiteral("databaseNameFormat"), c.format);
    auto* person = insert<Person>("Person");
    person->setNamePrefix(text(c.prefix));
    person->setFirstName(text(c.first));
    person->setNameMiddle(text(c.middle));
    person->setLastName(text(c.last));
    person->setNameSuffix(text(c.suffix));
    EXPECT_EQ(Person::composeNameFromPersonOrAdditionalName(person), text(c.expected));
    // The cache follows every part change; no name leaves it nil.
    EXPECT_EQ(person->modelValue(QStringLiteral("cached_fullName")).toString(), text(c.expected));
    // Comparing the text can't tell nil from empty, since QString treats them as equal, so the
    // null state is checked separately.
    EXPECT_EQ(person->modelValue(QStringLiteral("cached_fullName")).isNull(), c.expected == nullptr);

    // All parts at once give the same names and codes.
    auto* batch = insert<Person>("Person");
    // The arguments run first, last, middle, prefix, suffix, which is not the order of the fields
    // in the table. All are strings, so a mix-up would still compile.
    batch->setNameParts(text(c.first), text(c.last), text(c.middle), text(c.prefix), text(c.suffix));
    for (const char* key : {"cached_fullName", "cached_fullNameForSorting", "firstName", "lastNameSoundex",
                            "firstNameSoundex", "namePrefixSoundex", "nameSuffix"})
        EXPECT_EQ(batch->modelValue(QString::fromLatin1(key)), person->modelValue(QString::fromLatin1(key))) << key;
}

// The row name becomes part of the test name, so it must be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Person, NameFormats, ::testing::ValuesIn(kDisplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordsTest, SortingNameLowerCasedAndPrefixOnlyWhenAsked)
{
    auto* person = insert<Person>("Person");
    person->setNamePrefix(QStringLiteral("von"));
    person->setLastName(QStringLiteral("Berg"));
    person->setFirstName(QStringLiteral("Anna"));
    // For sorting, the last name leads, everything is in lower case and the prefix is left out
    // unless the default asks for it.
    EXPECT_EQ(person->modelValue(QStringLiteral("cached_fullNameForSorting")).toString(), QStringLiteral("berg anna"));

    setDefault(QStringLiteral("databaseNameFormatForSortingIncludesPrefix"), 1);
    // The setting is applied when the name is composed, so the cached value has to be refreshed by
    // hand after changing it.
    person->updateCachedFullName();
    EXPECT_EQ(person->modelValue(QStringLiteral("cached_fullNameForSorting")).toString(), QStringLiteral("von berg anna"));
}

TEST_F(RecordsTest, UnnamedPersonAndSoundexFollowSetters)
{
    auto* person = insert<Person>("Person");
    // The placeholder comes from the getter alone; the sorting cache stays nil, so it holds no
    // placeholder text.
    EXPECT_EQ(person->fullName(), QStringLiteral("Unnamed Person"));
    EXPECT_TRUE(person->modelValue(QStringLiteral("cached_fullNameForSorting")).isNull());

    person->setValue(QStringLiteral("Pfister"), QStringLiteral("lastName"));
    // With the usual Soundex digits f is 1, s is 2 and t is 3. The f gets its digit although it
    // follows a P of the same group, and the code ends after three digits, before the r.
    EXPECT_EQ(person->modelValue(QStringLiteral("lastNameSoundex")).toString(), QStringLiteral("p123"));
    EXPECT_EQ(person->fullName(), QStringLiteral("Pfister"));

    // Clearing the part through key-value access has to clear its Soundex code as well, or an old
    // code would outlive the name.
    person->setValue(QVariant(), QStringLiteral("lastName"));
    EXPECT_TRUE(person->modelValue(QStringLiteral("lastNameSoundex")).isNull());
    EXPECT_EQ(person->fullName(), QStringLiteral("Unnamed Person"));
}

TEST_F(RecordsTest, FullNameObserversHearOfNamePartChangesWithTheCacheAlreadyUpdated)
{
    auto* person = insert<Person>("Person");
    QStringList seen;
    // The callback reads the name while it is being notified, so a notification sent before the
    // cache was refreshed would record the old name. Nothing sets fullName directly; the change
    // comes from the first name.
    const ObserverToken token = person->observeValueForKey(QStringLiteral("fullName"), [&](ManagedObject* o, const QString&) {
        seen.append(static_cast<Person*>(o)->fullName());
    });
    person->setFirstName(QStringLiteral("Anna"));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), QStringLiteral("Anna"));
}

TEST_F(RecordsTest, NameCacheRebuildFollowsAFormatChange)
{
    auto* person = insert<Person>("Person");
    person->setFirstName(QStringLiteral("Anna"));
    person->setLastName(QStringLiteral("Berg"));
    EXPECT_EQ(person->fullName(), QStringLiteral("Anna Berg"));
    setDefault(QStringLiteral("databaseNameFormat"), 2);
    // The new format alone leaves the stored name as it was; the rebuild composes it again,
    // turning "Anna Berg" into "Berg, Anna".
    m_controller->forceUpdateDatabaseNameCache();
    EXPECT_EQ(person->fullName(), QStringLiteral("Berg, Anna"));
}

TEST_F(RecordsTest, FullNameVariantsWithMarriedNameKekuleAndBirthDate)
{
    auto* person = insert<Person>("Person");
    person->setFirstName(QStringLiteral("Anna"));
    // Without a married name or a number, these variants fall back to the plain full name with no
    // empty brackets.
    EXPECT_EQ(person->fullNameWithMarriedName(), QStringLiteral("Anna"));
    EXPECT_EQ(person->fullNameWithKekule(), QStringLiteral("Anna"));
    person->setMarriedName(QStringLiteral("Berg"));
    person->setKekule(5);
    EXPECT_EQ(person->fullNameWithMarriedName(), QStringLiteral("Anna (Berg)"));
    EXPECT_EQ(person->fullNameWithMarriedNameAndKekule(), QStringLiteral("Anna (Berg) (_Person_Kekule: 5)"));
    person->setBirthDate(QStringLiteral("1900"));
    EXPECT_EQ(person->fullNameWithBirthDateIfAvailable(), QStringLiteral("Anna (1900)"));
    // The search text takes the married name without brackets and leaves out the number and the
    // birth date, although both are set by now.
    EXPECT_EQ(person->stringForSearching(), QStringLiteral("Anna Berg"));
}

TEST_F(RecordsTest, AdditionalNameKindsAndEmptiness)
{
    auto* person = insert<Person>("Person");
    AdditionalName* name = person->addAdditionName();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->person(), person);
    // A type by itself is not content: the entry stays empty and has no full name until a name
    // part is set.
    name->setType(0);
    EXPECT_TRUE(name->isEmpty());
    EXPECT_TRUE(name->fullAdditionalName().isNull());
    name->setLastName(QStringLiteral("Klein"));
    EXPECT_FALSE(name->isEmpty());
    EXPECT_EQ(name->fullAdditionalNameWithType(), QStringLiteral("Maiden Name: Klein"));
    // A type outside the known range, above or below, gives a null label.
    EXPECT_TRUE(AdditionalName::typeStringForType(7).isNull());
    EXPECT_TRUE(AdditionalName::typeStringForType(-1).isNull());
}

TEST_F(RecordsTest, MarriedNameAnnouncedOnlyForMarriedNameEntries)
{
    auto* person = insert<Person>("Person");
    int announced = 0;
    const ObserverToken token =
        person->observeValueForKey(QStringLiteral("marriedName"), [&](ManagedObject*, const QString&) { ++announced; });
    AdditionalName* maiden = person->addAdditionName();
    maiden->setType(0);
    maiden->setLastName(QStringLiteral("Klein"));
    // Neither the type nor the last name of a maiden name entry may be announced as a change of
    // the married name.
    EXPECT_EQ(announced, 0);

    AdditionalName* married = person->addAdditionName();
    // From here each edit adds exactly one announcement: becoming a married name, changing its
    // last name, and ceasing to be one. The last case matters because the person loses the married
    // name although the entry remains.
    married->setType(3);
    EXPECT_EQ(announced, 1);
    married->setLastName(QStringLiteral("Berg"));
    EXPECT_EQ(announced, 2);
    married->setType(0);
    EXPECT_EQ(announced, 3);
}

TEST_F(RecordsTest, MarriedNamePrefersTheFirstNonEmptyEntryAndIsRemovedWhenCleared)
{
    auto* person = insert<Person>("Person");
    EXPECT_TRUE(person->marriedName().isNull());
    AdditionalName* empty = person->addAdditionName();
    empty->setType(3);
    // The first name gives this entry some content, while the married name is taken from the last
    // name, which is missing. The search must therefore pass over it and go on to the second
    // entry.
    empty->setFirstName(QStringLiteral("keeps the entry"));
    empty->setLastName(QString());
    AdditionalName* filled = person->addAdditionName();
    filled->setType(3);
    filled->setLastName(QStringLiteral("Berg"));
    EXPECT_EQ(person->marriedName(), QStringLiteral("Berg"));

    auto* other = insert<Person>("Person");
    // Clearing a married name that was never set must not leave an entry behind.
    other->setMarriedName(QString());
    EXPECT_EQ(other->additionalNames().size(), 0);
    other->setMarriedName(QStringLiteral("Stein"));
    ASSERT_EQ(other->additionalNames().size(), 1);
    EXPECT_EQ(other->additionalNames().first()->type(), 3);
    EXPECT_EQ(other->marriedName(), QStringLiteral("Stein"));
    other->setMarriedName(QString());
    EXPECT_EQ(other->additionalNames().size(), 0);
    // The two entries of the first person remain; the one created for the other person is really
    // deleted.
    EXPECT_EQ(liveCount("AdditionalName"), 2);
}

} // namespace
