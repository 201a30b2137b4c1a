/*
 * Goes through the persons in name order and collects short findings about each one, such as a
 * high age at death or an early marriage. Every check is switched by its own option and adds to
 * one list of findings per person. A person gets a heading and a block only if that list has an
 * entry, so the page holds nothing for the others. Ages are worked out as fractional years,
 * compared with the limits and cut to whole years for the text.
 */
#include "reports/DistinctivePersonReportGenerator.h"

#include "reports/ReportRecords_p.h"
#include "reports/ReportSorting_p.h"

#include "foundation/Format.h"
#include "model/Date_Additions.h"
#include "objectstore/ManagedObject.h"

// Options (non-zero is on): "showWomanWithManyChildren", "showOldPersons", "showDiedYoungPersons",
// "showEarlyMarriages", "showLateMarriages", "showYoungParents", "showOldParents".

namespace {

const QString kTable = QStringLiteral("DistinctivePersonsReport");

// A missing key gives an invalid variant, which converts to 0, so each check is off unless it is
// asked for.
bool option(const QVariantMap& description, const char* key)
{
    return description.value(QLatin1String(key)).toInt() != 0;
}

} // namespace

QString DistinctivePersonReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return coreString(QStringLiteral("_DistinctivePersonReportTitle"), kTable);
}

QString DistinctivePersonReportGenerator::openPersonsContainer(const ManagedObject* person) const
{
    // The div opened here stays open for the findings; closePersonsContainer() has to follow to
    // close it.
    return QStringLiteral("<h2 contentEditable>%1</h2><div contentEditable>").arg(fullNameIncludingGenderIconForPerson(person));
}

QString DistinctivePersonReportGenerator::closePersonsContainer(const ManagedObject*) const
{
    return QStringLiteral("</div>");
}

std::optional<QString> DistinctivePersonReportGenerator::innerGeneratePageWithDescription(const QVariantMap& description)
{
    using namespace ReportRecords;
    qInfo("START FETCH");
    QList<ManagedObject*> persons = fetchAll(QStringLiteral("Person"));
    // The comparison below holds this collator by reference, so it has to outlive the sort.
    QCollator plain;
    ReportSorting::sortObjects(persons, {[&plain](const ManagedObject* a, const ManagedObject* b) {
                                   return ReportSorting::compareTexts(stringValue(a, QStringLiteral("cached_fullName")),
                                                                      stringValue(b, QStringLiteral("cached_fullName")), plain);
                               }});
    qInfo("END FETCH");
    if (persons.isEmpty())
        return std::nullopt;

    const bool manyChildren = option(description, "showWomanWithManyChildren");
    const bool oldPersons = option(description, "showOldPersons");
    const bool diedYoung = option(description, "showDiedYoungPersons");
    const bool earlyMarriages = option(description, "showEarlyMarriages");
    const bool lateMarriages = option(description, "showLateMarriages");
    const bool youngParents = option(description, "showYoungParents");
    const bool oldParents = option(description, "showOldParents");
    const int marriage = marriageEventType();

    QString html;
    for (ManagedObject* person : persons) {
        // May be invalid. The marriage check then takes 0 years, which its lower limit rejects,
        // and the parents check is left out.
        const QDateTime birth = birthDateAsDate(person);
        QStringList findings;
        // The key names a localized format that takes one whole number.
        auto finding = [&](const char* key, int value) {
            findings << Format::stringWithFormat(coreString(QLatin1String(key), kTable), value);
        };

        // Adds up the children of all families in which she is a parent, counting only child
        // relations of type 0. The finding needs at least four: two families with two children
        // each are enough, three children in all are not.
        if (manyChildren && person->value(QStringLiteral("isFemale")).toInt() != 0) {
            int children = 0;
            for (ManagedObject* family : familiesWithPersonAsParent(person)) {
                for (ManagedObject* relation : family->toMany(QStringLiteral("childRelations"))) {
                    if (relation->value(QStringLiteral("type")).toInt() == 0)
                        ++children;
                }
            }
            if (children > 3)
                finding("_DistinctivePersonReport_HadXChildren", children);
        }
        if (oldPersons || diedYoung) {
            bool capped = false;
            const double age = getPersonsAge(person, &capped);
            // Capped ages and living persons are left out, as is an age of 0.02 years (about seven
            // days) or less. The limits are 80 and over or below 10: 79.9 gives no finding, while
            // 9.5 counts as young and is shown as 9.
            if (!capped && !isLiving(person) && age > 0.02 && ((age >= 80 && oldPersons) || (age < 10 && diedYoung)))
                finding("_DistinctivePersonReport_DiedAtXAge", int(age));
        }
        if (earlyMarriages || lateMarriages) {
            // Each family is checked by itself, so a person who married early twice gets two
            // findings.
            for (ManagedObject* family : familiesWithPersonAsParent(person)) {
                const QDateTime date = dateValue(firstEventOfType(family, marriage), QStringLiteral("cached_dateAsDate"));
                if (!date.isValid())
                    continue;
                const double years = birth.isValid() ? DateAdditions::estimatedYearsAfterDate(birth, date) : 0.0;
                // Both limits are inclusive and tested before the fraction is cut: 17.9 years is
                // early and shown as 17, while 18.5 is neither early nor late.
                if (years > 0.02 && ((years <= 18 && earlyMarriages) || (years >= 40 && lateMarriages)))
                    finding("_DistinctivePersonReport_MarriedAtAgeX", int(years));
            }
        }
        if ((youngParents || oldParents) && birth.isValid()) {
            for (ManagedObject* family : familiesWithPersonAsChild(person)) {
                // Pairs each partner of the family with the text for that parent, so one loop
                // serves father and mother.
                const struct { const char* partner; const char* key; } parents[] = {
                    {"man", "_DistinctivePersonReport_FatherXYearsAtBirth"},
                    {"woman", "_DistinctivePersonReport_MotherXYearsAtBirth"}};
                for (const auto& parent : parents) {
                    ManagedObject* p = family->toOne(QLatin1String(parent.partner));
                    if (!p)
                        continue;
                    const QDateTime parentBirth = birthDateAsDate(p);
                    const double years = parentBirth.isValid() ? DateAdditions::estimatedYearsAfterDate(parentBirth, birth) : 0.0;
                    // Any positive difference counts here, so parents need not pass the 0.02 limit
                    // used above. A father aged 17.4 at the birth is a young parent and shown as
                    // 17; an unknown birth date gives 0 and no finding.
                    if (years > 0 && ((years <= 18 && youngParents) || (years >= 40 && oldParents)))
                        finding(parent.key, int(years));
                }
            }
        }
        if (!findings.isEmpty())
            html += openPersonsContainer(person) + findings.join(QStringLiteral("<br>")) + closePersonsContainer(person);
    }
    qInfo("END GENERATE");
    // Empty when no person had a finding, which also covers a description with all options off.
    if (html.isEmpty())
        return std::nullopt;
    return html;
}
