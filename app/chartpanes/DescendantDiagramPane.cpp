/*
 * Describes the descendant chart to the shared person chart controller: which interface file and
 * generator it uses, which options go to the generator, and what their defaults are. The base
 * class supplies the person settings and the reading of stored options. The names returned here
 * must match those under which the interface file, the generator and its setters are registered.
 */
#include "chartpanes/DescendantDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

DescendantDiagramPane::DescendantDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString DescendantDiagramPane::nibName() const
{
    return QStringLiteral("DescendantDiagramPane");
}

QString DescendantDiagramPane::generatorClass() const
{
    return QStringLiteral("DescendantDiagramGenerator");
}

DiagramGeneratorSettings DescendantDiagramPane::generatorSettings() const
{
    // Starts with the person settings and appends the options. Each pair joins a setter name of
    // the generator's table to the key of the stored option; a setter name missing from that table
    // would be ignored.
    DiagramGeneratorSettings settings = personSettings();
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    settings.append({QStringLiteral("setBoxWidth"), intSetting("boxWidth")});
    settings.append({QStringLiteral("setGenerations"), intSetting("generations")});
    settings.append({QStringLiteral("setDirection"), intSetting("direction")});
    settings.append({QStringLiteral("setOnlyEvaluateBloodRelationships"), boolSetting("onlyEvaluateBloodRelationships")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    return settings;
}

QVariant DescendantDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    // Built once and shared by all panes of this class. The keys are those read in
    // generatorSettings(), so a new option needs an entry in both places; an unknown key gives an
    // invalid QVariant.
    static const QVariantMap defaults{
        {QStringLiteral("xSpacing"), QVariant(50)},
        {QStringLiteral("ySpacing"), QVariant(10)},
        {QStringLiteral("boxWidth"), QVariant(240)},
        {QStringLiteral("generations"), QVariant(10)},
        {QStringLiteral("direction"), QVariant(0)},
        {QStringLiteral("onlyEvaluateBloodRelationships"), QVariant(false)},
        {QStringLiteral("showKinships"), QVariant(true)},
    };
    return defaults.value(key);
}

QString DescendantDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_DescendantDiagramPaneName"), QStringLiteral("Localizable"));
}

QString DescendantDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage DescendantDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // The icon is rendered at 32 by 32 and turned into a QImage, as the return type asks.
    return AppImages::iconNamed(QStringLiteral("DescendantDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
