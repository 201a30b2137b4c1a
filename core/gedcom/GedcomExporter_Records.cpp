// The content of every exported record and of the substructures they share.
#include "gedcom/GedcomExporter.h"

#include "gedcom/GedcomExporter_p.h"

#include "gedcom/GedcomImporter.h"
#include "gedcom/GedcomKinds.h"

#include "model/Coordinate.h"
#include "model/DateParser.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/PersonFact.h"
#include "model/Place.h"
#include "model/ProgressWindowProtocol.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObject.h"
#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#endif

#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A person without a birth date: such children come first, as with the date comparison.
constexpr qint64 kNoBirth = std::numeric_limits<qint64>::min();

// Places whose lines are kept once made (about a hundred bytes each).
constexpr qsizetype kPlacesKept = 100000;

QString text(const ManagedObject* object, const QString& key)
{
    return object->value(key).toString();
}

bool isNull(const ManagedObject* object, const QString& key)
{
    return object->value(key).isNull();
}

// Sorted ascending by a date key; objects without a date come first.
template <class List>
void sortByDate(List& objects, const QString& key)
{
    if (objects.size() < 2)
        return;
    std::stable_sort(objects.begin(), objects.end(), [&key](const ManagedObject* a, const ManagedObject* b) {
        const QDateTime da = a->value(key).toDateTime();
        const QDateTime db = b->value(key).toDateTime();
        if (!da.isValid() || !db.isValid())
            return !da.isValid() && db.isValid();
        return da < db;
    });
}

QString withoutLeadingBlankLines(const QString& value)
{
    qsizetype start = 0;
    while (start < value.size() && (value[start] == u'\n' || value[start] == u'\r'))
        ++start;
    return value.mid(start);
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

} // namespace

// --- Relationships ---------------------------------------------------------------------------

QList<ManagedObject*> GedcomExporter::sourcesOf(const ManagedObject* object) const
{
    QList<ManagedObject*> sources;
    for (ManagedObject* relation : related(object, SourceRelations))
        if (ManagedObject* source = m_fields->source.object(relation))
            sources.append(source);
    return sources;
}

QList<ManagedObject*> GedcomExporter::mediaRelationsOf(const ManagedObject* object) const
{
    QList<ManagedObject*> relations = related(object, MediaRelations).toList();
    if (relations.size() > 1) {
        const GedcomExportField& order = m_fields->order;
        std::stable_sort(relations.begin(), relations.end(), [&order](const ManagedObject* a, const ManagedObject* b) {
            return order.value(a).toDouble() < order.value(b).toDouble();
        });
    }
    return relations;
}

QList<ManagedObject*> GedcomExporter::mediaOf(const ManagedObject* object) const
{
    QList<ManagedObject*> media;
    for (ManagedObject* relation : mediaRelationsOf(object))
        if (ManagedObject* base = m_fields->baseMedia.object(relation))
            media.append(base);
    return media;
}

GedcomExporter::Families GedcomExporter::familiesAsParent(const ManagedObject* person) const
{
    const Related asMan = related(person, FamiliesAsMan);
    Families families(asMan.begin(), asMan.end());
    for (ManagedObject* family : related(person, FamiliesAsWoman))
        if (!families.contains(family))
            families.append(family);
    return families;
}

GedcomExporter::Families GedcomExporter::familiesAsChild(const ManagedObject* person) const
{
    Families families;
    for (ManagedObject* relation : related(person, ChildRelationsOfChild)) {
        ManagedObject* family = nullptr;
        if (!childRelationEnds(relation, nullptr, &family))
            family = m_fields->family.object(relation);
        if (family && !families.contains(family))
            families.append(family);
    }
    return families;
}

// --- Dates -------------------------------------------------------------------------------------

namespace {

// One date as GEDCOM writes it ("29 MAY 1917", "MAR 1700/01", "@#DJULIAN@ 1700", "5 AUG 1100 B.C.").
const QString& gedcomSingleDatePattern()
{
    static const QString date = QStringLiteral(
        "(?:@#D[A-Z ]+@ )?(?:(?:\\d{1,2} )?(?:JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC|VEND|BRUM|FRIM|NIVO|PLUV|"
        "VENT|GERM|FLOR|PRAI|MESS|THER|FRUC|COMP|TSH|CSH|KSL|TVT|SHV|ADR|ADS|NSN|IYR|SVN|TMZ|AAV|ELL) )?\\d{1,4}(?:/\\d{2})?"
        "(?: B\\.C\\.)?");
    return date;
}

// Whether a date text is written as GEDCOM writes dates ("29 MAY 1917", "ABT 1829", "BET 1800 AND
// 1810", "FROM 1900 TO 1910", "INT 1900 (as told)", "(as told)", "1700/01", "@#DJULIAN@ 1700").
bool isGedcomDate(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:%1|(?:ABT|CAL|EST|BEF|AFT) %1|BET %1 AND %1|FROM %1(?: TO %1)?|TO %1|INT %1 \\(.*\\)|\\(.*\\))$")
            .arg(gedcomSingleDatePattern()));
    return form.match(text).hasMatch();
}

// The one date a GEDCOM date names, alone or qualified ("ABT 1829" names 1829); null for a range,
// a period or a phrase.
QString singleDateOf(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(?:(?:ABT|CAL|EST|BEF|AFT) )?(%1)$").arg(gedcomSingleDatePattern()));
    const QRegularExpressionMatch match = form.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

// GEDCOM's word for a prefix the date parser knows; empty for one GEDCOM has no word for.
QString gedcomDatePrefix(const QString& prefix)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("ABT"), QStringLiteral("ABT")},    {QStringLiteral("ABT."), QStringLiteral("ABT")},
        {QStringLiteral("ABOUT"), QStringLiteral("ABT")},  {QStringLiteral("CA"), QStringLiteral("ABT")},
        {QStringLiteral("CA."), QStringLiteral("ABT")},    {QStringLiteral("ca."), QStringLiteral("ABT")},
        {QStringLiteral("~"), QStringLiteral("ABT")},      {QStringLiteral("UM"), QStringLiteral("ABT")},
        {QStringLiteral("CAL"), QStringLiteral("CAL")},    {QStringLiteral("CAL."), QStringLiteral("CAL")},
        {QStringLiteral("EST"), QStringLiteral("EST")},    {QStringLiteral("EST."), QStringLiteral("EST")},
        {QStringLiteral("BEF"), QStringLiteral("BEF")},    {QStringLiteral("BEF."), QStringLiteral("BEF")},
        {QStringLiteral("BEFORE"), QStringLiteral("BEF")}, {QStringLiteral("VOR"), QStringLiteral("BEF")},
        {QStringLiteral("PRE"), QStringLiteral("BEF")},    {QStringLiteral("PRIOR TO"), QStringLiteral("BEF")},
        {QStringLiteral("BY"), QStringLiteral("BEF")},     {QStringLiteral("AFT"), QStringLiteral("AFT")},
        {QStringLiteral("AFT."), QStringLiteral("AFT")},   {QStringLiteral("AFTER"), QStringLiteral("AFT")},
        {QStringLiteral("NACH"), QStringLiteral("AFT")},
    };
    return words.value(prefix);
}

