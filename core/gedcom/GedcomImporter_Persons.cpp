// Person and family records.
#include "gedcom/GedcomImporter.h"

#include "model/BaseObject.h"
#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "gedcom/GedcomKinds.h"
#include "objectstore/AttributeDescription.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "foundation/StringTables.h"

#include <queue>

namespace {

const QString kReferenceNumber = QStringLiteral("_Common_ReferenceNumber");

QString importerString(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore"));
}

QVariant trimmedOrNull(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QVariant() : QVariant(t);
}

int leadingInt(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        negative = t[i++] == u'-';
    qint64 v = 0;
    for (; i < t.size() && t[i].unicode() >= u'0' && t[i].unicode() <= u'9'; ++i)
        v = std::min<qint64>(v * 10 + (t[i].unicode() - u'0'), 1 << 30);
    return int(negative ? -v : v);
}

bool isNumber(const QString& word)
{
    return !word.isEmpty() && (word[0].isDigit() || word[0] == u'-' || word[0] == u'+');
}

// A name's TYPE: GEDCOM 5.5.1's words, or the numbers this program wrote before.
int nameType(const QString& text)
{
    const QString word = text.trimmed();
    if (isNumber(word))
        return leadingInt(text);
    // Any other word is a name of another kind.
    const int type = GedcomKinds::nameTypeForWord(word);
    return type < 0 ? 2 : type;
}

void setLDSStatus(ManagedObject* event, const QStringList& statusKeys, const QString& statusKey)
{
    event->setValue(int(statusKeys.indexOf(statusKey)), QStringLiteral("ldsStatus"));
}

} // namespace

namespace {

// Records between writes ahead: what is held in memory at once.
constexpr qint64 kWriteAheadInterval = 2500;

} // namespace

bool GedcomImporter::isRecordWithoutIdentifier(const GedcomImporterLine* record, QLatin1StringView kind)
{
    return !record->isCrossReference() && record->level() == 0 && record->tagString() == kind && !record->hasContent();
}

bool GedcomImporter::isPersonRecord(const GedcomImporterLine* record)
{
    // A person nothing links to is a person all the same.
    return (record->isCrossReference()
            && (record->content() == QLatin1String("INDI") || record->content() == QLatin1String("INDIVIDUAL")))
           || isRecordWithoutIdentifier(record, QLatin1StringView("INDI"));
}

bool GedcomImporter::isOnlyParentFamily(const GedcomImporterLine* personRecord, const QString& family)
{
    if (!personRecord)
        return false;
    int parentFamilies = 0;
    bool named = false;
    for (const auto& sub : personRecord->sublines())
        if (sub->tagString() == QLatin1String("FAMC") && sub->isPointer()) {
            ++parentFamilies;
            named = named || sub->content() == family;
        }
    return parentFamilies == 1 && named;
}

bool GedcomImporter::isFamilyRecord(const GedcomImporterLine* record)
{
    return (record->isCrossReference() && (record->content() == QLatin1String("FAM") || record->content() == QLatin1String("FAMILY")))
           || isRecordWithoutIdentifier(record, QLatin1StringView("FAM"));
}

void GedcomImporter::importPersons()
{
    qint64 count = 0;
    bool first = true;
    // One pass to size the mapping, instead of rehashing it over and over while it grows.
    qsizetype expected = 0;
    for (const auto& top : m_rootLine->sublines())
        if (isPersonRecord(top.get()))
            ++expected;
    m_personsMapping.reserve(m_personsMapping.size() + expected);
    qsizetype nextCompaction = expected / 2;
    for (const auto& top : m_rootLine->sublines()) {
        if (!isPersonRecord(top.get()))
            continue;
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Persons"), count, first, 500);
        first = false;
        const qsizetype dropped = m_droppedLines.size();
        loadRecordLines(top.get());
        parsePersonWithLine(top.get());
        releaseRecordLines(top.get(), dropped);
        m_anyDataImported = true;
        if (++count % 25000 == 0)
            saveAndRefresh();
        if (count % kWriteAheadInterval == 0) {
            writeAheadAndRelease();
            // The text of the persons read goes while they are read, not all after them: it would
            // otherwise stay whole to the end. Each time half of the persons left are read, so that
            // the text is looked over a few times and never for every batch.
            if (count >= nextCompaction) {
                compactRecordsText();
                nextCompaction = count + (expected - count) / 2;
            }
        }
    }
    if (count > 0) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Persons"), count, true, 0);
        saveAndRefresh();
    }
}

