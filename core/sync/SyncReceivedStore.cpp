/*
 * Reads a database file into sets of global IDs, works out which of them a second database lacks,
 * and words that difference as a question for the user. read() yields Contents, two of which go
 * into lossesOf(); its Losses then feed both isLarge() and question(). Nothing is kept between
 * calls: all results travel in these values, and read() closes its store before it returns. The
 * numeric value of a Kind is the key of its ID set, so reading and comparing must use the same
 * enum.
 */
#include "sync/SyncReceivedStore.h"

#include "sync/SyncMergeSupport_p.h"

#include "model/CoreDataModelHelper.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/SQLiteSchemaBound.h"
#include "objectstore/SQLiteStore.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>

#include <sqlite3.h>

namespace SyncReceivedStore {

namespace {

struct KindInfo
{
    Kind kind;
    const char* entity;
    const char* countKey;
};

// MediaFiles has no row here because files are not an entity of their own: read() gathers them
// from the attributes listed in fileAttributes(), and countText() falls back to their key. A new
// entity kind needs a row here as well as an enum value and a higher KindCount.
constexpr KindInfo kRecordKinds[] = {
    {Kind::Persons, "Person", "_ConflictCount_Persons"},
    {Kind::Families, "Family", "_ConflictCount_Families"},
    {Kind::Events, "Event", "_ConflictCount_Events"},
    {Kind::Sources, "Source", "_ConflictCount_Sources"},
    {Kind::Media, "BaseMedia", "_ConflictCount_Media"},
};
constexpr const char* kFilesCountKey = "_ConflictCount_MediaFiles";

// The attributes that hold file identifiers, by media entity. Thumbnails count as files too, so
// one video can add two identifiers to the MediaFiles set.
const QList<std::pair<QString, QStringList>>& fileAttributes()
{
    static const QList<std::pair<QString, QStringList>> attributes{
        {QStringLiteral("MediaVideo"), {QStringLiteral("thumbnailFileIdentifier"), QStringLiteral("videoFileIdentifier")}},
        {QStringLiteral("MediaAudio"), {QStringLiteral("audioFileIdentifier")}},
        {QStringLiteral("MediaPicture"), {QStringLiteral("pictureFileIdentifier"), QStringLiteral("thumbnailFileIdentifier")}},
        {QStringLiteral("MediaPDF"), {QStringLiteral("pdfFileIdentifier"), QStringLiteral("thumbnailFileIdentifier")}}};
    return attributes;
}

Error damagedError(const QString& path, const QString& reason)
{
    return Error(Error::CocoaDomain, 259, reason, {{Error::FilePathKey, path}});
}

// The stored values of `names` of every record of `entityName` and its sub-entities, row by row.
bool values(SQLiteStore& store, const ManagedObjectModel& model, const QString& entityName, const QStringList& names,
            QVariantList* out, Error* error)
{
    const EntityDescription* entity = model.entityNamed(entityName);
    // An entity or attribute the model lacks is no error: the result is true with the rows
    // gathered so far. False is left for a failed fetch, with the reason in `error`.
    if (!entity)
        return true;
    for (const EntityDescription* concrete : entity->concreteEntities(true)) {
        QList<const AttributeDescription*> attributes;
        for (const QString& name : names) {
            const AttributeDescription* attribute = concrete->attributeNamed(name);
            if (!attribute)
                return true;
            attributes << attribute;
        }
        if (!store.fetchAttributeValues(concrete, attributes, out, error))
            return false;
    }
    return true;
}

QString number(qint64 value)
{
    return QLocale::system().toString(value);
}

QString countText(const Loss& loss)
{
    // MediaFiles is the one kind the table does not hold, so its key is the starting value and
    // stays when no row matches.
    const char* key = kFilesCountKey;
    for (const KindInfo& info : kRecordKinds) {
        if (info.kind == loss.kind)
            key = info.countKey;
    }
    return SyncMerge::formattedText(QString::fromLatin1(key), {number(loss.lost), number(loss.total)});
}

} // namespace

// The checks go from the file as a whole to its content: schema bound, foreign database, version,
// model, opening, integrity. Records are read only once all of them have passed. Each refusal sets
// the error and returns nullopt in one statement through the comma operator.
std::optional<Contents> read(const QString& path, bool requireCurrentVersion, Error* error)
{
    // Reading a store in log mode makes SQLite create its log files, and a read-only connection leaves
    // them behind: the ones that were not there before go again, so the user's package stays as it was.
    const QString log = path + QStringLiteral("-wal");
    const QString shared = path + QStringLiteral("-shm");
    // Must be noted before the first check touches the file, since that may already create the log
    // files.
    const bool hadLog = QFileInfo::exists(log) || QFileInfo::exists(shared);
    // Declared before the store, so on every return path it runs after the store object is gone
    // and no longer uses these files.
    const auto removeNewLog = qScopeGuard([&] {
        // A missing log also has size 0, so a shared-memory file left alone is removed too. A log
        // with content stays, because it may hold changes not yet in the main file.
        if (!hadLog && QFileInfo(log).size() == 0) {
            QFile::remove(log);
            QFile::remove(shared);
        }
    });
    if (auto bound = SQLiteSchemaBound::exceededError(path))
        return setError(error, *bound), std::nullopt;
    if (SQLiteStore::isForeignDatabase(path))
        return setError(error, SQLiteStore::foreignDatabaseError(path)), std::nullopt;
    const int version = CoreDataModelHelper::versionOfStoreAtPath(path);
    if (version < 1)
        return setError(error, damagedError(path, QStringLiteral("The file is damaged or no family tree database."))), std::nullopt;
    if (requireCurrentVersion && version != CoreDataModelHelper::currentDatabaseVersion())
        return setError(error, damagedError(path, QStringLiteral("The database was made by another version of this program."))),
               std::nullopt;
    // The model follows the file's own version, not the program's, so an older store can still be
    // read when `requireCurrentVersion` is false.
    const std::shared_ptr<const ManagedObjectModel> model = CoreDataModelHelper::mainDatabaseModelForVersion(version);
    if (!model)
        return setError(error, damagedError(path, QStringLiteral("The file is no family tree database of this program's version."))),
               std::nullopt;
    Error openError;
    std::unique_ptr<SQLiteStore> store = SQLiteStore::openReadOnly(model, path, &openError);
    if (!store)
        return setError(error, openError), std::nullopt;
    {
        // The full check: every page, every index against its table.
        sqlite3_stmt* check = nullptr;
        // The argument 1 ends the check at the first problem found; an intact database gives a
        // single row "ok".
        int rc = sqlite3_prepare_v2(store->handle(), "PRAGMA integrity_check(1)", -1, &check, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(check);
        // The text is copied here because SQLite's pointer becomes invalid with sqlite3_finalize.
        // If preparing or stepping gave no row, the error text of `rc` takes its place; it is not
        // "ok", so a check that could not run refuses the file as well.
        const QString verdict = rc == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)))
                                                 : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_finalize(check);
        if (verdict != QLatin1String("ok")) {
            store->close();
            return setError(error, damagedError(path, QStringLiteral("The database is damaged (%1).").arg(verdict))), std::nullopt;
        }
    }

    Contents contents;
    Error readError;
    // Captures `readError` by reference, so it reports whatever the failed values() call has just
    // stored there.
    const auto fail = [&]() -> std::optional<Contents> {
        store->close();
        setError(error, readError);
        return std::nullopt;
    };
    for (const KindInfo& info : kRecordKinds) {
        QVariantList rows;
        const bool persons = info.kind == Kind::Persons;
        // Only persons are shown by name in the question; for the other kinds the ID is enough to
        // count.
        const QStringList names = persons ? QStringList{QStringLiteral("globalID"), QStringLiteral("firstName"), QStringLiteral("lastName")}
                                          : QStringList{QStringLiteral("globalID")};
        if (!values(*store, *model, QString::fromLatin1(info.entity), names, &rows, &readError))
            return fail();
        QSet<QString>& ids = contents.ids[int(info.kind)];
        // The rows come as one flat list, so the step is the number of names. Two persons give 6
        // values: i is 0, then 3, and at 6 the loop ends. The bound also keeps rows.at(i + 2)
        // inside the list.
        for (qsizetype i = 0; i + names.size() <= rows.size(); i += names.size()) {
            const QString id = rows.at(i).toString();
            ids.insert(id);
            // Trimming drops the joining space when one part is empty: "Anna" without a last name
            // gives "Anna", not "Anna ".
            if (persons)
                contents.personNames.insert(id, QStringList{rows.at(i + 1).toString(), rows.at(i + 2).toString()}.join(u' ').trimmed());
        }
    }
    QSet<QString>& files = contents.ids[int(Kind::MediaFiles)];
    for (const auto& [entity, attributes] : fileAttributes()) {
        // Each attribute is fetched by itself, so every value in `rows` is an identifier whatever
        // its column. An empty one means no file and is left out, and a file used by several
        // records counts once in the set.
        for (const QString& attribute : attributes) {
            QVariantList rows;
            if (!values(*store, *model, entity, {attribute}, &rows, &readError))
                return fail();
            for (const QVariant& row : rows) {
                if (!row.toString().isEmpty())
                    files.insert(row.toString());
            }
        }
    }
    QVariantList deleted;
    if (!values(*store, *model, QStringLiteral("DeletionChange"), {QStringLiteral("globalID")}, &deleted, &readError))
        return fail();
    // Kept apart from the kinds: lossesOf() does not look at this set by itself. Deletions excuse
    // a loss only when the caller passes them as `explained`.
    for (const QVariant& id : deleted)
        contents.deletionRecordIDs.insert(id.toString());
    store->close();
    return contents;
}

