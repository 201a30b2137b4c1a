/*
 * Answers HTTP requests as an in-memory family-tree service: sign-in, property lists, person
 * reads, search, matches and posted edits. The server's fallback handler leads to answer(), which
 * applies a planned fault, checks the session and picks a branch by the steps of the path. Reads
 * and writes share one map of persons, so a posted change shows in later reads. Sign-in runs
 * request_token, authorize, access_token in that order, and the last step creates the session that
 * hasSession() looks up. Start the server before asking for baseURL() or loginProperties(), since
 * both are built from its address.
 */
#include "FakeFamilySearchService.h"

#include <QDateTime>
#include <QDomDocument>
#include <QUrlQuery>
#include <QXmlStreamWriter>

using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

// Set as the default namespace on the root when the caller asks for it. Elements below the root
// are written without a prefix and so inherit it.
const QString kNamespace = QStringLiteral("http://api.familysearch.example/familytree/v2");

// Opens the document and leaves the root element open for the caller's content. Callers finish
// with writeEndDocument(), which closes whatever is still open, so the root needs no
// writeEndElement() of its own. The status here goes into the body and is separate from the HTTP
// status.
void startRoot(QXmlStreamWriter& xml, const QString& root, bool withNamespace, int status = 200)
{
    xml.writeStartDocument();
    xml.writeStartElement(root);
    if (withNamespace)
        xml.writeDefaultNamespace(kNamespace);
    xml.writeAttribute(QStringLiteral("statusCode"), QString::number(status));
    xml.writeAttribute(QStringLiteral("statusMessage"), status == 200 ? QStringLiteral("OK") : QStringLiteral("Error"));
}