// Events GEDCOM 5.5.1 gives no value but Y: a description of them is their TYPE.
bool takesNoValue(const QString& tag)
{
    static const QSet<QString> tags = {
        QStringLiteral("BIRT"), QStringLiteral("CHR"),  QStringLiteral("DEAT"), QStringLiteral("BURI"), QStringLiteral("CREM"),
        QStringLiteral("ADOP"), QStringLiteral("BAPM"), QStringLiteral("BARM"), QStringLiteral("BASM"), QStringLiteral("BLES"),
        QStringLiteral("CHRA"), QStringLiteral("CONF"), QStringLiteral("FCOM"), QStringLiteral("ORDN"), QStringLiteral("NATU"),
        QStringLiteral("EMIG"), QStringLiteral("IMMI"), QStringLiteral("CENS"), QStringLiteral("PROB"), QStringLiteral("WILL"),
        QStringLiteral("GRAD"), QStringLiteral("RETI"), QStringLiteral("ANUL"), QStringLiteral("DIV"),  QStringLiteral("DIVF"),
        QStringLiteral("ENGA"), QStringLiteral("MARB"), QStringLiteral("MARC"), QStringLiteral("MARR"), QStringLiteral("MARL"),
        QStringLiteral("MARS"),
    };
    return tags.contains(tag);
}

// The spellings other programs write for GEDCOM's own words, which readers take as GEDCOM's: lower
// case, a period after ABT, BEF, AFT, EST, CAL, INT, BET, FROM or TO, BC, BCE or B.C.E. for B.C., and
// a dual year's second year in one digit ("1708/9"); in GEDCOM's form.
QString commonSpelling(const QString& date)
{
    static const QRegularExpression prefixWithPeriod(QStringLiteral("\\b(ABT|BEF|AFT|EST|CAL|INT|BET|FROM|TO|AND)\\."));
    static const QRegularExpression era(QStringLiteral("\\s*\\b(B\\.?C\\.?E\\.?|B\\.?C\\.?)(?=\\s|$)"));
    static const QRegularExpression oneDigitDual(QStringLiteral("\\b(\\d{3,4})/(\\d)\\b"));
    QString text = date.simplified().toUpper();
    text.replace(prefixWithPeriod, QStringLiteral("\\1"));
    text.replace(era, QStringLiteral(" B.C."));
    // Only a second year that follows the first is a dual year; GEDCOM writes it in two digits.
    for (QRegularExpressionMatch dual = oneDigitDual.match(text); dual.hasMatch(); dual = oneDigitDual.match(text, dual.capturedEnd())) {
        const int later = dual.capturedView(1).toInt() + 1;
        if (later % 10 == dual.capturedView(2).toInt())
            text.replace(dual.capturedStart(2), dual.capturedLength(2), QStringLiteral("%1").arg(later % 100, 2, 10, QLatin1Char('0')));
    }
    return text.simplified();
}

// The common spellings in GEDCOM's form, and GEDCOM 7's calendar words as GEDCOM 5.5.1 escapes.
QString standardSpelling(const QString& date)
{
    static const QRegularExpression calendar(QStringLiteral("(^|\\s)(GREGORIAN|JULIAN|HEBREW|FRENCH_R)(?=\\s)"));
    QString text = commonSpelling(date);
    for (QRegularExpressionMatch word = calendar.match(text); word.hasMatch(); word = calendar.match(text, word.capturedStart(2))) {
        const QString escape = word.captured(2) == QLatin1String("FRENCH_R") ? QStringLiteral("@#DFRENCH R@")
                                                                              : QStringLiteral("@#D%1@").arg(word.captured(2));
        text.replace(word.capturedStart(2), word.capturedLength(2), escape);
    }
    return text;
}

} // namespace

QString GedcomExporter::convertDateString(const QString& date) const
{
    return gedcomDateLine(date, m_convertDatesToGEDCOMStandard);
}

QString GedcomExporter::gedcomDateLine(const QString& date, bool convertDatesToGEDCOMStandard)
{
    if (date.isEmpty())
        return date;
    // Text that is no GEDCOM date leaves as a date phrase, whatever the choice: readers take
    // anything else for a broken date.
    const auto phrase = [](const QString& text) { return u'(' + text.trimmed() + u')'; };
    if (convertDatesToGEDCOMStandard) {
        const QString converted = gedcomDateOrText(date, true);
        return converted.isEmpty() || isGedcomDate(converted) ? converted : phrase(converted);
    }
    // As entered: the text itself, where GEDCOM readers read it; else as the phrase it is, after the
    // one date it names where it names one ("INT 03 APR 1890 (3.4.1890)"). Runs of blanks mean one,
    // as every reader of a line takes them.
    const QString text = date.simplified();
    if (isGedcomDate(text) || isGedcomDate(commonSpelling(text)))
        return text;
    const QString interpreted = singleDateOf(gedcomDateOrText(text, true));
    if (!interpreted.isEmpty())
        return QStringLiteral("INT ") + interpreted + u' ' + phrase(text);
    return phrase(text);
}

QString GedcomExporter::gedcomDateOrText(const QString& date, bool convertDatesToGEDCOMStandard)
{
    if (date.isEmpty())
        return date;
    const bool gedcomForm = isGedcomDate(date);
    if (gedcomForm && !convertDatesToGEDCOMStandard)
        return date;
    QString unchanged = date;
    if (!gedcomForm) {
        const QString standard = standardSpelling(date);
        if (isGedcomDate(standard))
            unchanged = standard;
    }
    // A double year ("8 MAR 1137/1138") names two years; one full date would lose one of them.
    static const QRegularExpression doubleYear(QStringLiteral("(\\d{3,4})/(\\d{1,4})\\b"));
    if (const QRegularExpressionMatch dual = doubleYear.match(unchanged); dual.hasMatch()) {
        // GEDCOM writes the second year with its last two digits ("1137/38").
        const int year = dual.capturedView(1).toInt();
        if (dual.capturedLength(2) == 4 && dual.capturedView(2).toInt() == year + 1)
            return unchanged.left(dual.capturedStart(2)) + QStringLiteral("%1").arg((year + 1) % 100, 2, 10, QLatin1Char('0'))
                   + unchanged.mid(dual.capturedEnd(2));
        return unchanged;
    }
    bool isBC = false;
    const QString prefix = DateParser::getPrefixFromDateString(date, &isBC);
    // A range or an era is more than one full date can say.
    if (isBC || DateParser::isDateRangePrefix(prefix))
        return unchanged;
    const QString word = prefix.isEmpty() ? QString() : gedcomDatePrefix(prefix);
    if (!prefix.isEmpty() && word.isEmpty())
        return unchanged;
    const QDateTime moment = DateParser::dateFromString(date, true);
    if (!moment.isValid())
        return unchanged;
    // English month names whatever the user's language, upper case as GEDCOM's month codes are:
    // other readers know only those.
    QString result = DateParser::stringFromDate(moment, QStringLiteral("dd MMM yyyy"), QLocale(QLocale::English)).toUpper();
    if (result.isEmpty())
        return unchanged;
    // The pattern's year has no era: a date before Christ says so after it, as GEDCOM writes it.
    if (DateParser::stringFromDate(moment, QStringLiteral("G"), QLocale(QLocale::English)) == QLatin1String("BC"))
        result += QStringLiteral(" B.C.");
    return word.isEmpty() ? result : word + u' ' + result;
}

namespace {

void appendTwoDigits(QString& out, int value)
{
    out += QChar(u'0' + (value / 10) % 10);
    out += QChar(u'0' + value % 10);
}

} // namespace

