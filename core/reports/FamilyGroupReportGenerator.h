#pragma once

#include "reports/BaseReportGenerator.h"

class ChildRelation;
class Family;
class Person;

// The family group sheet: the husband with the family's events merged into his own, the wife, and
// every child numbered by birth with the child's partners.
//
// Options: "familyObject"; "showParents", "showFacts", "showPictures"; "enabledEventsIdentifiers"
// (event keys; absent: all); "showHourglassDiagram" adds the hourglass chart of the family's
// representative person, as a PNG picture.
class FamilyGroupReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString contentForPerson(const Person* person, bool showFamilyEvents, bool includeParents,
                                           bool includePartners, const QVariantMap& description);
    [[nodiscard]] QString contentForChildRelation(const ChildRelation* relation, const QVariantMap& description);
    [[nodiscard]] QString contentForChildRelations(const QList<ChildRelation*>& relations, const QVariantMap& description);
    [[nodiscard]] QString contentForParent(const Person* person, const QString& withHeadline, bool showFamilyEvents,
                                           const QVariantMap& description);
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;
    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    // Diagrams
    [[nodiscard]] QString contentForHourglassDiagramWithDescription(const QVariantMap& description);

    // "_Common_..." texts: the shared table, else this report's own.
    [[nodiscard]] static QString commonString(const QString& key);

private:
    [[nodiscard]] QString relativeRow(const QString& label, const Person* relative) const;

    // The family of the page being made; its events join the husband's.
    const Family* m_family = nullptr;
};
