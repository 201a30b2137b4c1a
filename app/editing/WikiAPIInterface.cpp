/*
 * Turns wiki links into web addresses and asks the encyclopaedia's query service for the same
 * article in the application's language. WikiArticleLoader starts a WikiAPIInterface request, the
 * reply is parsed into a tree of WikiXMLElement, and the language link found there becomes the
 * address it emits. When the lookup fails or finds nothing, the loader falls back to the address
 * made from the link itself. Replies and timers arrive through the event loop, so a request that
 * was replaced is recognised by comparing pointers. HistoryArticles::open() hands a link to an
 * installed opener, or to the desktop's browser if there is none.
 */
#include "editing/WikiAPIInterface.h"

#include "editing/EditingSupport.h"

#include "foundation/UserDefaults.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

// Limits on a reply: 4 * 1024 * 1024 = 4194304 bytes, and 64 elements open at once. The timeout,
// in milliseconds, is shared by all requests of the process.
constexpr qint64 MaximumReplySize = 4 * 1024 * 1024;
constexpr int MaximumDepth = 64;
int g_timeoutMs = 15000;

const QString DefaultAPIURL = QStringLiteral("https://en.wikipedia.org/w/api.php");
const QString DefaultArticleURLFormat = QStringLiteral("https://%1.wikipedia.org/wiki/");

// The static local makes the registration run once per process, however often a setting is read.
void registerDefaults()
{
    static const bool once = [] {
        UserDefaults::standardUserDefaults().registerDefaults(
            {{WikiAPIInterface::APIURLKey, DefaultAPIURL}, {WikiAPIInterface::ArticleURLFormatKey, DefaultArticleURLFormat}});
        return true;
    }();
    (void)once;
}

// A setting that is empty or holds only spaces counts as not set and gives the fallback.
QString setting(const QString& key, const QString& fallback)
{
    registerDefaults();
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key).trimmed();
    return value.isEmpty() ? fallback : value;
}

// Looks at direct children only. The pointer leads into the element's own list, so it is valid
// only while that element exists unchanged.
const WikiXMLElement* firstChild(const WikiXMLElement& element, const QString& name)
{
    for (const WikiXMLElement& child : element.children)
        if (child.name == name)
            return &child;
    return nullptr;
}

// Language codes name a host: letters and dashes only.
bool isLanguageCode(const QString& code)
{
    // For example "en" and "zh-yue" match, while "EN" and "en.x" do not. Digits are accepted only
    // after a dash.
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{2,3}(-[a-z0-9]{1,8})*$"));
    return pattern.match(code).hasMatch();
}

} // namespace

const QString WikiAPIInterface::APIURLKey = QStringLiteral("wikipediaAPIURL");
const QString WikiAPIInterface::ArticleURLFormatKey = QStringLiteral("wikipediaArticleURLFormat");

// Builds the tree with a stack of open elements: a start pushes one, an end pops it and moves it
// into its parent, and the last one popped is the root. Broken or cut off XML gives no tree at
// all, not a partial one.
std::optional<WikiXMLElement> WikiXMLElement::parse(const QByteArray& data)
{
    QXmlStreamReader reader(data);
    std::vector<WikiXMLElement> stack;
    std::optional<WikiXMLElement> root;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Refuses a second root, and an element that would be the 65th open at once.
            if (root || stack.size() >= MaximumDepth)
                return std::nullopt;
            WikiXMLElement element;
            element.name = reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                element.attributes.insert(attribute.name().toString(), attribute.value().toString());
            stack.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::Characters:
            // Text can arrive in several pieces, so it is appended. For <a>x<b/>y</a> the text of
            // a becomes "xy", because b is already popped when "y" comes.
            if (!stack.empty())
                stack.back().text += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            // The reader reports an end only for an element it has started, so the stack is not
            // empty here.
            WikiXMLElement element = std::move(stack.back());
            stack.pop_back();
            if (stack.empty())
                root = std::move(element);
            else
                stack.back().children.push_back(std::move(element));
            break;
        }
        case QXmlStreamReader::DTD:
            // No document type: nothing in the reply may declare entities.
            return std::nullopt;
        default:
            break;
        }
    }
    if (reader.hasError() || !root)
        return std::nullopt;
    return root;
}

// The address is only stored here; start() checks it. The network manager is a child and goes with
// this object.
WikiAPIInterface::WikiAPIInterface(const QString& queryURL, Delegate delegate, QObject* parent)
    : QObject(parent), m_url(queryURL), m_delegate(std::move(delegate)), m_network(new QNetworkAccessManager(this))
{
}

WikiAPIInterface::~WikiAPIInterface()
{
    stop();
}

void WikiAPIInterface::setRequestTimeoutForTesting(int ms)
{
    g_timeoutMs = ms;
}

// Needs a host as well as the scheme, so "mailto:" and "file:" addresses are turned down.
bool WikiAPIInterface::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool WikiAPIInterface::isAllowedServiceAddress(const QUrl& url)
{
    if (!isWebAddress(url))
        return false;
    if (url.scheme().toLower() == QLatin1String("https"))
        return true;
    // Plain HTTP only toward this machine (test services).
    return url.host() == QLatin1String("127.0.0.1");
}