void GedcomImporter::parsePersonWithLine(GedcomImporterLine* line)
{
    ManagedObject* person = nullptr;
    {
        // Imported records carry no stamp of the import: made without one, their dates stay nil.
        const BaseObject::WithoutCreationDates undated;
        person = created(ContextPersons::createNewPerson(m_context));
    }
    if (line->isCrossReference())
        m_personsMapping.insert(line->tagString(), person);
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        const bool has = sub->hasContent();
        switch (sub->tag()) {
        case GedcomTag_ALIA:
            if (sub->isPointer()) {
                // Another record of possibly the same person: a note names it once every person
                // is read, and the export writes the pointer back from it.
                sub->take();
                m_associations.push_back({person, sub->content(), QString(), true});
                break;
            }
            [[fallthrough]];
        case GedcomTag_NAME:
            if (has) {
                sub->take();
                parsePersonName(person, sub);
            }
            break;
        case GedcomTag_TITL: {
            // A title of nobility is an attribute with its own date and place, not a name prefix:
            // NPFX keeps that, and neither may replace the other.
            sub->take();
            ManagedObject* event = insertUndated(QStringLiteral("PersonEvent"));
            event->setToOne(person, QStringLiteral("person"));
            event->setValue(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_NobilityTypeTitle")), QStringLiteral("type"));
            if (has)
                event->setValue(sub->content(), QStringLiteral("userDescription"));
            parsePersonEvent(event, sub);
            break;
        }
        case GedcomTag_SEX: {
            // Only a stated sex is stored: U, or no line at all, leaves it unknown (nil), which the
            // writer gives back as U. The sex is the value's first line: a continuation under it
            // (stray lines some programs wrote there) is not taken, so the line is listed.
            const QString& content = sub->content();
            const qsizetype lineEnd = content.indexOf(u'\n');
            const QStringView sex = QStringView(content).first(lineEnd < 0 ? content.size() : lineEnd).trimmed();
            const bool whole = lineEnd < 0;
            if (sex == QLatin1String("F") || sex == QLatin1String("W")) {
                if (whole)
                    sub->take();
                person->setValue(true, QStringLiteral("isFemale"));
            } else if (sex == QLatin1String("M")) {
                if (whole)
                    sub->take();
                person->setValue(false, QStringLiteral("isFemale"));
            } else if (sex == QLatin1String("U") && whole) {
                sub->take();
            }
            break;
        }
        case GedcomTag_NOTE:
            sub->take();
            linkNote(sub, person);
            break;
        case GedcomTag_SOUR: addSourceWithLine(sub, person); break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(person, sub); break;
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, person); break;
        case GedcomTag__FID:
            sub->take();
            person->setValue(sub->content(), QStringLiteral("familySearchID"));
            break;
        case GedcomTag__FSV:
            sub->take();
            person->setValue(sub->content(), QStringLiteral("familySearchVersion"));
            break;
        case GedcomTag__BKM:
            sub->take();
            person->setValue(true, QStringLiteral("isBookmarked"));
            break;
        case GedcomTag_LABL:
            if (has) {
                sub->take();
                addLabel(person, sub);
            }
            break;
        case GedcomTag__MARNM:
            if (has) {
                sub->take();
                ManagedObject* name = insert(QStringLiteral("AdditionalName"));
                name->setToOne(person, QStringLiteral("person"));
                name->setValue(sub->content(), QStringLiteral("lastName"));
                name->setValue(3, QStringLiteral("type"));
            }
            break;
        case GedcomTag_RFN:
        case GedcomTag_RIN:
        case GedcomTag_REFN:
            if (has) {
                sub->take();
                addReferenceNote(person, kReferenceNumber, sub->content());
            }
            break;
        case GedcomTag_UNKNOWN: {
            // The keys of a tag are looked up once per run: every person repeats the same few tags.
            // GEDCOM 5.5.1's generic event and fact carry the kinds it has no tag for as their TYPE.
            QString tag = sub->tagString();
            if (readPersonLink(person, line, sub))
                break;
            const GedcomImporterLine* kindType = nullptr;
            if (tag == QLatin1String("EVEN") || tag == QLatin1String("FACT")) {
                for (const auto& type : sub->sublines()) {
                    if (type->tag() != GedcomTag_TYPE || !type->hasContent())
                        continue;
                    if (const QString kindTag = GedcomKinds::tagForType(type->content()); !kindTag.isEmpty()) {
                        tag = kindTag;
                        kindType = type.get();
                    }
                    break;
                }
            }
            auto known = m_personTagKeys.constFind(tag);
            if (known == m_personTagKeys.cend()) {
                PersonTagKeys found;
                found.eventKey = PersonEvent::eventKeyForGedcomTag(tag);
                found.factKey = PersonFact::factKeyForGedcomTag(tag);
                // A long form of a tag ("EMAIL", "BIRTH") is read as its four letters.
                if (found.eventKey.isEmpty() && found.factKey.isEmpty() && tag.size() > 4) {
                    found.eventKey = PersonEvent::eventKeyForGedcomTag(tag.left(4));
                    found.factKey = PersonFact::factKeyForGedcomTag(tag.left(4));
                }
                found.eventType = found.eventKey.isEmpty() ? 0 : PersonEvent::eventTypeForKey(found.eventKey);
                found.factType = found.factKey.isEmpty() ? 0 : PersonFact::factTypeForKey(found.factKey);
                known = m_personTagKeys.insert(tag, found);
            }
            const PersonTagKeys keys = *known;
            const QString& eventKey = keys.eventKey;
            const QString& factKey = keys.factKey;
            // A residence that only carries phone numbers or e-mail addresses (how GEDCOM 5.5.1
            // writes them) gives those facts, not an event.
            if (eventKey == QLatin1String("_PersonEvent_Residence") && isContactCarrier(sub)) {
                importContactCarrier(person, sub);
                break;
            }
            bool used = false;
            if (!eventKey.isEmpty()) {
                ManagedObject* event = insertUndated(QStringLiteral("PersonEvent"));
                event->setToOne(person, QStringLiteral("person"));
                event->setValue(keys.eventType, QStringLiteral("type"));
                if (has)
                    event->setValue(sub->content(), QStringLiteral("userDescription"));
                parsePersonEvent(event, sub, kindType);
                used = true;
            }
            if (!factKey.isEmpty()) {
                parsePersonFact(createPersonFact(person, factKey, sub), sub, kindType);
                used = true;
            }
            if (!used && tag == QLatin1String("FACT")) {
                // A fact of a kind the database has no key for is a generic event described by its
                // kind and value ("Place from: Sea").
                importGenericFact(person, sub);
                used = true;
            }
            if (used) {
                sub->take();
                if (kindType)
                    kindType->take();
            } else if (isKeptStructureTag(sub, KeptOwner::Person)) {
                keepStructure(person, sub);
            } else {
                addDroppedLine(sub);
            }
            break;
        }
        default: break;
        }
    }
    // The order of the person's marriages and of its parent families, for the families phase.
    QStringList asPartner, asChild;
    for (const auto& sub : line->sublines()) {
        if (!sub->isPointer())
            continue;
        if (sub->tagString() == QLatin1String("FAMS"))
            asPartner << sub->content();
        else if (sub->tagString() == QLatin1String("FAMC"))
            asChild << sub->content();
    }
    if (asPartner.size() > 1)
        m_familySequences.push_back(std::move(asPartner));
    if (asChild.size() > 1)
        m_parentFamilySequences.push_back(std::move(asChild));
}

namespace {

// A child's pedigree as the database keeps it: 0 by birth, 1 adopted, 2 step; -1 for a value it
// has no kind for (foster, sealing).
int pedigreeType(const QString& value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("birth") || v == QLatin1String("biological") || v == QLatin1String("natural"))
        return 0;
    if (v == QLatin1String("adopted"))
        return 1;
    if (v == QLatin1String("step"))
        return 2;
    return -1;
}

} // namespace

