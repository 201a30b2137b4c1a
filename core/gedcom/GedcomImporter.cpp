#include "gedcom/GedcomImporter.h"

#include "foundation/Format.h"
#include "foundation/FreeMemory.h"
#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataPackageManagedObjectContext.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QFile>
#include <QSet>
#include <QThreadPool>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QLoggingCategory>

#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcGedcomImport, "genorra.gedcom.import")

const QString GedcomImporter::ErrorDomain = QStringLiteral("genorra");

namespace {

QString importerString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

// The whole file, read into a buffer of its size, and never more than `limit` bytes: a file that
// grows while it is read is read to its new end only up to there (`tooLarge` tells). Errors are left
// in the file's state.
QByteArray readWhole(QFile& file, qint64 limit, bool* tooLarge)
{
    *tooLarge = false;
    const qint64 size = std::min(file.size(), limit);
    QByteArray data(size, Qt::Uninitialized);
    qint64 read = 0;
    if (size > 0) {
        const FreeMemory::HugePagesWhileFilling fill(data.data(), size_t(size));
        while (read < size) {
            const qint64 got = file.read(data.data() + read, size - read);
            if (got <= 0)
                break;
            read += got;
        }
    }
    data.truncate(read);
    if (read == size && file.error() == QFileDevice::NoError) {
        const QByteArray more = file.read(limit - read + 1);
        if (read + more.size() > limit) {
            *tooLarge = true;
            return {};
        }
        data += more;
    }
    return data;
}

// Sizes as a user reads them ("1.0 GB").
QString dataSize(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

Error tooLargeError(const QString& path, qint64 size)
{
    return Error(GedcomImporter::ErrorDomain, GedcomImporter::FileTooLarge,
                 Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Error_FileTooLarge")),
                                          {dataSize(size), dataSize(GedcomImporter::MaximumFileSize)}),
                 {{Error::FilePathKey, path}});
}

std::optional<Error> refusalForStatus(const struct stat& status, const QString& path)
{
    if (!S_ISREG(status.st_mode))
        return Error(GedcomImporter::ErrorDomain, GedcomImporter::NotAFile,
                     Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Error_NotAFile")),
                                              {QFileInfo(path).fileName()}),
                     {{Error::FilePathKey, path}});
    if (status.st_size > GedcomImporter::MaximumFileSize)
        return tooLargeError(path, status.st_size);
    return std::nullopt;
}

} // namespace

GedcomImporter::GedcomImporter(ManagedObjectContext* context) : m_context(context)
{
    buildGecomTagMapping();
}

GedcomImporter::~GedcomImporter() = default;

void GedcomImporter::addDroppedLine(GedcomImporterLine* line)
{
    // Every line the import does not keep is listed, whoever wrote it.
    addDroppedLine(line, QString());
}

void GedcomImporter::addDroppedLine(GedcomImporterLine* line, const QString& reason)
{
    if (!line || line->isListed())
        return;
    line->markListed();
    m_droppedLines.add(line, reason);
}

void GedcomImporter::listLinesNotTaken(const GedcomImporterLine* record)
{
    // A line no reader took is listed; the lines below it go with it.
    std::vector<const GedcomImporterLine*> pending{record};
    while (!pending.empty()) {
        const GedcomImporterLine* line = pending.back();
        pending.pop_back();
        for (auto it = line->sublines().crbegin(); it != line->sublines().crend(); ++it) {
            GedcomImporterLine* sub = it->get();
            if (sub->isListed())
                continue;
            if (sub->isTaken())
                pending.push_back(sub);
            else
                addDroppedLine(sub);
        }
    }
}

void GedcomImporter::setProgress(const QString& infoKey, float progress)
{
    if (!m_progressWindow)
        return;
    m_progressWindow->setInformativeTextString(importerString(infoKey));
    m_progressWindow->setProgress(progress);
}

