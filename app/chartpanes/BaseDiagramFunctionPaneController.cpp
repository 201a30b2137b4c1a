#include "chartpanes/BaseDiagramFunctionPaneController.h"

#include "chartpanes/ChartSavePanel.h"

#include "chartpanes/DiagramBitmapRenderer_SaveAsPNG.h"
#include "chartpanes/DiagramPrinter.h"
#include "chartpanes/DiagramView.h"
#include "chartpanes/DiagramViewGeometry.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/EventSelectorView.h"
#include "shell/MyDocument.h"

#include "charts/BaseDiagramGenerator.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/SavedChart_ArchiveAndThumbnail.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QShortcut>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

QString localized(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

BaseDiagramFunctionPaneController::DiagramEditorHook& editorHook()
{
    static BaseDiagramFunctionPaneController::DiagramEditorHook hook;
    return hook;
}

} // namespace

void BaseDiagramFunctionPaneController::setDiagramEditorHook(DiagramEditorHook hook)
{
    editorHook() = std::move(hook);
}

const BaseDiagramFunctionPaneController::DiagramEditorHook& BaseDiagramFunctionPaneController::diagramEditorHook()
{
    return editorHook();
}

BaseDiagramFunctionPaneController::BaseDiagramFunctionPaneController(const FunctionPaneDescriptionPtr& description)
    : BaseOptionsAndFontsFunctionPaneController(description)
{
    // The generator is made in the first rebuild (a constructor cannot reach the subclass's
    // generatorClass); the container exists from the start.
    m_objectsContainer = std::make_shared<DiagramObjectsContainer>();
    m_printInfoToken = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("PrintInfoChanged"), nullptr, [this](const Notification&) { printInfoChanged(); });
}

BaseDiagramFunctionPaneController::~BaseDiagramFunctionPaneController()
{
    tearDownDiagram();
}

void BaseDiagramFunctionPaneController::tearDownDiagram()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    removeDiagramObjectsConfigurationViews();
    if (DiagramView* view = diagramView()) {
        view->setDelegate(nullptr);
        view->setObjectsContainer(nullptr);
    }
    m_printInfoToken = ObserverToken();
    m_printer.reset();
}

// ---- Hooks ----

DiagramGeneratorSettings BaseDiagramFunctionPaneController::generatorSettings() const
{
    DiagramGeneratorSettings settings;
    if (EventSelectorView* events = eventSelectorView()) {
        QStringList keys(events->enabledEventsIdentifiers().begin(), events->enabledEventsIdentifiers().end());
        keys.sort();
        settings.append({QStringLiteral("setEnabledEventIdentifiers"), keys});
    }
    return settings;
}

void BaseDiagramFunctionPaneController::setPropertiesForGenerator(BaseDiagramGenerator* generator)
{
    const DiagramGeneratorClass* generatorClass = DiagramGeneratorClass::classNamed(this->generatorClass());
    if (generator && generatorClass && generatorClass->applySettings)
        generatorClass->applySettings(generator, generatorSettings());
}

DiagramView* BaseDiagramFunctionPaneController::makeDiagramView(const QRectF& frame, QWidget* parent) const
{
    return new DiagramView(frame, parent);
}

QWidget* BaseDiagramFunctionPaneController::objectForPrinting()
{
    m_printer = std::make_unique<DiagramPrinter>(m_objectsContainer);
    // Printing to a file proposes the chart's name, as a report's print proposes the report's.
    m_printer->setWindowTitle(chartName());
    return m_printer.get();
}

QString BaseDiagramFunctionPaneController::chartName() const
{
    const FunctionPaneDescriptionPtr& description = functionPaneDescription();
    return description ? FunctionPaneClass::displayName(description->functionPaneClassForDescription(), description.get())
                       : QString();
}

QString BaseDiagramFunctionPaneController::chartFileName() const
{
    // A name holds no folder: "Anna Berger/Rosa Lang" gives "Anna Berger-Rosa Lang".
    QString name = chartName().trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.remove(QChar(0));
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    return name;
}

QWidget* BaseDiagramFunctionPaneController::windowForSheets() const
{
    if (DiagramView* view = diagramView())
        return view->window();
    return contentView() ? contentView()->window() : nullptr;
}

// ---- Print info ----

