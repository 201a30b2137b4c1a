/*
 * Builds, opens and queries the store of historical events. Construction compares the version
 * recorded in the store file with the running one and either opens the file or deletes and refills
 * it. Filling reads tab-separated reference files line by line, inserts events and links them to
 * categories, which are looked up or created on the way. The context can exist without a store
 * when opening fails, so m_store is the member that tells whether data can be read or written.
 * Closing saves first, then releases context, store and coordinator in that order.
 */
#include "model/HistoryDatabase.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/ResourceBundles.h"
#include "model/DateParser.h"
#include "model/HistoryCategory.h"
#include "model/HistoryEvent.h"
#include "model/HistoryDatabase_p.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <mutex>

#ifndef GENORRA_VERSION
// Used by bundleVersion() when the application sets no version of its own.
#define GENORRA_VERSION "0"
#endif

const QString HistoryDatabase::WillChangeNotification = QStringLiteral("HistoryDatabaseWillChange");
const QString HistoryDatabase::DidChangeNotification = QStringLiteral("HistoryDatabaseDidChange");
const QString HistoryDatabase::CustomCategoryName = QStringLiteral("_HDB_Custom");
const QString HistoryDatabase::StringsTable = QStringLiteral("HistoryDatabase");

namespace {

const QString VersionMetadataKey = QStringLiteral("version");

std::unique_ptr<HistoryDatabase>& sharedInstance()
{
    static std::unique_ptr<HistoryDatabase> instance;
    return instance;
}

// Runs once per process: the classes are registered before the model is read, and a failed read is
// not tried again. The model then stays null and addStore() returns false on every call.
std::shared_ptr<const ManagedObjectModel> historyModel()
{
    static std::shared_ptr<const ManagedObjectModel> model;
    static std::once_flag once;
    std::call_once(once, [] {
        ManagedObject::registerClass<HistoryCategory>(QStringLiteral("HistoryCategory"));
        ManagedObject::registerClass<HistoryEvent>(QStringLiteral("HistoryEvent"));
        const QString path = ResourceBundles::pathForResource(QStringLiteral("HistoryDatabase"), QStringLiteral("mom"),
                                                              QStringLiteral("models"), QStringLiteral("GenorraCore"));
        Error error;
        model = ManagedObjectModel::modelFromFile(path, &error);
        if (!model)
            qWarning("HistoryDatabase: model could not be read: %s", qUtf8Printable(error.toString()));
    });
    return model;
}

// Also removes SQLite's side files, because a log left behind would belong to the deleted database
// and not to the new one. Suffixes without a file are passed over, since the result of remove() is
// not checked.
void removeStoreFiles(const QString& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

void HistoryDatabase::initializeHistoryDatabase()
{
    // The pointer is assigned only after the constructor has finished. Observers of notifications
    // posted by a rebuild inside it still get the previous value from sharedHistoryDatabase(),
    // which is null on the first call.
    sharedInstance() = std::make_unique<HistoryDatabase>();
}

void HistoryDatabase::closeHistoryDatabase()
{
    sharedInstance().reset();
}

HistoryDatabase* HistoryDatabase::sharedHistoryDatabase()
{
    return sharedInstance().get();
}

HistoryDatabase::HistoryDatabase()
{
    // The version is read from the file before any store is opened. A missing file gives no
    // metadata and a store marked "1.0" under application "1.1" does not match; both lead to a
    // full rebuild.
    const auto metadata = PersistentStoreCoordinator::metadataForPersistentStoreOfType({}, storeURL().toLocalFile());
    if (metadata && metadata->value(VersionMetadataKey).toString() == bundleVersion()) {
        openDatabase();
        // A damaged store of the right version holds nothing we cannot make again.
        if (!m_store)
            collectFilesAndRebuildDatabase(true);
    } else {
        collectFilesAndRebuildDatabase(true);
    }
}

HistoryDatabase::~HistoryDatabase()
{
    closeDatabase();
}

QString HistoryDatabase::applicationSupportDirectory()
{
    // Cleaning removes a trailing slash, so callers can append "/" and a file name.
    return QDir::cleanPath(Paths::applicationSupportFolder());
}

QUrl HistoryDatabase::storeURL()
{
    return QUrl::fromLocalFile(QStringLiteral("%1/HistoryDatabase.gnraux").arg(applicationSupportDirectory()));
}

QString HistoryDatabase::bundleVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(GENORRA_VERSION) : version;
}

// On failure m_store is null although the coordinator may already be set. On success the version
// is added to the metadata the store already has, so its other entries survive; the constructor
// compares this entry at the next start.
bool HistoryDatabase::addStore()
{
    auto model = historyModel();
    if (!model)
        return false;
    m_storeCoordinator = std::make_shared<PersistentStoreCoordinator>(model);
    Error error;
    m_store = m_storeCoordinator->addPersistentStore(PersistentStoreCoordinator::SQLiteStoreType,
                                                     storeURL().toLocalFile(), &error);
    if (!m_store) {
        qWarning("HistoryDatabase: store could not be opened: %s", qUtf8Printable(error.toString()));
        return false;
    }
    QVariantMap metadata = m_storeCoordinator->metadataForPersistentStore(m_store);
    metadata.insert(VersionMetadataKey, bundleVersion());
    m_storeCoordinator->setMetadata(metadata, m_store);
    return true;
}

void HistoryDatabase::openDatabase()
{
    // The folder must exist before SQLite can create the file in it.
    QDir().mkpath(applicationSupportDirectory());
    addStore();
    // The context is created even when addStore() failed, but it is then left without a
    // coordinator.
    m_context = std::make_unique<ManagedObjectContext>();
    m_context->setUndoManager(nullptr);
    if (m_store)
        m_context->setPersistentStoreCoordinator(m_storeCoordinator);
}

// Saves while the store is still attached, then drops the context before the store and coordinator
// it works on. m_store is owned by the coordinator, so it is cleared before that is released. A
// second call finds only null members and does nothing.
void HistoryDatabase::closeDatabase()
{
    if (m_context && m_store) {
        Error error;
        if (!m_context->save(&error))
            qWarning("HistoryDatabase: could not save: %s", qUtf8Printable(error.toString()));
    }
    m_context.reset();
    if (m_storeCoordinator && m_store)
        m_storeCoordinator->removePersistentStore(m_store);
    m_store = nullptr;
    m_storeCoordinator.reset();
}

// A full rebuild replaces the files; a partial one keeps the store and its categories and deletes
// only the events. Both notifications are posted in either case, even if the store cannot be
// opened, so observers can rely on the pair.
void HistoryDatabase::collectFilesAndRebuildDatabase(bool full)
{
    NotificationCenter::defaultCenter().postNotification(WillChangeNotification);
    if (full) {
        // The database must be closed before its files are removed, and opened again before
        // anything is parsed.
        closeDatabase();
        removeStoreFiles(storeURL().toLocalFile());
        openDatabase();
    } else if (m_context) {
        const auto events = m_context->executeFetchRequest(FetchRequest(QStringLiteral("HistoryEvent")));
        for (ManagedObject* event : events)
            m_context->deleteObject(event);
    }
    if (m_store) {
        parseFiles();
        m_context->processPendingChanges();
        Error error;
        // Deleted and newly inserted events of a partial rebuild are saved together here, as
        // parseFiles() does not save.
        if (!m_context->save(&error))
            qWarning("HistoryDatabase: could not save: %s", qUtf8Printable(error.toString()));
    }
    NotificationCenter::defaultCenter().postNotification(DidChangeNotification);
}

// The custom category is found or created first, so it exists even when the user has no events of
// their own. The mapping is shared by all files, which lets them use the same category objects.
// Nothing is checked for duplicates: calling this twice without deleting the events inserts them
// twice.
void HistoryDatabase::parseFiles()
{
    if (!m_context || !m_store)
        return;
    FetchRequest request(QStringLiteral("HistoryCategory"));
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name = %@"), {CustomCategoryName}));
    const auto found = m_context->executeFetchRequest(request);
    auto* custom = found.isEmpty() ? nullptr : dynamic_cast<HistoryCategory*>(found.first());
    if (!custom) {
        custom = static_cast<HistoryCategory*>(m_context->insertNewObjectForEntityForName(QStringLiteral("HistoryCategory")));
        custom->setValue(CustomCategoryName, QStringLiteral("name"));
    }
    QHash<QString, HistoryCategory*> mapping{{CustomCategoryName, custom}};

    QStringList files = ResourceBundles::pathsForResources(QStringLiteral("hdbref"), QStringLiteral("history"),
                                                           QStringLiteral("GenorraCore"));
    // The custom path comes with "~", which QFile does not expand. The file may be missing;
    // appendEventsInFile() then returns without a warning.
    files << expandedPath(pathForCustomEventsCSVFile());
    for (const QString& file : files)
        appendEventsInFile(file, mapping);
}

// Reads UTF-8 lines of five tab-separated fields: start, end, title, category name and link. The
// context is left unsaved for the caller.
void HistoryDatabase::appendEventsInFile(const QString& path, QHash<QString, HistoryCategory*>& withCategoryMapping)
{
    if (!m_context || !m_store)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll());
    // Taken once per file, so all events ending "NOW" in it share one end date, which stays fixed
    // until the next rebuild.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto parseDate = [](const QString& dateText) {
        QDateTime date = DateParser::dateFromString(dateText);
        if (!date.isValid())
            date = HistoryDates::dateFromFixedFormat(dateText);
        return date;
    };

    // The lines and fields are views into `text`, which must outlive the loop; whatever is stored
    // is copied with toString() first.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        // Files written on other systems may end their lines with "\r\n".
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty() || !line.contains(QLatin1Char('\t')))
            continue;
        const auto fields = line.split(QLatin1Char('\t'));
        // Empty fields count, so a line without a link still needs its fourth tab. Lines without
        // any tab were skipped silently above, which leaves room for blank lines or headings; a
        // wrong number of fields is logged.
        if (fields.size() != 5) {
            qWarning("Could not parse history reference file for line %s", qUtf8Printable(line.toString()));
            continue;
        }
        const QString startText = fields[0].toString();
        const QString endText = fields[1].toString();
        const QDateTime startDate = parseDate(startText);
        const QDateTime endDate = endText == QLatin1String("NOW") ? now : parseDate(endText);

        ManagedObject* event = m_context->insertNewObjectForEntityForName(QStringLiteral("HistoryEvent"));
        // The original texts are kept beside the parsed dates because HistoryEvent formats its
        // date display from them and recognises "NOW" there.
        event->setValue(startText, QStringLiteral("startDateString"));
        event->setValue(endText, QStringLiteral("endDateString"));
        event->setValue(startDate, QStringLiteral("startDate"));
        event->setValue(startDate, QStringLiteral("dateForSorting"));
        event->setValue(endDate, QStringLiteral("endDate"));
        event->setValue(fields[2].toString(), QStringLiteral("title"));
        event->setValue(fields[4].toString(), QStringLiteral("link"));

        const QString categoryName = fields[3].toString();
        // Looks in the mapping, then in the store, then creates. The fetch finds categories that
        // survived a partial rebuild, and storing the result spares later lines with the same name
        // another fetch.
        HistoryCategory* category = withCategoryMapping.value(categoryName);
        if (!category) {
            FetchRequest request(QStringLiteral("HistoryCategory"));
            request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("name = %@"), {categoryName}));
            const auto found = m_context->executeFetchRequest(request);
            category = found.isEmpty() ? nullptr : dynamic_cast<HistoryCategory*>(found.first());
            if (!category) {
                category = static_cast<HistoryCategory*>(
                    m_context->insertNewObjectForEntityForName(QStringLiteral("HistoryCategory")));
                category->setValue(categoryName, QStringLiteral("name"));
            }
            withCategoryMapping.insert(categoryName, category);
        }
        event->setToOne(category, QStringLiteral("historyCategory"));
    }
}

