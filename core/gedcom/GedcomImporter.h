#pragma once

#include "foundation/Error.h"
#include "gedcom/GedcomIdentifierTable.h"
#include "gedcom/GedcomImportReport.h"
#include "gedcom/GedcomImporterLine.h"
#include "gedcom/GedcomTag.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>
#include <QHash>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>
#include <vector>

class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class ProgressWindowProtocol;
class QUrl;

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
        FileEmpty = 4,         // the file holds nothing but white space
        FileTooLarge = 5,      // larger than MaximumFileSize
        NotAFile = 6,          // a folder, device, pipe or socket: nothing to read to an end
        NothingImported = 7,   // records, but none that makes anything (only media not found, ...)
    };
    // The whole file is held in memory while it is read, with its text in UTF-8 beside it where it is
    // in another set: past this size an import would take more memory than an ordinary computer has.
    static constexpr qint64 MaximumFileSize = qint64(1) << 30;
    // Lines of one record that are read; the lines past them are listed, not read (continued text
    // counts as one line, so no record of real data comes near).
    static constexpr int MaximumLinesPerRecord = 200000;

    // Why the file at `path` is not read at all (not a regular file, too large), or nullopt. It never
    // waits: a pipe is told from a file without opening it for reading.
    [[nodiscard]] static std::optional<Error> refusalForFileAtPath(const QString& path);

    // Tags: the process-wide vocabulary.
    static void buildGecomTagMapping();
    [[nodiscard]] static GedcomTag gedcomTagForTagString(QStringView tag);
    [[nodiscard]] static QString tagStringForGedcomTag(GedcomTag tag);

    // Reading: the decoded document of a file's bytes, with carriage-return line ends.
    // `encodingUsed` names the decoding that was taken ("UTF-8", "UTF-16LE", "ANSEL", ...); `assumed`
    // tells whether bytes above 127 were read in a set the header did not name exactly (a file
    // declaring "ASCII", "ANSI" or nothing, or one whose bytes do not fit the set it names).
    // With `textIsBytesFrom`, a text that equals the bytes read as UTF-8 (from the offset it receives,
    // past a byte-order mark) is not made: the answer is null and the offset >= 0 (else -1). With
    // `decodedUtf8` too, a text in an 8-bit set or UTF-16 comes there in UTF-8 (line ends as in the file), and
    // the answer is null.
    [[nodiscard]] static QString generateDocumentString(const QByteArray& data, QString* encodingUsed = nullptr,
                                                        bool* assumed = nullptr, qsizetype* textIsBytesFrom = nullptr,
                                                        QByteArray* decodedUtf8 = nullptr);
    // Cuts a decoded document into lines and links them under a new root (levels that do not fit
    // are dropped). `orphans` receives the dropped lines when given.
    [[nodiscard]] static std::unique_ptr<GedcomImporterLine> buildLineTree(
        const QString& document, std::vector<std::unique_ptr<GedcomImporterLine>>* orphans = nullptr,
        int* lineCount = nullptr);

    void setProgressWindow(ProgressWindowProtocol* progressWindow) { m_progressWindow = progressWindow; }
    void setSaveWhileImporting(bool save) { m_saveWhileImporting = save; }
    // For a new, empty document saved once at the end: the records read so far are written ahead into
    // the store on a worker thread while the next ones are read.
    void setWriteAhead(bool writeAhead) { m_writeAhead = writeAhead; }

    // Runs the whole import; nullopt on success.
    [[nodiscard]] std::optional<Error> importFileAtPath(const QString& path);

    // Opening a GEDCOM file as a new document: creates the package at `packageURL` (which must not
    // exist), imports into it while saving at intervals, and saves it. On any failure, and when
    // nothing could be imported, the package is removed again. `importer` receives the finished
    // importer (for its dropped lines) when given.
    [[nodiscard]] static std::optional<Error> importFileIntoNewPackage(const QString& path, const QUrl& packageURL,
                                                                       ProgressWindowProtocol* progressWindow = nullptr,
                                                                       std::unique_ptr<GedcomImporter>* importer = nullptr);

    // Media: the file a FILE value names, searched as the import searches it, or an empty string.
    // Only files inside the GEDCOM file's folder (and below) or the folders the user chose are accepted.
    [[nodiscard]] QString resolveMediaFile(const QString& fileValue) const;
    [[nodiscard]] static QString searchSubFoldersAtPath(const QString& folder, const QString& file, int level);
    // Folders the user chose to search for media beside the GEDCOM file's own; none by default.
    void setMediaSearchFolders(const QStringList& folders) { m_mediaSearchFolders = folders; }

    // For tests: the lines of the file are kept after the run, so that linesNotAccountedFor() can
    // tell which were neither taken nor listed ("TAG@number"); `lineCount` receives how many lines
    // the file gave.
    void setKeepLinesForAudit(bool keep) { m_keepLinesForAudit = keep; }
    [[nodiscard]] QStringList linesNotAccountedFor(int* lineCount = nullptr) const;
    // For tests, with the lines kept: every line taken and not listed, with where it stands (the tags
    // above it, outermost first) and its value as read (continued text joined).
    struct TakenLine
    {
        QString recordKind;   // "INDI", "SUBM" ...
        QStringList path;
        QString tag;
        QString value;
        int lineNumber = 0;
    };
    [[nodiscard]] std::vector<TakenLine> linesTaken() const;

    [[nodiscard]] bool anyDataImported() const { return m_anyDataImported; }
    // The lines of the warnings kept in full (the first of each tag), in file order: copies that
    // outlive the file's lines.
    [[nodiscard]] QList<GedcomImporterLine*> droppedLines() const { return m_droppedLines.lines(); }
    // Why a listed line was not used, where its tag and place do not tell (empty otherwise).
    [[nodiscard]] QString droppedLineReason(const GedcomImporterLine* line) const { return m_droppedLines.reason(line); }
    // All lines not taken, by tag with their counts.
    [[nodiscard]] const GedcomImportReport& droppedLinesReport() const { return m_droppedLines; }
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context; }
    [[nodiscard]] const QString& softwareName() const { return m_softwareName; }
    [[nodiscard]] const QString& softwareVendor() const { return m_softwareVendor; }
    [[nodiscard]] const QString& softwareVersion() const { return m_softwareVersion; }
    [[nodiscard]] const GedcomImporterLine* rootLine() const { return m_rootLine.get(); }
    [[nodiscard]] const GedcomIdentifierTable<ManagedObject*>& personsMapping() const { return m_personsMapping; }
    [[nodiscard]] const QHash<QString, ManagedObject*>& noteMapping() const { return m_noteMapping; }
    [[nodiscard]] const QHash<QString, ManagedObject*>& sourceMapping() const { return m_sourceMapping; }
    [[nodiscard]] const QHash<QString, ManagedObject*>& mediaMapping() const { return m_mediaMapping; }
    [[nodiscard]] const QHash<QString, ManagedObject*>& labelMapping() const { return m_labelMapping; }

    // For the record importers.
    void addDroppedLine(GedcomImporterLine* line);
    // Lists a line with the reason (a line listed once is not listed again).
    void addDroppedLine(GedcomImporterLine* line, const QString& reason);
    // Lists the lines below `record` that no reader took.
    void listLinesNotTaken(const GedcomImporterLine* record);

