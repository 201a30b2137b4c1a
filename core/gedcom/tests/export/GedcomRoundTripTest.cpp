/*
 * Checks that a database survives being written as GEDCOM and read again, by reducing each
 * database to sorted text lines and comparing the lines. summarize() gives the part that can be
 * compared for arbitrary files: counts, names, events, places and the order of families and
 * children; the fixture's contents() adds facts, sources, notes, labels, coordinates and media for
 * a database built by hand. The tests feed this with that rich database, a generated tree, files
 * found on the machine and a set of place texts. Where Perl's Gedcom module is installed, an
 * independent reader also checks the structure of the files and counts their records.
 */
#include "ExportFixture.h"
#include "TestSupport.h"

#include "model/DateParser.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"

#include "objectstore/Predicate.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

namespace {

// Gives "place|state|country", and an empty text when the event has no place at all. A place whose
// three fields are empty gives "||" instead, so losing the place record shows up as a difference.
QString placeString(const ManagedObject* event)
{
    const ManagedObject* place = event->toOne(QStringLiteral("assignedPlace"));
    if (!place)
        return {};
    return place->value(QStringLiteral("place")).toString() + u'|' + place->value(QStringLiteral("state")).toString() + u'|'
           + place->value(QStringLiteral("country")).toString();
}

// The slash keeps the two parts apart: a word that moves from the first name to the last changes
// the line. The person must not be null; partnersOf() checks for that before it calls.
QString nameOf(const ManagedObject* person)
{
    return person->value(QStringLiteral("firstName")).toString() + u'/' + person->value(QStringLiteral("lastName")).toString();
}

// What a round trip must keep, as sorted lines, so two databases compare line by line.
// A date by its meaning: "29 December 1812" and "29 DEC 1812", "ca. 1900" and "ABT 1900",
// "8 MAR 1137/1138" and "8 MAR 1137/38" are the same date; a text that is no date is the same
// text whether or not it leaves as a date phrase "(...)".
QString dateOf(const ManagedObject* event)
{
    // The result starts with "date:" or "text:", so a date that is no longer understood after the
    // round trip can never equal the date it was.
    QString text = event->value(QStringLiteral("date")).toString().trimmed();
    // Both brackets are required, so a text that merely begins with "(" keeps it. The inner text
    // is trimmed again, as blanks inside the brackets carry no meaning.
    if (text.startsWith(u'(') && text.endsWith(u')'))
        text = text.mid(1, text.size() - 2).trimmed();
    const QDateTime moment = DateParser::dateFromString(text);
    // Upper case makes the comparison blind to letter case, as the word table below is for real
    // dates.
    if (!moment.isValid())
        return QStringLiteral("text:") + text.toUpper();
    // Maps the spellings of a date's prefix to the GEDCOM keyword. The keys are in upper case
    // because the text is converted before its prefix is taken; a key in lower case would never be
    // found. To accept a further spelling as equal, it has to be entered here.
    static const QHash<QString, QString> words = {
        {QStringLiteral("ABT."), QStringLiteral("ABT")},   {QStringLiteral("ABOUT"), QStringLiteral("ABT")},
        {QStringLiteral("CA."), QStringLiteral("ABT")},    {QStringLiteral("CA"), QStringLiteral("ABT")},
        {QStringLiteral("~"), QStringLiteral("ABT")},      {QStringLiteral("UM"), QStringLiteral("ABT")},
        {QStringLiteral("BEF."), QStringLiteral("BEF")},   {QStringLiteral("BEFORE"), QStringLiteral("BEF")},
        {QStringLiteral("VOR"), QStringLiteral("BEF")},    {QStringLiteral("AFT."), QStringLiteral("AFT")},
        {QStringLiteral("AFTER"), QStringLiteral("AFT")},  {QStringLiteral("NACH"), QStringLiteral("AFT")},
        {QStringLiteral("CAL."), QStringLiteral("CAL")},   {QStringLiteral("EST."), QStringLiteral("EST")},
        {QStringLiteral("INT."), QStringLiteral("INT")},   {QStringLiteral("BET."), QStringLiteral("BET")},
    };
    const QString prefix = DateParser::getPrefixFromDateString(text.toUpper());
    // A prefix that is not in the table stands for itself, so "BET" stays "BET". It is kept beside
    // the moment because 1900 and ABT 1900 differ in meaning even if both parse to the same
    // moment. For "ca. 1900" with the prefix "CA." the line is "date:ABT " and the milliseconds of
    // that moment.
    return QStringLiteral("date:") + words.value(prefix, prefix) + u' ' + QString::number(moment.toMSecsSinceEpoch());
}

// An absent partner leaves its side empty, as in "Tom/Lee&", and a family with neither gives just
// "&". The man always stands first, so a partner who changes sides makes a different line.
QString partnersOf(const ManagedObject* family)
{
    const ManagedObject* man = family->toOne(QStringLiteral("man"));
    const ManagedObject* woman = family->toOne(QStringLiteral("woman"));
    return (man ? nameOf(man) : QString()) + u'&' + (woman ? nameOf(woman) : QString());
}

struct Summary
{
    // Entity name to number of records. summarize() enters the same seven keys for each database,
    // so two maps differ only in their numbers.
    QMap<QString, qsizetype> counts;
    // Holds a line for each family as well, beginning with "family ", so its size is persons plus
    // families.
    QStringList persons;   // name and the sorted events with date and place