QString HistoryDatabase::pathForCustomEventsCSVFile()
{
    const QString path = applicationSupportDirectory() + QStringLiteral("/Custom History Events.hdbref");
    // The slash at the end keeps a sibling folder from matching: with home "/home/u", the path
    // "/home/u2/x" is left as it is.
    const QString home = QDir::homePath() + QLatin1Char('/');
    return path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size()) : path;
}

QString HistoryDatabase::expandedPath(const QString& path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    // mid(1) drops only the "~" and keeps the slash. Forms such as "~name/x" are returned
    // unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<QList<HistoryEvent*>> HistoryDatabase::eventsBetweenDate(
    const QDateTime& date, const QDateTime& andDate, const std::optional<QList<HistoryCategory*>>& andCategories)
{
    if (!date.isValid() || !andDate.isValid() || !m_context)
        return std::nullopt;
    // The three parts match events that cover the first date, cover the last date, or lie inside
    // the span, limits included. For 1900 to 1950, an event of 1890-1910 matches the first,
    // 1940-1960 the second and 1910-1920 the third, while 1880-1890 matches none. The arguments
    // below must keep the order of the placeholders.
    QString format = QStringLiteral("(startDate<=%@ AND endDate>=%@) OR (startDate<=%@ AND endDate>=%@) "
                                    "OR (startDate>=%@ AND endDate<=%@)");
    QVariantList args{date, date, andDate, andDate, date, andDate};
    if (andCategories) {
        // The parentheses are needed because AND binds tighter than OR; without them the category
        // would limit only the last part. Its argument goes last, like its placeholder. An empty
        // list is still a filter, unlike nullopt.
        format = QStringLiteral("(%1) AND historyCategory IN %@").arg(format);
        QVariantList categories;
        for (HistoryCategory* category : *andCategories)
            categories << category->variant();
        args << QVariant(categories);
    }
    Error error;
    FetchRequest request(QStringLiteral("HistoryEvent"));
    request.setPredicate(Predicate::predicateWithFormat(format, args, &error));
    if (!request.predicate()) {
        qWarning("HistoryDatabase: %s", qUtf8Printable(error.toString()));
        return std::nullopt;
    }
    const auto objects = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return std::nullopt;
    QList<HistoryEvent*> events;
    events.reserve(objects.size());
    for (ManagedObject* object : objects) {
        if (auto* event = dynamic_cast<HistoryEvent*>(object))
            events << event;
    }
    return events;
}