void GedcomImporter::progressText(const QString& key, qint64 count, bool force, qint64 intervalMs)
{
    if (!m_progressWindow)
        return;
    if (!force && m_progressTimer.isValid() && m_progressTimer.elapsed() <= intervalMs)
        return;
    m_progressTimer.start();
    m_progressWindow->setProgressTextUnderIndicator(Format::stringWithFormat(importerString(key), {count}));
}

std::optional<Error> GedcomImporter::refusalForFileAtPath(const QString& path)
{
    struct stat status {};
    // A file that is missing or cannot be read is told about when it is read.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return refusalForStatus(status, path);
}

bool GedcomImporter::generateDocumentStringWithPath(const QString& path)
{
    // Opened without waiting for a writer, and checked on the open file itself: a pipe or device put
    // there after a look at the name can still not hold up or fill the import.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_fileUnreadable = true;
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        m_fileUnreadable = true;
        return false;
    }
    if (auto refusal = refusalForStatus(status, path)) {
        ::close(fd);
        m_fileRefusal = std::move(refusal);
        return false;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_fileUnreadable = true;
        return false;
    }
    bool tooLarge = false;
    QByteArray data = readWhole(file, MaximumFileSize, &tooLarge);
    if (tooLarge) {
        m_fileRefusal = tooLargeError(path, file.size());
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        m_fileUnreadable = true;
        return false;
    }
    QByteArrayView body = QByteArrayView(data).trimmed();
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3).trimmed();
    if (body.isEmpty()) {
        m_fileEmpty = true;
        return false;
    }
    QString encoding;
    bool assumed = false;
    qsizetype textIsBytesFrom = -1;
    QByteArray decoded;
    m_documentString = generateDocumentString(data, &encoding, &assumed, &textIsBytesFrom, &decoded);
    if (textIsBytesFrom >= 0) {
        data.remove(0, textIsBytesFrom);
        m_documentBytes = std::move(data);
        m_textIsBytes = true;
    } else if (!decoded.isNull()) {
        m_documentBytes = std::move(decoded);
        m_textIsBytes = true;
    }
    qCDebug(lcGedcomImport) << "GEDCOM file read as" << encoding;
    if (assumed)
        m_assumedEncoding = encoding;
    return true;
}

void GedcomImporter::reportAssumedEncoding()
{
    if (m_assumedEncoding.isEmpty())
        return;
    // The warnings list shows the header's CHAR line with the set its bytes were read in, so the
    // user can check the accented letters.
    GedcomImporterLine* head = nullptr;
    const GedcomImporterLine* charLine = nullptr;
    for (const auto& top : m_rootLine->sublines()) {
        if (top->tag() != GedcomTag_HEAD)
            continue;
        head = top.get();
        loadRecordLines(head);
        for (const auto& sub : top->sublines())
            if (sub->tagString() == QLatin1String("CHAR"))
                charLine = sub.get();
        break;
    }
    const QString name = m_assumedEncoding == QLatin1String("macintosh") ? QStringLiteral("Mac OS Roman")
                                                                         : QStringLiteral("Windows-1252");
    // Bytes the named set could not read went the last way of the chain.
    const QString key = m_assumedEncoding.endsWith(QLatin1String("(fallback)")) ? QStringLiteral("_GedcomImporter_EncodingFallback")
                                                                                : QStringLiteral("_GedcomImporter_EncodingAssumed");
    const QString message = charLine && charLine->hasContent()
                                ? Format::stringWithFormat(importerString(key), {charLine->content(), name})
                                : Format::stringWithFormat(
                                      importerString(QStringLiteral("_GedcomImporter_EncodingAssumedNoCharacterSet")), {name});
    auto line = std::make_unique<GedcomImporterLine>(QString(QStringLiteral("1 CHAR ") + message));
    line->setSuperline(head);
    addDroppedLine(line.get());
    m_orphanLines.push_back(std::move(line));
}

