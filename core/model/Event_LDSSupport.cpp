#include "model/Event.h"

#include "foundation/StringTables.h"

namespace {

struct StatusTable
{
    QHash<QString, QString> tagForKey;
    QHash<QString, QString> keyForTag;

    StatusTable()
    {
        // "_LDSEventStatus_Canceled" has no GEDCOM value on purpose: it is written without a line.
        static const char* const pairs[][2] = {
            {"_LDSEventStatus_Child", "CHILD"},         {"_LDSEventStatus_Cleared", "CLEARED"},
            {"_LDSEventStatus_Completed", "COMPLETED"}, {"_LDSEventStatus_Infant", "INFANT"},
            {"_LDSEventStatus_Qualified", "QUALIFIED"}, {"_LDSEventStatus_Pre1970", "PRE-1970"},
            {"_LDSEventStatus_Stillborn", "STILLBORN"}, {"_LDSEventStatus_Submitted", "SUBMITTED"},
            {"_LDSEventStatus_Uncleared", "UNCLEARED"}, {"_LDSEventStatus_BIC", "BIC"},
            {"_LDSEventStatus_DNS", "DNS"},             {"_LDSEventStatus_DNS/CAN", "DNS/CAN"},
        };
        for (const auto& pair : pairs) {
            tagForKey.insert(QString::fromLatin1(pair[0]), QString::fromLatin1(pair[1]));
            keyForTag.insert(QString::fromLatin1(pair[1]), QString::fromLatin1(pair[0]));
        }
    }
};

const StatusTable& statusTable()
{
    static const StatusTable table;
    return table;
}

} // namespace

QString Event::gedcomTagForStatusKey(const QString& statusKey)
{
    return statusTable().tagForKey.value(statusKey);
}

QString Event::statusKeyForGedcomTag(const QString& tag)
{
    return statusTable().keyForTag.value(tag);
}

QString Event::statusStringForLDSStatusKey(const QString& statusKey)
{
    if (statusKey.isEmpty())
        return {};
    return StringTables::localizedString(statusKey, QStringLiteral("Localizable"), QStringLiteral("Genorra"));
}