bool GedcomImporter::readPersonLink(ManagedObject* person, const GedcomImporterLine* record, GedcomImporterLine* line)
{
    const QString tag = line->tagString();
    if (tag == QLatin1String("FAMS") || tag == QLatin1String("FAMC")) {
        // Membership comes from the family records; a child's pedigree comes from here (both its
        // GEDCOM 5.5.1 place and our own tag for a step-child).
        line->take();
        if (tag == QLatin1String("FAMC")) {
            if (line->isPointer())
                m_childLinks[line->content()].append(record->tagString());
            for (const auto& sub : line->sublines()) {
                if ((sub->tag() != GedcomTag_PEDI && sub->tagString() != QLatin1String("_PEDI")) || !sub->hasContent())
                    continue;
                const int type = pedigreeType(sub->content());
                if (type < 0)
                    continue;   // listed: the database has no such kind
                sub->take();
                m_childPedigrees.insert({line->content(), record->tagString()}, type);
            }
        }
        return true;
    }
    if (tag == QLatin1String("ASSO") && line->isPointer()) {
        // An associate has no relation of its own: a note names it (and how it relates) once the
        // persons are read.
        line->take();
        QString relation;
        for (const auto& sub : line->sublines()) {
            if (sub->tagString() == QLatin1String("RELA") && sub->hasContent()) {
                sub->take();
                relation = sub->content().trimmed();
            } else if (sub->tag() == GedcomTag_NOTE) {
                sub->take();
                linkNote(sub.get(), person);
            } else if (sub->tag() == GedcomTag_SOUR) {
                addSourceWithLine(sub.get(), person);
            }
        }
        m_associations.push_back({person, line->content(), relation});
        return true;
    }
    if (tag == QLatin1String("_STP")) {
        line->take();
        person->setValue(true, QStringLiteral("isStartPerson"));
        return true;
    }
    if (tag == QLatin1String("RESN"))
        return readRestriction(person, line);
    return false;
}

bool GedcomImporter::readRestriction(ManagedObject* record, GedcomImporterLine* line)
{
    // Private and confidential records are kept from reports and sites; "locked" only guards
    // editing, which the database does not record.
    const QString value = line->content().trimmed().toLower();
    if (value != QLatin1String("privacy") && value != QLatin1String("confidential"))
        return false;
    line->take();
    record->setValue(true, QStringLiteral("isPrivate"));
    // The database has one mark for both; which one it was goes into a note the export reads.
    if (value == QLatin1String("confidential"))
        addReferenceNoteOnce(record, QStringLiteral("_Common_Restriction"), value);
    return true;
}

void GedcomImporter::importGenericFact(ManagedObject* person, GedcomImporterLine* line)
{
    QString kind;
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_TYPE && sub->hasContent()) {
            sub->take();
            kind = sub->content().trimmed();
            break;
        }
    }
    const QString value = line->content().trimmed();
    const QString description = kind.isEmpty() ? value : value.isEmpty() ? kind : kind + QStringLiteral(": ") + value;
    ManagedObject* event = insertUndated(QStringLiteral("PersonEvent"));
    event->setToOne(person, QStringLiteral("person"));
    event->setValue(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_GenericEvent")), QStringLiteral("type"));
    if (!description.isEmpty())
        event->setValue(description, QStringLiteral("userDescription"));
    const GedcomImporterLine* type = nullptr;
    for (const auto& sub : line->sublines())
        if (sub->tag() == GedcomTag_TYPE && sub->isTaken())
            type = sub.get();
    parsePersonEvent(event, line, type, true);
}

ManagedObject* GedcomImporter::createPersonFact(ManagedObject* person, const QString& factKey, GedcomImporterLine* line)
{
    ManagedObject* fact = insertUndated(QStringLiteral("PersonFact"));
    fact->setToOne(person, QStringLiteral("person"));
    fact->setValue(PersonFact::factTypeForKey(factKey), QStringLiteral("type"));
    if (line->hasContent())
        fact->setValue(line->content(), QStringLiteral("value"));
    return fact;
}

bool GedcomImporter::isContactLine(const GedcomImporterLine* line)
{
    return line->tag() == GedcomTag_UNKNOWN
           && (line->tagString() == QLatin1String("PHON") || line->tagString() == QLatin1String("EMAIL")
               || line->tagString() == QLatin1String("EMAI"));
}

bool GedcomImporter::isContactCarrier(const GedcomImporterLine* line)
{
    if (line->hasContent())
        return false;
    bool contact = false;
    for (const auto& sub : line->sublines()) {
        if (isContactLine(sub.get())) {
            contact = true;
            continue;
        }
        switch (sub->tag()) {
        case GedcomTag_SOUR:
        case GedcomTag_NOTE:
        case GedcomTag_OBJE:
        case GedcomTag_LABL:
        case GedcomTag_CHAN:
        case GedcomTag_CREA: break;
        default: return false;   // a date, a place, an address ...: a residence in its own right
        }
    }
    return contact;
}

void GedcomImporter::importContactCarrier(ManagedObject* person, GedcomImporterLine* line)
{
    ManagedObject* first = nullptr;
    for (const auto& sub : line->sublines()) {
        if (!isContactLine(sub.get()))
            continue;
        const QString key = sub->tagString() == QLatin1String("PHON") ? QStringLiteral("_PersonFact_Phone")
                                                                      : QStringLiteral("_PersonFact_Email");
        ManagedObject* fact = createPersonFact(person, key, sub.get());
        if (!first)
            first = fact;
    }
    // The residence's citations, notes and media belong to its (first) contact.
    if (first)
        parsePersonFact(first, line);
    line->take();
}

