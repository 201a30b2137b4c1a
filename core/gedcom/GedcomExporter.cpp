// The export driver: options, record lists, header and trailer, line format, the run, media files
// and the writing of the file.
#include "gedcom/GedcomExporter.h"

#include "gedcom/GedcomExporter_p.h"
#include "gedcom/String_AnselEncoding.h"
#include "foundation/AtomicFileWriter.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataPackageManagedObjectContext.h"
#include "model/ProgressWindowProtocol.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/Predicate.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/PersistentStoreCoordinator.h"
#ifdef GENORRA_HAVE_VANTORO
#include "VTImagesHelper.h"
#endif

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStringTokenizer>
#include <QSysInfo>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <limits>
#include <memory>

const QString GedcomExporter::ErrorDomain = QStringLiteral("genorra");

namespace {

// The text goes to the file in pieces of about this size.
constexpr qsizetype kFlushSize = qsizetype(4) << 20;

QString exporterString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomExporter"), QStringLiteral("GenorraCore"));
}

Error exportError(qint64 code, const QString& key, const QString& path, const QString& reason)
{
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("NSFilePath"), path);
    if (!reason.isEmpty())
        userInfo.insert(QStringLiteral("NSUnderlyingError"), reason);
    return Error(GedcomExporter::ErrorDomain, code, Format::stringWithFormat(exporterString(key), {path}), userInfo);
}

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// Lossy conversion through ICU: characters the set cannot hold become its substitution byte.
QByteArray encodeWithConverter(const char* name, const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name, &status));
    if (U_FAILURE(status) || !conv)
        return text.toLatin1();
    ucnv_setSubstChars(conv.get(), "?", 1, &status);
    status = U_ZERO_ERROR;
    // Single-byte sets: one byte per UTF-16 unit at most, plus room for the converter's flush.
    QByteArray out(text.size() * qsizetype(ucnv_getMaxCharSize(conv.get())) + 16, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(conv.get(), out.data(), int32_t(out.size()),
                                           reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return text.toLatin1();
    out.resize(length);
    return out;
}

// The media kinds and where each keeps its file.
QString entityName(const ManagedObject* object)
{
    return object && object->entity() ? object->entity()->name() : QString();
}

QString fileIdentifierKey(const QString& entity)
{
    if (entity == QLatin1String("MediaPicture"))
        return QStringLiteral("pictureFileIdentifier");
    if (entity == QLatin1String("MediaVideo"))
        return QStringLiteral("videoFileIdentifier");
    if (entity == QLatin1String("MediaAudio"))
        return QStringLiteral("audioFileIdentifier");
    if (entity == QLatin1String("MediaPDF"))
        return QStringLiteral("pdfFileIdentifier");
    return {};
}

// The store reads in bulk while this lives.
class BulkRead
{
public:
    explicit BulkRead(PersistentStoreCoordinator* coordinator)
        : m_store(coordinator ? coordinator->firstPersistentStore() : nullptr)
    {
        if (m_store)
            m_store->beginBulkRead();
    }
    ~BulkRead()
    {
        if (m_store)
            m_store->endBulkRead();
    }
    BulkRead(const BulkRead&) = delete;
    BulkRead& operator=(const BulkRead&) = delete;

private:
    PersistentStore* m_store;
};

} // namespace

// --- Record lists ------------------------------------------------------------------------------

namespace {

// Keys below this are kept in a plain array (4 bytes each); any above go to a hash. A database of
// a million persons has keys up to about five million.
constexpr qint64 kDirectKeys = qint64(1) << 26;

} // namespace

bool GedcomExporter::RecordList::add(ManagedObject* object)
{
    if (!object)
        return false;
    const qint64 key = object->primaryKey();
    if (key > 0 && key < kDirectKeys) {
        if (size_t(key) >= byKey.size())
            byKey.resize(std::max(size_t(key) + 1, byKey.size() + byKey.size() / 2), 0);
        qint32& slot = byKey[size_t(key)];
        if (slot != 0)
            return false;
        slot = qint32(objects.size() + 1);
    } else {
        if (index.contains(object))
            return false;
        index.insert(object, objects.size());
    }
    objects.append(object);
    return true;
}

qsizetype GedcomExporter::RecordList::indexOf(const ManagedObject* object) const
{
    if (!object)
        return -1;
    const qint64 key = object->primaryKey();
    if (key > 0 && key < kDirectKeys)
        return size_t(key) < byKey.size() ? qsizetype(byKey[size_t(key)]) - 1 : -1;
    return index.value(object, -1);
}

void GedcomExporter::RecordList::assign(const QList<ManagedObject*>& list)
{
    clear();
    objects.reserve(list.size());
    qint64 largest = 0;
    for (const ManagedObject* object : list)
        if (object && object->primaryKey() < kDirectKeys)
            largest = std::max(largest, object->primaryKey());
    byKey.reserve(size_t(largest) + 1);
    for (ManagedObject* object : list)
        add(object);
}

void GedcomExporter::RecordList::clear()
{
    objects.clear();
    byKey.clear();
    index.clear();
}

// --- The graph ---------------------------------------------------------------------------------

// Each relation's records grouped by owner: those of the owner with key k are items[offsets[k]]
// up to items[offsets[k + 1]], in the order they were read. Owners with keys too large for the
// array are kept in a hash.
struct GedcomExporter::Graph
{
    struct Index
    {
        std::vector<qint32> offsets;
        std::vector<ManagedObject*> items;
        QHash<const ManagedObject*, QList<ManagedObject*>> far;
    };
    std::array<Index, RelationCount> relations;

