#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QTimer>
#include <QWidget>

// The editing area of the picture sheet: the picture fitted into the view with a crop rectangle that
// has four corner handles and moves as a whole, turned in quarter turns and adjusted by four filters.
// Geometry is y-up (origin at the lower left); the crop is in picture pixels.
class EditPictureView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double MinimumCrop = 32;

    explicit EditPictureView(QWidget* parent = nullptr);
    ~EditPictureView() override;

    // A picture without pixels leaves nothing to edit (no crop, nothing to commit).
    void setImage(const QImage& image);
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] const QImage& originalImage() const { return m_originalImage; }

    void rotateLeft();
    void rotateRight();
    [[nodiscard]] QImage rotatedImage(bool left) const;

    void setHueAngle(float value);
    void setBrightness(float value);
    void setSharpness(float value);
    void setNoiseReduction(float value);
    [[nodiscard]] float hueAngle() const { return m_hueAngle; }
    [[nodiscard]] float brightness() const { return m_brightness; }
    [[nodiscard]] float sharpness() const { return m_sharpness; }
    [[nodiscard]] float noiseReduction() const { return m_noiseReduction; }

    // The whole picture through the filters, and the crop of it.
    [[nodiscard]] QImage filteredImage() const;
    [[nodiscard]] QImage croppedImage() const;
    [[nodiscard]] bool pictureHasBeenAltered() const { return true; }

    [[nodiscard]] QRectF rectToCrop() const { return m_rectToCrop; }
    void setRectToCrop(const QRectF& rect) { m_rectToCrop = rect; update(); }
    [[nodiscard]] QRectF rectForImage() const;
    [[nodiscard]] float imageScaling() const;
    [[nodiscard]] QRectF cropRectInView() const;
    [[nodiscard]] QRectF rectForSector(int sector) const;
    [[nodiscard]] int clickedSector() const { return m_clickedSector; }
    [[nodiscard]] int selectionPhase() const { return m_selectionPhase; }
    [[nodiscard]] bool isAnimating() const { return m_redrawTimer.isActive(); }

    // The crop after dragging `sector` to q (view points relative to the picture's rectangle, y-up).
    [[nodiscard]] static QRectF draggedCrop(const QRectF& crop, int sector, const QPointF& q, double s, double ew, double eh);

    // Mouse steps in y-up view points (the events call them).
    void mouseDownAt(const QPointF& p);
    void mouseDraggedTo(const QPointF& p);
    void mouseUp();

    void redraw();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QRectF toQt(const QRectF& yUp) const;
    [[nodiscard]] QPointF fromQt(const QPointF& p) const;
    void filtersChanged();
    void updateDisplayImage();

    QTimer m_redrawTimer;
    int m_selectionPhase = 0;
    int m_clickedSector = -1;
    QPointF m_clickDelta;
    QImage m_image;         // the picture to filter, straight ARGB
    QImage m_originalImage; // as given; rotation works on it
    QImage m_displayImage;  // a display-size copy through the filters
    QRectF m_rectToCrop;
    float m_hueAngle = 0;
    float m_brightness = 1.0f;
    float m_sharpness = 0;
    float m_noiseReduction = 0;
};
