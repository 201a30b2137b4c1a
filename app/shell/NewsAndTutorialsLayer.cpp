/*
 * Shows a panel of news items that change by cross-fade, fetched from a configurable address.
 * startQuery asks for a property list; its items are then given their pictures one after another,
 * and updateLayers switches between progress indicator, error text and slideshow. The network
 * class does the transfers and calls back into the layer, which owns it. Item dictionaries and
 * images are two parallel lists, where a null image marks an item to be passed over. A timer moves
 * to the next item, and a click opens the address of the one on show.
 */
#include "shell/NewsAndTutorialsLayer.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/Animation.h"
#include "layers/MediaTimingFunction.h"
#include "layers/Transaction.h"
#include "panes/AppImages.h"
#include "panes/BadgeLayers.h"
#include "panes/TextLayers.h"
#include "plist/PropertyList.h"

#include <QDesktopServices>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

// When set, it receives the clicked addresses in place of the desktop's browser.
std::function<void(const QUrl&)> g_urlOpener;
int g_transferTimeout = 0;

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Our transfers: HTTPS, or plain HTTP to this machine only (the test server).
bool isAllowedTransferURL(const QUrl& url, bool allowLocalHttp)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https")
           || (allowLocalHttp && scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
}

} // namespace

// The transfers of one panel. Replies are read up to their size cap and handed back once finished.
class NewsAndTutorialsNetwork : public QObject
{
public:
    explicit NewsAndTutorialsNetwork(NewsAndTutorialsLayer* owner) : m_owner(owner)
    {
        m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        m_manager.setTransferTimeout(NewsAndTutorialsLayer::transferTimeout());
    }
    // Runs the same cancelling as a new query, so no finished handler can reach the owner
    // afterwards.
    ~NewsAndTutorialsNetwork() override { cancelAll(); }

    enum class Kind { List, Picture };

    // There is one slot for the list and one for the picture. Starting a transfer puts its reply
    // into the slot without stopping an earlier one; callers cancel first, and a reply that has
    // lost its slot is ignored when it finishes. The outcome reaches the owner as listReceived,
    // failed or pictureReceived.
    void get(const QUrl& url, Kind kind)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setTransferTimeout(NewsAndTutorialsLayer::transferTimeout());
        if (kind == Kind::Picture)
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QNetworkReply* reply = m_manager.get(request);
        (kind == Kind::List ? m_list : m_picture) = reply;
        const qint64 cap = kind == Kind::List ? NewsAndTutorialsLayer::MaximumListSize : NewsAndTutorialsLayer::MaximumPictureSize;
        // Shared by the two handlers below, which run long after this method has returned.
        auto buffer = std::make_shared<QByteArray>();
        // Redirect targets have to pass the address check as well. Aborting ends the reply with an
        // error, so the finished handler below reports it like any other failed transfer.
        connect(reply, &QNetworkReply::redirected, reply, [reply, kind](const QUrl& target) {
            // A picture never leaves HTTPS; the list may stay on the local test server.
            if (!isAllowedTransferURL(target, kind == Kind::List))
                reply->abort();
        });
        connect(reply, &QIODevice::readyRead, reply, [reply, buffer, cap] {
            // Reading one byte past the cap is enough to tell an exact fit from too much. With a
            // cap of 100 and 60 bytes held, up to 41 are read: 100 in total is accepted, 101
            // aborts.
            buffer->append(reply->read(cap + 1 - buffer->size()));
            if (buffer->size() > cap)
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, buffer, cap, kind] {
            // The reply is still emitting its signal here, so it must not be deleted directly.
            reply->deleteLater();
            // The slot is compared and then emptied before the owner is called. The owner may
            // start the next picture from inside that call, and updateLayers asks isBusy(): a slot
            // still filled would show the progress indicator for a transfer that is over.
            if ((kind == Kind::List ? m_list : m_picture) != reply)
                return; // cancelled and replaced
            (kind == Kind::List ? m_list : m_picture) = nullptr;
            // Picks up what arrived after the last readyRead, under the same cap.
            buffer->append(reply->read(cap + 1 - buffer->size()));
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // toInt() gives 0 when the reply carries no HTTP status, and that is accepted. An
            // aborted transfer fails on error() whatever its status was.
            const bool ok = reply->error() == QNetworkReply::NoError && buffer->size() <= cap && (status == 0 || status < 400);
            if (kind == Kind::List) {
                if (ok)
                    m_owner->listReceived(*buffer);
                else
                    m_owner->failed();
            } else {
                // A picture that does not come is skipped like one that cannot be read.
                m_owner->pictureReceived(ok ? *buffer : QByteArray());
            }
        });
    }

    void cancelAll()
    {
        for (QNetworkReply* reply : {m_list.data(), m_picture.data()})
            if (reply) {
                // abort() emits finished at once. Without disconnecting first, the handler above
                // would report a failure to the owner for a transfer that was cancelled on
                // purpose. Since that handler no longer runs, the reply has to be scheduled for
                // deletion here.
                reply->disconnect(this);
                reply->abort();
                reply->deleteLater();
            }
        m_list = nullptr;
        m_picture = nullptr;
    }
    void cancelPicture()
    {
        if (m_picture) {
            m_picture->disconnect(this);
            m_picture->abort();
            m_picture->deleteLater();
        }
        m_picture = nullptr;
    }
    [[nodiscard]] bool isBusy() const { return m_list || m_picture; }