    using Pairs = LinkPairs;
    static void build(Index& index, const Pairs& pairs)
    {
        qint64 largest = 0;
        for (const auto& [owner, object] : pairs)
            if (const qint64 key = owner->primaryKey(); key > 0 && key < kDirectKeys)
                largest = std::max(largest, key);
        if (largest > 0) {
            index.offsets.assign(size_t(largest) + 2, 0);
            for (const auto& [owner, object] : pairs)
                if (const qint64 key = owner->primaryKey(); key > 0 && key < kDirectKeys)
                    ++index.offsets[size_t(key) + 1];
            for (size_t i = 1; i < index.offsets.size(); ++i)
                index.offsets[i] += index.offsets[i - 1];
            index.items.resize(size_t(index.offsets.back()));
            std::vector<qint32> next(index.offsets.begin(), index.offsets.end() - 1);
            for (const auto& [owner, object] : pairs)
                if (const qint64 key = owner->primaryKey(); key > 0 && key < kDirectKeys)
                    index.items[size_t(next[size_t(key)]++)] = object;
        }
        for (const auto& [owner, object] : pairs)
            if (const qint64 key = owner->primaryKey(); key <= 0 || key >= kDirectKeys)
                index.far[owner].append(object);
    }

    // The record a to-one relationship of another record links to, by that record's key: child
    // relations are looked up here instead of being loaded for their child and family.
    struct Links
    {
        qint64 base = 0;
        std::vector<ManagedObject*> targets;
        QHash<const ManagedObject*, ManagedObject*> far;

        // From pairs of (target, record), as the to-many side is built.
        void build(const Pairs& pairs)
        {
            qint64 low = std::numeric_limits<qint64>::max();
            qint64 high = 0;
            for (const auto& [target, object] : pairs)
                if (const qint64 key = object->primaryKey(); key > 0) {
                    low = std::min(low, key);
                    high = std::max(high, key);
                }
            // Keys of one kind lie close together; a stray one far away goes to the hash.
            const qint64 span = high >= low ? high - low + 1 : 0;
            const bool dense = span > 0 && span <= qint64(pairs.size()) * 4 + 1024;
            if (dense) {
                base = low;
                targets.assign(size_t(span), nullptr);
            }
            for (const auto& [target, object] : pairs) {
                const qint64 key = object->primaryKey();
                if (dense && key >= base && key - base < qint64(targets.size()))
                    targets[size_t(key - base)] = target;
                else
                    far.insert(object, target);
            }
        }
        [[nodiscard]] ManagedObject* target(const ManagedObject* object) const
        {
            const qint64 key = object->primaryKey();
            if (key >= base && key - base < qint64(targets.size()))
                if (ManagedObject* found = targets[size_t(key - base)])
                    return found;
            return far.isEmpty() ? nullptr : far.value(object);
        }
    };
    Links childOfRelation;
    Links familyOfRelation;
};

namespace {

const QString& relationKey(int relation)
{
    static const QString keys[] = {
        QStringLiteral("events"),         QStringLiteral("facts"),          QStringLiteral("additionalNames"),
        QStringLiteral("sourceRelations"), QStringLiteral("notes"),         QStringLiteral("mediaRelations"),
        QStringLiteral("labels"),         QStringLiteral("familiesAsMan"),  QStringLiteral("familiesAsWoman"),
        QStringLiteral("childRelations"), QStringLiteral("childRelations")};
    return keys[relation];
}

} // namespace

QList<ManagedObject*> GedcomExporter::fetchLoaded(const QString& entityName) const
{
    // Records the user has looked at are loaded already: their keys alone say which they are, and
    // the rows are read only when some are not. The first record tells whether that is likely.
    FetchRequest request(entityName);
    FetchRequest first(entityName);
    first.setFetchLimit(1);
    const QList<ManagedObject*> probe = m_context->executeFetchRequest(first);
    if (!probe.isEmpty() && !probe.front()->isFault()) {
        QList<ManagedObject*> objects = m_context->executeFetchRequest(request);
        if (std::none_of(objects.cbegin(), objects.cend(), [](const ManagedObject* object) { return object->isFault(); }))
            return objects;
    }
    request.setReturnsObjectsAsFaults(false);
    return m_context->executeFetchRequest(request);
}

void GedcomExporter::loadGraph()
{
    m_graph = std::make_unique<Graph>();
    if (!m_context)
        return;
    std::array<Graph::Pairs, RelationCount> pairs;
    // With nothing unsaved, the links come from the store's keys alone: memory then holds the records
    // being written, not the whole database. The order is the one of the fetches below.
    auto links = [this, &pairs](const char* entity, const char* key, Relation relation) {
        std::vector<std::pair<ManagedObject*, ManagedObject*>> found;
        if (!m_context->fetchToOneLinks(QString::fromLatin1(entity), QString::fromLatin1(key), &found))
            return false;
        auto& list = pairs[relation];
        list.reserve(list.size() + found.size());
        for (const auto& [object, owner] : found)
            list.emplace_back(owner, object);
        return true;
    };
    m_keysOnly = links("PersonEvent", "person", Events) && links("FamilyEvent", "family", Events)
                 && links("PersonFact", "person", Facts) && links("AdditionalName", "person", AdditionalNames)
                 && links("SourceRelation", "sourceContainer", SourceRelations) && links("Note", "object", Notes)
                 && links("MediaRelation", "mediaContainer", MediaRelations)
                 && links("ChildRelation", "child", ChildRelationsOfChild)
                 && links("ChildRelation", "family", ChildRelationsOfFamily)
                 && links("Family", "man", FamiliesAsMan) && links("Family", "woman", FamiliesAsWoman);
    if (m_keysOnly) {
        for (ManagedObject* label : m_labels.objects)
            for (ManagedObject* object : label->toMany(QStringLiteral("objects")))
                pairs[Labels].emplace_back(object, label);
        buildGraph(pairs);
        return;
    }
    for (auto& list : pairs)
        list.clear();
    // Each kind in one fetch with its values: the store's order, which is also the order the
    // relationships would load in one by one.
    auto fetch = [this](const char* entity) { return fetchLoaded(QString::fromLatin1(entity)); };
    auto index = [&pairs](const QList<ManagedObject*>& objects, const GedcomExportField& toOne, Relation relation) {
        auto& list = pairs[relation];
        list.reserve(list.size() + size_t(objects.size()));
        for (ManagedObject* object : objects)
            if (ManagedObject* owner = toOne.object(object))
                list.emplace_back(owner, object);
    };
    // Records that are only pointed to are loaded in bulk too, instead of in batches as they fault.
    for (const char* entity : {"Place", "Coordinate", "Source", "BaseMedia", "BaseMediaRelationAssignment"})
        (void)fetch(entity);
    const Fields& f = *m_fields;
    index(fetch("PersonEvent"), f.person, Events);
    index(fetch("FamilyEvent"), f.family, Events);
    index(fetch("PersonFact"), f.person, Facts);
    index(fetch("AdditionalName"), f.person, AdditionalNames);
    index(fetch("SourceRelation"), f.sourceContainer, SourceRelations);
    index(fetch("Note"), f.object, Notes);
    index(fetch("MediaRelation"), f.mediaContainer, MediaRelations);
    const QList<ManagedObject*> childRelations = fetch("ChildRelation");
    index(childRelations, f.child, ChildRelationsOfChild);
    index(childRelations, f.family, ChildRelationsOfFamily);
    const QList<ManagedObject*> families = fetch("Family");
    index(families, f.man, FamiliesAsMan);
    index(families, f.woman, FamiliesAsWoman);
    // Labels are few and link records of every kind: each label's records in one load.
    for (ManagedObject* label : m_labels.objects)
        for (ManagedObject* object : label->toMany(QStringLiteral("objects")))
            pairs[Labels].emplace_back(object, label);
    buildGraph(pairs);
}

