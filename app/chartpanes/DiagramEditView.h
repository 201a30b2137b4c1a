#pragma once

#include "chartpanes/DiagramView.h"

#include "charts/CALayerResponder.h"
#include "layers/Layer.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

class AdvancedTextLayer;
class QKeyEvent;
class QTimer;

// What the chart editor's view asks its owner beyond the chart view's questions.
class DiagramEditViewDelegateProtocol : public DiagramViewDelegateProtocol
{
public:
    virtual void handleKeyDownEvent(QKeyEvent* event) = 0;
};

// One edit handle of a selected chart object: 20 × 20 points above everything, drawn as the shared
// round handle.
class DiagramObjectEditHandleLayer : public CALayerResponder
{
public:
    explicit DiagramObjectEditHandleLayer(BaseDiagramObject* object);

    [[nodiscard]] BaseDiagramObject* diagramObject() const { return m_diagramObject; }
    [[nodiscard]] qint32 index() const { return m_index; }
    void setIndex(qint32 index) { m_index = index; }
    void drawInContext(QPainter* painter) override;

private:
    BaseDiagramObject* m_diagramObject; // not owned
    qint32 m_index = 0;
};

// The rubber band: a dashed rounded rectangle whose dashes march while it exists.
class DiagramEditViewRectSelectionLayer : public Layer
{
public:
    DiagramEditViewRectSelectionLayer();
    ~DiagramEditViewRectSelectionLayer() override;

    [[nodiscard]] qint32 currentPhase() const { return m_currentPhase; }
    [[nodiscard]] bool isTimerRunning() const;
    // Advances the dashes by one step (what the timer does).
    void advancePhase();
    void removeFromSuperlayerAndStop();
    std::shared_ptr<LayerAction> actionForKey(const QString& key) override;
    void drawInContext(QPainter* painter) override;

private:
    std::unique_ptr<QTimer> m_redrawTimer;
    qint32 m_currentPhase = 0;
};

// One page of the print layout behind the chart, with its number when there are several.
class DiagramEditViewPageLayer : public Layer
{
public:
    DiagramEditViewPageLayer();

    [[nodiscard]] qint32 pageNumber() const;
    void setPageNumber(qint32 number);
    void setPageFrame(const QRectF& frame);
    [[nodiscard]] AdvancedTextLayer* pageNumberTextLayer() const { return m_pageNumberTextLayer.get(); }
    [[nodiscard]] int pageNumberFontSize() const { return m_fontSize; }
    void drawInContext(QPainter* painter) override;

private:
    std::shared_ptr<AdvancedTextLayer> m_pageNumberTextLayer;
    int m_fontSize = 0;
};

// The chart view turned into an editor: a selection with handles, moving and resizing through the
// objects' edit hooks, a rubber band on the background, the print pages behind the chart, and
// stacking, deleting and selecting all.
class DiagramEditView : public DiagramView
{
    Q_OBJECT
public:
    explicit DiagramEditView(const QRectF& frame = QRectF(0, 0, 100, 100), QWidget* parent = nullptr);
    ~DiagramEditView() override;

    void setObjectsContainer(const std::shared_ptr<DiagramObjectsContainer>& container) override;
    void setZoomFactor(float zoom, bool animated) override;
    [[nodiscard]] QRectF smallestScrollAreaRect() const override;

    // Selection, in the order of selecting.
    [[nodiscard]] const QList<BaseDiagramObject*>& selectedObjects() const { return m_selectedObjects; }
    void setSelectedObjects(const QList<BaseDiagramObject*>& objects);
    void addToSelectedObjects(BaseDiagramObject* object);
    void removeFromSelectedObjects(BaseDiagramObject* object);
    void flushSelectedObjects();

    // Handles
    void addHandlesForDiagramObject(BaseDiagramObject* object);
    void removeHandlesForDiagramObject(BaseDiagramObject* object);
    void setHandlePositionForHandle(DiagramObjectEditHandleLayer* handle);
    void updateAllHandlesForNewZoomFactor();
    [[nodiscard]] const std::vector<std::shared_ptr<DiagramObjectEditHandleLayer>>& handleLayers() const { return m_handleLayers; }

    // Pages
    void updatePages();
    [[nodiscard]] const std::vector<std::shared_ptr<DiagramEditViewPageLayer>>& pagesLayer() const { return m_pagesLayer; }

    // Object functions
    void bringObjectsToFront(const QList<BaseDiagramObject*>& objects);
    void sendObjectsToBack(const QList<BaseDiagramObject*>& objects);
    void deleteDiagramObjects(const QList<BaseDiagramObject*>& objects);
    void deleteSelection();
    void selectAll();
    // What the font panel sends: posts "fontDidChange".
    void changeFont();

    [[nodiscard]] DiagramEditViewRectSelectionLayer* selectionRectLayer() const { return m_selectionRectLayer.get(); }
    [[nodiscard]] bool beginDraggingCalled() const { return m_beginDraggingCalled; }

    // Container delegate
    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override;
    void objectHasBeenDeleted(BaseDiagramObject* object) override;
    void printInfoDidChange() override;

    // Hooks around a whole user step (a drag, a handle drag): the editor records it for undo.
    using EditStepHook = std::function<void()>;
    void setEditStepHooks(EditStepHook willEdit, EditStepHook didEdit);

Q_SIGNALS:
    void selectedObjectsChanged();

protected:
    bool mouseDownInLayer(const QPointF& point, CALayerResponder* layer) override;
    void mouseDraggedInLayer(CALayerResponder* layer, const QPointF& point, const QPointF& delta) override;
    bool mouseUpInLayer(const QPointF& point, CALayerResponder* layer, bool inside, bool dragged) override;
    void mouseDownWithoutResponderHit(const QPointF& point) override;
    void mouseDraggedWithoutResponderHit(const QPointF& point, const QPointF& delta) override;
    void mouseUpWithoutResponderHit(const QPointF& point) override;
    bool mouseEnteredInDiagramObject(BaseDiagramObject* object) override;
    bool mouseExitedInDiagramObject(BaseDiagramObject* object) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Press { None, Object, Handle, Background };
    [[nodiscard]] bool shiftHeld() const;
    void mouseDownOnObject(BaseDiagramObject* object);
    [[nodiscard]] QPointF objectSpace(const QPointF& viewPoint) const;
    void appendSelected(BaseDiagramObject* object);

    QList<BaseDiagramObject*> m_selectedObjects;
    std::vector<std::shared_ptr<DiagramObjectEditHandleLayer>> m_handleLayers;
    QPointF m_mouseDownPoint;
    bool m_beginDraggingCalled = false;
    std::vector<std::shared_ptr<DiagramEditViewPageLayer>> m_pagesLayer;
    QPointF m_selectionRectStartPoint;
    std::shared_ptr<DiagramEditViewRectSelectionLayer> m_selectionRectLayer;
    Press m_press = Press::None;
    EditStepHook m_willEdit;
    EditStepHook m_didEdit;
};
