// The content of every exported record and of the substructures they share.
#include "gedcom/GedcomExporter.h"

#include "model/DateParser.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#endif

#include <QLocale>

#include <algorithm>

namespace {

constexpr qsizetype MaxPieceLength = 255;

QString text(const ManagedObject* object, const char* key)
{
    return object->value(QString::fromLatin1(key)).toString();
}

bool isNull(const ManagedObject* object, const char* key)
{
    return object->value(QString::fromLatin1(key)).isNull();
}

QList<ManagedObject*> sourcesOf(const ManagedObject* object)
{
    QList<ManagedObject*> sources;
    for (ManagedObject* relation : object->toMany(QStringLiteral("sourceRelations")))
        if (ManagedObject* source = relation->toOne(QStringLiteral("source")))
            sources.append(source);
    return sources;
}

// Media relations by "order", ascending.
QList<ManagedObject*> mediaRelationsOf(const ManagedObject* object)
{
    QList<ManagedObject*> relations = object->toMany(QStringLiteral("mediaRelations"));
    std::stable_sort(relations.begin(), relations.end(), [](const ManagedObject* a, const ManagedObject* b) {
        return a->value(QStringLiteral("order")).toDouble() < b->value(QStringLiteral("order")).toDouble();
    });
    return relations;
}

QList<ManagedObject*> mediaOf(const ManagedObject* object)
{
    QList<ManagedObject*> media;
    for (ManagedObject* relation : mediaRelationsOf(object))
        if (ManagedObject* base = relation->toOne(QStringLiteral("baseMedia")))
            media.append(base);
    return media;
}

// Sorted ascending by a date key; objects without a date come first.
void sortByDate(QList<ManagedObject*>& objects, const QString& key)
{
    std::stable_sort(objects.begin(), objects.end(), [&key](const ManagedObject* a, const ManagedObject* b) {
        const QDateTime da = a->value(key).toDateTime();
        const QDateTime db = b->value(key).toDateTime();
        if (!da.isValid() || !db.isValid())
            return !da.isValid() && db.isValid();
        return da < db;
    });
}

QList<ManagedObject*> familiesAsParent(const ManagedObject* person)
{
    QList<ManagedObject*> families = person->toMany(QStringLiteral("familiesAsMan"));
    for (ManagedObject* family : person->toMany(QStringLiteral("familiesAsWoman")))
        if (!families.contains(family))
            families.append(family);
    return families;
}

QList<ManagedObject*> familiesAsChild(const ManagedObject* person)
{
    QList<ManagedObject*> families;
    for (ManagedObject* relation : person->toMany(QStringLiteral("childRelations")))
        if (ManagedObject* family = relation->toOne(QStringLiteral("family")); family && !families.contains(family))
            families.append(family);
    return families;
}

// Where a value may be cut: never inside a surrogate pair, and never beside a blank, because
// readers trim the blanks at either end of a line's value.
qsizetype cutPosition(const QString& part, qsizetype start)
{
    qsizetype end = start + MaxPieceLength;
    if (end >= part.size())
        return part.size();
    for (qsizetype cut = end; cut > start + 1; --cut) {
        const QChar before = part[cut - 1];
        const QChar after = part[cut];
        if (before.isSpace() || after.isSpace() || before.isHighSurrogate())
            continue;
        return cut;
    }
    // Nothing but blanks: any cut loses them, so keep the piece whole.
    if (part[end - 1].isHighSurrogate())
        --end;
    return end;
}

QString withoutLineBreaks(const QString& value)
{
    if (!value.contains(u'\r') && !value.contains(u'\n'))
        return value;
    QString out = value;
    out.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    out.replace(u'\r', u' ');
    out.replace(u'\n', u' ');
    return out;
}

QStringList linesOf(const QString& value)
{
    QString normalized = value;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    return normalized.split(u'\n');
}

} // namespace

// --- Text lines --------------------------------------------------------------------------------

void GedcomExporter::appendTextLines(const QString& value, int level)
{
    for (const QString& part : linesOf(value)) {
        // An empty line is a CONT line without content, so blank lines survive.
        if (part.isEmpty()) {
            appendTagAtLevel(level, QStringLiteral("CONT"));
            continue;
        }
        qsizetype start = 0;
        bool first = true;
        while (start < part.size()) {
            const qsizetype end = cutPosition(part, start);
            appendTagAtLevel(level, first ? QStringLiteral("CONT") : QStringLiteral("CONC"), part.mid(start, end - start));
            first = false;
            start = end;
        }
    }
}