private:
    NewsAndTutorialsLayer* m_owner;
    QNetworkAccessManager m_manager;
    // QPointer turns null by itself when a reply is destroyed, so a slot cannot hold a dangling
    // pointer.
    QPointer<QNetworkReply> m_list;
    QPointer<QNetworkReply> m_picture;
};

const QString NewsAndTutorialsLayer::NewsListURLKey = QStringLiteral("newsAndTutorialsURL");
const QString NewsAndTutorialsLayer::ErrorDomain = QStringLiteral("NewsAndTutorialsFailed");

NewsAndTutorialsItemLayer::NewsAndTutorialsItemLayer(QVariantMap newsDictionary, QImage newsImage)
    : m_newsDictionary(std::move(newsDictionary)), m_newsImage(std::move(newsImage))
{
    // The layout is computed from the bounds while drawing, so a new size needs a new drawing.
    setNeedsDisplayOnBoundsChange(true);
}

void NewsAndTutorialsItemLayer::drawInContext(QPainter* painter)
{
    // Layer space has y up; texts are drawn in a flipped copy of it.
    const QRectF b = bounds();
    const qreal w = b.width();
    const qreal h = b.height();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Maps y to h - y: in a layer 200 high, y = 0 is the top edge and y = 200 the bottom.
    painter->translate(0, h);
    painter->scale(1, -1);
    // Top-down: picture area first, then title at 32..48 from the bottom, description in the last 30.
    const QRectF pictureArea(b.x(), 0, w, h - 60);
    // In a layer of 60 or less in height there is no room above the texts, and the picture is left
    // out.
    if (!m_newsImage.isNull() && !pictureArea.isEmpty()) {
        QSizeF size = m_newsImage.size();
        // Fits the picture into the area without distortion, enlarging small ones too. A 300 x 300
        // picture in an area of 280 x 140 becomes 140 x 140, with 70 free on either side.
        size.scale(pictureArea.size(), Qt::KeepAspectRatio);
        const QRectF target(pictureArea.center().x() - size.width() / 2, pictureArea.center().y() - size.height() / 2,
                            size.width(), size.height());
        // Shifted by one pixel, so that under an opaque picture just a thin dark edge shows at the
        // right and bottom.
        painter->fillRect(target.translated(1, 1), QColor(0, 0, 0, 140));
        painter->drawImage(target, m_newsImage);
    }
    QFont bold = painter->font();
    bold.setPixelSize(12);
    bold.setBold(true);
    painter->setFont(bold);
    const QString title = m_newsDictionary.value(QStringLiteral("title")).toString();
    const int tw = int(painter->fontMetrics().horizontalAdvance(title));
    // The rectangle is exactly as wide as the text, so the arrow can follow it. With a width of
    // 300 and a title of 80 starting from x = 0, the title covers 110 to 190 and the arrow starts
    // at 194.
    const QRectF titleRect(b.x() + w / 2 - tw / 2, h - 48, tw, 16);
    // Both texts are drawn twice, first dark and one pixel off, then light on top, to stay
    // readable on bright backgrounds.
    painter->setPen(QColor(0, 0, 0, 200));
    painter->drawText(titleRect.translated(1, 1), Qt::AlignCenter, title);
    painter->setPen(Qt::white);
    painter->drawText(titleRect, Qt::AlignCenter, title);
    const QIcon arrow = AppImages::iconNamed(QStringLiteral("WhiteNextButton.png"));
    if (!arrow.isNull())
        arrow.paint(painter, QRect(int(std::round(b.x() + w / 2 + tw / 2 + 4)), int(h - 48), 16, 16));
    QFont plain = bold;
    plain.setBold(false);
    plain.setPixelSize(11);
    painter->setFont(plain);
    const QRectF descriptionRect(b.x(), h - 30, w, 30);
    const QString description = m_newsDictionary.value(QStringLiteral("description")).toString();
    painter->setPen(QColor(0, 0, 0, 200));
    painter->drawText(descriptionRect.translated(1, 1), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description);
    painter->setPen(QColor::fromRgbF(1, 1, 1, 0.9));
    painter->drawText(descriptionRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, description);
    painter->restore();
}