bool GedcomImporter::isRecordLinkValue(const QString& value)
{
    return value.size() > 2 && value.front() == u'@' && value.back() == u'@' && value.at(1) != u'#'
        && value.indexOf(u'@', 1) == value.size() - 1;
}

void GedcomImporter::reportFileProblems()
{
    // Lines that fit nowhere are lost: the warnings list them with their line numbers.
    for (const auto& orphan : m_orphanLines) {
        if (orphan->isMalformed())
            addDroppedLine(orphan.get(), importerString(QStringLiteral("_GedcomImporter_Dropped_NotAGedcomLine")));
        else if (orphan->level() >= 0)
            addDroppedLine(orphan.get(), importerString(QStringLiteral("_GedcomImporter_Dropped_LevelDoesNotFit")));
    }

    const auto& records = m_rootLine->sublines();
    // A file cut off (a copy or a download that stopped) lacks its end record.
    const int lastLine = m_lastLineNumber;
    if (!m_lastRecordTag.isNull() && m_lastRecordTag != QLatin1String("TRLR")) {
        auto end = std::make_unique<GedcomImporterLine>(QStringLiteral("0 TRLR"), lastLine);
        addDroppedLine(end.get(), Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Dropped_FileEndsEarly")),
                                                           {lastLine}));
        m_orphanLines.push_back(std::move(end));
    }

    // Links to records the file does not hold: what they should have joined is missing.
    GedcomIdentifierTable<bool> identifiers;
    identifiers.reserve(qsizetype(records.size()));
    for (const auto& record : records)
        if (record->isCrossReference())
            identifiers.insert(record->tagString(), true);
    const QString missing = importerString(QStringLiteral("_GedcomImporter_Dropped_MissingRecord"));
    std::vector<const GedcomImporterLine*> pending;
    for (const auto& record : records) {
        // The record's lines are made only where its text holds such a link; they then stay for the list.
        if (!recordTextLinksToMissingRecord(record.get(), identifiers))
            continue;
        loadRecordLines(record.get());
        pending.clear();
        pending.push_back(record.get());
        while (!pending.empty()) {
            const GedcomImporterLine* line = pending.back();
            pending.pop_back();
            for (const auto& sub : line->sublines()) {
                // A citation of a missing source is kept on a stand-in: what was done is told once the
                // records are read (reportStandInSources).
                if (sub->isPointer() && isRecordLinkValue(sub->content()) && !identifiers.contains(sub->content())
                    && sub->tag() != GedcomTag_SOUR)
                    addDroppedLine(sub.get(), missing);
                if (!sub->sublines().empty())
                    pending.push_back(sub.get());
            }
        }
    }
}

void GedcomImporter::reportStandInSources()
{
    std::vector<std::pair<QString, StandInSource>> standIns;
    for (auto it = m_standInSources.cbegin(); it != m_standInSources.cend(); ++it)
        standIns.emplace_back(it.key(), it.value());
    std::sort(standIns.begin(), standIns.end(),
              [](const auto& a, const auto& b) { return a.second.firstLineNumber < b.second.firstLineNumber; });
    for (const auto& [identifier, standIn] : standIns) {
        // One line for each missing record, where its first citation stands.
        GedcomImporterLine root;
        GedcomImporterLine* record = root.addSubline(std::make_unique<GedcomImporterLine>(standIn.recordLine, 0));
        GedcomImporterLine* citation =
            record->addSubline(std::make_unique<GedcomImporterLine>(QStringLiteral("1 SOUR ") + identifier, standIn.firstLineNumber));
        const QString reason =
            standIn.citations == 1
                ? Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Dropped_SourceStandIn")), {identifier})
                : Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Dropped_SourceStandIns")),
                                           {identifier, standIn.citations});
        addDroppedLine(citation, reason);
    }
    m_standInSources.clear();
}

