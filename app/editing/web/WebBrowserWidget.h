#pragma once

#include <QProgressBar>
#include <QPushButton>
#include <QWebEngineView>
#include "panes/BaseFloatingWidget.h"

#include <QPointer>
#include <QUrl>

class WikiArticleLoader;

// A floating widget that shows one web page (an event's article), with a busy indicator and a button
// that opens the page in the default browser. Only http and https pages load, on a private profile
// without plugins and without access to local files.
class WebBrowserWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit WebBrowserWidget(QObject* parent = nullptr);
    ~WebBrowserWidget() override;

    [[nodiscard]] QString title() const override;

    // False (nothing loaded) unless the address is http or https.
    bool loadURL(const QUrl& url);
    void loadWikiLink(const QString& link);
    void loadLocalizedWikiLink(const QString& link);
    void openInBrowser();

    [[nodiscard]] const QUrl& url() const { return m_url; }
    [[nodiscard]] QString wikiLink() const;
    [[nodiscard]] QWebEngineView* webView() const { return m_webView.data(); }
    [[nodiscard]] QProgressBar* progressIndicator() const { return m_progress.data(); }
    [[nodiscard]] WikiArticleLoader* loader() const { return m_loader; }

    // Makes the history lists open articles in this widget.
    static void install();

Q_SIGNALS:
    void pageLoaded(bool ok);

private:
    void started();
    void ended();

    QPointer<QWebEngineView> m_webView;
    QPointer<QProgressBar> m_progress;
    QPointer<QPushButton> m_openButton;
    WikiArticleLoader* m_loader = nullptr; // child
    QUrl m_url;
};