void GedcomImporter::parsePersonName(ManagedObject* person, GedcomImporterLine* line)
{
    QString given, surname, middle, prefix, suffix;
    bool piecesDiffer = false;
    bool straySlash = false;
    // Slashes mark the surname; a name without them is given names only. What follows the surname
    // is its suffix ("John /Smith/ Jr.") unless an NSFX line gives one, or the given names when
    // nothing comes before it and a blank parts them ("/Wang/ Li", surname first).
    const QString& value = line->content();
    const qsizetype open = value.indexOf(u'/');
    if (open < 0) {
        given = value;
    } else {
        given = value.left(open);
        qsizetype close = value.indexOf(u'/', open + 1);
        surname = close < 0 ? value.mid(open + 1) : value.mid(open + 1, close - open - 1);
        // Slash pairs right after the first are further surnames ("Maria /Garcia/ /Lopez/"): one
        // surname of them all, and the line goes into the note, since the fields cannot give it.
        for (qsizetype next = close; next >= 0;) {
            qsizetype start = next + 1;
            while (start < value.size() && value[start].isSpace())
                ++start;
            const qsizetype end = start < value.size() && value[start] == u'/' ? value.indexOf(u'/', start + 1) : -1;
            if (end < 0)
                break;
            surname = surname.trimmed() + u' ' + value.mid(start + 1, end - start - 1).trimmed();
            piecesDiffer = true;
            close = next = end;
        }
        const QString after = close >= 0 ? value.mid(close + 1).trimmed() : QString();
        if (given.trimmed().isEmpty() && close >= 0 && value.mid(close + 1).startsWith(u' '))
            given = after;
        else
            suffix = after;
        // A slash without its pair marks nothing: it is no part of a name's piece, what follows it
        // is no suffix, and only the line, kept in the note, gives them back.
        if (value.count(u'/') % 2 != 0) {
            straySlash = true;
            given.remove(u'/');
            if (suffix.contains(u'/'))
                suffix.clear();
        }
    }
    int type = 2;
    QString typeWord;
    QString givenPart, surnamePart;
    for (const auto& sub : line->sublines()) {
        switch (sub->tag()) {
        case GedcomTag_GIVN: givenPart = sub->content(); sub->take(); break;
        case GedcomTag_SURN: surnamePart = sub->content(); sub->take(); break;
        case GedcomTag_SPFX: middle = sub->content(); sub->take(); break;
        case GedcomTag_NPFX: prefix = sub->content(); sub->take(); break;
        case GedcomTag_NSFX: suffix = sub->content(); sub->take(); break;
        case GedcomTag_TYPE:
            typeWord = sub->content().trimmed();
            type = nameType(typeWord);
            sub->take();
            break;
        default: break;
        }
    }
    // The name line is the name as written, the pieces its parts. A prefix written before the given
    // names is the prefix; a piece holding only some of the line's words ("John" of "John Tag")
    // does not shorten it; a piece the line does not hold wins, and the line is kept in a note.
    if (!prefix.trimmed().isEmpty() && given.trimmed().startsWith(prefix.trimmed() + u' '))
        given = given.trimmed().mid(prefix.trimmed().size()).trimmed();
    // Whether every word of `part` is in `whole`, each as often as `part` has it.
    const auto holdsWords = [](const QString& whole, const QString& part) {
        QStringList words = whole.simplified().split(u' ', Qt::SkipEmptyParts);
        for (const QString& word : part.simplified().split(u' ', Qt::SkipEmptyParts))
            if (!words.removeOne(word))
                return false;
        return true;
    };
    const auto mergePiece = [&](QString& fromLine, const QString& piece) {
        if (piece.trimmed().isEmpty() || holdsWords(fromLine, piece))
            return;
        // A line the writer shortened holds only words of the piece: nothing of it is lost.
        if (!holdsWords(piece, fromLine))
            piecesDiffer = true;
        fromLine = piece;
    };
    // A surname prefix written between the given names and the slashes is no given name. A particle
    // goes back between the slashes: the line keeps where this file put it.
    const QString particle = middle.trimmed();
    bool prefixElsewhere = false;   // the prefix stands where the export would not put it
    if (!particle.isEmpty() && given.trimmed().endsWith(u' ' + particle)) {
        given = given.trimmed().chopped(particle.size()).trimmed();
        if (GedcomKinds::isSurnameParticle(particle) && !surname.trimmed().isEmpty())
            prefixElsewhere = true;
    }
    // A line without slashes holds the surname among the given names.
    if (open < 0 && !surnamePart.trimmed().isEmpty()) {
        QStringList words = given.simplified().split(u' ', Qt::SkipEmptyParts);
        const QStringList surnameWords = surnamePart.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.size() > surnameWords.size() && words.mid(words.size() - surnameWords.size()) == surnameWords) {
            words.resize(words.size() - surnameWords.size());
            given = words.join(u' ');
        }
    }
    // A given-name piece of only some of the line's words ("Karl" of "Karl Tag") is the given name
    // other programs read from the file; the line goes into the note and back out as it was.
    if (!givenPart.trimmed().isEmpty() && holdsWords(given, givenPart) && given.simplified() != givenPart.simplified()) {
        piecesDiffer = true;
        given = givenPart;
    } else {
        mergePiece(given, givenPart);
    }
    mergePiece(surname, surnamePart);
    // A surname prefix written with the surname ("Jean /de Martin/") is stored once, as the prefix:
    // the surname is what SURN gives. A prefix of another kind goes back before the slashes, so the
    // line keeps where this file put it.
    if (!particle.isEmpty() && surname.trimmed().startsWith(particle + u' ')) {
        surname = surname.trimmed().mid(particle.size()).trimmed();
        if (!GedcomKinds::isSurnameParticle(particle))
            prefixElsewhere = true;
    }
    for (const auto& sub : line->sublines()) {
        if (sub->tagString() == QLatin1String("NICK") && sub->hasContent()) {
            // A nickname is the person's nickname event, as a NICK of its own is.
            sub->take();
            ManagedObject* nick = insertUndated(QStringLiteral("PersonEvent"));
            nick->setToOne(person, QStringLiteral("person"));
            nick->setValue(PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_NickName")), QStringLiteral("type"));
            nick->setValue(sub->content().trimmed(), QStringLiteral("userDescription"));
        }
    }
    const bool personHasName = !person->value(QStringLiteral("firstName")).toString().isEmpty()
                               || !person->value(QStringLiteral("lastName")).toString().isEmpty();
    ManagedObject* target = person;
    if (personHasName || line->tag() != GedcomTag_NAME) {
        target = insert(QStringLiteral("AdditionalName"));
        target->setToOne(person, QStringLiteral("person"));
        target->setValue(type, QStringLiteral("type"));
    }
    // Slashes around nothing ("Anna //") say that there is no surname: an empty one, which goes
    // back as written, unlike a name written without slashes.
    const QVariant last = open >= 0 && surname.trimmed().isEmpty() ? QVariant(QStringLiteral("")) : trimmedOrNull(surname);
    // The name setters keep the Soundex codes and the cached full names current.
    if (auto* named = dynamic_cast<Person*>(target)) {
        named->setNameParts(trimmedOrNull(given).toString(), last.toString(),
                            trimmedOrNull(middle).toString(), trimmedOrNull(prefix).toString(),
                            trimmedOrNull(suffix).toString());
    } else {
        target->setValue(trimmedOrNull(given), QStringLiteral("firstName"));
        target->setValue(last, QStringLiteral("lastName"));
        target->setValue(trimmedOrNull(middle), QStringLiteral("nameMiddle"));
        target->setValue(trimmedOrNull(prefix), QStringLiteral("namePrefix"));
        target->setValue(trimmedOrNull(suffix), QStringLiteral("nameSuffix"));
    }
    if (piecesDiffer || ((prefixElsewhere || straySlash) && target == person))
        addReferenceNote(person, QStringLiteral("_Common_NameAsWritten"), value.simplified());
    // A TYPE word the kind does not give back (a custom one, "immigrant", any on the person's own
    // name) is kept in a note, which the export writes back as the TYPE.
    if (!typeWord.isEmpty()
        && (target == person || (!isNumber(typeWord) && typeWord.toLower() != GedcomKinds::wordForNameType(type))))
        addReferenceNoteOnce(person, QStringLiteral("_Common_NameType"), namePartsText(target) + QStringLiteral(": ") + typeWord);
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_SOUR) {
            addSourceWithLine(sub.get(), person);
        } else if ((sub->tagString() == QLatin1String("FONE") || sub->tagString() == QLatin1String("ROMN")) && sub->hasContent()) {
            // A phonetic or romanised spelling is a variation of the name.
            sub->take();
            for (const auto& part : sub->sublines())
                if (part->tag() == GedcomTag_TYPE)
                    part->take();   // the kind of spelling: the name's type says variation
            parseNameVariation(person, sub.get());
        } else if (sub->tag() == GedcomTag_NOTE) {
            sub->take();
            linkNote(sub.get(), person);
        }
    }
}