void GedcomImporter::listRecordsNotRead()
{
    for (const auto& top : m_rootLine->sublines()) {
        GedcomImporterLine* record = top.get();
        if (m_keepLinesForAudit)
            loadRecordLines(record);
        if (record->isTaken() || record->isListed())
            continue;
        // The file's envelope: its header and its end. Who sent it (SUBM, SUBN) is the sender's
        // data the database has no place for: listed like any record not read.
        const QString kind = record->isCrossReference() ? record->content() : record->tagString();
        // The submitter this program writes into every export (its name alone) is envelope too.
        if (kind == QLatin1String("SUBM"))
            loadRecordLines(record);
        const bool ownSubmitter = kind == QLatin1String("SUBM") && record->sublines().size() == 1
                                  && record->sublines().front()->tag() == GedcomTag_NAME
                                  && record->sublines().front()->content() == QLatin1String("Genorra")
                                  && record->sublines().front()->sublines().empty();
        if (record->tag() == GedcomTag_HEAD || record->tagString() == QLatin1String("TRLR") || ownSubmitter) {
            takeWithSublines(record);
            continue;
        }
        // A repository a source named gave its name; the rest of it is listed.
        if (isRepositoryTag(kind) && m_repositories.value(record->tagString()) == record
            && std::any_of(record->sublines().cbegin(), record->sublines().cend(), [](const auto& sub) { return sub->isTaken(); })) {
            record->take();
            listLinesNotTaken(record);
            continue;
        }
        addDroppedLine(record, reasonRecordNotRead(record));
    }
}

QString GedcomImporter::reasonRecordNotRead(const GedcomImporterLine* record)
{
    // A record of a kind the database keeps, written without the identifier other records link it by.
    static const QLatin1StringView linked[] = {QLatin1StringView("SOUR"), QLatin1StringView("NOTE"), QLatin1StringView("OBJE"),
                                               QLatin1StringView("REPO"), QLatin1StringView("SNOTE")};
    for (const QLatin1StringView kind : linked)
        if (!record->isCrossReference() && record->level() == 0 && record->tagString() == kind)
            return importerString(QStringLiteral("_GedcomImporter_Dropped_RecordWithoutIdentifier"));
    return importerString(QStringLiteral("_GedcomImporter_Dropped_RecordNotRead"));
}

void GedcomImporter::importHeader()
{
    m_softwareName.clear();
    m_softwareVendor.clear();
    m_softwareVersion.clear();
    for (const auto& top : m_rootLine->sublines()) {
        if (top->tag() != GedcomTag_HEAD)
            continue;
        loadRecordLines(top.get());
        for (const auto& sour : top->sublines()) {
            if (sour->tag() != GedcomTag_SOUR)
                continue;
            if (m_softwareName.isEmpty() && sour->hasContent())
                m_softwareName = sour->content();
            for (const auto& sub : sour->sublines()) {
                if (sub->tag() == GedcomTag_VERS && m_softwareVersion.isEmpty() && sub->hasContent())
                    m_softwareVersion = sub->content();
                else if (sub->tag() == GedcomTag_CORP && m_softwareVendor.isEmpty() && sub->hasContent())
                    m_softwareVendor = sub->content();
            }
        }
    }
}

namespace {

// A failure inside the run that must end it (a failed save while importing).
struct ImportAbort
{
    Error error;
};

Error importError(GedcomImporter::ErrorCode code, const QString& key, const QVariantMap& userInfo = {})
{
    return Error(GedcomImporter::ErrorDomain, code, importerString(key), userInfo);
}

} // namespace

void GedcomImporter::refreshAllRegisteredObjects()
{
    m_context->refreshAllRegisteredObjects();
}

void GedcomImporter::writeAhead(bool buildIndexes)
{
    if (!m_writeAhead)
        return;
    Error error;
    if (!m_context->writeInsertedObjectsAhead(buildIndexes, &error))
        throw ImportAbort{error};
}

