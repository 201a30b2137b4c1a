#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "foundation/FreeMemory.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QUrl>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

namespace {

const QString Persons = QStringLiteral("persons");
const QString Families = QStringLiteral("families");
const QString Places = QStringLiteral("places");
const QString Sources = QStringLiteral("sources");
const QString Media = QStringLiteral("media");

const QList<WebSiteSection>& sections()
{
    static const QList<WebSiteSection> all = {
        {Persons, QStringLiteral("/persons"), QStringLiteral("persons"), QStringLiteral("personlist.html"),
         QStringLiteral("persondetails.html"), QStringLiteral("person"), QStringLiteral("Person"),
         QStringLiteral("Unknown person"),
         {QStringLiteral("name"), QStringLiteral("birthdate"), QStringLiteral("birthplace"), QStringLiteral("deathdate"),
          QStringLiteral("deathplace")},
         {QStringLiteral("name"), QStringLiteral("birthdate"), QStringLiteral("birthplace"), QStringLiteral("deathdate"),
          QStringLiteral("deathplace")},
         11},
        {Families, QStringLiteral("/families"), QStringLiteral("families"), QStringLiteral("familylist.html"),
         QStringLiteral("familydetails.html"), QStringLiteral("family"), QStringLiteral("Family"),
         QStringLiteral("Unknown family"),
         {QStringLiteral("name"), QStringLiteral("husband"), QStringLiteral("wife")},
         {QStringLiteral("familyname"), QStringLiteral("husbandname"), QStringLiteral("wifename")},
         7},
        {Places, QStringLiteral("/places"), QStringLiteral("places"), QStringLiteral("placelist.html"),
         QStringLiteral("placedetails.html"), QStringLiteral("place"), QStringLiteral("Place"),
         QStringLiteral("Unknown place"),
         {QStringLiteral("name"), QStringLiteral("state"), QStringLiteral("country"), QStringLiteral("events")},
         {QStringLiteral("name"), QStringLiteral("state"), QStringLiteral("country"), QStringLiteral("events")},
         9},
        {Sources, QStringLiteral("/sources"), QStringLiteral("sources"), QStringLiteral("sourcelist.html"),
         QStringLiteral("sourcedetails.html"), QStringLiteral("source"), QStringLiteral("Source"),
         QStringLiteral("Unknown source"),
         {QStringLiteral("title"), QStringLiteral("date"), QStringLiteral("publication"), QStringLiteral("agency"),
          QStringLiteral("count")},
         {QStringLiteral("title"), QStringLiteral("date"), QStringLiteral("publication"), QStringLiteral("agency"),
          QStringLiteral("count")},
         11},
        {Media, QStringLiteral("/media"), QStringLiteral("medias"), QStringLiteral("media/list.html"),
         QStringLiteral("media/details.html"), QStringLiteral("media"), QStringLiteral("BaseMedia"),
         QStringLiteral("Unknown media"), {}, {}, 2},
    };
    return all;
}

// Digits only, below the all-pages marker; anything else is no page.
std::optional<qint64> pageIndexFromFileName(const QString& fileName)
{
    QString digits = fileName;
    if (digits.endsWith(QLatin1String(".html")))
        digits.chop(5);
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    for (QChar c : std::as_const(digits))
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return digits.toLongLong();
}

// "/" and blanks become "_", and so do control characters; at most 100 UTF-8 bytes of whole characters.
QString nameSegment(const QString& name)
{
    QString segment;
    segment.reserve(name.size());
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char32_t c = name[i].isHighSurrogate() && i + 1 < name.size()
            ? QChar::surrogateToUcs4(name[i], name[i + 1])
            : name[i].unicode();
        const int units = c > 0xffff ? 2 : 1;
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > 100)
            break;
        bytes += size;
        if (c == '/' || c == ' ' || c < 0x20 || c == 0x7f || QChar::isSpace(c))
            segment.append(QLatin1Char('_'));
        else
            segment.append(QStringView(name).mid(i, units));
        i += units - 1;
    }
    return segment;
}

// Pages reach their records in sort order, which in a large tree is all over memory. The records a
// few pages will show are asked for a level at a time (records, their texts, a family's partners and
// children, their texts) without waiting, so that their cache misses overlap instead of following one
// another while the template reads them. The helpers are always inlined: a function that only asks
// for memory returns nothing and changes nothing the compiler sees, and GCC dropped the calls.
[[gnu::always_inline]] inline void prefetchLines(const void* start, size_t size)
{
    const auto* bytes = static_cast<const char*>(start);
    for (size_t offset = 0; offset < size; offset += 64)
        __builtin_prefetch(bytes + offset);
}

[[gnu::always_inline]] inline void prefetchTexts(const WebSiteSectionData::Record& record)
{
    for (const QString* text : {&record.name, &record.path, &record.birthDate, &record.birthLocation,
                                &record.deathDate, &record.deathLocation, &record.searchText, &record.searchTitle}) {
        // Templates borrow the characters (WebSiteSectionData::Record::borrowed): the text's header,
        // with its count, is not read.
        if (!text->isNull())
            __builtin_prefetch(text->constData());
    }
}

