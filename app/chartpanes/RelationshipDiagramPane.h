#pragma once

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"

#include <QImage>

// The relationship chart between a start and a target person, each picked in a list of its own
// ("startPersonObject", "targetPersonObject").
class RelationshipDiagramPane : public BasePersonSelectDiagramFunctionPaneController
{
    Q_OBJECT
public:
    explicit RelationshipDiagramPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString generatorClass() const override;
    [[nodiscard]] DiagramGeneratorSettings generatorSettings() const override;
    [[nodiscard]] QVariant chartDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    [[nodiscard]] static QString displayNameOfChart();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QObject* startPersonList() const;
    [[nodiscard]] QObject* targetPersonList() const;
    // The lists' selections; without the lists the pane attributes, else the start person and the
    // last person of the database.
    [[nodiscard]] Person* startPerson() const;
    [[nodiscard]] Person* targetPerson() const;
    // The person with the highest key, fetched alone.
    [[nodiscard]] static Person* lastPersonInContext(ManagedObjectContext* context);

    // The single-person operations of the base do not apply.
    [[nodiscard]] QObject* personList() const { return nullptr; }
    [[nodiscard]] Person* selectedPerson() const { return nullptr; }
    void setSelectedPerson(Person*) {}

    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* personList) override;
    void personListDidSelectPerson(Person* person) override;
    // Only with both persons chosen or neither: one alone keeps the old chart.
    void rebuild() override;
    // What the user is asked to do while a person is missing; empty with both chosen.
    [[nodiscard]] QString choosePersonsHint() const;
    [[nodiscard]] QVariant objectToObserveForDisplayNameChange() override { return {}; }
};
