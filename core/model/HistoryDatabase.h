#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class HistoryCategory;
class HistoryEvent;
class ManagedObjectContext;
class PersistentStore;
class PersistentStoreCoordinator;

// The process-wide store of historical events shown beside a person's life. It lives in
// "HistoryDatabase.gnraux" in the application support folder and is filled from the ".hdbref"
// reference files among the library's resources plus the user's "Custom History Events.hdbref".
// The store is derived data: it is rebuilt whenever the recorded application version differs.
//
// Main thread only. Observers of "HistoryDatabaseWillChange" must drop the history objects they
// hold: a full rebuild replaces the store.
class HistoryDatabase
{
public:
    static const QString WillChangeNotification; // "HistoryDatabaseWillChange"
    static const QString DidChangeNotification;  // "HistoryDatabaseDidChange"
    static const QString CustomCategoryName;     // "_HDB_Custom"
    static const QString StringsTable;           // "HistoryDatabase"

    static void initializeHistoryDatabase();
    static void closeHistoryDatabase();
    // Null before initialisation and after closing.
    [[nodiscard]] static HistoryDatabase* sharedHistoryDatabase();

    // Opens the store, rebuilding it first when its recorded version is not the application's.
    HistoryDatabase();
    ~HistoryDatabase();
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;

    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context.get(); }

    [[nodiscard]] static QString applicationSupportDirectory();
    [[nodiscard]] static QUrl storeURL();
    // The version recorded in the store: the application's version, or the library's when the
    // application sets none.
    [[nodiscard]] static QString bundleVersion();

    void openDatabase();
    void closeDatabase();
    void collectFilesAndRebuildDatabase(bool full);
    void parseFiles();
    void appendEventsInFile(const QString& path, QHash<QString, HistoryCategory*>& withCategoryMapping);
    // With the home folder written as "~" (expandedPath() turns it back).
    [[nodiscard]] static QString pathForCustomEventsCSVFile();
    [[nodiscard]] static QString expandedPath(const QString& path);

    // Events overlapping the span from `date` to `andDate`, in no particular order; limited to
    // `andCategories` when given. Nullopt for an invalid date or a failed fetch.
    [[nodiscard]] std::optional<QList<HistoryEvent*>>
    eventsBetweenDate(const QDateTime& date, const QDateTime& andDate,
                      const std::optional<QList<HistoryCategory*>>& andCategories = std::nullopt);

private:
    bool addStore();

    std::shared_ptr<PersistentStoreCoordinator> m_storeCoordinator;
    PersistentStore* m_store = nullptr; // owned by the coordinator
    std::unique_ptr<ManagedObjectContext> m_context;
};