NewsAndTutorialsLayer::NewsAndTutorialsLayer() : m_network(std::make_unique<NewsAndTutorialsNetwork>(this)) {}

NewsAndTutorialsLayer::~NewsAndTutorialsLayer()
{
    // The timer and the network call back into this layer, so both are stopped while its members
    // still exist.
    stopSlideshow();
    m_network.reset();
}

void NewsAndTutorialsLayer::setURLOpenerForTesting(std::function<void(const QUrl&)> opener)
{
    g_urlOpener = std::move(opener);
}

void NewsAndTutorialsLayer::setTransferTimeoutForTesting(int milliseconds)
{
    g_transferTimeout = milliseconds;
}

int NewsAndTutorialsLayer::transferTimeout()
{
    return g_transferTimeout > 0 ? g_transferTimeout : TransferTimeoutMs;
}

// An empty result means that the stored address is missing or not allowed; startQuery tells these
// two cases apart itself.
QUrl NewsAndTutorialsLayer::newsListRequestURL()
{
    QUrl url(UserDefaults::standardUserDefaults().stringForKey(NewsListURLKey).trimmed(), QUrl::StrictMode);
    if (!isAllowedTransferURL(url, true))
        return {};
    QUrlQuery query(url);
    // An existing lng is replaced instead of doubled: under en_US, "?lng=de&x=1" becomes
    // "?x=1&lng=en".
    query.removeAllQueryItems(QStringLiteral("lng"));
    query.addQueryItem(QStringLiteral("lng"), QLocale().name().section(QLatin1Char('_'), 0, 0));
    url.setQuery(query);
    return url;
}

// Wider than the rule for transfers, since plain HTTP to other hosts is accepted. Other schemes,
// such as file, are refused.
bool NewsAndTutorialsLayer::isOpenableItemURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool NewsAndTutorialsLayer::isQuerying() const
{
    return m_network && m_network->isBusy();
}

void NewsAndTutorialsLayer::startQuery()
{
    m_hasError = false;
    m_newsDictionaries.clear();
    m_newsImages.clear();
    // Replies still under way belong to the old query; left running, they would add their data to
    // the lists just emptied.
    m_network->cancelAll();
    // Without a news service (as at the first launch) the panel stays calm: nothing to load, nothing failed.
    m_noService = UserDefaults::standardUserDefaults().stringForKey(NewsListURLKey).trimmed().isEmpty();
    const QUrl url = newsListRequestURL();
    // Three outcomes: no address leaves the panel empty, a refused address shows the error, and an
    // accepted one starts the list transfer. updateLayers then draws whichever state was set.
    if (m_noService)
        stopSlideshow();
    else if (url.isEmpty())
        m_hasError = true; // a service we may not ask
    else
        m_network->get(url, NewsAndTutorialsNetwork::Kind::List);
    updateLayers();
}

void NewsAndTutorialsLayer::listReceived(const QByteArray& data)
{
    // The root has to be an array. Entries that are not dictionaries are dropped, so they take no
    // index in the two lists.
    if (const std::optional<QVariant> plist = PropertyList::propertyListFromData(data))
        if (plist->typeId() == QMetaType::QVariantList)
            for (const QVariant& item : plist->toList())
                if (item.typeId() == QMetaType::QVariantMap)
                    m_newsDictionaries.append(item);
    if (m_newsDictionaries.isEmpty())
        m_hasError = true;
    // Also right for an empty list: the loop there does not run, and the call ends in
    // updateLayers, which shows the error.
    queryNextImage();
}

