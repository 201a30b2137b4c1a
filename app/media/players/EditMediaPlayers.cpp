/*
 * Builds the views for a pane's stored media: a sound and video player, a PDF page and a web page
 * for a link. The views read their record through mediaOf, and files pass existingFile before they
 * are loaded. In the player, buildContentViewInCode creates the widgets, then loadMedia connects a
 * QMediaPlayer whose duration signal enables them; m_duration above 0 marks media as playable. A
 * timer carries the position to the slider, and the user's slider moves travel the other way as
 * seeks. The PDF view redraws through showPage, and the link view loads only what linkURLForText
 * accepts.
 */
#include "media/players/EditMediaPlayers.h"

#include "media/MediaPanels.h"

#include "editing/EditingSupport.h"
#include "foundation/AtomicFileWriter.h"
#include "shell/MyDocumentController.h"

#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "VTGeometryHelper.h"
#include "model/MediaAudio.h"
#include "model/MediaPDF.h"
#include "model/MediaURL.h"
#include "model/MediaVideo.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPixmap>
#include <QPdfDocument>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QCoreApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <cfloat>
#include <climits>

namespace {

QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

// Answers the two frame-size keys as text and passes other keys to the base class. An invalid
// maximum, such as the QSizeF() given for the PDF view (width and height -1), also falls through,
// so the base class decides that limit.
QVariant sizes(const QString& key, const QSizeF& minimum, const QSizeF& maximum)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(minimum);
    if (key == QLatin1String("maxFrameSize") && maximum.isValid())
        return GeometryText::stringFromSize(maximum);
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Looks the record up anew on each call instead of keeping a pointer; callers test the result for
// null before using it.
template <class T>
T* mediaOf(const BaseFunctionPaneContainerSubViewController* subView)
{
    return EditingSupport::recordOfDescription<T>(subView->functionPaneDescription().get(), EditMediaPane::MediaObjectKey);
}

// Returns the URL unchanged only for a regular local file with at least one byte. A non-local URL
// has an empty toLocalFile(), so it yields the empty QUrl that callers take as nothing to load.
QUrl existingFile(const QUrl& url)
{
    const QString path = url.toLocalFile();
    return !path.isEmpty() && QFileInfo(path).isFile() && QFileInfo(path).size() > 0 ? url : QUrl();
}

// Link pages may fetch web resources only: no local files, no schemes of our own.
class LinkRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Sees the requests of the profile it is installed on, including those a loaded page makes for
    // its own resources. Data and blob URLs pass because pages use them for content carried or
    // built inside the page.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("data") &&
            scheme != QLatin1String("blob"))
            info.block(true);
    }
};

// One private, off-the-record profile for link pages: none of the report pages' handlers.
QWebEngineProfile* linkProfile()
{
    // Created on first use and shared by later link pages. The QPointer turns null when the
    // application object deletes the profile, so a dangling pointer is not handed out.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        // The setter does not take ownership, so the profile is made the interceptor's parent and
        // both go together.
        profile->setUrlRequestInterceptor(new LinkRequestInterceptor(profile));
    }
    return profile;
}

} // namespace

namespace MediaPlayerText {

// Drops the part second and does not split off hours: 3,725,999 ms gives 3725 s, shown as 62:05. A
// negative time shows as 00:00.
QString timeString(qint64 milliseconds)
{
    const qint64 seconds = std::max<qint64>(0, milliseconds / 1000);
    return QString::asprintf("%02lld:%02lld", seconds / 60, seconds % 60);
}

} // namespace MediaPlayerText

// ---- Players ----

EditMediaPlayerSubView::EditMediaPlayerSubView(FunctionPaneContainerView* containerView, bool withVideo)
    : BaseFunctionPaneContainerSubViewController(containerView), m_withVideo(withVideo)
{
    // The timer is only set up here; buildContentViewInCode starts it once the slider and labels
    // it writes to exist.
    m_sliderUpdateTimer.setInterval(100);
    connect(&m_sliderUpdateTimer, &QTimer::timeout, this, &EditMediaPlayerSubView::updateTimeSlider);
}

// Halts playback while this object is still whole; the child player itself is deleted later, by
// the QObject base destructor.
EditMediaPlayerSubView::~EditMediaPlayerSubView()
{
    m_sliderUpdateTimer.stop();
    if (m_movie)
        m_movie->stop();
}

