#include "sync/SyncChangeChecks_p.h"

#include "model/BaseMedia.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/SyncedObject.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStore.h"
#include "objectstore/SQLiteSchemaBound.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <limits>

namespace SyncChangeChecks {

namespace {

QString shown(const QString& name)
{
    // Names come from the other computer too: a long one is cut for the message.
    return name.size() > 80 ? name.left(80) + QChar(0x2026) : name;
}

// A read-only connection that leaves the package as it is: "immutable" reads the main file alone, so
// no lock, log or shared-memory file is made beside it (a store that closed cleanly has everything
// there), and no schema code runs.
class StoreConnection
{
public:
    explicit StoreConnection(const QString& path)
    {
        const QByteArray uri = "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?immutable=1";
        if (sqlite3_open_v2(uri.constData(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK) {
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            return;
        }
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    }
    ~StoreConnection() { sqlite3_close_v2(m_db); }
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;
    [[nodiscard]] sqlite3* db() const { return m_db; }

    // Each row of `sql` (with `text` bound to ?1 when given); false when it could not run.
    bool each(const QByteArray& sql, const std::function<bool(sqlite3_stmt*)>& row, const QByteArray& text = {}) const
    {
        sqlite3_stmt* statement = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return false;
        }
        if (!text.isNull())
            sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            if (!row(statement))
                break;
        sqlite3_finalize(statement);
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    }
    // The stored size of one value, read from its row's header (the value itself stays in the file);
    // -1 for a value that holds no text or data.
    [[nodiscard]] qint64 storedBytes(const QByteArray& table, const QByteArray& column, qint64 row) const
    {
        sqlite3_blob* blob = nullptr;
        qint64 bytes = -1;
        if (sqlite3_blob_open(m_db, "main", table.constData(), column.constData(), row, 0, &blob) == SQLITE_OK)
            bytes = sqlite3_blob_bytes(blob);
        sqlite3_blob_close(blob);
        return bytes;
    }

private:
    sqlite3* m_db = nullptr;
};

QByteArray quotedName(const QString& name)
{
    return '"' + name.toUtf8().replace('"', "\"\"") + '"';
}

QString entityOfTable(const QString& table)
{
    return table.startsWith(QLatin1String("E_")) ? table.mid(2) : table;
}

QString attributeOfColumn(const QString& column)
{
    return column.startsWith(QLatin1String("a_")) ? column.mid(2) : column;
}

QString refusedRecordCount(const QString& what, qint64 count, qint64 maximum)
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("The copy of the database to be merged holds %1 %2; a synchronisation reads at most %3. "
                          "Nothing was changed.")
        .arg(locale.toString(count), what, locale.toString(maximum));
}

} // namespace

bool isDeviceIDShape(const QString& deviceID)
{
    if (deviceID.size() > MaximumDeviceIDLength)
        return false;
    return std::all_of(deviceID.cbegin(), deviceID.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_'
            || c == u'.' || c == u':' || c == u'{' || c == u'}';
    });
}