void GedcomImporter::parseNameVariation(ManagedObject* person, GedcomImporterLine* line)
{
    const QString& value = line->content();
    QString given = value;
    QString surname;
    const qsizetype open = value.indexOf(u'/');
    if (open >= 0) {
        given = value.left(open);
        const qsizetype close = value.indexOf(u'/', open + 1);
        surname = close < 0 ? value.mid(open + 1) : value.mid(open + 1, close - open - 1);
        if (close >= 0)
            given += value.mid(close + 1);
    }
    for (const auto& sub : line->sublines()) {
        if (sub->tag() == GedcomTag_GIVN) {
            sub->take();
            given = sub->content();
        } else if (sub->tag() == GedcomTag_SURN) {
            sub->take();
            surname = sub->content();
        }
    }
    ManagedObject* name = insert(QStringLiteral("AdditionalName"));
    name->setToOne(person, QStringLiteral("person"));
    name->setValue(6, QStringLiteral("type"));
    name->setValue(trimmedOrNull(given.simplified()), QStringLiteral("firstName"));
    name->setValue(trimmedOrNull(surname), QStringLiteral("lastName"));
}

void GedcomImporter::readEventType(ManagedObject* event, const GedcomImporterLine* line, GedcomImporterLine* type)
{
    // An event's value (an occupation, a religion) is its description; its TYPE classifies it and
    // never takes the value's place. Without a value the TYPE is the description.
    const QString value = line->hasContent() ? line->content().trimmed() : QString();
    const QString kind = type->content().trimmed();
    if (value.isEmpty() || value == QLatin1String("Y")) {
        event->setValue(kind.isEmpty() ? QVariant() : QVariant(kind), QStringLiteral("userDescription"));
        return;
    }
    // A generic event's TYPE is its kind: both go into the description.
    if (line->tagString() == QLatin1String("EVEN") && !kind.isEmpty() && kind != value) {
        event->setValue(kind + QStringLiteral(": ") + value, QStringLiteral("userDescription"));
        return;
    }
    // A TYPE that only repeats the tag or the value says nothing more.
    if (kind.isEmpty() || kind.compare(line->tagString(), Qt::CaseInsensitive) == 0 || kind.compare(value, Qt::CaseInsensitive) == 0)
        return;
    addDroppedLine(type, importerString(QStringLiteral("_GedcomImporter_Dropped_NoPlaceForValue")));
}

void GedcomImporter::parsePersonEvent(ManagedObject* event, GedcomImporterLine* line, const GedcomImporterLine* kindType,
                                      bool describedAlready)
{
    bool statusRead = false;
    const QString eventKey = PersonEvent::eventKeyForType(event->value(QStringLiteral("type")).toInt());
    std::vector<GedcomImporterLine*> kept;
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        if (sub == kindType)
            continue;
        const bool has = sub->hasContent();
        sub->take();
        switch (sub->tag()) {
        case GedcomTag_DATE: event->setValue(dateValue(sub->content()), QStringLiteral("date")); break;
        case GedcomTag_TYPE:
            if (!describedAlready)
                readEventType(event, line, sub);
            break;
        case GedcomTag_PLAC:
            parsePlaceStructureForEvent(event, sub);
            keepPartsOf(event, sub);
            break;
        case GedcomTag__COR: parseCoordinateForEvent(event, sub); break;
        case GedcomTag_CAUS: event->setValue(sub->content().trimmed(), QStringLiteral("cause")); break;
        case GedcomTag_ADDR:
            event->setValue(trimmedOrNull(sub->content()), QStringLiteral("address"));
            keepPartsOf(event, sub);
            break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(event, sub); break;
        case GedcomTag_AGNC: has ? event->setValue(sub->content().trimmed(), QStringLiteral("agency")) : addDroppedLine(sub); break;
        case GedcomTag_TEMP: has ? event->setValue(sub->content().trimmed(), QStringLiteral("ldsTempleCode")) : addDroppedLine(sub); break;
        case GedcomTag_STAT: statusRead = readLDSStatus(event, PersonEvent::statusKeysForLDSEvent(eventKey), sub) || statusRead; break;
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, event); break;
        case GedcomTag_NOTE: linkNote(sub, event); break;
        case GedcomTag_AGE:
            has ? addReferenceNote(event, QStringLiteral("_Common_Age"), sub->content()) : addDroppedLine(sub);
            break;
        case GedcomTag_SOUR: addSourceWithLine(sub, event); break;
        case GedcomTag_LABL: has ? addLabel(event, sub) : addDroppedLine(sub); break;
        case GedcomTag_UNKNOWN:
            if (isKeptStructureTag(sub, KeptOwner::PersonEvent)) {
                // The event's own phone, address on the web, religion: they stay with it.
                kept.push_back(sub);
            } else if (sub->tagString() == QLatin1String("FAMC") && eventKey == QLatin1String("_PersonEvent_LDSChildSealing")
                       && sub->isPointer()) {
                // The family a child was sealed to need not be its first: a note names its parents
                // once the families are read. The only family the child belongs to needs none: the
                // export names that one.
                if (!isOnlyParentFamily(line->superline(), sub->content()))
                    m_sealings[sub->content()].append(event);
            } else if (sub->tagString() == QLatin1String("RESN")) {
                if (!readRestriction(event, sub))
                    addDroppedLine(sub);
            } else {
                addDroppedLine(sub);
            }
            break;
        case GedcomTag__COU: {
            // The country given directly on the event moves this event alone to the place of its
            // texts with that country: the place it shares with other events of the same place
            // text keeps theirs (and goes when this was its last event).
            const QVariant country = trimmedOrNull(sub->content());
            ManagedObject* current = event->toOne(QStringLiteral("assignedPlace"));
            if (!current && !country.isValid())
                break;
            const QVariant name = current ? current->value(QStringLiteral("place")) : QVariant();
            const QVariant state = current ? current->value(QStringLiteral("state")) : QVariant();
            if (current && current->value(QStringLiteral("country")) == country)
                break;
            const QString key = u'\n' + name.toString() + u'\n' + state.toString() + u'\n' + country.toString();
            ManagedObject* target = m_placesCache.value(key);
            if (!target || target->isDeleted() || !target->managedObjectContext()) {
                target = insert(QStringLiteral("Place"));
                target->setValue(name, QStringLiteral("place"));
                target->setValue(state, QStringLiteral("state"));
                target->setValue(country, QStringLiteral("country"));
                // Coordinates read before the country stay with the event.
                if (ManagedObject* coordinate = current ? current->toOne(QStringLiteral("coordinate")) : nullptr) {
                    ManagedObject* copy = insert(QStringLiteral("Coordinate"));
                    for (const AttributeDescription* attribute : coordinate->entity()->attributes())
                        copy->setValue(coordinate->value(attribute->name()), attribute->name());
                    copy->setToOne(target, QStringLiteral("place"));
                }
                m_placesCache.insert(key, target);
            }
            event->setToOne(target, QStringLiteral("assignedPlace"));
            break;
        }
        default: addDroppedLine(sub); break;
        }
    }
    if (!kept.empty())
        keepStructures(event, kept);
    finishLDSEvent(event, eventKey, statusRead);
}