void GedcomExporter::appendValue(int level, const QString& tag, const QString& value)
{
    const QStringList lines = linesOf(value);
    appendTagAtLevel(level, tag, lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i)
        appendTagAtLevel(level + 1, QStringLiteral("CONT"), lines[i]);
}

// --- Dates -------------------------------------------------------------------------------------

QString GedcomExporter::convertDateString(const QString& date) const
{
    if (!m_convertDatesToGEDCOMStandard || date.isEmpty())
        return date;
    const QString prefix = DateParser::getPrefixFromDateString(date);
    const QDateTime moment = DateParser::dateFromString(date, true);
    if (!moment.isValid())
        return date;
    // English month names whatever the user's language: other readers know only those.
    const QString result = DateParser::stringFromDate(moment, QStringLiteral("dd MMM yyyy"), QLocale(QLocale::English));
    if (result.isEmpty())
        return date;
    return prefix.isEmpty() ? result : prefix + u' ' + result;
}

void GedcomExporter::generateChangeAndCreationDateForObject(const ManagedObject* object, int atTagLevel)
{
    static const char* const keys[][2] = {{"changeDate", "CHAN"}, {"creationDate", "CREA"}};
    for (const auto& key : keys) {
        const QDateTime date = object->value(QString::fromLatin1(key[0])).toDateTime();
        if (!date.isValid())
            continue;
        const QDateTime local = date.toLocalTime();
        appendTagAtLevel(atTagLevel, QString::fromLatin1(key[1]));
        appendTagAtLevel(atTagLevel + 1, QStringLiteral("DATE"),
                         DateParser::stringFromDate(local, QStringLiteral("dd MMM yyyy"), QLocale(QLocale::English)));
        const QTime time = local.time();
        appendTagAtLevel(atTagLevel + 2, QStringLiteral("TIME"),
                         QString::asprintf("%02d:%02d:%02d", time.hour(), time.minute(), time.second()));
    }
}

// --- Pointers ----------------------------------------------------------------------------------

void GedcomExporter::generateSourceListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* relation : object->toMany(QStringLiteral("sourceRelations"))) {
        const QString link = linkStringForSource(relation->toOne(QStringLiteral("source")));
        if (link.isEmpty())
            continue;
        appendTagAtLevel(atTagLevel, QStringLiteral("SOUR"), link);
        appendTagAtLevel(atTagLevel + 1, QStringLiteral("QUAY"), QString::number(relation->value(QStringLiteral("certainty")).toInt()));
        const QString page = text(relation, "page");
        if (!page.isEmpty())
            appendTagAtLevel(atTagLevel + 1, QStringLiteral("PAGE"), withoutLineBreaks(page));
    }
}

void GedcomExporter::generateNoteListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* note : object->toMany(QStringLiteral("notes"))) {
        const QString link = linkStringForNote(note);
        if (!link.isEmpty())
            appendTagAtLevel(atTagLevel, QStringLiteral("NOTE"), link);
    }
}

void GedcomExporter::generateMediaListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* relation : mediaRelationsOf(object)) {
        const QString link = identifierForMedia(relation->toOne(QStringLiteral("baseMedia")));
        if (link.isEmpty())
            continue;
        appendTagAtLevel(atTagLevel, QStringLiteral("OBJE"), link);
        ManagedObject* assignment = relation->toOne(QStringLiteral("mediaRelationAssignment"));
        if (assignment && assignment->entity() && assignment->entity()->name() == QLatin1String("MediaRelationAssignmentPicture")) {
            const QString rect = text(assignment, "rectString");
            if (!rect.isEmpty())
                appendTagAtLevel(atTagLevel + 1, QStringLiteral("RECT"), withoutLineBreaks(rect));
        }
    }
}

void GedcomExporter::generateLabelLinkForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* label : object->toMany(QStringLiteral("labels"))) {
        const QString link = linkStringForLabel(label);
        if (!link.isEmpty())
            appendTagAtLevel(atTagLevel, QStringLiteral("LABL"), link);
    }
}

// --- Dependencies ------------------------------------------------------------------------------

bool GedcomExporter::isHidden(const ManagedObject* person) const
{
    if (!m_hideLivingPersonDetails)
        return false;
    const auto* record = dynamic_cast<const Person*>(person);
    return record && record->isLiving();
}