private:
    // Why a run into a new database made nothing: no records, or records of no kind it imports.
    [[nodiscard]] Error nothingImportedError(const QString& path) const;
    void innerImportFileAtPath(const QString& path);
    void countRecordKind(const QString& content);
    bool generateDocumentStringWithPath(const QString& path);
    void reportAssumedEncoding();
    // The warnings for what the whole file shows: lines that fit nowhere, an end that is missing,
    // links to records the file does not hold.
    void reportFileProblems();
    // A whole value that names a record ("@F12@"); not an escape such as "@#DJULIAN@ 1700".
    [[nodiscard]] static bool isRecordLinkValue(const QString& value);
    // Whether a record's text, not yet made into lines, links to a record outside `identifiers`.
    [[nodiscard]] bool recordTextLinksToMissingRecord(const GedcomImporterLine* record,
                                                      const GedcomIdentifierTable<bool>& identifiers) const;
    void importHeader();
    // Whether the start of a document is the header of a GEDCOM 7 file (1 GEDC with 2 VERS 7.x).
    [[nodiscard]] static bool declaresGedcom7(QStringView start);
    static constexpr qsizetype kHeaderProbe = 16384;
    bool m_gedcom7 = false;
    // Lists the top-level records no phase read (the header, submitters and the end are the file's
    // envelope) and puts the warnings in file order.
    void listRecordsNotRead();
    void saveAndRefresh();
    void writeAhead(bool buildIndexes);
    void refreshAllRegisteredObjects();
    void refreshSavedObjects();
    // Frees a record's lines once it has been read (the warnings keep copies of theirs), unless a
    // later step reads them again.
    void releaseRecordLines(GedcomImporterLine* record, qsizetype droppedBefore);
    // The record lines of the document under the root, each with its text kept aside (the lines
    // below a record are made only when a phase reads it); lines whose level fits nowhere go to the
    // orphans. Answers the number of lines.
    int indexRecords(const QString& document);
    // The same over the file's bytes where they are its text in UTF-8 (line ends not yet made CR):
    // they become the records' kept text, not a copy of it.
    int indexRecordsOfBytes(QByteArray document);
    template <typename Lines, typename Keep>
    int indexRecordLines(const Lines& lines, qsizetype textSize, const Keep& keep);
    // Lets go of the record lines that were read and hold no line of the warnings; with
    // `personsOnly`, of the person records alone (read whole by then, unlike the families).
    void releaseReadRecords(bool personsOnly = false);
    // Moves the kept text of the records not read yet into a buffer of their size, once most of it
    // is read.
    void compactRecordsText();
    static bool isPersonRecord(const GedcomImporterLine* record);
    static bool isFamilyRecord(const GedcomImporterLine* record);
    // REPO, or its long form.
    [[nodiscard]] static bool isRepositoryTag(const QString& tag);
    // Whether `family` is the one parent family the person record names with FAMC.
    [[nodiscard]] static bool isOnlyParentFamily(const GedcomImporterLine* personRecord, const QString& family);
    // A record line without identifier ("0 INDI", as GEDCOM 7 allows for what nothing links to)
    // of the kind `kind`.
    [[nodiscard]] static bool isRecordWithoutIdentifier(const GedcomImporterLine* record, QLatin1StringView kind);
    // Why a top-level record no phase read is listed.
    [[nodiscard]] static QString reasonRecordNotRead(const GedcomImporterLine* record);
    // Makes the lines below a record from its kept text, once.
    void loadRecordLines(GedcomImporterLine* record);
    // Writes the records read so far ahead and lets go of those that nothing reads again. With
    // `unlessBusy`, a write still running is not waited for while not too many records are held: the
    // new ones are queued behind it, and letting go waits for a later call.
    void writeAheadAndRelease(bool unlessBusy = false);

    // Phases.
    void preImportSources();
    void importLabels();
    void importMedia();
    void importNotes();
    void importSources();
    void importPersons();
    void importFamilies();

    // Persons and families.
    void parsePersonWithLine(GedcomImporterLine* line);
    void parsePersonName(ManagedObject* person, GedcomImporterLine* line);
    // `kindType` is the TYPE line that named the kind of a generic event or fact: it is not read again.
    // `describedAlready`: the caller made the description from the line's TYPE and value.
    void parsePersonEvent(ManagedObject* event, GedcomImporterLine* line, const GedcomImporterLine* kindType = nullptr,
                          bool describedAlready = false);
    void readEventType(ManagedObject* event, const GedcomImporterLine* line, GedcomImporterLine* type);
    // FAMS, FAMC (with a child's pedigree), the start-person mark and a restriction; false for other lines.
    bool readPersonLink(ManagedObject* person, const GedcomImporterLine* record, GedcomImporterLine* line);
    // RESN privacy or confidential marks the record private; false for other values.
    bool readRestriction(ManagedObject* record, GedcomImporterLine* line);
    void importGenericFact(ManagedObject* person, GedcomImporterLine* line);
    void parseNameVariation(ManagedObject* person, GedcomImporterLine* line);
    void parsePersonFact(ManagedObject* fact, GedcomImporterLine* line, const GedcomImporterLine* kindType = nullptr);
    // Phone numbers and e-mail addresses inside an event's address structure become facts.
    ManagedObject* createPersonFact(ManagedObject* person, const QString& factKey, GedcomImporterLine* line);
    [[nodiscard]] static bool isContactLine(const GedcomImporterLine* line);
    [[nodiscard]] static bool isContactCarrier(const GedcomImporterLine* line);
    void importContactCarrier(ManagedObject* person, GedcomImporterLine* line);
    void parseFamilyWithLine(GedcomImporterLine* line);
    void parseFamilyEvent(ManagedObject* event, GedcomImporterLine* line);
    bool readLDSStatus(ManagedObject* event, const QStringList& statusKeys, GedcomImporterLine* line);
    void finishLDSEvent(ManagedObject* event, const QString& eventKey, bool statusRead);

    // Shared record parts.
    ManagedObject* insert(const QString& entityName);
    ManagedObject* insertUndated(const QString& entityName);
    // The object a record operation created; a missing entity ends the run.
    ManagedObject* created(ManagedObject* object);
    void importContentInSource(ManagedObject* source, GedcomImporterLine* line);
    void importSourceData(ManagedObject* source, GedcomImporterLine* data);
    void importRepositoryLink(ManagedObject* source, GedcomImporterLine* line);
    void addAgency(ManagedObject* source, const QString& agency);
    ManagedObject* addSourceWithLine(GedcomImporterLine* line, ManagedObject* container);
    // A citation's NOTE, or its DATA with TEXT and DATE, kept as notes of the citing record.
    void importCitationDetails(ManagedObject* relation, ManagedObject* container, GedcomImporterLine* line);
    void importContentInNote(ManagedObject* note, GedcomImporterLine* line);
    ManagedObject* findOrImportNoteWithLine(GedcomImporterLine* line);
    void linkNote(GedcomImporterLine* line, ManagedObject* record);
    void addReferenceNote(ManagedObject* record, const QString& titleKey, const QString& value);
    // As addReferenceNote, unless the record holds a note of that text already (read from the file).
    void addReferenceNoteOnce(ManagedObject* record, const QString& titleKey, const QString& value);
    // Standard structures the database has no field for (a count of children, an address's city, a
    // place's form): kept in one note on `record` that the export writes back as these lines. With
    // an `anchor` ("ADDR", "PLAC") they hang below that line of the record. Lines that link to a
    // record are not kept (they stay listed). False when nothing was kept.
    bool keepStructures(ManagedObject* record, const std::vector<GedcomImporterLine*>& lines, const QString& anchor = {});
    bool keepStructure(ManagedObject* record, GedcomImporterLine* line) { return keepStructures(record, {line}); }
    // The sub-lines of an event's ADDR or PLAC line that name its parts, kept below that line.
    bool keepPartsOf(ManagedObject* event, GedcomImporterLine* line);
    // Whether a line below a record of that kind is a standard structure kept that way.
    enum class KeptOwner { Person, Family, PersonEvent, FamilyEvent, Fact };
    [[nodiscard]] static bool isKeptStructureTag(const GedcomImporterLine* line, KeptOwner owner);