bool GedcomImporter::readLDSStatus(ManagedObject* event, const QStringList& statusKeys, GedcomImporterLine* line)
{
    // Other programs write the status words in any case ("Cleared"); a word the ordinance has no
    // status for is listed, not stored as none.
    const QString key = Event::statusKeyForGedcomTag(line->content().trimmed().toUpper());
    if (key.isEmpty() || !statusKeys.contains(key)) {
        addDroppedLine(line);
        return false;
    }
    line->take();
    setLDSStatus(event, statusKeys, key);
    return true;
}

void GedcomImporter::finishLDSEvent(ManagedObject* event, const QString& eventKey, bool statusRead)
{
    // An ordinance without a status has none: a status made up here would be written back as if
    // the file had stated it. A stored nil would read as the list's first status, so none is -1.
    const bool family = event->entity() && event->entity()->name() == QLatin1String("FamilyEvent");
    const bool isLDS = family ? FamilyEvent::eventKeyIsLDSEvent(eventKey) : PersonEvent::eventKeyIsLDSEvent(eventKey);
    if (statusRead || !isLDS)
        return;
    event->setValue(-1, QStringLiteral("ldsStatus"));
}

void GedcomImporter::parsePersonFact(ManagedObject* fact, GedcomImporterLine* line, const GedcomImporterLine* kindType)
{
    std::vector<GedcomImporterLine*> kept;
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        if (sub == kindType)
            continue;
        sub->take();
        // A TYPE that repeats the tag is no part of the fact's value.
        if (sub->tag() == GedcomTag_TYPE && sub->content().trimmed().compare(line->tagString(), Qt::CaseInsensitive) == 0)
            continue;
        switch (sub->tag()) {
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, fact); break;
        case GedcomTag_NOTE: linkNote(sub, fact); break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(fact, sub); break;
        case GedcomTag_SOUR: addSourceWithLine(sub, fact); break;
        case GedcomTag_LABL: sub->hasContent() ? addLabel(fact, sub) : addDroppedLine(sub); break;
        case GedcomTag_UNKNOWN:
            // A residence's phone and e-mail lines are its facts, read by the caller.
            if (sub->tagString() == QLatin1String("RESN")) {
                if (!readRestriction(fact, sub))
                    addDroppedLine(sub);
            } else if (!isContactLine(sub)) {
                addDroppedLine(sub);
            }
            break;
        case GedcomTag_PLAC:
        case GedcomTag_DATE:
            // The attribute's date and place: the fact has no field for them, and a value they were
            // appended to would no longer tell which part is the date.
            if (!sub->hasContent() && sub->sublines().empty())
                addDroppedLine(sub);
            else
                kept.push_back(sub);
            break;
        case GedcomTag_CAUS:
        case GedcomTag_TYPE:
        case GedcomTag_AGNC:
        case GedcomTag_ADDR:
            if (!sub->hasContent()) {
                addDroppedLine(sub);
            } else {
                const QString value = fact->value(QStringLiteral("value")).toString();
                if (!value.isEmpty())
                    fact->setValue(value + QStringLiteral(", ") + sub->content(), QStringLiteral("value"));
            }
            break;
        default: addDroppedLine(sub); break;
        }
    }
    if (!kept.empty())
        keepStructures(fact, kept);
}

std::vector<GedcomImporterLine*> GedcomImporter::familiesInOrder() const
{
    std::vector<GedcomImporterLine*> records;
    for (const auto& top : m_rootLine->sublines())
        if (isFamilyRecord(top.get()))
            records.push_back(top.get());
    if (m_familySequences.empty() && m_parentFamilySequences.empty())
        return records;
    // A person's marriages and parent families keep the order its FAMS and FAMC lines give: the
    // database keeps them in the order the families are made. Families are made in file order
    // where no person's lines ask for another (where they contradict, the file order decides).
    QHash<QString, qsizetype> position;
    position.reserve(qsizetype(records.size()));
    for (size_t i = 0; i < records.size(); ++i)
        position.insert(records[i]->tagString(), qsizetype(i));
    std::vector<std::vector<qsizetype>> after(records.size());
    std::vector<int> before(records.size(), 0);
    // Whether `to` leads to `from` already: an edge from `from` to `to` would then close a circle.
    const auto reaches = [&after](qsizetype start, qsizetype goal) {
        std::vector<qsizetype> stack{start};
        QSet<qsizetype> seen{start};
        while (!stack.empty()) {
            const qsizetype at = stack.back();
            stack.pop_back();
            if (at == goal)
                return true;
            for (const qsizetype next : after[size_t(at)])
                if (!seen.contains(next)) {
                    seen.insert(next);
                    stack.push_back(next);
                }
        }
        return false;
    };
    // Marriages first: where a child's parent families ask for the other order, the marriages'
    // order wins.
    for (const auto* sequences : {&m_familySequences, &m_parentFamilySequences}) {
        const bool checked = sequences == &m_parentFamilySequences;
        for (const QStringList& sequence : *sequences) {
            for (qsizetype i = 0; i + 1 < sequence.size(); ++i) {
                const qsizetype from = position.value(sequence[i], -1);
                const qsizetype to = position.value(sequence[i + 1], -1);
                if (from < 0 || to < 0 || from == to || (checked && reaches(to, from)))
                    continue;
                after[size_t(from)].push_back(to);
                ++before[size_t(to)];
            }
        }
    }
    std::priority_queue<qsizetype, std::vector<qsizetype>, std::greater<>> ready;
    for (size_t i = 0; i < records.size(); ++i)
        if (before[i] == 0)
            ready.push(qsizetype(i));
    std::vector<bool> done(records.size(), false);
    std::vector<GedcomImporterLine*> ordered;
    ordered.reserve(records.size());
    size_t nextForced = 0;
    while (ordered.size() < records.size()) {
        qsizetype next = -1;
        if (!ready.empty()) {
            next = ready.top();
            ready.pop();
            if (done[size_t(next)])
                continue;
        } else {
            // A contradiction: the first family not made yet goes next.
            while (done[nextForced])
                ++nextForced;
            next = qsizetype(nextForced);
        }
        done[size_t(next)] = true;
        ordered.push_back(records[size_t(next)]);
        for (const qsizetype to : after[size_t(next)])
            if (--before[size_t(to)] == 0 && !done[size_t(to)])
                ready.push(to);
    }
    return ordered;
}