void GedcomExporter::addContainerDependencies(const ManagedObject* object, bool withSources, bool withNotes, bool withMedia)
{
    if (withSources)
        for (ManagedObject* source : sourcesOf(object))
            addSourceToDependencies(source);
    if (withNotes)
        for (ManagedObject* note : object->toMany(QStringLiteral("notes")))
            addNoteToDependencies(note);
    if (withMedia)
        for (ManagedObject* media : mediaOf(object))
            addMediaToDependencies(media);
}

void GedcomExporter::addDependenciesToExportForPerson(const ManagedObject* person)
{
    for (ManagedObject* family : familiesAsParent(person))
        addFamilyToDependencies(family);
    for (ManagedObject* family : familiesAsChild(person))
        addFamilyToDependencies(family);
    addContainerDependencies(person, true, false, false);
    if (isHidden(person))
        return;
    addContainerDependencies(person, false, true, true);
    for (ManagedObject* event : person->toMany(QStringLiteral("events")))
        addContainerDependencies(event, true, true, true);
    for (ManagedObject* fact : person->toMany(QStringLiteral("facts")))
        addContainerDependencies(fact, true, true, true);
}

void GedcomExporter::addDependenciesToExportForFamily(const ManagedObject* family)
{
    addContainerDependencies(family, true, true, true);
    for (ManagedObject* event : family->toMany(QStringLiteral("events")))
        addContainerDependencies(event, true, true, true);
}

void GedcomExporter::addDependenciesToExportForSource(const ManagedObject* source)
{
    addContainerDependencies(source, false, true, true);
}

void GedcomExporter::addDependenciesToExportForMedia(const ManagedObject* media)
{
    addContainerDependencies(media, true, true, false);
}

// --- Persons -----------------------------------------------------------------------------------

void GedcomExporter::generatePersons()
{
    m_progressTimer.invalidate();
    for (qsizetype i = 0; i < m_persons.objects.size(); ++i) {
        generatePerson(m_persons.objects[i]);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Persons"), i, m_persons.objects.size(), true);
    }
}

void GedcomExporter::appendNameTagWithObject(const ManagedObject* object, int andType)
{
    const QString first = withoutLineBreaks(text(object, "firstName"));
    const QString middle = withoutLineBreaks(text(object, "nameMiddle"));
    const QString last = withoutLineBreaks(text(object, "lastName"));
    QString name;
    if (!first.isEmpty() && !last.isEmpty())
        name = middle.isEmpty() ? first + u'/' + last + u'/' : first + u' ' + middle + u'/' + last + u'/';
    else if (!last.isEmpty())
        name = u'/' + last + u'/';
    else if (!first.isEmpty())
        name = first + QStringLiteral("//");
    else
        return;
    appendTagAtLevel(1, QStringLiteral("NAME"), name);
    if (andType != 256)
        appendTagAtLevel(2, QStringLiteral("TYPE"), QString::number(andType));
    static const char* const parts[][2] = {
        {"GIVN", "firstName"}, {"SURN", "lastName"}, {"SPFX", "nameMiddle"}, {"NPFX", "namePrefix"}, {"NSFX", "nameSuffix"}};
    for (const auto& part : parts)
        if (!isNull(object, part[1]))
            appendTagAtLevel(2, QString::fromLatin1(part[0]), withoutLineBreaks(text(object, part[1])));
}

void GedcomExporter::generateNameAndSex(const ManagedObject* person)
{
    appendNameTagWithObject(person, 256);
    appendTagAtLevel(1, QStringLiteral("SEX"), person->value(QStringLiteral("isFemale")).toBool() ? QStringLiteral("F") : QStringLiteral("M"));
    for (ManagedObject* name : person->toMany(QStringLiteral("additionalNames")))
        appendNameTagWithObject(name, name->value(QStringLiteral("type")).toInt());
}

