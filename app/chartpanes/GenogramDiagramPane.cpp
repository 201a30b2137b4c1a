/*
 * Configures the genogram chart on top of the shared person chart pane, with the generation count
 * and the two spacings as its only settings of its own. The generator is named by a string, and so
 * are its setters, so the compiler does not catch a misspelt name.
 */
#include "chartpanes/GenogramDiagramPane.h"

#include "panes/AppImages.h"

#include "foundation/StringTables.h"

GenogramDiagramPane::GenogramDiagramPane(const FunctionPaneDescriptionPtr& description)
    : BasePersonSelectDiagramFunctionPaneController(description)
{
}

QString GenogramDiagramPane::nibName() const
{
    return QStringLiteral("GenogramDiagramPane");
}

QString GenogramDiagramPane::generatorClass() const
{
    return QStringLiteral("GenogramDiagramGenerator");
}

DiagramGeneratorSettings GenogramDiagramPane::generatorSettings() const
{
    DiagramGeneratorSettings settings = personSettings();
    // The keys here must match those in chartDefaultValueForKey, which has an entry for each of
    // the three.
    settings.append({QStringLiteral("setGenerations"), intSetting("generations")});
    settings.append({QStringLiteral("setXSpacing"), intSetting("xSpacing")});
    settings.append({QStringLiteral("setYSpacing"), intSetting("ySpacing")});
    return settings;
}

QVariant GenogramDiagramPane::chartDefaultValueForKey(const QString& key) const
{
    static const QVariantMap defaults{
        {QStringLiteral("generations"), QVariant(10)},
        {QStringLiteral("xSpacing"), QVariant(20)},
        {QStringLiteral("ySpacing"), QVariant(50)},
    };
    // Keys not listed above give an invalid QVariant.
    return defaults.value(key);
}

QString GenogramDiagramPane::displayNameOfChart()
{
    return StringTables::localizedString(QStringLiteral("_TopLevelList_GenogramDiagramPaneName"), QStringLiteral("Localizable"));
}

QString GenogramDiagramPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return displayNameWithChartName(displayNameOfChart(), description);
}

QImage GenogramDiagramPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // The description is not consulted, so every genogram pane asks for the same icon.
    return AppImages::iconNamed(QStringLiteral("GenogramDiagramListIcon.png")).pixmap(QSize(32, 32)).toImage();
}