PrintSettings BaseDiagramFunctionPaneController::printSettingsFromPageLayout(QPageLayout layout)
{
    // The document prints inside margins of 20 points whatever the page setup says.
    layout.setUnits(QPageLayout::Point);
    layout.setMargins(QMarginsF(20, 20, 20, 20));
    PrintSettings settings;
    settings.imageablePageBounds = layout.paintRect(QPageLayout::Point);
    settings.paperSize = layout.fullRect(QPageLayout::Point).size();
    settings.orientation = layout.orientation() == QPageLayout::Landscape ? PrintSettings::Landscape : PrintSettings::Portrait;
    settings.scalingFactor = 1.0f;
    return settings;
}

std::optional<PrintSettings> BaseDiagramFunctionPaneController::documentPrintInfo() const
{
    PathPaneContainerController* controller = pathPaneContainerController();
    auto* document = controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr;
    if (!document)
        return std::nullopt;
    return printSettingsFromPageLayout(document->pageLayout());
}

void BaseDiagramFunctionPaneController::printInfoChanged()
{
    m_objectsContainer->setPrintInfo(documentPrintInfo());
}

// ---- Rebuild ----

BaseDiagramGenerator* BaseDiagramFunctionPaneController::ensureGenerator()
{
    if (!m_usedGenerator)
        if (const DiagramGeneratorClass* generatorClass = DiagramGeneratorClass::classNamed(this->generatorClass()))
            m_usedGenerator = generatorClass->create();
    return m_usedGenerator.get();
}

void BaseDiagramFunctionPaneController::rebuild()
{
    if (m_tornDown)
        return;
    if (!ensureGenerator())
        return;
    ++m_rebuildCount;
    DiagramView* view = diagramView();
    m_objectsContainer->beginChanges();
    m_objectsContainer->setPrintInfo(documentPrintInfo());
    m_objectsContainer->setPrintToMultiplePages(false);
    setPropertiesForGenerator(m_usedGenerator.get());
    if (view) {
        view->setDelegate(this);
        view->setObjectsContainer(m_objectsContainer);
    }
    const std::optional<Error> error = m_usedGenerator->buildDiagramInObjectsContainer(m_objectsContainer.get());
    m_objectsContainer->centerAllObjects();
    m_objectsContainer->endChanges();
    m_lastBuildError = error;
    if (view)
        view->presentErrorBadgeWithError(error);
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("alwaysSizeToFitCharts")))
        fitInPaneMode();
    updateBottomBarButtons();
}

// ---- Pane hooks ----

void BaseDiagramFunctionPaneController::nibDidLoad()
{
    loadDiagramObjectConfigurationsNibAndAppendToOptionsView();
    BaseOptionsAndFontsFunctionPaneController::nibDidLoad();
    if (QWidget* options = optionsView()) {
        // The option controls show and write the pane's settings.
        auto* bindings = new UIBindingsController(options, this);
        bindings->bindDynamicProperties();
        setUIBindingsController(bindings);
    }
}

void BaseDiagramFunctionPaneController::contentViewDidAddToSuperView()
{
    BaseOptionsAndFontsFunctionPaneController::contentViewDidAddToSuperView();
    zoomFactorChanged();
    QWidget* content = contentView();
    if (content && !m_zoomShortcutsMade) {
        m_zoomShortcutsMade = true;
        // Ctrl+plus is Ctrl+Shift+= on many keyboards; Ctrl+= zooms in as well.
        const QList<std::pair<QKeySequence, void (BaseDiagramFunctionPaneController::*)()>> keys{
            {QKeySequence::ZoomIn, &BaseDiagramFunctionPaneController::zoomIn},
            {QKeySequence(Qt::CTRL | Qt::Key_Equal), &BaseDiagramFunctionPaneController::zoomIn},
            {QKeySequence::ZoomOut, &BaseDiagramFunctionPaneController::zoomOut}};
        for (const auto& [sequence, action] : keys) {
            auto* shortcut = new QShortcut(sequence, content);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    }
}

void BaseDiagramFunctionPaneController::eventSelectorChanged()
{
    rebuild();
}

bool BaseDiagramFunctionPaneController::isLayoutKey(const QString& key)
{
    return key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames")
        || key.endsWith(QLatin1String("_layoutGridPath")) || key.endsWith(QLatin1String("FrameSize"));
}

void BaseDiagramFunctionPaneController::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    if (key != QLatin1String("diagramObjectConfigurationDictionaries") && !isLayoutKey(key))
        rebuild();
    BaseOptionsAndFontsFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
}