QWidget* EditMediaPlayerSubView::movieView() const
{
    return m_movieView.data();
}

QWidget* EditMediaPlayerSubView::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 6, 8, 6);
    if (m_withVideo) {
        m_movieViewSuperView = new QWidget;
        m_movieViewSuperView->setObjectName(QStringLiteral("movieViewSuperView"));
        // The video widget is in no layout, so frameDidChange has to place it by hand inside its
        // parent. The event filter on the parent is what reports a new size.
        m_movieView = new QVideoWidget(m_movieViewSuperView);
        m_movieView->setObjectName(QStringLiteral("movieView"));
        m_movieViewSuperView->installEventFilter(this);
        column->addWidget(m_movieViewSuperView, 1);
    }
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    m_playButton = new QPushButton(text("_EditMediaPlayer_Play"));
    m_playButton->setObjectName(QStringLiteral("playButton"));
    m_stopButton = new QPushButton(text("_EditMediaPlayer_Stop"));
    m_stopButton->setObjectName(QStringLiteral("stopButton"));
    m_currentTimeTextField = new QLabel(QStringLiteral("00:00"));
    m_currentTimeTextField->setObjectName(QStringLiteral("currentTimeTextField"));
    m_timeSlider = new QSlider(Qt::Horizontal);
    m_timeSlider->setObjectName(QStringLiteral("timeSlider"));
    m_timeSlider->setTracking(true);
    m_endTimeTextField = new QLabel(QStringLiteral("00:00"));
    m_endTimeTextField->setObjectName(QStringLiteral("endTimeTextField"));
    row->addWidget(m_playButton);
    row->addWidget(m_stopButton);
    row->addWidget(m_currentTimeTextField);
    row->addWidget(m_timeSlider, 1);
    row->addWidget(m_endTimeTextField);
    if (!m_withVideo)
        column->addStretch(1);
    connect(m_playButton, &QPushButton::clicked, this, [this] { play(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { stop(); });
    // Playback also changes the value, so a change counts as a seek only while the handle is held
    // or the slider has keyboard focus. The focus test is what lets the arrow keys seek.
    connect(m_timeSlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_timeSlider->isSliderDown() || m_timeSlider->hasFocus())
            timeSliderChanged(value);
    });
    connect(m_timeSlider, &QSlider::sliderMoved, this, [this](int value) { timeSliderChanged(value); });
    m_stopButton->setEnabled(false);
    m_playButton->setEnabled(true);
    setFirstKeyView(m_playButton);
    setLastKeyView(m_timeSlider);
    // Ticks before a duration is known do nothing, as updateTimeSlider returns while m_duration is
    // 0.
    m_sliderUpdateTimer.start();
    // Must come after the widgets exist: it writes to the labels, slider and buttons without null
    // checks and hands the video widget to the player.
    loadMedia();
    return content;
}

// The state with nothing to play, which loadMedia also uses as its starting point. Zeroing
// m_duration makes play, timeSliderChanged and updateTimeSlider return early until durationChanged
// reports a length.
void EditMediaPlayerSubView::showUnplayable()
{
    m_duration = 0;
    m_currentTimeTextField->setText(QStringLiteral("00:00"));
    m_endTimeTextField->setText(QStringLiteral("00:00"));
    m_timeSlider->setEnabled(false);
    m_playButton->setEnabled(false);
    m_stopButton->setEnabled(false);
}