// Compares by ID alone, so a changed record is no loss. Explained IDs reduce `lost` but not
// `total`: with 40 persons of which 12 are missing and 2 of those explained, the loss is 10 of 40.
Losses lossesOf(const Contents& own, const Contents& replacement, const QSet<QString>& explained)
{
    Losses losses;
    for (int kind = 0; kind < KindCount; ++kind) {
        const QSet<QString> mine = own.ids.value(kind);
        const QSet<QString> theirs = replacement.ids.value(kind);
        qint64 lost = 0;
        for (const QString& id : mine) {
            if (theirs.contains(id) || explained.contains(id))
                continue;
            ++lost;
            // A set has no fixed order, so these are the first ShownNames persons met, not the
            // first by alphabet; the sort further down only orders the ones picked.
            if (kind == int(Kind::Persons) && losses.personNames.size() < ShownNames)
                losses.personNames << own.personNames.value(id);
        }
        if (lost == 0)
            continue;
        losses.kinds << Loss{Kind(kind), lost, qint64(mine.size())};
        if (kind == int(Kind::Persons))
            losses.personsLost = lost;
    }
    losses.personNames.sort();
    return losses;
}

// Each kind is judged by itself and losses are not added up across kinds. 10 of 40 persons is
// large (10 * 4 >= 40), 9 of 30 is not, and neither is 1 of 1.
bool isLarge(const Losses& losses)
{
    for (const Loss& loss : losses.kinds) {
        if (isLargeLoss(loss.lost, loss.total))
            return true;
    }
    return false;
}

