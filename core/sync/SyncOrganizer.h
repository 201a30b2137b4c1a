#pragma once

#include <QList>
#include <QMutex>
#include <QUrl>

// The process-wide organizer of database synchronisation. For now it keeps only the register of
// databases in use, which package controllers consult before they open a database; the engine itself
// builds on this class.
//
// The application creates the one organizer (constructing it makes it the process-wide instance,
// destroying it withdraws it). The register may be used from the merge thread too, so it is locked.
class SyncOrganizer
{
public:
    SyncOrganizer();
    virtual ~SyncOrganizer();
    SyncOrganizer(const SyncOrganizer&) = delete;
    SyncOrganizer& operator=(const SyncOrganizer&) = delete;

    // The process-wide organizer, or nullptr while none exists.
    [[nodiscard]] static SyncOrganizer* getSyncOrganizer();

    // False for an empty URL, for the database being synchronised right now and for a URL already in
    // use; otherwise records the URL as in use.
    bool registerDatabaseURLAsInUse(const QUrl& url);
    // Removes the first entry whose path matches (trailing "/" ignored); false when none does.
    bool unregisterDatabaseURLAsInUse(const QUrl& url);

    // Makes the list of known databases re-read the databases on disk. The organizer has no such list
    // yet, so nothing happens here; the engine overrides it.
    virtual void loadAvailableDatabases();

    // The database the engine synchronises at this moment (empty when none).
    void setCurrentlySyncingDatabaseURL(const QUrl& url);
    [[nodiscard]] QUrl currentlySyncingDatabaseURL() const;

    [[nodiscard]] QList<QUrl> databaseURLsInUse() const;

private:
    mutable QMutex m_lock;
    QList<QUrl> m_databasesInUse;
    QUrl m_syncingDatabaseURL;
};
