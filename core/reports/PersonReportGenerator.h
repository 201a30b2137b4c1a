#pragma once

#include "reports/BaseReportGenerator.h"

class Person;

// The sheet of one person: names (with pictures beside them), then, each when switched on and in
// this order, events, facts, parents, partners, notes, sources, narrative, ancestors, descendants,
// kinship and the historical events of the person's lifetime. A section that is on always writes
// its heading.
//
// "showHourglassDiagram" puts the person's hourglass chart first, as a PNG picture.
class PersonReportGenerator : public BaseReportGenerator
{
public:
    using BaseReportGenerator::BaseReportGenerator;

    [[nodiscard]] QString titleStringWithDescription(const QVariantMap& description) override;
    [[nodiscard]] std::optional<QString> innerGeneratePageWithDescription(const QVariantMap& description) override;

    [[nodiscard]] QString contentForNamePaneWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForMediaPaneWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForEventsWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForFactsWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForParentsPaneWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForPartnersPaneWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForNotesWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForSourcesWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForNarrativeWithDescription(const QVariantMap& description);
    [[nodiscard]] QString contentForHistoryWithDescription(const QVariantMap& description);
    // Diagrams
    [[nodiscard]] QString contentForHourglassDiagramWithDescription(const QVariantMap& description);

    // TextBasedAncestors: depth first, father's line before mother's; the person itself has no row.
    [[nodiscard]] QString contentForAncestorsWithDescription(const QVariantMap& description);
    void appendAncestorsToString(QString& html, const Person* forPerson, int atLevel, int toLevel) const;
    // TextBasedDescendants: children by birth, each followed by its own descendants.
    [[nodiscard]] QString contentForDescendantsWithDescription(const QVariantMap& description);
    void appendDescendantsToString(QString& html, const Person* forPerson, int atLevel, int toLevel) const;

    // Kinship: the relatives the kinship analyser finds on every line to "kinshipReportDepth".
    [[nodiscard]] QString contentForKinshipWithDescription(const QVariantMap& description);

    [[nodiscard]] static QString personReportString(const QString& key);

private:
    [[nodiscard]] static const Person* personOf(const QVariantMap& description);
    [[nodiscard]] static QString heading(const QString& key);
    void appendGenerationRow(QString& html, const Person* person, int level) const;
    // The generation table around `rows`.
    [[nodiscard]] static QString generationTable(const QString& rows);
};