std::optional<qint64> GedcomExporter::localMSecs(const QDateTime& date)
{
    // The machine's zone is looked up once per run, and its offset once per span between two of
    // its transitions: the stamps of one database lie close together.
    if (!m_localZoneLoaded) {
        m_localZone = QTimeZone::systemTimeZone();
        m_localZoneLoaded = true;
    }
    if (!m_localZone.isValid())
        return std::nullopt;
    const qint64 msecs = date.toMSecsSinceEpoch();
    if (msecs < m_offsetFrom || msecs >= m_offsetUntil) {
        const QDateTime utc = date.toUTC();
        m_offset = m_localZone.offsetFromUtc(utc);
        const QTimeZone::OffsetData previous = m_localZone.previousTransition(utc.addMSecs(1));
        const QTimeZone::OffsetData next = m_localZone.nextTransition(utc);
        m_offsetFrom = previous.atUtc.isValid() ? previous.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        m_offsetUntil = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
    }
    // Wall-clock milliseconds of that moment, as if it were UTC.
    return msecs + qint64(m_offset) * 1000;
}

namespace {

// GEDCOM's month codes whatever the user's language: readers expect them in upper case.
constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Proleptic Gregorian date of a day counted from 1970-01-01.
void civilFromDays(qint64 days, qint64* year, int* month, int* day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    *day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    *month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

void appendTwoDigitBytes(QByteArray& out, qint64 value)
{
    out += char('0' + (value / 10) % 10);
    out += char('0' + value % 10);
}

} // namespace

void GedcomExporter::generateChangeAndCreationDateForObject(const ManagedObject* object, int atTagLevel)
{
    static const QString tags[] = {QStringLiteral("CHAN"), QStringLiteral("CREA")};
    const GedcomExportField* fields[] = {&m_fields->changeDate, &m_fields->creationDate};
    // Every record has these stamps: they are formatted here rather than through the date
    // parser's formatter, straight into the text.
    for (int k = 0; k < 2; ++k) {
        const QDateTime date = fields[k]->value(object).toDateTime();
        if (!date.isValid())
            continue;
        QDateTime wall;
        qint64 year = 0;
        int month = 0;
        int day = 0;
        qint64 msOfDay = 0;
        if (const std::optional<qint64> local = localMSecs(date)) {
            const qint64 days = *local >= 0 ? *local / 86400000 : -((-*local + 86399999) / 86400000);
            msOfDay = *local - days * 86400000;
            civilFromDays(days, &year, &month, &day);
        } else {
            wall = date.toLocalTime();
        }
        if (!wall.isValid() && year > 0 && year < 10000) {
            appendLevel(atTagLevel);
            appendAscii(tags[k]);
            m_text += "\r\n";
            appendLevel(atTagLevel + 1);
            m_text += "DATE ";
            appendTwoDigitBytes(m_text, day);
            m_text += ' ';
            m_text += kMonths[month - 1];
            m_text += ' ';
            appendTwoDigitBytes(m_text, year / 100);
            appendTwoDigitBytes(m_text, year % 100);
            m_text += "\r\n";
            appendLevel(atTagLevel + 2);
            m_text += "TIME ";
            const qint64 seconds = msOfDay / 1000;
            appendTwoDigitBytes(m_text, seconds / 3600);
            m_text += ':';
            appendTwoDigitBytes(m_text, seconds / 60 % 60);
            m_text += ':';
            appendTwoDigitBytes(m_text, seconds % 60);
            m_text += "\r\n";
            continue;
        }
        // Years outside 1 to 9999 and machines without a zone take the calendar's own way.
        if (!wall.isValid())
            wall = QDateTime::fromMSecsSinceEpoch(*localMSecs(date), Qt::UTC);
        const QDate dayOfWall = wall.date();
        QString dateText;
        dateText.reserve(11);
        appendTwoDigits(dateText, dayOfWall.day());
        dateText += u' ';
        dateText += QLatin1StringView(kMonths[dayOfWall.month() - 1]);
        dateText += u' ';
        if (dayOfWall.year() > 0 && dayOfWall.year() < 10000) {
            appendTwoDigits(dateText, dayOfWall.year() / 100);
            appendTwoDigits(dateText, dayOfWall.year() % 100);
        } else {
            dateText += QString::number(dayOfWall.year());
        }
        const QTime time = wall.time();
        QString timeText;
        timeText.reserve(8);
        appendTwoDigits(timeText, time.hour());
        timeText += u':';
        appendTwoDigits(timeText, time.minute());
        timeText += u':';
        appendTwoDigits(timeText, time.second());
        appendTagAtLevel(atTagLevel, tags[k]);
        appendTagAtLevel(atTagLevel + 1, QStringLiteral("DATE"), dateText);
        appendTagAtLevel(atTagLevel + 2, QStringLiteral("TIME"), timeText);
    }
}

// --- Pointers ----------------------------------------------------------------------------------

void GedcomExporter::generateSourceListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* relation : related(object, SourceRelations)) {
        const QString link = linkStringForSource(m_fields->source.object(relation));
        if (link.isEmpty())
            continue;
        appendLinkAtLevel(atTagLevel, QStringLiteral("SOUR"), link);
        // A citation nobody assessed has no QUAY: 0 would call it unreliable.
        if (const QVariant certainty = m_fields->certainty.value(relation); !certainty.isNull())
            appendTagAtLevel(atTagLevel + 1, QStringLiteral("QUAY"), QString::number(certainty.toInt()));
        const QString page = m_fields->page.text(relation);
        if (!page.isEmpty())
            appendTagAtLevel(atTagLevel + 1, QStringLiteral("PAGE"), withoutLineBreaks(page));
    }
}

void GedcomExporter::generateNoteListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* note : related(object, Notes)) {
        const QString link = linkStringForNote(note);
        if (!link.isEmpty())
            appendLinkAtLevel(atTagLevel, QStringLiteral("NOTE"), link);
    }
}

void GedcomExporter::generateMediaListForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* relation : mediaRelationsOf(object)) {
        const QString link = identifierForMedia(m_fields->baseMedia.object(relation));
        if (link.isEmpty())
            continue;
        appendLinkAtLevel(atTagLevel, QStringLiteral("OBJE"), link);
        ManagedObject* assignment = m_fields->mediaRelationAssignment.object(relation);
        if (assignment && assignment->entity() && assignment->entity()->name() == QLatin1String("MediaRelationAssignmentPicture")) {
            const QString rect = text(assignment, QStringLiteral("rectString"));
            if (!rect.isEmpty())
                appendTagAtLevel(atTagLevel + 1, QStringLiteral("RECT"), withoutLineBreaks(rect));
        }
    }
}

void GedcomExporter::generateLabelLinkForObject(const ManagedObject* object, int atTagLevel)
{
    for (ManagedObject* label : related(object, Labels)) {
        const QString link = linkStringForLabel(label);
        if (!link.isEmpty())
            appendLinkAtLevel(atTagLevel, QStringLiteral("LABL"), link);
    }
}

// --- Dependencies ------------------------------------------------------------------------------

bool GedcomExporter::isHidden(const ManagedObject* person) const
{
    if (!m_hideLivingPersonDetails)
        return false;
    // A person marked private is withheld like a living one.
    const auto* record = dynamic_cast<const Person*>(person);
    return record && (record->isLiving() || record->isPrivate());
}

void GedcomExporter::addContainerDependencies(const ManagedObject* object, bool withSources, bool withNotes, bool withMedia)
{
    if (withSources)
        for (ManagedObject* source : sourcesOf(object))
            addSourceToDependencies(source);
    if (withNotes)
        for (ManagedObject* note : related(object, Notes))
            // A note without text is no note to other programs: GEDCOM requires its text.
            if (!text(note, QStringLiteral("text")).trimmed().isEmpty() && !isCarriedNote(object, note))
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
    for (ManagedObject* event : related(person, Events))
        addContainerDependencies(event, true, true, true);
    for (ManagedObject* fact : related(person, Facts))
        addContainerDependencies(fact, true, true, true);
}