void GedcomExporter::buildGraph(const std::array<LinkPairs, RelationCount>& pairs)
{
    for (int relation = 0; relation < RelationCount; ++relation)
        Graph::build(m_graph->relations[size_t(relation)], pairs[size_t(relation)]);
    // The owners of the child relations are their child and their family.
    m_graph->childOfRelation.build(pairs[ChildRelationsOfChild]);
    m_graph->familyOfRelation.build(pairs[ChildRelationsOfFamily]);
    m_linksKnown = true;
}

bool GedcomExporter::childRelationEnds(const ManagedObject* relation, ManagedObject** child, ManagedObject** family) const
{
    if (!m_linksKnown)
        return false;
    if (child)
        *child = m_graph->childOfRelation.target(relation);
    if (family)
        *family = m_graph->familyOfRelation.target(relation);
    return true;
}

GedcomExporter::Related GedcomExporter::related(const ManagedObject* owner, Relation relation) const
{
    if (!m_graph)
        return Related(owner->toMany(relationKey(relation)));
    const Graph::Index& index = m_graph->relations[size_t(relation)];
    const qint64 key = owner->primaryKey();
    if (key > 0 && size_t(key) + 1 < index.offsets.size()) {
        ManagedObject* const* items = index.items.data();
        return Related(items + index.offsets[size_t(key)], items + index.offsets[size_t(key) + 1]);
    }
    if (!index.far.isEmpty())
        if (const auto found = index.far.constFind(owner); found != index.far.cend())
            return Related(found->constData(), found->constData() + found->size());
    return Related(nullptr, nullptr);
}

// --- Set-up ------------------------------------------------------------------------------------

GedcomExporter::GedcomExporter(const QString& filePath, ManagedObjectContext* andManagedObjectContext)
    : m_fields(std::make_unique<Fields>()), m_exportPath(filePath), m_context(andManagedObjectContext)
{
}

GedcomExporter::~GedcomExporter() = default;

void GedcomExporter::setPersonsArray(const QList<ManagedObject*>& persons)
{
    m_persons.assign(persons);
    m_personsSet = true;
}

void GedcomExporter::useAllSources()
{
    fetchAllSources();
    m_allRecords = true;
}

void GedcomExporter::addUnlinkedNotes()
{
    // Notes of no record are the user's (or another program's) notes all the same.
    if (!m_context)
        return;
    FetchRequest request(QStringLiteral("Note"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("object == nil"), {}));
    Error error;
    for (ManagedObject* note : m_context->executeFetchRequest(request, &error))
        if (!note->value(QStringLiteral("text")).toString().trimmed().isEmpty())
            m_notes.add(note);
}

void GedcomExporter::addUnlinkedMedia()
{
    // Media that no record shows (a picture or a web address kept on its own) are the database's
    // all the same; media of a hidden person's records are linked and stay out.
    if (!m_context)
        return;
    Error error;
    for (ManagedObject* media : m_context->executeFetchRequest(FetchRequest(QStringLiteral("BaseMedia")), &error)) {
        const QList<ManagedObject*> relations = media->toMany(QStringLiteral("mediaContainerRelations"));
        if (std::none_of(relations.cbegin(), relations.cend(),
                         [](const ManagedObject* relation) { return relation->toOne(QStringLiteral("mediaContainer")); }))
            addMediaToDependencies(media);
    }
}

void GedcomExporter::setSourcesArray(const QList<ManagedObject*>& sources)
{
    m_sources.assign(sources);
}

QList<ManagedObject*> GedcomExporter::fetchAll(const QString& entityName) const
{
    if (!m_context)
        return {};
    FetchRequest request(entityName);
    Error error;
    const QList<ManagedObject*> objects = m_context->executeFetchRequest(request, &error);
    return objects;
}

void GedcomExporter::fetchAllPersons()
{
    // Without unsaved changes the persons load as they are written, a batch at a time.
    m_persons.assign(!m_context                 ? QList<ManagedObject*>()
                     : m_context->hasChanges() ? fetchLoaded(QStringLiteral("Person"))
                                               : fetchAll(QStringLiteral("Person")));
    m_personsSet = true;
}