void NewsAndTutorialsLayer::pictureReceived(const QByteArray& data)
{
    // An unreadable picture is kept as a gap, so that the next one is asked for and the item skipped.
    m_newsImages.append(QImage::fromData(data));
    // Continues the chain: every picture that arrives or fails leads to the request for the next
    // one.
    queryNextImage();
}

void NewsAndTutorialsLayer::failed()
{
    m_hasError = true;
    m_network->cancelAll();
    updateLayers();
}

// The number of images held is the index of the item to ask for next, so each step has to append
// exactly one image, even a null one. With three items of which the second has no usable address,
// picture 0 is fetched, 1 becomes a gap at once, and 2 is fetched.
void NewsAndTutorialsLayer::queryNextImage()
{
    while (m_newsImages.size() < m_newsDictionaries.size()) {
        const QVariantMap item = m_newsDictionaries.at(m_newsImages.size()).toMap();
        const QUrl picture(item.value(QStringLiteral("thumbnailurl")).toString(), QUrl::StrictMode);
        // Pictures come over HTTPS only (the local test server excepted).
        if (isAllowedTransferURL(picture, true)) {
            m_network->cancelPicture();
            m_network->get(picture, NewsAndTutorialsNetwork::Kind::Picture);
            // Leaves the loop until the reply arrives; pictureReceived then calls this method
            // again.
            return;
        }
        m_newsImages.append(QImage());
    }
    // Items without a picture are not shown; when no picture came at all there is nothing to show.
    if (!m_newsDictionaries.isEmpty()
        && std::none_of(m_newsImages.cbegin(), m_newsImages.cend(), [](const QImage& image) { return !image.isNull(); }))
        m_hasError = true;
    updateLayers();
}

// Brings the sublayers in line with the current state and may be called repeatedly, since
// indicator and error text are created once and removed when their state ends. The query flag is
// read from the network, so the state flags have to be set before the call.
void NewsAndTutorialsLayer::updateLayers()
{
    const QRectF b = bounds();
    if (isQuerying()) {
        if (!m_progressIndicator) {
            m_progressIndicator = ProgressIndicatorLayer::layer();
            addSublayer(m_progressIndicator);
            m_progressIndicator->setBounds(QRectF(0, 0, 48, 48));
            m_progressIndicator->setPosition(QPointF(b.width() / 2, b.height() / 2));
            // Four flexible margins keep the indicator centred when the panel is resized.
            m_progressIndicator->setAutoresizingMask(MinXMargin | MaxXMargin | MinYMargin | MaxYMargin);
            m_progressIndicator->setShadowOpacity(1);
            m_progressIndicator->setNeedsDisplay();
        }
    } else if (m_progressIndicator) {
        m_progressIndicator->removeFromSuperlayer();
        m_progressIndicator.reset();
    }
    if (m_hasError && !isQuerying()) {
        stopSlideshow();
        if (!m_errorTextLayer) {
            m_errorTextLayer = AdvancedTextLayer::layer();
            addSublayer(m_errorTextLayer);
            m_errorTextLayer->setAlignment(Qt::AlignHCenter);
            m_errorTextLayer->setLineBreakMode(QTextOption::WordWrap);
            m_errorTextLayer->setString(localized("_NewsAndTutorialsLayer_ErrorLoadingNewsText"));
            // A strip 60 high around the middle: in a panel 200 high it reaches from 70 to 130.
            m_errorTextLayer->setFrame(QRectF(b.x(), b.height() / 2 - 30, b.width(), 60));
            QFont font = m_errorTextLayer->font();
            font.setPixelSize(14);
            m_errorTextLayer->setFont(font);
            m_errorTextLayer->setAutoresizingMask(WidthSizable | MinYMargin | MaxYMargin);
            m_errorTextLayer->setNeedsDisplay();
        }
    } else if (m_errorTextLayer) {
        m_errorTextLayer->removeFromSuperlayer();
        m_errorTextLayer.reset();
    }
    // While loading, after an error and without a service, the current item is taken away at once,
    // with no fade.
    if (!isQuerying() && !m_hasError && !m_noService) {
        showNewsItemAtIndex(m_currentItemIndex);
        startSlideshow();
    } else if (m_currentItemLayer) {
        m_currentItemLayer->removeFromSuperlayer();
        m_currentItemLayer.reset();
    }
}