void BaseDiagramFunctionPaneController::zoomFactorChanged()
{
    DiagramView* view = diagramView();
    if (m_zoomSlider && view) {
        const QSignalBlocker blocker(m_zoomSlider);
        m_zoomSlider->setValue(int(std::lround(double(view->zoomFactor()) * kSliderScale)));
    }
}

void BaseDiagramFunctionPaneController::populateBottomButtonBar(ButtonBar* bar)
{
    BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    auto button = [this](const char* image, const char* toolTip, void (BaseDiagramFunctionPaneController::*action)(), int width,
                         const char* name) {
        auto* b = new ButtonBarButton(QString::fromLatin1(image), QString(), [this, action](ButtonBarButton*) { (this->*action)(); },
                                      width);
        b->setButtonToolTip(localized(QString::fromLatin1(toolTip)));
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };

    m_printGraphicsButton = button("PrintButton.png", "_BaseChartFunctionPaneController_PrintGraphicsButtonToolTip",
                                   &BaseDiagramFunctionPaneController::printGraphics, 24, "printGraphicsButton");
    bar->addView(m_printGraphicsButton, true, false);
    // Without a chart editor there is nothing to open.
    if (editorHook()) {
        m_editGraphicsButton = button("EditGraphicsButton.png", "_BaseChartFunctionPaneController_EditGraphicsButtonToolTip",
                                      &BaseDiagramFunctionPaneController::editGraphics, 24, "editGraphicsButton");
        bar->addView(m_editGraphicsButton, true, false);
    }
    m_saveGraphicsButton = button("SaveToHardDiskButton.png", "_BaseChartFunctionPaneController_SaveGraphicsButtonToolTip",
                                  &BaseDiagramFunctionPaneController::saveGraphics, 24, "saveGraphicsButton");
    bar->addView(m_saveGraphicsButton, true, false);
    bar->addEmtpySpace(30, true);
    // The magnifier icons at the slider's ends are buttons: each step zooms by a quarter.
    m_zoomInButton = button("ZoomLargerIcon.png", "_BaseChartFunctionPaneController_ZoomInButtonToolTip",
                            &BaseDiagramFunctionPaneController::zoomIn, 20, "zoomInButton");
    bar->addView(m_zoomInButton, true, true);
    bar->addEmtpySpace(4, true);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("zoomSlider"));
    slider->setFixedSize(250, 20);
    slider->setAttribute(Qt::WA_MacSmallSize);
    slider->setTracking(true);
    const float minimum = minimumZoomFactor().value_or(0.02f);
    const float maximum = maximumZoomFactor().value_or(2.0f);
    slider->setRange(int(std::lround(minimum * kSliderScale)), int(std::lround(maximum * kSliderScale)));
    slider->setSingleStep(kSliderScale / 100);
    slider->setPageStep(kSliderScale / 10);
    slider->setToolTip(localized(QStringLiteral("_BaseChartFunctionPaneController_ZoomSliderToolTip")));
    slider->setAccessibleName(slider->toolTip());
    connect(slider, &QSlider::valueChanged, this, [this] { zoomSliderChanged(); });
    m_zoomSlider = slider;
    bar->addView(slider, false, true);
    bar->addEmtpySpace(4, true);
    m_zoomOutButton = button("ZoomSmallerIcon.png", "_BaseChartFunctionPaneController_ZoomOutButtonToolTip",
                             &BaseDiagramFunctionPaneController::zoomOut, 20, "zoomOutButton");
    bar->addView(m_zoomOutButton, true, true);
    bar->addEmtpySpace(30, true);
    m_sizeToFitButton = button("SizeToFitButton.png", "_BaseChartFunctionPaneController_SizeToFitButtonToolTip",
                               &BaseDiagramFunctionPaneController::sizeToFit, 24, "sizeToFitButton");
    bar->addView(m_sizeToFitButton, true, true);
    bar->addEmtpySpace(30, false);
    m_saveAsPNGButton = button("SaveAsPNGIcon.png", "_BaseChartFunctionPaneController_SaveAsPNGButtonToolTip",
                               &BaseDiagramFunctionPaneController::saveAsPNG, 20, "saveAsPNGButton");
    bar->addView(m_saveAsPNGButton, true, false);
    m_saveAsPDFButton = button("SaveAsPDFIcon.png", "_BaseChartFunctionPaneController_SaveAsPDFButtonToolTip",
                               &BaseDiagramFunctionPaneController::saveAsPDF, 20, "saveAsPDFButton");
    bar->addView(m_saveAsPDFButton, true, false);
    zoomFactorChanged();
    updateBottomBarButtons();
}