void GedcomExporter::fetchAllLabels()
{
    m_labels.assign(fetchAll(QStringLiteral("Label")));
}

void GedcomExporter::fetchAllSources()
{
    m_sources.assign(fetchAll(QStringLiteral("Source")));
}

// --- Identifiers -------------------------------------------------------------------------------

namespace {

QString link(const char* prefix, qsizetype position)
{
    if (position < 0)
        return {};
    return QLatin1Char('@') + QLatin1String(prefix) + QString::number(position) + QLatin1Char('@');
}

} // namespace

QString GedcomExporter::linkStringForPerson(const ManagedObject* person) const
{
    return link("I", m_persons.indexOf(person));
}

QString GedcomExporter::linkStringForFamily(const ManagedObject* family) const
{
    return link("F", m_families.indexOf(family));
}

QString GedcomExporter::linkStringForSource(const ManagedObject* source) const
{
    return link("S", m_sources.indexOf(source));
}

QString GedcomExporter::linkStringForNote(const ManagedObject* note) const
{
    return link("N", m_notes.indexOf(note));
}

QString GedcomExporter::identifierForMedia(const ManagedObject* media) const
{
    // Media without a record (pictures while pictures are left out) get no pointers either.
    if (!shouldExportMedia(media))
        return {};
    return link("O", m_medias.indexOf(media));
}

QString GedcomExporter::linkStringForLabel(const ManagedObject* label) const
{
    return link("L", m_labels.indexOf(label));
}

QString GedcomExporter::fileNameForMedia(const ManagedObject* media) const
{
    const qsizetype position = m_medias.indexOf(media);
    if (position < 0)
        return {};
    const QString entity = entityName(media);
    const QString base = QString::number(position);
    if (entity == QLatin1String("MediaPicture"))
        return base + (m_mediaPicturesMode == 0 ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    const QString key = fileIdentifierKey(entity);
    if (key.isEmpty())
        return {};
    const QString suffix = QFileInfo(media->value(key).toString()).suffix();
    // The extension comes from stored data: keep it to letters and digits.
    QString clean;
    for (QChar c : suffix)
        if (c.isLetterOrNumber() && c.unicode() < 0x80)
            clean += c;
    return clean.isEmpty() ? base : base + u'.' + clean;
}

QString GedcomExporter::basePathForMedia() const
{
    const QFileInfo info(m_exportPath);
    return info.absolutePath() + u'/' + Format::stringWithFormat(QStringLiteral("%@ Media"), {info.completeBaseName()});
}

bool GedcomExporter::shouldExportMedia(const ManagedObject* media) const
{
    if (!media)
        return false;
    return !(m_mediaPicturesMode == 2 && entityName(media) == QLatin1String("MediaPicture"));
}

// --- Line output -------------------------------------------------------------------------------

namespace {

// Every "@" doubled but those of a calendar escape ("@#DJULIAN@ 1700"), which readers take as it stands.
QString doubledAtSigns(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'@') {
            out += text.at(i);
            continue;
        }
        // "@#" and upper-case letters or blanks ("@#DFRENCH R@") up to the next "@".
        if (i + 2 < text.size() && text.at(i + 1) == u'#') {
            const qsizetype close = text.indexOf(u'@', i + 2);
            bool escape = close > i + 2 && close - i <= 32;
            for (qsizetype j = i + 2; escape && j < close; ++j) {
                const char16_t c = text.at(j).unicode();
                escape = (c >= u'A' && c <= u'Z') || c == u' ';
            }
            if (escape) {
                out += QStringView(text).sliced(i, close - i + 1);
                i = close;
                continue;
            }
        }
        out += QLatin1String("@@");
    }
    return out;
}

// How a value goes onto its line unchanged: plain ASCII without line breaks and without "@" needs
// neither escaping nor encoding.
bool isPlainAscii(QStringView text)
{
    qsizetype ats = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u < 0x20 || u == 0x7F)
            return false;
        if (u == u'@')
            ++ats;
    }
    return ats == 0;
}

} // namespace

void GedcomExporter::appendAscii(QStringView text)
{
    const qsizetype at = m_text.size();
    m_text.resize(at + text.size());
    char* out = m_text.data() + at;
    for (const QChar c : text)
        *out++ = char(c.unicode());
}

void GedcomExporter::appendText(QStringView text)
{
    // Encoded as it is appended: the text is built once, in the bytes most exports are written in.
    // Most values are ASCII and are copied as they are; the others go through a buffer on the
    // stack (UTF-8 takes at most 3 bytes a unit).
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        appendAscii(text);
        return;
    }
    char buffer[3 * 256];
    while (!text.isEmpty()) {
        qsizetype piece = std::min<qsizetype>(text.size(), 256);
        // Never split a surrogate pair between two pieces.
        if (piece < text.size() && text[piece - 1].isHighSurrogate())
            --piece;
        const char* end = m_encoder.appendToBuffer(buffer, text.first(piece));
        m_text.append(buffer, end - buffer);
        text = text.sliced(piece);
    }
}

void GedcomExporter::appendLevel(int level)
{
    if (level >= 0 && level < 10)
        m_text += char('0' + level);
    else
        m_text += QByteArray::number(level);
    m_text += ' ';
}

qsizetype GedcomExporter::encodedLength(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return 1;
    switch (m_documentStringEncoding) {
    case EncodingUTF8:
        if (c.isHighSurrogate())
            return 4;
        if (c.isLowSurrogate())
            return 0;
        return u < 0x800 ? 2 : 3;
    case EncodingUTF16: return 1;
    case EncodingANSEL: {
        // A letter with marks takes a byte for each mark before it.
        if (c.isLowSurrogate())
            return 0;
        if (c.isHighSurrogate())
            return 1;
        auto known = m_anselLengths.constFind(u);
        if (known == m_anselLengths.cend())
            known = m_anselLengths.insert(u, AnselEncoding::anselEncodedDataFromString(QString(c)).size());
        return *known;
    }
    default:
        // One byte a character; a pair of surrogates is one replaced character.
        return c.isLowSurrogate() ? 0 : 1;
    }
}

