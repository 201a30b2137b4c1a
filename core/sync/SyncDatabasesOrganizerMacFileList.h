#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// The package locations the user has opened, saved, imported or added, kept in "fileRef.data" in the
// application data folder. This platform has no file reference that finds a moved folder again, so
// only URLs are remembered ("FSRefs" stays empty but is kept for the file's layout).
class SyncDatabasesOrganizerMacFileList
{
public:
    SyncDatabasesOrganizerMacFileList();

    [[nodiscard]] static QString fileRefDictPath();
    void load();
    // False (and a logged line) when the file could not be written; the lists stay as they are.
    bool save();
    void addFileRefWithPath(const QString& path);
    void addFileRefWithNSURL(const QUrl& url);
    // The remembered packages that exist now, in the order added; forgets the ones that are gone for
    // good (a package on a removable or network mount that is not mounted is kept).
    [[nodiscard]] QList<QUrl> databasesURLs();

    [[nodiscard]] const QList<QUrl>& allURLs() const { return m_allURLs; }
    [[nodiscard]] int saveCount() const { return m_saveCount; }

    // Paths under these folders may be missing only because their disk is not mounted.
    [[nodiscard]] static bool isOnRemovableMount(const QString& path);

private:
    QList<QByteArray> m_allFSRefs;
    QList<QUrl> m_allURLs;
    int m_saveCount = 0;
};
