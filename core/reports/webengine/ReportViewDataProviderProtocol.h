#pragma once

#include "reports/ReportViewDataProvider.h"

#include <QByteArray>
#include <QHash>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineUrlRequestJob;

// Answers "gnrreportview://" requests of a web engine profile. Report pages share one profile (and so
// one renderer), so every page gets a random token: it is loaded from "gnrreportview://<token>/", and
// its own request interceptor marks each of its requests with the token. A request is answered from
// the content of the page that made it, so a page's pictures come from its own provider; the handler
// holds pages only weakly, so the token of a page that is gone serves nothing.
//
// registerReportViewScheme() must run before the application object exists.
class ReportViewDataProviderProtocol : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // What one page shows. Kept alive by its page; the handler only looks it up.
    struct PageContent
    {
        QByteArray html; // UTF-8
        ReportViewDataProviderPtr provider;
    };

    explicit ReportViewDataProviderProtocol(QObject* parent = nullptr);
    ~ReportViewDataProviderProtocol() override;

    // Registers the scheme with the web engine; later calls do nothing.
    static void registerReportViewScheme();
    // Whether registerReportViewScheme() has run: only then can this process show report pages.
    [[nodiscard]] static bool isSchemeRegistered();

    // YES for the scheme "gnrreportview" in any letter case.
    [[nodiscard]] static bool canInitWithRequest(const QUrl& url);

    // The profile every report page of the program uses: made on first use, off the record (nothing
    // on disk, no cache), with this handler installed. It goes when the application ends.
    [[nodiscard]] static QWebEngineProfile* sharedProfile();

    // The handler of `profile`, installed on first use (owned by the profile).
    static ReportViewDataProviderProtocol* handlerForProfile(QWebEngineProfile* profile);

    // The address `page` is loaded from (empty before its first showReportPage()). A page given to the
    // engine inline is limited to 2 MB, and a long list report is larger, so it is served.
    [[nodiscard]] static QUrl pageURL(const QWebEnginePage* page);

    // Report pages run without JavaScript and reach nothing outside the page and its provider.
    static void applyReportPageSettings(QWebEnginePage* page);
    // Sets the page's provider and settings, then loads `html`.
    static void showReportPage(QWebEnginePage* page, const QString& html, ReportViewDataProviderPtr provider);

    // The provider a page with `token` is shown with now; null when no living page has it.
    [[nodiscard]] ReportViewDataProviderPtr dataProviderForToken(const QString& token) const;

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    // Registers `content` under a new token and returns the token.
    QString addPage(const std::shared_ptr<PageContent>& content);

    QHash<QString, std::weak_ptr<PageContent>> m_pages;
};
