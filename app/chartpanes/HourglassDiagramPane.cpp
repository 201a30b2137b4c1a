/*
 * Configures the hourglass chart, which takes separate generation limits for parents and children
 * where the other person charts with a limit have a single one. The base class provides the chosen
 * person; this class adds layout, depth and relationship options and the defaults for them. The
 * static functions give the chart's name and icon without a pane having been made.
 */
#include "chartpanes/HourglassDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

HourglassDiagramPane::HourglassDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString HourglassDiagramPane::nibName() const
{
    return QStringLiteral("HourglassDiagramPane");
}

QString HourglassDiagramPane::generatorClass() const
{
    return QStringLiteral("HourglassDiagramGenerator");
}

DiagramGeneratorSettings HourglassDiagramPane::generatorSettings() const
{
    // Starts from the base's person entries and appends to that copy, so each call builds a fresh
    // list from the current settings.
    DiagramGeneratorSettings settings = personSettings();
    settings.append({QStringLiteral("setDirection"), intSetting("direction")});
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    settings.append({QStringLiteral("setBoxWidth"), intSetting("boxWidth")});
    // The two limits are independent: 2 and 5 are passed on as they are, and neither is derived
    // from the other.
    settings.append({QStringLiteral("setParentGenerations"), intSetting("parentGenerations")});
    settings.append({QStringLiteral("setChildGenerations"), intSetting("childGenerations")});
    settings.append({QStringLiteral("setOnlyEvaluateBloodRelationships"), boolSetting("onlyEvaluateBloodRelationships")});
    settings.append({QStringLiteral("setShowKinships"), boolSetting("showKinships")});
    settings.append({QStringLiteral("setShowParentsInLaw"), boolSetting("showParentsInLaw")});
    return settings;
}

QVariant HourglassDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    // Every key read in generatorSettings has an entry here. Blood relationships only is the one
    // switch that starts off; kinships and parents-in-law start on.
    static const QVariantMap defaults{
        {QStringLiteral("direction"), QVariant(3)},
        {QStringLiteral("xSpacing"), QVariant(50)},
        {QStringLiteral("ySpacing"), QVariant(30)},
        {QStringLiteral("boxWidth"), QVariant(240)},
        {QStringLiteral("parentGenerations"), QVariant(10)},
        {QStringLiteral("childGenerations"), QVariant(10)},
        {QStringLiteral("onlyEvaluateBloodRelationships"), QVariant(false)},
        {QStringLiteral("showKinships"), QVariant(true)},
        {QStringLiteral("showParentsInLaw"), QVariant(true)},
    };
    return defaults.value(key);
}

QString HourglassDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_HourglassDiagramPaneName"), QStringLiteral("Localizable"));
}

QString HourglassDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    // The chart name is looked up anew on each call and combined with the description by the base.
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage HourglassDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("HourglassDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
