#pragma once

#include "chartpanes/DiagramEditView.h"

#include "shell/CustomSaveSheetController.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectID.h"

#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QUndoStack>

#include <memory>
#include <vector>

class ButtonBar;
class DiagramEditViewInspector;
class DiagramObjectsContainer;
class ManagedObject;
class ManagedObjectContext;
class MyDocument;
class QAction;
class QSlider;
class QToolButton;

// A window in which the user rearranges one chart: moves, resizes, restacks and deletes its objects,
// adds text boxes and lines, zooms, sets up pages, prints, exports, and stores the result as a saved
// chart. Every user step can be undone. The window never closes directly: closing asks Save, Discard
// or Cancel, and so does the document before it closes.
//
// The controller belongs to its document (as a QObject child) and deletes itself once its window
// has closed.
class DiagramEditWindowController : public QObject, public CustomSaveSheetDelegate, public DiagramEditViewDelegateProtocol
{
    Q_OBJECT
public:
    static constexpr float kMinimumZoomFactor = 0.02f;
    static constexpr float kMaximumZoomFactor = 2.0f;

    // The context is where Save inserts a new saved chart (the document's when none is given).
    DiagramEditWindowController(std::shared_ptr<DiagramObjectsContainer> container, ManagedObjectContext* context,
                                ManagedObject* savedChart, MyDocument* document);
    ~DiagramEditWindowController() override;

    // The document's newDiagramEditWindowController…: made, owned by the document, shown.
    static DiagramEditWindowController* openEditor(MyDocument* document, std::shared_ptr<DiagramObjectsContainer> container,
                                                   ManagedObject* savedChart = nullptr);

    [[nodiscard]] QMainWindow* window() const { return m_window.get(); }
    [[nodiscard]] DiagramEditView* editView() const { return m_editView; }
    [[nodiscard]] DiagramEditViewInspector* inspector() const { return m_inspector; }
    [[nodiscard]] const std::shared_ptr<DiagramObjectsContainer>& container() const { return m_container; }
    [[nodiscard]] ManagedObject* savedChart() const;
    [[nodiscard]] QSlider* zoomSlider() const { return m_zoomSlider; }
    [[nodiscard]] QAction* deleteToolbarItem() const { return m_deleteToolbarItem; }
    [[nodiscard]] QAction* toolbarItem(const QString& identifier) const;
    [[nodiscard]] CustomSaveSheetController* saveSheet() const { return m_saveSheet.data(); }
    [[nodiscard]] QUndoStack* undoStack() const { return m_undoStack; }
    [[nodiscard]] QWidget* objectForPrinting();

    void showWindow();
    // The close button's question; the window stays until Save or Discard.
    void windowShouldClose();
    // Asked by the document before it closes: true when the editor closed (saved or discarded).
    bool closeForDocument();
    bool saveChanges() override;
    bool discardChanges() override;

    // Toolbar actions
    void addTextObject();
    void addLineObject();
    void deleteSelectedObjects();
    void bringToFront();
    void sendToBack();
    void saveAsPNG();
    void saveAsPDF();
    void pageSetup();
    void print();
    void updateToolbarItems();
    // Bottom bar
    void zoomSliderChanged();
    void sizeToFit();
    void printInfoChanged();

    // Edit view delegate
    void handleKeyDownEvent(QKeyEvent* event) override;
    std::optional<float> minimumZoomFactor() override { return kMinimumZoomFactor; }
    std::optional<float> maximumZoomFactor() override { return kMaximumZoomFactor; }
    void zoomFactorChanged() override;

    // Undo: the chart's archive before and after one user step. The inspector records its changes
    // through these too.
    void beginUndoStep();
    void endUndoStep(const QString& name);

Q_SIGNALS:
    void closed();

private:
    friend class DiagramEditWindowControllerAccess;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void populateBottomBar(QWidget* bar);
    void addToolbarToWindow();
    void closeWindowForGood();
    void windowTitleChanged();
    void addObjectAndSelect(const std::shared_ptr<BaseDiagramObject>& object, const QString& stepName);

    std::shared_ptr<DiagramObjectsContainer> m_container;
    QPointer<MyDocument> m_document;
    QPointer<ManagedObjectContext> m_managedObjectContext;
    ManagedObjectID m_savedChartID;
    std::unique_ptr<QMainWindow> m_window;
    DiagramEditView* m_editView = nullptr;            // child of the window
    DiagramEditViewInspector* m_inspector = nullptr;  // child of the window
    QSlider* m_zoomSlider = nullptr;                  // child of the bottom bar
    QAction* m_deleteToolbarItem = nullptr;           // child of the toolbar
    QPointer<CustomSaveSheetController> m_saveSheet;
    QUndoStack* m_undoStack = nullptr;                // child
    ObserverToken m_printInfoToken;
    std::unique_ptr<QWidget> m_printer;
    QByteArray m_undoBefore;
    // The chart's objects when the step began, so that the step can tell which of them are still there.
    std::vector<std::weak_ptr<BaseDiagramObject>> m_undoBeforeObjects;
    int m_undoDepth = 0;
    bool m_closing = false;
    bool m_closedByPrompt = false;
};
