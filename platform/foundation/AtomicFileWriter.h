#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

// Writes a file whole or not at all: into a new file beside it, renamed over it at commit. Unlike
// QSaveFile it never writes through a link: a link at the path is replaced itself, so a link someone
// planted under the chosen name cannot lead the write to another file. Where the link may not be
// replaced (someone else's, in a shared folder with the sticky bit) nothing is written and the error
// says so. A regular file that is replaced keeps its permissions.
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter();   // discards what was written unless it was committed
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    [[nodiscard]] bool open();
    [[nodiscard]] bool write(const char* data, qint64 size);
    [[nodiscard]] bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    [[nodiscard]] bool commit();
    void cancel();
    // For a writer that opens the file by its name itself (a printer's PDF output): the new file's
    // path once open() succeeded. What it wrote there goes in place at commit(), once it closed it.
    [[nodiscard]] QString temporaryPath() const { return QFile::decodeName(m_temporary); }

    // Why the last call failed, for the user to read.
    [[nodiscard]] const Error& error() const { return m_error; }
    [[nodiscard]] QString errorString() const { return m_error.localizedDescription(); }

    // The whole of `data` at `path`, or the reason it is not.
    static std::optional<Error> writeFile(const QString& path, const QByteArray& data);

private:
    bool fail(qint64 code, const QString& what, int systemError);

    QString m_path;
    QByteArray m_temporary;   // the new file's name while it is open
    int m_fd = -1;
    Error m_error;
};
