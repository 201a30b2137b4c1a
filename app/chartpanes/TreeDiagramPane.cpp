/*
 * Ties a person-based chart pane to the tree generator. The nib and the generator are given by
 * name, and the person picked through the base class is the one thing the generator is told.
 */
#include "chartpanes/TreeDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

TreeDiagramPane::TreeDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString TreeDiagramPane::nibName() const
{
    return QStringLiteral("TreeDiagramPane");
}

QString TreeDiagramPane::generatorClass() const
{
    return QStringLiteral("TreeDiagramGenerator");
}

DiagramGeneratorSettings TreeDiagramPane::generatorSettings() const
{
    // An entry added here also changes what the settings test expects, which is a single
    // setPerson.
    DiagramGeneratorSettings settings = personSettings();

    return settings;
}

QVariant TreeDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    // No options of its own.
    Q_UNUSED(key);
    // An invalid QVariant means there is no default, whatever the key.
    return {};
}

QString TreeDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_TreeDiagramPaneName"), QStringLiteral("Localizable"));
}

QString TreeDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage TreeDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // QIcon treats the size as an upper bound, so a smaller icon is not scaled up to 32.
    return AppImages::iconNamed(QStringLiteral("TreeDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
