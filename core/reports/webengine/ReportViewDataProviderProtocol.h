#pragma once

#include "reports/ReportViewDataProvider.h"

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// Answers "gnrreportview://" requests of a web engine profile from the report data provider of the
// page it shows. The web engine tells a handler nothing about the page behind a request, so each
// report view gives its page a profile of its own and sets that profile's provider whenever it shows
// a new page (showReportPage() does both steps).
//
// registerReportViewScheme() must run before the application object exists.
class ReportViewDataProviderProtocol : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    explicit ReportViewDataProviderProtocol(QObject* parent = nullptr);
    ~ReportViewDataProviderProtocol() override;

    // Registers the scheme with the web engine; later calls do nothing.
    static void registerReportViewScheme();

    // YES for the scheme "gnrreportview" in any letter case.
    [[nodiscard]] static bool canInitWithRequest(const QUrl& url);

    // The handler of `profile`, installed on first use (owned by the profile).
    static ReportViewDataProviderProtocol* handlerForProfile(QWebEngineProfile* profile);

    void setDataProvider(ReportViewDataProviderPtr provider);
    [[nodiscard]] ReportViewDataProviderPtr dataProvider() const { return m_provider; }
    // The page itself, served at pageURL(): a page given to the engine inline is limited to 2 MB,
    // and a long list report is larger.
    void setPageHtml(const QString& html);
    [[nodiscard]] static QUrl pageURL();

    // Report pages run without JavaScript and reach nothing outside the page and its provider.
    static void applyReportPageSettings(QWebEnginePage* page);
    // Sets the page's provider and settings, then loads `html`.
    static void showReportPage(QWebEnginePage* page, const QString& html, ReportViewDataProviderPtr provider);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    ReportViewDataProviderPtr m_provider;
    QByteArray m_pageHtml; // UTF-8
};