void GedcomExporter::addDependenciesToExportForFamily(const ManagedObject* family)
{
    addContainerDependencies(family, true, true, true);
    for (ManagedObject* event : related(family, Events))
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

// --- Values kept in notes ----------------------------------------------------------------------

const GedcomExporter::CarriedTitles& GedcomExporter::carriedTitles()
{
    if (!m_carriedTitles)
        m_carriedTitles = CarriedTitles{GedcomImporter::referenceNoteText(QStringLiteral("_Common_NameType"), QString()),
                                        GedcomImporter::referenceNoteText(QStringLiteral("_Common_Alias"), QString()),
                                        GedcomImporter::referenceNoteText(QStringLiteral("_Common_Restriction"), QString()),
                                        GedcomImporter::referenceNoteText(QStringLiteral("_Common_NameAsWritten"), QString()),
                                        GedcomImporter::referenceNoteText(QStringLiteral("_Common_GedcomStructure"), QString()),
                                        GedcomImporter::referenceNoteText(QStringLiteral("_Common_Age"), QString())};
    return *m_carriedTitles;
}

QString GedcomExporter::carriedNoteValue(const ManagedObject* record, const QString& prefix) const
{
    for (ManagedObject* note : related(record, Notes))
        if (const QString noteText = text(note, QStringLiteral("text")); noteText.startsWith(prefix))
            return noteText.size() == prefix.size() ? QStringLiteral("") : noteText.mid(prefix.size());
    return {};
}

bool GedcomExporter::isCarriedNote(const ManagedObject* owner, const ManagedObject* note)
{
    const QString noteText = text(note, QStringLiteral("text"));
    const CarriedTitles& titles = carriedTitles();
    if (noteText.startsWith(titles.gedcomStructure)
        && !GedcomKeptStructure::lines(QStringView(noteText).mid(titles.gedcomStructure.size())).empty())
        return true;
    if (noteText.startsWith(titles.age) && noteText.size() > titles.age.size() && !noteText.contains(u'\n')
        && dynamic_cast<const Event*>(owner))
        return true;
    const bool isPerson = dynamic_cast<const Person*>(owner);
    if (isPerson && noteText.startsWith(titles.nameType)) {
        if (noteText.startsWith(GedcomImporter::nameTypeNotePrefix(owner)))
            return true;
        for (ManagedObject* name : related(owner, AdditionalNames))
            if (noteText.startsWith(GedcomImporter::nameTypeNotePrefix(name)))
                return true;
        return false;
    }
    if (isPerson && noteText.startsWith(titles.alias))
        return aliasTarget(noteText.mid(titles.alias.size())) != nullptr;
    if (isPerson && noteText.startsWith(titles.nameAsWritten))
        return !nameAsWritten(owner).isEmpty();
    return noteText == titles.restriction + QLatin1String("confidential") && m_fields->isPrivate.value(owner).toBool();
}

QString GedcomExporter::nameTypeWord(const ManagedObject* person, const ManagedObject* name, int type)
{
    // The name's own prefix is made only for a person with such a note at all.
    if (!carriedNoteValue(person, carriedTitles().nameType).isNull())
        if (const QString word = carriedNoteValue(person, GedcomImporter::nameTypeNotePrefix(name)); !word.isEmpty())
            return withoutLineBreaks(word);
    // A further name of no particular kind is what a NAME without TYPE reads as.
    if (type == 256 || type == GedcomKinds::kOtherNameType)
        return {};
    // Kinds without a word (numbers of no kind) are written as they are stored.
    const QString word = GedcomKinds::wordForNameType(type);
    return word.isEmpty() ? QString::number(type) : word;
}

QString GedcomExporter::nameAsWritten(const ManagedObject* person)
{
    const QString line = withoutLineBreaks(carriedNoteValue(person, carriedTitles().nameAsWritten));
    if (line.isEmpty())
        return {};
    const QString last = withoutLineBreaks(m_fields->lastName.text(person)).trimmed();
    // The line still names the stored surname between its slashes (in one pair or in pairs one
    // after the other), or, without slashes, the person has no surname: the pieces below give the rest.
    const qsizetype open = line.indexOf(u'/');
    if (open < 0)
        return last.isEmpty() ? line : QString();
    QStringList surnames;
    for (qsizetype start = open; start >= 0 && start < line.size() && line[start] == u'/';) {
        const qsizetype end = line.indexOf(u'/', start + 1);
        // A slash without its pair: the surname runs to the end, unless a pair gave it already.
        if (end < 0) {
            if (surnames.isEmpty())
                surnames << line.mid(start + 1).trimmed();
            break;
        }
        surnames << line.mid(start + 1, end - start - 1).trimmed();
        start = end + 1;
        while (start < line.size() && line[start].isSpace())
            ++start;
    }
    // The surname prefix may stand with it there ("Jean /Le Brun/").
    const QString written = surnames.join(u' ').simplified();
    const QString middle = withoutLineBreaks(m_fields->nameMiddle.text(person)).trimmed();
    return written == last.simplified() || (!middle.isEmpty() && written == (middle + u' ' + last).simplified()) ? line : QString();
}

QString GedcomExporter::restriction(const ManagedObject* record)
{
    return carriedNoteValue(record, carriedTitles().restriction) == QLatin1String("confidential") ? QStringLiteral("confidential")
                                                                                                 : QStringLiteral("privacy");
}

ManagedObject* GedcomExporter::aliasTarget(const QString& name)
{
    if (!m_personsByName) {
        m_personsByName.emplace();
        for (ManagedObject* person : m_persons.objects) {
            const QString key = GedcomImporter::namePartsText(person);
            auto found = m_personsByName->find(key);
            if (found == m_personsByName->end())
                m_personsByName->insert(key, person);
            else
                *found = nullptr;
        }
    }
    return m_personsByName->value(name);
}

bool GedcomExporter::isWrittenAsNickname(const ManagedObject* person, const ManagedObject* event) const
{
    const Fields& f = *m_fields;
    static const int nickname = PersonEvent::eventTypeForKey(QStringLiteral("_PersonEvent_NickName"));
    if (f.type.value(event).toInt() != nickname || withoutLineBreaks(f.userDescription.text(event)).trimmed().isEmpty())
        return false;
    // The NAME line it goes under.
    if (f.firstName.text(person).isEmpty() && f.lastName.text(person).isEmpty())
        return false;
    for (const GedcomExportField* field : {&f.date, &f.agency, &f.address, &f.cause, &f.ldsTempleCode, &f.isPrivate})
        if (const QVariant value = field->value(event); !value.isNull() && !(value.typeId() == QMetaType::Bool && !value.toBool()))
            return false;
    if (f.assignedPlace.object(event))
        return false;
    for (const Relation relation : {SourceRelations, Notes, MediaRelations, Labels})
        if (related(event, relation).size() > 0)
            return false;
    return true;
}

// --- Persons -----------------------------------------------------------------------------------

void GedcomExporter::generatePersons()
{
    m_progressTimer.invalidate();
    for (qsizetype i = 0; i < m_persons.objects.size(); ++i) {
        generatePerson(m_persons.objects[i]);
        releaseWritten(m_persons.objects[i]);
        flushText(false);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Persons"), i, m_persons.objects.size(), true);
    }
    releaseLoaded();
}

void GedcomExporter::appendNameTagWithObject(const ManagedObject* object, int andType)
{
    const Fields& f = *m_fields;
    const QString first = withoutLineBreaks(f.firstName.text(object));
    const QString middle = withoutLineBreaks(f.nameMiddle.text(object));
    const QString last = withoutLineBreaks(f.lastName.text(object));
    QString name;
    // A surname prefix the surname begins with ("Le" of "Le Brun") is written there once.
    const bool prefixInSurname = !middle.isEmpty() && last.startsWith(middle + u' ');
    // A particle ("de", "van der") is the surname's prefix and stands with it between the slashes,
    // as GEDCOM writes it ("Jean /de Martin/"); a middle name stands with the given names.
    const bool particle = !prefixInSurname && GedcomKinds::isSurnameParticle(middle) && !last.isEmpty();
    const QString surname = particle ? middle + u' ' + last : last;
    // A blank before the surname's slash, as GEDCOM writes names ("Anna /Berg/").
    if (!first.isEmpty() && !last.isEmpty())
        name = middle.isEmpty() || prefixInSurname || particle ? first + QStringLiteral(" /") + surname + u'/'
                                                               : first + u' ' + middle + QStringLiteral(" /") + last + u'/';
    else if (!last.isEmpty())
        name = u'/' + surname + u'/';
    else if (!first.isEmpty())
        // Without a surname the name has slashes where the file gave them around nothing, or where
        // its own would read as one.
        name = first.contains(u'/') || !f.lastName.value(object).isNull() ? first + QStringLiteral(" //") : first;
    else
        return;
    // NAME cannot be continued: a name too long for its line is shortened there, and its parts
    // below keep it whole.
    const qsizetype room = kMaxLineLength - 7 - kLineEnd;
    if (encodedLength(QString(name).replace(u'@', QStringLiteral("@@"))) > room) {
        // Cut between words where it can be: the parts below then hold every word of the line, and
        // a reader takes the line for the shortened form of them, not for another name.
        const auto fitted = [this](const QString& part, qsizetype budget) {
            if (budget < 1)
                return QString();
            qsizetype end = pieceEnd(part, 0, budget);
            if (end < part.size() && !part[end].isSpace())
                if (const qsizetype blank = part.lastIndexOf(u' ', end - 1); blank > 0)
                    end = blank;
            return part.left(end).trimmed();
        };
        const QString shortSurname = fitted(surname, room - 2);
        const QString given =
            fitted(middle.isEmpty() || particle ? first : first + u' ' + middle, room - 3 - encodedLength(shortSurname));
        name = given.isEmpty() ? u'/' + shortSurname + u'/' : given + QStringLiteral(" /") + shortSurname + u'/';
    }
    const ManagedObject* person = andType == 256 ? object : m_fields->person.object(object);
    // The name as another program wrote it, where the database kept it: the pieces below hold
    // what the database made of it.
    if (andType == 256)
        if (const QString written = nameAsWritten(object);
            !written.isEmpty() && encodedLength(QString(written).replace(u'@', QStringLiteral("@@"))) <= room)
            name = written;
    appendTagAtLevel(1, QStringLiteral("NAME"), name);
    if (const QString word = person ? nameTypeWord(person, object, andType) : QString(); !word.isEmpty())
        appendTagAtLevel(2, QStringLiteral("TYPE"), word);
    else if (andType != 256 && andType != GedcomKinds::kOtherNameType)
        appendTagAtLevel(2, QStringLiteral("TYPE"), QString::number(andType));
    static const QString tags[] = {QStringLiteral("GIVN"), QStringLiteral("SURN"), QStringLiteral("SPFX"),
                                   QStringLiteral("NPFX"), QStringLiteral("NSFX")};
    const GedcomExportField* parts[] = {&f.firstName, &f.lastName, &f.nameMiddle, &f.namePrefix, &f.nameSuffix};
    for (int i = 0; i < 5; ++i) {
        const QVariant stored = parts[i]->value(object);
        if (stored.isNull())
            continue;
        const QString value = withoutLineBreaks(stored.toString());
        // An empty surname is the NAME line's empty slashes: GEDCOM has no empty SURN.
        if (i == 1 && value.isEmpty())
            continue;
        // In SURN a comma separates several surnames; a surname holding one stands whole between
        // the NAME line's slashes instead.
        if (i == 1 && value.contains(u',') && !value.contains(u'/') && !last.isEmpty())
            continue;
        // SURN is the surname without its prefix, which SPFX gives.
        if (i == 1 && prefixInSurname) {
            appendTagAtLevel(2, tags[i], value.mid(middle.size()).trimmed());
            continue;
        }
        appendTagAtLevel(2, tags[i], value);
    }
}

void GedcomExporter::generateNameAndSex(const ManagedObject* person)
{
    appendNameTagWithObject(person, 256);
    const bool hidden = isHidden(person);
    if (!hidden)
        for (ManagedObject* event : related(person, Events))
            if (isWrittenAsNickname(person, event))
                appendTagAtLevel(2, QStringLiteral("NICK"), withoutLineBreaks(m_fields->userDescription.text(event)).trimmed());
    // Unknown (nil) is GEDCOM's U: a file's "SEX U" comes back as written, never as a man.
    const QVariant female = m_fields->isFemale.value(person);
    appendTagAtLevel(1, QStringLiteral("SEX"), female.isNull() ? QStringLiteral("U") : female.toBool() ? QStringLiteral("F") : QStringLiteral("M"));
    for (ManagedObject* name : related(person, AdditionalNames))
        appendNameTagWithObject(name, m_fields->type.value(name).toInt());
    if (hidden)
        return;
    const QString aliasTitle = carriedTitles().alias;
    for (ManagedObject* note : related(person, Notes)) {
        const QString noteText = text(note, QStringLiteral("text"));
        if (!noteText.startsWith(aliasTitle))
            continue;
        if (const qsizetype position = m_persons.indexOf(aliasTarget(noteText.mid(aliasTitle.size()))); position >= 0)
            appendPointerAtLevel(1, QLatin1StringView("ALIA"), 'I', position);
    }
}

void GedcomExporter::generatePerson(ManagedObject* person)
{
    addDependenciesToExportForPerson(person);
    if (const qsizetype position = m_persons.indexOf(person); position >= 0) {
        m_text += "0 @I";
        appendNumber(position);
        m_text += "@ INDI\r\n";
        if (m_linksKnown) {
            if (m_births.empty())
                m_births.assign(size_t(m_persons.objects.size()), kNoBirth);
            const auto* record = dynamic_cast<const Person*>(person);
            const QDateTime birth = record ? record->birthDateAsDate() : QDateTime();
            m_births[size_t(position)] = birth.isValid() ? birth.toMSecsSinceEpoch() : kNoBirth;
        }
    } else {
        appendTagAtLevel(0, linkStringForPerson(person), QStringLiteral("INDI"));
    }
    generateNameAndSex(person);
    if (m_fields->isPrivate.value(person).toBool())
        appendTagAtLevel(1, QStringLiteral("RESN"), restriction(person));
    if (!isHidden(person)) {
        generateEvents(person, true);
        generatePersonFacts(person);
        generateSourceListForObject(person, 1);
        generateNoteListForObject(person, 1);
        generateMediaListForObject(person, 1);
        appendKeptStructures(person, 1);
    } else {
        generateSourceListForObject(person, 1);
    }
    generateChangeAndCreationDateForObject(person, 1);
    const QString familySearchID = m_fields->familySearchID.text(person);
    if (!familySearchID.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("_FID"), withoutLineBreaks(familySearchID));
        appendTagAtLevel(1, QStringLiteral("_FSV"), withoutLineBreaks(m_fields->familySearchVersion.text(person)));
    }
    generateLabelLinkForObject(person, 1);
    if (m_fields->isBookmarked.value(person).toBool())
        appendTagAtLevel(1, QStringLiteral("_BKM"));
    if (m_fields->isStartPerson.value(person).toBool())
        appendTagAtLevel(1, QStringLiteral("_STP"));
    generateFamilyReferencesForPerson(person, 1);
}

