#include "website/classic/WebSiteArchive_p.h"

#include "foundation/AtomicFileWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ArchiveDeleter
{
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter
{
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t writeToFile(archive*, void* clientData, const void* buffer, size_t length)
{
    auto* file = static_cast<AtomicFileWriter*>(clientData);
    return file->write(static_cast<const char*>(buffer), qint64(length)) ? la_ssize_t(length) : -1;
}

} // namespace

bool WebSiteArchive::zipFolderContents(const QString& folder, const QString& archivePath, QString* reason)
{
    // A link under the archive's name is replaced, never written through.
    AtomicFileWriter file(archivePath);
    if (!file.open()) {
        *reason = file.errorString();
        return false;
    }
    std::unique_ptr<archive, ArchiveDeleter> zip(archive_write_new());
    if (!zip || archive_write_set_format_zip(zip.get()) != ARCHIVE_OK
        || archive_write_set_options(zip.get(), "zip:hdrcharset=UTF-8") != ARCHIVE_OK
        || archive_write_open(zip.get(), &file, nullptr, writeToFile, nullptr) != ARCHIVE_OK) {
        *reason = zip ? QString::fromUtf8(archive_error_string(zip.get())) : QStringLiteral("out of memory");
        file.cancel();
        return false;
    }
    auto failWith = [&](const QString& why) {
        *reason = why;
        file.cancel();
        return false;
    };

    const QDir root(folder);
    QStringList paths;
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (const QString& path : std::as_const(paths)) {
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        const QByteArray name = root.relativeFilePath(path).toUtf8() + (info.isDir() ? "/" : "");
        std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
        archive_entry_set_pathname_utf8(entry.get(), name.constData());
        archive_entry_set_filetype(entry.get(), info.isDir() ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry.get(), info.isDir() ? 0755 : 0644);
        archive_entry_set_mtime(entry.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (!info.isDir())
            archive_entry_set_size(entry.get(), info.size());
        if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK)
            return failWith(QString::fromUtf8(archive_error_string(zip.get())));
        if (info.isDir())
            continue;
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return failWith(in.errorString());
        for (;;) {
            const qint64 n = in.read(buffer.data(), buffer.size());
            if (n < 0)
                return failWith(in.errorString());
            if (n == 0)
                break;
            if (archive_write_data(zip.get(), buffer.constData(), size_t(n)) != la_ssize_t(n))
                return failWith(QString::fromUtf8(archive_error_string(zip.get())));
        }
    }
    if (archive_write_close(zip.get()) != ARCHIVE_OK)
        return failWith(QString::fromUtf8(archive_error_string(zip.get())));
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}
