// Sources, notes, media, labels, places and change dates: the records read before the persons,
// and the parts every record importer shares.
#include "gedcom/GedcomImporter.h"

#include "gedcom/GedcomExporter.h"

#include "model/BaseObject.h"
#include "model/Coordinate.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "model/ManagedObjectContext_ContextSources.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"
#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#endif

#include "model/MediaAudio.h"
#include "model/MediaContainer.h"
#include "model/MediaPDF.h"
#include "model/MediaPicture.h"
#include "model/MediaRelation.h"
#include "model/MediaRelationAssignmentPicture.h"
#include "model/MediaVideo.h"
#include "model/Place.h"
#ifdef GENORRA_HAVE_VANTORO
#include "VTGeometryHelper.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QCoreApplication>

#include <cmath>

#include "foundation/Paths.h"

namespace {

QString importerString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

bool startsWithAt(const QString& text)
{
    return text.startsWith(u'@');
}

bool isLive(ManagedObject* object)
{
    return object && !object->isDeleted() && object->managedObjectContext();
}

// An optional sign and the leading digits; 0 without digits.
int leadingInt(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    qint64 v = 0;
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 0x80; ++i)
        v = std::min<qint64>(v * 10 + (t[i].unicode() - u'0'), 1 << 30);
    return int(negative ? -v : v);
}

} // namespace

ManagedObject* GedcomImporter::insert(const QString& entityName)
{
    ManagedObject* object = m_context->insertNewObjectForEntityForName(entityName);
    if (!object)
        throw std::runtime_error("entity missing from the model");
    return object;
}

ManagedObject* GedcomImporter::insertUndated(const QString& entityName)
{
    // For records whose dates are cleared right after: no need to stamp one first.
    const BaseObject::WithoutCreationDates undated;
    return insert(entityName);
}

ManagedObject* GedcomImporter::created(ManagedObject* object)
{
    if (!object)
        throw std::runtime_error("entity missing from the model");
    return object;
}

namespace {

void clearDates(ManagedObject* object)
{
    object->setValue(QVariant(), QStringLiteral("changeDate"));
    object->setValue(QVariant(), QStringLiteral("creationDate"));
}

} // namespace

// --- Sources ---------------------------------------------------------------------------------

void GedcomImporter::preImportSources()
{
    // Change dates are read through the user's date formats; a fresh process may not have them yet.
    DateParser::setStandardDateFormatsIfNecessary();
    qint64 count = 0;
    for (const auto& top : m_rootLine->sublines()) {
        if (!top->isCrossReference() || top->content() != QLatin1String("SOUR"))
            continue;
        m_sourceMapping.insert(top->tagString(), created(ContextSources::createNewSource(m_context)));
        if (++count % 5000 == 0)
            saveAndRefresh();
    }
    if (count > 0)
        saveAndRefresh();
}

void GedcomImporter::importSources()
{
    qint64 count = 0;
    bool first = true;
    for (const auto& top : m_rootLine->sublines()) {
        if (!top->isCrossReference() || top->content() != QLatin1String("SOUR"))
            continue;
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Sources"), count, first, 250);
        first = false;
        ManagedObject* source = m_sourceMapping.value(top->tagString());
        if (!isLive(source))
            continue;
        clearDates(source);
        const qsizetype dropped = m_droppedLines.size();
        loadRecordLines(top.get());
        importContentInSource(source, top.get());
        releaseRecordLines(top.get(), dropped);
        m_anyDataImported = true;
        if (++count % 5000 == 0)
            saveAndRefresh();
    }
    if (count > 0) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Sources"), count, true, 0);
        saveAndRefresh();
    }
}

