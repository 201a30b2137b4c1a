/*
 * Supplies what sets the fan chart apart from the other person charts: its generator, its settings
 * with their defaults, and its listed name and icon. Selecting the person is left to the base
 * class, whose personSettings start the settings list. A new setting needs a setter entry in that
 * list and a default under the same key.
 */
#include "chartpanes/FanDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

FanDiagramPane::FanDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString FanDiagramPane::nibName() const
{
    return QStringLiteral("FanDiagramPane");
}

QString FanDiagramPane::generatorClass() const
{
    return QStringLiteral("FanDiagramGenerator");
}

DiagramGeneratorSettings FanDiagramPane::generatorSettings() const
{
    DiagramGeneratorSettings settings = personSettings();
    settings.append({QStringLiteral("setMode"), intSetting("mode")});
    // The start angle and both element spacings go through truncatedSetting, unlike the mode,
    // generations and element height, which use intSetting.
    settings.append({QStringLiteral("setStartAngle"), truncatedSetting("startAngle")});
    settings.append({QStringLiteral("setGenerations"), intSetting("generations")});
    settings.append({QStringLiteral("setElementHeight"), intSetting("elementHeight")});
    settings.append({QStringLiteral("setElementHeightSpacing"), truncatedSetting("elementHeightSpacing")});
    settings.append({QStringLiteral("setElementWidthSpacing"), truncatedSetting("elementWidthSpacing")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    return settings;
}

QVariant FanDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    // Built on the first call and shared by all fan panes afterwards, so it holds nothing that
    // depends on one pane.
    static const QVariantMap defaults{
        {QStringLiteral("mode"), QVariant(0)},
        {QStringLiteral("startAngle"), QVariant(0)},
        {QStringLiteral("generations"), QVariant(10)},
        {QStringLiteral("elementHeight"), QVariant(100)},
        {QStringLiteral("elementHeightSpacing"), QVariant(0)},
        {QStringLiteral("elementWidthSpacing"), QVariant(0)},
        {QStringLiteral("showKinships"), QVariant(true)},
    };
    return defaults.value(key);
}

QString FanDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_FanDiagramPaneName"), QStringLiteral("Localizable"));
}

QString FanDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    // The base adds what the description contributes; only the chart's own name is decided here.
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage FanDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("FanDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