void GedcomExporter::generateFamilyReferencesForPerson(const ManagedObject* person, int atTagLevel)
{
    // Marriages in the order the database keeps them: the file's, or the order they were entered.
    for (ManagedObject* family : familiesAsParent(person))
        if (const qsizetype position = m_families.indexOf(family); position >= 0)
            appendPointerAtLevel(atTagLevel, QLatin1StringView("FAMS"), 'F', position);
    // The child's pedigree goes with its link to the family, as GEDCOM 5.5.1 has it; a step-child,
    // for which GEDCOM has no value, in a tag of our own.
    Families written;
    for (ManagedObject* relation : related(person, ChildRelationsOfChild)) {
        ManagedObject* family = nullptr;
        if (!childRelationEnds(relation, nullptr, &family))
            family = m_fields->family.object(relation);
        if (!family || written.contains(family))
            continue;
        written.append(family);
        const qsizetype position = m_families.indexOf(family);
        if (position < 0)
            continue;
        appendPointerAtLevel(atTagLevel, QLatin1StringView("FAMC"), 'F', position);
        const int type = m_fields->type.value(relation).toInt();
        if (type == 1)
            appendTagAtLevel(atTagLevel + 1, QStringLiteral("PEDI"), QStringLiteral("adopted"));
        else if (type == 2)
            appendTagAtLevel(atTagLevel + 1, QStringLiteral("_PEDI"), QStringLiteral("step"));
    }
}