QVariantMap question(const Losses& losses)
{
    QStringList others;
    // Points into `losses.kinds`, which stays unchanged during this call. Null means that no
    // person is lost, and this selects the wording of every text below.
    const Loss* persons = nullptr;
    for (const Loss& loss : losses.kinds) {
        if (loss.kind == Kind::Persons)
            persons = &loss;
        else
            others << countText(loss);
    }
    const QString otherList = others.join(QStringLiteral(", "));
    QString description;
    if (persons) {
        description = SyncMerge::formattedText(QStringLiteral("_ConflictDescription_ManyDeletions"),
                                               {number(persons->lost), number(persons->total)});
        if (!others.isEmpty())
            description += QLatin1Char(' ')
                + SyncMerge::formattedText(QStringLiteral("_ConflictDescription_ManyDeletions_Also"), {otherList});
    } else {
        description = SyncMerge::formattedText(QStringLiteral("_ConflictDescription_ManyDeletions_Records"), {otherList});
    }

    QString kept = persons ? SyncMerge::formattedText(QStringLiteral("_ConflictState_ManyDeletions_Kept"), {number(persons->total)})
                           : SyncMerge::text(QStringLiteral("_ConflictState_ManyDeletions_KeptAll"));
    // Texts are escaped before the markup goes around them. The same holds for the names below,
    // which come from the database and may contain characters such as < or &.
    QString keptPage = SyncMerge::block(SyncMerge::bold(SyncMerge::escaped(kept)));
    QString deletedPage;
    if (persons) {
        deletedPage += SyncMerge::block(SyncMerge::bold(SyncMerge::escaped(SyncMerge::formattedText(
            QStringLiteral("_ConflictState_ManyDeletions_Deleted"), {number(persons->lost), number(persons->total)}))));
        for (const QString& name : losses.personNames)
            deletedPage += SyncMerge::block(SyncMerge::escaped(name));
        // An ellipsis line shows that the list is cut: with 25 persons lost, 20 names appear and
        // then this line; with exactly 20 it is left out.
        if (persons->lost > losses.personNames.size())
            deletedPage += SyncMerge::block(QString(QChar(0x2026)));
    } else {
        deletedPage += SyncMerge::block(SyncMerge::bold(SyncMerge::escaped(SyncMerge::text(QStringLiteral("_ConflictState_ManyDeletions_DeletedRecords")))));
    }
    for (const QString& other : std::as_const(others))
        deletedPage += SyncMerge::block(SyncMerge::escaped(other));

    QVariantMap info;
    info.insert(SyncedObject::TypeConflictInfoKey, SyncMerge::Select);
    info.insert(SyncedObject::DescriptionConflictInfoKey, description.toHtmlEscaped());
    // The pages must match the answers: the server state shows what is kept, the client state what
    // goes. Swapped, the user would choose the opposite of what they read.
    info.insert(SyncedObject::ServerStateConflictInfoKey, SyncedObject::encapsulateHtmlAroundConflictState(keptPage));
    info.insert(SyncedObject::ClientStateConflictInfoKey, SyncedObject::encapsulateHtmlAroundConflictState(deletedPage));
    info.insert(SyncedObject::ObjectIDConflictInfoKey, QString());
    info.insert(SyncedObject::PropertyNameConflictInfoKey, QString());
    return info;
}

} // namespace SyncReceivedStore
