#pragma once

#include "panes/BaseFunctionPaneController.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <memory>

class QWebEngineProfile;

class WebSiteGeneration;

// Serves the preview's pages from its folder and has the generator write a page the first time it
// is asked for. Only files inside the folder are served; everything else is "not found".
class WebGenerationPreviewSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static const QByteArray Scheme; // "gnrsitepreview"

    // Must run before the application object exists (done when the library loads).
    static void registerScheme();
    // The address of a site path ("/index.html").
    [[nodiscard]] static QUrl urlForPath(const QString& sitePath);

    WebGenerationPreviewSchemeHandler(WebSiteGeneration* generation, const QString& rootPath, QObject* parent = nullptr);

    struct Answer
    {
        QString filePath; // empty: not found
        QByteArray mimeType;
    };
    // The file that answers a decoded site path, written first when it is missing.
    Answer answerForPath(const QString& urlPath);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // How many times the generator was asked for a page.
    [[nodiscard]] int generationCount() const { return m_generationCount; }
    [[nodiscard]] const QStringList& logMessages() const { return m_logMessages; }

private:
    void log(const QString& message);

    WebSiteGeneration* m_generation;
    QString m_rootPath;      // as given
    QString m_canonicalRoot; // links resolved
    int m_generationCount = 0;
    QStringList m_logMessages;
    QSet<QString> m_failedPaths;
};

// A live preview of the template site: each page is generated when the web view first asks for it.
// The pane gets the generator properties as they were when Preview was pressed.
class WebGenerationPreviewPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit WebGenerationPreviewPane(const FunctionPaneDescriptionPtr& description);
    ~WebGenerationPreviewPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }

    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] int pathPaneBackgroundMode() override { return 2; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}
    void contentViewDidAddToSuperView() override;

    [[nodiscard]] const QString& rootPathToWebSite() const { return m_rootPathToWebSite; }
    [[nodiscard]] WebSiteGeneration* generation() const { return m_generation.get(); }
    [[nodiscard]] QWebEngineView* webView() const { return m_webView.data(); }
    [[nodiscard]] WebGenerationPreviewSchemeHandler* schemeHandler() const { return m_handler.data(); }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    QString m_rootPathToWebSite;
    std::unique_ptr<WebSiteGeneration> m_generation;
    QPointer<QWebEngineProfile> m_profile;
    QPointer<QWebEngineView> m_webView;
    QPointer<WebGenerationPreviewSchemeHandler> m_handler;
    bool m_loaded = false;
};
