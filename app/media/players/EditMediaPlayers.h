#pragma once

#include "media/EditMediaPanes.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/ButtonBarButton.h"

#include "foundation/NotificationCenter.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QUrl>

class QMediaPlayer;
class QAudioOutput;
#include <QVideoWidget>
class QPdfDocument;
#include <QWebEngineView>
class UIBindingsController;

namespace MediaPlayerText {
// "%02d:%02d" of whole minutes (growing past 59) and seconds.
[[nodiscard]] QString timeString(qint64 milliseconds);
} // namespace MediaPlayerText

// The player of the sound and video panes: play, stop (the position stays), a time slider that
// follows playback every 0.1 second and moves it while dragged, and the current and end times.
class EditMediaPlayerSubView : public BaseFunctionPaneContainerSubViewController, public MediaPlaybackSubView
{
    Q_OBJECT
public:
    EditMediaPlayerSubView(FunctionPaneContainerView* containerView, bool withVideo);
    ~EditMediaPlayerSubView() override;

    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] int backgroundMode() const override { return 11; }

    void play();
    void stop() override;
    void timeSliderChanged(int value);
    void updateTimeSlider();

    [[nodiscard]] QMediaPlayer* movie() const { return m_movie; }
    [[nodiscard]] QPushButton* playButton() const { return m_playButton.data(); }
    [[nodiscard]] QPushButton* stopButton() const { return m_stopButton.data(); }
    [[nodiscard]] QSlider* timeSlider() const { return m_timeSlider.data(); }
    [[nodiscard]] QLabel* endTimeTextField() const { return m_endTimeTextField.data(); }
    [[nodiscard]] QLabel* currentTimeTextField() const { return m_currentTimeTextField.data(); }
    [[nodiscard]] QWidget* movieView() const;
    [[nodiscard]] bool isLoaded() const { return m_duration > 0; }
    [[nodiscard]] bool isUpdating() const { return m_sliderUpdateTimer.isActive(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;
    void subViewWillBeRemoved() override;
    // The file to play: empty when the record has none.
    [[nodiscard]] virtual QUrl mediaFileURL() const = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadMedia();
    void showUnplayable();
    void frameDidChange();

    bool m_withVideo;
    QMediaPlayer* m_movie = nullptr; // child
    QAudioOutput* m_audioOutput = nullptr; // child
    QPointer<QVideoWidget> m_movieView;
    QPointer<QWidget> m_movieViewSuperView;
    QPointer<QPushButton> m_playButton;
    QPointer<QPushButton> m_stopButton;
    QPointer<QSlider> m_timeSlider;
    QPointer<QLabel> m_endTimeTextField;
    QPointer<QLabel> m_currentTimeTextField;
    QTimer m_sliderUpdateTimer;
    qint64 m_duration = 0;
    bool m_atEnd = false;
};

class EditMediaAudioPane_Audio : public EditMediaPlayerSubView
{
    Q_OBJECT
public:
    explicit EditMediaAudioPane_Audio(FunctionPaneContainerView* containerView);
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

protected:
    [[nodiscard]] QUrl mediaFileURL() const override;
};

class EditMediaVideoPane_Video : public EditMediaPlayerSubView
{
    Q_OBJECT
public:
    explicit EditMediaVideoPane_Video(FunctionPaneContainerView* containerView);
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

protected:
    [[nodiscard]] QUrl mediaFileURL() const override;
};

// The PDF document of the PDF pane: zoom, pages, save and open in the viewer.
class EditMediaPDFPane_PDF : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditMediaPDFPane_PDF(FunctionPaneContainerView* containerView);
    ~EditMediaPDFPane_PDF() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] int backgroundMode() const override { return 11; }
    void populateBottomButtonBar() override;

    void magnifyPlus();
    void magnifyMinus();
    void nextPage();
    void previousPage();
    void saveAsFile();
    // Writes the stored PDF bytes atomically; false (reported) when that fails.
    bool saveAsFileDidEnd(int returnCode, const QString& path);
    void openInPreview();

    [[nodiscard]] QScrollArea* pdfView() const { return m_pdfView.data(); }
    [[nodiscard]] QPdfDocument* document() const { return m_document; }
    [[nodiscard]] int currentPage() const { return m_page; }
    [[nodiscard]] double zoomFactor() const { return m_zoom; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    [[nodiscard]] QByteArray pdfData() const;
    void showPage();

    QPdfDocument* m_document = nullptr; // child
    QPointer<QScrollArea> m_pdfView;
    QPointer<QLabel> m_pageLabel;
    int m_page = 0;
    double m_zoom = 1.0;
};

// The web page of a link record; it follows the record's address.
class EditMediaURLPane_WebView : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit EditMediaURLPane_WebView(FunctionPaneContainerView* containerView);
    ~EditMediaURLPane_WebView() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    void populateBottomButtonBar() override;

    // http and https links (any case) as they stand, a bare host with "http://" in front; any other
    // scheme is refused (an invalid URL).
    [[nodiscard]] static QUrl linkURLForText(const QString& text);

    void loadPage();
    void openInSafari();
    [[nodiscard]] QWebEngineView* webView() const { return m_webView.data(); }
    [[nodiscard]] QUrl requestedURL() const { return m_requestedURL; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QPointer<QWebEngineView> m_webView;
    QUrl m_requestedURL;
    ObserverToken m_urlToken;
};