void GedcomImporter::writeAheadAndRelease(bool unlessBusy)
{
    if (!m_writeAhead)
        return;
    // While the worker is busy, the records read go to it behind its running write, and are let go
    // once it is done; a few megabytes of them at most (the worker is busiest building indexes, and
    // records held for all of that raised the import's peak by tens of megabytes).
    constexpr size_t kMostHeld = 20000;
    Error error;
    if (unlessBusy && m_context->isWritingAhead() && m_context->objectsNotLetGoSinceWritingAhead() < kMostHeld) {
        if (!m_context->queueInsertedObjectsAhead(&error))
            throw ImportAbort{error};
        return;
    }
    // What the last write took is in the store now: the records that no later record links to go
    // back to it, and the next ones are handed over.
    if (!m_context->waitForWriteAhead(&error))
        throw ImportAbort{error};
    // The objects-did-change notification goes out per batch, not once for the whole file at the end.
    m_context->processPendingChanges();
    // The records later ones link to stay; the set is made again only when one was added (the maps
    // only grow), not for every batch.
    const auto maps = {&m_placesCache, &m_sourceMapping, &m_noteMapping, &m_mediaMapping, &m_labelMapping};
    qsizetype linked = 0;
    for (const QHash<QString, ManagedObject*>* map : maps)
        linked += map->size();
    if (linked != m_keptCount) {
        m_kept.clear();
        m_keptEntities.clear();
        for (const QHash<QString, ManagedObject*>* map : maps)
            for (const ManagedObject* object : *map) {
                m_kept.insert(object);
                if (std::find(m_keptEntities.cbegin(), m_keptEntities.cend(), object->entity()) == m_keptEntities.cend())
                    m_keptEntities.push_back(object->entity());
            }
        m_keptCount = linked;
    }
    // Most released objects (persons, events, names) are of no kept entity: they need no look in the
    // set, which in a large file is far too big to stay in the processor's cache.
    (void)m_context->releaseWrittenAheadObjects([this](const ManagedObject* object) {
        return std::find(m_keptEntities.cbegin(), m_keptEntities.cend(), object->entity()) != m_keptEntities.cend()
               && m_kept.contains(object);
    });
    writeAhead(false);
}

void GedcomImporter::saveAndRefresh()
{
    if (!m_saveWhileImporting)
        return;
    Error error;
    if (!m_context->save(&error)) {
        // A lost save would leave a package that silently lacks part of the file.
        throw ImportAbort{error};
    }
    refreshSavedObjects();
}

void GedcomImporter::refreshSavedObjects()
{
    // Everything saved so far goes back to the store, except what later records link to: turning
    // those into faults would make every later link load them again, with all their related records.
    QSet<ManagedObject*> keep;
    auto keepAll = [&keep](const QHash<QString, ManagedObject*>& map) {
        for (ManagedObject* object : map)
            keep.insert(object);
    };
    keepAll(m_placesCache);
    keepAll(m_sourceMapping);
    keepAll(m_noteMapping);
    keepAll(m_mediaMapping);
    keepAll(m_labelMapping);
    if (!m_familiesImported)
        m_personsMapping.forEachValue([&keep](ManagedObject* person) { keep.insert(person); });
    const QList<ManagedObject*> registered = m_context->registeredObjects();
    for (ManagedObject* object : registered)
        if (!keep.contains(object))
            m_context->refreshObject(object, true);
}

