#pragma once

#include "foundation/Error.h"
#include "gedcom/GedcomKeptStructure.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QTimeZone>
#include <QVarLengthArray>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class AtomicFileWriter;

class ManagedObject;
class ManagedObjectContext;
class ProgressWindowProtocol;

// One export of a database, or of chosen persons with what they reference, as one GEDCOM 5.5.1
// file, with the files of its media in a folder beside it. An exporter serves one run: create it,
// set its options, call exportGedcom() once.
class GedcomExporter
{
public:
    // Text encoding numbers of the file (the platform's numbers, plus one of our own for ANSEL).
    enum Encoding : quint64 {
        EncodingASCII = 1,
        EncodingUTF8 = 4,
        EncodingLatin1 = 5,
        EncodingUTF16 = 10,
        EncodingMacRoman = 30,
        EncodingANSEL = 0x80000001,
    };

    static const QString ErrorDomain;   // "genorra"
    enum ErrorCode : qint64 {
        FileNotWritable = 20,    // the GEDCOM file could not be written
        MediaNotWritable = 21,   // the media folder or a media file could not be written
    };

    GedcomExporter(const QString& filePath, ManagedObjectContext* andManagedObjectContext);
    ~GedcomExporter();

    GedcomExporter(const GedcomExporter&) = delete;
    GedcomExporter& operator=(const GedcomExporter&) = delete;

    // Set-up, all before the run.
    void setProgressWindow(ProgressWindowProtocol* progressWindow) { m_progressWindow = progressWindow; }
    void setEncoding(quint64 encoding) { m_documentStringEncoding = encoding; }
    void setConvertDatesToGEDCOMStandard(bool convert) { m_convertDatesToGEDCOMStandard = convert; }
    void setHideLivingPersonDetails(bool hide) { m_hideLivingPersonDetails = hide; }
    // 0 pictures as PNG, 1 as JPEG, 2 not at all.
    void setMediaPictureExportMode(int mode) { m_mediaPicturesMode = mode; }
    // Restricts the export to these persons, in this order.
    void setPersonsArray(const QList<ManagedObject*>& persons);
    // Every source of the database, referenced or not, and every note that belongs to no record.
    void useAllSources();
    void setSourcesArray(const QList<ManagedObject*>& sources);

    // The run: writes the GEDCOM file atomically and the media files. nullopt on success; an error
    // when the file or a media file could not be written (the file itself is still written when
    // only media failed).
    [[nodiscard]] std::optional<Error> exportGedcom();

    // The web site's copy of the tree: "Tree.ged" and its media in a new folder inside the private
    // temporary folder, which `folder` receives. The caller archives and removes the folder.
    [[nodiscard]] static std::optional<Error> exportTreeForWebSite(ManagedObjectContext* context,
                                                                   bool hideLivingPersonDetails, QString* folder);

    // Line output.
    // A value's "@" are doubled; line breaks continue on CONT lines and what does not fit within 255
    // characters on CONC lines one level down.
    void appendTagAtLevel(int level, const QString& withTagName, const QString& andContent = {});
    // A link ("@S1@"), written as it stands.
    void appendLinkAtLevel(int level, const QString& tag, const QString& link);
    void appendString(const QString& text, bool withLineBreak = true);
    void appendText(QStringView text);

    // Identifiers; null for an object that is not in its list (no pointer is written then).
    [[nodiscard]] QString linkStringForPerson(const ManagedObject* person) const;
    [[nodiscard]] QString linkStringForFamily(const ManagedObject* family) const;
    [[nodiscard]] QString linkStringForSource(const ManagedObject* source) const;
    [[nodiscard]] QString linkStringForNote(const ManagedObject* note) const;
    [[nodiscard]] QString identifierForMedia(const ManagedObject* media) const;
    [[nodiscard]] QString linkStringForLabel(const ManagedObject* label) const;
    [[nodiscard]] QString fileNameForMedia(const ManagedObject* media) const;
    [[nodiscard]] QString basePathForMedia() const;
    [[nodiscard]] bool shouldExportMedia(const ManagedObject* media) const;

    [[nodiscard]] QString convertDateString(const QString& date) const;
    // The DATE value written for a stored date text with either date choice. As entered, a text
    // GEDCOM cannot read leaves as a phrase ("(ca. 3.4.1890)"), after the date it names where it
    // names one date ("INT 03 APR 1890 (3.4.1890)"); the import takes such a phrase back as the text.
    [[nodiscard]] static QString gedcomDateLine(const QString& date, bool convertDatesToGEDCOMStandard);
    // The date in GEDCOM's form where it has one, else the text as it stands.
    [[nodiscard]] static QString gedcomDateOrText(const QString& date, bool convertDatesToGEDCOMStandard);

