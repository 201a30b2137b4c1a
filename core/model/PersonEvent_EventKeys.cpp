#include "model/PersonEvent.h"

#include "model/KeyTable_p.h"

namespace {

// Stored data: the numbers 8, 31, 32, 37, 38 and 43 name no kind and must stay free.
const KeyTable& table()
{
    static const KeyTable t{
        {0, "_PersonEvent_Adoption", "ADOP"},
        {1, "_PersonEvent_AdultChristening", "CHRA"},
        {2, "_PersonEvent_Baptism", "BAPM"},
        {3, "_PersonEvent_BarMitzvah", "BARM"},
        {4, "_PersonEvent_BasMitzvah", "BASM"},
        {5, "_PersonEvent_Birth", "BIRT"},
        {6, "_PersonEvent_Blessing", "BLES"},
        {7, "_PersonEvent_Burial", "BURI"},
        {9, "_PersonEvent_Census", "CENS"},
        {10, "_PersonEvent_Christening", "CHR"},
        {11, "_PersonEvent_Circumcision", "CIRC"},
        {12, "_PersonEvent_Cremation", "CREM"},
        {13, "_PersonEvent_Confirmation", "CONF"},
        {14, "_PersonEvent_Death", "DEAT"},
        {15, "_PersonEvent_Deed", "DEED"},
        {16, "_PersonEvent_Education", "EDUC"},
        {17, "_PersonEvent_Emigration", "EMIG"},
        {18, "_PersonEvent_FirstCommunion", "FCOM"},
        {19, "_PersonEvent_GenericEvent", "EVEN"},
        {20, "_PersonEvent_Graduation", "GRAD"},
        {21, "_PersonEvent_Illness", "ILL"},
        {22, "_PersonEvent_Immigration", "IMMI"},
        {23, "_PersonEvent_LDSBaptism", "BAPL"},
        {24, "_PersonEvent_LDSChildSealing", "SLGC"},
        {25, "_PersonEvent_LDSConfirmation", "CONL"},
        {26, "_PersonEvent_LDSEndowment", "ENDL"},
        {27, "_PersonEvent_LDSInitiatory", "WAC"},
        {28, "_PersonEvent_MillitaryService", "MISE"},
        {29, "_PersonEvent_Miscarriage", "MISC"},
        {30, "_PersonEvent_Mission", "MISS"},
        {33, "_PersonEvent_Naturalization", "NATU"},
        {34, "_PersonEvent_NobilityTypeTitle", "TITL"},
        {35, "_PersonEvent_Occupation", "OCCU"},
        {36, "_PersonEvent_Ordination", "ORDN"},
        {39, "_PersonEvent_Probate", "PROB"},
        {40, "_PersonEvent_Religion", "RELI"},
        {41, "_PersonEvent_Residence", "RESI"},
        {42, "_PersonEvent_Retirement", "RETI"},
        {44, "_PersonEvent_Will", "WILL"},
        {45, "_PersonEvent_NickName", "NICK"},
        {46, "_PersonEvent_FosterChild", "_FCH"},
    };
    return t;
}

// Older files use these tags; they are read but never written.
const QHash<QString, QString>& extraTagsOnRead()
{
    static const QHash<QString, QString> extra{
        {QStringLiteral("LDSB"), QStringLiteral("_PersonEvent_LDSBaptism")},
        {QStringLiteral("LIVP"), QStringLiteral("_PersonEvent_Residence")},
        {QStringLiteral("NOBI"), QStringLiteral("_PersonEvent_NobilityTypeTitle")},
        {QStringLiteral("ORDI"), QStringLiteral("_PersonEvent_Ordination")},
    };
    return extra;
}

QStringList ldsListA()
{
    return {QStringLiteral("_LDSEventStatus_Child"),     QStringLiteral("_LDSEventStatus_Cleared"),
            QStringLiteral("_LDSEventStatus_Completed"), QStringLiteral("_LDSEventStatus_Infant"),
            QStringLiteral("_LDSEventStatus_Qualified"), QStringLiteral("_LDSEventStatus_Pre1970"),
            QStringLiteral("_LDSEventStatus_Stillborn"), QStringLiteral("_LDSEventStatus_Submitted"),
            QStringLiteral("_LDSEventStatus_Uncleared")};
}

QStringList ldsListB()
{
    return {QStringLiteral("_LDSEventStatus_BIC"),       QStringLiteral("_LDSEventStatus_Cleared"),
            QStringLiteral("_LDSEventStatus_Completed"), QStringLiteral("_LDSEventStatus_DNS"),
            QStringLiteral("_LDSEventStatus_Qualified"), QStringLiteral("_LDSEventStatus_Pre1970"),
            QStringLiteral("_LDSEventStatus_Stillborn"), QStringLiteral("_LDSEventStatus_Submitted"),
            QStringLiteral("_LDSEventStatus_Uncleared")};
}

} // namespace

const QMap<int, QString>& PersonEvent::eventKeyDictionary()
{
    return table().keyForType;
}

const QHash<QString, int>& PersonEvent::eventTypeDictionary()
{
    return table().typeForKey;
}

int PersonEvent::eventTypeForKey(const QString& key)
{
    const auto it = table().typeForKey.constFind(key);
    return it != table().typeForKey.cend() ? it.value() : Event::eventTypeForKey(key);
}

QString PersonEvent::eventKeyForType(int type)
{
    const auto it = table().keyForType.constFind(type);
    return it != table().keyForType.cend() ? it.value() : Event::eventKeyForType(type);
}

bool PersonEvent::eventKeyIsLDSEvent(const QString& key)
{
    return !statusKeysForLDSEvent(key).isEmpty();
}

QStringList PersonEvent::statusKeysForLDSEvent(const QString& key)
{
    if (key == QLatin1String("_PersonEvent_LDSBaptism") || key == QLatin1String("_PersonEvent_LDSConfirmation")
        || key == QLatin1String("_PersonEvent_LDSEndowment") || key == QLatin1String("_PersonEvent_LDSInitiatory"))
        return ldsListA();
    if (key == QLatin1String("_PersonEvent_LDSChildSealing"))
        return ldsListB();
    return Event::statusKeysForLDSEvent(key);
}

QString PersonEvent::eventKeyForGedcomTag(const QString& tag)
{
    if (tag.startsWith(QLatin1Char('@')))
        return {};
    if (const auto it = table().keyForTag.constFind(tag); it != table().keyForTag.cend())
        return it.value();
    if (const auto it = extraTagsOnRead().constFind(tag); it != extraTagsOnRead().cend())
        return it.value();
    return Event::eventKeyForGedcomTag(tag);
}

QString PersonEvent::gedcomTagForEventKey(const QString& key)
{
    const auto it = table().tagForKey.constFind(key);
    return it != table().tagForKey.cend() ? it.value() : Event::gedcomTagForEventKey(key);
}