QStringList GedcomImporter::linesNotAccountedFor(int* lineCount) const
{
    // Every line is taken or listed, itself or with a line above it.
    QStringList missing;
    int count = 0;
    std::vector<std::pair<const GedcomImporterLine*, bool>> pending;
    for (const auto& top : m_rootLine->sublines())
        pending.emplace_back(top.get(), false);
    while (!pending.empty()) {
        const auto [line, covered] = pending.back();
        pending.pop_back();
        ++count;
        const bool listed = covered || line->isListed();
        if (!listed && !line->isTaken())
            missing << line->tagString() + u'@' + QString::number(line->lineNumber());
        for (const auto& sub : line->sublines())
            pending.emplace_back(sub.get(), listed);
    }
    for (const auto& orphan : m_orphanLines) {
        if (orphan->lineNumber() <= 0 || orphan->tagString() == QLatin1String("TRLR"))
            continue;   // made by the import itself, for the warnings
        ++count;
        if (!orphan->isListed())
            missing << orphan->tagString() + u'@' + QString::number(orphan->lineNumber());
    }
    if (lineCount)
        *lineCount = count + m_joinedLines + m_linesListedOnly;
    return missing;
}

std::vector<GedcomImporter::TakenLine> GedcomImporter::linesTaken() const
{
    std::vector<TakenLine> taken;
    std::vector<std::pair<const GedcomImporterLine*, QStringList>> pending;
    for (const auto& top : m_rootLine->sublines())
        pending.emplace_back(top.get(), QStringList());
    while (!pending.empty()) {
        auto [line, path] = std::move(pending.back());
        pending.pop_back();
        if (line->isListed())
            continue;
        if (line->isTaken()) {
            const GedcomImporterLine* record = line;
            while (record->superline() && record->superline()->superline())
                record = record->superline();
            const QString kind = record->isCrossReference() ? record->content().section(u' ', 0, 0) : record->tagString();
            taken.push_back({kind, path, line->tagString(), line->content(), line->lineNumber()});
        }
        path << line->tagString();
        for (const auto& sub : line->sublines())
            pending.emplace_back(sub.get(), path);
    }
    return taken;
}

void GedcomImporter::releaseReadRecords(bool personsOnly)
{
    if (m_keepLinesForAudit)
        return;
    m_rootLine->removeSublinesIf([personsOnly](const GedcomImporterLine* record) {
        if (personsOnly && !isPersonRecord(record))
            return false;
        return record->sublines().empty();
    });
}

void GedcomImporter::releaseRecordLines(GedcomImporterLine* record, qsizetype droppedBefore)
{
    record->take();
    listLinesNotTaken(record);
    if (m_keepLinesForAudit)
        return;
    // The warnings keep copies of the lines they list: those need not stay.
    (void)droppedBefore;
    if (!m_recordsWithListedLines.contains(record))
        record->releaseSublines();
}

std::optional<Error> GedcomImporter::importFileAtPath(const QString& path)
{
    try {
        innerImportFileAtPath(path);
    } catch (const ImportAbort& abort) {
        QVariantMap info = abort.error.userInfo();
        info.insert(Error::UnderlyingErrorKey, abort.error.toString());
        return importError(ImportFailed, QStringLiteral("_GedcomImporter_Error_ImportFailed"), info);
    } catch (const std::exception& e) {
        return importError(ImportFailed, QStringLiteral("_GedcomImporter_Error_ImportFailed"),
                           {{QStringLiteral("reason"), QString::fromLocal8Bit(e.what())}});
    } catch (...) {
        return importError(ImportFailed, QStringLiteral("_GedcomImporter_Error_ImportFailed"));
    }
    if (m_fileRefusal)
        return m_fileRefusal;
    if (m_fileUnreadable)
        return importError(FileNotReadable, QStringLiteral("_GedcomImporter_Error_FileNotReadable"),
                           {{Error::FilePathKey, path}});
    if (m_fileEmpty)
        return importError(FileEmpty, QStringLiteral("_GedcomImporter_Error_FileEmpty"), {{Error::FilePathKey, path}});
    // A run that found no record at all must not look like a successful import of nothing.
    if (!m_anyRecord)
        return importError(NoRecords, QStringLiteral("_GedcomImporter_Error_NoRecords"), {{Error::FilePathKey, path}});
    return std::nullopt;
}