QString refusedStore(const QString& storePath)
{
    if (!QFileInfo(storePath).isFile())
        return {};
    // SQLite reads a schema whole before its first answer; one beyond bounds is not opened at all.
    if (const auto bound = SQLiteSchemaBound::exceededError(storePath))
        return QStringLiteral("The copy of the database to be merged is not a database of this program. Nothing was changed.");
    const StoreConnection store(storePath);
    if (!store.db())
        return {}; // the open that follows tells what is wrong
    QHash<QString, qint64> tables; // name -> root page
    store.each("SELECT name, rootpage FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* row) {
        tables.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 0))), sqlite3_column_int64(row, 1));
        return true;
    });
    const auto countOf = [&](const QString& table) -> qint64 {
        qint64 count = 0;
        if (tables.contains(table))
            store.each("SELECT COUNT(*) FROM " + quotedName(table), [&](sqlite3_stmt* row) {
                count = sqlite3_column_int64(row, 0);
                return false;
            });
        return count;
    };

    // Counts first: SQLite counts rows from the tree's pages, without reading them.
    qint64 changes = 0;
    if (const auto model = CoreDataModelHelper::mainCurrentDatabaseModel()) {
        if (const EntityDescription* base = model->entityNamed(QStringLiteral("BaseChange")))
            for (const EntityDescription* kind : base->concreteEntities(true))
                changes += countOf(PersistentStore::tableForEntity(kind));
    }
    if (changes > MaximumChangeRecords)
        return refusedRecordCount(QStringLiteral("change records"), changes, MaximumChangeRecords);
    if (const qint64 modifications = countOf(QStringLiteral("E_LastModification")); modifications > MaximumChangeRecords)
        return refusedRecordCount(QStringLiteral("records of changes for linked copies"), modifications, MaximumChangeRecords);
    if (const qint64 clients = countOf(QStringLiteral("E_SyncClient")); clients > MaximumLinkedClients)
        return refusedRecordCount(QStringLiteral("linked copies"), clients, MaximumLinkedClients);

    // Values: the rows' sizes come from the trees' own pages; only a large row's values are measured.
    const QLocale locale = QLocale::system();
    for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
        if (!table.key().startsWith(QLatin1String("E_")) && table.key() != QLatin1String("gnr_store"))
            continue;
        if (table.value() <= 0 || table.value() > std::numeric_limits<quint32>::max())
            continue;
        const auto large = SQLiteSchemaBound::largeRows(storePath, quint32(table.value()), LargeRowBytes);
        if (!large)
            return QStringLiteral("The copy of the database to be merged is damaged. Nothing was changed.");
        if (large->isEmpty())
            continue;
        QList<std::pair<QByteArray, bool>> columns; // name, holds data
        store.each("SELECT name, type FROM pragma_table_info(?1)", [&](sqlite3_stmt* row) {
            const QByteArray type = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(row, 1))).toUpper();
            columns.append({QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(row, 0))), type == "BLOB"});
            return true;
        }, table.key().toUtf8());
        const QByteArray tableName = table.key().toUtf8();
        for (const qint64 key : *large) {
            for (const auto& [column, data] : std::as_const(columns)) {
                const qint64 bytes = store.storedBytes(tableName, column, key);
                const qint64 maximum = data ? qint64(MaximumDataLength) : MaximumStoredTextBytes;
                if (bytes > maximum)
                    return QStringLiteral("The copy of the database to be merged holds a %1 \"%2\" of %3 bytes; "
                                          "a synchronised value holds at most %4. Nothing was changed.")
                        .arg(shown(entityOfTable(table.key())), shown(attributeOfColumn(QString::fromUtf8(column))),
                             locale.toString(bytes), locale.toString(maximum));
            }
        }
    }

    // Device identifiers of linked copies: their size from the rows' headers, then their shape.
    if (tables.contains(QStringLiteral("E_SyncClient"))) {
        QString refused;
        const QByteArray table = "E_SyncClient";
        store.each("SELECT pk FROM " + quotedName(QStringLiteral("E_SyncClient")), [&](sqlite3_stmt* row) {
            if (store.storedBytes(table, "a_deviceID", sqlite3_column_int64(row, 0)) > 4 * MaximumDeviceIDLength)
                refused = QStringLiteral("too long");
            return refused.isEmpty();
        });
        if (refused.isEmpty())
            store.each("SELECT a_deviceID FROM " + quotedName(QStringLiteral("E_SyncClient")), [&](sqlite3_stmt* row) {
                const QString id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
                if (!isDeviceIDShape(id))
                    refused = id;
                return refused.isEmpty();
            });
        if (!refused.isEmpty())
            return QStringLiteral("The copy of the database to be merged names a linked computer by an identifier that is "
                                  "not one. Nothing was changed.");
    }
    return {};
}

bool SyncedNames::contains(const ManagedObject* object, Kind kind, const QString& property)
{
    const auto* synced = dynamic_cast<const SyncedObject*>(object);
    if (!synced)
        return false;
    auto found = m_names[kind].constFind(object->entity());
    if (found == m_names[kind].constEnd())
        found = m_names[kind].insert(object->entity(), kind == Attributes       ? synced->syncedAttributeNames()
                                                       : kind == ToOneRelations ? synced->syncedToOneRelationNames()
                                                                                : synced->syncedToManyRelationNames());
    return found->contains(property);
}

QString neverSynchronised(const ManagedObject* object, const QString& property)
{
    return QStringLiteral("The other computer sent a change of \"%1\" of a %2, which a synchronisation never changes.")
        .arg(shown(property), object->entity()->name());
}

QString refusedValue(const SyncedObject* object, const QString& attribute, const QVariant& value)
{
    const QString entity = object->entity()->name();
    const QLocale locale = QLocale::system();
    if (value.typeId() == QMetaType::QString && value.toString().size() > MaximumTextLength)
        return QStringLiteral("The other computer sent a %1 \"%2\" of %3 characters; a synchronised text holds at most %4.")
            .arg(entity, attribute, locale.toString(value.toString().size()), locale.toString(MaximumTextLength));
    if (value.typeId() == QMetaType::QByteArray && value.toByteArray().size() > MaximumDataLength)
        return QStringLiteral("The other computer sent a %1 \"%2\" of %3 bytes; synchronised data holds at most %4.")
            .arg(entity, attribute, locale.toString(value.toByteArray().size()), locale.toString(MaximumDataLength));
    // The media kinds keep their files' names in attributes named "…FileIdentifier".
    if (dynamic_cast<const BaseMedia*>(object) && attribute.endsWith(QLatin1String("FileIdentifier"))) {
        const QString identifier = value.toString();
        if (!identifier.isEmpty() && !CoreDataPackageController::isValidFileIdentifier(identifier))
            return QStringLiteral("The other computer named the media file \"%1\", which is not a file of a family database.")
                .arg(shown(identifier));
    }
    return {};
}

QString refusedAddition(const ManagedObject* object, const QString& entityName)
{
    if (dynamic_cast<const SyncedObject*>(object))
        return {};
    return QStringLiteral("The other computer sent a new %1, which a synchronisation never adds.").arg(shown(entityName));
}

} // namespace SyncChangeChecks
