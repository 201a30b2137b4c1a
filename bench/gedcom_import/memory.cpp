// Peak memory of importing a large GEDCOM file of one shape into a new package, from reading the file
// to the saved store, against the size of the file.
//   bench_gedcom_import_memory conc36 [MB]      one note continued over CONC lines of 36 characters (356)
//   bench_gedcom_import_memory conc1 [MB]       the same with one character a line (360)
//   bench_gedcom_import_memory padded [MB]      ASCII, persons with lines of 1,000 bytes (1073, the
//                                               import's limit)
//   bench_gedcom_import_memory padded1252 [MB]  the same in Windows-1252 with accented letters (1073)
//   bench_gedcom_import_memory utf16 [MB]       the same in UTF-16 with accented letters (200)
// Sizes in MB of 1,000,000 bytes. The file is written piece by piece before the measured part, so that
// it never counts.
#include "BenchSupport.h"

#include "foundation/FreeMemory.h"
#include "foundation/Paths.h"
#include "gedcom/GedcomImporter.h"
#include "model/ProgressWindowProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

enum class Encoding { Utf8, Windows1252, Utf16 };

struct Shape
{
    const char* name;
    qint64 defaultMB;
    Encoding encoding;
    bool conc;
    int valueLength;
};

constexpr Shape Shapes[] = {
    {"conc36", 356, Encoding::Utf8, true, 36},
    {"conc1", 360, Encoding::Utf8, true, 1},
    {"padded", 1073, Encoding::Utf8, false, 0},
    {"padded1252", 1073, Encoding::Windows1252, false, 0},
    {"utf16", 200, Encoding::Utf16, false, 0},
};

class Writer
{
public:
    Writer(QFile* file, Encoding encoding) : m_file(file), m_encoding(encoding)
    {
        if (encoding == Encoding::Utf16)
            m_file->write("\xFF\xFE", 2);
    }
    ~Writer() { flush(); }
    void add(const QByteArray& text)
    {
        m_text += text;
        if (m_text.size() > (1 << 20))
            flush();
    }
    [[nodiscard]] qint64 size() const { return m_file->size() + m_text.size() * (m_encoding == Encoding::Utf16 ? 2 : 1); }
    void flush()
    {
        if (m_text.isEmpty())
            return;
        const QString text = QString::fromUtf8(m_text);
        switch (m_encoding) {
        case Encoding::Utf8:
            m_file->write(m_text);
            break;
        case Encoding::Windows1252:
            m_file->write(text.toLatin1());   // the letters used are the same in both sets
            break;
        case Encoding::Utf16:
            m_file->write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
            break;
        }
        m_text.clear();
    }

private:
    QFile* m_file;
    Encoding m_encoding;
    QByteArray m_text;
};

bool writeFile(const QString& path, const Shape& shape, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Writer out(&file, shape.encoding);
    QByteArray head = "0 HEAD\n1 SOUR bench\n1 GEDC\n2 VERS 5.5.1\n1 CHAR ";
    head += shape.encoding == Encoding::Utf8 ? "UTF-8" : shape.encoding == Encoding::Utf16 ? "UNICODE" : "WINDOWS-1252";
    out.add(head + "\n");
    const QByteArray end = "0 TRLR\n";
    if (shape.conc) {
        out.add("0 @I1@ INDI\n1 NAME Anna /Berg/\n1 NOTE @N1@\n0 @N1@ NOTE Start\n");
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (qint64 n = 0; out.size() + end.size() < bytes; ++n) {
            QByteArray line = "1 CONC ";
            for (int i = 0; i < shape.valueLength; ++i)
                line += letters[(n + i) % 36];
            out.add(line + "\n");
        }
    } else {
        // Persons of a hundred unknown lines each: a file padded out with text no reader takes.
        const QByteArray words = shape.encoding == Encoding::Utf8 ? "Padding text of the line " : "Müller Élise Åsa Jørgen ";
        QByteArray pad = "1 _PAD ";
        while (pad.size() < 999)
            pad += words;
        // Cut on a whole character, then filled to 999 bytes in the file's own set.
        QString padText = QString::fromUtf8(pad).left(999);
        const int fileBytes = shape.encoding == Encoding::Utf8 ? int(padText.toUtf8().size()) : int(padText.size());
        const QByteArray padLine = padText.left(padText.size() - (fileBytes - 999)).toUtf8() + "\n";
        for (qint64 p = 0; out.size() + end.size() < bytes; ++p) {
            out.add("0 @I" + QByteArray::number(p) + "@ INDI\n1 NAME Person" + QByteArray::number(p) + " /Padded/\n");
            for (int i = 0; i < 100 && out.size() + end.size() + 1000 < bytes; ++i)
                out.add(padLine);
            if (out.size() + end.size() + 1000 >= bytes)
                break;
        }
    }
    out.add(end);
    out.flush();
    return file.error() == QFileDevice::NoError;
}

// Prints the resident size and the peak so far as each phase of the import begins.
class PhaseMemory : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString& text) override { print(text); }
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override { m_progress = progress; }
    [[nodiscard]] float progress() const override { return m_progress; }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override {}
    void close() override { print(QStringLiteral("(saving the package)")); }

private:
    static void print(const QString& phase)
    {
        std::printf("  %-40s %5.0f MB resident, %5.0f MB peak so far\n", qPrintable(phase),
                    BenchSupport::processStatusMiB("VmRSS:") * 1.048576, BenchSupport::processStatusMiB("VmHWM:") * 1.048576);
    }
    float m_progress = -1;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    BenchSupport::useProgramSettings();
    const Shape* shape = nullptr;
    for (const Shape& candidate : Shapes)
        if (argc > 1 && qstrcmp(argv[1], candidate.name) == 0)
            shape = &candidate;
    if (!shape) {
        std::printf("usage: bench_gedcom_import_memory conc36|conc1|padded|padded1252|utf16 [MB]\n");
        return 2;
    }
    const qint64 megabytes = argc > 2 ? std::max(1, atoi(argv[2])) : shape->defaultMB;
    // Never over the import's limit.
    const qint64 bytes = std::min(megabytes * 1000 * 1000, GedcomImporter::MaximumFileSize);

    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("GENORRA_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("kept in %s\n", qPrintable(dir.path()));
    }
    QDir(dir.path()).mkdir(QStringLiteral("tmp"));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    const QString path = dir.filePath(QStringLiteral("shape.ged"));
    BenchSupport::check(writeFile(path, *shape, bytes), "writing the file");
    const qint64 fileSize = QFileInfo(path).size();

    FreeMemory::returnToSystem();
    BenchSupport::resetPeakMemory();
    const double residentBefore = BenchSupport::processStatusMiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    PhaseMemory phases;
    const auto error = GedcomImporter::importFileIntoNewPackage(
        path, QUrl::fromLocalFile(dir.filePath(QStringLiteral("shape.gnrpkg"))), &phases);
    const double seconds = BenchSupport::seconds(timer);
    const double peak = BenchSupport::processStatusMiB("VmHWM:");
    BenchSupport::check(!error, "the import", error);
    const double fileMB = double(fileSize) / 1e6;
    const double peakMB = peak * 1024.0 * 1024.0 / 1e6;
    std::printf("shape: %s, file: %.0f MB (%lld bytes)\n", shape->name, fileMB, fileSize);
    std::printf("import into new package: %.1f s\n", seconds);
    std::printf("peak memory of the process: %.0f MB (%.0f MB resident at the start), %.2f times the file\n", peakMB,
                residentBefore * 1024.0 * 1024.0 / 1e6, peakMB / fileMB);
    Paths::setTemporaryRootForTesting({});
    return 0;
}
