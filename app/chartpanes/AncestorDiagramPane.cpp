#include "chartpanes/AncestorDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

AncestorDiagramPane::AncestorDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString AncestorDiagramPane::nibName() const
{
    return QStringLiteral("AncestorDiagramPane");
}

QString AncestorDiagramPane::generatorClass() const
{
    return QStringLiteral("AncestorDiagramGenerator");
}

DiagramGeneratorSettings AncestorDiagramPane::generatorSettings() const
{
    DiagramGeneratorSettings settings = personSettings();
    settings.append({QStringLiteral("setDirection"), intSetting("direction")});
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    settings.append({QStringLiteral("setBoxWidth"), intSetting("boxWidth")});
    settings.append({QStringLiteral("setGenerations"), intSetting("generations")});
    settings.append({QStringLiteral("setOnlyEvaluateBloodRelationships"), boolSetting("onlyEvaluateBloodRelationships")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    settings.append({QStringLiteral("setShowPartners"), boolSetting("showPartners")});
    return settings;
}

QVariant AncestorDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    static const QVariantMap defaults{
        {QStringLiteral("direction"), QVariant(0)},
        {QStringLiteral("xSpacing"), QVariant(50)},
        {QStringLiteral("ySpacing"), QVariant(10)},
        {QStringLiteral("boxWidth"), QVariant(240)},
        {QStringLiteral("generations"), QVariant(10)},
        {QStringLiteral("onlyEvaluateBloodRelationships"), QVariant(false)},
        {QStringLiteral("showKinships"), QVariant(true)},
        {QStringLiteral("showPartners"), QVariant(true)},
    };
    return defaults.value(key);
}

QString AncestorDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_AncestorDiagramPaneName"), QStringLiteral("Localizable"));
}

QString AncestorDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage AncestorDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("AncestorDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
