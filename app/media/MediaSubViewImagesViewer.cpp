/*
 * Adapts an ImagesViewer to the carousel interface of the media sub-view. Counts and the front
 * index go down to the viewer, while its requests for pictures, labels and placeholders, and its
 * double clicks, go up to the owner. Each direction tolerates a missing partner with a neutral
 * answer.
 */
#include "media/MediaSubViewImagesViewer.h"

#include <QVBoxLayout>

MediaSubViewImagesViewer::MediaSubViewImagesViewer(SharedSubView_Media* owner, QWidget* parent)
    : MediaCarouselView(owner, parent), m_owner(owner)
{
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_viewer = new ImagesViewer(this);
    m_viewer->setObjectName(QStringLiteral("carousel"));
    m_viewer->setDataSource(this);
    layout->addWidget(m_viewer);
    // The wrapper takes no focus itself; focus given to it lands on the viewer.
    setFocusProxy(m_viewer);
    connect(m_viewer, &ImagesViewer::frontPictureIndexChanged, this, &MediaCarouselView::frontPictureIndexChanged);
}

// The viewer is a child, deleted by the QWidget destructor after this class's part is gone, so it
// must not keep a pointer to this object as its data source.
MediaSubViewImagesViewer::~MediaSubViewImagesViewer()
{
    // The carousel asks no more pictures of a data source on its way out.
    if (m_viewer)
        m_viewer->setDataSource(nullptr);
}

void MediaSubViewImagesViewer::setNumberOfPictures(int count)
{
    if (m_viewer)
        m_viewer->setNumberOfPictures(count);
}

int MediaSubViewImagesViewer::numberOfPictures() const
{
    // A negative count from the viewer is reported as 0.
    return m_viewer ? std::max(0, m_viewer->numberOfPictures()) : 0;
}

void MediaSubViewImagesViewer::setFrontPictureIndex(int index)
{
    if (m_viewer)
        m_viewer->setFrontPictureIndex(index);
}

int MediaSubViewImagesViewer::frontPictureIndex() const
{
    return m_viewer ? m_viewer->frontPictureIndex() : 0;
}

QImage MediaSubViewImagesViewer::imageForIndex(int index)
{
    return m_owner ? m_owner->imageForIndex(index) : QImage();
}

std::optional<QString> MediaSubViewImagesViewer::labelForImageAtIndex(int index)
{
    if (!m_owner)
        return std::nullopt;
    return m_owner->labelForImageAtIndex(index);
}

// A null image from the owner becomes no value, so the viewer can tell "no placeholder" from a
// picture.
std::optional<QImage> MediaSubViewImagesViewer::placeholderImageForIndex(int index)
{
    if (!m_owner)
        return std::nullopt;
    const QImage image = m_owner->placeholderImageForIndex(index);
    if (image.isNull())
        return std::nullopt;
    return image;
}

// The click counts as handled even without an owner.
bool MediaSubViewImagesViewer::imageAtIndexDoubleClicked(int index)
{
    if (m_owner)
        m_owner->imageAtIndexDoubleClicked(index);
    return true;
}

void MediaSubViewImagesViewer::paintEvent(QPaintEvent*)
{
    // The carousel paints everything.
}

// The sub-view gets its carousel through this factory, so it need not know this class. It is
// passed as the owner alone; the parent widget is left at the constructor's default.
void MediaSubViewImagesViewer::install()
{
    SharedSubView_Media::setCarouselFactory([](SharedSubView_Media* subView) -> MediaCarouselView* {
        return new MediaSubViewImagesViewer(subView);
    });
}
