/*
 * Translates GEDCOM tag texts to GedcomTag values and back. One constant list feeds both
 * directions: a hash from the packed text to the tag, and an array from a small slot number to the
 * text. Both are filled once, when a lookup first needs them, and only read afterwards. A text
 * without an entry gives GedcomTag_UNKNOWN, and a value without one gives an empty string.
 */
#include "gedcom/GedcomImporter.h"

#include <QHash>

#include <array>
#include <mutex>

namespace {

struct TagEntry
{
    const char* text;
    GedcomTag tag;
};

constexpr TagEntry kTags[] = {
    {"HEAD", GedcomTag_HEAD}, {"VERS", GedcomTag_VERS}, {"CORP", GedcomTag_CORP},
    {"INDI", GedcomTag_INDI}, {"NAME", GedcomTag_NAME}, {"ALIA", GedcomTag_ALIA}, {"TYPE", GedcomTag_TYPE},
    {"GIVN", GedcomTag_GIVN}, {"SURN", GedcomTag_SURN}, {"SPFX", GedcomTag_SPFX}, {"NPFX", GedcomTag_NPFX},
    {"NSFX", GedcomTag_NSFX}, {"TITL", GedcomTag_TITL}, {"SEX", GedcomTag_SEX}, {"_FID", GedcomTag__FID},
    {"_FSV", GedcomTag__FSV}, {"RFN", GedcomTag_RFN}, {"RIN", GedcomTag_RIN}, {"HUSB", GedcomTag_HUSB},
    {"WIFE", GedcomTag_WIFE}, {"CHIL", GedcomTag_CHIL}, {"PEDI", GedcomTag_PEDI}, {"DATE", GedcomTag_DATE},
    {"TIME", GedcomTag_TIME}, {"PLAC", GedcomTag_PLAC}, {"TEMP", GedcomTag_TEMP}, {"STAT", GedcomTag_STAT},
    {"_COR", GedcomTag__COR}, {"CAUS", GedcomTag_CAUS}, {"ADDR", GedcomTag_ADDR}, {"_COU", GedcomTag__COU},
    {"_PLC", GedcomTag__PLC}, {"AGE", GedcomTag_AGE}, {"_LOD", GedcomTag__LOD}, {"_LOM", GedcomTag__LOM},
    {"_LOS", GedcomTag__LOS}, {"_LON", GedcomTag__LON}, {"_LAD", GedcomTag__LAD}, {"_LAM", GedcomTag__LAM},
    {"_LAS", GedcomTag__LAS}, {"_LAN", GedcomTag__LAN}, {"NOTE", GedcomTag_NOTE}, {"SOUR", GedcomTag_SOUR},
    {"ABBR", GedcomTag_ABBR}, {"AUTH", GedcomTag_AUTH}, {"AGNC", GedcomTag_AGNC}, {"PUBL", GedcomTag_PUBL},
    {"TEXT", GedcomTag_TEXT}, {"REFN", GedcomTag_REFN}, {"PAGE", GedcomTag_PAGE}, {"QUAY", GedcomTag_QUAY},
    {"OBJE", GedcomTag_OBJE}, {"RECT", GedcomTag_RECT}, {"FILE", GedcomTag_FILE}, {"FORM", GedcomTag_FORM},
    {"URL", GedcomTag_URL}, {"_BKM", GedcomTag__BKM}, {"LABL", GedcomTag_LABL}, {"COLR", GedcomTag_COLR},
    {"CHAN", GedcomTag_CHAN}, {"CREA", GedcomTag_CREA}, {"CONC", GedcomTag_CONC}, {"CONT", GedcomTag_CONT},
    {"_MARNM", GedcomTag__MARNM},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(kTags) / sizeof(kTags[0]) == 64);

// Tag texts are short ASCII words; packed into one integer they are looked up without building a
// string per line. 0 for texts that cannot be tags (empty, longer than 8, not ASCII).
quint64 packedTag(QStringView text)
{
    // Each character takes 8 of the key's 64 bits, so a ninth would push the first one out.
    if (text.isEmpty() || text.size() > 8)
        return 0;
    quint64 key = 0;
    for (QChar c : text) {
        // A leading NUL would add nothing to the key and make the text equal to a shorter one.
        // "SEX" packs to 0x534558.
        if (c.unicode() == 0 || c.unicode() > 0x7F)
            return 0;
        key = (key << 8) | c.unicode();
    }
    return key;
}

struct TagMapping
{
    QHash<quint64, GedcomTag> byText;
    std::array<QString, 256> textByValue;   // index: value - 50 (HEAD...CORP) or value - 100 + 3
};

TagMapping* s_mapping = nullptr;
std::once_flag s_mappingOnce;

// Maps the two separate ranges of enum values onto one run of array slots: HEAD gets 0 and INDI
// gets 3. Other values give -1, which must be checked before it is used as an index.
int slotForTag(GedcomTag tag)
{
    if (tag >= GedcomTag_HEAD && tag <= GedcomTag_CORP)
        return tag - GedcomTag_HEAD;
    if (tag >= GedcomTag_INDI && tag <= GedcomTag__MARNM)
        return tag - GedcomTag_INDI + 3;
    return -1;
}

const TagMapping& mapping()
{
    GedcomImporter::buildGecomTagMapping();
    return *s_mapping;
}

} // namespace

void GedcomImporter::buildGecomTagMapping()
{
    // Threads that arrive during the first call wait until it is done, so none sees a half-filled
    // table. The pointer is set last, to a static object that lives until the program ends.
    std::call_once(s_mappingOnce, [] {
        static TagMapping m;
        for (const TagEntry& e : kTags) {
            m.byText.insert(packedTag(QString::fromLatin1(e.text)), e.tag);
            // The slot is not checked here, so every tag in the list has to lie in one of the two
            // ranges of slotForTag.
            m.textByValue[std::size_t(slotForTag(e.tag))] = QString::fromLatin1(e.text);
        }
        s_mapping = &m;
    });
}

GedcomTag GedcomImporter::gedcomTagForTagString(QStringView tag)
{
    const quint64 key = packedTag(tag);
    // Key 0 stands for a text that cannot be a tag, so it is answered without touching the table.
    if (key == 0)
        return GedcomTag_UNKNOWN;
    return mapping().byText.value(key, GedcomTag_UNKNOWN);
}

QString GedcomImporter::tagStringForGedcomTag(GedcomTag tag)
{
    const int slot = slotForTag(tag);
    if (slot < 0)
        return {};
    return mapping().textByValue[std::size_t(slot)];
}
