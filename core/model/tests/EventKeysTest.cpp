/*
 * Pins the link between stored event and fact numbers, their string keys and their GEDCOM tags
 * against tables written out by hand. The event tables pass through one template that looks up
 * each row in both directions and then compares dictionary sizes, so a kind added to the model
 * without a row here fails as surely as a changed number. Other tests cover lookups that miss,
 * tags that are read but never written, the LDS status lists and the English and German names. The
 * last test changes the static current language and leaves English set.
 */
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"

#include "foundation/StringTables.h"

#include <gtest/gtest.h>

namespace {

// One kind as its stored number, key and tag. Number, key and tag must each be unique within a
// table, because the tests look up from either end and expect to land on the same row.
struct KindRow
{
    int type;
    const char* key;
    const char* tag;
};

// The stored numbers are part of the database format; this table is the reference.
const KindRow personEvents[] = {
    {0, "_PersonEvent_Adoption", "ADOP"},          {1, "_PersonEvent_AdultChristening", "CHRA"},
    {2, "_PersonEvent_Baptism", "BAPM"},           {3, "_PersonEvent_BarMitzvah", "BARM"},
    {4, "_PersonEvent_BasMitzvah", "BASM"},        {5, "_PersonEvent_Birth", "BIRT"},
    {6, "_PersonEvent_Blessing", "BLES"},          {7, "_PersonEvent_Burial", "BURI"},
    {9, "_PersonEvent_Census", "CENS"},            {10, "_PersonEvent_Christening", "CHR"},
    {11, "_PersonEvent_Circumcision", "CIRC"},     {12, "_PersonEvent_Cremation", "CREM"},
    {13, "_PersonEvent_Confirmation", "CONF"},     {14, "_PersonEvent_Death", "DEAT"},
    {15, "_PersonEvent_Deed", "DEED"},             {16, "_PersonEvent_Education", "EDUC"},
    {17, "_PersonEvent_Emigration", "EMIG"},       {18, "_PersonEvent_FirstCommunion", "FCOM"},
    {19, "_PersonEvent_GenericEvent", "EVEN"},     {20, "_PersonEvent_Graduation", "GRAD"},
    {21, "_PersonEvent_Illness", "ILL"},           {22, "_PersonEvent_Immigration", "IMMI"},
    {23, "_PersonEvent_LDSBaptism", "BAPL"},       {24, "_PersonEvent_LDSChildSealing", "SLGC"},
    {25, "_PersonEvent_LDSConfirmation", "CONL"},  {26, "_PersonEvent_LDSEndowment", "ENDL"},
    {27, "_PersonEvent_LDSInitiatory", "WAC"},     {28, "_PersonEvent_MillitaryService", "MISE"},
    {29, "_PersonEvent_Miscarriage", "MISC"},      {30, "_PersonEvent_Mission", "MISS"},
    {33, "_PersonEvent_Naturalization", "NATU"},   {34, "_PersonEvent_NobilityTypeTitle", "TITL"},
    {35, "_PersonEvent_Occupation", "OCCU"},       {36, "_PersonEvent_Ordination", "ORDN"},
    {39, "_PersonEvent_Probate", "PROB"},          {40, "_PersonEvent_Religion", "RELI"},
    {41, "_PersonEvent_Residence", "RESI"},        {42, "_PersonEvent_Retirement", "RETI"},
    {44, "_PersonEvent_Will", "WILL"},             {45, "_PersonEvent_NickName", "NICK"},
    {46, "_PersonEvent_FosterChild", "_FCH"},
};

// Numbers run from 0 to 13 without a gap and overlap those of the person events, so a stored
// number means something only together with its class. CENS and EVEN likewise occur in both
// tables.
const KindRow familyEvents[] = {
    {0, "_FamilyEvent_Marriage", "MARR"},          {1, "_FamilyEvent_Divorced", "DIV"},
    {2, "_FamilyEvent_Annuled", "ANUL"},           {3, "_FamilyEvent_Bann", "MARB"},
    {4, "_FamilyEvent_Contract", "MARC"},          {5, "_FamilyEvent_License", "MARL"},
    {6, "_FamilyEvent_Settlement", "MARS"},        {7, "_FamilyEvent_LDSSpouseSealing", "SLGS"},
    {8, "_FamilyEvent_OtherEvent", "EVEN"},        {9, "_FamilyEvent_Engagement", "ENGA"},
    {10, "_FamilyEvent_Divorce_Filing", "DIVF"},   {11, "_FamilyEvent_Census", "CENS"},
    {12, "_FamilyEvent_Partnership", "_PRS"},      {13, "_FamilyEvent_Separation", "_SEP"},
};

// Numbers run from 0 to 12 without a gap. The row count itself is compared with the model's
// dictionary, so a new fact needs a row here as well.
const KindRow personFacts[] = {
    {0, "_PersonFact_SocialSecurityNumber", "SSN"}, {1, "_PersonFact_CasteName", "CAST"},
    {2, "_PersonFact_PhysicalDescription", "DSCR"}, {3, "_PersonFact_NationalID", "IDNO"},
    {4, "_PersonFact_Possession", "PROP"},          {5, "_PersonFact_EyeColor", "EYES"},
    {6, "_PersonFact_Height", "HEIG"},              {7, "_PersonFact_Race", "RACE"},
    {8, "_PersonFact_SkinColor", "COLO"},           {9, "_PersonFact_Weight", "WEIG"},
    {10, "_PersonFact_NationalOrTribalOrigin", "NATI"}, {11, "_PersonFact_Email", "EMAI"},
    {12, "_PersonFact_Phone", "PHON"},
};

// Latin-1 is enough here because the keys, tags and language codes passed in are plain ASCII.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Kind has to be named by the caller, while N is deduced from the array reference; passing the
// table as a pointer would lose the row count needed at the end. For the row 9,
// _PersonEvent_Census, CENS, the number must give the key, the key must give both 9 and CENS, and
// CENS must lead back to the key.
template <typename Kind, size_t N>
void expectEventTable(const KindRow (&rows)[N])
{
    for (const KindRow& row : rows) {
        EXPECT_EQ(Kind::eventKeyForType(row.type), s(row.key)) << row.type;
        EXPECT_EQ(Kind::eventTypeForKey(s(row.key)), row.type) << row.key;
        EXPECT_EQ(Kind::gedcomTagForEventKey(s(row.key)), s(row.tag)) << row.key;
        // Holds for a whole table only while no two of its rows share a tag. Additional tags that
        // read onto an existing kind are therefore tested separately.
        EXPECT_EQ(Kind::eventKeyForGedcomTag(s(row.tag)), s(row.key)) << row.tag;
        EXPECT_EQ(Kind::eventKeyDictionary().value(row.type), s(row.key));
        // The default of -1 matters because 0 is a real type: without it, a missing key would
        // still pass for the row numbered 0.
        EXPECT_EQ(Kind::eventTypeDictionary().value(s(row.key), -1), row.type);
    }
    // No kind beyond the reference table.
    EXPECT_EQ(size_t(Kind::eventKeyDictionary().size()), N);
    // As each row was found above and the keys differ, an equal size leaves no room for an extra
    // entry in this direction either.
    EXPECT_EQ(size_t(Kind::eventTypeDictionary().size()), N);
}

TEST(EventKeys, PersonEventTableRoundTrips)
{
    expectEventTable<PersonEvent>(personEvents);
    // The numbers inside the range are the ones the table skips; 47 lies just past the last kind
    // and -1 below the first. A stored number of this sort must give a null string, not a
    // neighbour's key.
    for (int gap : {8, 31, 32, 37, 38, 43, 47, -1})
        EXPECT_TRUE(PersonEvent::eventKeyForType(gap).isNull()) << gap;
}

TEST(EventKeys, FamilyEventTableRoundTrips)
{
    expectEventTable<FamilyEvent>(familyEvents);
    // 14 is the first number past the last family event.
    EXPECT_TRUE(FamilyEvent::eventKeyForType(14).isNull());
}

// Spelled out instead of using the template, because the fact classes name their lookups
// factKeyForType and so on rather than eventKeyForType.
TEST(EventKeys, PersonFactTableRoundTrips)
{
    for (const KindRow& row : personFacts) {
        EXPECT_EQ(PersonFact::factKeyForType(row.type), s(row.key));
        EXPECT_EQ(PersonFact::factTypeForKey(s(row.key)), row.type);
        EXPECT_EQ(PersonFact::gedcomTagForFactKey(s(row.key)), s(row.tag));
        EXPECT_EQ(PersonFact::factKeyForGedcomTag(s(row.tag)), s(row.key));
    }
    EXPECT_EQ(size_t(PersonFact::factKeyDictionary().size()), std::size(personFacts));
    EXPECT_TRUE(PersonFact::factKeyForType(13).isNull());
    // An unknown key gives 0, which is also the number of _PersonFact_SocialSecurityNumber. The
    // number alone can't tell a caller whether the lookup missed.
    EXPECT_EQ(PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Unknown")), 0);
    // Facts have no cross-reference test, but "@X@" is no tag of the table either.
    EXPECT_TRUE(PersonFact::factKeyForGedcomTag(QStringLiteral("@F1@")).isNull());
    // The base class has no kinds of its own: 0 is a valid number for PersonFact but gives null
    // when asked of Fact.
    EXPECT_TRUE(Fact::factKeyForType(0).isNull());
}

TEST(EventKeys, UnknownAndSpecialTags)
{
    // As with facts, a miss gives 0, here also the number of _PersonEvent_Adoption. Code that must
    // tell the two apart can ask eventTypeDictionary with a default of its own, as the table check
    // does.
    EXPECT_EQ(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Unknown")), 0);
    EXPECT_EQ(PersonEvent::eventTypeForKey(QString()), 0);
    // A key of the other class counts as unknown: PersonEvent would answer 5 for birth, while
    // FamilyEvent falls back to 0.
    EXPECT_EQ(FamilyEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth")), 0);

    // Extra tags read onto other kinds, which write their own tag.
    EXPECT_EQ(PersonEvent::eventKeyForGedcomTag(QStringLiteral("LIVP")), QStringLiteral("_PersonEvent_Residence"));
    EXPECT_EQ(PersonEvent::gedcomTagForEventKey(QStringLiteral("_PersonEvent_Residence")), QStringLiteral("RESI"));
    EXPECT_EQ(PersonEvent::eventKeyForGedcomTag(QStringLiteral("LDSB")), QStringLiteral("_PersonEvent_LDSBaptism"));
    EXPECT_EQ(PersonEvent::gedcomTagForEventKey(QStringLiteral("_PersonEvent_LDSBaptism")), QStringLiteral("BAPL"));
    // Ordination's older tag reads as it; GEDCOM 5.5.1's is written.
    EXPECT_EQ(PersonEvent::eventKeyForGedcomTag(QStringLiteral("ORDI")), QStringLiteral("_PersonEvent_Ordination"));
    // The additional tags belong to the person events alone, so a family lookup finds nothing for
    // LIVP.
    EXPECT_TRUE(FamilyEvent::eventKeyForGedcomTag(QStringLiteral("LIVP")).isNull());

    // A leading @ marks a GEDCOM cross-reference, so it gives null even when a known tag follows.
    // The lookup is also case-sensitive: BIRT is found, birt is not.
    EXPECT_TRUE(PersonEvent::eventKeyForGedcomTag(QStringLiteral("@BIRT")).isNull());
    EXPECT_TRUE(FamilyEvent::eventKeyForGedcomTag(QStringLiteral("@I1@")).isNull());
    EXPECT_TRUE(PersonEvent::eventKeyForGedcomTag(QStringLiteral("birt")).isNull());

    // Shared tags name the kind of the class asked.
    EXPECT_EQ(PersonEvent::eventKeyForGedcomTag(QStringLiteral("CENS")), QStringLiteral("_PersonEvent_Census"));
    EXPECT_EQ(FamilyEvent::eventKeyForGedcomTag(QStringLiteral("CENS")), QStringLiteral("_FamilyEvent_Census"));
    EXPECT_EQ(PersonEvent::eventKeyForGedcomTag(QStringLiteral("EVEN")), QStringLiteral("_PersonEvent_GenericEvent"));
    EXPECT_EQ(FamilyEvent::eventKeyForGedcomTag(QStringLiteral("EVEN")), QStringLiteral("_FamilyEvent_OtherEvent"));

    // Event itself knows no kinds, so a tag has to be looked up through PersonEvent or
    // FamilyEvent.
    EXPECT_TRUE(Event::eventKeyForGedcomTag(QStringLiteral("BIRT")).isNull());
    EXPECT_TRUE(Event::eventKeyDictionary().isEmpty());
}

// The order of each list is pinned along with its content, so inserting or moving a status fails
// even when the set stays the same.
TEST(EventKeys, LDSStatusLists)
{
    const QStringList a = PersonEvent::statusKeysForLDSEvent(QStringLiteral("_PersonEvent_LDSEndowment"));
    // Stops the test on a wrong size, since at(8) below must not be called on a shorter list.
    ASSERT_EQ(a.size(), 9);
    EXPECT_EQ(a.at(0), QStringLiteral("_LDSEventStatus_Child"));
    EXPECT_EQ(a.at(3), QStringLiteral("_LDSEventStatus_Infant"));
    EXPECT_EQ(a.at(8), QStringLiteral("_LDSEventStatus_Uncleared"));
    // Together with the endowment, four person kinds share one list; comparing whole lists covers
    // their order too.
    for (const char* key : {"_PersonEvent_LDSBaptism", "_PersonEvent_LDSConfirmation", "_PersonEvent_LDSInitiatory"})
        EXPECT_EQ(PersonEvent::statusKeysForLDSEvent(s(key)), a) << key;

    const QStringList b = PersonEvent::statusKeysForLDSEvent(QStringLiteral("_PersonEvent_LDSChildSealing"));
    ASSERT_EQ(b.size(), 9);
    // indexOf gives -1 for a missing key, so one comparison checks both presence and position.
    EXPECT_EQ(b.indexOf(QStringLiteral("_LDSEventStatus_BIC")), 0);
    EXPECT_EQ(b.indexOf(QStringLiteral("_LDSEventStatus_DNS")), 3);

    const QStringList c = FamilyEvent::statusKeysForLDSEvent(QStringLiteral("_FamilyEvent_LDSSpouseSealing"));
    ASSERT_EQ(c.size(), 9);
    EXPECT_EQ(c.at(0), QStringLiteral("_LDSEventStatus_Canceled"));
    EXPECT_EQ(c.at(4), QStringLiteral("_LDSEventStatus_DNS/CAN"));
    EXPECT_EQ(c.at(6), QStringLiteral("_LDSEventStatus_Pre1970"));

    // An event that is no LDS event gets an empty list, not a general one.
    EXPECT_TRUE(PersonEvent::statusKeysForLDSEvent(QStringLiteral("_PersonEvent_Birth")).isEmpty());
    EXPECT_TRUE(PersonEvent::eventKeyIsLDSEvent(QStringLiteral("_PersonEvent_LDSInitiatory")));
    // Each class recognises only its own keys: the spouse sealing is an LDS event for FamilyEvent
    // but not for PersonEvent.
    EXPECT_FALSE(PersonEvent::eventKeyIsLDSEvent(QStringLiteral("_FamilyEvent_LDSSpouseSealing")));
    EXPECT_TRUE(FamilyEvent::eventKeyIsLDSEvent(QStringLiteral("_FamilyEvent_LDSSpouseSealing")));
    EXPECT_FALSE(FamilyEvent::eventKeyIsLDSEvent(QStringLiteral("_FamilyEvent_Marriage")));
}

TEST(EventKeys, LDSStatusGedcomValues)
{
    // Unlike the kinds, the status values are looked up on Event itself. They can't be derived by
    // upper-casing the end of the key, as _LDSEventStatus_Pre1970 becomes PRE-1970 with a hyphen.
    const char* pairs[][2] = {
        {"_LDSEventStatus_Child", "CHILD"},         {"_LDSEventStatus_Cleared", "CLEARED"},
        {"_LDSEventStatus_Completed", "COMPLETED"}, {"_LDSEventStatus_Infant", "INFANT"},
        {"_LDSEventStatus_Qualified", "QUALIFIED"}, {"_LDSEventStatus_Pre1970", "PRE-1970"},
        {"_LDSEventStatus_Stillborn", "STILLBORN"}, {"_LDSEventStatus_Submitted", "SUBMITTED"},
        {"_LDSEventStatus_Uncleared", "UNCLEARED"}, {"_LDSEventStatus_BIC", "BIC"},
        {"_LDSEventStatus_DNS", "DNS"},             {"_LDSEventStatus_DNS/CAN", "DNS/CAN"},
    };
    for (const auto& pair : pairs) {
        EXPECT_EQ(Event::gedcomTagForStatusKey(s(pair[0])), s(pair[1]));
        EXPECT_EQ(Event::statusKeyForGedcomTag(s(pair[1])), s(pair[0]));
    }
    // Status values match by exact case: STILLBORN is found, Stillborn is not.
    EXPECT_TRUE(Event::statusKeyForGedcomTag(QStringLiteral("Stillborn")).isNull());
    // This status leads the spouse sealing list but has no GEDCOM value in either direction, so
    // code that writes statuses must be ready for a null string.
    EXPECT_TRUE(Event::gedcomTagForStatusKey(QStringLiteral("_LDSEventStatus_Canceled")).isNull());
    EXPECT_TRUE(Event::statusKeyForGedcomTag(QStringLiteral("CANCELED")).isNull());
}

// A kind added to the tables needs a name in both languages before this passes. Events of persons
// and families share EventStrings, while facts have FactStrings.
TEST(EventKeys, EveryKindHasEnglishAndGermanNames)
{
    for (const char* language : {"en", "de"}) {
        for (const KindRow& row : personEvents)
            EXPECT_TRUE(StringTables::hasKey(s(row.key), QStringLiteral("EventStrings"), QStringLiteral("GenorraCore"), s(language)))
                << language << ' ' << row.key;
        for (const KindRow& row : familyEvents)
            EXPECT_TRUE(StringTables::hasKey(s(row.key), QStringLiteral("EventStrings"), QStringLiteral("GenorraCore"), s(language)))
                << language << ' ' << row.key;
        for (const KindRow& row : personFacts)
            EXPECT_TRUE(StringTables::hasKey(s(row.key), QStringLiteral("FactStrings"), QStringLiteral("GenorraCore"), s(language)))
                << language << ' ' << row.key;
    }
    // The language setting outlives the test, which is why the German checks are followed by a
    // switch to English.
    StringTables::setCurrentLanguage(QStringLiteral("de"));
    EXPECT_EQ(Event::localizedStringForEventKey(QStringLiteral("_PersonEvent_Birth")), QStringLiteral("Geburt"));
    EXPECT_EQ(Fact::localizedStringForFactKey(QStringLiteral("_PersonFact_Phone")), QStringLiteral("Telefon"));
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    EXPECT_EQ(Event::localizedStringForEventKey(QStringLiteral("_FamilyEvent_Marriage")), QStringLiteral("Marriage"));
    // A key without a string comes back unchanged instead of empty, so an unknown event still
    // shows some text.
    EXPECT_EQ(Event::localizedStringForEventKey(QStringLiteral("_PersonEvent_Unknown")),
              QStringLiteral("_PersonEvent_Unknown"));
}

} // namespace