// --- Events and facts --------------------------------------------------------------------------

void GedcomExporter::generateEvents(const ManagedObject* owner, bool personEvents)
{
    Fields& f = *m_fields;
    auto& eventTags = personEvents ? f.personEventTags : f.familyEventTags;
    for (ManagedObject* event : related(owner, Events)) {
        if (personEvents && !isHidden(owner) && isWrittenAsNickname(owner, event))
            continue;   // a NICK under the NAME
        const int type = f.type.value(event).toInt();
        auto known = eventTags.constFind(type);
        if (known == eventTags.cend()) {
            const QString key = personEvents ? PersonEvent::eventKeyForType(type) : FamilyEvent::eventKeyForType(type);
            const QString tag = personEvents ? PersonEvent::gedcomTagForEventKey(key) : FamilyEvent::gedcomTagForEventKey(key);
            // A kind GEDCOM 5.5.1 has no tag for is a generic event of that type.
            known = eventTags.insert(type, {tag, tag.isEmpty() ? QString() : GedcomKinds::typeForTag(tag)});
        }
        const QString& tag = known->tag;
        if (tag.isEmpty())
            continue;   // a kind without a tag cannot be written
        if (const QString& kind = known->kind; !kind.isEmpty()) {
            appendTagAtLevel(1, QStringLiteral("EVEN"), f.userDescription.text(event));
            appendTagAtLevel(2, QStringLiteral("TYPE"), kind);
        } else if (tag == QLatin1String("EVEN")) {
            // A generic event's description is its kind: GEDCOM keeps that in TYPE.
            appendTagAtLevel(1, tag);
            if (const QString kindText = withoutLineBreaks(f.userDescription.text(event)); !kindText.isEmpty())
                appendTagAtLevel(2, QStringLiteral("TYPE"), kindText);
        } else if (const QString description = f.userDescription.text(event);
                   description.isEmpty() || description == QLatin1String("Y") || !takesNoValue(tag)) {
            appendTagAtLevel(1, tag, description);
        } else {
            // An event GEDCOM gives no value keeps its description in TYPE. Without a date or a
            // place, Y says it took place, as the line alone would not.
            const bool detailed = !f.date.value(event).isNull() || f.assignedPlace.object(event);
            appendTagAtLevel(1, tag, detailed ? QString() : QStringLiteral("Y"));
            appendTagAtLevel(2, QStringLiteral("TYPE"), withoutLineBreaks(description));
        }
        if (m_fields->isPrivate.value(event).toBool())
            appendTagAtLevel(2, QStringLiteral("RESN"), restriction(event));
        if (const QVariant date = f.date.value(event); !date.isNull())
            appendTagAtLevel(2, QStringLiteral("DATE"), withoutLineBreaks(convertDateString(date.toString())));
        // A marriage's agency (the church) as much as a person event's.
        if (const QVariant agency = f.agency.value(event); !agency.isNull())
            appendTagAtLevel(2, QStringLiteral("AGNC"), agency.toString());
        static const QString tags[] = {QStringLiteral("ADDR"), QStringLiteral("CAUS"), QStringLiteral("TEMP")};
        const GedcomExportField* values[] = {&f.address, &f.cause, &f.ldsTempleCode};
        for (int i = 0; i < 3; ++i) {
            const QVariant value = values[i]->value(event);
            // An address's parts (city, postal code ...) go below it, with or without its text.
            const bool parts = i == 0 && hasKeptStructuresUnder(event, tags[0]);
            if (!value.isNull() || parts)
                appendTagAtLevel(2, tags[i], value.toString());
            if (parts)
                appendKeptStructuresUnder(event, tags[0], 2);
        }
        // The status depends on the record's class, its kind and its stored status alone.
        const std::pair<const EntityDescription*, qint64> statusKey{event->entity(),
                                                                    (qint64(type) << 32) | quint32(f.ldsStatus.value(event).toInt())};
        auto status = f.statusTags.constFind(statusKey);
        if (status == f.statusTags.cend()) {
            const auto* record = dynamic_cast<const Event*>(event);
            status = f.statusTags.insert(statusKey, record ? Event::gedcomTagForStatusKey(record->ldsStatusKey()) : QString());
        }
        if (!status->isEmpty())
            appendTagAtLevel(2, QStringLiteral("STAT"), *status);
        appendPlaceOfEvent(event);
        // A child's sealing names the family it was sealed to.
        // Which one the note the import made names; without it, the only family there is (a guess
        // among several would seal the child to the wrong parents).
        if (personEvents && tag == QLatin1String("SLGC")) {
            const Families families = familiesAsChild(owner);
            const ManagedObject* sealedTo = families.size() == 1 ? families.first() : nullptr;
            const QString title = GedcomImporter::referenceNoteText(QStringLiteral("_Common_SealedToParents"), QString());
            for (ManagedObject* note : related(event, Notes)) {
                const QString noteText = text(note, QStringLiteral("text"));
                if (!noteText.startsWith(title))
                    continue;
                for (ManagedObject* family : families)
                    if (noteText.mid(title.size()) == GedcomImporter::partnersOfFamily(family))
                        sealedTo = family;
            }
            if (const qsizetype position = sealedTo ? m_families.indexOf(sealedTo) : -1; position >= 0)
                appendPointerAtLevel(2, QLatin1StringView("FAMC"), 'F', position);
        }
        appendKeptStructures(event, 2);
        generateSourceListForObject(event, 2);
        generateNoteListForObject(event, 2);
        generateMediaListForObject(event, 2);
        generateLabelLinkForObject(event, 2);
        generateChangeAndCreationDateForObject(event, 2);
    }
}