public:
    // The text a note names a family by: its partners' names.
    [[nodiscard]] static QString partnersOfFamily(const ManagedObject* family);
    [[nodiscard]] static QString referenceNoteText(const QString& titleKey, const QString& value);
    // The text a note names a person's name by (given names, surname prefix, surname), and the
    // start of the note that keeps the TYPE word of that name.
    [[nodiscard]] static QString namePartsText(const ManagedObject* name);
    [[nodiscard]] static QString nameTypeNotePrefix(const ManagedObject* name);
private:
    void importAssociations();
    ManagedObject* findOrImportMediaWithLine(GedcomImporterLine* line, ManagedObject* container);
    // `ownFile`: of a record of several files, the one this media object holds (the others are not read).
    void importContentInMedia(ManagedObject* media, GedcomImporterLine* line, const GedcomImporterLine* ownFile = nullptr);
    ManagedObject* importMediaOfSeveralFiles(GedcomImporterLine* line, ManagedObject* container,
                                             const std::vector<GedcomImporterLine*>& files);
    // Where mediaMapping keeps the further media objects of a record of several files.
    [[nodiscard]] static QString furtherMediaKey(const QString& identifier, qsizetype index);
    void importMediaRegions(ManagedObject* media, ManagedObject* container, GedcomImporterLine* line);
    void importContentInLabel(ManagedObject* label, GedcomImporterLine* line);
    ManagedObject* findLabelWithLine(GedcomImporterLine* line);
    void addLabel(ManagedObject* record, GedcomImporterLine* line);
    void parsePlaceStructureForEvent(ManagedObject* event, GedcomImporterLine* line);
    void parseCoordinateForEvent(ManagedObject* event, GedcomImporterLine* line);
    // MAP with LATI and LONG under a PLAC line, for a place without coordinates.
    void parseMapOfPlace(ManagedObject* place, GedcomImporterLine* line);
    static void takeWithSublines(const GedcomImporterLine* line);
    void importChangeDateForObject(ManagedObject* record, GedcomImporterLine* line);
    [[nodiscard]] static QDateTime importDateFromLine(const GedcomImporterLine* line);