void GedcomExporter::generatePerson(ManagedObject* person)
{
    addDependenciesToExportForPerson(person);
    appendTagAtLevel(0, linkStringForPerson(person), QStringLiteral("INDI"));
    generateNameAndSex(person);
    if (!isHidden(person)) {
        generateEvents(person, true);
        generatePersonFacts(person);
        generateSourceListForObject(person, 1);
        generateNoteListForObject(person, 1);
        generateMediaListForObject(person, 1);
    } else {
        generateSourceListForObject(person, 1);
    }
    generateChangeAndCreationDateForObject(person, 1);
    const QString familySearchID = text(person, "familySearchID");
    if (!familySearchID.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("_FID"), withoutLineBreaks(familySearchID));
        appendTagAtLevel(1, QStringLiteral("_FSV"), withoutLineBreaks(text(person, "familySearchVersion")));
    }
    generateLabelLinkForObject(person, 1);
    if (person->value(QStringLiteral("isBookmarked")).toBool())
        appendTagAtLevel(1, QStringLiteral("_BKM"));
    if (person->value(QStringLiteral("isStartPerson")).toBool())
        appendTagAtLevel(1, QStringLiteral("_STP"));
    generateFamilyReferencesForPerson(person, 1);
}

void GedcomExporter::generateFamilyReferencesForPerson(const ManagedObject* person, int atTagLevel)
{
    QList<ManagedObject*> asParent = familiesAsParent(person);
    sortByDate(asParent, QStringLiteral("marriageDateAsDate"));
    for (ManagedObject* family : asParent)
        if (const QString link = linkStringForFamily(family); !link.isEmpty())
            appendTagAtLevel(atTagLevel, QStringLiteral("FAMS"), link);
    for (ManagedObject* family : familiesAsChild(person))
        if (const QString link = linkStringForFamily(family); !link.isEmpty())
            appendTagAtLevel(atTagLevel, QStringLiteral("FAMC"), link);
}

// --- Events and facts --------------------------------------------------------------------------

void GedcomExporter::generateEvents(const ManagedObject* owner, bool personEvents)
{
    for (ManagedObject* event : owner->toMany(QStringLiteral("events"))) {
        const int type = event->value(QStringLiteral("type")).toInt();
        const QString key = personEvents ? PersonEvent::eventKeyForType(type) : FamilyEvent::eventKeyForType(type);
        const QString tag = personEvents ? PersonEvent::gedcomTagForEventKey(key) : FamilyEvent::gedcomTagForEventKey(key);
        if (tag.isEmpty())
            continue;   // a kind without a tag cannot be written
        appendValue(1, tag, text(event, "userDescription"));
        if (!isNull(event, "date"))
            appendTagAtLevel(2, QStringLiteral("DATE"), withoutLineBreaks(convertDateString(text(event, "date"))));
        if (personEvents && !isNull(event, "agency"))
            appendValue(2, QStringLiteral("AGNC"), text(event, "agency"));
        static const char* const values[][2] = {{"ADDR", "address"}, {"CAUS", "cause"}, {"TEMP", "ldsTempleCode"}};
        for (const auto& value : values)
            if (!isNull(event, value[1]))
                appendValue(2, QString::fromLatin1(value[0]), text(event, value[1]));
        if (const auto* record = dynamic_cast<const Event*>(event)) {
            const QString status = Event::gedcomTagForStatusKey(record->ldsStatusKey());
            if (!status.isEmpty())
                appendTagAtLevel(2, QStringLiteral("STAT"), status);
        }
        generatePlaceStructureForEvent(event);
        generateCoordinateForEvent(event);
        generateSourceListForObject(event, 2);
        generateNoteListForObject(event, 2);
        generateMediaListForObject(event, 2);
        generateLabelLinkForObject(event, 2);
        generateChangeAndCreationDateForObject(event, 2);
    }
}

void GedcomExporter::generatePersonFacts(const ManagedObject* person)
{
    for (ManagedObject* fact : person->toMany(QStringLiteral("facts"))) {
        const QString tag = PersonFact::gedcomTagForFactKey(PersonFact::factKeyForType(fact->value(QStringLiteral("type")).toInt()));
        if (tag.isEmpty())
            continue;
        appendValue(1, tag, text(fact, "value"));
        generateSourceListForObject(fact, 2);
        generateNoteListForObject(fact, 2);
        generateMediaListForObject(fact, 2);
        generateLabelLinkForObject(fact, 2);
    }
}