void GedcomExporter::generatePersonFacts(const ManagedObject* person)
{
    for (ManagedObject* fact : related(person, Facts)) {
        const QString tag = PersonFact::gedcomTagForFactKey(PersonFact::factKeyForType(m_fields->type.value(fact).toInt()));
        if (tag.isEmpty())
            continue;
        if (tag == QLatin1String("PHON") || tag == QLatin1String("EMAI")) {
            // GEDCOM 5.5.1 has phone numbers and e-mail addresses only in an address structure:
            // each goes into a residence of its own, with the fact's citations, notes and media.
            appendTagAtLevel(1, QStringLiteral("RESI"));
            appendTagAtLevel(2, tag == QLatin1String("PHON") ? QStringLiteral("PHON") : QStringLiteral("EMAIL"),
                             withoutLineBreaks(m_fields->value.text(fact)));
        } else if (const QString type = GedcomKinds::typeForTag(tag); !type.isEmpty()) {
            appendTagAtLevel(1, QStringLiteral("FACT"), m_fields->value.text(fact));
            appendTagAtLevel(2, QStringLiteral("TYPE"), type);
        } else {
            appendTagAtLevel(1, tag, m_fields->value.text(fact));
        }
        appendKeptStructures(fact, 2);
        generateSourceListForObject(fact, 2);
        generateNoteListForObject(fact, 2);
        generateMediaListForObject(fact, 2);
        generateLabelLinkForObject(fact, 2);
    }
}

void GedcomExporter::appendPlaceOfEvent(const ManagedObject* event)
{
    const ManagedObject* place = m_fields->assignedPlace.object(event);
    const bool parts = hasKeptStructuresUnder(event, QStringLiteral("PLAC"));
    if (!place && !parts)
        return;
    if (parts) {
        // The form or spellings of this event's place text: its own lines, not the place's.
        const qsizetype before = m_text.size();
        generatePlaceStructureForEvent(event);
        if (m_text.size() == before)
            appendTagAtLevel(2, QStringLiteral("PLAC"));
        appendKeptStructuresUnder(event, QStringLiteral("PLAC"), 2);
        generateCoordinateForEvent(event);
        return;
    }
    // Many events share a place: its lines are made once and copied after that.
    if (const auto known = m_placeLines.constFind(place); known != m_placeLines.cend()) {
        m_text += *known;
        return;
    }
    const qsizetype start = m_text.size();
    generatePlaceStructureForEvent(event);
    generateCoordinateForEvent(event);
    // Bounded, so that a database of very many places keeps only the first of them.
    if (m_placeLines.size() < kPlacesKept)
        m_placeLines.insert(place, m_text.mid(start));
}

void GedcomExporter::generatePlaceStructureForEvent(const ManagedObject* event)
{
    ManagedObject* place = m_fields->assignedPlace.object(event);
    if (!place)
        return;
    // The text the user sees, parts from the smallest to the largest, which the import reads back
    // into the same place, state and country.
    const QString text = Place::textFromComponents(withoutLineBreaks(m_fields->place.text(place)),
                                                   withoutLineBreaks(m_fields->state.text(place)),
                                                   withoutLineBreaks(m_fields->country.text(place)));
    if (text.isEmpty())
        return;
    appendTagAtLevel(2, QStringLiteral("PLAC"), text);
    // The standard's coordinates, for other programs; the private block below stays for older
    // readers of our own.
    const auto* coordinate = dynamic_cast<const Coordinate*>(m_fields->coordinate.object(place));
    if (!coordinate)
        return;
    const auto given = [coordinate](const char* prefix) {
        for (const char* part : {"Degrees", "Minutes", "Seconds"})
            if (!coordinate->value(QLatin1String(prefix) + QLatin1String(part)).toString().trimmed().isEmpty())
                return true;
        return false;
    };
    if (!given("latitude") || !given("longitude"))
        return;
    const auto decimal = [coordinate](double value, QChar positive, QChar negative, const char* prefix) {
        // As written in the file it came from (its digits), else to a tenth of a metre.
        const int written = writtenDigits(coordinate, prefix);
        QString number = QString::number(std::abs(value), 'f', written > 0 ? written : 6);
        while (written < 1 && number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
        return (value < 0 ? negative : positive) + number;
    };
    appendTagAtLevel(3, QStringLiteral("MAP"));
    appendTagAtLevel(4, QStringLiteral("LATI"), decimal(coordinate->latitude(), u'N', u'S', "latitude"));
    appendTagAtLevel(4, QStringLiteral("LONG"), decimal(coordinate->longitude(), u'E', u'W', "longitude"));
}

int GedcomExporter::writtenDigits(const ManagedObject* coordinate, const char* prefix)
{
    // The import keeps a coordinate read from MAP with as many decimals in its seconds as the
    // degrees had; a whole number of seconds (typed, or from our own block) has none.
    const QString seconds = coordinate->value(QLatin1String(prefix) + QLatin1String("Seconds")).toString().trimmed();
    const qsizetype point = seconds.indexOf(u'.');
    return point < 0 ? 0 : int(seconds.size() - point - 1);
}

void GedcomExporter::generateCoordinateForEvent(const ManagedObject* event)
{
    ManagedObject* place = m_fields->assignedPlace.object(event);
    ManagedObject* coordinate = place ? m_fields->coordinate.object(place) : nullptr;
    if (!coordinate)
        return;
    // Coordinates that came as MAP go back as MAP alone.
    if (writtenDigits(coordinate, "latitude") > 0 || writtenDigits(coordinate, "longitude") > 0)
        return;
    appendTagAtLevel(2, QStringLiteral("_COR"));
    auto part = [this, coordinate](const QString& tag, const QString& key) {
        const QString value = withoutLineBreaks(text(coordinate, key));
        if (!value.isEmpty())
            appendTagAtLevel(3, tag, value);
    };
    part(QStringLiteral("_LAD"), QStringLiteral("longitudeDegrees"));
    part(QStringLiteral("_LAM"), QStringLiteral("longitudeMinutes"));
    part(QStringLiteral("_LAS"), QStringLiteral("longitudeSeconds"));
    if (coordinate->value(QStringLiteral("longitudeIsWest")).toBool())
        appendTagAtLevel(3, QStringLiteral("_LAN"), QStringLiteral("1"));
    part(QStringLiteral("_LOD"), QStringLiteral("latitudeDegrees"));
    part(QStringLiteral("_LOM"), QStringLiteral("latitudeMinutes"));
    part(QStringLiteral("_LOS"), QStringLiteral("latitudeSeconds"));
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
        releaseWritten(m_families.objects[i]);
        flushText(false);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Families"), i, m_families.objects.size(), true);
    }
    releaseLoaded();
}

void GedcomExporter::generateFamily(ManagedObject* family)
{
    addDependenciesToExportForFamily(family);
    if (const qsizetype position = m_families.indexOf(family); position >= 0) {
        m_text += "0 @F";
        appendNumber(position);
        m_text += "@ FAM\r\n";
    } else {
        appendTagAtLevel(0, linkStringForFamily(family), QStringLiteral("FAM"));
    }
    if (m_fields->isPrivate.value(family).toBool())
        appendTagAtLevel(1, QStringLiteral("RESN"), restriction(family));
    generateEvents(family, false);
    generateLinks(family);
    appendKeptStructures(family, 1);
    generateSourceListForObject(family, 1);
    generateNoteListForObject(family, 1);
    generateMediaListForObject(family, 1);
    generateLabelLinkForObject(family, 1);
    generateChangeAndCreationDateForObject(family, 1);
}