void EditMediaPlayerSubView::loadMedia()
{
    if (m_movie) {
        // Disconnecting first keeps signals raised by stop() from reaching this view, and
        // deleteLater lets a call still running in the old player finish.
        m_movie->disconnect(this);
        m_movie->stop();
        m_movie->deleteLater();
        m_movie = nullptr;
    }
    showUnplayable();
    const QUrl url = existingFile(mediaFileURL());
    if (url.isEmpty())
        return;
    m_movie = new QMediaPlayer(this);
    // A child of the player, so the audio output goes away together with it.
    m_audioOutput = new QAudioOutput(m_movie);
    m_movie->setAudioOutput(m_audioOutput);
    if (m_movieView)
        m_movie->setVideoOutput(m_movieView);
    connect(m_movie, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (duration <= 0)
            return;
        m_duration = duration;
        // The slider counts milliseconds in an int, so a length past INT_MAX, about 24.8 days, is
        // cut to that.
        m_timeSlider->setRange(0, int(std::min<qint64>(duration, INT_MAX)));
        m_timeSlider->setEnabled(true);
        m_playButton->setEnabled(m_movie->playbackState() != QMediaPlayer::PlayingState);
        m_endTimeTextField->setText(MediaPlayerText::timeString(duration));
        frameDidChange();
    });
    connect(m_movie, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        // Once a length is known, a later error leaves the controls and times as they are.
        if (error != QMediaPlayer::NoError && m_duration <= 0)
            showUnplayable();
    });
    connect(m_movie, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia) {
            // The end stops playback where it is; the player does not rewind by itself.
            m_atEnd = true;
            // The timer skips its updates while m_atEnd is set, so the final slider value and time
            // are put in here.
            m_timeSlider->setValue(m_timeSlider->maximum());
            m_currentTimeTextField->setText(MediaPlayerText::timeString(m_duration));
            m_stopButton->setEnabled(false);
            m_playButton->setEnabled(true);
        } else if (status == QMediaPlayer::InvalidMedia) {
            showUnplayable();
        }
    });
    connect(m_movie, &QMediaPlayer::videoOutputChanged, this, [this] { frameDidChange(); });
    // Set last, so that the signals raised by loading find their handlers in place.
    m_movie->setSource(url);
}

void EditMediaPlayerSubView::play()
{
    if (!m_movie || m_duration <= 0)
        return;
    // After the end, playback starts over from 0 when the slider still stands at its maximum.
    if (m_atEnd) {
        m_atEnd = false;
        m_movie->setPosition(m_timeSlider->value() >= m_timeSlider->maximum() ? 0 : m_timeSlider->value());
    }
    m_movie->play();
    m_stopButton->setEnabled(true);
    m_playButton->setEnabled(false);
}

// Pauses the player, since QMediaPlayer::stop would send the position back to the start. The null
// checks let it run when no content view was built or its widgets are gone.
void EditMediaPlayerSubView::stop()
{
    if (m_movie && m_movie->playbackState() == QMediaPlayer::PlayingState)
        m_movie->pause();
    if (m_stopButton)
        m_stopButton->setEnabled(false);
    if (m_playButton)
        m_playButton->setEnabled(m_duration > 0);
}

// Clearing m_atEnd makes the next play() go on from the chosen position without the rewind, and
// lets the timer update the display again.
void EditMediaPlayerSubView::timeSliderChanged(int value)
{
    if (!m_movie || m_duration <= 0)
        return;
    m_atEnd = false;
    m_movie->setPosition(value);
    // The display follows at once; the one update timer keeps its pace.
    m_currentTimeTextField->setText(MediaPlayerText::timeString(value));
}

void EditMediaPlayerSubView::updateTimeSlider()
{
    // While the handle is held, the user's position must win over the playing one; after the end,
    // the final values stay shown.
    if (!m_movie || m_duration <= 0 || m_atEnd || (m_timeSlider && m_timeSlider->isSliderDown()))
        return;
    const qint64 position = m_movie->position();
    {
        // With focus on the slider, an unblocked valueChanged would come back through
        // timeSliderChanged and seek to the position just read, tick after tick.
        const QSignalBlocker block(m_timeSlider);
        m_timeSlider->setValue(int(std::min<qint64>(position, INT_MAX)));
    }
    m_currentTimeTextField->setText(MediaPlayerText::timeString(position));
    if (position >= m_duration)
        stop();
}

// Runs on a resize of the parent, a reported duration and a change of video output. Until the
// metadata gives a resolution, the parent's own size stands in for the natural size.
void EditMediaPlayerSubView::frameDidChange()
{
    if (!m_movieView || !m_movieViewSuperView)
        return;
    const QSizeF frame = m_movieViewSuperView->size();
    QSizeF natural = m_movie ? QSizeF(m_movie->metaData().value(QMediaMetaData::Resolution).toSize()) : QSizeF();
    if (natural.isEmpty())
        natural = frame;
    const QSizeF scaled = VTGeometryHelper::proportionallyScaleSize(natural, frame);
    m_movieView->setGeometry(VTGeometryHelper::fittedRectInBounds(QRectF(QPointF(0, 0), frame), scaled).toRect());
}

// Acts on the resize without consuming it; whether the event is filtered out is left to the base
// class.
bool EditMediaPlayerSubView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_movieViewSuperView && event->type() == QEvent::Resize)
        frameDidChange();
    return BaseFunctionPaneContainerSubViewController::eventFilter(watched, event);
}

