/*
 * Describes the double ancestor chart to the shared pane code: which generator draws it, which
 * settings that generator gets, and the name and icon the chart is listed under. The instance
 * methods answer for an open pane, while the static ones need no pane and work from a description
 * at most. Each key read for the settings also has an entry in the default table, and the two must
 * stay in step.
 */
#include "chartpanes/DoubleAncestorDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

DoubleAncestorDiagramPane::DoubleAncestorDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString DoubleAncestorDiagramPane::nibName() const
{
    return QStringLiteral("DoubleAncestorDiagramPane");
}

QString DoubleAncestorDiagramPane::generatorClass() const
{
    return QStringLiteral("DoubleAncestorDiagramGenerator");
}

DiagramGeneratorSettings DoubleAncestorDiagramPane::generatorSettings() const
{
    // The person entries from the base come first, then the chart's own, each pairing a setter
    // name with its value.
    DiagramGeneratorSettings settings = personSettings();
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    settings.append({QStringLiteral("setBoxWidth"), intSetting("boxWidth")});
    settings.append({QStringLiteral("setGenerations"), intSetting("generations")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    return settings;
}

QVariant DoubleAncestorDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    static const QVariantMap defaults{
        {QStringLiteral("xSpacing"), QVariant(50)},
        {QStringLiteral("ySpacing"), QVariant(10)},
        {QStringLiteral("boxWidth"), QVariant(240)},
        {QStringLiteral("generations"), QVariant(10)},
        {QStringLiteral("showKinships"), QVariant(true)},
    };
    // A key outside the table yields an invalid QVariant, not an error.
    return defaults.value(key);
}

QString DoubleAncestorDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_DoubleAncestorDiagramPaneName"), QStringLiteral("Localizable"));
}

QString DoubleAncestorDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage DoubleAncestorDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("DoubleAncestorDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