void GedcomImporter::importContentInSource(ManagedObject* source, GedcomImporterLine* line)
{
    QString title = source->value(QStringLiteral("title")).toString();
    if (line->hasContent() && !line->isPointer() && !startsWithAt(line->tagString()))
        title += line->content();
    auto setText = [source](const char* key, const QString& value) { source->setValue(value, QString::fromLatin1(key)); };
    // Repositories are read last: their name and call number only fill what the source's own
    // agency and reference number leave free.
    QList<GedcomImporterLine*> repositories;
    // An inline source may quote several passages, each in a TEXT of its own: all are kept.
    QStringList texts;
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        const bool has = sub->hasContent();
        // A citation's own lines belong to the citation, read by its caller.
        if (sub->tag() == GedcomTag_PAGE || sub->tag() == GedcomTag_QUAY) {
            if (line->level() > 0 && line->tag() == GedcomTag_SOUR)
                continue;
            addDroppedLine(sub);
            continue;
        }
        sub->take();
        switch (sub->tag()) {
        case GedcomTag_CONC:
        case GedcomTag_CONT:
        case GedcomTag_TITL:
        case GedcomTag_NAME:
            if (has) {
                if (!title.isEmpty())
                    title += u' ';
                title += sub->content();
            }
            break;
        case GedcomTag_ABBR: has ? setText("abbreviation", sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_AUTH: has ? setText("author", sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_AGNC: has ? addAgency(source, sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_PUBL: has ? setText("publication", sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_DATE: has ? setText("date", dateValue(sub->content())) : addDroppedLine(sub); break;
        case GedcomTag_PLAC: has ? setText("place", sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_TYPE: has ? setText("referenceType", sub->content()) : addDroppedLine(sub); break;
        case GedcomTag_TEXT: texts << sub->continuedText(sub->content()); break;
        case GedcomTag_LABL: has ? addLabel(source, sub) : addDroppedLine(sub); break;
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, source); break;
        case GedcomTag_NOTE: linkNote(sub, source); break;
        // The writer puts the reference number under REFN; older files use RFN.
        case GedcomTag_RFN:
        case GedcomTag_REFN:
            setText("referenceNumber", sub->content());
            for (const auto& type : sub->sublines())
                if (type->tag() == GedcomTag_TYPE) {
                    type->take();
                    setText("referenceType", type->content());
                }
            break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(source, sub); break;
        default:
            // A long form of a tag ("REPOSITORY") is read as its first four letters.
            if (sub->tagString() == QLatin1String("DATA"))
                importSourceData(source, sub);
            else if (isRepositoryTag(sub->tagString()) && has)
                repositories.append(sub);
            else
                addDroppedLine(sub);
            break;
        }
    }
    if (!texts.isEmpty()) {
        texts.removeIf([](const QString& text) { return text.isEmpty(); });
        setText("text", texts.join(u'\n'));
    }
    for (GedcomImporterLine* repository : repositories)
        importRepositoryLink(source, repository);
    source->setValue(title, QStringLiteral("title"));
}

void GedcomImporter::importSourceData(ManagedObject* source, GedcomImporterLine* data)
{
    // GEDCOM 5.5.1 keeps a source's date (of the events it records) and its agency here; an
    // inline citation's DATA has the date directly.
    for (const auto& subPtr : data->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        if (sub->tag() == GedcomTag_AGNC && sub->hasContent()) {
            sub->take();
            addAgency(source, sub->content());
        } else if (sub->tag() == GedcomTag_DATE && sub->hasContent()) {
            sub->take();
            source->setValue(dateValue(sub->content()), QStringLiteral("date"));
        } else if (sub->tagString() == QLatin1String("EVEN")) {
            // The kinds of events recorded have no place in the database but for the generic one
            // the writer puts there; their date and place have.
            if (!sub->hasContent() || sub->content() == QLatin1String("EVEN"))
                sub->take();
            else
                addDroppedLine(sub, importerString(QStringLiteral("_GedcomImporter_Dropped_NoPlaceForValue")));
            for (const auto& part : sub->sublines()) {
                if (part->tag() == GedcomTag_DATE && part->hasContent()) {
                    part->take();
                    source->setValue(dateValue(part->content()), QStringLiteral("date"));
                } else if (part->tag() == GedcomTag_PLAC && part->hasContent()) {
                    part->take();
                    source->setValue(part->content(), QStringLiteral("place"));
                } else if (sub->isListed()) {
                    part->take();   // listed with its line
                }
            }
        } else {
            addDroppedLine(sub);
        }
    }
}

void GedcomImporter::addAgency(ManagedObject* source, const QString& agency)
{
    // Several holders (the data's agency, repositories) are listed together, none replaces another.
    const QString existing = source->value(QStringLiteral("agency")).toString();
    if (existing.isEmpty())
        source->setValue(agency, QStringLiteral("agency"));
    else if (existing != agency && !existing.split(QStringLiteral(", ")).contains(agency))
        source->setValue(existing + QStringLiteral(", ") + agency, QStringLiteral("agency"));
}

bool GedcomImporter::isRepositoryTag(const QString& tag)
{
    return tag == QLatin1String("REPO") || tag == QLatin1String("REPOSITORY");
}

void GedcomImporter::importRepositoryLink(ManagedObject* source, GedcomImporterLine* line)
{
    // The database keeps who holds a source as its agency: a repository gives its name there.
    if (!m_repositoriesIndexed) {
        m_repositoriesIndexed = true;
        for (const auto& top : m_rootLine->sublines())
            if (top->isCrossReference() && isRepositoryTag(top->content()))
                m_repositories.insert(top->tagString(), top.get());
    }
    QString name;
    QStringList details;   // the repository's address and how to reach it
    if (line->isPointer()) {
        if (GedcomImporterLine* repository = m_repositories.value(line->content())) {
            loadRecordLines(repository);
            m_recordsWithListedLines.insert(repository);   // its lines stay until the end lists the rest
            for (const auto& sub : repository->sublines()) {
                const QString tag = sub->tagString();
                if (sub->tag() == GedcomTag_NAME && sub->hasContent() && name.isEmpty()) {
                    sub->take();
                    name = sub->content();
                } else if (sub->tag() == GedcomTag_ADDR) {
                    QStringList address;
                    if (const QString text = sub->continuedText(sub->content()).trimmed(); !text.isEmpty())
                        address << text;
                    for (const auto& part : sub->sublines()) {
                        if (part->tag() == GedcomTag_CONC || part->tag() == GedcomTag_CONT || !part->hasContent())
                            continue;
                        // The parts repeat the address's lines in most files: only what it lacks is added.
                        if (!address.join(u'\n').contains(part->content().trimmed()))
                            address << part->content().trimmed();
                        part->take();
                    }
                    if (!address.isEmpty()) {
                        sub->take();
                        details << address.join(u'\n');
                    }
                } else if ((tag == QLatin1String("PHON") || tag == QLatin1String("EMAI") || tag == QLatin1String("EMAIL")
                            || tag == QLatin1String("FAX") || tag == QLatin1String("WWW"))
                           && sub->hasContent()) {
                    sub->take();
                    details << sub->content().trimmed();
                }
            }
        }
    } else {
        name = line->content();
    }
    if (name.isEmpty() && details.isEmpty()) {
        addDroppedLine(line);
        return;
    }
    if (!name.isEmpty())
        addAgency(source, name);
    if (!details.isEmpty())
        addReferenceNote(source, QStringLiteral("_Common_Repository"),
                         (name.isEmpty() ? QString() : name + u'\n') + details.join(u'\n'));
    // The call number is the source's reference number where it has none; otherwise a note keeps it.
    for (const auto& sub : line->sublines()) {
        if (sub->tagString() != QLatin1String("CALN") || !sub->hasContent())
            continue;
        sub->take();
        const QString number = source->value(QStringLiteral("referenceNumber")).toString();
        if (number.isEmpty())
            source->setValue(sub->content(), QStringLiteral("referenceNumber"));
        else if (number != sub->content())
            addReferenceNote(source, QStringLiteral("_Common_CallNumber"),
                             name.isEmpty() ? sub->content() : name + QStringLiteral(": ") + sub->content());
        for (const auto& medium : sub->sublines())
            if (medium->tagString() == QLatin1String("MEDI") && medium->hasContent() && number.isEmpty()
                && source->value(QStringLiteral("referenceType")).toString().isEmpty()) {
                medium->take();
                source->setValue(medium->content(), QStringLiteral("referenceType"));
            }
    }
}

ManagedObject* GedcomImporter::addSourceWithLine(GedcomImporterLine* line, ManagedObject* container)
{
    ManagedObject* source = line->hasContent() ? m_sourceMapping.value(line->content()) : nullptr;
    const bool resolved = isLive(source);
    if (!resolved) {
        source = created(ContextSources::createNewSource(m_context));
        importContentInSource(source, line);
        // Every citation of one missing record points to the same stand-in, not one each.
        if (line->isPointer())
            m_sourceMapping.insert(line->content(), source);
    }
    if (line->isPointer() && (!resolved || m_standInSources.contains(line->content()))) {
        StandInSource& standIn = m_standInSources[line->content()];
        if (standIn.citations++ == 0) {
            standIn.firstLineNumber = line->lineNumber();
            const GedcomImporterLine* record = line;
            while (record->superline() && record->superline()->superline())
                record = record->superline();
            if (record != line)
                standIn.recordLine = QStringLiteral("0 ") + record->tagString() + u' ' + record->content();
        }
    }
    // Each citation is a relation of its own: two pages of one source on one record stay two.
    ManagedObject* relation = insert(QStringLiteral("SourceRelation"));
    relation->setToOne(source, QStringLiteral("source"));
    relation->setToOne(container, QStringLiteral("sourceContainer"));
    // No assessment is no assessment: nil, not "unreliable" (which clearing the field in the
    // editor means).
    relation->setModelValue(QVariant(), QStringLiteral("certainty"));
    line->take();
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_QUAY) {
            const int quality = leadingInt(sub->content());
            const bool digits = !sub->content().trimmed().isEmpty()
                                && std::all_of(sub->content().trimmed().cbegin(), sub->content().trimmed().cend(),
                                               [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; });
            if (digits && quality >= 0 && quality <= 3) {
                sub->take();
                relation->setValue(quality, QStringLiteral("certainty"));
            }
        } else if (sub->tag() == GedcomTag_PAGE) {
            sub->take();
            relation->setValue(sub->content(), QStringLiteral("page"));
        }
    }
    if (resolved)
        for (const auto& sub : line->sublines())
            if (sub->tag() == GedcomTag_NOTE || sub->tagString() == QLatin1String("DATA"))
                importCitationDetails(relation, container, sub.get());
    return relation;
}

void GedcomImporter::importCitationDetails(ManagedObject* relation, ManagedObject* container, GedcomImporterLine* line)
{
    // A citation keeps no note or text of its own: they become notes of the record that cites,
    // naming the source and page, so they are seen and leave again.
    const ManagedObject* source = relation->toOne(QStringLiteral("source"));
    QString cited = source ? source->value(QStringLiteral("title")).toString() : QString();
    if (const QString page = relation->value(QStringLiteral("page")).toString(); !page.isEmpty())
        cited = cited.isEmpty() ? page : cited + QStringLiteral(", ") + page;
    const auto keep = [&](const QString& key, const QString& text) {
        if (text.trimmed().isEmpty())
            return false;
        addReferenceNote(container, key, cited.isEmpty() ? text : cited + QStringLiteral(": ") + text);
        return true;
    };
    if (line->tag() == GedcomTag_NOTE) {
        QString text;
        if (line->isPointer()) {
            if (const ManagedObject* note = m_noteMapping.value(line->content()); isLive(const_cast<ManagedObject*>(note)))
                text = note->value(QStringLiteral("text")).toString();
        } else {
            text = line->continuedText(line->content());
        }
        if (keep(QStringLiteral("_Common_CitationNote"), text))
            line->take();
        return;
    }
    bool allTaken = true;
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_TEXT && keep(QStringLiteral("_Common_CitationText"), sub->continuedText(sub->content()))) {
            sub->take();
        } else if (sub->tag() == GedcomTag_DATE && keep(QStringLiteral("_Common_CitationDate"), dateValue(sub->content()))) {
            sub->take();
        } else {
            allTaken = false;
        }
    }
    if (allTaken)
        line->take();
}