// The `count` records from `start` of `order`, and the lines of as many after them (which needs no
// wait for any of them). A list's entry reads a family's partners only where their names are not in
// the family's own, and no children; a detail page reads them all (`details`).
void prefetchRecords(const WebSiteSectionData& data, const std::vector<int>& order, size_t start, size_t count,
                     bool details)
{
    if (start >= order.size())
        return;
    using Record = WebSiteSectionData::Record;
    count = std::min(count, order.size() - start);
    const size_t ahead = std::min(count, order.size() - start - count);
    for (size_t i = start + count; i < start + count + ahead; ++i)
        prefetchLines(&data.records[size_t(order[i])], sizeof(Record));
    QVarLengthArray<const Record*, 64> records;
    for (size_t i = start; i < start + count; ++i) {
        records.append(&data.records[size_t(order[i])]);
        prefetchLines(records.back(), sizeof(Record));
    }
    for (const Record* record : records) {
        prefetchTexts(*record);
        if (record->family)
            prefetchLines(record->family.get(), sizeof(Record::FamilyParts));
    }
    QVarLengthArray<const Record*, 64> members;
    for (const Record* record : records) {
        if (!record->family)
            continue;
        for (const auto* partner : {&record->family->husband, &record->family->wife})
            if (partner->record && (details || !partner->name))
                members.append(partner->record);
        if (details)
            __builtin_prefetch(record->family->children.data());
    }
    if (details)
        for (const Record* record : records)
            if (record->family)
                for (const auto& child : record->family->children)
                    members.append(child.first);
    for (const Record* member : members)
        prefetchLines(member, sizeof(Record));
    for (const Record* member : members)
        prefetchTexts(*member);
}

// Pages of at most so many entries have their records asked for a page ahead.
constexpr qsizetype ShortPage = 32;

} // namespace

// ---- Records

QVariant WebSiteSectionData::Record::borrowed(const QString& text)
{
    return text.isNull() ? QString() : QString::fromRawData(text.constData(), text.size());
}

QVariant WebSiteSectionData::Record::valueForKey(const QString& key) const
{
    if (family)
        return familyValueForKey(key);
    if (!personEntry)
        return info.value(key);
    const auto present = [](const QString& text) { return text.isEmpty() ? QVariant() : borrowed(text); };
    if (key == QLatin1String("name"))
        return borrowed(name);
    if (key == QLatin1String("birthDate"))
        return present(birthDate);
    if (key == QLatin1String("birthLocation"))
        return present(birthLocation);
    if (key == QLatin1String("deathDate"))
        return present(deathDate);
    if (key == QLatin1String("deathLocation"))
        return present(deathLocation);
    if (key == QLatin1String("virtualPath"))
        return present(path);
    return {};
}

QVariant WebSiteSectionData::Record::entry() const
{
    return personEntry || family ? TemplateValues::fromAccessor(static_cast<const TemplateValueAccessor*>(this))
                                 : QVariant(info);
}

void WebSiteSectionData::Record::setDetailPath(const QString& key, const QString& detailPath)
{
    if (!personEntry && !family)
        info.insert(key, detailPath);
}

void WebSiteSectionData::Record::packTexts()
{
    QString* const texts[] = {&name, &path, &birthDate, &deathDate, &searchText, &searchTitle};
    constexpr size_t Count = std::size(texts);
    // A text that shares its characters with an earlier one (the search texts are often the name)
    // takes the same slice.
    std::array<qsizetype, Count> offset;
    offset.fill(-1);
    qsizetype total = 0;
    for (size_t i = 0; i < Count; ++i) {
        if (texts[i]->isEmpty())
            continue;
        for (size_t j = 0; j < i && offset[i] < 0; ++j)
            if (offset[j] >= 0 && texts[j]->constData() == texts[i]->constData() && texts[j]->size() == texts[i]->size())
                offset[i] = offset[j];
        if (offset[i] < 0) {
            offset[i] = total;
            total += texts[i]->size() + 1; // each slice ends in a NUL, as Qt keeps its strings
        }
    }
    if (total == 0)
        return;
    QString block(total, Qt::Uninitialized);
    char16_t* const characters = block.data_ptr().data();
    for (size_t i = 0; i < Count; ++i) {
        if (offset[i] < 0)
            continue;
        std::copy_n(reinterpret_cast<const char16_t*>(texts[i]->constData()), texts[i]->size(), characters + offset[i]);
        characters[offset[i] + texts[i]->size()] = u'\0';
    }
    // Each slice holds a reference to the block, like any copy of a string: the block goes when the
    // last of them does, and writing to one copies it first.
    auto* header = block.data_ptr().d_ptr();
    for (size_t i = 0; i < Count; ++i) {
        if (offset[i] < 0)
            continue;
        const qsizetype size = texts[i]->size();
        header->ref();
        *texts[i] = QString(QString::DataPointer(header, characters + offset[i], size));
    }
    // A family's name is its partners' names ("husband / wife"): their entries read them from there.
    if (family) {
        for (auto* partner : {&family->husband, &family->wife}) {
            if (!partner->record)
                continue;
            const QString& own = partner->record->name;
            const qsizetype at = partner == &family->husband ? 0 : name.size() - own.size();
            if (own.isEmpty() || at < 0 || own.size() > name.size() || QStringView(name).sliced(at, own.size()) != own)
                continue;
            partner->name = name.constData() + at;
            partner->nameSize = own.size();
        }
    }
}