    // The whole text in the bytes of an encoding; characters it cannot hold are replaced.
    [[nodiscard]] static QByteArray dataForDocumentString(const QString& text, quint64 encoding);
    [[nodiscard]] static QString charValueForEncoding(quint64 encoding);
    // Whether the encoding holds the character (every one for UTF-8 and UTF-16).
    [[nodiscard]] static bool encodingHoldsCharacter(quint64 encoding, char32_t character);
    // The records of an export's text that hold characters the encoding lacks: each named as a user
    // knows it (a person by name, a source by title) with those characters, in file order.
    struct UnwritableRecord
    {
        QString record;       // "INDI", "FAM", "SOUR", "NOTE", ...
        QString name;
        QString characters;   // each once, in the order met
    };
    [[nodiscard]] static QList<UnwritableRecord> recordsNotWritableIn(const QString& gedcomText, quint64 encoding);

    // The text written so far; in a large export the earlier part is in the file already.
    [[nodiscard]] QString documentString() const;
    [[nodiscard]] qsizetype personsCount() const { return m_persons.objects.size(); }

private:
    // To-many relationships the records read; with a loaded graph they come from it.
    enum Relation {
        Events,
        Facts,
        AdditionalNames,
        SourceRelations,
        Notes,
        MediaRelations,
        Labels,
        FamiliesAsMan,
        FamiliesAsWoman,
        ChildRelationsOfChild,
        ChildRelationsOfFamily,
        RelationCount
    };
    struct Graph;
    struct Fields;
    // (owner, record) or, for a to-one relationship, (target, record).
    using LinkPairs = std::vector<std::pair<ManagedObject*, ManagedObject*>>;
    // The records of one to-many relationship of an owner: a stretch of the loaded graph, or the
    // owner's own list when no graph is loaded.
    class Related
    {
    public:
        Related(ManagedObject* const* begin, ManagedObject* const* end) : m_begin(begin), m_end(end) {}
        explicit Related(QList<ManagedObject*> list)
            : m_list(std::move(list)), m_begin(m_list.constData()), m_end(m_list.constData() + m_list.size())
        {
        }
        Related(const Related&) = delete;
        Related& operator=(const Related&) = delete;
        [[nodiscard]] ManagedObject* const* begin() const { return m_begin; }
        [[nodiscard]] ManagedObject* const* end() const { return m_end; }
        [[nodiscard]] qsizetype size() const { return m_end - m_begin; }
        [[nodiscard]] QList<ManagedObject*> toList() const { return QList<ManagedObject*>(m_begin, m_end); }

    private:
        QList<ManagedObject*> m_list;
        ManagedObject* const* m_begin;
        ManagedObject* const* m_end;
    };
    // Reads every record kind of the export once, with its values, and rebuilds the to-many
    // relationships from their to-one sides, so that no record is fetched or loaded on its own.
    void loadGraph();
    void buildGraph(const std::array<LinkPairs, RelationCount>& pairs);
    // The child and the family of a child relation from the graph, without loading the relation;
    // false when no graph knows them.
    bool childRelationEnds(const ManagedObject* relation, ManagedObject** child, ManagedObject** family) const;
    // Every record of an entity, its values loaded; rows already loaded are not read again.
    [[nodiscard]] QList<ManagedObject*> fetchLoaded(const QString& entityName) const;
    [[nodiscard]] Related related(const ManagedObject* owner, Relation relation) const;
    [[nodiscard]] QList<ManagedObject*> sourcesOf(const ManagedObject* object) const;
    // Media relations by "order", ascending.
    [[nodiscard]] QList<ManagedObject*> mediaRelationsOf(const ManagedObject* object) const;
    [[nodiscard]] QList<ManagedObject*> mediaOf(const ManagedObject* object) const;
    // A person's families: a handful at most, kept on the stack.
    using Families = QVarLengthArray<ManagedObject*, 4>;
    [[nodiscard]] Families familiesAsParent(const ManagedObject* person) const;
    [[nodiscard]] Families familiesAsChild(const ManagedObject* person) const;

    // An ordered list of distinct objects with a hash index, so membership and positions stay
    // constant-time however many records an export has.
    // Positions are kept by primary key (keys of one store are small and dense), with a hash for
    // the rare object whose key is far above the others.
    struct RecordList
    {
        QList<ManagedObject*> objects;
        std::vector<qint32> byKey;   // position + 1, 0 for none
        QHash<const ManagedObject*, qsizetype> index;

