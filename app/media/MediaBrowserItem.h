#pragma once

#include "media/MediaBrowserImageLoader.h"

#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QStaticText>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class BaseMedia;
class MediaBrowserPane;
class MediaBrowserView;
class MediaContainer;
class MediaRelation;
class QPainter;

// One use of a medium on the wall: the medium, the record that uses it, a badge for the kind of
// record and a few lines of text. The kinds with a picture lean it by a small random angle.
class MediaBrowserItem
{
public:
    enum BadgeType { PersonBadge = 0, FamilyBadge = 1, EventBadge = 2, SourceBadge = 3 };

    // The height of the text area at the bottom of a card.
    static constexpr qreal TextHeight = 80;

    MediaBrowserItem(MediaRelation* relation, MediaBrowserPane* pane);
    virtual ~MediaBrowserItem();
    MediaBrowserItem(const MediaBrowserItem&) = delete;
    MediaBrowserItem& operator=(const MediaBrowserItem&) = delete;

    [[nodiscard]] MediaRelation* relation() const { return m_relation; }
    [[nodiscard]] BaseMedia* media() const { return m_media; }
    [[nodiscard]] MediaContainer* record() const;
    [[nodiscard]] int badgeType() const { return m_badgeType; }
    [[nodiscard]] const QRectF& frame() const { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    [[nodiscard]] bool checkPointInFrame(const QPointF& point) const { return m_frame.contains(point); }

    // |dx| + |dy| between the card's centre and the centre of `bounds`, each truncated.
    [[nodiscard]] int distanceToView(const QRectF& bounds) const;
    [[nodiscard]] QDateTime dateForSorting() const;
    [[nodiscard]] QString stringForSorting() const;

    // The lines under the picture, made on first use: (text, font) pairs, centred.
    struct TextPiece
    {
        QString text;
        QFont font;
    };
    [[nodiscard]] const std::vector<TextPiece>& text();
    void generateText();
    // Cut after `length` characters: the first ones followed by "...".
    [[nodiscard]] static QString cutString(const QString& text, int length);

    // Loading: kinds with a picture describe what the loader should make (main thread); the result
    // comes back through setLoadedImage. The others have nothing to load.
    [[nodiscard]] virtual bool hasImageToLoad() const { return false; }
    [[nodiscard]] virtual std::optional<MediaBrowserThumbnailJob> cacheJob(qreal devicePixelRatio) const;
    // Loads on the calling thread (the main thread's way when no loader runs).
    void cacheContent(qreal devicePixelRatio);
    virtual void setLoadedImage(const QImage& thumbnail, const MediaBrowserComposedImage& composed);
    virtual void dropImage() {}
    [[nodiscard]] virtual bool isCached() const { return true; }
    // Its files could not be read: the card keeps the placeholder and is not asked again.
    [[nodiscard]] bool loadFailed() const { return m_loadFailed; }
    void setLoadFailed() { m_loadFailed = true; }
    [[nodiscard]] virtual qint64 imageBytes() const { return 0; }

    void drawWithClipRect(QPainter* painter, const QRectF& clip, bool hovered, MediaBrowserView* view);
    virtual void drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view);
    // Opens the edit pane of the record that uses the medium.
    virtual void itemClicked();

    // rand() stand-in for the lean: values 0 to 2^31 - 1. Tests set their own; empty restores.
    static void setRandomGenerator(std::function<int()> generator);
    [[nodiscard]] static int nextRandom();

protected:
    void drawBasePart(QPainter* painter, bool hovered, MediaBrowserView* view);

    MediaRelation* m_relation;
    BaseMedia* m_media;
    int m_badgeType = PersonBadge;
    QRectF m_frame;
    QPointer<MediaBrowserPane> m_pane;
    std::vector<TextPiece> m_text;
    std::vector<QStaticText> m_laidOut;
    bool m_textGenerated = false;
    bool m_loadFailed = false;
};

// Pictures, videos and PDF documents: a thumbnail, tilted, or the placeholder until it is there.
class MediaBrowserItemImage : public MediaBrowserItem
{
public:
    MediaBrowserItemImage(MediaRelation* relation, MediaBrowserPane* pane);

    [[nodiscard]] qreal rotation() const { return m_rotation; }
    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] const MediaBrowserComposedImage& composedImage() const { return m_composed; }

    [[nodiscard]] bool hasImageToLoad() const override { return true; }
    [[nodiscard]] std::optional<MediaBrowserThumbnailJob> cacheJob(qreal devicePixelRatio) const override;
    void setLoadedImage(const QImage& thumbnail, const MediaBrowserComposedImage& composed) override;
    void dropImage() override;
    [[nodiscard]] bool isCached() const override { return !m_image.isNull(); }
    [[nodiscard]] qint64 imageBytes() const override { return m_image.sizeInBytes() + m_composed.bytes(); }
    void drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view) override;

    // The thumbnail and the region it is made from, as the loader needs them.
    [[nodiscard]] virtual QString thumbnailPath() const = 0;
    [[nodiscard]] virtual QString picturePath() const { return {}; }
    [[nodiscard]] virtual std::optional<QRectF> region() const { return std::nullopt; }
    // The key of the decoded thumbnail, shared by cards of one medium that look the same.
    [[nodiscard]] QString cacheKey(qreal devicePixelRatio) const;

protected:
    qreal m_rotation = 0;
    // Looked up once: the store is asked again only after a rebuild.
    mutable bool m_sourceKnown = false;
    mutable QString m_thumbnailPath;
    mutable QString m_picturePath;
    mutable std::optional<QRectF> m_region;
    QImage m_image;
    MediaBrowserComposedImage m_composed;
};

class MediaBrowserItemPicture : public MediaBrowserItemImage
{
public:
    MediaBrowserItemPicture(MediaRelation* relation, MediaBrowserPane* pane);
    [[nodiscard]] bool onlyShowAssignments() const { return m_onlyShowAssignments; }
    [[nodiscard]] QString thumbnailPath() const override;
    [[nodiscard]] QString picturePath() const override;
    [[nodiscard]] std::optional<QRectF> region() const override;

private:
    bool m_onlyShowAssignments = true;
};

class MediaBrowserItemVideo : public MediaBrowserItemImage
{
public:
    using MediaBrowserItemImage::MediaBrowserItemImage;
    [[nodiscard]] QString thumbnailPath() const override;
};

class MediaBrowserItemPDF : public MediaBrowserItemImage
{
public:
    using MediaBrowserItemImage::MediaBrowserItemImage;
    [[nodiscard]] QString thumbnailPath() const override;
};

// Recordings show the large audio icon, never tilted.
class MediaBrowserItemAudio : public MediaBrowserItem
{
public:
    using MediaBrowserItem::MediaBrowserItem;
    void drawImagePart(QPainter* painter, bool hovered, MediaBrowserView* view) override;
};