qsizetype GedcomExporter::encodedLength(QStringView text)
{
    qsizetype length = 0;
    for (const QChar c : text)
        length += encodedLength(c);
    return length;
}

namespace {

// Where a value may be cut: never inside a surrogate pair, an escaped "@@" or before a combining
// mark, and never beside a blank, because readers trim the blanks at either end of a value.
bool isCutAllowed(QStringView text, qsizetype cut)
{
    const QChar before = text[cut - 1];
    const QChar after = text[cut];
    if (before.isHighSurrogate() || after.isLowSurrogate() || after.isMark())
        return false;
    if (before == u'@' && after == u'@')
        return false;
    return !before.isSpace() && !after.isSpace();
}

} // namespace

qsizetype GedcomExporter::pieceEnd(QStringView text, qsizetype start, qsizetype budget)
{
    // The longest piece that fits, moved back to a place where it may be cut; a piece that cannot
    // be cut anywhere is cut where it must, which a reader can still join.
    qsizetype end = start;
    qsizetype used = 0;
    while (end < text.size()) {
        const qsizetype next = used + encodedLength(text[end]);
        if (next > budget)
            break;
        used = next;
        ++end;
    }
    if (end >= text.size())
        return text.size();
    for (qsizetype cut = end; cut > start + 1; --cut)
        if (isCutAllowed(text, cut))
            return cut;
    if (end > start && text[end - 1].isHighSurrogate())
        --end;
    return std::max(end, start + 1);
}

void GedcomExporter::appendLineStart(int level, QStringView tag, QStringView rawValue)
{
    appendLevel(level);
    appendText(tag);
    if (!rawValue.isEmpty()) {
        m_text += ' ';
        appendText(rawValue);
    }
}

void GedcomExporter::appendValueLines(int level, QStringView tag, QStringView rawValue, const QString& value, bool valueBelow)
{
    // Line breaks continue on CONT lines and what does not fit on CONC lines one level down: no
    // line, level, tag and line end included, is longer than GEDCOM's 255 characters in the bytes
    // of the file's character set.
    // GEDCOM allows no control characters in a value: a tab becomes a blank, the others go.
    QString clean = value;
    if (std::any_of(clean.cbegin(), clean.cend(), [](QChar c) {
            return (c.unicode() < 0x20 && c != u'\r' && c != u'\n') || c.unicode() == 0x7F;
        })) {
        clean.replace(u'\t', u' ');
        clean.removeIf([](QChar c) { return (c.unicode() < 0x20 && c != u'\r' && c != u'\n') || c.unicode() == 0x7F; });
    }
    const QString text = clean.contains(u'@') ? doubledAtSigns(clean) : clean;
    QStringList parts;
    if (text.contains(u'\r') || text.contains(u'\n')) {
        QString normalized = text;
        normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        normalized.replace(u'\r', u'\n');
        parts = normalized.split(u'\n');
    } else {
        parts << text;
    }
    // Level, blank, tag, [blank, raw part], blank before the value, line end.
    qsizetype firstHead = QByteArray::number(level).size() + 1 + encodedLength(tag) + 1 + kLineEnd;
    if (!rawValue.isEmpty())
        firstHead += 1 + encodedLength(rawValue);
    const qsizetype nextHead = QByteArray::number(level + 1).size() + 1 + 4 + 1 + kLineEnd;
    for (qsizetype p = 0; p < parts.size(); ++p) {
        // Readers trim a line's value: blanks that end the first line of the text are not written.
        // A CONT line is read with its blanks, and they are part of the text.
        QStringView part = parts[p];
        while (p == 0 && !part.isEmpty() && part.back().isSpace())
            part.chop(1);
        qsizetype start = 0;
        bool first = true;
        do {
            const bool firstLine = p == 0 && first;
            if (firstLine && valueBelow && !part.isEmpty()) {
                appendLineStart(level, tag, rawValue);
                m_text += "\r\n";
            }
            const bool onHead = firstLine && !(valueBelow && !part.isEmpty());
            const qsizetype budget = std::max<qsizetype>(kMaxLineLength - (onHead ? firstHead : nextHead), 1);
            const qsizetype end = part.isEmpty() ? 0 : pieceEnd(part, start, budget);
            if (onHead) {
                appendLineStart(level, tag, rawValue);
            } else if (firstLine) {
                appendLevel(level + 1);
                m_text += "CONC";
            } else {
                appendLevel(level + 1);
                m_text += first ? "CONT" : "CONC";
            }
            if (end > start) {
                m_text += ' ';
                appendText(part.sliced(start, end - start));
            }
            m_text += "\r\n";
            // Readers take the first CONT after an empty value as the text's start: a text that
            // begins with a blank line needs one more.
            if (firstLine && part.isEmpty() && parts.size() > 1) {
                appendLevel(level + 1);
                m_text += "CONT\r\n";
            }
            start = end;
            first = false;
        } while (start < part.size());
    }
}

void GedcomExporter::appendTagAtLevel(int level, const QString& withTagName, const QString& andContent)
{
    if (andContent.isEmpty()) {
        appendLevel(level);
        appendText(withTagName);
        m_text += "\r\n";
        return;
    }
    // Most values are short ASCII without "@" or line breaks: they go onto their line as they are.
    if (withTagName.size() + andContent.size() + 6 <= kMaxLineLength && isPlainAscii(andContent) && isPlainAscii(withTagName)) {
        appendLevel(level);
        appendAscii(withTagName);
        m_text += ' ';
        appendAscii(andContent);
        m_text += "\r\n";
        return;
    }
    appendValueLines(level, withTagName, {}, andContent);
}

