#pragma once

#include "sync/SyncDatabasesOrganizerMacFileList.h"
#include "sync/SyncOrganizerDatabaseInfo.h"
#include "sync/SyncProtocols.h"

// The known databases list: one database info per remembered package that exists, rebuilt whole by
// every loadAvailableDatabases. Building it opens no database (sizes from the file system,
// identifiers from each package's metadata file).
class SyncDatabasesOrganizerMac : public SyncDatabasesOrganizerProtocol
{
public:
    SyncDatabasesOrganizerMac();

    void loadAvailableDatabases() override;
    void addAvailable_Mac_Databases();
    [[nodiscard]] QUrl getStandardDatabasesURL() const override;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoAtURL(const QUrl& url) const override;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoForDeviceDatabaseID(const QString& identifier) const override;
    [[nodiscard]] SyncOrganizerDatabaseInfoPtr dbInfoForServerDatabaseID(const QString& identifier) const override;
    [[nodiscard]] QList<SyncOrganizerDatabaseInfoPtr> dbInfoForGlobalDatabaseID(const QString& globalID) const override;
    [[nodiscard]] QString deviceDependentDatabaseIDAtURL(const QUrl& url) const override;
    [[nodiscard]] QString globalDatabaseIDAtURL(const QUrl& url) const override;
    [[nodiscard]] QList<SyncOrganizerDatabaseInfoPtr> databases() const override { return m_databases; }

    void addPathForSyncDatabaseManager(const QString& path);
    void addURLForSyncDatabaseManager(const QUrl& url);
    void updateAvailableDatabasesGUI();

    [[nodiscard]] SyncDatabasesOrganizerMacFileList& macFileListManager() { return m_macFileListManager; }

    // The info filled from a package's metadata without the organizer (used when none exists).
    static void addMetadataInfos(const QUrl& url, SyncOrganizerDatabaseInfo& info);

private:
    SyncDatabasesOrganizerMacFileList m_macFileListManager;
    QList<SyncOrganizerDatabaseInfoPtr> m_databases;
};
