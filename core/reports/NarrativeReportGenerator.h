#pragma once

#include "reports/BaseReportGenerator.h"

class ChildRelation;
class Event;
class Family;
class Person;

// The life of one person told as prose: birth with parents and siblings, christening, residences,
// marriages with partner and children, the parents' deaths, the person's own death and burial, and
// the children of families without a marriage. Each sentence is a template of the "NarrativeReport"
// table, chosen by event kind, gender and what is known.
//
// Options: "personObject"; "dontUseHTML" for plain text (names without markup or references,
// paragraphs separated by two carriage returns).
class NarrativeReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

    // Generate
    [[nodiscard]] QString personName(const Person* person);
    [[nodiscard]] QString personNameWithBirthDate(const Person* person);
    [[nodiscard]] QString enumeratedStringFromChildRelations(const QList<ChildRelation*>& relations);
    void appendStringToStringWithWhitespace(const QString& piece, QString& text) const;
    void appendStringToString(const QString& piece, QString& text) const;
    void appendLineBreak(QString& text) const;
    [[nodiscard]] QString stringForChildsInFamily(const Family* family, const Person* forPerson);
    [[nodiscard]] QString stringForParentFamily(const Family* family, const Person* forPerson);
    [[nodiscard]] QString stringForAllFamiliesAsChild(const QList<Family*>& families, const Person* forPerson);
    [[nodiscard]] QString stringForBirthEvent(const Event* event, const Person* forPerson);
    [[nodiscard]] QString stringForChristeningEvent(const Event* event, const Person* forPerson);
    [[nodiscard]] QString stringForBurialEvent(const Event* event, const Person* forPerson);
    [[nodiscard]] QString stringForMarriageEvent(const Event* event, const Person* forPerson);
    [[nodiscard]] QString generateStoryStringForPerson(const Person* person);
    [[nodiscard]] QString stringForDeathEvent(const Event* event, const Person* forPerson);
    // Empty when the parent's death is undated or came after the person's own death.
    [[nodiscard]] QString stringForDeathEvent(const Event* event, const Person* ofParentPerson, const Person* ofPerson);
    [[nodiscard]] QString stringForResidenceEvent(const Event* event, const Person* forPerson);

private:
    [[nodiscard]] bool usesHTML() const;
    // Database text as it enters the story: escaped in HTML mode, bare otherwise.
    [[nodiscard]] QString text(const QString& value) const;
    [[nodiscard]] QString references(const ManagedObject* record);
    [[nodiscard]] QString sentence(const QString& key, const QVariantList& arguments) const;
    [[nodiscard]] QString christeningOrBurial(const Event* event, const Person* person, const QString& kind);

    QVariantMap m_reportDescription;
};
