#pragma once

#include <QNetworkReply>
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

// An element of a small XML reply, read with QXmlStreamReader (no DTD, nothing fetched).
struct WikiXMLElement
{
    QString name;
    QHash<QString, QString> attributes;
    QString text;
    std::vector<WikiXMLElement> children;

    // The root element of a well-formed document; none otherwise or when it nests too deep.
    [[nodiscard]] static std::optional<WikiXMLElement> parse(const QByteArray& data);
};

// One GET request whose reply is an XML document, reported to a delegate. Encyclopaedia service
// addresses are settings ("wikipediaAPIURL", "wikipediaArticleURLFormat"); only HTTPS is asked (plain
// HTTP only toward 127.0.0.1, for tests). Owners that let go of an interface inside its callback use
// deleteLater, so that the interface outlives the callback.
class WikiAPIInterface : public QObject
{
    Q_OBJECT
public:
    static const QString APIURLKey;           // "wikipediaAPIURL"
    static const QString ArticleURLFormatKey; // "wikipediaArticleURLFormat", "%1" the language code

    struct Delegate
    {
        // The parsed reply, or none when it is not well-formed XML.
        std::function<void(WikiAPIInterface*, const std::optional<WikiXMLElement>&)> didFinish;
        std::function<void(WikiAPIInterface*)> failed;
    };

    WikiAPIInterface(const QString& queryURL, Delegate delegate, QObject* parent = nullptr);
    ~WikiAPIInterface() override;

    void start();
    void stop();
    [[nodiscard]] bool isRunning() const { return m_reply != nullptr; }
    [[nodiscard]] const QString& url() const { return m_url; }

    // The interface language's encyclopaedia edition ("en", "de"); from the string table.
    [[nodiscard]] static QString wikiLocalizationIdentifier();
    // The article in `language` picked from a language-links reply, or an empty URL.
    [[nodiscard]] static QUrl localizedLinkForLanguageIdentifier(const QString& language, const std::optional<WikiXMLElement>& xml);

    // The article address of a title on an edition (title escaped here); empty for a bad language code.
    [[nodiscard]] static QUrl articleURL(const QString& language, const QString& escapedTitle);
    // The address a history link shows: "wiki/<Title>" on the English edition, anything else as
    // written; empty unless it is an http or https address.
    [[nodiscard]] static QUrl urlForWikiLink(const QString& link);
    // The language-links query for an article title.
    [[nodiscard]] static QUrl languageLinksQueryURL(const QString& title);
    [[nodiscard]] static bool isAllowedServiceAddress(const QUrl& url);
    [[nodiscard]] static bool isWebAddress(const QUrl& url);

    static void setRequestTimeoutForTesting(int ms);

private:
    void finished(QNetworkReply* reply);

    QString m_url;
    Delegate m_delegate;
    QNetworkAccessManager* m_network = nullptr; // child
    QPointer<QNetworkReply> m_reply;
};

// Loads a history link in the user's language: asks the encyclopaedia for the article's language links
// and reports the address of the localized article, or of the English one when there is none or the
// lookup fails. The report comes after the call returns, also for links loaded directly.
class WikiArticleLoader : public QObject
{
    Q_OBJECT
public:
    explicit WikiArticleLoader(QObject* parent = nullptr);
    ~WikiArticleLoader() override;

    void loadWikiLink(const QString& link);
    void loadLocalizedWikiLink(const QString& link);
    [[nodiscard]] const QString& wikiLink() const { return m_wikiLink; }
    [[nodiscard]] bool isLookingUp() const { return m_lookup != nullptr; }

Q_SIGNALS:
    void started();
    // The address to show; empty when the link is no web address (nothing is shown then).
    void urlReady(const QUrl& url);

private:
    void lookupFinished(WikiAPIInterface* lookup, const std::optional<WikiXMLElement>& xml);
    void lookupFailed(WikiAPIInterface* lookup);
    void releaseLookup();

    QString m_wikiLink;
    QPointer<WikiAPIInterface> m_lookup;
};

// Where the history lists open an event's article. The web view library installs the article
// widget; without it the article opens in the default browser.
namespace HistoryArticles {
using Opener = std::function<void(const QString& wikiLink, QWidget* anchor, int alignment)>;
void setOpener(Opener opener);
void open(const QString& wikiLink, QWidget* anchor, int alignment);
} // namespace HistoryArticles