void GedcomExporter::generatePlaceStructureForEvent(const ManagedObject* event)
{
    ManagedObject* place = event->toOne(QStringLiteral("assignedPlace"));
    if (!place)
        return;
    const QString name = withoutLineBreaks(text(place, "place")).trimmed();
    const QString state = withoutLineBreaks(text(place, "state")).trimmed();
    const QString country = withoutLineBreaks(text(place, "country")).trimmed();
    if (name.isEmpty() && state.isEmpty() && country.isEmpty())
        return;
    appendTagAtLevel(2, QStringLiteral("PLAC"), name + QStringLiteral(",,") + state + u',' + country);
    // Readers drop the empty leading parts of a PLAC value, which would turn a lone country into
    // a place name; the explicit country line keeps it where it belongs.
    if (name.isEmpty() && !country.isEmpty())
        appendTagAtLevel(3, QStringLiteral("_COU"), country);
}

void GedcomExporter::generateCoordinateForEvent(const ManagedObject* event)
{
    ManagedObject* place = event->toOne(QStringLiteral("assignedPlace"));
    ManagedObject* coordinate = place ? place->toOne(QStringLiteral("coordinate")) : nullptr;
    if (!coordinate)
        return;
    appendTagAtLevel(2, QStringLiteral("_COR"));
    auto part = [this, coordinate](const char* tag, const char* key) {
        const QString value = withoutLineBreaks(text(coordinate, key));
        if (!value.isEmpty())
            appendTagAtLevel(3, QString::fromLatin1(tag), value);
    };
    part("_LAD", "longitudeDegrees");
    part("_LAM", "longitudeMinutes");
    part("_LAS", "longitudeSeconds");
    if (coordinate->value(QStringLiteral("longitudeIsWest")).toBool())
        appendTagAtLevel(3, QStringLiteral("_LAN"), QStringLiteral("1"));
    part("_LOD", "latitudeDegrees");
    part("_LOM", "latitudeMinutes");
    part("_LOS", "latitudeSeconds");
    if (coordinate->value(QStringLiteral("latitudeIsSouth")).toBool())
        appendTagAtLevel(3, QStringLiteral("_LON"), QStringLiteral("1"));
}

// --- Families ----------------------------------------------------------------------------------

void GedcomExporter::generateFamilies()
{
    m_progressTimer.invalidate();
    // Walked by index: the list does not grow here, but the walk stays right if it ever does.
    for (qsizetype i = 0; i < m_families.objects.size(); ++i) {
        generateFamily(m_families.objects[i]);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Families"), i, m_families.objects.size(), true);
    }
}

void GedcomExporter::generateFamily(ManagedObject* family)
{
    addDependenciesToExportForFamily(family);
    appendTagAtLevel(0, linkStringForFamily(family), QStringLiteral("FAM"));
    generateEvents(family, false);
    generateLinks(family);
    generateSourceListForObject(family, 1);
    generateNoteListForObject(family, 1);
    generateMediaListForObject(family, 1);
    generateLabelLinkForObject(family, 1);
    generateChangeAndCreationDateForObject(family, 1);
}

void GedcomExporter::generateLinks(const ManagedObject* family)
{
    if (const QString man = linkStringForPerson(family->toOne(QStringLiteral("man"))); !man.isEmpty())
        appendTagAtLevel(1, QStringLiteral("HUSB"), man);
    if (const QString woman = linkStringForPerson(family->toOne(QStringLiteral("woman"))); !woman.isEmpty())
        appendTagAtLevel(1, QStringLiteral("WIFE"), woman);
    QList<ManagedObject*> relations = family->toMany(QStringLiteral("childRelations"));
    sortByDate(relations, QStringLiteral("childBirthDateAsDate"));
    for (ManagedObject* relation : relations) {
        const QString child = linkStringForPerson(relation->toOne(QStringLiteral("child")));
        if (child.isEmpty())
            continue;
        appendTagAtLevel(1, QStringLiteral("CHIL"), child);
        const int type = relation->value(QStringLiteral("type")).toInt();
        appendTagAtLevel(2, QStringLiteral("PEDI"),
                         type == 1 ? QStringLiteral("Adopted") : type == 2 ? QStringLiteral("Step") : QStringLiteral("Biological"));
    }
}

// --- Sources -----------------------------------------------------------------------------------

void GedcomExporter::generateSources()
{
    m_progressTimer.invalidate();
    for (; m_sourcesWritten < m_sources.objects.size(); ++m_sourcesWritten) {
        generateSource(m_sources.objects[m_sourcesWritten]);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Sources"), m_sourcesWritten, m_sources.objects.size(), true);
    }
}