void GedcomImporter::importFamilies()
{
    qint64 count = 0;
    bool first = true;
    const std::vector<GedcomImporterLine*> families = familiesInOrder();
    m_familySequences.clear();
    m_parentFamilySequences.clear();
    for (GedcomImporterLine* top : families) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Families"), count, first, 500);
        first = false;
        const qsizetype dropped = m_droppedLines.size();
        loadRecordLines(top);
        parseFamilyWithLine(top);
        releaseRecordLines(top, dropped);
        if (++count % 25000 == 0)
            saveAndRefresh();
        if (count % kWriteAheadInterval == 0)
            writeAheadAndRelease(true);
    }
    if (count > 0) {
        progressText(QStringLiteral("_GedcomImporter_ProgressText_Families"), count, true, 0);
        saveAndRefresh();
    }
}

void GedcomImporter::parseFamilyWithLine(GedcomImporterLine* line)
{
    ManagedObject* family = nullptr;
    {
        const BaseObject::WithoutCreationDates undated;
        family = created(ContextFamily::createNewFamily(m_context));
    }
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        const bool has = sub->hasContent();
        switch (sub->tag()) {
        case GedcomTag_HUSB:
        case GedcomTag_WIFE:
            if (!has) {
                addDroppedLine(sub);
            } else if (ManagedObject* partner = m_personsMapping.value(sub->content())) {
                sub->take();
                family->setToOne(partner, sub->tag() == GedcomTag_HUSB ? QStringLiteral("man") : QStringLiteral("woman"));
            }
            break;
        case GedcomTag_CHIL:
            if (ManagedObject* child = m_personsMapping.value(sub->content())) {
                sub->take();
                auto* familyRecord = dynamic_cast<Family*>(family);
                auto* childRecord = dynamic_cast<Person*>(child);
                ManagedObject* relation = familyRecord && childRecord ? familyRecord->addChildToFamily(childRecord) : nullptr;
                if (!relation) {
                    relation = insert(QStringLiteral("ChildRelation"));
                    relation->setToOne(family, QStringLiteral("family"));
                    relation->setToOne(child, QStringLiteral("child"));
                }
                // The child's own FAMC line tells its pedigree as GEDCOM 5.5.1 has it; older
                // files (ours among them) put it under CHIL.
                const auto known = m_childPedigrees.constFind({line->tagString(), sub->content()});
                if (known != m_childPedigrees.cend())
                    relation->setValue(*known, QStringLiteral("type"));
                for (const auto& pedi : sub->sublines()) {
                    if ((pedi->tag() != GedcomTag_PEDI && pedi->tagString() != QLatin1String("_PEDI")) || !pedi->hasContent())
                        continue;
                    const int type = pedigreeType(pedi->content());
                    if (type < 0)
                        continue;
                    pedi->take();
                    if (known == m_childPedigrees.cend())
                        relation->setValue(type, QStringLiteral("type"));
                }
            }
            break;
        case GedcomTag_NOTE:
            sub->take();
            linkNote(sub, family);
            break;
        case GedcomTag_SOUR: addSourceWithLine(sub, family); break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(family, sub); break;
        case GedcomTag_LABL:
            if (has) {
                sub->take();
                addLabel(family, sub);
            } else {
                addDroppedLine(sub);
            }
            break;
        case GedcomTag_REFN:
        case GedcomTag_RIN:
        case GedcomTag_RFN:
            if (has) {
                sub->take();
                addReferenceNote(family, kReferenceNumber, sub->content());
            }
            break;
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, family); break;
        default: {
            if (sub->tagString() == QLatin1String("RESN") && readRestriction(family, sub))
                break;
            if (isKeptStructureTag(sub, KeptOwner::Family)) {
                keepStructure(family, sub);
                break;
            }
            QString eventKey = FamilyEvent::eventKeyForGedcomTag(sub->tagString());
            if (eventKey.isEmpty() && sub->tagString().size() > 4)
                eventKey = FamilyEvent::eventKeyForGedcomTag(sub->tagString().left(4));
            if (eventKey.isEmpty()) {
                addDroppedLine(sub);
                break;
            }
            sub->take();
            ManagedObject* event = insertUndated(QStringLiteral("FamilyEvent"));
            event->setToOne(family, QStringLiteral("family"));
            event->setValue(FamilyEvent::eventTypeForKey(eventKey), QStringLiteral("type"));
            event->setValue(has ? QVariant(sub->content()) : QVariant(), QStringLiteral("userDescription"));
            parseFamilyEvent(event, sub);
            break;
        }
        }
    }
    // A child that names the family while the family does not list it is its child all the same.
    if (const auto links = m_childLinks.find(line->tagString()); links != m_childLinks.end()) {
        auto* familyRecord = dynamic_cast<Family*>(family);
        for (const QString& childIdentifier : *links) {
            auto* child = dynamic_cast<Person*>(m_personsMapping.value(childIdentifier));
            if (!child || !familyRecord)
                continue;
            bool listed = false;
            for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
                listed = listed || relation->toOne(QStringLiteral("child")) == child;
            if (listed)
                continue;
            if (ManagedObject* relation = familyRecord->addChildToFamily(child)) {
                const auto known = m_childPedigrees.constFind({line->tagString(), childIdentifier});
                if (known != m_childPedigrees.cend())
                    relation->setValue(*known, QStringLiteral("type"));
            }
        }
        m_childLinks.erase(links);
    }
    if (const auto sealed = m_sealings.find(line->tagString()); sealed != m_sealings.end()) {
        const QString parents = partnersOfFamily(family);
        for (ManagedObject* event : *sealed)
            if (!parents.isEmpty())
                addReferenceNoteOnce(event, QStringLiteral("_Common_SealedToParents"), parents);
        m_sealings.erase(sealed);
    }
    // The family's emptiness test: two of man, woman and children, or an event, make it a family.
    bool empty = false;
    if (const auto* familyRecord = dynamic_cast<const Family*>(family)) {
        empty = familyRecord->isEmpty();
    } else {
        const int members = (family->toOne(QStringLiteral("man")) ? 1 : 0) + (family->toOne(QStringLiteral("woman")) ? 1 : 0)
                            + (family->toManyCount(QStringLiteral("childRelations")) > 0 ? 1 : 0);
        empty = members < 2 && family->toManyCount(QStringLiteral("events")) == 0
                && family->toManyCount(QStringLiteral("notes")) == 0
                && family->toManyCount(QStringLiteral("sourceRelations")) == 0
                && family->toManyCount(QStringLiteral("mediaRelations")) == 0
                && family->toManyCount(QStringLiteral("labels")) == 0;
    }
    // Two children without parents are siblings: the family is their only link.
    if (empty && family->toManyCount(QStringLiteral("childRelations")) >= 2)
        empty = false;
    if (empty) {
        // Say which family was not made and why.
        line->take();
        addDroppedLine(line, importerString(QStringLiteral("_GedcomImporter_Dropped_FamilyNotMade")));
        ContextFamily::removeFamily(m_context, family);
    }
}

