#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Installs a downloaded update archive: checks its Ed25519 signature over the file's bytes and that it
// carries a newer build, unpacks those same bytes into a new private folder, and starts the archive's
// installer tool detached. The tool replaces this copy once the application has quit.
class VTInstaller
{
public:
    enum class Result {
        Started,          // the tool runs; the application should quit now
        Unreadable,       // the file cannot be read or mapped
        BadSignature,     // no signature, or not one of our key over these bytes
        BadArchive,       // not an archive, or an entry we refuse (path, link, device, limits)
        NotNewer,         // the archive's build is not newer than ours
        UnpackFailed,
        ToolFailed        // the tool is missing or did not start
    };

    // Limits of an update archive.
    static constexpr int MaximumEntries = 100000;
    static constexpr qint64 MaximumTotalSize = qint64(4) * 1024 * 1024 * 1024;
    // Where the tool and the build facts live inside the archive.
    static const QString ToolPath;     // ".update/VantoroUpdateInstaller"
    static const QString NameFilePath; // ".update/appnamefile": program path, then build number

    // `signature` is the raw 64-byte signature; `publicKey` the raw 32-byte key.
    VTInstaller(const QString& archivePath, const QByteArray& signature, const QByteArray& publicKey,
                int currentBuild, const QString& pathToApplication);

    // Every step up to starting the tool; the tool's folder is left behind only when it started.
    Result run();
    [[nodiscard]] QString unpackedFolder() const { return m_unpackedFolder; }

    [[nodiscard]] static bool verifySignature(const uchar* data, size_t size, const QByteArray& signature,
                                              const QByteArray& publicKey);
    // Starts the tool (tests replace it); true when it started.
    using ToolStarter = std::function<bool(const QString& program, const QStringList& arguments)>;
    static void setToolStarterForTesting(ToolStarter starter);

private:
    QString m_dmgPath;
    QByteArray m_signature;
    QByteArray m_publicKey;
    int m_currentBuild;
    QString m_pathToApplication;
    QString m_pid;
    QString m_unpackedFolder;
};