// --- Notes -----------------------------------------------------------------------------------

void GedcomImporter::importNotes()
{
    qint64 count = 0;
    bool first = true;
    for (const auto& top : m_rootLine->sublines()) {
        if (!top->isCrossReference() || !top->content().startsWith(QLatin1String("NOTE")))
            continue;
        if (first || count % 1000 == 0)
            progressText(QStringLiteral("_GedcomImporter_ProgressText_Notes"), count, true, 0);
        first = false;
        ManagedObject* note = insert(QStringLiteral("Note"));
        clearDates(note);
        loadRecordLines(top.get());
        const qsizetype dropped = m_droppedLines.size();
        importContentInNote(note, top.get());
        releaseRecordLines(top.get(), dropped);
        m_noteMapping.insert(top->tagString(), note);
        if (++count % 25000 == 0)
            saveAndRefresh();
    }
    if (count > 0) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Notes"), count, true, 0);
        saveAndRefresh();
    }
}

void GedcomImporter::importContentInNote(ManagedObject* note, GedcomImporterLine* line)
{
    QString text = note->value(QStringLiteral("text")).toString();
    if (line->hasContent() && !line->isPointer()) {
        const QString& value = line->content();
        if (value == QLatin1String("NOTE"))
            ;
        else if (value.startsWith(QLatin1String("NOTE ")) && value.size() > 5)
            text += value.mid(5);
        else
            text += value;
    }
    text = line->takeContinuedText(std::move(text));
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_CHAN || sub->tag() == GedcomTag_CREA) {
            sub->take();
            importChangeDateForObject(note, sub.get());
        }
    }
    note->setValue(text, QStringLiteral("text"));
}

ManagedObject* GedcomImporter::findOrImportNoteWithLine(GedcomImporterLine* line)
{
    const QString value = line->content();
    ManagedObject* note = m_noteMapping.value(value);
    bool created = false;
    if (!isLive(note)) {
        if (!value.isEmpty())
            m_noteMapping.remove(value);
        note = insert(QStringLiteral("Note"));
        importContentInNote(note, line);
        created = true;
    }
    if (!note->value(QStringLiteral("text")).toString().isEmpty())
        return note;
    if (!value.isEmpty())
        m_noteMapping.remove(value);
    if (created)
        m_context->deleteObject(note);
    return nullptr;
}

void GedcomImporter::linkNote(GedcomImporterLine* line, ManagedObject* record)
{
    if (ManagedObject* note = findOrImportNoteWithLine(line))
        note->setToOne(record, QStringLiteral("object"));
}

QString GedcomImporter::referenceNoteText(const QString& titleKey, const QString& value)
{
    const QString title = StringTables::localizedString(titleKey, QStringLiteral("Common"), QStringLiteral("GenorraCore"));
    return Format::stringWithFormat(QStringLiteral("%@: %@"), title, value);
}