void GedcomExporter::generateSource(ManagedObject* source)
{
    addDependenciesToExportForSource(source);
    appendTagAtLevel(0, linkStringForSource(source), QStringLiteral("SOUR"));
    static const char* const values[][2] = {
        {"TITL", "title"}, {"ABBR", "abbreviation"}, {"AUTH", "author"}, {"AGNC", "agency"}, {"PUBL", "publication"}};
    for (const auto& value : values) {
        const QString content = text(source, value[1]);
        if (!content.isEmpty())
            appendValue(1, QString::fromLatin1(value[0]), content);
    }
    if (const QString date = text(source, "date"); !date.isEmpty())
        appendTagAtLevel(1, QStringLiteral("DATE"), withoutLineBreaks(convertDateString(date)));
    const QString number = text(source, "referenceNumber");
    const QString type = text(source, "referenceType");
    if (!number.isEmpty() || !type.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("REFN"), withoutLineBreaks(number));
        if (!type.isEmpty())
            appendTagAtLevel(2, QStringLiteral("TYPE"), withoutLineBreaks(type));
    }
    if (const QString body = text(source, "text"); !body.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("TEXT"));
        appendTextLines(body, 2);
    }
    generateNoteListForObject(source, 1);
    generateMediaListForObject(source, 1);
    generateChangeAndCreationDateForObject(source, 1);
    generateLabelLinkForObject(source, 1);
}

// --- Media -------------------------------------------------------------------------------------

void GedcomExporter::generateMedia()
{
    m_progressTimer.invalidate();
    for (; m_mediaWritten < m_medias.objects.size(); ++m_mediaWritten) {
        ManagedObject* media = m_medias.objects[m_mediaWritten];
        if (shouldExportMedia(media))
            generateMedia(media);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Medias"), m_mediaWritten, m_medias.objects.size(), true);
    }
}

void GedcomExporter::generateMedia(ManagedObject* media)
{
    addDependenciesToExportForMedia(media);
    appendTagAtLevel(0, identifierForMedia(media), QStringLiteral("OBJE"));
    if (media->entity() && media->entity()->name() == QLatin1String("MediaURL")) {
        appendTagAtLevel(1, QStringLiteral("URL"), withoutLineBreaks(text(media, "url")));
    } else {
        const QString name = fileNameForMedia(media);
        appendTagAtLevel(1, QStringLiteral("FILE"), name);
        // GEDCOM 5.5.1 wants the format under every file.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            appendTagAtLevel(2, QStringLiteral("FORM"), name.mid(dot + 1));
    }
    if (!isNull(media, "title"))
        appendValue(1, QStringLiteral("TITL"), text(media, "title"));
    generateChangeAndCreationDateForObject(media, 1);
    generateLabelLinkForObject(media, 1);
    generateSourceListForObject(media, 1);
    generateNoteListForObject(media, 1);
}

// --- Notes and labels --------------------------------------------------------------------------

void GedcomExporter::generateNotes()
{
    for (qsizetype i = 0; i < m_notes.objects.size(); ++i) {
        generateNote(m_notes.objects[i]);
        if (i % 100 == 0)
            progressText(QStringLiteral("_GedcomExport_ProgressText_Notes"), i, m_notes.objects.size(), false);
    }
}

void GedcomExporter::generateNote(ManagedObject* note)
{
    appendTagAtLevel(0, linkStringForNote(note), QStringLiteral("NOTE"));
    if (const QString body = text(note, "text"); !body.isEmpty())
        appendTextLines(body, 1);
    generateChangeAndCreationDateForObject(note, 1);
    generateLabelLinkForObject(note, 1);
}

void GedcomExporter::generateLabels()
{
    for (ManagedObject* label : m_labels.objects)
        generateLabel(label);
}

void GedcomExporter::generateLabel(ManagedObject* label)
{
    appendTagAtLevel(0, linkStringForLabel(label), QStringLiteral("LABL"));
    if (const QString title = text(label, "title"); !title.isEmpty())
        appendTagAtLevel(1, QStringLiteral("TITL"), withoutLineBreaks(title));
#ifdef GENORRA_HAVE_VANTORO
    const QColor color = VTColorsHelper::plattformColorFromString(text(label, "colorComponentsString"));
    if (color.isValid())
        appendTagAtLevel(1, QStringLiteral("COLR"), VTColorsHelper::stringFromPlattformColor(color));
#endif
}
