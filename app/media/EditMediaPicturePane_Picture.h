#pragma once

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/ButtonBarButton.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectID.h"

#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

class ManagedObjectContext;
class MediaPicture;
class MediaRelation;
class MediaRelationAssignmentPicture;

// The picture of a picture record at a chosen zoom, with the regions of its relations: each drawn
// with the linked record's description, selected by a click, moved, resized by its corners and
// removed with Delete. Geometry is y-up (origin at the lower left), as the stored regions are.
class EditMediaPicturePane_Picture_ImageView : public QWidget
{
    Q_OBJECT
public:
    EditMediaPicturePane_Picture_ImageView(MediaPicture* mediaPicture, QScrollArea* scrollView);
    ~EditMediaPicturePane_Picture_ImageView() override;

    void setMediaPicture(MediaPicture* mediaPicture);
    [[nodiscard]] MediaPicture* mediaPicture() const;
    [[nodiscard]] const QImage& image() const { return m_image; }
    // False for a record whose picture could not be read: a placeholder, no zoom, no regions.
    [[nodiscard]] bool hasPicture() const { return !m_image.isNull() && m_image.width() > 0 && m_image.height() > 0; }

    [[nodiscard]] float scaling() const { return m_scaling; }
    void setScaling(float scaling);
    void scaleToFit();
    [[nodiscard]] bool isScaleToFit() const { return m_scaleToFit; }
    void updateFrameSize();
    void scrollViewChanged();

    void addMediaRelationsObserving();
    void removeMediaRelationObserving();
    [[nodiscard]] QList<MediaRelation*> mediaRelationsRegisteredForObserving() const;

    // y-up geometry.
    [[nodiscard]] QRectF pictureRect() const;
    [[nodiscard]] QRectF rectForMediaRelatationAssignment(MediaRelationAssignmentPicture* assignment) const;
    [[nodiscard]] QRectF rectForSector(int sector, MediaRelationAssignmentPicture* assignment) const;

    [[nodiscard]] MediaRelationAssignmentPicture* selectedAssignment() const;
    [[nodiscard]] int clickedSector() const { return m_clickedSector; }

    // Mouse and key steps in y-up view points (the events call them).
    void mouseDownAt(const QPointF& p);
    void mouseDraggedTo(const QPointF& p);
    void deleteSelectedRegion();

    [[nodiscard]] QPointF toYUp(const QPointF& qtPoint) const { return QPointF(qtPoint.x(), height() - qtPoint.y()); }
    [[nodiscard]] QRectF toQt(const QRectF& yUp) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] MediaRelationAssignmentPicture* assignmentOf(MediaRelation* relation) const;
    [[nodiscard]] QList<MediaRelationAssignmentPicture*> visibleAssignments() const;
    void drawMediaRelationAssignments(QPainter& painter);
    void redrawRegion(MediaRelationAssignmentPicture* assignment);
    void observeRecord();

    QPointer<ManagedObjectContext> m_context;
    ManagedObjectID m_mediaPictureID;
    ManagedObjectID m_selectedAssignmentID;
    QPointF m_clickDelta;
    int m_clickedSector = 0;
    QImage m_image;
    float m_scaling = 1.0f;
    bool m_scaleToFit = false;
    QPointer<QScrollArea> m_scrollView;
    QList<ManagedObjectID> m_observedRelations;
    std::vector<ObserverToken> m_relationTokens;
    std::vector<ObserverToken> m_recordTokens;
};

// The main sub-view of the picture pane: the image view in a scroll view and the zoom, fit, edit,
// save and open buttons.
class EditMediaPicturePane_Picture : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditMediaPicturePane_Picture(FunctionPaneContainerView* containerView);
    ~EditMediaPicturePane_Picture() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] int backgroundMode() const override { return 11; }
    void populateBottomButtonBar() override;

    [[nodiscard]] MediaPicture* mediaObject() const;
    [[nodiscard]] EditMediaPicturePane_Picture_ImageView* imageView() const { return m_imageView.data(); }
    [[nodiscard]] QScrollArea* scrollView() const { return m_scrollView.data(); }

    void magnifyPlus();
    void magnifyMinus();
    void scaleToFit();
    void saveAsFile();
    // Writes the picture as PNG, atomically; false (and nothing replaced) when it cannot be written.
    bool saveAsFileDidEnd(int returnCode, const QString& path);
    void openInPreview();
    void editPicture();
    void pictureSheetDidAlterPicture(const QImage& picture);

    [[nodiscard]] static QByteArray pngData(const QImage& image);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<QScrollArea> m_scrollView;
    QPointer<EditMediaPicturePane_Picture_ImageView> m_imageView;
    QPointer<ButtonBarButton> m_magnifyPlusButton;
    QPointer<ButtonBarButton> m_magnifyMinusButton;
    QPointer<ButtonBarButton> m_magnifyFitButton;
    QPointer<ButtonBarButton> m_saveAsFileButton;
    QPointer<ButtonBarButton> m_openInPreviewButton;
    QPointer<ButtonBarButton> m_editPictureButton;
};