void GedcomImporter::addReferenceNote(ManagedObject* record, const QString& titleKey, const QString& value)
{
    // Made by the import, not by the user: no stamp of the import, as the records have none.
    ManagedObject* note = insertUndated(QStringLiteral("Note"));
    clearDates(note);
    note->setValue(referenceNoteText(titleKey, value), QStringLiteral("text"));
    note->setToOne(record, QStringLiteral("object"));
}

void GedcomImporter::addReferenceNoteOnce(ManagedObject* record, const QString& titleKey, const QString& value)
{
    const QString text = referenceNoteText(titleKey, value);
    for (const ManagedObject* note : record->toMany(QStringLiteral("notes")))
        if (note->value(QStringLiteral("text")).toString() == text)
            return;
    addReferenceNote(record, titleKey, value);
}

// --- Labels ----------------------------------------------------------------------------------

void GedcomImporter::importLabels()
{
    for (const auto& top : m_rootLine->sublines()) {
        if (!top->isCrossReference() || top->content() != QLatin1String("LABL"))
            continue;
        ManagedObject* label = nullptr;
        loadRecordLines(top.get());
        for (const auto& sub : top->sublines()) {
            if (sub->tag() != GedcomTag_TITL || !sub->hasContent())
                continue;
            label = ContextLabels::labelWithTitle(m_context, sub->content());
            break;
        }
        if (!label) {
            label = created(ContextLabels::createNewLabel(m_context));
            importContentInLabel(label, top.get());
        } else {
            // A label of that title exists: the file's title and colour are the ones it has.
            for (const auto& sub : top->sublines())
                if (sub->tag() == GedcomTag_TITL || sub->tag() == GedcomTag_COLR)
                    sub->take();
        }
        m_labelMapping.insert(top->tagString(), label);
        top->take();
        listLinesNotTaken(top.get());
    }
}

void GedcomImporter::importContentInLabel(ManagedObject* label, GedcomImporterLine* line)
{
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_TITL && sub->hasContent()) {
            sub->take();
            label->setValue(sub->content(), QStringLiteral("title"));
        } else if (sub->tag() == GedcomTag_COLR && sub->hasContent()) {
            const QStringList parts = sub->content().split(u';');
            // Red, green and blue, and the alpha the writer adds for colours that are not opaque.
            if (parts.size() != 3 && parts.size() != 4)
                continue;
            sub->take();
            const float alpha = parts.size() == 4 ? parts[3].trimmed().toFloat() : 1.0f;
#ifdef GENORRA_HAVE_VANTORO
            const QColor color = VTColorsHelper::plattformColorWithRed(parts[0].trimmed().toFloat(), parts[1].trimmed().toFloat(),
                                                                        parts[2].trimmed().toFloat(), alpha);
            label->setValue(VTColorsHelper::stringFromPlattformColor(color), QStringLiteral("colorComponentsString"));
#else
            label->setValue(parts.mid(0, 3).join(u' ') + u' ' + QString::number(alpha), QStringLiteral("colorComponentsString"));
#endif
        }
    }
}

ManagedObject* GedcomImporter::findLabelWithLine(GedcomImporterLine* line)
{
    ManagedObject* label = m_labelMapping.value(line->content());
    return isLive(label) ? label : nullptr;
}

void GedcomImporter::addLabel(ManagedObject* record, GedcomImporterLine* line)
{
    if (ManagedObject* label = findLabelWithLine(line))
        if (!record->toManyContains(QStringLiteral("labels"), label))
            record->addObject(label, QStringLiteral("labels"));
}

// --- Media -----------------------------------------------------------------------------------

void GedcomImporter::importMedia()
{
    qint64 count = 0;
    bool first = true;
    for (const auto& top : m_rootLine->sublines()) {
        if (!top->isCrossReference() || !top->content().startsWith(QLatin1String("OBJE")))
            continue;
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Media"), count, first, 500);
        first = false;
        const qsizetype dropped = m_droppedLines.size();
        loadRecordLines(top.get());
        m_furtherMedia.clear();
        ManagedObject* media = findOrImportMediaWithLine(top.get(), nullptr);
        releaseRecordLines(top.get(), dropped);
        if (media) {
            m_mediaMapping.insert(top->tagString(), media);
            for (qsizetype k = 0; k < m_furtherMedia.size(); ++k)
                m_mediaMapping.insert(furtherMediaKey(top->tagString(), k), m_furtherMedia[k]);
            m_anyDataImported = true;
            if (++count % 25000 == 0)
                saveAndRefresh();
        }
    }
    if (count > 0) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Media"), count, true, 0);
        saveAndRefresh();
    }
}

QString GedcomImporter::searchSubFoldersAtPath(const QString& folder, const QString& file, int level)
{
    if (level > 3 || file.isEmpty())
        return {};
    const QString direct = folder + u'/' + file;
    if (QFileInfo(direct).isFile())
        return direct;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // Application bundles are not searched, and links are not followed out of the folder.
        if (entry.suffix() == QLatin1String("app") || entry.isSymLink())
            continue;
        const QString hit = searchSubFoldersAtPath(entry.filePath(), file, level + 1);
        if (!hit.isEmpty())
            return hit;
    }
    return {};
}

QString GedcomImporter::dateValue(const QString& content)
{
    // Files align their dates with runs of blanks ("ABT    1829"); one blank is what the date means.
    if (content.isNull())
        return content;
    const QString value = content.simplified();
    // A date kept as entered leaves as a phrase, alone or after the date it names: exactly that
    // line comes back as the text it was written from. Other phrases stay as the file has them.
    if (!value.endsWith(u')'))
        return value;
    qsizetype open = -1;
    if (value.startsWith(u'('))
        open = 0;
    else if (value.startsWith(QLatin1String("INT ")))
        open = value.indexOf(u'(');
    if (open < 0)
        return value;
    const QString text = value.mid(open + 1, value.size() - open - 2).trimmed();
    if (!text.isEmpty() && GedcomExporter::gedcomDateLine(text, false) == value)
        return text;
    return value;
}