void BaseDiagramFunctionPaneController::updateBottomBarButtons()
{
    const bool hasObjects = !m_objectsContainer->objects().empty();
    for (ButtonBarButton* b : {m_editGraphicsButton.data(), m_saveGraphicsButton.data(), m_saveAsPNGButton.data(),
                               m_saveAsPDFButton.data()})
        if (b)
            b->setEnabled(hasObjects);
    for (QWidget* w : {static_cast<QWidget*>(m_printGraphicsButton.data()), static_cast<QWidget*>(m_sizeToFitButton.data()),
                       static_cast<QWidget*>(m_zoomSlider.data())})
        if (w)
            w->setEnabled(true);
}

// ---- Actions ----

void BaseDiagramFunctionPaneController::printGraphics()
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (auto* document = controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr)
        document->printDocument();
}

void BaseDiagramFunctionPaneController::editGraphics()
{
    if (!editorHook() || !m_usedGenerator || m_objectsContainer->objects().empty())
        return;
    // A second chart of its own, so that editing leaves the pane's chart alone.
    auto container = std::make_shared<DiagramObjectsContainer>();
    container->beginChanges();
    container->setPrintInfo(documentPrintInfo());
    container->setPrintToMultiplePages(false);
    (void)m_usedGenerator->buildDiagramInObjectsContainer(container.get());
    container->moveAllObjectsToBottomLeft();
    container->endChanges();
    PathPaneContainerController* controller = pathPaneContainerController();
    editorHook()(controller ? controller->document() : nullptr, container, nullptr);
}

void BaseDiagramFunctionPaneController::saveGraphics()
{
    if (m_objectsContainer->objects().empty())
        return;
    auto* sheet = new CustomSaveSheetController(chartName());
    sheet->setMessageText(localized(QStringLiteral("_DiagramEditor_SaveMessageText")));
    sheet->setInformativeText(localized(QStringLiteral("_DiagramEditor_SaveInformativeText")));
    sheet->setDiscardButtonHidden(true);
    sheet->setDelegate(this);
    m_saveSheet = sheet;
    sheet->openSheetForWindow(windowForSheets());
}

bool BaseDiagramFunctionPaneController::saveChanges()
{
    CustomSaveSheetController* sheet = m_saveSheet.data();
    ManagedObjectContext* context = managedObjectContext();
    if (!sheet || !context)
        return true;
    ManagedObject* saved = context->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
    if (saved) {
        saved->setValue(sheet->saveName(), QStringLiteral("title"));
        if (const auto error = SavedChart_ArchiveAndThumbnail::setDataWithDiagramObjectsContainer(saved, *m_objectsContainer)) {
            context->deleteObject(saved);
            ChartSavePanel::runAlert(windowForSheets(), localized(QStringLiteral("_ChartExport_SaveChartFailed")),
                                     error->localizedDescription());
        }
    }
    m_saveSheet.clear();
    return true;
}

bool BaseDiagramFunctionPaneController::cancelChanges()
{
    m_saveSheet.clear();
    return true;
}

void BaseDiagramFunctionPaneController::zoomSliderChanged()
{
    if (DiagramView* view = diagramView(); view && m_zoomSlider)
        view->setZoomFactor(float(m_zoomSlider->value()) / float(kSliderScale), false);
}

void BaseDiagramFunctionPaneController::zoomBy(float factor)
{
    DiagramView* view = diagramView();
    if (!view)
        return;
    const float maximum = m_zoomSlider ? float(m_zoomSlider->maximum()) / kSliderScale : maximumZoomFactor().value_or(2.0f);
    const float minimum = m_zoomSlider ? float(m_zoomSlider->minimum()) / kSliderScale : minimumZoomFactor().value_or(0.02f);
    view->setZoomFactor(std::clamp(view->zoomFactor() * factor, minimum, std::max(minimum, maximum)), false);
}