QString GedcomImporter::partnersOfFamily(const ManagedObject* family)
{
    QStringList names;
    for (const char* key : {"man", "woman"}) {
        const ManagedObject* partner = family->toOne(QString::fromLatin1(key));
        if (!partner)
            continue;
        const QString name = (partner->value(QStringLiteral("firstName")).toString() + u' '
                              + partner->value(QStringLiteral("lastName")).toString()).simplified();
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QStringLiteral(" & "));
}

QString GedcomImporter::namePartsText(const ManagedObject* name)
{
    return (name->value(QStringLiteral("firstName")).toString() + u' ' + name->value(QStringLiteral("nameMiddle")).toString()
            + u' ' + name->value(QStringLiteral("lastName")).toString())
        .simplified();
}

QString GedcomImporter::nameTypeNotePrefix(const ManagedObject* name)
{
    return referenceNoteText(QStringLiteral("_Common_NameType"), namePartsText(name) + QStringLiteral(": "));
}

void GedcomImporter::importAssociations()
{
    for (const Association& association : m_associations) {
        const ManagedObject* associate = m_personsMapping.value(association.identifier);
        if (association.alias) {
            const QString name = associate ? namePartsText(associate) : QString();
            addReferenceNoteOnce(association.person, QStringLiteral("_Common_Alias"),
                                 name.isEmpty() ? QString(association.identifier).remove(u'@') : name);
            continue;
        }
        QString name = associate ? (associate->value(QStringLiteral("firstName")).toString() + u' '
                                    + associate->value(QStringLiteral("lastName")).toString()).simplified()
                                 : QString();
        if (name.isEmpty())
            name = QString(association.identifier).remove(u'@');
        addReferenceNoteOnce(association.person, QStringLiteral("_Common_Association"),
                             association.relation.isEmpty() ? name : name + QStringLiteral(" (") + association.relation + u')');
    }
    m_associations.clear();
}

void GedcomImporter::parseFamilyEvent(ManagedObject* event, GedcomImporterLine* line)
{
    bool statusRead = false;
    const QString eventKey = FamilyEvent::eventKeyForType(event->value(QStringLiteral("type")).toInt());
    std::vector<GedcomImporterLine*> kept;
    for (const auto& subPtr : line->sublines()) {
        GedcomImporterLine* sub = subPtr.get();
        const bool has = sub->hasContent();
        sub->take();
        switch (sub->tag()) {
        case GedcomTag_DATE: event->setValue(dateValue(sub->content()), QStringLiteral("date")); break;
        case GedcomTag_TYPE: has ? readEventType(event, line, sub) : addDroppedLine(sub); break;
        case GedcomTag_PLAC:
            parsePlaceStructureForEvent(event, sub);
            keepPartsOf(event, sub);
            break;
        case GedcomTag__COR: parseCoordinateForEvent(event, sub); break;
        case GedcomTag_ADDR:
            if (has)
                event->setValue(sub->content(), QStringLiteral("address"));
            if (!keepPartsOf(event, sub) && !has)
                addDroppedLine(sub);
            break;
        case GedcomTag_CAUS: event->setValue(sub->content().trimmed(), QStringLiteral("cause")); break;
        case GedcomTag_TEMP: has ? event->setValue(sub->content().trimmed(), QStringLiteral("ldsTempleCode")) : addDroppedLine(sub); break;
        case GedcomTag_STAT: statusRead = readLDSStatus(event, FamilyEvent::statusKeysForLDSEvent(eventKey), sub) || statusRead; break;
        case GedcomTag_AGNC: has ? event->setValue(sub->content().trimmed(), QStringLiteral("agency")) : addDroppedLine(sub); break;
        case GedcomTag_CHAN:
        case GedcomTag_CREA: importChangeDateForObject(event, sub); break;
        case GedcomTag_OBJE: findOrImportMediaWithLine(sub, event); break;
        case GedcomTag_NOTE: linkNote(sub, event); break;
        case GedcomTag_SOUR: addSourceWithLine(sub, event); break;
        case GedcomTag_LABL: has ? addLabel(event, sub) : addDroppedLine(sub); break;
        default:
            if (isKeptStructureTag(sub, KeptOwner::FamilyEvent))
                kept.push_back(sub);   // the partners' ages, the event's religion and contacts
            else if (sub->tagString() != QLatin1String("RESN") || !readRestriction(event, sub))
                addDroppedLine(sub);
            break;
        }
    }
    if (!kept.empty())
        keepStructures(event, kept);
    finishLDSEvent(event, eventKey, statusRead);
}