void GedcomExporter::generateLinks(const ManagedObject* family)
{
    if (const qsizetype man = m_persons.indexOf(m_fields->man.object(family)); man >= 0)
        appendPointerAtLevel(1, QLatin1StringView("HUSB"), 'I', man);
    if (const qsizetype woman = m_persons.indexOf(m_fields->woman.object(family)); woman >= 0)
        appendPointerAtLevel(1, QLatin1StringView("WIFE"), 'I', woman);
    const auto appendChild = [this](qsizetype child, const ManagedObject* relation) {
        appendPointerAtLevel(1, QLatin1StringView("CHIL"), 'I', child);
        // The pedigree goes with the child's FAMC link as GEDCOM 5.5.1 has it, and under CHIL too,
        // where older copies of this program read it.
        const int type = m_fields->type.value(relation).toInt();
        if (type == 1)
            appendTagAtLevel(2, QStringLiteral("PEDI"), QStringLiteral("Adopted"));
        else if (type == 2)
            appendTagAtLevel(2, QStringLiteral("PEDI"), QStringLiteral("Step"));
    };
    // Children in the order the family keeps them (the file's, or the order they were entered):
    // birth order where the dates give it, and the order of twins or undated children as well.
    for (const ManagedObject* relation : related(family, ChildRelationsOfFamily)) {
        ManagedObject* person = nullptr;
        if (!childRelationEnds(relation, &person, nullptr))
            person = m_fields->child.object(relation);
        if (const qsizetype child = m_persons.indexOf(person); child >= 0)
            appendChild(child, relation);
    }
}

// --- Sources -----------------------------------------------------------------------------------

void GedcomExporter::generateSources()
{
    m_progressTimer.invalidate();
    for (; m_sourcesWritten < m_sources.objects.size(); ++m_sourcesWritten) {
        generateSource(m_sources.objects[m_sourcesWritten]);
        flushText(false);
        progressText(QStringLiteral("_GedcomExport_ProgressText_Sources"), m_sourcesWritten, m_sources.objects.size(), true);
    }
}

void GedcomExporter::generateSource(ManagedObject* source)
{
    addDependenciesToExportForSource(source);
    appendTagAtLevel(0, linkStringForSource(source), QStringLiteral("SOUR"));
    static const QString values[][2] = {
        {QStringLiteral("TITL"), QStringLiteral("title")}, {QStringLiteral("ABBR"), QStringLiteral("abbreviation")}, {QStringLiteral("AUTH"), QStringLiteral("author")}, {QStringLiteral("PUBL"), QStringLiteral("publication")}};
    for (const auto& value : values) {
        const QString content = text(source, value[1]);
        if (!content.isEmpty())
            appendTagAtLevel(1, value[0], content);
    }
    // GEDCOM 5.5.1 keeps a source's date and agency in its DATA block: the date of the events
    // it records, and the agency that holds them.
    // The place of the records is the jurisdiction of those events. GEDCOM requires the kinds of
    // events recorded; the database does not keep them, so the generic event stands for them.
    const QString date = text(source, QStringLiteral("date"));
    const QString agency = text(source, QStringLiteral("agency"));
    const QString place = withoutLineBreaks(text(source, QStringLiteral("place")));
    if (!date.isEmpty() || !agency.isEmpty() || !place.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("DATA"));
        if (!date.isEmpty() || !place.isEmpty()) {
            appendTagAtLevel(2, QStringLiteral("EVEN"), QStringLiteral("EVEN"));
            if (!date.isEmpty())
                appendTagAtLevel(3, QStringLiteral("DATE"), withoutLineBreaks(convertDateString(date)));
            if (!place.isEmpty())
                appendTagAtLevel(3, QStringLiteral("PLAC"), place);
        }
        if (!agency.isEmpty())
            appendTagAtLevel(2, QStringLiteral("AGNC"), agency);
    }
    const QString number = text(source, QStringLiteral("referenceNumber"));
    const QString type = text(source, QStringLiteral("referenceType"));
    if (!number.isEmpty() || !type.isEmpty()) {
        appendTagAtLevel(1, QStringLiteral("REFN"), withoutLineBreaks(number));
        if (!type.isEmpty())
            appendTagAtLevel(2, QStringLiteral("TYPE"), withoutLineBreaks(type));
    }
    if (const QString body = withoutLeadingBlankLines(text(source, QStringLiteral("text"))); !body.isEmpty())
        appendTagAtLevel(1, QStringLiteral("TEXT"), body);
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
    // GEDCOM 5.5.1: every media record has a FILE (which may hold a web address) with its FORM,
    // and the title belongs under the FILE.
    const bool isLink = media->entity() && media->entity()->name() == QLatin1String("MediaURL");
    if (isLink) {
        appendTagAtLevel(1, QStringLiteral("FILE"), withoutLineBreaks(text(media, QStringLiteral("url"))));
        appendTagAtLevel(2, QStringLiteral("FORM"), QStringLiteral("URL"));
    } else {
        // The path from the GEDCOM file's folder to the file in the media folder beside it, so that
        // readers find it.
        const QString name = fileNameForMedia(media);
        appendTagAtLevel(1, QStringLiteral("FILE"), QFileInfo(basePathForMedia()).fileName() + u'/' + name);
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            appendTagAtLevel(2, QStringLiteral("FORM"), name.mid(dot + 1));
    }
    if (!isNull(media, QStringLiteral("title")))
        appendTagAtLevel(2, QStringLiteral("TITL"), text(media, QStringLiteral("title")));
    // Older copies of this program know a web address by a FORM beside the FILE, as GEDCOM 5.5
    // wrote it (which Gramps reads as well), not by the one under it.
    if (isLink)
        appendTagAtLevel(1, QStringLiteral("FORM"), QStringLiteral("URL"));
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
        releaseWritten(m_notes.objects[i]);
        flushText(false);
        if (i % 100 == 0)
            progressText(QStringLiteral("_GedcomExport_ProgressText_Notes"), i, m_notes.objects.size(), false);
    }
    releaseLoaded();
}

void GedcomExporter::generateNote(ManagedObject* note)
{
    // The text starts on the record's own line, as readers show a note's first line; blank lines
    // before it would leave that line empty. Its "@" signs are doubled there as anywhere; only an
    // "@" before a blank or the line's end sends the text below, since strict readers take the
    // record line up to such a sign for its identifier.
    static const QRegularExpression atBeforeBlank(QStringLiteral("@(\\s|$)"));
    const QString body = withoutLeadingBlankLines(text(note, QStringLiteral("text")));
    appendValueLines(0, linkStringForNote(note), u"NOTE", body, atBeforeBlank.match(body.section(u'\n', 0, 0)).hasMatch());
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
    if (const QString title = text(label, QStringLiteral("title")); !title.isEmpty())
        appendTagAtLevel(1, QStringLiteral("TITL"), withoutLineBreaks(title));
#ifdef GENORRA_HAVE_VANTORO
    const QColor color = VTColorsHelper::plattformColorFromString(text(label, QStringLiteral("colorComponentsString")));
    if (color.isValid())
        appendTagAtLevel(1, QStringLiteral("COLR"), VTColorsHelper::stringFromPlattformColor(color));
#endif
}
