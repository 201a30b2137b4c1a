#pragma once

#include "editing/SharedSubView_Media.h"
#include "media/ImagesViewer.h"
#include "media/ImagesViewerProtocol.h"

#include <QPointer>

// The picture carousel in the media sub-view: the sub-view's pictures, titles and double clicks
// through the carousel's data-source questions.
class MediaSubViewImagesViewer : public MediaCarouselView, public ImagesViewerProtocol
{
    Q_OBJECT
public:
    explicit MediaSubViewImagesViewer(SharedSubView_Media* owner, QWidget* parent = nullptr);
    ~MediaSubViewImagesViewer() override;

    void setNumberOfPictures(int count) override;
    [[nodiscard]] int numberOfPictures() const override;
    void setFrontPictureIndex(int index) override;
    [[nodiscard]] int frontPictureIndex() const override;

    [[nodiscard]] ImagesViewer* imagesViewer() const { return m_viewer.data(); }

    // ImagesViewerProtocol.
    [[nodiscard]] QImage imageForIndex(int index) override;
    [[nodiscard]] std::optional<QString> labelForImageAtIndex(int index) override;
    [[nodiscard]] std::optional<QImage> placeholderImageForIndex(int index) override;
    bool imageAtIndexDoubleClicked(int index) override;

    // Makes the media sub-view use this carousel.
    static void install();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SharedSubView_Media> m_owner;
    QPointer<ImagesViewer> m_viewer;
};