public:
    [[nodiscard]] static QString removeWhitespacesFromCombinePlaceString(const QString& text);
    // A DATE value as it is kept: trimmed, with every run of blanks made one.
    [[nodiscard]] static QString dateValue(const QString& content);

private:
    void setProgress(const QString& infoKey, float progress);
    // Sets the text under the indicator when `force` or when `interval` ms have passed.
    void progressText(const QString& key, qint64 count, bool force, qint64 intervalMs);

    QString m_filePath;
    ManagedObjectContext* m_context = nullptr;   // not owned
    QString m_documentString;
    QByteArray m_documentBytes;   // instead of m_documentString where the bytes are the text
    bool m_textIsBytes = false;
    QString m_lastRecordTag;   // of the file's last top-level line
    int m_linesListedOnly = 0;   // lines listed as they were read, never kept
    ProgressWindowProtocol* m_progressWindow = nullptr;   // not owned: the application keeps its window
    bool m_saveWhileImporting = false;
    struct PersonTagKeys
    {
        QString eventKey;
        int eventType = 0;
        QString factKey;
        int factType = 0;
    };
    QHash<QString, PersonTagKeys> m_personTagKeys;
    bool m_writeAhead = false;
    std::unique_ptr<GedcomImporterLine> m_rootLine;
    // The text below each record line not read yet, in UTF-8 (half the size of the decoded text); a
    // span's begin is < 0 once read. A record line finds its span by keptTextIndex(): records are read
    // in file order, so a large file's look-ups go along the list, not all over a table.
    struct RecordText
    {
        qsizetype begin = -1;
        qsizetype end = -1;
        int firstLineNumber = 0;
    };
    QByteArray m_recordsText;
    std::vector<RecordText> m_recordTexts;
    // Where m_recordTexts holds the record's unread text; -1 when nowhere.
    [[nodiscard]] qsizetype keptText(const GedcomImporterLine* record) const;
    std::vector<std::unique_ptr<GedcomImporterLine>> m_orphanLines;
    QString m_softwareName;
    QString m_softwareVendor;
    QString m_softwareVersion;
    GedcomImportReport m_droppedLines;
    GedcomIdentifierTable<ManagedObject*> m_personsMapping;
    QHash<QString, ManagedObject*> m_noteMapping;
    QHash<QString, ManagedObject*> m_sourceMapping;
    QHash<QString, ManagedObject*> m_mediaMapping;
    // The media objects after the first that the last media record gave (one a file).
    QList<ManagedObject*> m_furtherMedia;
    QHash<QString, ManagedObject*> m_labelMapping;
    QHash<QString, ManagedObject*> m_placesCache;
    // The places of this run by how they read (", Newtown, Kent" reads as "Newtown, Kent").
    QHash<QString, ManagedObject*> m_placesByLocation;
    std::optional<bool> m_databaseHadPlaces;
    bool databaseHadPlaces();
    QStringList m_mediaSearchFolders;
    // A child's pedigree from its FAMC line: (family, child) record identifiers to the relation type.
    QHash<std::pair<QString, QString>, int> m_childPedigrees;
    // The family records in the order to read them; and the FAMS and FAMC orders of the persons.
    [[nodiscard]] std::vector<GedcomImporterLine*> familiesInOrder() const;
    std::vector<QStringList> m_familySequences;         // FAMS lines of a person with several
    std::vector<QStringList> m_parentFamilySequences;   // FAMC lines of a person with several
    // A child's FAMC lines: family identifier to the children that name it.
    QHash<QString, QStringList> m_childLinks;
    // Child sealings by the family their FAMC names.
    QHash<QString, QList<ManagedObject*>> m_sealings;
    struct Association
    {
        ManagedObject* person;
        QString identifier;
        QString relation;
        bool alias = false;   // an ALIA pointer: possibly the same person
    };
    std::vector<Association> m_associations;
    // Repository records by identifier, once a source links one.
    QHash<QString, GedcomImporterLine*> m_repositories;
    bool m_repositoriesIndexed = false;
    // Sources the file links to and lacks, by identifier: the citations kept on a stand-in for each.
    struct StandInSource
    {
        int firstLineNumber = 0;
        qint64 citations = 0;
        QString recordLine;   // the record of the first citation, for the warnings ("0 @I1@ INDI")
    };
    QHash<QString, StandInSource> m_standInSources;
    void reportStandInSources();
    bool m_keepLinesForAudit = false;
    int m_joinedLines = 0;   // continuation lines taken into their line's value
    // Records whose lines a later step reads again (repositories): kept when the record has been read.
    QSet<const GedcomImporterLine*> m_recordsWithListedLines;
    QSet<const ManagedObject*> m_kept;   // what the maps hold, kept in memory while writing ahead
    std::vector<const EntityDescription*> m_keptEntities;   // their few entities
    qsizetype m_keptCount = -1;
    QString m_assumedEncoding;   // the set guessed for the file's 8-bit text, when one was
    bool m_anyDataImported = false;
    bool m_anyRecord = false;   // the file holds at least one record line
    int m_lastLineNumber = 0;   // the number of the file's last line that holds text
    bool m_fileUnreadable = false;
    bool m_fileEmpty = false;
    std::optional<Error> m_fileRefusal;
    // How many records of each kind the file holds ("NOTE", "OBJE", ...), for the few kinds there are.
    std::vector<std::pair<QString, qint64>> m_recordKinds;
    bool m_familiesImported = false;
    QElapsedTimer m_progressTimer;
};