        bool add(ManagedObject* object);
        void assign(const QList<ManagedObject*>& list);
        void clear();
        [[nodiscard]] qsizetype indexOf(const ManagedObject* object) const;
    };

    // Steps of the run.
    void fetchAllPersons();
    void fetchAllLabels();
    void fetchAllSources();
    void addUnlinkedNotes();
    void addUnlinkedMedia();
    [[nodiscard]] QList<ManagedObject*> fetchAll(const QString& entityName) const;
    void generateHeader();
    void generateFooter();
    [[nodiscard]] std::optional<Error> writeToFile();
    // Opens the file the text goes to while it is made (kept in memory when that fails), and hands
    // over what is made so far once it is large enough, or all of it with `force`.
    void openFile();
    void flushText(bool force);
    // A written record and what it reads through the graph go back to being faults (only when the
    // graph came from the store's keys, so nothing unsaved is in them).
    void releaseWritten(ManagedObject* record);
    void releaseLoaded();
    [[nodiscard]] std::optional<Error> writeMedia(ManagedObject* media, const QString& folder);
    void setProgress(const QString& infoKey, float progress);
    void progressText(const QString& key, qsizetype position, qsizetype count, bool timed);

    // Records.
    void generatePersons();
    void generateFamilies();
    void generateSources();
    void generateMedia();
    void generateNotes();
    void generateLabels();
    void generatePerson(ManagedObject* person);
    void generateFamily(ManagedObject* family);
    void generateSource(ManagedObject* source);
    void generateMedia(ManagedObject* media);
    void generateNote(ManagedObject* note);
    void generateLabel(ManagedObject* label);

    // Shared substructures.
    void generateSourceListForObject(const ManagedObject* object, int atTagLevel);
    void generateNoteListForObject(const ManagedObject* object, int atTagLevel);
    void generateMediaListForObject(const ManagedObject* object, int atTagLevel);
    void generateLabelLinkForObject(const ManagedObject* object, int atTagLevel);
    void generateChangeAndCreationDateForObject(const ManagedObject* object, int atTagLevel);
    // A moment's date and time on the machine's clock, in milliseconds as if it were UTC; none
    // when the machine's zone is unknown.
    [[nodiscard]] std::optional<qint64> localMSecs(const QDateTime& date);
    void generateEvents(const ManagedObject* owner, bool personEvents);
    void generatePersonFacts(const ManagedObject* person);
    void generateNameAndSex(const ManagedObject* person);
    void appendNameTagWithObject(const ManagedObject* object, int andType);
    void generateFamilyReferencesForPerson(const ManagedObject* person, int atTagLevel);
    void generateLinks(const ManagedObject* family);
    void generatePlaceStructureForEvent(const ManagedObject* event);
    void generateCoordinateForEvent(const ManagedObject* event);
    // Decimals of a coordinate part as the file it came from wrote them; 0 for none known.
    [[nodiscard]] static int writtenDigits(const ManagedObject* coordinate, const char* prefix);
    // Both of the above, for the event's place.
    void appendPlaceOfEvent(const ManagedObject* event);
    void appendLevel(int level);
    // Characters below 0x80 only.
    void appendAscii(QStringView text);
    // "level tag @prefix position@", as appendTagAtLevel writes a pointer.
    void appendPointerAtLevel(int level, QLatin1StringView tag, char prefix, qsizetype position);
    void appendNumber(qint64 value);
    // The longest line GEDCOM allows, its line end included, and the line end written.
    static constexpr qsizetype kMaxLineLength = 255;
    static constexpr qsizetype kLineEnd = 2;
    // Bytes (UTF-16 units for UTF-16) a character or text takes in the file's character set.
    [[nodiscard]] qsizetype encodedLength(QChar c);
    [[nodiscard]] qsizetype encodedLength(QStringView text);
    // Where the piece of `text` from `start` that fits in `budget` ends.
    [[nodiscard]] qsizetype pieceEnd(QStringView text, qsizetype start, qsizetype budget);
    void appendLineStart(int level, QStringView tag, QStringView rawValue);
    // "level tag [raw] value" with the value escaped and continued as appendTagAtLevel does; `rawValue`
    // (a record's kind, as in "0 @N1@ NOTE text") is written as it stands.
    // With `valueBelow`, the value starts on a CONC line below its own.
    void appendValueLines(int level, QStringView tag, QStringView rawValue, const QString& value, bool valueBelow = false);

