/*
 * Declares a person chart pane that adds no state to its base. The base keeps the chosen person,
 * and the overrides say which nib and generator class go with it.
 */
#pragma once

#include "chartpanes/BasePersonSelectDiagramFunctionPaneController.h"

#include <QImage>

// The family tree chart of the person picked in the list.
class TreeDiagramPane : public BasePersonSelectDiagramFunctionPaneController
{
    Q_OBJECT
public:
    explicit TreeDiagramPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] QString nibName() const override;
    [[nodiscard]] QString generatorClass() const override;
    [[nodiscard]] DiagramGeneratorSettings generatorSettings() const override;
    [[nodiscard]] QVariant chartDefaultValueForKey(const QString& key) const override;

    // Static like the two below, so name and icon can be had without making a pane.
    [[nodiscard]] static QString displayNameOfChart();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
};