void BaseDiagramFunctionPaneController::zoomIn()
{
    zoomBy(1.25f);
}

void BaseDiagramFunctionPaneController::zoomOut()
{
    zoomBy(1.0f / 1.25f);
}

void BaseDiagramFunctionPaneController::sizeToFit()
{
    DiagramView* view = diagramView();
    if (!view)
        return;
    if (zoomFittingMode() == 0) {
        fitWholeChart();
        return;
    }
    const float zoom = view->zoomFactor();
    const QRectF shown = view->currentViewRect();
    fitInPaneMode();
    // The timeline's fit also picks where to look, a little differently each time: the same zoom near
    // the same place is the same view.
    const bool unchanged = std::abs(view->zoomFactor() - zoom) <= zoom * 1e-3f
        && std::abs(view->currentViewRect().x() - shown.x()) < shown.width() / 4
        && std::abs(view->currentViewRect().y() - shown.y()) < shown.height() / 4;
    if (!unchanged)
        return;
    // A timeline already fitted readably: all its years, rows as small as that takes.
    if (zoomFittingMode() == 10) {
        const float maximum = m_zoomSlider ? float(m_zoomSlider->maximum()) / kSliderScale : maximumZoomFactor().value_or(2.0f);
        const float width = DiagramViewGeometry::fitZoomFactor(view->currentViewRect().size(), view->smallestScrollAreaRect(),
                                                               10, maximum, 1.0f / kSliderScale);
        if (std::abs(width - zoom) > zoom * 1e-3f) {
            if (m_zoomSlider && width * kSliderScale < m_zoomSlider->minimum())
                m_zoomSlider->setMinimum(std::max(1, int(std::floor(double(width) * kSliderScale))));
            view->setZoomFactor(width, true);
            view->updateContainerTransformAnimated(false);
            return;
        }
    }
    fitWholeChart();
}

void BaseDiagramFunctionPaneController::fitInPaneMode()
{
    DiagramView* view = diagramView();
    if (!view)
        return;
    if (zoomFittingMode() == 0) {
        fitWholeChart();
        return;
    }
    const float maximum = m_zoomSlider ? float(m_zoomSlider->maximum()) / kSliderScale : maximumZoomFactor().value_or(2.0f);
    const float minimum = m_zoomSlider ? float(m_zoomSlider->minimum()) / kSliderScale : minimumZoomFactor().value_or(0.02f);
    view->setZoomFactorToFitWithMaxZoomFactor(maximum, minimum, zoomFittingMode());
}

void BaseDiagramFunctionPaneController::fitWholeChart()
{
    DiagramView* view = diagramView();
    if (!view)
        return;
    const float maximum = m_zoomSlider ? float(m_zoomSlider->maximum()) / kSliderScale : maximumZoomFactor().value_or(2.0f);
    float minimum = m_zoomSlider ? float(m_zoomSlider->minimum()) / kSliderScale : minimumZoomFactor().value_or(0.02f);
    // A chart too large for the usual smallest zoom still fits: the bound gives way, down to what the
    // slider can show, and the slider reaches the new zoom too.
    const float whole = DiagramViewGeometry::fitZoomFactor(view->currentViewRect().size(), view->smallestScrollAreaRect(), 0,
                                                           maximum, 1.0f / kSliderScale);
    if (whole < minimum) {
        minimum = whole;
        if (m_zoomSlider)
            m_zoomSlider->setMinimum(std::max(1, int(std::floor(double(whole) * kSliderScale))));
    }
    view->setZoomFactorToFitWithMaxZoomFactor(maximum, minimum, 0);
}

void BaseDiagramFunctionPaneController::saveAsPNG()
{
    if (!m_objectsContainer->objects().empty())
        DiagramBitmapRenderer_SaveAsPNG::saveAsPPNGWithWindowForSheets(m_objectsContainer, windowForSheets(), chartFileName());
}

void BaseDiagramFunctionPaneController::saveAsPDF()
{
    if (!m_objectsContainer->objects().empty())
        DiagramBitmapRenderer_SaveAsPNG::saveAsPDFWithWindowForSheets(m_objectsContainer, windowForSheets(), chartFileName());
}