// ---- Sorting

int WebSiteSorting::compare(const QVariant& a, const QVariant& b)
{
    const bool aAbsent = a.isNull() || !a.isValid();
    const bool bAbsent = b.isNull() || !b.isValid();
    if (aAbsent || bAbsent)
        return aAbsent == bAbsent ? 0 : aAbsent ? -1 : 1;
    switch (a.typeId()) {
    case QMetaType::QString: {
        const int c = a.toString().compare(b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case QMetaType::QDateTime: {
        const qint64 x = a.toDateTime().toMSecsSinceEpoch();
        const qint64 y = b.toDateTime().toMSecsSinceEpoch();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    default: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    }
}

std::vector<int> WebSiteSorting::order(const WebSiteSectionData& data, int column, bool ascending,
                                       std::vector<int>* descending)
{
    const size_t count = data.records.size();
    std::vector<int> result(count);
    std::iota(result.begin(), result.end(), 0);
    const auto value = [&](size_t i) -> const QVariant& { return data.records[i].sortValues[size_t(column)]; };

    // The keys are read once: converting both values on every comparison cost more than the sort.
    // That needs every present value of one type; a mixed column is compared value by value.
    std::vector<char> absent(count);
    int type = QMetaType::UnknownType;
    bool mixed = false;
    for (size_t i = 0; i < count; ++i) {
        const QVariant& v = value(i);
        absent[i] = v.isNull() || !v.isValid();
        if (absent[i])
            continue;
        if (type == QMetaType::UnknownType)
            type = v.typeId();
        else if (v.typeId() != type)
            mixed = true;
    }
    const auto sign = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (mixed) {
        const auto compareAt = [&](int x, int y) { return compare(value(size_t(x)), value(size_t(y))); };
        std::stable_sort(result.begin(), result.end(), [&](int x, int y) {
            return ascending ? compareAt(x, y) < 0 : compareAt(y, x) < 0;
        });
        // Values of several types need not order the same both ways round: such a column is sorted anew.
        if (descending)
            *descending = order(data, column, false);
        return result;
    }

    // Each key is sorted beside its record's index: a merge then walks its entries in order, where
    // indexes into the keys sent every comparison somewhere else in a list of a million.
    const auto sorted = [&](auto entries, auto compareEntries) {
        std::stable_sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) {
            return ascending ? compareEntries(x, y) < 0 : compareEntries(y, x) < 0;
        });
        for (size_t i = 0; i < count; ++i)
            result[i] = entries[i].index;
        if (!descending)
            return;
        // Turned around, equal values keep the order they are stored in: each run of them is taken
        // from the end as it stands.
        descending->clear();
        descending->reserve(count);
        for (size_t end = count; end > 0;) {
            size_t start = end - 1;
            while (start > 0 && compareEntries(entries[end - 1], entries[start - 1]) == 0)
                --start;
            for (size_t k = start; k < end; ++k)
                descending->push_back(entries[k].index);
            end = start;
        }
    };
    const auto absentFirst = [](const auto& x, const auto& y, int* c) {
        if (!x.absent && !y.absent)
            return false;
        *c = x.absent == y.absent ? 0 : x.absent ? -1 : 1;
        return true;
    };
    const auto numbers = [&](auto keyOf) {
        struct Entry {
            decltype(keyOf(QVariant())) key {};
            int index = 0;
            bool absent = false;
        };
        std::vector<Entry> entries(count);
        for (size_t i = 0; i < count; ++i) {
            entries[i].index = int(i);
            entries[i].absent = absent[i];
            if (!absent[i])
                entries[i].key = keyOf(value(i));
        }
        sorted(std::move(entries), [&](const Entry& x, const Entry& y) {
            int c = 0;
            return absentFirst(x, y, &c) ? c : sign(x.key, y.key);
        });
    };
    if (type == QMetaType::QString) {
        // The texts where they are: a copy would write to each text's shared count, all over memory.
        std::vector<QStringView> keys(count);
        for (size_t i = 0; i < count; ++i)
            if (!absent[i])
                keys[i] = *static_cast<const QString*>(value(i).constData());
        // Most comparisons are decided by the first 24 characters, packed into six numbers beside the
        // others: the texts themselves (all over memory in a large list) are read only on a tie, and
        // not at all where both texts are whole in their numbers. Sixteen were too few for names,
        // which share a surname, its comma and a given name by the hundred in a large tree: each
        // element of a million met some eight such ties, each a read far away. A word holding a
        // surrogate or a character above it is not used (a safe side: should the comparison order code
        // points, those would order apart from units), nor is one of a text that holds NUL, nor any
        // word after an unused one.
        constexpr size_t Words = 6;
        constexpr quint64 NoPrefix = ~quint64(0);
        struct Entry {
            std::array<quint64, Words> prefix;
            int index = 0;
            bool absent = false;
            bool whole = false; // the text is all in `prefix`
        };
        std::vector<Entry> entries(count);
        for (size_t i = 0; i < count; ++i) {
            Entry& entry = entries[i];
            entry.prefix.fill(NoPrefix);
            entry.index = int(i);
            entry.absent = absent[i];
            if (absent[i])
                continue;
            const QStringView key = keys[i];
            qsizetype w = 0;
            for (; w < qsizetype(Words); ++w) {
                quint64 prefix = 0;
                bool usable = true;
                for (qsizetype u = 4 * w; u < 4 * w + 4; ++u) {
                    const char16_t unit = u < key.size() ? key[u].unicode() : 0;
                    if (unit >= 0xd800 || (unit == 0 && u < key.size()))
                        usable = false;
                    prefix = (prefix << 16) | unit;
                }
                if (!usable)
                    break;
                entry.prefix[size_t(w)] = prefix;
            }
            entry.whole = w == qsizetype(Words) && key.size() <= qsizetype(4 * Words);
        }
        sorted(std::move(entries), [&](const Entry& x, const Entry& y) {
            int c = 0;
            if (absentFirst(x, y, &c))
                return c;
            for (size_t w = 0; w < Words; ++w) {
                const quint64 a = x.prefix[w];
                const quint64 b = y.prefix[w];
                if (a == NoPrefix || b == NoPrefix)
                    break;
                if (a != b)
                    return a < b ? -1 : 1;
            }
            if (x.whole && y.whole)
                return 0;
            return sign(keys[size_t(x.index)].compare(keys[size_t(y.index)], Qt::CaseSensitive), 0);
        });
    } else if (type == QMetaType::QDateTime) {
        numbers([](const QVariant& v) { return v.toDateTime().toMSecsSinceEpoch(); });
    } else {
        numbers([](const QVariant& v) { return v.toDouble(); });
    }
    return result;
}

// ---- Paths

int WebSiteGeneration::detailNumberForIdentifier(const QString& identifier)
{
    // FNV-1a: the same number in every process, so republished sites keep their page names.
    quint64 hash = 14695981039346656037ull;
    for (const char byte : identifier.toUtf8()) {
        hash ^= quint8(byte);
        hash *= 1099511628211ull;
    }
    return int(hash % 10000);
}

QString WebSiteGeneration::detailPathForName(const QString& root, const QString& name, const QString& identifier)
{
    // All at once: a name holding "%1" must not take the number in place of the marker.
    return QStringLiteral("%1/%2-%3.html")
        .arg(root, nameSegment(name), QString::number(detailNumberForIdentifier(identifier)));
}

const WebSiteSection* WebSiteGeneration::sectionForKind(const QString& kind) const
{
    for (const WebSiteSection& section : sections())
        if (section.kind == kind)
            return &section;
    return nullptr;
}

QString WebSiteGeneration::listPathForKind(const QString& kind, const QString& column, bool ascending) const
{
    const WebSiteSection* section = sectionForKind(kind);
    if (!section)
        return {};
    if (section->columns.isEmpty())
        return m_preview ? section->root + QStringLiteral("/index/0.html") : section->root + QStringLiteral("/index.html");
    const bool isDefault = column.isNull() || column == section->columns.first();
    if (m_preview)
        return QStringLiteral("%1/index/%2/%3/0.html")
            .arg(section->root, isDefault ? section->columns.first() : column,
                 ascending ? QStringLiteral("ASC") : QStringLiteral("DESC"));
    QString path = section->root + QStringLiteral("/index");
    if (!isDefault)
        path += QLatin1Char('-') + column;
    if (!ascending)
        path += QStringLiteral("-desc");
    return path + QStringLiteral(".html");
}

QString WebSiteGeneration::virtualPathSortedBy(const QString& kind, const QString& column, bool ascending) const
{
    return listPathForKind(kind, column, ascending);
}

QString WebSiteGeneration::personsVirtualPath() const { return listPathForKind(Persons, {}, true); }
QString WebSiteGeneration::familiesVirtualPath() const { return listPathForKind(Families, {}, true); }
QString WebSiteGeneration::placesVirtualPath() const { return listPathForKind(Places, {}, true); }
QString WebSiteGeneration::sourcesVirtualPath() const { return listPathForKind(Sources, {}, true); }
QString WebSiteGeneration::mediaVirtualPath() const { return listPathForKind(Media, {}, true); }
QString WebSiteGeneration::personsVirtualPathSortedBy(const QString& column, bool asc) const
{
    return listPathForKind(Persons, column, asc);
}
QString WebSiteGeneration::familiesVirtualPathSortedBy(const QString& column, bool asc) const
{
    return listPathForKind(Families, column, asc);
}
QString WebSiteGeneration::placesVirtualPathSortedBy(const QString& column, bool asc) const
{
    return listPathForKind(Places, column, asc);
}
QString WebSiteGeneration::sourcesVirtualPathSortedBy(const QString& column, bool asc) const
{
    return listPathForKind(Sources, column, asc);
}

namespace {

QString detailPathKey(const WebSiteSection& section)
{
    return section.kind == Persons || section.kind == Families ? QStringLiteral("virtualPath") : QStringLiteral("path");
}

QString previewDetailPath(const WebSiteSection& section, const QString& identifier)
{
    return QStringLiteral("%1/details/%2.html").arg(section.root, QString::fromLatin1(QUrl::toPercentEncoding(identifier)));
}

} // namespace

void WebSiteGeneration::assignDetailPaths(const WebSiteSection& section, WebSiteSectionData& data)
{
    const QString pathKey = detailPathKey(section);
    if (m_preview) {
        for (auto& record : data.records)
            record.path = previewDetailPath(section, record.identifier);
    } else {
        // Paths are handed out once, in default order, so that equal names and numbers cannot meet
        // on one page: the later record gets "-2", "-3", ... The list pages' names are taken first.
        WebSitePathSet taken;
        const int pages = pageCountForObjectCount(qsizetype(data.records.size()));
        const QStringList columns = section.columns.isEmpty() ? QStringList{QString()} : section.columns;
        // Room for every name at once: growing a set of millions rehashes it again and again.
        taken.reserve(qsizetype(columns.size()) * 2 * pages + qsizetype(data.records.size()));
        for (const QString& column : columns) {
            for (bool ascending : {true, false}) {
                const QString list = listPathForKind(section.kind, column, ascending);
                for (int p = 0; p < pages; ++p)
                    taken.insert(generatePagePathForPathPath(list, p));
            }
        }
        // Each record's own page name, and its digest, is made in stored order, where the records lie
        // one after the other in memory; only telling equal names apart needs the default order,
        // which then reads the digests alone.
        std::vector<WebSitePathSet::Digest> digests(data.records.size());
        for (size_t i = 0; i < data.records.size(); ++i) {
            auto& record = data.records[i];
            QString path = detailPathForName(section.root, record.name, record.identifier);
            record.path = std::move(path);
            record.identifier = QString(); // only the page name needed it
            if (record.personEntry || record.family)
                record.packTexts();
            else
                record.path.squeeze(); // appending leaves room to grow
            digests[i] = WebSitePathSet::digest(record.path);
        }
        for (int index : data.defaultOrder) {
            if (taken.insertNew(digests[size_t(index)]))
                continue;
            auto& record = data.records[size_t(index)];
            const QString base = record.path.chopped(5); // without ".html"
            QString path;
            for (int n = 2; path.isNull() || taken.contains(path); ++n)
                path = QStringLiteral("%1-%2.html").arg(base, QString::number(n));
            path.squeeze();
            taken.insert(path);
            record.path = std::move(path);
        }
    }
    for (auto& record : data.records)
        record.setDetailPath(pathKey, record.path);
    data.pathsAssigned = true;
}

void WebSiteGeneration::clearSections()
{
    const QStringList kinds = m_sections.keys();
    for (const QString& kind : kinds)
        releaseSection(kind);
}

void WebSiteGeneration::releaseSection(const QString& kind)
{
    std::shared_ptr<WebSiteSectionData> data = m_sections.take(kind);
    if (!data)
        return;
    for (ManagedObject* object : data->loaded)
        m_context->refreshObject(object, true);
    data.reset();
    // The section's memory goes back to the system, not only to the allocator: the next section (and
    // the search index at the end) then start from what is really still held.
    FreeMemory::returnToSystem();
}

WebSiteSectionData* WebSiteGeneration::sectionData(const QString& kind, Error* error)
{
    if (const auto it = m_sections.constFind(kind); it != m_sections.cend())
        return it->get();
    const WebSiteSection* section = sectionForKind(kind);
    if (!section)
        return nullptr;
    auto data = std::make_shared<WebSiteSectionData>();
    data->section = section;
    if (!loadSection(kind, *data, error))
        return nullptr;
    if (data->recordIndex.builtFor() != qint64(data->records.size())) // a loader may have made it
        data->recordIndex.build(data->records);
    if (m_preview && data->finishRecord) {
        // A preview's paths do not depend on each other: each record gets its own when it is finished.
        data->defaultOrder = WebSiteSorting::order(*data, 0, true);
        data->unfinished.assign(data->records.size(), 1);
    } else {
        const size_t count = data->records.size();
        size_t sliceStart = 0;
        for (size_t i = 0; i < count; ++i) {
            auto& record = data->records[i];
            if (data->finishRecord)
                data->finishRecord(record);
            record.identifier = ContextGeneral::idForObject(m_context, record.object);
            if (data->finishInSlices && (i + 1 - sliceStart == size_t(WebSiteSectionData::SliceLength) || i + 1 == count)) {
                for (size_t j = sliceStart; j <= i; ++j)
                    m_context->refreshObject(data->records[j].object, true);
                sliceStart = i + 1;
            }
        }
        data->finishRecord = nullptr; // and what it kept for finishing
        data->defaultOrder = WebSiteSorting::order(*data, 0, true, section->columns.isEmpty() ? nullptr
                                                                                        : &data->defaultDescending);
        assignDetailPaths(*section, *data);
        // What finishing and handing out paths needed for a while goes back before the pages are made.
        FreeMemory::returnToSystem();
    }
    m_sections.insert(kind, data);
    return data.get();
}

void WebSiteGeneration::finishRecordAt(WebSiteSectionData& data, size_t index)
{
    if (index >= data.unfinished.size() || !data.unfinished[index])
        return;
    data.unfinished[index] = 0;
    auto& record = data.records[index];
    data.finishRecord(record);
    record.identifier = ContextGeneral::idForObject(m_context, record.object);
    record.path = previewDetailPath(*data.section, record.identifier);
    record.setDetailPath(detailPathKey(*data.section), record.path);
}

void WebSiteGeneration::finishAllRecords(WebSiteSectionData& data)
{
    for (size_t i = 0; i < data.unfinished.size(); ++i)
        finishRecordAt(data, i);
}

QString WebSiteGeneration::detailPathForObject(const QString& kind, ManagedObject* object)
{
    WebSiteSectionData* data = sectionData(kind, nullptr);
    if (!data)
        return {};
    const int index = data->indexOf(object);
    if (index < 0)
        return {};
    finishRecordAt(*data, size_t(index));
    return data->records[size_t(index)].path;
}

QVariantMap WebSiteGeneration::sortLinkVariables(const WebSiteSection& section, int column, bool ascending) const
{
    QVariantMap variables;
    for (int i = 0; i < section.columns.size(); ++i) {
        const QString& word = section.linkWords[i];
        variables.insert(QStringLiteral("sort_by_%1_url").arg(word),
                         listPathForKind(section.kind, i == 0 ? QString() : section.columns[i],
                                         i == column ? !ascending : ascending));
        if (i == column)
            variables.insert(QStringLiteral("selected_%1_column").arg(word), true);
    }
    variables.insert(QStringLiteral("sorted_ascending"), ascending);
    return variables;
}

// ---- Lists

bool WebSiteGeneration::writeSortedList(const QString& kind, const QString& column, qint64 pageIndex, bool ascending,
                                        Error* error, QList<ManagedObject*>* records, const QString& baseTargetPath)
{
    const WebSiteSection* section = sectionForKind(kind);
    if (!section)
        return false;
    int columnIndex = 0;
    if (!section->columns.isEmpty() && !column.isNull()) {
        columnIndex = int(section->columns.indexOf(column));
        if (columnIndex < 0) {
            log(QStringLiteral("unknown column"));
            return false;
        }
    }
    WebSiteSectionData* data = sectionData(kind, error);
    if (!data)
        return false;
    if (columnIndex != 0)
        finishAllRecords(*data); // the other columns' sort values are made with the rest
    const std::vector<int> order = columnIndex == 0 && ascending ? data->defaultOrder
                                                                 : WebSiteSorting::order(*data, columnIndex, ascending);
    if (!writeOrderedList(*section, *data, columnIndex, ascending, order, pageIndex, error, baseTargetPath))
        return false;
    if (records) {
        records->clear();
        for (int index : order)
            records->append(data->records[size_t(index)].object);
    }
    return true;
}

bool WebSiteGeneration::writeOrderedList(const WebSiteSection& section, WebSiteSectionData& data, int columnIndex,
                                         bool ascending, const std::vector<int>& order, qint64 pageIndex, Error* error,
                                         const QString& baseTargetPath)
{
    const QVariantMap variables = section.columns.isEmpty() ? QVariantMap()
                                                            : sortLinkVariables(section, columnIndex, ascending);
    const QString base = baseTargetPath.isEmpty()
        ? listPathForKind(section.kind, columnIndex == 0 ? QString() : section.columns[columnIndex], ascending)
        : baseTargetPath;
    return writeListPages(section, data, order, base, variables, pageIndex, error);
}

bool WebSiteGeneration::writeListPages(const WebSiteSection& section, WebSiteSectionData& data,
                                       const std::vector<int>& order, const QString& baseTargetPath,
                                       const QVariantMap& variables, qint64 pageIndex, Error* error)
{
    const qsizetype length = pageLength();
    const int pages = pageCountForObjectCount(qsizetype(order.size()));
    if (pageIndex != AllPages && (pageIndex < 0 || pageIndex >= pages))
        return false;
    QStringList paths;
    for (int p = 0; p < pages; ++p)
        paths.append(generatePagePathForPathPath(baseTargetPath, p));
    const int first = pageIndex == AllPages ? 0 : int(pageIndex);
    const int last = pageIndex == AllPages ? pages - 1 : int(pageIndex);
    for (int p = first; p <= last; ++p) {
        QVariantList entries;
        const qsizetype end = std::min<qsizetype>(qsizetype(order.size()), (p + 1) * length);
        // A short page's records are asked for while the page before it is written, so that they are
        // there when it starts; not all of a long page: what is asked for early would be gone again
        // before it is read.
        if (section.kind != Media) {
            if (length > ShortPage || p == first)
                prefetchRecords(data, order, size_t(p * length), size_t(std::min<qsizetype>(length, ShortPage)), false);
            if (length <= ShortPage)
                prefetchRecords(data, order, size_t((p + 1) * length), size_t(length), false);
        }
        for (qsizetype i = p * length; i < end; ++i) {
            const int index = order[size_t(i)];
            finishRecordAt(data, size_t(index));
            entries.append(section.kind == Media ? mediaListEntry(data, index) : data.records[size_t(index)].entry());
        }
        // The paging variables of this one page (see generateTemplateVariables).
        QVariantMap page = variables;
        page.insert(section.objectsKey, entries);
        page.insert(QStringLiteral("firstPage"), p == 0);
        page.insert(QStringLiteral("lastPage"), p == pages - 1);
        page.insert(QStringLiteral("pageIndex"), p);
        if (p < pages - 1)
            page.insert(QStringLiteral("nextPagePath"), paths[p + 1]);
        if (p > 0)
            page.insert(QStringLiteral("previousPagePath"), paths[p - 1]);
        QVariantList links;
        for (int j = std::max(0, p - 5); j <= p + 4 && j < pages; ++j) {
            QVariantMap link{{QStringLiteral("number"), j + 1}};
            if (j != p)
                link.insert(QStringLiteral("path"), paths[j]);
            links.append(link);
        }
        page.insert(QStringLiteral("pages"), links);

        m_lastPagePath = paths[p];
        const QString content = renderTemplateNamed(section.listTemplate, page, error);
        if (content.isNull())
            return false;
        if (!writeMasterPageWithContent(content, paths[p], error))
            return false;
    }
    return true;
}

// ---- Details

bool WebSiteGeneration::writeDetailPage(const WebSiteSection& section, WebSiteSectionData& data, int index,
                                        Error* error, bool indexed)
{
    finishRecordAt(data, size_t(index));
    const auto& record = data.records[size_t(index)];
    if (!indexed)
        indexDocument(record.searchText, record.searchTitle, record.path);
    m_lastPagePath = record.path;
    const QVariantMap variables{{section.detailVariable, record.entry()}};
    const QString content = renderTemplateNamed(section.detailTemplate, variables, error);
    if (content.isNull())
        return false;
    return writeMasterPageWithContent(content, record.path, error);
}

bool WebSiteGeneration::writeSection(const QString& kind, Error* error)
{
    const WebSiteSection* section = sectionForKind(kind);
    WebSiteSectionData* data = sectionData(kind, error);
    if (!section || !data)
        return false;
    PathGuard folder(this, section->root);
    ProgressBlockGuard block(this, section->progressSteps);
    if (section->columns.isEmpty()) {
        if (kind == Media && !m_preview)
            writeThumbnails(*data);
        if (!writeListPages(*section, *data, data->defaultOrder, listPathForKind(kind, {}, true), {}, AllPages, error))
            return false;
        progressStep();
    } else {
        // A column's descending order comes from its ascending one: one sort a column, not two.
        for (int column = 0; column < int(section->columns.size()); ++column) {
            if (column != 0)
                finishAllRecords(*data); // the other columns' sort values are made with the rest
            std::vector<int> ascending;
            std::vector<int> descending;
            if (column == 0 && data->defaultDescending.size() == data->records.size())
                descending = std::exchange(data->defaultDescending, {});
            else
                ascending = WebSiteSorting::order(*data, column, true, &descending);
            if (!writeOrderedList(*section, *data, column, true, ascending.empty() ? data->defaultOrder : ascending,
                                  AllPages, error))
                return false;
            progressStep();
            if (!writeOrderedList(*section, *data, column, false, descending, AllPages, error))
                return false;
            progressStep();
        }
        // The lists are written: the detail pages sort nothing. The persons' first two values served
        // the families, which are read by now.
        if (!m_preview && kind != Persons) {
            dropSortValues(*data);
            if (kind == Families)
                if (const auto persons = m_sections.value(Persons))
                    dropSortValues(*persons);
            FreeMemory::returnToSystem();
        }
    }
    {
        ProgressBlockGuard details(this, qint32(data->defaultOrder.size()));
        [[maybe_unused]] qsizetype written = 0;
        // A site's pages are made in stored order, where the records lie one after the other in
        // memory and so do their texts (packed in that order): in the lists' order a large tree's
        // pages reached them all over memory. The search index still takes them in the lists' order.
        std::vector<int> stored;
        if (!m_preview) {
            for (const int index : data->defaultOrder) {
                const auto& record = data->records[size_t(index)];
                indexDocument(record.searchText, record.searchTitle, record.path);
            }
            stored.resize(data->defaultOrder.size());
            std::iota(stored.begin(), stored.end(), 0);
        }
        const auto& order = m_preview ? data->defaultOrder : stored;
        constexpr size_t Ahead = 8;
        for (size_t i = 0; i < order.size(); ++i) {
            const int index = order[i];
            // The next few records are asked for while these are written.
            if (i % Ahead == 0 && kind != Media) {
                if (i == 0)
                    prefetchRecords(*data, order, i, Ahead, true);
                prefetchRecords(*data, order, i + Ahead, Ahead, true);
            }
            if (!writeDetailPage(*section, *data, index, error, !m_preview))
                return false;
            progressStep();
            // Pages come and go between records that stay: the pages freed between them go back to
            // the system now and then, not only at the end of the section.
            if (!m_preview && ++written % 100'000 == 0)
                FreeMemory::returnToSystem();
        }
    }
    progressStep();
    // A site is written section by section: what one section read is let go once nothing later needs
    // it (the family pages show the persons' entries).
    if (!m_preview) {
        if (kind == Families)
            releaseSection(Persons);
        if (kind != Persons)
            releaseSection(kind);
        else
            keepWhatFamiliesRead(*data);
    }
    return true;
}

void WebSiteGeneration::dropSortValues(WebSiteSectionData& data)
{
    for (auto& record : data.records)
        std::vector<QVariant>().swap(record.sortValues);
}

void WebSiteGeneration::keepWhatFamiliesRead(WebSiteSectionData& data)
{
    // The family pages order partners and children by name and birth date only.
    for (auto& record : data.records) {
        if (record.sortValues.size() > 2)
            record.sortValues = {record.sortValues[0], record.sortValues[1]};
    }
    FreeMemory::returnToSystem();
}

bool WebSiteGeneration::writePreviewPage(const QString& kind, const QString& urlPath, Error* error)
{
    const WebSiteSection* section = sectionForKind(kind);
    if (!section || !urlPath.startsWith(section->root + QLatin1Char('/')))
        return false;
    const QStringList components = urlPath.mid(section->root.size() + 1).split(QLatin1Char('/'));
    if (components.isEmpty())
        return false;
    const bool media = section->columns.isEmpty();
    if (components.first() == QLatin1String("index") && components.size() == (media ? 2 : 4)) {
        const auto page = pageIndexFromFileName(components.last());
        if (!page)
            return false;
        PathGuard folder(this, urlPath);
        // The page goes where the preview asked for it ("desc" as well as "DESC").
        const QString base = urlPath.left(urlPath.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("0.html");
        if (media)
            return writeSortedList(kind, {}, *page, true, error, nullptr, base);
        return writeSortedList(kind, components[1], *page, components[2] == QLatin1String("ASC"), error, nullptr, base);
    }
    if (components.first() == QLatin1String("details") && components.size() == 2) {
        QString encoded = components[1];
        if (encoded.endsWith(QLatin1String(".html")))
            encoded.chop(5);
        const QString identifier = QUrl::fromPercentEncoding(encoded.toUtf8());
        ManagedObject* object = ContextGeneral::objectForID(m_context, identifier);
        const EntityDescription* entity = object && m_context->managedObjectModel()
            ? m_context->managedObjectModel()->entityNamed(section->entityName)
            : nullptr;
        WebSiteSectionData* data = nullptr;
        int index = -1;
        if (entity && object->entity()->isKindOfEntity(entity)) {
            data = sectionData(kind, error);
            if (!data)
                return false;
            index = data->indexOf(object);
        }
        if (index < 0) {
            if (error)
                *error = Error(ErrorDomain, 0, section->unknownMessage);
            return false;
        }
        PathGuard folder(this, urlPath);
        return writeDetailPage(*section, *data, index, error);
    }
    return false;
}

bool WebSiteGeneration::writePersonPages(Error* error) { return writeSection(Persons, error); }
bool WebSiteGeneration::writeFamilyPages(Error* error) { return writeSection(Families, error); }
bool WebSiteGeneration::writePlacePages(Error* error) { return writeSection(Places, error); }
bool WebSiteGeneration::writeSourcePages(Error* error) { return writeSection(Sources, error); }
bool WebSiteGeneration::writeMediaPages(Error* error) { return writeSection(Media, error); }

bool WebSiteGeneration::writePersonsPageWithURLPath(const QString& urlPath, Error* error)
{
    return writePreviewPage(Persons, urlPath, error);
}
bool WebSiteGeneration::writeFamiliesPageWithURLPath(const QString& urlPath, Error* error)
{
    return writePreviewPage(Families, urlPath, error);
}
bool WebSiteGeneration::writePlacesPageWithURLPath(const QString& urlPath, Error* error)
{
    return writePreviewPage(Places, urlPath, error);
}
bool WebSiteGeneration::writeSourcesPageWithURLPath(const QString& urlPath, Error* error)
{
    return writePreviewPage(Sources, urlPath, error);
}
bool WebSiteGeneration::writeMediaPageWithURLPath(const QString& urlPath, Error* error)
{
    return writePreviewPage(Media, urlPath, error);
}