// Playback and the timer end before the base class does its part of the removal.
void EditMediaPlayerSubView::subViewWillBeRemoved()
{
    stop();
    m_sliderUpdateTimer.stop();
    BaseFunctionPaneContainerSubViewController::subViewWillBeRemoved();
}

EditMediaAudioPane_Audio::EditMediaAudioPane_Audio(FunctionPaneContainerView* containerView)
    : EditMediaPlayerSubView(containerView, false)
{
}

QString EditMediaAudioPane_Audio::subViewDisplayName()
{
    return text("_EditMediaAudioPane_AudioSubViewName");
}

QVariant EditMediaAudioPane_Audio::defaultValueForKeyOfClass(const QString& key)
{
    // The same height of 94 in both sizes asks for a fixed height, while FLT_MAX leaves the width
    // open.
    return sizes(key, QSizeF(270, 94), QSizeF(double(FLT_MAX), 94));
}

QUrl EditMediaAudioPane_Audio::mediaFileURL() const
{
    MediaAudio* audio = mediaOf<MediaAudio>(this);
    return audio ? audio->audioFilePath() : QUrl();
}

EditMediaVideoPane_Video::EditMediaVideoPane_Video(FunctionPaneContainerView* containerView)
    : EditMediaPlayerSubView(containerView, true)
{
}

QString EditMediaVideoPane_Video::subViewDisplayName()
{
    return text("_EditMediaVideoPane_VideoSubViewName");
}

QVariant EditMediaVideoPane_Video::defaultValueForKeyOfClass(const QString& key)
{
    return sizes(key, QSizeF(270, 115), QSizeF(double(FLT_MAX), double(FLT_MAX)));
}

QUrl EditMediaVideoPane_Video::mediaFileURL() const
{
    MediaVideo* video = mediaOf<MediaVideo>(this);
    return video ? video->videoFilePath() : QUrl();
}

// ---- PDF ----

