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

namespace {

// The word each of our name kinds is written as, in the order of the kinds; readers that know the
// standard words get them, the rest keep a word they can show.
constexpr const char16_t* nameTypeWords[] = {u"maiden", u"artist", u"aka", u"married", u"double-barrelled", u"family",
                                             u"variation"};

} // namespace

QString GedcomKinds::wordForNameType(int type)
{
    if (type < 0 || type >= int(std::size(nameTypeWords)))
        return {};
    return QString::fromUtf16(nameTypeWords[type]);
}

int GedcomKinds::nameTypeForWord(const QString& word)
{
    const QString lower = word.trimmed().toLower();
    // A birth name is the name before any marriage.
    if (lower == QLatin1String("birth"))
        return 0;
    for (int type = 0; type < int(std::size(nameTypeWords)); ++type)
        if (lower == QStringView(nameTypeWords[type]))
            return type;
    return -1;
}

bool GedcomKinds::isSurnameParticle(const QString& prefix)
{
    const QString trimmed = prefix.trimmed();
    return !trimmed.isEmpty() && trimmed.front().isLower();
}
