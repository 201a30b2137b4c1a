#pragma once

#include "charts/CALayerResponder.h"

#include <QImage>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class AdvancedTextLayer;
class NewsAndTutorialsNetwork;
class ProgressIndicatorLayer;
class QTimer;

// One news item: its picture above a title and a short description.
class NewsAndTutorialsItemLayer : public Layer
{
public:
    NewsAndTutorialsItemLayer(QVariantMap newsDictionary, QImage newsImage);
    [[nodiscard]] const QVariantMap& newsDictionary() const { return m_newsDictionary; }
    void drawInContext(QPainter* painter) override;

private:
    QVariantMap m_newsDictionary;
    QImage m_newsImage;
};

// The start window's news and tutorials: a list of items (property list) from the news service, then
// each item's picture, shown one at a time, changing every 10 seconds with a cross-fade. A click on the
// item opens its web page. Nothing waits for the network; failures show a text inside the panel.
class NewsAndTutorialsLayer : public CALayerResponder
{
public:
    // The list's address (setting); HTTPS, or HTTP to 127.0.0.1 only. Unset: no request and no error
    // text (a new user's start window stays calm); one that may not be asked: the error text.
    static const QString NewsListURLKey; // "newsAndTutorialsURL"
    static constexpr qint64 MaximumListSize = 1024 * 1024;
    static constexpr qint64 MaximumPictureSize = 8 * 1024 * 1024;
    static constexpr int TransferTimeoutMs = 15000;
    static constexpr int SlideshowInterval = 10000;
    static const QString ErrorDomain; // "NewsAndTutorialsFailed"

    NewsAndTutorialsLayer();
    ~NewsAndTutorialsLayer() override;

    void startQuery();
    [[nodiscard]] bool isQuerying() const;
    [[nodiscard]] bool hasError() const { return m_hasError; }

    void startSlideshow();
    void stopSlideshow();
    void nextTimerFired();
    void showNewsItemAtIndex(int index);
    void updateLayers();

    [[nodiscard]] int currentItemIndex() const { return m_currentItemIndex; }
    [[nodiscard]] const QVariantList& newsDictionaries() const { return m_newsDictionaries; }
    [[nodiscard]] qsizetype newsImagesCount() const { return m_newsImages.size(); }
    [[nodiscard]] NewsAndTutorialsItemLayer* currentItemLayer() const { return m_currentItemLayer.get(); }
    [[nodiscard]] QTimer* slideshowTimer() const { return m_slideshowTimer.get(); }
    [[nodiscard]] ProgressIndicatorLayer* progressIndicator() const { return m_progressIndicator.get(); }
    [[nodiscard]] AdvancedTextLayer* errorTextLayer() const { return m_errorTextLayer.get(); }

    // The request of the list (with the user's language), or an empty address when none may be sent.
    [[nodiscard]] static QUrl newsListRequestURL();
    // Which addresses a click may open.
    [[nodiscard]] static bool isOpenableItemURL(const QUrl& url);

    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;

    // Tests see what would be opened in the browser.
    static void setURLOpenerForTesting(std::function<void(const QUrl&)> opener);
    // Tests wait less than a user would (0: the standard time-out).
    static void setTransferTimeoutForTesting(int milliseconds);
    [[nodiscard]] static int transferTimeout();

private:
    friend class NewsAndTutorialsNetwork;
    void listReceived(const QByteArray& data);
    void pictureReceived(const QByteArray& data);
    void failed();
    void queryNextImage();
    void crossFade();

    std::unique_ptr<NewsAndTutorialsNetwork> m_network;
    QVariantList m_newsDictionaries;
    QList<QImage> m_newsImages;       // null entries: pictures that were skipped
    std::unique_ptr<QTimer> m_slideshowTimer;
    std::shared_ptr<ProgressIndicatorLayer> m_progressIndicator;
    std::shared_ptr<AdvancedTextLayer> m_errorTextLayer;
    std::shared_ptr<NewsAndTutorialsItemLayer> m_currentItemLayer;
    int m_currentItemIndex = 0;
    bool m_hasError = false;
    bool m_noService = false;
};