// Writes one person under the given element name, which is "person" or "persona" in the calls
// here. Each writeStartElement() must be matched by a writeEndElement() before returning, or the
// caller's next element would land inside this person.
void writePerson(QXmlStreamWriter& xml, const FakeOnlinePerson& p, const QString& element)
{
    xml.writeStartElement(element);
    xml.writeAttribute(QStringLiteral("id"), p.id);
    // Present when the person answers for another id, so a client can tell that the id it asked
    // for has been replaced by p.id.
    if (!p.requestedId.isEmpty())
        xml.writeAttribute(QStringLiteral("requestedId"), p.requestedId);
    xml.writeAttribute(QStringLiteral("version"), p.version);
    xml.writeStartElement(QStringLiteral("assertions"));
    xml.writeStartElement(QStringLiteral("names"));
    xml.writeStartElement(QStringLiteral("name"));
    xml.writeStartElement(QStringLiteral("contributors"));
    // Attributes written straight after writeEmptyElement() still belong to that element, which is
    // why the id follows it.
    xml.writeEmptyElement(QStringLiteral("contributor"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("C1"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("value"));
    // The id of the base name is derived, not stored: person N1 gets "N1.name". write() builds the
    // same string to recognise a delete of this name, so the two must change together.
    xml.writeAttribute(QStringLiteral("id"), p.id + QStringLiteral(".name"));
    xml.writeStartElement(QStringLiteral("forms"));
    xml.writeStartElement(QStringLiteral("form"));
    // Given names and family name joined by spaces: Johann, Georg and Berg become "Johann Georg
    // Berg".
    xml.writeTextElement(QStringLiteral("fullText"), (p.givenNames + QStringList{p.familyName}).join(QLatin1Char(' ')));
    xml.writeStartElement(QStringLiteral("pieces"));
    auto piece = [&xml](const QString& type, const QString& text) {
        xml.writeStartElement(QStringLiteral("piece"));
        xml.writeAttribute(QStringLiteral("type"), type);
        xml.writeTextElement(QStringLiteral("value"), text);
        xml.writeEndElement();
    };
    // One Given piece for each list entry, so two given names give two pieces. An empty family
    // name gives no piece at all.
    for (const QString& given : p.givenNames)
        piece(QStringLiteral("Given"), given);
    if (!p.familyName.isEmpty())
        piece(QStringLiteral("Family"), p.familyName);
    xml.writeEndElement(); // pieces
    xml.writeEndElement(); // form
    xml.writeEndElement(); // forms
    xml.writeEndElement(); // value
    xml.writeEndElement(); // name
    // Names added by later edits follow the base name. They carry their own stored id and
    // contributor, and they are written as pieces without a fullText.
    for (const FakeOnlinePerson::Name& n : p.addedNames) {
        xml.writeStartElement(QStringLiteral("name"));
        xml.writeStartElement(QStringLiteral("contributors"));
        xml.writeEmptyElement(QStringLiteral("contributor"));
        xml.writeAttribute(QStringLiteral("id"), n.contributor);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("value"));
        xml.writeAttribute(QStringLiteral("id"), n.id);
        xml.writeStartElement(QStringLiteral("forms"));
        xml.writeStartElement(QStringLiteral("form"));
        xml.writeStartElement(QStringLiteral("pieces"));
        // Fixed output order: Given, Other, Family. Empty parts are skipped, so a name with only a
        // family part has a single piece.
        const std::pair<const char*, QString> pieces[] = {{"Given", n.given}, {"Other", n.other}, {"Family", n.family}};
        for (const auto& [type, text] : pieces) {
            if (text.isEmpty())
                continue;
            xml.writeStartElement(QStringLiteral("piece"));
            xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(type));
            xml.writeTextElement(QStringLiteral("value"), text);
            xml.writeEndElement();
        }
        xml.writeEndElement(); // pieces
        xml.writeEndElement(); // form
        xml.writeEndElement(); // forms
        xml.writeEndElement(); // value
        xml.writeEndElement(); // name
    }
    xml.writeEndElement(); // names
    // An unset gender leaves out the whole genders block instead of writing an empty type.
    if (!p.gender.isEmpty()) {
        xml.writeStartElement(QStringLiteral("genders"));
        xml.writeStartElement(QStringLiteral("gender"));
        xml.writeStartElement(QStringLiteral("value"));
        xml.writeTextElement(QStringLiteral("type"), p.gender);
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeStartElement(QStringLiteral("events"));
    for (const auto& e : p.events) {
        xml.writeStartElement(QStringLiteral("event"));
        xml.writeStartElement(QStringLiteral("value"));
        xml.writeAttribute(QStringLiteral("type"), e.type);
        if (!e.id.isEmpty())
            xml.writeAttribute(QStringLiteral("id"), e.id);
        // The date element appears when at least one form is known. The original text and the
        // normalized form are independent, so either may stand alone.
        if (!e.date.isEmpty() || !e.originalDate.isEmpty()) {
            xml.writeStartElement(QStringLiteral("date"));
            if (!e.originalDate.isEmpty())
                xml.writeTextElement(QStringLiteral("original"), e.originalDate);
            if (!e.date.isEmpty())
                xml.writeTextElement(QStringLiteral("normalized"), e.date);
            xml.writeEndElement();
        }
        if (!e.place.isEmpty()) {
            xml.writeStartElement(QStringLiteral("place"));
            xml.writeTextElement(QStringLiteral("normalized"), e.place);
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement(); // events
    xml.writeEndElement(); // assertions
    xml.writeStartElement(QStringLiteral("families"));
    // Position carries the meaning: index 0 is the male parent, index 1 the female parent, and the
    // rest are children. A list of three ids therefore gives two parents and one child.
    for (const QStringList& family : p.familiesAsParent) {
        xml.writeStartElement(QStringLiteral("family"));
        for (int i = 0; i < family.size(); ++i) {
            // An unknown parent is held as an empty string so that the later ids keep their
            // positions. It is skipped in the output.
            if (i < 2 && family.at(i).isEmpty())
                continue;
            xml.writeEmptyElement(i < 2 ? QStringLiteral("parent") : QStringLiteral("child"));
            xml.writeAttribute(QStringLiteral("id"), family.at(i));
            if (i < 2)
                xml.writeAttribute(QStringLiteral("gender"), i == 0 ? QStringLiteral("Male") : QStringLiteral("Female"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("parents"));
    // Same order as above, male then female. Entries after the second are ignored, since a couple
    // has no children here.
    for (const QStringList& couple : p.parents) {
        xml.writeStartElement(QStringLiteral("couple"));
        for (int i = 0; i < couple.size() && i < 2; ++i) {
            xml.writeEmptyElement(QStringLiteral("parent"));
            xml.writeAttribute(QStringLiteral("id"), couple.at(i));
            xml.writeAttribute(QStringLiteral("gender"), i == 0 ? QStringLiteral("Male") : QStringLiteral("Female"));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("personas"));
    for (const QString& persona : p.personaIds) {
        xml.writeEmptyElement(QStringLiteral("persona"));
        xml.writeAttribute(QStringLiteral("id"), persona);
    }
    xml.writeEndElement();
    xml.writeEndElement(); // person
}

} // namespace

// The handler captures this, so all state that answer() reads and changes lives in this object.
FakeFamilySearchService::FakeFamilySearchService(QObject* parent) : QObject(parent)
{
    m_server.setFallback([this](const HttpRequest& request) { return answer(request); });
}

// Returns false when the server cannot listen. Call it before reading any address from this
// object.
bool FakeFamilySearchService::start(quint16 port)
{
    return m_server.listen(port);
}

QString FakeFamilySearchService::baseURL() const
{
    return m_server.url().toString();
}

// Replaces both maps as a whole. The family tree map is more than text to serve: search() takes
// its page size from search.max.page.results in it.
void FakeFamilySearchService::setProperties(const QMap<QString, QString>& identity, const QMap<QString, QString>& familyTree)
{
    m_identityProperties = identity;
    m_familyTreeProperties = familyTree;
}

// A positive count is used up by matching requests, a negative one lasts until the next
// setFault(), and 0 switches the fault off. An empty path filter matches every request. A new call
// replaces the earlier fault.
void FakeFamilySearchService::setFault(Fault fault, int count, const QString& onlyPathsContaining)
{
    m_fault = fault;
    m_faultCount = count;
    m_faultPath = onlyPathsContaining;
}

// Builds the body only; the caller sets the HTTP status through xml(). For any status but 200 the
// root itself says "Error", and the specific messages follow in nested elements.
QByteArray FakeFamilySearchService::statusReply(int status, const QStringList& messages, bool withNamespace)
{
    // Several messages: the service writes the root's status message more than once in nested
    // familytree elements; the last one is the one shown.
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startRoot(xml, QStringLiteral("familytree"), withNamespace, status);
    for (const QString& message : messages) {
        xml.writeStartElement(QStringLiteral("familytree"));
        xml.writeAttribute(QStringLiteral("statusCode"), QString::number(status));
        xml.writeAttribute(QStringLiteral("statusMessage"), message);
        xml.writeEndElement();
    }
    xml.writeEndDocument();
    return out;
}

// Answers in the order of the ids asked for. Unknown ids are left out without an error, so the
// list may be shorter than the request, or empty.
QByteArray FakeFamilySearchService::personsReply(const QStringList& ids, const QString& element) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startRoot(xml, QStringLiteral("familytree"), m_namespace);
    // The list element is the plural of the item: "person" gives "persons" and "persona" gives
    // "personas".
    xml.writeStartElement(element + QLatin1Char('s'));
    for (const QString& id : ids) {
        // Checked before the lookup, so an omitted id is missing from the reply even when the
        // person exists.
        if (m_omitted.contains(id))
            continue;
        auto it = m_persons.find(id);
        if (it == m_persons.end()) {
            // A merged person answers under its new id.
            for (const FakeOnlinePerson& p : m_persons) {
                // The copy keeps the stored person unchanged while its answer carries the id that
                // was asked for. If M1 absorbed A, asking for A returns id M1 with requestedId A.
                // The break keeps it to one answer for each id.
                if (p.requestedId == id || p.mergedIds.contains(id)) {
                    FakeOnlinePerson answer = p;
                    answer.requestedId = id;
                    writePerson(xml, answer, element);
                    break;
                }
            }
            continue;
        }
        writePerson(xml, *it, element);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

HttpReply FakeFamilySearchService::xml(const QByteArray& body, int httpStatus) const
{
    HttpReply reply = HttpReply::text(httpStatus, body, "application/xml");
    return reply;
}

// Order matters here: fault first, then sign-in, then the session check, then the choice of
// branch. Sign-in must come before the session check because it is what creates a session.
HttpReply FakeFamilySearchService::answer(const HttpRequest& request)
{
    Fault fault = Fault::None;
    // The fault for this request is copied to a local before the count goes down, so the last
    // counted request still gets it. With a count of 2, the first match leaves 1, the second
    // leaves 0 and clears m_fault, and the third is answered normally.
    if (m_fault != Fault::None && m_faultCount != 0 && (m_faultPath.isEmpty() || request.path.contains(m_faultPath))) {
        fault = m_fault;
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
    // These faults replace the answer, so the request is not carried out. The kinds that fall to
    // default let it run and change the finished reply at the end of this method.
    switch (fault) {
    case Fault::Throttle: return xml(statusReply(503, {QStringLiteral("Throttled")}, m_namespace), 503);
    case Fault::Html500: return HttpReply::text(500, "<html><body><h1>Internal Server Error</h1></body></html>", "text/html");
    case Fault::Status404:
        return xml(statusReply(404, {QStringLiteral("Person not found"), QStringLiteral("No such person")}, m_namespace), 404);
    case Fault::Reset: {
        HttpReply reply;
        reply.reset = true;
        return reply;
    }
    case Fault::Empty: return xml({});
    default: break;
    }

    HttpReply reply;
    // Empty parts are dropped, so the leading slash does not shift the positions:
    // /familytree/v2/person/A,B gives four steps, with the ids at index 3.
    const QStringList steps = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (steps.size() == 3 && steps.at(0) == QLatin1String("identity") && steps.at(2) != QLatin1String("properties"))
        return login(request, steps.at(2));
    // Properties stay readable without a session, because they hold the addresses a client needs
    // in order to sign in.
    const bool isProperties = steps.size() == 3 && steps.at(2) == QLatin1String("properties");
    if (m_requiresSession && !isProperties && !hasSession(request))
        return xml(statusReply(401, {QStringLiteral("Unauthorized")}, m_namespace), 401);
    // Builds a property list from a map under the given root. The entries come out in key order,
    // not in the order they were set.
    auto properties = [&](const QString& root, const QMap<QString, QString>& map) {
        QByteArray out;
        QXmlStreamWriter w(&out);
        startRoot(w, root, m_namespace);
        w.writeStartElement(QStringLiteral("properties"));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.writeStartElement(QStringLiteral("property"));
            w.writeAttribute(QStringLiteral("name"), it.key());
            w.writeCharacters(it.value());
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        return out;
    };
    // The order of the branches counts. A POST to person must be caught before the reads, or a
    // three-step POST would return the signed-in user's own person. That three-step read must in
    // turn come before the general person branch, which would also accept it.
    if (steps == QStringList({QStringLiteral("identity"), QStringLiteral("v2"), QStringLiteral("properties")})) {
        reply = xml(properties(QStringLiteral("identity"), m_identityProperties));
    } else if (steps == QStringList({QStringLiteral("familytree"), QStringLiteral("v2"), QStringLiteral("properties")})) {
        reply = xml(properties(QStringLiteral("familytree"), m_familyTreeProperties));
    } else if (request.method == "POST" && steps.size() >= 3 && steps.at(2) == QLatin1String("person")) {
        reply = write(request, steps);
    } else if (steps.size() == 3 && steps.at(2) == QLatin1String("contributor")) {
        QByteArray out;
        QXmlStreamWriter w(&out);
        startRoot(w, QStringLiteral("familytree"), m_namespace);
        w.writeStartElement(QStringLiteral("contributors"));
        for (const auto& [id, name] : m_contributors) {
            w.writeStartElement(QStringLiteral("contributor"));
            w.writeAttribute(QStringLiteral("id"), id);
            w.writeTextElement(QStringLiteral("contactName"), name);
            w.writeEndElement();
        }
        w.writeEndElement();
        w.writeEndDocument();
        reply = xml(out);
    } else if (steps.size() == 3 && steps.at(2) == QLatin1String("person")) {
        // With no own person set, the reply is a valid but empty list, not an error.
        reply = xml(personsReply(m_ownPersonId.isEmpty() ? QStringList() : QStringList{m_ownPersonId}));
    } else if (steps.size() == 3 && steps.at(2) == QLatin1String("search")) {
        reply = search(request);
    } else if ((steps.size() == 3 || steps.size() == 4) && steps.at(2) == QLatin1String("match")) {
        // The same matches are returned whichever person the path names, and without a context id,
        // as matches are not paged.
        reply = resultsReply(QStringLiteral("matches"), QStringLiteral("match"), m_matches, {});
    } else if (steps.size() >= 3 && steps.at(0) == QLatin1String("familytree") && steps.at(2) == QLatin1String("person")) {
        if (steps.size() == 6) {
            // A relation read: the two persons and the kind of relation.
            QByteArray out;
            QXmlStreamWriter w(&out);
            startRoot(w, QStringLiteral("familytree"), m_namespace);
            w.writeStartElement(QStringLiteral("persons"));
            w.writeStartElement(QStringLiteral("person"));
            w.writeAttribute(QStringLiteral("id"), steps.at(3));
            w.writeStartElement(QStringLiteral("relationships"));
            // The answer is built from the path alone: person/A/child/B gives person A with an
            // empty child element whose id is B. Stored persons and recorded relationships are not
            // consulted.
            w.writeEmptyElement(steps.at(4));
            w.writeAttribute(QStringLiteral("id"), steps.at(5));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndDocument();
            reply = xml(out);
        } else {
            // One request can read several persons, with their ids separated by commas.
            reply = xml(personsReply(steps.size() > 3 ? steps.at(3).split(QLatin1Char(',')) : QStringList()));
        }
    } else if (steps.size() == 4 && steps.at(2) == QLatin1String("persona")) {
        // A persona is looked up in the same map as a person; just the element names differ.
        reply = xml(personsReply({steps.at(3)}, QStringLiteral("persona")));
    } else {
        reply = xml(statusReply(404, {QStringLiteral("Unknown function")}, m_namespace), 404);
    }
    // The body still reports status 200 and a posted change has been stored; the HTTP status alone
    // says 500. Sign-in steps and session refusals return earlier, so this fault and the two below
    // do not alter them.
    if (fault == Fault::Http500Status200)
        reply.status = 500;
    if (fault == Fault::Slow)
        reply.delayMs = m_slowMs;
    if (fault == Fault::Truncated)
        reply.truncate = true;
    return reply;
}

// The last part of each address is the step name that login() compares, so both must change
// together. Call it after start(), as the base address is copied into the values.
QMap<QString, QString> FakeFamilySearchService::loginProperties() const
{
    const QString base = baseURL();
    return {{QStringLiteral("request.token.url"), base + QStringLiteral("/identity/v2/request_token")},
            {QStringLiteral("authorize.url"), base + QStringLiteral("/identity/v2/authorize")},
            {QStringLiteral("access.token.url"), base + QStringLiteral("/identity/v2/access_token")}};
}

// The session id and its secret must both match a pair issued by the access_token step. Full
// decoding matters because those secrets contain "&", which arrives as %26 in the query.
bool FakeFamilySearchService::hasSession(const HttpRequest& request) const
{
    const QString session = request.query.queryItemValue(QStringLiteral("sessionId"), QUrl::FullyDecoded);
    const QString secret = request.query.queryItemValue(QStringLiteral("oauth_token_secret"), QUrl::FullyDecoded);
    return !session.isEmpty() && m_sessions.contains(session) && m_sessions.value(session) == secret;
}

// Plays the server side of the OAuth 1.0a sign-in. A request token leads through the authorize
// redirect to an access token, which then serves as the session id.
HttpReply FakeFamilySearchService::login(const HttpRequest& request, const QString& step)
{
    // Should a parameter be repeated, the last value wins, since insert() replaces the earlier
    // one.
    QMap<QString, QString> items;
    for (const auto& [key, value] : request.queryItems)
        items.insert(key, value);
    // Keeps the reason for the latest refusal, which is cleared again when a token is issued.
    auto refuse = [this](const QString& problem) {
        m_lastLoginProblem = problem;
        return HttpReply::text(401, "oauth_problem=" + problem.toUtf8());
    };
    // Checks shared by the two token steps; an empty result means accepted. An empty developer key
    // refuses everything that comes through here.
    auto checkCommon = [&]() -> QString {
        if (m_developerKey.isEmpty() || items.value(QStringLiteral("oauth_consumer_key")) != m_developerKey)
            return QStringLiteral("consumer_key_rejected");
        if (items.value(QStringLiteral("oauth_signature_method")) != QLatin1String("PLAINTEXT"))
            return QStringLiteral("signature_method_rejected");
        const QString nonce = items.value(QStringLiteral("oauth_nonce"));
        if (nonce.isEmpty() || m_nonces.contains(nonce))
            return QStringLiteral("nonce_used");
        // The nonce is stored before the time is checked, so a request refused for its timestamp
        // has used up its nonce and a retry needs a new one.
        m_nonces.insert(nonce);
        const qint64 time = items.value(QStringLiteral("oauth_timestamp")).toLongLong();
        // Up to 600 seconds of clock difference either way is accepted. A missing or unreadable
        // timestamp converts to 0 and is refused.
        if (qAbs(time - QDateTime::currentSecsSinceEpoch()) > 600)
            return QStringLiteral("timestamp_refused");
        return {};
    };
    if (step == QLatin1String("request_token")) {
        if (const QString problem = checkCommon(); !problem.isEmpty())
            return refuse(problem);
        // A PLAINTEXT signature is the consumer secret, "&" and the token secret. There is no
        // consumer secret here and no token yet, so just the "&" remains.
        if (items.value(QStringLiteral("oauth_signature")) != QLatin1String("&"))
            return refuse(QStringLiteral("signature_invalid"));
        const QString callback = items.value(QStringLiteral("oauth_callback"));
        if (callback.isEmpty())
            return refuse(QStringLiteral("parameter_absent"));
        ++m_tokenCounter;
        const QString token = QStringLiteral("RT%1").arg(m_tokenCounter);
        // The secret ends in characters that must be percent-encoded in the form reply: RS1+/= is
        // sent as RS1%2B%2F%3D. A client that does not decode it fails the signature check in the
        // access_token step.
        const QString secret = QStringLiteral("RS%1+/=").arg(m_tokenCounter);
        m_requestTokens.insert(token, {secret, callback, QStringLiteral("V%1").arg(m_tokenCounter)});
        m_lastLoginProblem.clear();
        return HttpReply::text(200, "oauth_token=" + token.toUtf8() + "&oauth_token_secret="
                                        + QUrl::toPercentEncoding(secret) + "&oauth_callback_confirmed=true",
                               "application/x-www-form-urlencoded");
    }
    if (step == QLatin1String("authorize")) {
        const QString token = items.value(QStringLiteral("oauth_token"));
        if (!m_requestTokens.contains(token))
            return HttpReply::text(400, "unknown token");
        const RequestToken& pending = m_requestTokens.value(token);
        HttpReply reply = HttpReply::text(302, {});
        // No sign-in page is shown; the redirect grants access at once. The parameters are added
        // after a "?", so the callback must not have a query of its own. For the first token they
        // are oauth_token=RT1 and oauth_verifier=V1.
        reply.headers.append({"Location", (pending.callback + QStringLiteral("?oauth_token=") + token
                                           + QStringLiteral("&oauth_verifier=") + pending.verifier)
                                              .toUtf8()});
        return reply;
    }
    if (step == QLatin1String("access_token")) {
        if (const QString problem = checkCommon(); !problem.isEmpty())
            return refuse(problem);
        const QString token = items.value(QStringLiteral("oauth_token"));
        if (!m_requestTokens.contains(token))
            return refuse(QStringLiteral("token_rejected"));
        // Taken as a copy because the entry is removed below once all checks have passed. A
        // refused attempt leaves the request token usable, while a successful one ends it.
        const RequestToken pending = m_requestTokens.value(token);
        if (items.value(QStringLiteral("oauth_verifier")) != pending.verifier)
            return refuse(QStringLiteral("verifier_invalid"));
        if (items.value(QStringLiteral("oauth_signature")) != QStringLiteral("&") + pending.secret)
            return refuse(QStringLiteral("signature_invalid"));
        m_requestTokens.remove(token);
        const QString access = QStringLiteral("AT%1").arg(m_tokenCounter);
        // The "&" inside the secret must be sent as %26: AS1&x goes out as AS1%26x. Unencoded, it
        // would end the value early.
        const QString secret = QStringLiteral("AS%1&x").arg(m_tokenCounter);
        m_sessions.insert(access, secret);
        m_lastLoginProblem.clear();
        return HttpReply::text(200, "oauth_token=" + access.toUtf8() + "&oauth_token_secret=" + QUrl::toPercentEncoding(secret),
                               "application/x-www-form-urlencoded");
    }
    return HttpReply::text(404, "unknown");
}

// Wraps each found person in a scored element, keeping the order of the ids. Ids not in the map
// are skipped; merged ids are not followed here.
HttpReply FakeFamilySearchService::resultsReply(const QString& list, const QString& element, const QStringList& ids,
                                                const QString& contextId) const
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    startRoot(w, QStringLiteral("familytree"), m_namespace);
    w.writeStartElement(list);
    if (!contextId.isEmpty())
        w.writeTextElement(QStringLiteral("contextId"), contextId);
    int score = 100;
    for (const QString& id : ids) {
        auto it = m_persons.find(id);
        if (it == m_persons.end())
            continue;
        w.writeStartElement(element);
        // The score drops by one for each person written, so a skipped id leaves no gap: two known
        // ids around an unknown one get 100 and 99.
        w.writeTextElement(QStringLiteral("score"), QString::number(score--));
        writePerson(w, *it, QStringLiteral("person"));
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml(out);
}

// The search terms are ignored; the prepared result list is cut into pages. A missing startIndex
// converts to 0, the first page.
HttpReply FakeFamilySearchService::search(const HttpRequest& request)
{
    const int start = request.query.queryItemValue(QStringLiteral("startIndex")).toInt();
    const int pageSize = m_familyTreeProperties.value(QStringLiteral("search.max.page.results")).toInt();
    const QString context = request.query.queryItemValue(QStringLiteral("contextId"));
    // Later pages must send back the context id that the first page handed out, so a client that
    // loses it gets a 400.
    if (start > 0 && context != QLatin1String("CTX-1"))
        return xml(statusReply(400, {QStringLiteral("Unknown search context")}, m_namespace), 400);
    // With 45 results and a page size of 20, starts 0, 20 and 40 give 20, 20 and 5 ids, and a
    // start past the end gives none. A missing or zero page size returns everything from the start
    // index on.
    const QStringList page = pageSize > 0 ? m_searchResults.mid(start, pageSize) : m_searchResults.mid(start);
    return resultsReply(QStringLiteral("searches"), QStringLiteral("search"), page, QStringLiteral("CTX-1"));
}

// Filters the server's request list by method alone, so bodies of refused posts are included too.
QList<QByteArray> FakeFamilySearchService::postedBodies() const
{
    QList<QByteArray> bodies;
    for (const HttpRequest& r : m_server.requests()) {
        if (r.method == "POST")
            bodies.append(r.body);
    }
    return bodies;
}

// The last contributor in the list counts as the signed-in one; names added by write() are
// credited to it.
QString FakeFamilySearchService::sessionContributor() const
{
    return m_contributors.isEmpty() ? QStringLiteral("C-ANON") : m_contributors.last().first;
}

// Handles four kinds of post: six steps record a relationship, three steps combine records or
// create a person depending on tempId, and otherwise the person named in the path is edited.
HttpReply FakeFamilySearchService::write(const HttpRequest& request, const QStringList& steps)
{
    QDomDocument document;
    // Namespace processing must be on, because localName() is empty without it and the root check
    // below would refuse every body.
    if (!document.setContent(request.body, true))
        return xml(statusReply(400, {QStringLiteral("Malformed body")}, m_namespace), 400);
    const QDomElement root = document.documentElement();
    // A missing element gives a null one, and searching in that gives null again, so a single test
    // at the end covers the whole chain. Just the first person in the body is read.
    const QDomElement person = root.firstChildElement(QStringLiteral("persons")).firstChildElement(QStringLiteral("person"));
    if (root.localName() != QLatin1String("familytree") || person.isNull())
        return xml(statusReply(400, {QStringLiteral("Malformed body")}, m_namespace), 400);

    if (steps.size() == 6) {
        // A relationship: the body must name the same persons as the path.
        const QDomElement relation = person.firstChildElement(QStringLiteral("relationships")).firstChildElement();
        if (person.attribute(QStringLiteral("id")) != steps.at(3) || relation.localName() != steps.at(4)
            || relation.attribute(QStringLiteral("id")) != steps.at(5))
            return xml(statusReply(400, {QStringLiteral("Malformed relationship")}, m_namespace), 400);
        // Stored as one line in path order, such as "A child B". The persons themselves are not
        // changed, and the reply is an empty list.
        m_relationships.append(steps.at(3) + QLatin1Char(' ') + steps.at(4) + QLatin1Char(' ') + steps.at(5));
        return xml(personsReply({}));
    }

    const QString tempId = person.attribute(QStringLiteral("tempId"));
    // Case decides here: "NewPerson" combines records, while "newPerson" further down creates a
    // person.
    if (steps.size() == 3 && tempId == QLatin1String("NewPerson")) {
        // Combining records: a new person; the old ids answer with it from now on.
        FakeOnlinePerson combined;
        // One counter numbers new persons, combined persons, names and events, so a number is not
        // used twice: M1 may be followed by N2 and S3.
        combined.id = QStringLiteral("M%1").arg(++m_writeCounter);
        combined.version = QStringLiteral("1");
        for (QDomElement persona = person.firstChildElement(QStringLiteral("personas")).firstChildElement(QStringLiteral("persona"));
             !persona.isNull(); persona = persona.nextSiblingElement(QStringLiteral("persona"))) {
            const QString old = persona.attribute(QStringLiteral("id"));
            if (old.isEmpty() || persona.attribute(QStringLiteral("version")).isEmpty())
                return xml(statusReply(400, {QStringLiteral("Persona without id or version")}, m_namespace), 400);
            if (m_persons.contains(old)) {
                // take() removes the old record, so from here on its id is found through mergedIds
                // in personsReply().
                const FakeOnlinePerson before = m_persons.take(old);
                // Names and gender come from the first record that has a given name. Events and
                // families are not carried over.
                if (combined.givenNames.isEmpty()) {
                    combined.givenNames = before.givenNames;
                    combined.familyName = before.familyName;
                    combined.gender = before.gender;
                }
                // Earlier merges are carried along, so old ids survive repeated combining: M1,
                // which absorbed A and B, combined with C gives a record answering for A, B, M1
                // and C.
                combined.mergedIds += before.mergedIds;
            }
            combined.mergedIds.append(old);
        }
        m_persons.insert(combined.id, combined);
        return xml(personsReply({combined.id}));
    }

    FakeOnlinePerson target;
    if (steps.size() == 3) {
        if (tempId != QLatin1String("newPerson"))
            return xml(statusReply(400, {QStringLiteral("Unknown temporary id")}, m_namespace), 400);
        target.id = QStringLiteral("N%1").arg(++m_writeCounter);
        target.version = QStringLiteral("1");
    } else {
        // The id in the path must be a current one and match the body. An id that was merged away
        // gets a 404 here, although reading it still works.
        if (!m_persons.contains(steps.at(3)) || person.attribute(QStringLiteral("id")) != steps.at(3))
            return xml(statusReply(404, {QStringLiteral("Person not found")}, m_namespace), 404);
        // All edits below work on this copy, so a refusal on the way leaves the stored person as
        // it was. The version rises by one with each edit, from 1 to 2, whatever version the
        // client sent.
        target = m_persons.value(steps.at(3));
        target.version = QString::number(target.version.toInt() + 1);
    }
    const QDomElement assertions = person.firstChildElement(QStringLiteral("assertions"));
    for (QDomElement name = assertions.firstChildElement(QStringLiteral("names")).firstChildElement(QStringLiteral("name"));
         !name.isNull(); name = name.nextSiblingElement(QStringLiteral("name"))) {
        const QDomElement value = name.firstChildElement(QStringLiteral("value"));
        if (name.attribute(QStringLiteral("action")) == QLatin1String("Delete")) {
            const QString id = value.attribute(QStringLiteral("id"));
            target.addedNames.removeIf([&id](const auto& n) { return n.id == id; });
            // The base name has no entry in addedNames, so it is recognised by its derived id and
            // emptied instead.
            if (id == target.id + QStringLiteral(".name")) {
                target.givenNames.clear();
                target.familyName.clear();
            }
            continue;
        }
        FakeOnlinePerson::Name added;
        added.id = QStringLiteral("S%1").arg(++m_writeCounter);
        added.contributor = sessionContributor();
        const QDomElement pieces = value.firstChildElement(QStringLiteral("forms")).firstChildElement(QStringLiteral("form")).firstChildElement(QStringLiteral("pieces"));
        for (QDomElement piece = pieces.firstChildElement(QStringLiteral("piece")); !piece.isNull();
             piece = piece.nextSiblingElement(QStringLiteral("piece"))) {
            const QString text = piece.firstChildElement(QStringLiteral("value")).text();
            const QString type = piece.attribute(QStringLiteral("type"));
            // Pieces of the same type are joined with a space, so Given pieces Johann and Georg
            // become "Johann Georg". A piece of another type has no field and is dropped.
            QString* field = type == QLatin1String("Given") ? &added.given
                             : type == QLatin1String("Family") ? &added.family
                             : type == QLatin1String("Other") ? &added.other : nullptr;
            if (field)
                *field = field->isEmpty() ? text : *field + QLatin1Char(' ') + text;
        }
        // The first name of a new person becomes its base name, keeping the given and family
        // parts, and is later served under the derived ".name" id. Further names, and every name
        // added to an existing person, go to addedNames with their own id.
        if (steps.size() == 3 && target.givenNames.isEmpty() && target.familyName.isEmpty()) {
            target.givenNames = added.given.isEmpty() ? QStringList() : QStringList{added.given};
            target.familyName = added.family;
        } else {
            target.addedNames.append(added);
        }
    }
    for (QDomElement event = assertions.firstChildElement(QStringLiteral("events")).firstChildElement(QStringLiteral("event"));
         !event.isNull(); event = event.nextSiblingElement(QStringLiteral("event"))) {
        const QDomElement value = event.firstChildElement(QStringLiteral("value"));
        if (event.attribute(QStringLiteral("action")) == QLatin1String("Delete")) {
            const QString id = value.attribute(QStringLiteral("id"));
            // Deletes go by id, and an id that matches nothing changes nothing. To replace an
            // event, a client deletes it and adds another, which gets a new id.
            target.events.removeIf([&id](const auto& e) { return e.id == id; });
            continue;
        }
        if (value.attribute(QStringLiteral("type")).isEmpty())
            return xml(statusReply(400, {QStringLiteral("Event without type")}, m_namespace), 400);
        FakeOnlinePerson::Event added;
        added.type = value.attribute(QStringLiteral("type"));
        added.id = QStringLiteral("S%1").arg(++m_writeCounter);
        const QDomElement date = value.firstChildElement(QStringLiteral("date"));
        added.date = date.firstChildElement(QStringLiteral("normalized")).text();
        added.originalDate = date.firstChildElement(QStringLiteral("original")).text();
        // The place is posted as original text, but writePerson() sends it back as the normalized
        // form.
        added.place = value.firstChildElement(QStringLiteral("place")).firstChildElement(QStringLiteral("original")).text();
        target.events.append(added);
    }
    const QDomElement gender = assertions.firstChildElement(QStringLiteral("genders")).firstChildElement(QStringLiteral("gender"));
    // Without a gender element the old value stays; with one, its text replaces the old value,
    // even when empty.
    if (!gender.isNull())
        target.gender = gender.firstChildElement(QStringLiteral("value")).firstChildElement(QStringLiteral("type")).text();
    // Stores the new or edited person in one step. The reply is then read back from the map, so
    // the client sees the assigned ids and the new version.
    m_persons.insert(target.id, target);
    return xml(personsReply({target.id}));
}

#include "moc_FakeFamilySearchService.cpp"