QString GedcomImporter::resolveMediaFile(const QString& fileValue) const
{
    // A file may name any picture by its name alone: only the folders the user gave us are looked
    // through, never the rest of the home folder.
    QStringList folders;
    folders << QFileInfo(m_filePath).absolutePath() << m_mediaSearchFolders;
    auto insideSearched = [&folders](const QString& path) {
        return std::any_of(folders.begin(), folders.end(),
                           [&path](const QString& folder) { return Paths::isInside(path, folder); });
    };
    // Old Mac OS paths separate folders with ":".
    QString value = fileValue;
    value.replace(u':', u'/');
    value.replace(u'\\', u'/');
    const QString direct = QDir::isAbsolutePath(value) ? value : QDir(folders.front()).filePath(value);
    if (QFileInfo(direct).isFile() && insideSearched(direct))
        return QFileInfo(direct).canonicalFilePath();
    const QString name = Paths::safeFileName(QFileInfo(value).fileName());
    for (const QString& folder : folders) {
        const QString hit = searchSubFoldersAtPath(folder, name, 0);
        if (!hit.isEmpty() && insideSearched(hit))
            return QFileInfo(hit).canonicalFilePath();
    }
    return {};
}

namespace {

// The kind of media a FORM value or file extension stands for; empty for formats not kept.
QString mediaEntityForFormat(const QString& format)
{
    static const QHash<QString, QString> kinds = {
        {QStringLiteral("PNG"), QStringLiteral("MediaPicture")},  {QStringLiteral("JPG"), QStringLiteral("MediaPicture")},
        {QStringLiteral("JPEG"), QStringLiteral("MediaPicture")}, {QStringLiteral("TIFF"), QStringLiteral("MediaPicture")},
        {QStringLiteral("TIF"), QStringLiteral("MediaPicture")},  {QStringLiteral("GIF"), QStringLiteral("MediaPicture")},
        {QStringLiteral("PSD"), QStringLiteral("MediaPicture")},  {QStringLiteral("AIFF"), QStringLiteral("MediaAudio")},
        {QStringLiteral("MP3"), QStringLiteral("MediaAudio")},    {QStringLiteral("MP4"), QStringLiteral("MediaAudio")},
        {QStringLiteral("MOV"), QStringLiteral("MediaVideo")},    {QStringLiteral("M4V"), QStringLiteral("MediaVideo")},
        {QStringLiteral("MPG"), QStringLiteral("MediaVideo")},    {QStringLiteral("MPEG"), QStringLiteral("MediaVideo")},
        {QStringLiteral("URL"), QStringLiteral("MediaURL")},      {QStringLiteral("PDF"), QStringLiteral("MediaPDF")},
    };
    return kinds.value(format);
}

bool isWebAddress(const QString& value)
{
    return value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Values that would reach outside the searched folders when taken as they are.
bool leavesSearchedFolders(const QString& fileValue)
{
    QString value = fileValue;
    value.replace(u'\\', u'/');
    if (value.startsWith(u'/'))
        return true;
    value.replace(u':', u'/');
    return value.split(u'/').contains(QStringLiteral(".."));
}

// GEDCOM 5.5.1 keeps a file's title and format under its FILE line; the kind of medium the original
// is (MEDI, TYPE) has no place in the database.
void importFileTitleAndFormat(ManagedObject* media, const GedcomImporterLine* file)
{
    for (const auto& part : file->sublines()) {
        if (part->tag() == GedcomTag_TITL && part->hasContent()) {
            part->take();
            media->setValue(part->content(), QStringLiteral("title"));
        } else if (part->tag() == GedcomTag_FORM) {
            part->take();
        }
    }
}

bool importMediaFile(ManagedObject* media, const QString& path)
{
    if (auto* picture = dynamic_cast<MediaPicture*>(media)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return picture->setPictureData(file.readAll());
    }
    if (auto* audio = dynamic_cast<MediaAudio*>(media))
        return audio->importAudioFromFilePath(path);
    if (auto* video = dynamic_cast<MediaVideo*>(media))
        return video->importVideoFromFilePath(path);
    if (auto* pdf = dynamic_cast<MediaPDF*>(media))
        return pdf->importPDFFromFilePath(path);
    return false;
}

} // namespace

void GedcomImporter::importMediaRegions(ManagedObject* media, ManagedObject* container, GedcomImporterLine* line)
{
    auto* mediaContainer = dynamic_cast<MediaContainer*>(container);
    auto* baseMedia = dynamic_cast<BaseMedia*>(media);
    if (!mediaContainer || !baseMedia)
        return;
    MediaRelation* relation = baseMedia->findRelationToMediaContainer(mediaContainer);
    if (!relation)
        return;
    for (const auto& sub : line->sublines()) {
        if (sub->tag() != GedcomTag_RECT || !sub->hasContent())
            continue;
        sub->take();
        auto* region = dynamic_cast<MediaRelationAssignmentPicture*>(relation->createMediaRelationAssignment());
#ifdef GENORRA_HAVE_VANTORO
        if (region)
            region->setRect(VTGeometryHelper::rectFromString(sub->content()));
#else
        (void)region;
#endif
    }
}

ManagedObject* GedcomImporter::findOrImportMediaWithLine(GedcomImporterLine* line, ManagedObject* container)
{
    auto* mediaContainer = dynamic_cast<MediaContainer*>(container);
    auto linkTo = [mediaContainer](ManagedObject* media) {
        auto* baseMedia = dynamic_cast<BaseMedia*>(media);
        if (!mediaContainer || !baseMedia)
            return;
        mediaContainer->addMedia(baseMedia);
        mediaContainer->orderMediaToBack(baseMedia);
    };

    if (line->hasContent() && line->isPointer()) {
        ManagedObject* media = m_mediaMapping.value(line->content());
        if (!isLive(media))
            return nullptr;
        line->take();
        linkTo(media);
        importMediaRegions(media, container, line);
        // A record of several files is one media object per file, each linked where the record is.
        for (qsizetype k = 0;; ++k) {
            ManagedObject* further = m_mediaMapping.value(furtherMediaKey(line->content(), k));
            if (!further)
                break;
            if (!isLive(further))
                continue;
            linkTo(further);
            importMediaRegions(further, container, line);
        }
        saveAndRefresh();
        return media;
    }

    std::vector<GedcomImporterLine*> files;
    for (const auto& sub : line->sublines())
        if (sub->tag() == GedcomTag_FILE && sub->hasContent())
            files.push_back(sub.get());
    if (files.size() > 1)
        return importMediaOfSeveralFiles(line, container, files);

    QString format;
    bool isURL = false;
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_FORM) {
            format = sub->content().toUpper();
            break;
        }
        if (sub->tag() == GedcomTag_URL) {
            isURL = true;
            break;
        }
    }
    if (!isURL && format.isEmpty()) {
        // GEDCOM 5.5.1 puts the format under the first FILE; a web address there is a link.
        for (const auto& sub : line->sublines()) {
            if (sub->tag() != GedcomTag_FILE)
                continue;
            for (const auto& form : sub->sublines())
                if (form->tag() == GedcomTag_FORM && form->hasContent() && format.isEmpty())
                    format = form->content().toUpper();
            if (format.isEmpty() && isWebAddress(sub->content()))
                isURL = true;
            if (format.isEmpty())
                format = QFileInfo(sub->content()).suffix().toUpper();
            break;
        }
    }
    const QString entity = isURL ? QStringLiteral("MediaURL") : mediaEntityForFormat(format);
    if (entity.isEmpty())
        return nullptr;

    ManagedObject* media = insert(entity);
    linkTo(media);
    clearDates(media);
    bool success = false;
    std::vector<GedcomImporterLine*> notFound;
    for (const auto& sub : line->sublines()) {
        if ((sub->tag() != GedcomTag_URL && sub->tag() != GedcomTag_FILE) || !sub->hasContent())
            continue;
        if (entity == QLatin1String("MediaURL")) {
            media->setValue(sub->content(), QStringLiteral("url"));
            success = true;
            break;
        }
        // Only files inside the searched folders are read; a path that points elsewhere is
        // looked for by its name alone.
        const QString path = resolveMediaFile(sub->content());
        if (path.isEmpty()) {
            notFound.push_back(sub.get());
            continue;
        }
        if (importMediaFile(media, path)) {
            success = true;
            break;
        }
    }
    if (!success) {
        auto* baseMedia = dynamic_cast<BaseMedia*>(media);
        if (mediaContainer && baseMedia)
            mediaContainer->removeMedia(baseMedia);
        else
            m_context->deleteObject(media);
        // A file that was not taken is worth a warning: the user may want to fetch it.
        for (GedcomImporterLine* file : notFound)
            addDroppedLine(file, importerString(leavesSearchedFolders(file->content())
                                                    ? QStringLiteral("_GedcomImporter_Dropped_MediaOutsideFolder")
                                                    : QStringLiteral("_GedcomImporter_Dropped_MediaNotFound")));
        // The files listed say why; the media's other lines (its title, notes ...) are kept nowhere
        // and are listed beside them.
        if (!notFound.empty())
            line->take();
        return nullptr;
    }
    line->take();
    importContentInMedia(media, line);
    importMediaRegions(media, container, line);
    saveAndRefresh();
    return media;
}

