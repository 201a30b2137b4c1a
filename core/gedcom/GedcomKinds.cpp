#include "gedcom/GedcomKinds.h"

#include <QHash>

namespace {

struct Kind
{
    const char16_t* tag;
    const char16_t* type;
};

// English names, so that a file reads the same whatever the writer's language; other programs
// show them as the event's or fact's type.
constexpr Kind kinds[] = {
    {u"CIRC", u"Circumcision"},  {u"DEED", u"Deed"},           {u"ILL", u"Illness"},
    {u"WAC", u"LDS Initiatory"}, {u"MISE", u"Military Service"}, {u"MISC", u"Miscarriage"},
    {u"MISS", u"Mission"},       {u"NOBI", u"Nobility Title"},  {u"ORDI", u"Ordination"},
    {u"NICK", u"Nickname"},      {u"EYES", u"Eye Color"},       {u"HEIG", u"Height"},
    {u"RACE", u"Race"},          {u"COLO", u"Skin Color"},      {u"WEIG", u"Weight"},
};

} // namespace

namespace GedcomKinds {

QString typeForTag(const QString& tag)
{
    for (const Kind& kind : kinds)
        if (tag == QStringView(kind.tag))
            return QString::fromUtf16(kind.type);
    return {};
}

QString tagForType(const QString& type)
{
    const QString wanted = type.trimmed();
    for (const Kind& kind : kinds)
        if (wanted.compare(QStringView(kind.type), Qt::CaseInsensitive) == 0 || wanted == QStringView(kind.tag))
            return QString::fromUtf16(kind.tag);
    return {};
}

} // namespace GedcomKinds