void WikiAPIInterface::start()
{
    // A second start() drops the request still running, so one object has at most one reply at a
    // time.
    stop();
    const QUrl url(m_url, QUrl::StrictMode);
    if (!isAllowedServiceAddress(url)) {
        qWarning("WikiAPIInterface: refusing the address \"%s\"", qUtf8Printable(m_url));
        // Reported like a network failure, after start() has returned.
        QPointer<WikiAPIInterface> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_delegate.failed)
                self->m_delegate.failed(self);
        });
        return;
    }
    QNetworkRequest request(url);
    // A transfer that stalls for this long is aborted by Qt and ends in finished() with an error,
    // so the delegate hears of a failure.
    request.setTransferTimeout(g_timeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Genorra"));
    // Redirects are followed, but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    // Nothing is read before finished(), so the bytes available are the whole body so far. The
    // property marks the reply as too large, so finished() reports a failure.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > MaximumReplySize) {
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finished(reply); });
}

// Ends the request without telling the delegate. abort() makes the reply emit finished(), so the
// connection is cut first; otherwise stopping would be reported as a failure.
void WikiAPIInterface::stop()
{
    if (QNetworkReply* reply = m_reply.data()) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void WikiAPIInterface::finished(QNetworkReply* reply)
{
    reply->deleteLater();
    // Ignores a reply that is no longer the current one.
    if (reply != m_reply)
        return;
    // Cleared before the delegate is called, so that the delegate can start a new request from its
    // callback.
    m_reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means that the reply carried no HTTP status, which is accepted. Any other
    // status than 200 is a failure, even one such as 204.
    if (reply->error() != QNetworkReply::NoError || reply->property("tooLarge").toBool() || (status != 0 && status != 200)) {
        if (m_delegate.failed)
            m_delegate.failed(this);
        return;
    }
    // A reply that is not usable XML still goes to didFinish, with an empty optional; failed is
    // for the transfer itself.
    const std::optional<WikiXMLElement> xml = WikiXMLElement::parse(reply->readAll());
    if (m_delegate.didFinish)
        m_delegate.didFinish(this, xml);
}

QString WikiAPIInterface::wikiLocalizationIdentifier()
{
    return EditingSupport::appString(QStringLiteral("_WikiAPIInterface_LocalizationIdentifier"));
}

// The title must already be percent-encoded, since it is appended as it is and parsed strictly. An
// unusable language code or result gives an empty address.
QUrl WikiAPIInterface::articleURL(const QString& language, const QString& escapedTitle)
{
    if (!isLanguageCode(language))
        return {};
    QString format = setting(ArticleURLFormatKey, DefaultArticleURLFormat);
    const QUrl url(format.replace(QLatin1String("%1"), language) + escapedTitle, QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

// Follows query, pages, page, langlinks down to the ll element with the wanted language. An empty
// address means that nothing was found.
QUrl WikiAPIInterface::localizedLinkForLanguageIdentifier(const QString& language, const std::optional<WikiXMLElement>& xml)
{
    if (!xml)
        return {};
    const WikiXMLElement* query = firstChild(*xml, QStringLiteral("query"));
    if (!query)
        return {};
    const WikiXMLElement* normalized = nullptr;
    const WikiXMLElement* pages = nullptr;
    // The loop ends at pages, so a normalized element counts only if it stands before it.
    for (const WikiXMLElement& child : query->children) {
        if (child.name == QLatin1String("normalized"))
            normalized = &child;
        if (child.name == QLatin1String("pages")) {
            pages = &child;
            break;
        }
    }
    QString title;
    if (pages) {
        // Only the first page is looked at, as the query asks for one title. A page without
        // language links ends the search here, before the English fallback below.
        const WikiXMLElement* page = firstChild(*pages, QStringLiteral("page"));
        if (!page)
            return {};
        const WikiXMLElement* links = firstChild(*page, QStringLiteral("langlinks"));
        if (!links)
            return {};
        for (const WikiXMLElement& ll : links->children)
            if (ll.name == QLatin1String("ll") && ll.attributes.value(QStringLiteral("lang")) == language)
                title = ll.text;
    }
    QString from;
    if (normalized)
        for (const WikiXMLElement& n : normalized->children)
            if (n.name == QLatin1String("n"))
                from = n.attributes.value(QStringLiteral("from"));
    if (!title.isEmpty()) {
        // "Karl der Große" becomes "Karl_der_Große" and then "Karl_der_Gro%C3%9Fe"; the listed
        // punctuation stays readable.
        title.replace(QLatin1Char(' '), QLatin1Char('_'));
        return articleURL(language, QString::fromLatin1(QUrl::toPercentEncoding(title, "_()',!*:")));
    }
    // Without a link in the wanted language, the title as it was asked for leads to the English
    // article.
    if (!from.isEmpty())
        return articleURL(QStringLiteral("en"), QString::fromLatin1(QUrl::toPercentEncoding(from, "_()',!*:")));
    return {};
}

// "wiki/Battle_of_Hastings" loses its first five characters and becomes an English article. Slash,
// hash and percent signs are kept, so subpages, sections and existing escapes survive. Other links
// must be complete web addresses, or the result is empty.
QUrl WikiAPIInterface::urlForWikiLink(const QString& link)
{
    QUrl url;
    if (link.startsWith(QLatin1String("wiki/"))) {
        // Only the leading folder names the encyclopaedia; the rest is the article's title.
        url = articleURL(QStringLiteral("en"), QString::fromLatin1(QUrl::toPercentEncoding(link.mid(5), "_()',!*:/#%")));
    } else {
        url = QUrl(link.trimmed(), QUrl::TolerantMode);
    }
    return isWebAddress(url) ? url : QUrl();
}

// Replaces any query that the configured address has. A title "Rock & Roll" is sent as
// "Rock%20%26%20Roll".
QUrl WikiAPIInterface::languageLinksQueryURL(const QString& title)
{
    QUrl url(setting(APIURLKey, DefaultAPIURL), QUrl::StrictMode);
    // The title is escaped whole, so that "&" or "#" in it cannot change the query.
    url.setQuery(QStringLiteral("action=query&format=xml&prop=langlinks&titles=%1&lllimit=100")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(title))),
                 QUrl::StrictMode);
    return url;
}

WikiArticleLoader::WikiArticleLoader(QObject* parent) : QObject(parent) {}

WikiArticleLoader::~WikiArticleLoader()
{
    // Deleted here and not left to the parent, because its callbacks use this loader's members;
    // its destructor also stops the request.
    delete m_lookup.data();
}

// Emits urlReady from the event loop, after this call has returned. A refused link is reported
// too, with an empty address, so receivers must expect one.
void WikiArticleLoader::loadWikiLink(const QString& link)
{
    Q_EMIT started();
    m_wikiLink = link;
    const QUrl url = WikiAPIInterface::urlForWikiLink(link);
    if (url.isEmpty())
        qWarning("WikiArticleLoader: refusing the link \"%s\"", qUtf8Printable(link));
    QPointer<WikiArticleLoader> self(this);
    QTimer::singleShot(0, this, [self, url] {
        if (self)
            Q_EMIT self->urlReady(url);
    });
}

// Drops an earlier lookup first, so only the newest link is answered. If it falls back to
// loadWikiLink(), started is emitted a second time.
void WikiArticleLoader::loadLocalizedWikiLink(const QString& link)
{
    Q_EMIT started();
    m_wikiLink = link;
    releaseLookup();
    const QString title = link.startsWith(QLatin1String("wiki/")) ? link.mid(5) : link;
    WikiAPIInterface::Delegate delegate;
    delegate.didFinish = [this](WikiAPIInterface* lookup, const std::optional<WikiXMLElement>& xml) { lookupFinished(lookup, xml); };
    delegate.failed = [this](WikiAPIInterface* lookup) { lookupFailed(lookup); };
    m_lookup = new WikiAPIInterface(WikiAPIInterface::languageLinksQueryURL(title).toString(QUrl::FullyEncoded), std::move(delegate), this);
    m_lookup->start();
}

void WikiArticleLoader::lookupFinished(WikiAPIInterface* lookup, const std::optional<WikiXMLElement>& xml)
{
    if (lookup != m_lookup)
        return;
    // The address is worked out before the lookup is released. If it is empty, the link as given
    // is loaded instead.
    const QUrl url = WikiAPIInterface::localizedLinkForLanguageIdentifier(WikiAPIInterface::wikiLocalizationIdentifier(), xml);
    releaseLookup();
    if (url.isEmpty())
        loadWikiLink(m_wikiLink);
    else
        Q_EMIT urlReady(url);
}

void WikiArticleLoader::lookupFailed(WikiAPIInterface* lookup)
{
    if (lookup != m_lookup)
        return;
    releaseLookup();
    loadWikiLink(m_wikiLink);
}

// Called from the lookup's own callbacks, so the object must not be deleted at once, while its
// method is still running. Clearing m_lookup first makes a late callback fail the comparison
// above.
void WikiArticleLoader::releaseLookup()
{
    if (WikiAPIInterface* lookup = m_lookup.data()) {
        m_lookup = nullptr;
        lookup->stop();
        lookup->deleteLater();
    }
}

namespace HistoryArticles {

namespace {
// Created at its first use, so it can be set or read at any time during start-up.
Opener& opener()
{
    static Opener o;
    return o;
}
} // namespace

void setOpener(Opener o)
{
    opener() = std::move(o);
}

// An installed opener takes over completely, and only it gets the anchor and the alignment.
// Otherwise the link goes to the browser, unless it gives no usable address.
void open(const QString& wikiLink, QWidget* anchor, int alignment)
{
    if (wikiLink.isEmpty())
        return;
    if (opener()) {
        opener()(wikiLink, anchor, alignment);
        return;
    }
    const QUrl url = WikiAPIInterface::urlForWikiLink(wikiLink);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

} // namespace HistoryArticles
