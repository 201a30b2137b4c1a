#pragma once

#include "charts/DiagramComparisonInfo.h"
#include "charts/DiagramObjectsContainerDelegateProtocol.h"

#include "layers/LayerDelegate.h"
#include "plist/Archivable.h"

#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QVariantMap>

#include <functional>
#include <memory>

class BaseDiagramObjectLayer;
class DiagramObjectConfigurationSource;
class DiagramObjectsContainer;
class QPainter;

// Base of every chart object: membership in one container, stacking order, one on-screen layer, and
// the drawing protocol. Chart space is y-up; content is drawn y-down from the object's upper left
// corner (drawObjectWithMode flips once).
//
// Draw modes: 0 the on-screen layer's contents, 3 output (print, PDF, bitmap) at zoom 1.
class BaseDiagramObject : public Archivable,
                          public DiagramObjectsContainerDelegateProtocol,
                          public LayerDelegate,
                          public std::enable_shared_from_this<BaseDiagramObject>
{
public:
    BaseDiagramObject();
    ~BaseDiagramObject() override;

    // The class name archives and the class registry know this object by.
    [[nodiscard]] virtual QString diagramClassName() const;
    QString archiveClassName() const override { return diagramClassName(); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] DiagramObjectsContainer* hostObjectsContainer() const { return m_hostObjectsContainer; }
    void setHostObjectsContainer(DiagramObjectsContainer* container);
    // Reports the object as changed to its container (nothing without one).
    void objectPropertiesDidChange();

    [[nodiscard]] float zPosition() const { return m_zPosition; }
    void setZPosition(float z);

    // Layer
    [[nodiscard]] BaseDiagramObjectLayer* usedLayer() const { return m_usedLayer.get(); }
    [[nodiscard]] std::shared_ptr<BaseDiagramObjectLayer> sharedLayer() const { return m_usedLayer; }
    [[nodiscard]] bool layerCurrentlyHasContents() const { return m_layerCurrentlyHasContents; }
    BaseDiagramObjectLayer* layerForZoomFactor(float zoom);
    [[nodiscard]] QRectF boundsForZoomFactor(float zoom) const;

    // Drawing
    void drawLayer(Layer* layer, QPainter* context) override;
    void drawObjectWithMode(int mode, float andZoomFactor, QPainter* inContext);
    std::shared_ptr<LayerAction> actionForLayer(Layer* layer, const QString& key) override;

    // Operations for subclasses.
    virtual void drawContentWithMode(int mode, float andZoomFactor, QPainter* inContext);
    [[nodiscard]] virtual bool needsDrawCallForLayer() const;
    [[nodiscard]] virtual QTransform affineTransformForViewDrawing() const;
    [[nodiscard]] virtual QRectF bounds() const;
    [[nodiscard]] virtual QSizeF contentSize() const;
    virtual void configureObjectWithDiagramObjectConfigurationFromGenerator(DiagramObjectConfigurationSource* generator);
    [[nodiscard]] static QSet<QString> usedDiagramObjectConfigurationKeys() { return {}; }
    [[nodiscard]] static QVariantMap defaultDiagramObjectConfigurationForKey(const QString& key);
    [[nodiscard]] virtual std::shared_ptr<BaseDiagramObjectLayer> createLayerRepresentation();
    virtual void updateLayerForZoomFactor(float zoom, bool andForChangedProperties);
    void redisplayLayerIfVisible();
    using LayerDelegate::displayLayer;
    virtual void displayLayer();
    virtual void discardLayerContents();
    // What the object stands for (null: nothing); the container indexes objects by it.
    [[nodiscard]] virtual DiagramComparisonInfo comparisonInfo() const { return {}; }
    [[nodiscard]] virtual bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const;
    [[nodiscard]] virtual bool shouldRegisterAsDelegateInContainer() const;
    virtual void willBeRemovedFromContainer();
    virtual void moveObjectByDelta(const QPointF& delta);

    // Editing (points in chart coordinates).
    virtual void editMouseEntered();
    virtual void editMouseExited();
    virtual void editObjectHasBeenSelected() {}
    virtual void editObjectHasBeenDeselected() {}
    [[nodiscard]] virtual int editHandlesCount() const { return 0; }
    [[nodiscard]] virtual QPointF editPositionOfHandleAtIndex(int index) const;
    [[nodiscard]] virtual bool editIsHandleAtIndexEnabled(int index) const;
    virtual void editBeginDraggingAtPoint(const QPointF&) {}
    virtual void editObjectDraggedFromPoint(const QPointF&, const QPointF&) {}
    virtual void editEndDragging() {}
    virtual void editBeginDragginHandleAtIndex(int, const QPointF&) {}
    virtual void editHandleDraggedWithIndex(int, const QPointF&, const QPointF&) {}
    virtual void editEndDraggingHandle() {}
    [[nodiscard]] virtual QString classNameForInspectorView() const { return {}; }

    // Property observers (the editor's inspector): told before and after a property changes.
    enum class ChangePhase { Will, Did };
    using PropertyObserver = std::function<void(BaseDiagramObject* object, const QString& key, ChangePhase phase)>;
    int addPropertyObserver(PropertyObserver observer);
    void removePropertyObserver(int identifier);

protected:
    void willChangeValueForKey(const QString& key);
    void didChangeValueForKey(const QString& key);
    // Call around a change of what comparisonInfo() answers, so the container's index follows.
    void comparisonInfoWillChange();
    void comparisonInfoDidChange();

    bool m_layerCurrentlyHasContents = false;

private:
    DiagramObjectsContainer* m_hostObjectsContainer = nullptr; // not owned
    std::shared_ptr<BaseDiagramObjectLayer> m_usedLayer;
    float m_zPosition = 0.0f;
    QList<std::pair<int, PropertyObserver>> m_observers;
    int m_nextObserverIdentifier = 1;
    DiagramComparisonInfo m_infoBeforeChange;
};