    bool operator==(const Summary& other) const { return counts == other.counts && persons == other.persons; }
};

// Reduces a database to what has to be equal after a round trip. Things whose order carries no
// meaning are sorted; marriages, parent families and children are left as the database returns
// them, so a change in their order counts as a difference.
Summary summarize(ManagedObjectContext* context)
{
    Summary summary;
    for (const char* entity : {"Person", "Family", "PersonEvent", "FamilyEvent", "Source", "MediaRelation"})
        summary.counts.insert(QString::fromLatin1(entity), context->countForFetchRequest(FetchRequest(QString::fromLatin1(entity))));
    // Notes that belong to a record: a note record nothing points to has no place in the
    // database's records and is not written, nor is a note of blank lines alone.
    FetchRequest notes(QStringLiteral("Note"));
    notes.setPredicate(Predicate::predicateWithFormat(QStringLiteral("object != nil"), {}));
    const QList<ManagedObject*> owned = context->executeFetchRequest(notes);
    // Only the number of notes is compared here, not their text; the text is checked for the rich
    // database by contents().
    summary.counts.insert(QStringLiteral("Note"), std::count_if(owned.cbegin(), owned.cend(), [](const ManagedObject* note) {
                              return !note->value(QStringLiteral("text")).toString().trimmed().isEmpty();
                          }));
    for (ManagedObject* person : context->executeFetchRequest(FetchRequest(QStringLiteral("Person")))) {
        QStringList events;
        for (ManagedObject* event : person->toMany(QStringLiteral("events")))
            events << event->value(QStringLiteral("type")).toString() + u'@' + dateOf(event) + u'@'
                          + placeString(event);
        // A person is normally in one of the two lists only. Joining them, the man's first, avoids
        // having to ask for the sex, which may be unknown.
        QList<ManagedObject*> families = person->toMany(QStringLiteral("familiesAsMan"));
        families += person->toMany(QStringLiteral("familiesAsWoman"));
        // The "F" keeps a family event apart from a person event whose type has the same number.
        // The event is listed under each partner, so a wedding stands in two lines, and attaching
        // it to the wrong family changes both.
        for (ManagedObject* family : families)
            for (ManagedObject* event : family->toMany(QStringLiteral("events")))
                events << QStringLiteral("F") + event->value(QStringLiteral("type")).toString() + u'@'
                              + dateOf(event) + u'@' + placeString(event);
        // Must come after the family events have been added, so that both kinds are sorted
        // together.
        events.sort();
        // Marriages and parent families in the order the database keeps them: the file's.
        QStringList asPartner, asChild;
        for (ManagedObject* family : families)
            asPartner << partnersOf(family);
        // A relation without a family is passed over, since partnersOf() needs one to read from.
        for (ManagedObject* relation : person->toMany(QStringLiteral("childRelations")))
            if (ManagedObject* family = relation->toOne(QStringLiteral("family")))
                asChild << partnersOf(family);
        // For the father of the rich database the line begins with "Jörg/Müller : ", then come his
        // events, and it ends with " | partner in Jörg/Müller&Zoë/Ångström | child of " and
        // nothing after it, as he has no parents there.
        summary.persons << nameOf(person) + QStringLiteral(" : ") + events.join(QStringLiteral("; ")) + QStringLiteral(" | partner in ")
                               + asPartner.join(u',') + QStringLiteral(" | child of ") + asChild.join(u',');
    }
    // Children in their family's order.
    for (ManagedObject* family : context->executeFetchRequest(FetchRequest(QStringLiteral("Family")))) {
        // Not sorted before it is joined: the sequence of the children is part of what is tested.
        // In the rich database this gives "family Jörg/Müller&Zoë/Ångström : Élodie/Müller".
        QStringList children;
        for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations")))
            if (ManagedObject* child = relation->toOne(QStringLiteral("child")))
                children << nameOf(child);
        summary.persons << QStringLiteral("family ") + partnersOf(family) + QStringLiteral(" : ") + children.join(u',');
    }
    // Sorts whole lines only, because records may be fetched in another order from the second
    // database. The sequences inside each line are untouched.
    summary.persons.sort();
    return summary;
}

// Turns a difference into a short text for the log, counts first: a lost note reads "Note 3->2".
// Different counts end the search, since the lines would then be shifted against each other and
// naming one would mislead.
QString describeDifference(const Summary& a, const Summary& b)
{
    if (a.counts != b.counts) {
        QStringList parts;
        for (auto it = a.counts.begin(); it != a.counts.end(); ++it)
            if (b.counts.value(it.key()) != it.value())
                parts << QStringLiteral("%1 %2->%3").arg(it.key()).arg(it.value()).arg(b.counts.value(it.key()));
        return parts.join(QStringLiteral(", "));
    }
    // Reached only with equal counts of persons and families, hence with lists of equal length, so
    // walking through the first list covers both. The number is the position in the sorted list
    // and can also mean a family's line.
    for (qsizetype i = 0; i < a.persons.size(); ++i)
        if (a.persons[i] != b.persons.value(i))
            return QStringLiteral("person %1 differs").arg(i);   // no personal data in the log
    return {};
}

bool outsideReaderAvailable()
{
    // Starts Perl with the module loaded and the program "1", which does nothing. Any result but 0
    // means no reader, whether Perl is absent, which execute() reports as a negative number, or
    // the module fails to load. Being static, the check starts a process only once per run.
    static const bool available =
        QProcess::execute(QStringLiteral("/usr/bin/perl"), {QStringLiteral("-MGedcom"), QStringLiteral("-e1")}) == 0;
    return available;
}

// Runs `script` in the strict outside reader with the file, exactly as written, opened as $g.
// False when it did not finish or failed.
bool runOutsideReader(const QString& path, const QString& script, QProcess& perl)
{
    // The path is passed as an argument of its own and read as $ARGV[0], not pasted into the
    // script, so blanks and quotes in file names need no escaping. The caller's script is appended
    // after $g has been opened.
    perl.start(QStringLiteral("/usr/bin/perl"),
               {QStringLiteral("-MGedcom"), QStringLiteral("-e"),
                QStringLiteral("my $g = Gedcom->new(gedcom_file => $ARGV[0], grammar_version => '5.5.1', read_only => 1);")
                    + script,
                path});
    // Waits up to two minutes, as a large tree takes the reader long. The call also returns false
    // when Perl could not be started, and the exit code is looked at only after a normal end,
    // because it means nothing after a crash.
    return perl.waitForFinished(120000) && perl.exitStatus() == QProcess::NormalExit && perl.exitCode() == 0;
}

// The reader's structural errors in the file, or nullopt when there is no reader. Our own
// extension tags are not structural errors.
std::optional<QStringList> outsideReaderErrors(const QString& path)
{
    // No reader and no errors are different answers: nullopt for the first, an empty list for the
    // second. Callers let the first pass, so the tests also run on machines without the module.
    if (!outsideReaderAvailable())
        return std::nullopt;
    QProcess perl;
    // Joins both output channels, so the messages are found by one readAll() whichever channel the
    // reader prints them to.
    perl.setProcessChannelMode(QProcess::MergedChannels);
    const bool ran = runOutsideReader(path, QStringLiteral("$g->validate(sub {});"), perl);
    // Escaped because file names hold characters with a meaning in a pattern: the dot in
    // "export.ged" would otherwise match any character, and a bracket in a corpus file's name
    // could spoil the pattern.
    const QString name = QRegularExpression::escape(QFileInfo(path).fileName());
    // Takes the text after the file name and line number. From "/tmp/export.ged:12: PEDI is not a
    // sub-item of CHIL" it captures "PEDI is not a sub-item of CHIL", which the extension pattern
    // below then lets pass.
    const QRegularExpression message(QStringLiteral("^[^:]*") + name + QStringLiteral(":\\d+: (.*)$"));
    // Tags this program writes beyond GEDCOM 5.5.1 (its own records and pointers, and the forms
    // older copies of it read: a pedigree under CHIL, a web link's FORM beside its FILE); the reader lists them
    // as unknown, which is no fault of the structure.
    static const QRegularExpression extension(QStringLiteral(
        "^((_\\w+|LABL|CREA|RECT|COLR) is not a (top level tag|sub-item of \\w+)|PEDI is not a sub-item of CHIL|FORM is not a sub-item of OBJE)$"));
    QStringList errors;
    for (const QString& line : QString::fromUtf8(perl.readAll()).split(u'\n')) {
        const auto m = message.match(line.trimmed());
        // Output that does not have the form of a message about this file is ignored, and so are
        // messages on the program's own tags. What remains is kept without its line number.
        if (m.hasMatch() && !extension.match(m.captured(1)).hasMatch())
            errors << m.captured(1);
    }
    // Added last, so a reader that stopped without printing a message still gives a list that is
    // not empty.
    if (!ran)
        errors << QStringLiteral("reader failed: ") + QString::number(perl.exitCode());
    return errors;
}

// How many individuals and families the reader finds in the file, or nullopt when there is no
// reader (or it failed, with the reason in `problem`).
std::optional<std::pair<qsizetype, qsizetype>> outsideReaderCounts(const QString& path, QString* problem)
{
    // Leaves `problem` untouched here. That is how a caller tells an absent reader from one that
    // failed, as both return nullopt.
    if (!outsideReaderAvailable())
        return std::nullopt;
    QProcess perl;
    const bool ran = runOutsideReader(
        path, QStringLiteral("my @i = $g->individuals; my @f = $g->families; print scalar(@i), ' ', scalar(@f), \"\\n\";"), perl);
    // Exactly two words are expected, such as "4 1". Empty output splits into one empty word and
    // so counts as a failure. The channels are kept apart here, since a warning mixed into the
    // numbers would change the count of words.
    const QStringList words = QString::fromUtf8(perl.readAllStandardOutput()).simplified().split(u' ');
    if (!ran || words.size() != 2) {
        *problem = QStringLiteral("outside reader failed: ") + QString::fromUtf8(perl.readAllStandardError()).left(200);
        return std::nullopt;
    }
    return std::pair{qsizetype(words[0].toLongLong()), qsizetype(words[1].toLongLong())};
}

// fillRichDatabase() builds the data and contents() reads a database back into comparable lines.
// The two belong together: a value added to the first is tested only if the second also prints it.
class RoundTrip : public ExportFixture
{
protected:
    // A database with every record kind and the texts that are easy to lose.
    void fillRichDatabase()
    {
        const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
        const int death = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Death"));
        const int marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
        ManagedObject* label = insert("Label");
        set(label, "title", QStringLiteral("Geprüft"));
        set(label, "colorComponentsString", QStringLiteral("0.500000;0.250000;1.000000"));
        // The text is long and broken on purpose. It has a blank line, and its last line of 315
        // characters is longer than the 255 a GEDCOM line may have, so it must be split for the
        // file and joined again without a gap. The run of "ä" takes two bytes each in UTF-8, so a
        // split in the middle of a character would show.
        ManagedObject* source = insert("Source");
        set(source, "title", QStringLiteral("Kirchenbuch Zoë"));
        set(source, "author", QStringLiteral("Pfarrer Ångström"));
        set(source, "text", QStringLiteral("Eintrag Nr. 5\n\nzweiter Absatz ") + QString(300, u'ä'));
        source->addObject(label, QStringLiteral("labels"));
        set(source, "referenceNumber", QStringLiteral("R-7"));
        set(source, "referenceType", QStringLiteral("Archiv"));
        set(source, "date", QStringLiteral("1850"));
        set(source, "agency", QStringLiteral("Stadtarchiv Köln"));
        // Its colour has four components where the first label's has three. contents() compares
        // the texts as they are, so neither may gain or lose a component.
        ManagedObject* translucent = insert("Label");
        set(translucent, "title", QStringLiteral("Offen"));
        set(translucent, "colorComponentsString", QStringLiteral("0.200000;0.400000;0.600000;0.500000"));
        source->addObject(translucent, QStringLiteral("labels"));

        ManagedObject* father = person(QStringLiteral("Jörg"), QStringLiteral("Müller"));
        set(father, "nameMiddle", QStringLiteral("von"));
        ManagedObject* mother = person(QStringLiteral("Zoë"), QStringLiteral("Ångström"), true);
        ManagedObject* child = person(QStringLiteral("Élodie"), QStringLiteral("Müller"), true);
        // The second record with this label, after the source. Its line in contents() ends with
        // the number of records that carry it, here 2, so losing either link is noticed.
        father->addObject(label, QStringLiteral("labels"));
        ManagedObject* born = event(father, "PersonEvent", birth, QStringLiteral("3 APR 1890"));
        ManagedObject* munich = place(born, QStringLiteral("München"), QStringLiteral("Bayern"), QStringLiteral("Deutschland"));
        // latitudeIsSouth is left unset, but contents() lists that key too, so the round trip must
        // not turn it into a stated direction.
        ManagedObject* coordinate = insert("Coordinate");
        coordinate->setToOne(munich, QStringLiteral("place"));
        set(coordinate, "latitudeDegrees", QStringLiteral("48"));
        set(coordinate, "latitudeMinutes", QStringLiteral("8"));
        set(coordinate, "longitudeDegrees", QStringLiteral("11"));
        set(coordinate, "longitudeMinutes", QStringLiteral("34"));
        set(coordinate, "longitudeIsWest", true);
        cite(born, source, 2, QStringLiteral("S. 17"));
        // Kinds GEDCOM 5.5.1 has no tag for.
        ManagedObject* served = event(father, "PersonEvent", PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_MillitaryService")),
                                      QStringLiteral("1914"));
        set(served, "userDescription", QStringLiteral("Infanterie"));
        ManagedObject* eyes = insert("PersonFact");
        eyes->setToOne(father, QStringLiteral("person"));
        set(eyes, "type", PersonFact::factTypeForKey(QStringLiteral("_PersonFact_EyeColor")));
        set(eyes, "value", QStringLiteral("blau"));
        ManagedObject* died = event(father, "PersonEvent", death, QStringLiteral("ABT 1950"));
        // Only the country is given, so the place reads "||Österreich". The empty parts before it
        // have to survive, or the country would come back as the place name.
        place(died, QString(), QString(), QStringLiteral("Österreich"));
        event(mother, "PersonEvent", birth, QStringLiteral("BET 1892 AND 1893"));
        ManagedObject* phone = insert("PersonFact");
        phone->setToOne(mother, QStringLiteral("person"));
        set(phone, "type", PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Phone")));
        set(phone, "value", QStringLiteral("+49 89 1234"));
        // GEDCOM writes an "@" inside a value doubled, and reading has to make it single again.
        // The fact is also cited, which its line in contents() shows as "|cited 1"; the phone
        // number above has "|cited 0".
        ManagedObject* mail = insert("PersonFact");
        mail->setToOne(mother, QStringLiteral("person"));
        set(mail, "type", PersonFact::factTypeForKey(QStringLiteral("_PersonFact_Email")));
        set(mail, "value", QStringLiteral("zoe@example.org"));
        cite(mail, source, 1, QStringLiteral("Brief"));
        set(child, "nameSuffix", QStringLiteral("Jr."));
        // Nobody entered a sex: it stays unknown through the round trip.
        ManagedObject* unknown = insert("Person");
        set(unknown, "firstName", QStringLiteral("Kind"));
        // The second line has 291 characters and must be split, while the empty line after it must
        // stay an empty line. Together they check that a continued line and a new line are not
        // confused.
        note(mother, QStringLiteral("Zeile eins\nZeile zwei ") + QString(280, u'ß') + QStringLiteral("\n\nnach Leerzeile"));
        // Starts with a line break, has an "@" as the first character of its text, two blanks in
        // the middle and two at the end. Those in the middle must stay; what is expected of the
        // others is worked out in the test.
        note(mother, QStringLiteral("\n@daheim:  mail an zoe@example.org  "));
        ManagedObject* f = family(father, mother);
        ManagedObject* wedding = event(f, "FamilyEvent", marriage, QStringLiteral("12 MAY 1915"));
        place(wedding, QStringLiteral("Wien"), QString(), QStringLiteral("Österreich"));
        addChild(f, child, 1);
        ManagedObject* web = insert("MediaURL");
        set(web, "url", QStringLiteral("https://example.org/müller"));
        set(web, "title", QStringLiteral("Stammbaum"));
        link(child, web);
        // The third citation of the one source, after the birth and the mail address, so the
        // source's line in contents() ends in "|cited 3".
        cite(web, source);
    }

    // One sorted list of lines for each kind of record. Keeping them apart lets a failed
    // comparison say which kind was harmed.
    struct Expected
    {
        QStringList persons;
        QStringList facts;
        QStringList sources;
        QStringList notes;
        QStringList labels;
        QStringList coordinates;
        QStringList media;
        QStringList sexes;
    };

    // Takes its list by value, so the caller's list keeps its order.
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    static Expected contents(ManagedObjectContext* context)
    {
        Expected e;
        // Events, places and the order of families come in through summarize(). Its counts are not
        // taken over, as a lost or added record already changes one of the lists.
        e.persons = summarize(context).persons;
        for (ManagedObject* fact : all(context, QStringLiteral("PersonFact")))
            e.facts << fact->value(QStringLiteral("type")).toString() + u'=' + text(fact, "value")
                           + QStringLiteral("|cited %1").arg(fact->toManyCount(QStringLiteral("sourceRelations")));
        for (ManagedObject* person : all(context, QStringLiteral("Person"))) {
            // Three answers, not two: a null value means nobody stated the sex and prints "U".
            // Calling toBool() on it directly would turn unknown into male.
            const QVariant female = person->value(QStringLiteral("isFemale"));
            e.sexes << text(person, "firstName") + u'|' + text(person, "nameSuffix") + u'|'
                           + (female.isNull() ? QStringLiteral("U") : female.toBool() ? QStringLiteral("F") : QStringLiteral("M"));
        }
        for (ManagedObject* source : all(context, QStringLiteral("Source"))) {
            QStringList labels;
            for (ManagedObject* label : source->toMany(QStringLiteral("labels")))
                labels << text(label, "title");
            // The labels of a source have no order that must be kept, so they are sorted before
            // they become part of its line.
            labels.sort();
            e.sources << text(source, "title") + u'|' + text(source, "author") + u'|' + text(source, "text") + u'|' + labels.join(u',')
                             + u'|' + text(source, "referenceNumber") + u'|' + text(source, "referenceType")
                             + u'|' + text(source, "date") + u'|' + text(source, "agency")
                             + QStringLiteral("|cited %1").arg(source->toManyCount(QStringLiteral("sourceRelations")));
        }
        for (ManagedObject* note : all(context, QStringLiteral("Note")))
            e.notes << text(note, "text");
        for (ManagedObject* label : all(context, QStringLiteral("Label")))
            e.labels << text(label, "title") + u'|' + text(label, "colorComponentsString")
                            + QStringLiteral("|%1").arg(label->toManyCount(QStringLiteral("objects")));
        for (ManagedObject* c : all(context, QStringLiteral("Coordinate")))
            for (const char* key : {"latitudeDegrees", "latitudeMinutes", "longitudeDegrees", "longitudeMinutes", "longitudeIsWest", "latitudeIsSouth"})
                e.coordinates << QString::fromLatin1(key) + u'=' + text(c, key);
        for (ManagedObject* m : all(context, QStringLiteral("MediaURL")))
            e.media << text(m, "url") + u'|' + text(m, "title")
                           + QStringLiteral("|%1|%2").arg(m->toManyCount(QStringLiteral("mediaContainerRelations"))).arg(m->toManyCount(QStringLiteral("sourceRelations")));
        // `persons` is not in this list because summarize() has already sorted it.
        for (QStringList* list : {&e.facts, &e.sources, &e.notes, &e.labels, &e.coordinates, &e.media, &e.sexes})
            list->sort();
        return e;
    }
};

TEST_F(RoundTrip, RichDatabaseSurvivesEveryCharacterSet)
{
    fillRichDatabase();
    const Expected before = contents(m_context);
    ASSERT_EQ(before.persons.size(), 5);   // four persons and their family
    const struct
    {
        quint64 encoding;
        bool asciiOnly;
    } rows[] = {{GedcomExporter::EncodingUTF8, false},    {GedcomExporter::EncodingUTF16, false},
                {GedcomExporter::EncodingLatin1, false},  {GedcomExporter::EncodingMacRoman, false},
                {GedcomExporter::EncodingANSEL, false},   {GedcomExporter::EncodingASCII, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.encoding);
        const QString name = QStringLiteral("rich-%1.ged").arg(row.encoding);
        (void)exportBytes(name, [&row](GedcomExporter& e) {
            e.setEncoding(row.encoding);
            e.useAllSources();
        });
        ManagedObjectContext* back = readBack(m_lastPath);
        ASSERT_TRUE(back);
        const Expected after = contents(back);
        // ASCII cannot hold the umlauts: each becomes one "?", nothing else changes.
        auto expect = [&row](QStringList list) {
            // The replacement changes how lines sort, so the list is sorted once more at the end:
            // "Élodie" stands behind "Zoë", but "?lodie" stands before every name that begins with
            // a letter. Without that the ASCII row would fail though each value is right.
            if (row.asciiOnly)
                for (QString& s : list)
                    for (QChar& c : s)
                        if (c.unicode() >= 0x80)
                            c = u'?';
            return sorted(list);
        };
        EXPECT_EQ(after.persons, expect(before.persons));
        EXPECT_EQ(after.facts, expect(before.facts));
        EXPECT_EQ(after.sources, expect(before.sources));
        // Blank lines before a note's text are not kept: its first line is the record's own. Nor
        // are blanks that end a line: readers trim them.
        QStringList notes = before.notes;
        // Applies both rules to the text that went in. The note that begins with a line break and
        // ends in two blanks is expected to start at "@daheim" and to end with its last letter;
        // blank lines inside a note and blanks inside a line are left alone.
        for (QString& note : notes) {
            while (note.startsWith(u'\n'))
                note.remove(0, 1);
            QStringList lines = note.split(u'\n');
            for (QString& line : lines)
                while (line.endsWith(u' '))
                    line.chop(1);
            note = lines.join(u'\n');
        }
        EXPECT_EQ(after.notes, expect(notes));
        EXPECT_EQ(after.labels, expect(before.labels));
        // Compared without the replacement for ASCII, as keys and numbers hold no character beyond
        // it.
        EXPECT_EQ(after.coordinates, before.coordinates);
        EXPECT_EQ(after.media, expect(before.media));
        EXPECT_EQ(after.sexes, expect(before.sexes));
        // No GEDCOM 5.5.1 reader finds a misplaced structure in it (that reader takes 8-bit text only).
        if (row.encoding != GedcomExporter::EncodingUTF16) {
            const auto errors = outsideReaderErrors(m_lastPath);
            // Without a reader the empty list stands in, and the comparison passes.
            EXPECT_EQ(errors.value_or(QStringList()), QStringList());
            QString problem;
            const auto counts = outsideReaderCounts(m_lastPath, &problem);
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
            if (counts) {
                // Four individuals and one family. Equality can be asked here because the database
                // is known; the test of the corpus only asks that the reader finds no fewer than
                // are held.
                EXPECT_EQ(counts->first, m_context->countForFetchRequest(FetchRequest(QStringLiteral("Person"))));
                EXPECT_EQ(counts->second, m_context->countForFetchRequest(FetchRequest(QStringLiteral("Family"))));
            }
        }
    }
}

// A generated tree whose marriages and children are not in date order: it comes back in the
// order the database keeps, and a second export equals the first.
TEST_F(RoundTrip, GeneratedTreeKeepsItsOrder)
{
    const int birth = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_Birth"));
    const int marriage = FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage"));
    // A fixed start value gives the same tree on every run, so a failure can be repeated.
    quint32 seed = 7;
    const auto next = [&seed](int range) {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on. The
        // upper half is used because the low bits of such a generator repeat quickly. From 7 the
        // first state is 3429651764, its upper half 52332, and 52332 % 3 is 0, so the first child
        // gets no birth event. A further call to next() would change all draws after it.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(range));
    };
    // Sixty men with two wives each and three children per marriage make 540 persons and 120
    // families.
    for (int i = 0; i < 60; ++i) {
        ManagedObject* man = person(QStringLiteral("Man%1").arg(i), QStringLiteral("Gen"));
        // The later marriage is entered first.
        for (int w = 0; w < 2; ++w) {
            ManagedObject* wife = person(QStringLiteral("Wife%1-%2").arg(i).arg(w), QStringLiteral("Other"), true);
            ManagedObject* f = family(man, wife);
            // The first marriage is dated 1900 and the second 1890, so sorting by date anywhere on
            // the way would swap them and be noticed.
            event(f, "FamilyEvent", marriage, QString::number(1900 - 10 * w));
            for (int c = 0; c < 3; ++c) {
                ManagedObject* child = person(QStringLiteral("Child%1-%2-%3").arg(i).arg(w).arg(c), QStringLiteral("Gen"));
                // About one child in three has no birth date, and the dates of the others are
                // drawn without regard to their order, so the sequence of children cannot be
                // rebuilt from dates.
                if (next(3) > 0)
                    event(child, "PersonEvent", birth, QString::number(1920 + next(20)));
                addChild(f, child, next(3) == 0 ? 1 : 0);
            }
        }
    }
    const QByteArray first = exportBytes(QStringLiteral("generated.ged"), [](GedcomExporter& e) { e.useAllSources(); });
    ManagedObjectContext* back = readBack(m_lastPath);
    ASSERT_TRUE(back);
    const Summary before = summarize(m_context);
    const Summary after = summarize(back);
    EXPECT_TRUE(before == after) << describeDifference(before, after).toStdString();
    const QString again = m_dir.filePath(QStringLiteral("again.ged"));
    // Uses an exporter of its own, since the database to write is the one read back and not the
    // fixture's m_context.
    GedcomExporter exporter(again, back);
    exporter.useAllSources();
    ASSERT_FALSE(exporter.exportGedcom());
    QFile file(again);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray second = file.readAll();
    // Compares bytes from the first record with an identifier on; the header before it carries the
    // time of the export.
    EXPECT_EQ(second.mid(second.indexOf("\n0 @")), first.mid(first.indexOf("\n0 @")));
}

// Every shared test file, royal.ged and every file of the corpus named by GENORRA_GEDCOM_CORPUS:
// import, export, import again; the two imports must agree, and the second export equal the first.
TEST_F(RoundTrip, CorpusFilesImportAlikeAfterExport)
{
    QStringList files;
    if (const QString shared = TestSupport::testDataDir(); !shared.isEmpty())
        for (const QFileInfo& info : QDir(shared + QStringLiteral("/gedcom")).entryInfoList({QStringLiteral("*.ged")}, QDir::Files, QDir::Name))
            files << info.absoluteFilePath();
    // A large tree another program wrote, where Perl's GEDCOM module is installed.
    if (const QString royal = QStringLiteral("/usr/share/doc/libgedcom-perl/examples/royal.ged"); QFileInfo::exists(royal))
        files << royal;
    else
        std::printf("royal.ged is left out: the Debian package libgedcom-perl is not installed\n");
    if (const QString corpus = qEnvironmentVariable("GENORRA_GEDCOM_CORPUS"); !corpus.isEmpty() && QFileInfo(corpus).isDir())
        for (const QFileInfo& info : QDir(corpus).entryInfoList({QStringLiteral("*.ged"), QStringLiteral("*.GED")}, QDir::Files, QDir::Name))
            files << info.absoluteFilePath();
    if (files.isEmpty())
        GTEST_SKIP() << "no GEDCOM files to round-trip";
    const QString exportDir = qEnvironmentVariable("GENORRA_GEDCOM_EXPORT_DIR");

    int passed = 0;
    int failed = 0;
    int index = 0;
    int readByOutsideReader = 0;
    for (const QString& file : files) {
        const QString base = QFileInfo(file).fileName();
        auto first = openPackage(QStringLiteral("first%1.gnrpkg").arg(index));
        auto second = openPackage(QStringLiteral("second%1.gnrpkg").arg(index));
        ++index;
        ASSERT_TRUE(first && second);
        // Empty as long as all is well. Each step below runs only while it is empty, so the first
        // failure is the one reported, and the loop still goes on to the next file.
        QString problem;
        {
            GedcomImporter importer(first->managedObjectContext());
            importer.setMediaSearchFolders({});
            // A file without records is allowed: it gives an empty database, whose round trip must
            // give an empty one again. The second import makes the same exception, for otherwise
            // such a file would fail there.
            if (auto error = importer.importFileAtPath(file); error && error->code() != GedcomImporter::NoRecords)
                problem = QStringLiteral("first import failed");
        }
        // With an export folder set, each result is kept under its source's name for a look
        // afterwards. Otherwise, or when that folder cannot be made, one file in the test's own
        // folder is overwritten for each input.
        const QString exported = !exportDir.isEmpty() && QDir().mkpath(exportDir) ? QDir(exportDir).filePath(base)
                                                                                 : m_dir.filePath(QStringLiteral("export.ged"));
        if (problem.isEmpty()) {
            GedcomExporter exporter(exported, first->managedObjectContext());
            exporter.useAllSources();
            if (exporter.exportGedcom())
                problem = QStringLiteral("export failed");
        }
        if (problem.isEmpty()) {
            GedcomImporter importer(second->managedObjectContext());
            importer.setMediaSearchFolders({});
            if (auto error = importer.importFileAtPath(exported); error && error->code() != GedcomImporter::NoRecords)
                problem = QStringLiteral("second import failed");
        }
        if (problem.isEmpty()) {
            const Summary a = summarize(first->managedObjectContext());
            const Summary b = summarize(second->managedObjectContext());
            if (!(a == b))
                problem = describeDifference(a, b);
        }
        // Exported again, the second database gives the same file, order included (the header
        // carries the time of the export).
        if (problem.isEmpty()) {
            // Under the same name, so that both name their media folder alike.
            QDir(m_dir.path()).mkpath(QStringLiteral("again"));
            const QString again = m_dir.filePath(QStringLiteral("again/") + QFileInfo(exported).fileName());
            GedcomExporter exporter(again, second->managedObjectContext());
            exporter.useAllSources();
            const auto records = [](const QString& path) {
                QFile file(path);
                const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                return text.mid(text.indexOf(QLatin1String("\n0 @")));
            };
            // The export must run before records(again) reads its file, which the order of the two
            // conditions ensures.
            if (exporter.exportGedcom())
                problem = QStringLiteral("second export failed");
            else if (records(again) != records(exported))
                problem = QStringLiteral("the second export differs from the first");
        }
        if (problem.isEmpty()) {
            // Three messages at most, to keep the log line short.
            if (const auto errors = outsideReaderErrors(exported); errors && !errors->isEmpty())
                problem = QStringLiteral("outside reader: ") + errors->mid(0, 3).join(QStringLiteral("; "));
        }
        // The strict reader must find every person and family this program holds.
        if (problem.isEmpty()) {
            ManagedObjectContext* held = first->managedObjectContext();
            const qsizetype persons = held->countForFetchRequest(FetchRequest(QStringLiteral("Person")));
            const qsizetype families = held->countForFetchRequest(FetchRequest(QStringLiteral("Family")));
            // On a failure of the reader the call fills `problem` itself, and the file then counts
            // as failed. Without a reader nothing is set and the file passes.
            if (const auto counts = outsideReaderCounts(exported, &problem)) {
                // Only fewer is an error; the reader may find more individuals or families than
                // the database holds.
                if (counts->first < persons || counts->second < families)
                    problem = QStringLiteral("outside reader read %1 of %2 individuals and %3 of %4 families")
                                  .arg(counts->first).arg(persons).arg(counts->second).arg(families);
                ++readByOutsideReader;
            }
        }
        std::printf("%s: %s\n", qPrintable(base), problem.isEmpty() ? "passed" : qPrintable(problem));
        (problem.isEmpty() ? passed : failed)++;
        EXPECT_TRUE(problem.isEmpty()) << base.toStdString() << ": " << problem.toStdString();
        (void)first->close();
        (void)second->close();
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    if (readByOutsideReader == 0)
        std::printf("the outside reader check was skipped: /usr/bin/perl or its Gedcom module is missing\n");
}

} // namespace

namespace {

// The PLAC values of a GEDCOM text in file order, spaces after commas aside.
QStringList placeTexts(const QString& gedcom)
{
    QStringList out;
    static const QRegularExpression plac(QStringLiteral("^2 PLAC (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = plac.globalMatch(gedcom); it.hasNext();) {
        // Empty parts stay visible as commas: "Newark, Essex, , USA" becomes "Newark,Essex,,USA".
        // Only the blanks around the commas are evened out.
        QString text = it.next().captured(1).trimmed();
        text.replace(QRegularExpression(QStringLiteral("\\s*,\\s*")), QStringLiteral(","));
        out << text;
    }
    return out;
}

// The date in front serves as the key, since the persons in the place tests have no names to tell
// them apart. Sorting therefore puts the lines in order of year.
QStringList placeFields(ManagedObjectContext* context)
{
    QStringList out;
    for (ManagedObject* event : context->executeFetchRequest(FetchRequest(QStringLiteral("PersonEvent"))))
        out << event->value(QStringLiteral("date")).toString() + u'=' + placeString(event);
    out.sort();
    return out;
}

} // namespace

// Places of one to five parts, with empty parts and a comma in the place name, leave as they came
// and come back into the same place, state and country, twice over.
TEST_F(RoundTrip, PlaceTextsLeaveAsTheyCameAndComeBackIntoTheSameFields)
{
    // The last part is the country and the one before it the state, while whatever stands further
    // left belongs to the place name, commas included. With two parts the first is the place and
    // no state is set, so "London, England" gives "London||England".
    const char* places[] = {
        "Paris",
        "London, England",
        "Lutterworth, Leicestershire, England",
        "Newark, Essex, New Jersey, USA",
        "Boston, Suffolk, Middlesex, Massachusetts, USA",
        "Paris, , France",
        ", Kent, England",
        ", England",
        "Munich, Bavaria,",
        "Newark, Essex, , USA",
    };
    QByteArray file = "0 HEAD\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n1 CHAR UTF-8\n";
    QStringList expected;
    int year = 1800;
    for (const char* text : places) {
        // The year serves as identifier and birth date, so each place can be traced: "Newark,
        // Essex, New Jersey, USA" is the fourth text and belongs to 1803.
        file += "0 @I" + QByteArray::number(year) + "@ INDI\n1 NAME A /B/\n1 BIRT\n2 DATE " + QByteArray::number(year)
                + "\n2 PLAC " + text + "\n";
        expected << QString::fromUtf8(text).replace(QRegularExpression(QStringLiteral("\\s*,\\s*")), QStringLiteral(","));
        ++year;
    }
    file += "0 TRLR\n";
    const QString original = m_dir.filePath(QStringLiteral("places.ged"));
    QFile out(original);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(file);
    out.close();

    ManagedObjectContext* first = readBack(original);
    ASSERT_TRUE(first);
    const QStringList fields = placeFields(first);
    ASSERT_EQ(fields.size(), qsizetype(std::size(places)));
    // The older written form of the same places reads into the same fields.
    QStringList rows;
    // Takes everything after the first "=", which drops the year and leaves the three fields.
    for (const QString& row : fields)
        rows << row.section(u'=', 1);
    EXPECT_TRUE(rows.contains(QStringLiteral("Newark, Essex|New Jersey|USA")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Boston, Suffolk, Middlesex|Massachusetts|USA")));
    EXPECT_TRUE(rows.contains(QStringLiteral("|Kent|England")));
    EXPECT_TRUE(rows.contains(QStringLiteral("London||England")));

    ManagedObjectContext* previous = first;
    // The second round exports what the first one read back. A place that shifts by a part on each
    // pass would show at the latest here.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString path = m_dir.filePath(QStringLiteral("places-%1.ged").arg(round));
        GedcomExporter exporter(path, previous);
        ASSERT_FALSE(exporter.exportGedcom());
        QStringList written = placeTexts(exporter.documentString());
        QStringList want = expected;
        // Both lists are sorted because the texts are tested here, not the order of the persons in
        // the file.
        written.sort();
        want.sort();
        EXPECT_EQ(written, want);
        ManagedObjectContext* back = readBack(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(placeFields(back), fields);
        previous = back;
    }
}

TEST_F(RoundTrip, TheOlderWrittenPlaceFormReadsIntoTheFieldsItCameFrom)
{
    const QString path = m_dir.filePath(QStringLiteral("old.ged"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // In this form an empty part stands between the place name and the state, so "Boston,
    // Suffolk,,Massachusetts,USA" must give the place "Boston, Suffolk" without a trailing comma.
    // "Paris,,," has neither state nor country. The last two records have no place name and repeat
    // the country in a line below PLAC; it must not be entered twice or moved into the place.
    out.write("0 HEAD\n1 CHAR UTF-8\n"
              "0 @I1@ INDI\n1 BIRT\n2 DATE 1801\n2 PLAC London,,,England\n"
              "0 @I2@ INDI\n1 BIRT\n2 DATE 1802\n2 PLAC Paris,,,\n"
              "0 @I3@ INDI\n1 BIRT\n2 DATE 1803\n2 PLAC Boston, Suffolk,,Massachusetts,USA\n"
              "0 @I4@ INDI\n1 BIRT\n2 DATE 1804\n2 PLAC ,,Bavaria,Germany\n3 _COU Germany\n"
              "0 @I5@ INDI\n1 BIRT\n2 DATE 1805\n2 PLAC ,,,England\n3 _COU England\n"
              "0 TRLR\n");
    out.close();
    ManagedObjectContext* back = readBack(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(placeFields(back), (QStringList{QStringLiteral("1801=London||England"), QStringLiteral("1802=Paris||"),
                                              QStringLiteral("1803=Boston, Suffolk|Massachusetts|USA"),
                                              QStringLiteral("1804=|Bavaria|Germany"), QStringLiteral("1805=||England")}));
}