// Replaces the item on show. An index outside the lists, or one that points at a gap, fades the
// old item out and leaves no current one, which also turns off clicks.
void NewsAndTutorialsLayer::showNewsItemAtIndex(int index)
{
    std::shared_ptr<NewsAndTutorialsItemLayer> previous = std::move(m_currentItemLayer);
    m_currentItemLayer.reset();
    if (index >= 0 && index < m_newsDictionaries.size() && index < m_newsImages.size() && !m_newsImages.at(index).isNull()) {
        m_currentItemLayer = std::make_shared<NewsAndTutorialsItemLayer>(m_newsDictionaries.at(index).toMap(), m_newsImages.at(index));
        addSublayer(m_currentItemLayer);
        const QRectF b = bounds().adjusted(10, 10, -10, -10);
        m_currentItemLayer->setFrame(QRectF(std::round(b.x()), std::round(b.y()), std::round(b.width()), std::round(b.height())));
        m_currentItemLayer->setNeedsDisplay();
        // A one-second cross-fade between the two items.
        auto fadeIn = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
        fadeIn->setFromValue(0.0);
        fadeIn->setToValue(1.0);
        fadeIn->setDuration(1.0);
        fadeIn->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
        m_currentItemLayer->addAnimation(fadeIn, QStringLiteral("fade"));
    }
    if (previous) {
        auto fadeOut = BasicAnimation::animationWithKeyPath(QStringLiteral("opacity"));
        fadeOut->setFromValue(1.0);
        fadeOut->setToValue(0.0);
        fadeOut->setDuration(1.0);
        fadeOut->setTimingFunction(MediaTimingFunction::functionWithName(QStringLiteral("easeInEaseOut")));
        // The animation is added to this same layer, so a strong pointer in its completion could
        // keep the layer alive through itself.
        std::weak_ptr<NewsAndTutorialsItemLayer> weak = previous;
        fadeOut->setCompletion([weak](bool) {
            if (auto layer = weak.lock())
                layer->removeFromSuperlayer();
        });
        // The resting value matches the end of the fade, so the item does not flash up again when
        // the animation is over.
        previous->setOpacity(0);
        previous->addAnimation(fadeOut, QStringLiteral("fade"));
        // Gone at the latest when the fade would end, whether or not it runs (hidden window).
        QTimer::singleShot(1100, [previous] { previous->removeFromSuperlayer(); });
    }
}

void NewsAndTutorialsLayer::startSlideshow()
{
    // Timer and connection are made once and reused. Starting a running timer begins its interval
    // anew, so an item just shown gets its full time.
    if (!m_slideshowTimer) {
        m_slideshowTimer = std::make_unique<QTimer>();
        QObject::connect(m_slideshowTimer.get(), &QTimer::timeout, [this] { nextTimerFired(); });
    }
    m_slideshowTimer->start(SlideshowInterval);
}

void NewsAndTutorialsLayer::stopSlideshow()
{
    if (m_slideshowTimer)
        m_slideshowTimer->stop();
}

void NewsAndTutorialsLayer::nextTimerFired()
{
    // The search for the next picture takes at most one full round, so it ends even when there are
    // only gaps. From index 0 of four items with gaps at 1 and 2 it stops at 3; if item 0 is the
    // only one with a picture, it comes back to 0.
    const int count = int(m_newsDictionaries.size());
    if (count == 0)
        return;
    // Items whose picture could not be had are passed over.
    for (int step = 0; step < count; ++step) {
        m_currentItemIndex += 1;
        if (m_currentItemIndex >= count)
            m_currentItemIndex = 0;
        if (m_currentItemIndex < m_newsImages.size() && !m_newsImages.at(m_currentItemIndex).isNull())
            break;
    }
    showNewsItemAtIndex(m_currentItemIndex);
}

bool NewsAndTutorialsLayer::mouseDown(const QPointF&)
{
    return true;
}

bool NewsAndTutorialsLayer::mouseUp(const QPointF&, bool inside, bool)
{
    // Clicks count only while an item is really on show. They are reported as handled in the other
    // cases too.
    if (!inside || isQuerying() || m_hasError || m_currentItemIndex >= m_newsDictionaries.size() || !m_currentItemLayer)
        return true;
    const QUrl url(m_newsDictionaries.at(m_currentItemIndex).toMap().value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!isOpenableItemURL(url))
        return true;
    if (g_urlOpener)
        g_urlOpener(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}
