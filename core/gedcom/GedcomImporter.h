#pragma once

#include "foundation/Error.h"
#include "gedcom/GedcomImporterLine.h"
#include "gedcom/GedcomTag.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class ManagedObjectContext;
class ProgressWindowProtocol;

// One import of one GEDCOM file into one managed object context: the open document's, or that of
// a freshly created package. Every run creates new objects; only labels are matched by title.
class GedcomImporter
{
public:
    explicit GedcomImporter(ManagedObjectContext* context);
    ~GedcomImporter();

    GedcomImporter(const GedcomImporter&) = delete;
    GedcomImporter& operator=(const GedcomImporter&) = delete;

    // Error domain and codes of importFileAtPath.
    static const QString ErrorDomain;   // "genorra"
    enum ErrorCode : qint64 {
        ImportFailed = 1,      // the run was interrupted (store failure, exception)
        FileNotReadable = 2,   // the file could not be read
        NoRecords = 3,         // the file holds no GEDCOM records
    };

    // Tags: the process-wide vocabulary.
    static void buildGecomTagMapping();
    [[nodiscard]] static GedcomTag gedcomTagForTagString(QStringView tag);
    [[nodiscard]] static QString tagStringForGedcomTag(GedcomTag tag);

    // Reading: the decoded document of a file's bytes, with carriage-return line ends.
    // `encodingUsed` names the decoding that was taken ("UTF-8", "UTF-16LE", "ANSEL", ...).
    [[nodiscard]] static QString generateDocumentString(const QByteArray& data, QString* encodingUsed = nullptr);
    // Cuts a decoded document into lines and links them under a new root (levels that do not fit
    // are dropped). `orphans` receives the dropped lines when given.
    [[nodiscard]] static std::unique_ptr<GedcomImporterLine> buildLineTree(
        const QString& document, std::vector<std::unique_ptr<GedcomImporterLine>>* orphans = nullptr,
        int* lineCount = nullptr);

    void setProgressWindow(ProgressWindowProtocol* progressWindow) { m_progressWindow = progressWindow; }
    void setSaveWhileImporting(bool save) { m_saveWhileImporting = save; }

    // Runs the whole import; nullopt on success.
    [[nodiscard]] std::optional<Error> importFileAtPath(const QString& path);

    [[nodiscard]] bool anyDataImported() const { return m_anyDataImported; }
    [[nodiscard]] const QList<GedcomImporterLine*>& droppedLines() const { return m_droppedLines; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }
    [[nodiscard]] const QString& softwareName() const { return m_softwareName; }
    [[nodiscard]] const QString& softwareVendor() const { return m_softwareVendor; }
    [[nodiscard]] const QString& softwareVersion() const { return m_softwareVersion; }
    [[nodiscard]] const GedcomImporterLine* rootLine() const { return m_rootLine.get(); }

    // For the record importers.
    void addDroppedLine(GedcomImporterLine* line);

private:
    void innerImportFileAtPath(const QString& path);
    bool generateDocumentStringWithPath(const QString& path);
    void importHeader();
    void setProgress(const QString& infoKey, float progress);
    // Sets the text under the indicator when `force` or when `interval` ms have passed.
    void progressText(const QString& key, qint64 count, bool force, qint64 intervalMs);

    QString m_filePath;
    ManagedObjectContext* m_context = nullptr;   // not owned
    QString m_documentString;
    ProgressWindowProtocol* m_progressWindow = nullptr;   // not owned: the application keeps its window
    bool m_saveWhileImporting = false;
    std::unique_ptr<GedcomImporterLine> m_rootLine;
    std::vector<std::unique_ptr<GedcomImporterLine>> m_orphanLines;
    QString m_softwareName;
    QString m_softwareVendor;
    QString m_softwareVersion;
    QList<GedcomImporterLine*> m_droppedLines;
    bool m_anyDataImported = false;
    bool m_fileUnreadable = false;
    QElapsedTimer m_progressTimer;
};