ManagedObject* GedcomImporter::importMediaOfSeveralFiles(GedcomImporterLine* line, ManagedObject* container,
                                                         const std::vector<GedcomImporterLine*>& files)
{
    // GEDCOM 5.5.1 lets one media record hold several files, each with its own format and title; the
    // database keeps one file a media object, so each becomes one. The record's other lines (notes,
    // citations, labels, its change date) go with the first.
    auto* mediaContainer = dynamic_cast<MediaContainer*>(container);
    m_furtherMedia.clear();
    QString recordFormat;
    for (const auto& sub : line->sublines())
        if (sub->tag() == GedcomTag_FORM && sub->hasContent() && recordFormat.isEmpty())
            recordFormat = sub->content().toUpper();
    ManagedObject* first = nullptr;
    QStringList paths;
    for (GedcomImporterLine* file : files) {
        QString format;
        for (const auto& form : file->sublines())
            if (form->tag() == GedcomTag_FORM && form->hasContent() && format.isEmpty())
                format = form->content().toUpper();
        const bool isURL = format == QLatin1String("URL") || (format.isEmpty() && isWebAddress(file->content()));
        if (format.isEmpty())
            format = recordFormat.isEmpty() ? QFileInfo(file->content()).suffix().toUpper() : recordFormat;
        const QString entity = isURL ? QStringLiteral("MediaURL") : mediaEntityForFormat(format);
        if (entity.isEmpty()) {
            addDroppedLine(file);   // a format the database keeps no media of
            continue;
        }
        const QString path = isURL ? QString() : resolveMediaFile(file->content());
        if (!isURL && path.isEmpty()) {
            addDroppedLine(file, importerString(leavesSearchedFolders(file->content())
                                                    ? QStringLiteral("_GedcomImporter_Dropped_MediaOutsideFolder")
                                                    : QStringLiteral("_GedcomImporter_Dropped_MediaNotFound")));
            continue;
        }
        if (!isURL && paths.contains(path)) {
            // The same file named twice (two spellings of its path) is one file.
            takeWithSublines(file);
            continue;
        }
        ManagedObject* media = insert(entity);
        clearDates(media);
        if (isURL) {
            media->setValue(file->content(), QStringLiteral("url"));
        } else if (!importMediaFile(media, path)) {
            m_context->deleteObject(media);
            addDroppedLine(file, importerString(QStringLiteral("_GedcomImporter_Dropped_MediaNotFound")));
            continue;
        }
        paths << path;
        if (auto* baseMedia = dynamic_cast<BaseMedia*>(media); mediaContainer && baseMedia) {
            mediaContainer->addMedia(baseMedia);
            mediaContainer->orderMediaToBack(baseMedia);
        }
        file->take();
        importFileTitleAndFormat(media, file);
        if (!first) {
            first = media;
            importContentInMedia(media, line, file);
        } else {
            m_furtherMedia.append(media);
        }
        importMediaRegions(media, container, line);
    }
    if (!first) {
        line->take();   // its files are listed, and the lines kept nowhere beside them
        return nullptr;
    }
    line->take();
    saveAndRefresh();
    return first;
}

QString GedcomImporter::furtherMediaKey(const QString& identifier, qsizetype index)
{
    // A line end can be part of no identifier.
    return identifier + u'\n' + QString::number(index);
}

void GedcomImporter::importContentInMedia(ManagedObject* media, GedcomImporterLine* line, const GedcomImporterLine* ownFile)
{
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        // The other files of the record are media objects of their own.
        if (ownFile && sub->tag() == GedcomTag_FILE && sub != ownFile)
            continue;
        if (sub->tag() != GedcomTag_RECT && !sub->isListed())
            sub->take();
        switch (sub->tag()) {
        case GedcomTag_TITL: sub->hasContent() ? media->setValue(sub->content(), QStringLiteral("title")) : addDroppedLine(sub); break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(media, sub); break;
        case GedcomTag_LABL: sub->hasContent() ? addLabel(media, sub) : addDroppedLine(sub); break;
        case GedcomTag_NOTE: linkNote(sub, media); break;
        case GedcomTag_SOUR: addSourceWithLine(sub, media); break;
        case GedcomTag_FILE: importFileTitleAndFormat(media, sub); break;
        case GedcomTag_FORM:
        case GedcomTag_URL:
        case GedcomTag_RECT: break;   // regions are read with the link
        default: addDroppedLine(sub); break;
        }
    }
}