void GedcomExporter::appendLinkAtLevel(int level, const QString& tag, const QString& link)
{
    // A link is written as it stands: its "@" signs are not a value's.
    appendLevel(level);
    appendText(tag);
    m_text += ' ';
    appendText(link);
    m_text += "\r\n";
}

void GedcomExporter::appendPointerAtLevel(int level, QLatin1StringView tag, char prefix, qsizetype position)
{
    appendLevel(level);
    m_text += tag;
    m_text += " @";
    m_text += prefix;
    appendNumber(position);
    m_text += "@\r\n";
}

void GedcomExporter::appendNumber(qint64 value)
{
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    quint64 magnitude = value < 0 ? 0 - quint64(value) : quint64(value);
    do {
        *--p = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        *--p = '-';
    m_text.append(p, end - p);
}

void GedcomExporter::appendString(const QString& text, bool withLineBreak)
{
    appendText(text);
    if (withLineBreak)
        m_text += "\r\n";
}

QString GedcomExporter::documentString() const
{
    return QString::fromUtf8(m_text);
}

// --- Header and trailer ------------------------------------------------------------------------

QString GedcomExporter::charValueForEncoding(quint64 encoding)
{
    switch (encoding) {
    case EncodingUTF8: return QStringLiteral("UTF-8");
    case EncodingUTF16: return QStringLiteral("UNICODE");
    case EncodingLatin1: return QStringLiteral("ANSI");
    case EncodingANSEL: return QStringLiteral("ANSEL");
    default: return QStringLiteral("ASCII");
    }
}

void GedcomExporter::generateHeader()
{
    appendTagAtLevel(0, QStringLiteral("HEAD"));
    appendTagAtLevel(1, QStringLiteral("SOUR"), QStringLiteral("Genorra"));
    appendTagAtLevel(2, QStringLiteral("NAME"), QStringLiteral("Genorra"));
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral(GENORRA_VERSION_STRING);
    appendTagAtLevel(2, QStringLiteral("VERS"), version);
    appendTagAtLevel(2, QStringLiteral("CORP"), QStringLiteral("The Genorra developers"));
    // GEDCOM 5.5.1 requires a submitter; strict readers refuse a header without one.
    appendLinkAtLevel(1, QStringLiteral("SUBM"), QStringLiteral("@U0@"));
    appendTagAtLevel(1, QStringLiteral("CHAR"), charValueForEncoding(m_documentStringEncoding));
    if (m_documentStringEncoding == EncodingMacRoman)
        appendTagAtLevel(2, QStringLiteral("VERS"), QStringLiteral("MACINTOSH"));
    appendTagAtLevel(1, QStringLiteral("GEDC"));
    appendTagAtLevel(2, QStringLiteral("VERS"), QStringLiteral("5.5.1"));
    appendTagAtLevel(2, QStringLiteral("FORM"), QStringLiteral("LINEAGE-LINKED"));
}

void GedcomExporter::generateFooter()
{
    appendTagAtLevel(0, QStringLiteral("@U0@"), QStringLiteral("SUBM"));
    appendTagAtLevel(1, QStringLiteral("NAME"), QStringLiteral("Genorra"));
    appendTagAtLevel(0, QStringLiteral("TRLR"));
}

// --- Progress ----------------------------------------------------------------------------------

void GedcomExporter::setProgress(const QString& infoKey, float progress)
{
    if (!m_progressWindow)
        return;
    m_progressWindow->setInformativeTextString(exporterString(infoKey));
    m_progressWindow->setProgress(progress);
}

void GedcomExporter::progressText(const QString& key, qsizetype position, qsizetype count, bool timed)
{
    if (!m_progressWindow)
        return;
    if (timed) {
        if (position != 0 && m_progressTimer.isValid() && m_progressTimer.elapsed() <= 500)
            return;
        m_progressTimer.start();
    }
    m_progressWindow->setProgressTextUnderIndicator(
        Format::stringWithFormat(exporterString(key), {qint64(position), qint64(count)}));
}

// --- The run -----------------------------------------------------------------------------------

std::optional<Error> GedcomExporter::exportGedcom()
{
    if (m_progressWindow) {
        m_progressWindow->setHeadlineTextString(exporterString(QStringLiteral("_GedcomExportProgressWindowHeadline")));
        m_progressWindow->setInformativeTextString(exporterString(QStringLiteral("_GedcomExportProgressWindowInfo_Fetching")));
        QImage icon;
#ifdef GENORRA_HAVE_VANTORO
        // The document's picture, in whichever form the application ships it.
        for (const QString& name : {QStringLiteral("DocIcon.icns"), QStringLiteral("images/DocIcon.png"),
                                    QStringLiteral("images/DocIcon.svg")}) {
            icon = VTImagesHelper::imageNamed(name);
            if (!icon.isNull())
                break;
        }
#endif
        if (icon.isNull())
            icon = QImage(QStringLiteral(":/GenorraCore/images/GedcomIcon.png"));
        m_progressWindow->setIcon(icon);
        m_progressWindow->setProgress(0);
        m_progressWindow->open();
    }
    if (!m_personsSet)
        fetchAllPersons();
    if (m_labels.objects.isEmpty())
        fetchAllLabels();
    // A whole database is read kind by kind; a few chosen persons are cheaper to follow one by one.
    const bool wholeDatabase =
        m_context
        && (m_persons.objects.size() >= 1000
            || m_persons.objects.size() * 4 >= m_context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))));
    // Read once, the store's pages need not stay: the room goes to the records being written.
    const BulkRead bulkRead(wholeDatabase ? m_context->persistentStoreCoordinator() : nullptr);
    if (wholeDatabase)
        loadGraph();
    // Room for the whole text of a small export, or for what goes to the file at once (a person
    // with its share of the other records takes about 370 bytes).
    m_text.reserve(m_text.size() + std::min<qsizetype>(m_persons.objects.size() * 400, kFlushSize + (1 << 16)) + 4096);
    openFile();

    generateHeader();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Persons"), 30);
    generatePersons();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Families"), 50);
    generateFamilies();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Sources"), 70);
    generateSources();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Medias"), 85);
    if (m_allRecords)
        addUnlinkedMedia();
    std::optional<Error> mediaError;
    bool mediaWritten = false;
    // Media may cite sources that nothing else cites, and those sources may show further media:
    // both lists are written until neither grows, so every pointer has its record.
    while (true) {
        const qsizetype mediaBefore = m_mediaWritten;
        generateMedia();
        for (qsizetype i = mediaBefore; i < m_medias.objects.size(); ++i) {
            ManagedObject* media = m_medias.objects[i];
            if (!shouldExportMedia(media) || fileNameForMedia(media).isEmpty())
                continue;
            if (auto error = writeMedia(media, basePathForMedia()); error && !mediaError)
                mediaError = error;
            mediaWritten = true;
        }
        if (m_sourcesWritten == m_sources.objects.size())
            break;
        generateSources();
    }
    // The media files went into place without a flush each: one flush of their file system, so
    // that a finished export has them on disk.
    if (mediaWritten) {
        const int folder = ::open(QFile::encodeName(basePathForMedia()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            if (::syncfs(folder) != 0 && !mediaError)
                mediaError = exportError(MediaNotWritable, QStringLiteral("_GedcomExporter_Error_MediaNotWritable"),
                                         basePathForMedia(), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(folder);
        }
    }
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Notes"), 90);
    if (m_allRecords)
        addUnlinkedNotes();
    generateNotes();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Labels"), 95);
    generateLabels();
    generateFooter();
    setProgress(QStringLiteral("_GedcomExportProgressWindowInfo_Finished"), 100);

    std::optional<Error> error = writeToFile();
    m_file.reset();
    if (m_progressWindow)
        m_progressWindow->close();
    return error ? error : mediaError;
}

std::optional<Error> GedcomExporter::writeMedia(ManagedObject* media, const QString& folder)
{
    const QString name = fileNameForMedia(media);
    const QString key = fileIdentifierKey(entityName(media));
    auto* context = dynamic_cast<CoreDataPackageManagedObjectContext*>(m_context);
    CoreDataPackageController* controller = context ? context->coreDataPackageController() : nullptr;
    const QString identifier = media->value(key).toString();
    if (!controller || identifier.isEmpty() || !CoreDataPackageController::isValidFileIdentifier(identifier))
        return std::nullopt;   // nothing stored: the record names a file that has no content
    const QByteArray stored = controller->dataForFileIdentifier(identifier);
    if (stored.isEmpty())
        return std::nullopt;
    if (!QDir().mkpath(folder))
        return exportError(MediaNotWritable, QStringLiteral("_GedcomExporter_Error_MediaNotWritable"), folder, {});

    const QString target = folder + u'/' + name;
    // Written beside its place and renamed over it, so no half file ever carries the name; unlike a
    // saved document it is not forced to the disk one by one, which at ten thousand pictures kept
    // the export waiting on the disk far longer than working. The GEDCOM file itself still is.
    QFile file(target + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return exportError(MediaNotWritable, QStringLiteral("_GedcomExporter_Error_MediaNotWritable"), target, file.errorString());
    bool written = true;
    if (entityName(media) == QLatin1String("MediaPicture")) {
        QBuffer buffer;
        buffer.setData(stored);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        QImageWriter writer(&file, name.endsWith(QLatin1String("jpg")) ? QByteArrayLiteral("jpg") : QByteArrayLiteral("png"));
        written = !image.isNull() && writer.write(image);
    } else {
        written = file.write(stored) == stored.size();
    }
    written = written && file.flush() && file.error() == QFileDevice::NoError;
    const QString reason = file.errorString();
    file.close();
    if (!written || std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        const QString why = written ? QString::fromLocal8Bit(std::strerror(errno)) : reason;
        file.remove();
        return exportError(MediaNotWritable, QStringLiteral("_GedcomExporter_Error_MediaNotWritable"), target, why);
    }
    return std::nullopt;
}

QByteArray GedcomExporter::dataForDocumentString(const QString& text, quint64 encoding)
{
    switch (encoding) {
    case EncodingUTF8: return text.toUtf8();
    case EncodingUTF16: {
        // A byte-order mark and the units in this machine's byte order.
        QByteArray out;
        out.reserve((text.size() + 1) * 2);
        const char16_t bom = 0xFEFF;
        out.append(reinterpret_cast<const char*>(&bom), 2);
        out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        return out;
    }
    case EncodingLatin1: return encodeWithConverter("ISO-8859-1", text);
    case EncodingMacRoman: return encodeWithConverter("macintosh", text);
    case EncodingANSEL: return AnselEncoding::anselEncodedDataFromString(text);
    default: return encodeWithConverter("US-ASCII", text);
    }
}

bool GedcomExporter::encodingHoldsCharacter(quint64 encoding, char32_t character)
{
    if (encoding == EncodingUTF8 || encoding == EncodingUTF16)
        return true;
    if (character < 0x80)
        return true;
    if (encoding == EncodingLatin1)
        return character < 0x100;
    if (encoding != EncodingMacRoman && encoding != EncodingANSEL)
        return false;
    // The converters put "?" where they have no byte: a character they hold never gives that.
    const QString text = QString::fromUcs4(&character, 1);
    return !dataForDocumentString(text, encoding).contains('?');
}

QList<GedcomExporter::UnwritableRecord> GedcomExporter::recordsNotWritableIn(const QString& gedcomText, quint64 encoding)
{
    QList<UnwritableRecord> found;
    if (encoding == EncodingUTF8 || encoding == EncodingUTF16)
        return found;
    QHash<char32_t, bool> held;
    UnwritableRecord current;
    bool named = false;
    const auto finish = [&] {
        if (!current.characters.isEmpty())
            found.append(current);
        current = {};
        named = false;
    };
    for (QStringView line : QStringTokenizer(gedcomText, u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u"0 ")) {
            finish();
            const QStringList words = line.toString().split(u' ');
            current.record = words.size() > 2 ? words[2] : words.value(1);
            current.name = words.size() > 2 ? words[1] : QString();
            // A note's text is on its record line: its first words name it.
            if (current.record == QLatin1String("NOTE") && words.size() > 3) {
                current.name = words.mid(3).join(u' ').left(60);
                named = true;
            }
        } else if (!named && (line.startsWith(u"1 NAME ") || line.startsWith(u"1 TITL ") || line.startsWith(u"2 TITL "))) {
            current.name = line.mid(7).toString().remove(u'/').simplified();
            named = true;
        }
        for (char32_t c : QStringView(line).toUcs4()) {
            auto known = held.constFind(c);
            if (known == held.cend())
                known = held.insert(c, encodingHoldsCharacter(encoding, c));
            if (!*known) {
                const QString character = QString::fromUcs4(&c, 1);
                if (!current.characters.contains(character))
                    current.characters += character;
            }
        }
    }
    finish();
    return found;
}

void GedcomExporter::openFile()
{
    // Never through a link someone planted under the chosen name (AtomicFileWriter).
    auto file = std::make_unique<AtomicFileWriter>(m_exportPath);
    // A file that cannot be opened now is tried again at the end, which reports why.
    if (file->open())
        m_file = std::move(file);
}

void GedcomExporter::flushText(bool force)
{
    if (!m_file || m_text.isEmpty() || (!force && m_text.size() < kFlushSize))
        return;
    // The text is cut only after a whole line, so each piece converts as it would within the whole.
    // A failed write shows at the commit.
    if (m_documentStringEncoding == EncodingUTF8) {
        (void)m_file->write(m_text);
    } else {
        QByteArray data = dataForDocumentString(QString::fromUtf8(m_text), m_documentStringEncoding);
        // The byte-order mark starts the file only.
        if (m_textFlushed && m_documentStringEncoding == EncodingUTF16)
            data.remove(0, 2);
        (void)m_file->write(data);
    }
    m_textFlushed = true;
    // The room is kept for the next piece: growing it anew each time copies the text over and over.
    m_text.resize(0);
}

std::optional<Error> GedcomExporter::writeToFile()
{
    if (!m_file)
        openFile();
    if (!m_file) {
        AtomicFileWriter file(m_exportPath);
        (void)file.open();
        return exportError(FileNotWritable, QStringLiteral("_GedcomExporter_Error_FileNotWritable"), m_exportPath, file.errorString());
    }
    // The text stays readable through documentString() when it all fitted in memory.
    const QByteArray kept = m_textFlushed ? QByteArray() : m_text;
    flushText(true);
    if (!kept.isEmpty())
        m_text = kept;
    if (!m_file->commit())
        return exportError(FileNotWritable, QStringLiteral("_GedcomExporter_Error_FileNotWritable"), m_exportPath, m_file->errorString());
    return std::nullopt;
}

void GedcomExporter::releaseWritten(ManagedObject* record)
{
    if (!m_keysOnly || !record)
        return;
    // What the record's lines read through the graph: its own records and theirs, and for a family
    // its partners and children with their events (the order of the children reads their births).
    const auto collect = [this](ManagedObject* object, auto& self, int depth) -> void {
        if (!object || object->isFault())
            return;
        m_written.push_back(object);
        for (const Relation relation : {Events, Facts, AdditionalNames, SourceRelations, Notes, MediaRelations,
                                        ChildRelationsOfChild, ChildRelationsOfFamily, FamiliesAsMan, FamiliesAsWoman}) {
            for (ManagedObject* related : GedcomExporter::related(object, relation)) {
                if (related->isFault())
                    continue;
                m_written.push_back(related);
                if (relation == Events || relation == Facts)
                    for (const Relation inner : {SourceRelations, Notes, MediaRelations})
                        for (ManagedObject* item : GedcomExporter::related(related, inner))
                            m_written.push_back(item);
            }
        }
        if (depth > 0 && object->entity()->name() == QLatin1String("Family")) {
            const Fields& f = *m_fields;
            self(f.man.object(object), self, depth - 1);
            self(f.woman.object(object), self, depth - 1);
            for (ManagedObject* relation : GedcomExporter::related(object, ChildRelationsOfFamily))
                self(f.child.object(relation), self, depth - 1);
        }
    };
    collect(record, collect, 1);
    // Let go in small groups: the memory they free is taken again by the next records while it is
    // still in the processor's cache, where large groups left it cold (a tenth more time a record
    // at a million persons).
    if (m_written.size() >= 1000)
        releaseLoaded();
}

void GedcomExporter::releaseLoaded()
{
    for (ManagedObject* object : m_written)
        m_context->refreshObject(object, true);
    m_written.clear();
}

std::optional<Error> GedcomExporter::exportTreeForWebSite(ManagedObjectContext* context, bool hideLivingPersonDetails,
                                                          QString* folder)
{
    const QString base = Paths::newTemporaryFolder(QStringLiteral("GedcomFile"));
    if (base.isEmpty())
        return exportError(FileNotWritable, QStringLiteral("_GedcomExporter_Error_FileNotWritable"),
                           QStringLiteral("Tree.ged"), QStringLiteral("no private temporary folder"));
    if (folder)
        *folder = base;
    GedcomExporter exporter(base + QStringLiteral("/Tree.ged"), context);
    exporter.setHideLivingPersonDetails(hideLivingPersonDetails);
    return exporter.exportGedcom();
}