    // Notes the import made for a value the database has no field for (a name's TYPE word, the
    // name as written, an alias, a confidential restriction): where the value still fits its record
    // it goes back to its tag, and the note is not written.
    [[nodiscard]] bool isCarriedNote(const ManagedObject* owner, const ManagedObject* note);
    // The rest of the first note of `record` that begins with `prefix`; null for none.
    [[nodiscard]] QString carriedNoteValue(const ManagedObject* record, const QString& prefix) const;
    [[nodiscard]] QString nameTypeWord(const ManagedObject* person, const ManagedObject* name, int type);
    // The primary NAME line as the file wrote it, where it still holds the stored surname.
    [[nodiscard]] QString nameAsWritten(const ManagedObject* person);
    // RESN's value for a record marked private.
    [[nodiscard]] QString restriction(const ManagedObject* record);
    // The one exported person of that name; none for no or several.
    [[nodiscard]] ManagedObject* aliasTarget(const QString& name);
    // A nickname with nothing but its text goes under the person's NAME as NICK.
    [[nodiscard]] bool isWrittenAsNickname(const ManagedObject* person, const ManagedObject* event) const;
    struct CarriedTitles
    {
        QString nameType, alias, restriction, nameAsWritten, gedcomStructure, age;
    };
    // Structures the import kept in notes (and an event's age): written back as the lines they came
    // from, at `level`. Those kept below an event's ADDR or PLAC line go there instead.
    void appendKeptStructures(const ManagedObject* record, int level);
    // The lines kept below the `anchor` line ("ADDR", "PLAC") of `event`, that line being at `level`.
    void appendKeptStructuresUnder(const ManagedObject* event, const QString& anchor, int level);
    [[nodiscard]] bool hasKeptStructuresUnder(const ManagedObject* event, const QString& anchor);
    [[nodiscard]] std::vector<std::vector<GedcomKeptStructure::Line>> keptStructures(const ManagedObject* record);
    [[nodiscard]] const CarriedTitles& carriedTitles();

    // Dependencies.
    [[nodiscard]] bool isHidden(const ManagedObject* person) const;
    void addContainerDependencies(const ManagedObject* object, bool withSources, bool withNotes, bool withMedia);
    void addDependenciesToExportForPerson(const ManagedObject* person);
    void addDependenciesToExportForFamily(const ManagedObject* family);
    void addDependenciesToExportForSource(const ManagedObject* source);
    void addDependenciesToExportForMedia(const ManagedObject* media);
    void addFamilyToDependencies(ManagedObject* family) { m_families.add(family); }
    void addSourceToDependencies(ManagedObject* source) { m_sources.add(source); }
    void addNoteToDependencies(ManagedObject* note) { m_notes.add(note); }
    void addMediaToDependencies(ManagedObject* media) { m_medias.add(media); }

    std::optional<CarriedTitles> m_carriedTitles;
    std::optional<QHash<QString, ManagedObject*>> m_personsByName;   // nullptr for a name several persons have
    std::unique_ptr<Graph> m_graph;
    bool m_linksKnown = false;   // the graph knows the ends of every child relation
    // The birth of each person written so far, by position (ms since 1970, the lowest value for
    // none): a family's children are put in order without loading them again.
    std::vector<qint64> m_births;
    // The PLAC and coordinate lines of each place met so far, as written.
    QHash<const ManagedObject*, QByteArray> m_placeLines;
    // The graph was read from the store's keys, and records are let go again once written.
    bool m_keysOnly = false;
    std::vector<ManagedObject*> m_written;
    std::unique_ptr<AtomicFileWriter> m_file;
    bool m_textFlushed = false;   // some of the text is in the file already
    std::unique_ptr<Fields> m_fields;
    RecordList m_persons;
    RecordList m_families;
    RecordList m_sources;
    RecordList m_notes;
    bool m_allRecords = false;   // the whole database: notes of no record go too
    RecordList m_medias;
    RecordList m_labels;
    bool m_personsSet = false;
    QString m_exportPath;
    ManagedObjectContext* m_context = nullptr;   // not owned
    quint64 m_documentStringEncoding = EncodingUTF8;
    // The text in UTF-8, converted once at the end when the file takes another encoding.
    QByteArray m_text;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
    QHash<char16_t, qsizetype> m_anselLengths;
    bool m_hideLivingPersonDetails = false;
    bool m_convertDatesToGEDCOMStandard = false;
    int m_mediaPicturesMode = 1;
    ProgressWindowProtocol* m_progressWindow = nullptr;   // not owned
    QElapsedTimer m_progressTimer;
    QTimeZone m_localZone;
    bool m_localZoneLoaded = false;
    int m_offset = 0;                 // of the local zone between these two moments (ms since 1970)
    qint64 m_offsetFrom = 0;
    qint64 m_offsetUntil = 0;
    qsizetype m_sourcesWritten = 0;
    qsizetype m_mediaWritten = 0;
};