EditMediaPDFPane_PDF::EditMediaPDFPane_PDF(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditMediaPDFPane_PDF::~EditMediaPDFPane_PDF() = default;

QString EditMediaPDFPane_PDF::subViewDisplayName()
{
    return text("_EditMediaPDFPane_PDFSubViewName");
}

QVariant EditMediaPDFPane_PDF::defaultValueForKeyOfClass(const QString& key)
{
    return sizes(key, QSizeF(250, 300), QSizeF());
}

QByteArray EditMediaPDFPane_PDF::pdfData() const
{
    MediaPDF* pdf = mediaOf<MediaPDF>(this);
    return pdf ? pdf->pdfData() : QByteArray();
}

QWidget* EditMediaPDFPane_PDF::buildContentViewInCode()
{
    m_document = new QPdfDocument(this);
    m_pdfView = new QScrollArea;
    m_pdfView->setObjectName(QStringLiteral("pdfView"));
    m_pdfView->setAlignment(Qt::AlignCenter);
    m_pdfView->setBackgroundRole(QPalette::Midlight);
    m_pageLabel = new QLabel;
    m_pageLabel->setObjectName(QStringLiteral("pageView"));
    // The scroll area takes ownership of the label but does not resize it, so showPage sets the
    // label's size itself.
    m_pdfView->setWidget(m_pageLabel);
    MediaPDF* pdf = mediaOf<MediaPDF>(this);
    const QUrl file = pdf ? existingFile(pdf->pdfFilePath()) : QUrl();
    if (!file.isEmpty())
        m_document->load(file.toLocalFile());
    // Without a loaded file the document has no pages, and this call leaves the label empty.
    showPage();
    setFirstKeyView(m_pdfView);
    setLastKeyView(m_pdfView);
    return m_pdfView;
}

void EditMediaPDFPane_PDF::showPage()
{
    if (!m_pageLabel || !m_document)
        return;
    // With no pages the upper bound below would be -1, and std::clamp requires it not to be under
    // the lower bound of 0.
    if (m_document->pageCount() <= 0) {
        m_pageLabel->clear();
        m_pageLabel->resize(1, 1);
        return;
    }
    m_page = std::clamp(m_page, 0, m_document->pageCount() - 1);
    // The page is rendered in device pixels but laid out in points: a 612 x 792 page at zoom 1.25
    // with a ratio of 2 gives a 1530 x 1980 image in a 765 x 990 label.
    const qreal ratio = m_pdfView ? m_pdfView->devicePixelRatioF() : 1.0;
    const QSizeF points = m_document->pagePointSize(m_page) * m_zoom;
    QImage page = m_document->render(m_page, (points * ratio).toSize());
    // Without the ratio on the image, the label would take its pixels for layout units and show
    // only part of the page on a high-density screen.
    page.setDevicePixelRatio(ratio);
    m_pageLabel->setPixmap(QPixmap::fromImage(page));
    m_pageLabel->resize(points.toSize());
}

void EditMediaPDFPane_PDF::populateBottomButtonBar()
{
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    EditingSupport::addBarButton(bar, QStringLiteral("MagnifyPlus.png"), QStringLiteral("_EditMediaPicturePane_MagnifyPlusTooltip"),
                                 [this] { magnifyPlus(); }, false);
    EditingSupport::addBarButton(bar, QStringLiteral("MagnifyMinus.png"), QStringLiteral("_EditMediaPicturePane_MagnifyMinusTooltip"),
                                 [this] { magnifyMinus(); }, false);
    bar->addEmtpySpace(20, false);
    EditingSupport::addBarButton(bar, QStringLiteral("SmallBackButton.png"), QStringLiteral("_EditMediaPicturePane_PreviousPageTooltip"),
                                 [this] { previousPage(); }, false, 14);
    EditingSupport::addBarButton(bar, QStringLiteral("SmallForwardButton.png"), QStringLiteral("_EditMediaPicturePane_NextPageTooltip"),
                                 [this] { nextPage(); }, false, 14);
    EditingSupport::addBarButton(bar, QStringLiteral("SaveToHardDiskButton.png"), QStringLiteral("_EditMediaPicturePane_saveAsFileTooltip"),
                                 [this] { saveAsFile(); }, true);
    EditingSupport::addBarButton(bar, QStringLiteral("OpenInPreview.png"), QStringLiteral("_EditMediaPicturePane_OpenInPreviewTooltip"),
                                 [this] { openInPreview(); }, true);
}

// Steps multiply by 1.25 up to 16: from 1.0 the twelfth gives about 14.55 and the thirteenth is
// held at 16.
void EditMediaPDFPane_PDF::magnifyPlus()
{
    m_zoom = std::min(16.0, m_zoom * 1.25);
    showPage();
}

// Undoes magnifyPlus except where a limit cut in: from a zoom held at 16, one step down gives
// 12.8, not 14.55.
void EditMediaPDFPane_PDF::magnifyMinus()
{
    m_zoom = std::max(0.1, m_zoom / 1.25);
    showPage();
}

// Pages count from 0, so with 3 pages the last step allowed is from 1 to 2.
void EditMediaPDFPane_PDF::nextPage()
{
    if (m_document && m_page + 1 < m_document->pageCount()) {
        ++m_page;
        showPage();
    }
}

void EditMediaPDFPane_PDF::previousPage()
{
    if (m_page > 0) {
        --m_page;
        showPage();
    }
}

void EditMediaPDFPane_PDF::saveAsFile()
{
    MediaPanels::Request request;
    request.save = true;
    request.fileTypes = {QStringLiteral("pdf")};
    request.title = text("_EditMediaPicturePane_saveAsFileTooltip");
    // The view may be gone when the panel answers; the QPointer then reads null and the answer is
    // dropped.
    QPointer<EditMediaPDFPane_PDF> self(this);
    MediaPanels::run(contentView() ? contentView()->window() : nullptr, request, [self](const MediaPanels::Answer& answer) {
        if (self && !answer.paths.isEmpty())
            self->saveAsFileDidEnd(answer.returnCode, answer.paths.first());
    });
}

bool EditMediaPDFPane_PDF::saveAsFileDidEnd(int returnCode, const QString& path)
{
    // Only code 1 counts as a confirmed choice; another code ends without a message.
    if (returnCode != 1)
        return false;
    // Missing data counts as a failure too: nothing is written, so a file already at the path
    // stays as it was, and the message shows the path because there is no Error to describe.
    const QByteArray data = pdfData();
    // A link under the chosen name is replaced, never written through.
    const std::optional<Error> error = data.isEmpty() ? std::nullopt : AtomicFileWriter::writeFile(path, data);
    const bool written = !data.isEmpty() && !error;
    if (!written)
        EditingSupport::inform(contentView() ? contentView()->window() : nullptr, text("_EditMediaPDFPane_SaveFailedMessage"),
                               error ? error->localizedDescription() : path);
    return written;
}

void EditMediaPDFPane_PDF::openInPreview()
{
    const QByteArray data = pdfData();
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    // No document controller and no data both give an empty path, and share one message with an
    // empty answer from createTemporaryFileForData.
    const QString path = documents && !data.isEmpty() ? documents->createTemporaryFileForData(data, QStringLiteral("pdf")) : QString();
    if (path.isEmpty()) {
        EditingSupport::inform(contentView() ? contentView()->window() : nullptr, text("_EditMediaPDFPane_OpenFailedMessage"), {});
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// ---- Link ----

EditMediaURLPane_WebView::EditMediaURLPane_WebView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

EditMediaURLPane_WebView::~EditMediaURLPane_WebView() = default;

QString EditMediaURLPane_WebView::subViewDisplayName()
{
    return text("_EditMediaURLPane_WebViewSubViewName");
}

QVariant EditMediaURLPane_WebView::defaultValueForKeyOfClass(const QString& key)
{
    return sizes(key, QSizeF(200, 200), QSizeF(double(FLT_MAX), double(FLT_MAX)));
}

QUrl EditMediaURLPane_WebView::linkURLForText(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    const QString lower = text.toLower();
    // An http or https prefix is kept as typed, and text without a scheme gets http in front. Text
    // such as media:8080 parses with media as its scheme, yet behind an http prefix 8080 reads as
    // a port, so it is taken for a host. An ftp link shows no port in that test and is refused.
    QString full;
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        full = text;
    else if (QUrl(text).scheme().isEmpty() || !text.contains(QLatin1Char(':')) ||
             QUrl(QStringLiteral("http://") + text).port() != -1)
        full = QStringLiteral("http://") + text;
    else
        return {}; // another scheme: not loaded, not opened
    // Strict parsing turns down malformed text instead of repairing it, and a host is required, so
    // a prefix with nothing after it is refused too.
    const QUrl url(full, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? url : QUrl();
}

QWidget* EditMediaURLPane_WebView::buildContentViewInCode()
{
    // Starting the engine where it refuses would end the program: the page's place says why instead,
    // and the link still opens in the browser.
    if (const QString reason = WebEngineStartCheck::reasonPagesCannotBeShown(); !reason.isEmpty())
        return WebEngineStartCheck::makeRefusedNotice(reason);
    m_webView = new QWebEngineView;
    m_webView->setObjectName(QStringLiteral("webView"));
    // The view owns the page while the application owns the shared profile, so closing one view
    // leaves the profile to the others.
    m_webView->setPage(new QWebEnginePage(linkProfile(), m_webView));
    if (MediaURL* link = mediaOf<MediaURL>(this)) {
        QPointer<EditMediaURLPane_WebView> self(this);
        // The callback holds only a QPointer, so a change of address reported after this view is
        // gone does nothing.
        m_urlToken = link->observeValueForKey(QStringLiteral("url"), [self](ManagedObject*, const QString&) {
            if (self)
                self->loadPage();
        });
    }
    loadPage();
    setFirstKeyView(m_webView);
    setLastKeyView(m_webView);
    return m_webView;
}

// Runs when the view is built and again when the record reports a changed address. Refused or
// empty text resets m_requestedURL to an empty URL, and the web view is then given nothing new to
// load.
void EditMediaURLPane_WebView::loadPage()
{
    MediaURL* link = mediaOf<MediaURL>(this);
    const QUrl url = link ? linkURLForText(link->url()) : QUrl();
    m_requestedURL = url;
    if (m_webView && url.isValid())
        m_webView->setUrl(url);
}

void EditMediaURLPane_WebView::populateBottomButtonBar()
{
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
    if (ButtonBar* bar = bottomButtonBar())
        EditingSupport::addBarButton(bar, QStringLiteral("Safari.png"), QStringLiteral("_EditMediaURLPane_OpenInBrowserTooltip"),
                                     [this] { openInSafari(); }, true);
}

void EditMediaURLPane_WebView::openInSafari()
{
    // Reads the record anew instead of using m_requestedURL, which building the view does not fill
    // in when the engine is refused; the button therefore works without a web view.
    MediaURL* link = mediaOf<MediaURL>(this);
    const QUrl url = link ? linkURLForText(link->url()) : QUrl();
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

#include "moc_EditMediaPlayers.cpp"