void GedcomImporter::innerImportFileAtPath(const QString& path)
{
    m_filePath = path;
    if (m_progressWindow) {
        m_progressWindow->setHeadlineTextString(importerString(QStringLiteral("_GedcomImportProgressWindowHeadline")));
        m_progressWindow->setInformativeTextString(importerString(QStringLiteral("_GedcomImportProgressWindowInfo_Parsing")));
        m_progressWindow->setIcon(QImage(QStringLiteral(":/GenorraCore/images/GedcomIcon.png")));
        m_progressWindow->setProgress(-1);
        m_progressWindow->open();
    }
    m_progressTimer.invalidate();
    m_rootLine = std::make_unique<GedcomImporterLine>();
    if (generateDocumentStringWithPath(path)) {
        if (m_progressWindow)
            m_progressWindow->setProgress(10);
        // The header's GEDCOM version decides how "@@" in a value is read.
        m_gedcom7 = m_textIsBytes ? declaresGedcom7(QString::fromUtf8(QByteArrayView(m_documentBytes).first(
                                        std::min<qsizetype>(m_documentBytes.size(), kHeaderProbe))))
                                  : declaresGedcom7(QStringView(m_documentString).first(
                                        std::min<qsizetype>(m_documentString.size(), kHeaderProbe)));
        const int count = m_textIsBytes ? indexRecordsOfBytes(std::exchange(m_documentBytes, QByteArray()))
                                        : indexRecords(m_documentString);
        progressText(QStringLiteral("_GedcomImporter_ProgressText_GEDCOMLines"), count, true, 0);
        if (m_writeAhead) {
            // Every record comes from at least one line and no line makes more than two, so the keys of
            // the run are taken at once: the store's connection stays free for the writes ahead.
            if (PersistentStoreCoordinator* coordinator = m_context->persistentStoreCoordinator())
                if (PersistentStore* store = coordinator->firstPersistentStore())
                    store->reservePrimaryKeys(2 * qint64(count) + 1024);
        }
        reportFileProblems();
        reportAssumedEncoding();
    }
    m_documentString = QString();
    // The decoded text was the largest thing of the run; the allocator keeps such memory unless told.
    FreeMemory::returnToSystem();

    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_PrepareDependencies"), 5);
    preImportSources();
    importHeader();
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Labels"), 15);
    importLabels();
    // Note records link nothing themselves; read before the media records, they can be linked from them.
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Notes"), 20);
    importNotes();
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Media"), 25);
    importMedia();
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Sources"), 35);
    importSources();
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Persons"), 40);
    importPersons();
    importAssociations();
    // The persons are read: their record lines, their kept text and its room in the table go
    // (a million persons hold a few hundred megabytes of them).
    releaseReadRecords(true);
    compactRecordsText();
    // Linking families to the persons let go reads nothing back from the store: the worker builds
    // the indexes of the tables filled so far while the families are read, which go on without
    // waiting for it.
    writeAhead(true);
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Families"), 70);
    importFamilies();
    m_familiesImported = true;
    reportStandInSources();
    listRecordsNotRead();
    // What no phase read is listed now: its text is not needed any more, nor are the record lines
    // except those that hold a line of the warnings.
    m_recordsText = QByteArray();
    m_recordTexts = {};
    releaseReadRecords();
    setProgress(QStringLiteral("_GedcomImportProgressWindowInfo_Finished"), -1);
    if (m_progressWindow) {
        m_progressWindow->setProgressTextUnderIndicator(QString());
        m_progressWindow->close();
    }
    if (m_saveWhileImporting) {
        Error error;
        if (!m_context->save(&error))
            throw ImportAbort{error};
    }
    m_context->processPendingChanges();
    // Records written from now on are the user's changes again.
    if (auto* packageContext = qobject_cast<CoreDataPackageManagedObjectContext*>(m_context))
        if (CoreDataPackageController* controller = packageContext->coreDataPackageController())
            controller->setUpdateChangeDates(true);
}