// --- Places ----------------------------------------------------------------------------------

QString GedcomImporter::removeWhitespacesFromCombinePlaceString(const QString& text)
{
    // Every part trimmed, joined by commas. Empty parts stay, leading ones too: ", Kent, England"
    // is a place of unknown name in Kent.
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype start = 0;
    bool any = false;
    while (start <= view.size()) {
        qsizetype end = view.indexOf(u',', start);
        if (end < 0)
            end = view.size();
        if (start > 0)
            out += u',';
        const QStringView part = view.sliced(start, end - start).trimmed();
        any = any || !part.isEmpty();
        out += part;
        start = end + 1;
    }
    return any ? out : QString();
}

void GedcomImporter::parsePlaceStructureForEvent(ManagedObject* event, GedcomImporterLine* line)
{
    const QString normalized = removeWhitespacesFromCombinePlaceString(line->content());
    if (normalized.isEmpty())
        return;
    line->take();
    ManagedObject* cached = m_placesCache.value(normalized);
    if (!isLive(cached) && databaseHadPlaces()) {
        // A file added to a database: a text the database has a place for means that place.
        cached = Place::findPlaceForText(normalized, m_context, Place::TextReading::AsWritten);
        if (cached)
            m_placesCache.insert(normalized, cached);
    }
    const QString location = Place::componentsFromText(normalized).locationString();
    if (!isLive(cached)) {
        // A text that reads as a place of this run does is that place, as a typed text finds its
        // place: empty leading parts make no second place that reads the same.
        cached = m_placesByLocation.value(location);
        if (isLive(cached))
            m_placesCache.insert(normalized, cached);
    }
    if (isLive(cached)) {
        event->setToOne(cached, QStringLiteral("assignedPlace"));
        // The parts and coordinates of this place text were read with its first event.
        for (const auto& sub : line->sublines())
            if (sub->tag() == GedcomTag__PLC || sub->tag() == GedcomTag__COU || sub->tagString() == QLatin1String("MAP"))
                takeWithSublines(sub.get());
        if (!cached->toOne(QStringLiteral("coordinate")))
            parseMapOfPlace(cached, line);
        return;
    }
    QString place, state, country;
    bool explicitParts = false;
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag__PLC) {
            sub->take();
            place = sub->content().trimmed();
            explicitParts = true;
        } else if (sub->tag() == GedcomTag__COU) {
            sub->take();
            country = sub->content().trimmed();
            explicitParts = true;
        }
    }
    // The rule every typed place text follows; it also reads the older "a,,b,c" form. Our older
    // files added the country again as _COU where the place name was empty (",,Bavaria,Germany").
    const Place::Components parts = Place::componentsFromText(normalized);
    if (explicitParts && place.isEmpty() && !country.isEmpty() && country == parts.country)
        explicitParts = false;
    if (!explicitParts) {
        place = parts.place;
        state = parts.state;
        country = parts.country;
    }
    auto orNull = [explicitParts](const QString& s) {
        return s.isNull() || (explicitParts && s.isEmpty()) ? QVariant() : QVariant(s);
    };
    ManagedObject* newPlace = insert(QStringLiteral("Place"));
    newPlace->setValue(orNull(place), QStringLiteral("place"));
    newPlace->setValue(orNull(state), QStringLiteral("state"));
    newPlace->setValue(orNull(country), QStringLiteral("country"));
    event->setToOne(newPlace, QStringLiteral("assignedPlace"));
    m_placesCache.insert(normalized, newPlace);
    if (!location.isEmpty() && !m_placesByLocation.contains(location))
        m_placesByLocation.insert(location, newPlace);
    parseMapOfPlace(newPlace, line);
}

bool GedcomImporter::databaseHadPlaces()
{
    // Asked before this run made its first place; a new database has none, and its import looks up
    // nothing.
    if (!m_databaseHadPlaces)
        m_databaseHadPlaces = m_context && m_context->countForFetchRequest(FetchRequest(QStringLiteral("Place"))) > 0;
    return *m_databaseHadPlaces;
}

void GedcomImporter::takeWithSublines(const GedcomImporterLine* line)
{
    std::vector<const GedcomImporterLine*> pending{line};
    while (!pending.empty()) {
        const GedcomImporterLine* next = pending.back();
        pending.pop_back();
        next->take();
        for (const auto& sub : next->sublines())
            pending.push_back(sub.get());
    }
}

namespace {

// "N52.52" or "W13.4" (also "-13.4" and a comma for the point); false for anything else.
bool readCoordinate(const QString& text, QChar positive, QChar negative, double* value)
{
    QString t = text.trimmed().toUpper();
    t.replace(u',', u'.');
    double sign = 1;
    if (t.startsWith(positive)) {
        t.remove(0, 1);
    } else if (t.startsWith(negative)) {
        sign = -1;
        t.remove(0, 1);
    }
    bool ok = false;
    const double number = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return false;
    *value = sign * number;
    return true;
}

// Digits after the point of a coordinate as written ("N52.5167" has 4).
int fractionDigits(const QString& text)
{
    qsizetype point = text.indexOf(u'.');
    if (point < 0)
        point = text.indexOf(u',');
    if (point < 0)
        return 0;
    int digits = 0;
    for (qsizetype i = point + 1; i < text.size() && text[i].isDigit(); ++i)
        ++digits;
    return digits;
}

// A coordinate from MAP keeps the precision it was written in: whole degrees and minutes, and the
// seconds with as many decimals as the degrees were written with, which tells the export how many
// to write back. Rounding to whole seconds would move it, and the export would write it otherwise.
void storeAsWritten(ManagedObject* coordinate, double value, int digits, const QString& prefix, const QString& negativeFlag)
{
    if (digits < 1) {
        auto* record = dynamic_cast<Coordinate*>(coordinate);
        if (record && prefix == QLatin1String("latitude"))
            record->setLatitude(value);
        else if (record)
            record->setLongitude(value);
        return;
    }
    digits = std::min(digits, 8);
    qint64 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    const qint64 units = std::llround(std::fabs(value) * 3600.0 * double(scale));
    const qint64 totalSeconds = units / scale;
    const auto part = [](qint64 number) { return number < 1 ? QString(QLatin1String("")) : QString::number(number); };
    coordinate->setValue(part(totalSeconds / 3600), prefix + QStringLiteral("Degrees"));
    coordinate->setValue(part(totalSeconds % 3600 / 60), prefix + QStringLiteral("Minutes"));
    coordinate->setValue(QStringLiteral("%1.%2").arg(totalSeconds % 60).arg(units % scale, digits, 10, QLatin1Char('0')),
                         prefix + QStringLiteral("Seconds"));
    coordinate->setValue(value < 0, negativeFlag);
}

} // namespace

