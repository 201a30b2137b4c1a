#pragma once

#include "ImagesViewerProtocol.h"

#include "panes/BaseCALayerView.h"

#include <QMatrix4x4>
#include <QPointer>
#include <QTimer>
#include <QTransform>

#include <deque>
#include <functional>

class ButtonLayer;
class ImagesViewerPictureLayer;
class TextLayer;

// A picture carousel: the front picture flat in the middle, the others leaning away to both sides.
// Arrow keys, the wheel, clicks and the two small buttons change the front picture; pictures are asked
// from the data source only when they come into view, one every 0.1 seconds.
class ImagesViewer : public BaseCALayerView
{
    Q_OBJECT
    Q_PROPERTY(int frontPictureIndex READ frontPictureIndex WRITE setFrontPictureIndex NOTIFY frontPictureIndexChanged)
public:
    // Where one picture goes for a container of the given size.
    struct Placement
    {
        QRectF bounds;
        QPointF position;
        qreal zPosition = 0;
        float whitePointAdjustment = 0;
        int side = 0; // -1 left of the front, 0 the front, 1 right
    };

    explicit ImagesViewer(QWidget* parent = nullptr);
    ~ImagesViewer() override;

    [[nodiscard]] ImagesViewerProtocol* dataSource() const { return m_dataSource; }
    void setDataSource(ImagesViewerProtocol* dataSource) { m_dataSource = dataSource; }
    [[nodiscard]] int numberOfPictures() const { return m_numberOfPictures; }
    void setNumberOfPictures(int count);
    [[nodiscard]] int frontPictureIndex() const { return m_frontPictureIndex; }
    void setFrontPictureIndex(int index);
    [[nodiscard]] const std::vector<std::shared_ptr<ImagesViewerPictureLayer>>& pictureLayers() const { return m_pictureLayers; }

    void backButtonClicked();
    void forwardButtonClicked();
    void updateLabelAndButtons();
    void updateLayerPositions();
    [[nodiscard]] bool isPictureVisible(const ImagesViewerPictureLayer* layer) const;
    [[nodiscard]] std::vector<ImagesViewerPictureLayer*> visiblePictures() const;
    void checkForLayersNeedingImages();
    void queryImageTimerFired();
    void stopCheckForLayersNeedingImagesTimer();

    // The layout rules as plain functions.
    [[nodiscard]] static QList<Placement> placements(int count, int front, const QSizeF& container);
    // The 3D transform of a side picture (rotation, scale, shift) and the container's perspective.
    [[nodiscard]] static QMatrix4x4 sideTransform(int side);
    // The exact flat projection of a picture, as its own transform about its anchor: the perspective
    // about the container's centre after the container's shift.
    [[nodiscard]] static QTransform projectedTransform(const Placement& placement, const QSizeF& container, qreal shift);
    // The front index after a wheel delta (the horizontal one, or the vertical one when that is 0).
    [[nodiscard]] static int frontIndexAfterWheel(int front, qreal deltaX, qreal deltaY);

    [[nodiscard]] Layer* picturesContainerLayer() const { return m_picturesContainerLayer.get(); }
    [[nodiscard]] TextLayer* labelLayer() const { return m_labelLayer.get(); }
    [[nodiscard]] ButtonLayer* backButton() const { return m_backButton.get(); }
    [[nodiscard]] ButtonLayer* forwardButton() const { return m_forwardButton.get(); }
    [[nodiscard]] Layer* noImagesPresentLayer() const { return m_noImagesPresentLayer.get(); }
    [[nodiscard]] QTimer* picturesToQueryImagesTimer() const { return m_picturesToQueryImagesTimer; }
    [[nodiscard]] qreal containerShift() const { return m_containerShift; }

Q_SIGNALS:
    void frontPictureIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void viewFrameDidChange();

    ImagesViewerProtocol* m_dataSource = nullptr;
    int m_numberOfPictures = -1;
    int m_frontPictureIndex = 0;
    std::shared_ptr<Layer> m_picturesContainerLayer;
    std::vector<std::shared_ptr<ImagesViewerPictureLayer>> m_pictureLayers;
    std::shared_ptr<TextLayer> m_labelLayer;
    std::shared_ptr<Layer> m_noImagesPresentLayer;
    std::deque<ImagesViewerPictureLayer*> m_picturesToQueryImages;
    QTimer* m_picturesToQueryImagesTimer = nullptr;
    std::shared_ptr<ButtonLayer> m_backButton;
    std::shared_ptr<ButtonLayer> m_forwardButton;
    bool m_didRegisterForDraggedTypes = false;
    QStringList m_draggedTypes;
    qreal m_containerShift = 0;
};
