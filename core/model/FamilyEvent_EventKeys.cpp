/*
 * Translates between the stored type numbers, event keys and GEDCOM tags of family events. One
 * constant table holds the three columns, and each lookup tries it first and then hands unknown
 * values to the Event base class. The status lists for LDS events are kept apart from the table
 * and also decide which keys count as LDS events.
 */
#include "model/FamilyEvent.h"

#include "model/KeyTable_p.h"

namespace {

// Built once, on the first call, and kept until the program ends, which is why the dictionaries
// can be returned by reference. Each row links number, key and tag: 0, "_FamilyEvent_Marriage" and
// "MARR" lead to one another. A new kind needs a number, key and tag not yet used here.
const KeyTable& table()
{
    static const KeyTable t{
        {0, "_FamilyEvent_Marriage", "MARR"},
        {1, "_FamilyEvent_Divorced", "DIV"},
        {2, "_FamilyEvent_Annuled", "ANUL"},
        {3, "_FamilyEvent_Bann", "MARB"},
        {4, "_FamilyEvent_Contract", "MARC"},
        {5, "_FamilyEvent_License", "MARL"},
        {6, "_FamilyEvent_Settlement", "MARS"},
        {7, "_FamilyEvent_LDSSpouseSealing", "SLGS"},
        {8, "_FamilyEvent_OtherEvent", "EVEN"},
        {9, "_FamilyEvent_Engagement", "ENGA"},
        {10, "_FamilyEvent_Divorce_Filing", "DIVF"},
        {11, "_FamilyEvent_Census", "CENS"},
        {12, "_FamilyEvent_Partnership", "_PRS"},
        {13, "_FamilyEvent_Separation", "_SEP"},
    };
    return t;
}

} // namespace

const QMap<int, QString>& FamilyEvent::eventKeyDictionary()
{
    return table().keyForType;
}

const QHash<QString, int>& FamilyEvent::eventTypeDictionary()
{
    return table().typeForKey;
}

int FamilyEvent::eventTypeForKey(const QString& key)
{
    const auto it = table().typeForKey.constFind(key);
    return it != table().typeForKey.cend() ? it.value() : Event::eventTypeForKey(key);
}

QString FamilyEvent::eventKeyForType(int type)
{
    const auto it = table().keyForType.constFind(type);
    return it != table().keyForType.cend() ? it.value() : Event::eventKeyForType(type);
}

// Derived from the status list, so a key with at least one status is an LDS event; adding a list
// for another key changes this answer too.
bool FamilyEvent::eventKeyIsLDSEvent(const QString& key)
{
    return !statusKeysForLDSEvent(key).isEmpty();
}

QStringList FamilyEvent::statusKeysForLDSEvent(const QString& key)
{
    if (key == QLatin1String("_FamilyEvent_LDSSpouseSealing"))
        return {QStringLiteral("_LDSEventStatus_Canceled"),  QStringLiteral("_LDSEventStatus_Cleared"),
                QStringLiteral("_LDSEventStatus_Completed"), QStringLiteral("_LDSEventStatus_DNS"),
                QStringLiteral("_LDSEventStatus_DNS/CAN"),   QStringLiteral("_LDSEventStatus_Qualified"),
                QStringLiteral("_LDSEventStatus_Pre1970"),   QStringLiteral("_LDSEventStatus_Submitted"),
                QStringLiteral("_LDSEventStatus_Uncleared")};
    return Event::statusKeysForLDSEvent(key);
}

QString FamilyEvent::eventKeyForGedcomTag(const QString& tag)
{
    // Cross-references are turned away before both lookups, so the base class never sees them from
    // here.
    if (tag.startsWith(QLatin1Char('@')))
        return {};
    const auto it = table().keyForTag.constFind(tag);
    return it != table().keyForTag.cend() ? it.value() : Event::eventKeyForGedcomTag(tag);
}

QString FamilyEvent::gedcomTagForEventKey(const QString& key)
{
    const auto it = table().tagForKey.constFind(key);
    return it != table().tagForKey.cend() ? it.value() : Event::gedcomTagForEventKey(key);
}