Error GedcomImporter::nothingImportedError(const QString& path) const
{
    if (!m_anyRecord)
        return importError(NoRecords, QStringLiteral("_GedcomImporter_Error_NoRecords"), {{Error::FilePathKey, path}});
    // The file has records, none of a kind that makes a database (notes or families alone, media whose
    // files were not found, repositories): the user is told what it holds.
    QStringList held;
    for (const auto& [kind, count] : m_recordKinds)
        held << QStringLiteral("%1 %2").arg(count).arg(kind);
    return Error(ErrorDomain, NothingImported,
                 Format::stringWithFormat(importerString(QStringLiteral("_GedcomImporter_Error_NothingImported")),
                                          {held.join(QStringLiteral(", "))}),
                 {{Error::FilePathKey, path}});
}

std::optional<Error> GedcomImporter::importFileIntoNewPackage(const QString& path, const QUrl& packageURL,
                                                              ProgressWindowProtocol* progressWindow,
                                                              std::unique_ptr<GedcomImporter>* importerOut)
{
    if (QFileInfo::exists(packageURL.toLocalFile()))
        return Error(CoreDataPackageController::ErrorDomain, 0,
                     CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_FileAlreadyExists"))
                         .localizedDescription());
    auto controller = std::make_unique<CoreDataPackageController>(packageURL);
    auto discard = [&controller]() { (void)controller->deletePackage(); };
    if (auto error = controller->open()) {
        discard();
        return error;
    }
    ManagedObjectContext* context = controller->managedObjectContext();
    // A new document has nothing to undo; recording every inserted object would only cost memory.
    context->setUndoManager(nullptr);
    auto importer = std::make_unique<GedcomImporter>(context);
    importer->setProgressWindow(progressWindow);
    // One save at the end instead of saves at intervals: a person saved before its families are
    // read would count as changed when they link it. Memory stays bounded because every record's
    // lines are freed once it has been read. The rows themselves are written ahead meanwhile.
    importer->setSaveWhileImporting(false);
    importer->setWriteAhead(true);
    std::optional<Error> error = importer->importFileAtPath(path);
    if (!error && !importer->anyDataImported())
        error = importer->nothingImportedError(path);
    if (!error) {
        // Nothing reads the look-up tables of the run any more: their room goes to the save.
        importer->m_personsMapping = {};
        importer->m_noteMapping = {};
        importer->m_sourceMapping = {};
        importer->m_mediaMapping = {};
        importer->m_labelMapping = {};
        importer->m_placesCache = {};
        importer->m_placesByLocation = {};
        // What the run freed goes back before the save, whose own work would otherwise come on top
        // of it at the import's peak.
        FreeMemory::returnToSystem();
        if (auto saveError = controller->save()) {
            QVariantMap info = saveError->userInfo();
            info.insert(Error::UnderlyingErrorKey, saveError->toString());
            error = importError(ImportFailed, QStringLiteral("_GedcomImporter_Error_ImportFailed"), info);
        }
    }
    if (error)
        discard();
    else
        (void)controller->close();
    if (importerOut) {
        // The package is closed: only the run's texts and dropped lines stay meaningful.
        importer->m_personsMapping.clear();
        importer->m_noteMapping.clear();
        importer->m_sourceMapping.clear();
        importer->m_mediaMapping.clear();
        importer->m_labelMapping.clear();
        importer->m_placesCache.clear();
        importer->m_placesByLocation.clear();
        importer->m_context = nullptr;
        *importerOut = std::move(importer);
    } else {
        // Nobody keeps the run: its record lines and look-up tables (large for a large file) are freed
        // on a pool thread instead of holding up the caller.
        importer->m_context = nullptr;
        auto run = std::make_shared<std::unique_ptr<GedcomImporter>>(std::move(importer));
        QThreadPool::globalInstance()->start([run]() { run->reset(); });
    }
    return error;
}