void GedcomImporter::parseMapOfPlace(ManagedObject* place, GedcomImporterLine* line)
{
    // GEDCOM's own coordinates of a place; our private block beside it keeps the same coordinates
    // in the form the database holds them, and is read instead.
    if (const GedcomImporterLine* event = line->superline()) {
        for (const auto& sibling : event->sublines()) {
            if (sibling->tag() != GedcomTag__COR)
                continue;
            for (const auto& map : line->sublines())
                if (map->tagString() == QLatin1String("MAP"))
                    takeWithSublines(map.get());
            return;
        }
    }
    for (const auto& map : line->sublines()) {
        if (map->tagString() != QLatin1String("MAP") || place->toOne(QStringLiteral("coordinate")))
            continue;
        double latitude = 0;
        double longitude = 0;
        const GedcomImporterLine* latitudeLine = nullptr;
        const GedcomImporterLine* longitudeLine = nullptr;
        for (const auto& sub : map->sublines()) {
            if (sub->tagString() == QLatin1String("LATI") && readCoordinate(sub->content(), u'N', u'S', &latitude)
                && std::abs(latitude) <= 90)
                latitudeLine = sub.get();
            else if (sub->tagString() == QLatin1String("LONG") && readCoordinate(sub->content(), u'E', u'W', &longitude)
                     && std::abs(longitude) <= 180)
                longitudeLine = sub.get();
        }
        auto* coordinate = latitudeLine && longitudeLine ? dynamic_cast<Coordinate*>(insert(QStringLiteral("Coordinate"))) : nullptr;
        if (!coordinate)
            continue;
        storeAsWritten(coordinate, latitude, fractionDigits(latitudeLine->content()), QStringLiteral("latitude"),
                       QStringLiteral("latitudeIsSouth"));
        storeAsWritten(coordinate, longitude, fractionDigits(longitudeLine->content()), QStringLiteral("longitude"),
                       QStringLiteral("longitudeIsWest"));
        coordinate->setToOne(place, QStringLiteral("place"));
        map->take();
        latitudeLine->take();
        longitudeLine->take();
    }
}

void GedcomImporter::parseCoordinateForEvent(ManagedObject* event, GedcomImporterLine* line)
{
    ManagedObject* place = event->toOne(QStringLiteral("assignedPlace"));
    if (place && place->toOne(QStringLiteral("coordinate"))) {
        // The place has its coordinates from an earlier event there.
        line->take();
        for (const auto& sub : line->sublines())
            sub->take();
        return;
    }
    if (!place)
        return;
    ManagedObject* coordinate = insert(QStringLiteral("Coordinate"));
    coordinate->setToOne(place, QStringLiteral("place"));
    // The LO tags carry the latitude and the LA tags the longitude; the writer uses them alike.
    line->take();
    for (const auto& sub : line->sublines()) {
        const QVariant value = sub->hasContent() ? QVariant(sub->content()) : QVariant();
        sub->take();
        switch (sub->tag()) {
        case GedcomTag__LOD: coordinate->setValue(value, QStringLiteral("latitudeDegrees")); break;
        case GedcomTag__LOM: coordinate->setValue(value, QStringLiteral("latitudeMinutes")); break;
        case GedcomTag__LOS: coordinate->setValue(value, QStringLiteral("latitudeSeconds")); break;
        case GedcomTag__LON: coordinate->setValue(leadingInt(sub->content()) != 0, QStringLiteral("latitudeIsSouth")); break;
        case GedcomTag__LAD: coordinate->setValue(value, QStringLiteral("longitudeDegrees")); break;
        case GedcomTag__LAM: coordinate->setValue(value, QStringLiteral("longitudeMinutes")); break;
        case GedcomTag__LAS: coordinate->setValue(value, QStringLiteral("longitudeSeconds")); break;
        case GedcomTag__LAN: coordinate->setValue(leadingInt(sub->content()) != 0, QStringLiteral("longitudeIsWest")); break;
        default: addDroppedLine(sub.get()); break;
        }
    }
}

// --- Change dates ----------------------------------------------------------------------------

QDateTime GedcomImporter::importDateFromLine(const GedcomImporterLine* line)
{
    QDateTime date = DateParser::dateFromString(line->content());
    if (!date.isValid())
        return {};
    for (const auto& sub : line->sublines()) {
        if (sub->tag() != GedcomTag_TIME)
            continue;
        const QStringList parts = sub->content().split(u':');
        QTime time(0, 0);
        if (parts.size() >= 2) {
            const int h = leadingInt(parts[0]);
            const int m = leadingInt(parts[1]);
            const int s = parts.size() >= 3 ? leadingInt(parts[2]) : 0;
            time = QTime(h, m, s);
            if (!time.isValid())
                time = QTime(0, 0);
        }
        date = QDateTime(date.date(), time, date.timeSpec());
    }
    return date;
}

void GedcomImporter::importChangeDateForObject(ManagedObject* record, GedcomImporterLine* line)
{
    line->take();
    for (const auto& sub : line->sublines()) {
        if (sub->tag() != GedcomTag_DATE)
            continue;
        const QDateTime date = importDateFromLine(sub.get());
        if (!date.isValid())
            continue;
        sub->take();
        for (const auto& time : sub->sublines())
            if (time->tag() == GedcomTag_TIME)
                time->take();
        record->setValue(date, line->tag() == GedcomTag_CHAN ? QStringLiteral("changeDate") : QStringLiteral("creationDate"));
        return;
    }
}
