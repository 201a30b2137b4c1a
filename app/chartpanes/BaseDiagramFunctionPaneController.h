#pragma once

#include "chartpanes/DiagramGeneratorClass.h"
#include "chartpanes/DiagramViewDelegateProtocol.h"

#include "panes/BaseOptionsAndFontsFunctionPaneController.h"
#include "shell/CustomSaveSheetController.h"

#include "charts/PrintSettings.h"
#include "foundation/Error.h"
#include "foundation/NotificationCenter.h"

#include <QPageLayout>
#include <QPointer>
#include <QSlider>

#include <functional>
#include <memory>
#include <optional>

class BaseDiagramGenerator;
class BaseDiagramObject;
class ButtonLayer;
class Layer;
class Person;
class TextButtonLayer;
class UIBindingsController;
class DiagramObjectsContainer;
class DiagramPrinter;
class DiagramView;
class ManagedObject;
class PathPaneDocumentInterface;

// The base of every chart pane: one generator and one chart document for the pane's whole life. A
// rebuild hands the pane's settings to the generator, lets it fill the document and shows the result
// in a chart view; the bottom bar prints, edits, keeps, zooms, fits and exports the chart.
class BaseDiagramFunctionPaneController : public BaseOptionsAndFontsFunctionPaneController,
                                          public DiagramViewDelegateProtocol,
                                          public CustomSaveSheetDelegate
{
    Q_OBJECT
public:
    explicit BaseDiagramFunctionPaneController(const FunctionPaneDescriptionPtr& description);
    ~BaseDiagramFunctionPaneController() override;

    // Opens a chart editor window on a chart (and the saved chart it came from, or none). Filled by the
    // chart editor; while it is empty the edit button is hidden.
    using DiagramEditorHook = std::function<void(PathPaneDocumentInterface* document,
                                                 std::shared_ptr<DiagramObjectsContainer> container, ManagedObject* savedChart)>;
    static void setDiagramEditorHook(DiagramEditorHook hook);
    [[nodiscard]] static const DiagramEditorHook& diagramEditorHook();

    // Hooks of the concrete panes.
    [[nodiscard]] virtual QString generatorClass() const { return {}; }
    // The generator properties in setter order; the base gives the enabled event kinds when the pane
    // has an event selector.
    [[nodiscard]] virtual DiagramGeneratorSettings generatorSettings() const;
    void setPropertiesForGenerator(BaseDiagramGenerator* generator);
    // Makes the chart view (the timeline pane makes its own kind).
    [[nodiscard]] virtual DiagramView* makeDiagramView(const QRectF& frame, QWidget* parent) const;
    virtual void createContentView() {}
    [[nodiscard]] virtual DiagramView* diagramView() const { return nullptr; }
    [[nodiscard]] std::optional<float> minimumZoomFactor() override { return 0.02f; }
    [[nodiscard]] std::optional<float> maximumZoomFactor() override { return 2.0f; }
    [[nodiscard]] virtual int zoomFittingMode() const { return 0; }
    virtual void rebuild();
    [[nodiscard]] int pathPaneBackgroundMode() override { return 4; }
    [[nodiscard]] QWidget* objectForPrinting() override;

    [[nodiscard]] BaseDiagramGenerator* usedGenerator() const { return m_usedGenerator.get(); }
    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& objectsContainer() const { return m_objectsContainer; }
    [[nodiscard]] int rebuildCount() const { return m_rebuildCount; }
    // The pane's content for its interface file (the options form comes with it).
    [[nodiscard]] QWidget* contentViewForNib() { return buildContentViewInCode(); }

    // The document's print settings (the printable area inside the print margins), none without a document.
    [[nodiscard]] std::optional<PrintSettings> documentPrintInfo() const;
    [[nodiscard]] static PrintSettings printSettingsFromPageLayout(QPageLayout layout);

    // Pane hooks.
    void nibDidLoad() override;
    void contentViewDidAddToSuperView() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    void eventSelectorChanged() override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;

    // Chart view delegate.
    void zoomFactorChanged() override;
    void diagramObjectHasBeenClicked(BaseDiagramObject* object) override;
    void mouseHasEnteredDiagramObject(BaseDiagramObject* object) override;
    void mouseHasExitedDiagramObject(BaseDiagramObject* object) override;

    // Person bubble.
    [[nodiscard]] std::shared_ptr<Layer> contentLayerForBubbleForPerson(Person* person);
    [[nodiscard]] std::shared_ptr<TextButtonLayer> createNewButtonLayer();
    void bubbleEditPersonClicked(ButtonLayer* sender);
    void bubbleAncestorChartClicked(ButtonLayer* sender);
    void bubbleDescendantChartClicked(ButtonLayer* sender);
    void bubbleHourglassChartClicked(ButtonLayer* sender);
    void bubbleVirtualTreeClicked(ButtonLayer* sender);

    // Object configuration options: one view per kind of chart object the generator uses, bound to
    // the generator's configuration dictionaries; kept as the pane setting
    // "diagramObjectConfigurationDictionaries".
    void loadDiagramObjectConfigurationsNibAndAppendToOptionsView();
    void addViewToOptionsView(QWidget* view);
    void removeDiagramObjectsConfigurationViews();
    [[nodiscard]] QList<QWidget*> diagramObjectConfigurationViews() const;
    [[nodiscard]] UIBindingsController* diagramObjectConfigurationsController() const
    {
        return m_diagramObjectConfigurationsController.data();
    }
    [[nodiscard]] const QStringList& registeredObserverKeyPaths() const { return m_registeredObserverKeyPaths; }

    // Bottom bar.
    void updateBottomBarButtons();
    void printGraphics();
    void editGraphics();
    void saveGraphics();
    void zoomSliderChanged();
    // The zoom buttons and Ctrl+plus / Ctrl+minus: a quarter larger or smaller, within the slider's range.
    void zoomIn();
    void zoomOut();
    // Fits the chart as the pane fits it (the timeline: its width, as far as rows stay readable); when
    // the chart is shown that way already, the timeline shows all its years, other charts the whole
    // chart however large, so that Fit always shows something new.
    void sizeToFit();
    void saveAsPNG();
    void saveAsPDF();
    bool saveChanges() override;
    bool cancelChanges() override;
    void printInfoChanged();

    // Why the last build drew nothing, for a chart view made after it (a pane restored with its window).
    [[nodiscard]] const std::optional<Error>& lastBuildError() const { return m_lastBuildError; }
    [[nodiscard]] QSlider* zoomSlider() const { return m_zoomSlider.data(); }
    [[nodiscard]] ButtonBarButton* printGraphicsButton() const { return m_printGraphicsButton.data(); }
    [[nodiscard]] ButtonBarButton* editGraphicsButton() const { return m_editGraphicsButton.data(); }
    [[nodiscard]] ButtonBarButton* saveGraphicsButton() const { return m_saveGraphicsButton.data(); }
    [[nodiscard]] ButtonBarButton* sizeToFitButton() const { return m_sizeToFitButton.data(); }
    [[nodiscard]] ButtonBarButton* zoomInButton() const { return m_zoomInButton.data(); }
    [[nodiscard]] ButtonBarButton* zoomOutButton() const { return m_zoomOutButton.data(); }
    [[nodiscard]] ButtonBarButton* saveAsPNGButton() const { return m_saveAsPNGButton.data(); }
    [[nodiscard]] ButtonBarButton* saveAsPDFButton() const { return m_saveAsPDFButton.data(); }
    [[nodiscard]] CustomSaveSheetController* saveSheet() const { return m_saveSheet.data(); }
    [[nodiscard]] QWidget* windowForSheets() const;

    // Slider positions per zoom unit (QSlider counts in integers).
    static constexpr int kSliderScale = 1000;

    // The chart's name as the pane shows it ("Ancestor Chart Anna Berger"), and as one file name.
    [[nodiscard]] QString chartName() const;
    [[nodiscard]] QString chartFileName() const;

protected:
    // The pane's own settings that are not chart options (layout of the pane's parts).
    [[nodiscard]] static bool isLayoutKey(const QString& key);
    void tearDownDiagram();
    // The generator of generatorClass, made on first use.
    BaseDiagramGenerator* ensureGenerator();
    // Pushes a pane of that class for the person, or, in a pane of that class, selects the person.
    void openChartOfClass(const QString& paneClass, ButtonLayer* sender);

private:
    void zoomBy(float factor);
    void fitInPaneMode();
    void fitWholeChart();

    std::unique_ptr<BaseDiagramGenerator> m_usedGenerator;
    std::shared_ptr<DiagramObjectsContainer> m_objectsContainer;
    QPointer<QSlider> m_zoomSlider;
    QPointer<ButtonBarButton> m_editGraphicsButton;
    QPointer<ButtonBarButton> m_saveGraphicsButton;
    QPointer<ButtonBarButton> m_printGraphicsButton;
    QPointer<ButtonBarButton> m_sizeToFitButton;
    QPointer<ButtonBarButton> m_zoomInButton;
    QPointer<ButtonBarButton> m_zoomOutButton;
    bool m_zoomShortcutsMade = false;
    QPointer<ButtonBarButton> m_saveAsPNGButton;
    QPointer<ButtonBarButton> m_saveAsPDFButton;
    QPointer<CustomSaveSheetController> m_saveSheet;
    std::unique_ptr<DiagramPrinter> m_printer;
    ObserverToken m_printInfoToken;
    QList<QPointer<QObject>> m_configurationViewsTopLevelObjects;
    QStringList m_registeredObserverKeyPaths;
    QPointer<UIBindingsController> m_diagramObjectConfigurationsController;
    QPointer<QWidget> m_personDiagramObjectConfigigurationView;
    QPointer<QWidget> m_lineDiagramObjectConfigigurationView;
    QPointer<QWidget> m_fanDiagramPersonObjectConfigigurationView;
    int m_rebuildCount = 0;
    std::optional<Error> m_lastBuildError;
    bool m_tornDown = false;
};
