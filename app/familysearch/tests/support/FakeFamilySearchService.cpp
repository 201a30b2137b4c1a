#include "FakeFamilySearchService.h"

#include <QXmlStreamWriter>

using TestSupport::HttpReply;
using TestSupport::HttpRequest;

namespace {

const QString kNamespace = QStringLiteral("http://api.familysearch.example/familytree/v2");

void startRoot(QXmlStreamWriter& xml, const QString& root, bool withNamespace, int status = 200)
{
    xml.writeStartDocument();
    xml.writeStartElement(root);
    if (withNamespace)
        xml.writeDefaultNamespace(kNamespace);
    xml.writeAttribute(QStringLiteral("statusCode"), QString::number(status));
    xml.writeAttribute(QStringLiteral("statusMessage"), status == 200 ? QStringLiteral("OK") : QStringLiteral("Error"));
}

void writePerson(QXmlStreamWriter& xml, const FakeOnlinePerson& p, const QString& element)
{
    xml.writeStartElement(element);
    xml.writeAttribute(QStringLiteral("id"), p.id);
    if (!p.requestedId.isEmpty())
        xml.writeAttribute(QStringLiteral("requestedId"), p.requestedId);
    xml.writeAttribute(QStringLiteral("version"), p.version);
    xml.writeStartElement(QStringLiteral("assertions"));
    xml.writeStartElement(QStringLiteral("names"));
    xml.writeStartElement(QStringLiteral("name"));
    xml.writeStartElement(QStringLiteral("contributors"));
    xml.writeEmptyElement(QStringLiteral("contributor"));
    xml.writeAttribute(QStringLiteral("id"), QStringLiteral("C1"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("value"));
    xml.writeAttribute(QStringLiteral("id"), p.id + QStringLiteral(".name"));
    xml.writeStartElement(QStringLiteral("forms"));
    xml.writeStartElement(QStringLiteral("form"));
    xml.writeTextElement(QStringLiteral("fullText"), (p.givenNames + QStringList{p.familyName}).join(QLatin1Char(' ')));
    xml.writeStartElement(QStringLiteral("pieces"));
    auto piece = [&xml](const QString& type, const QString& text) {
        xml.writeStartElement(QStringLiteral("piece"));
        xml.writeAttribute(QStringLiteral("type"), type);
        xml.writeTextElement(QStringLiteral("value"), text);
        xml.writeEndElement();
    };
    for (const QString& given : p.givenNames)
        piece(QStringLiteral("Given"), given);
    if (!p.familyName.isEmpty())
        piece(QStringLiteral("Family"), p.familyName);
    xml.writeEndElement(); // pieces
    xml.writeEndElement(); // form
    xml.writeEndElement(); // forms
    xml.writeEndElement(); // value
    xml.writeEndElement(); // name
    xml.writeEndElement(); // names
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
    for (const QStringList& family : p.familiesAsParent) {
        xml.writeStartElement(QStringLiteral("family"));
        for (int i = 0; i < family.size(); ++i) {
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

FakeFamilySearchService::FakeFamilySearchService(QObject* parent) : QObject(parent)
{
    m_server.setFallback([this](const HttpRequest& request) { return answer(request); });
}

bool FakeFamilySearchService::start(quint16 port)
{
    return m_server.listen(port);
}

QString FakeFamilySearchService::baseURL() const
{
    return m_server.url().toString();
}

void FakeFamilySearchService::setProperties(const QMap<QString, QString>& identity, const QMap<QString, QString>& familyTree)
{
    m_identityProperties = identity;
    m_familyTreeProperties = familyTree;
}

void FakeFamilySearchService::setFault(Fault fault, int count)
{
    m_fault = fault;
    m_faultCount = count;
}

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

QByteArray FakeFamilySearchService::personsReply(const QStringList& ids, const QString& element) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    startRoot(xml, QStringLiteral("familytree"), m_namespace);
    xml.writeStartElement(element + QLatin1Char('s'));
    for (const QString& id : ids) {
        if (m_omitted.contains(id))
            continue;
        auto it = m_persons.find(id);
        if (it == m_persons.end()) {
            // A merged person answers under its new id.
            for (const FakeOnlinePerson& p : m_persons) {
                if (p.requestedId == id)
                    writePerson(xml, p, element);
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

HttpReply FakeFamilySearchService::answer(const HttpRequest& request)
{
    Fault fault = Fault::None;
    if (m_fault != Fault::None && m_faultCount != 0) {
        fault = m_fault;
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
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
    const QStringList steps = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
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
    if (steps == QStringList({QStringLiteral("identity"), QStringLiteral("v2"), QStringLiteral("properties")})) {
        reply = xml(properties(QStringLiteral("identity"), m_identityProperties));
    } else if (steps == QStringList({QStringLiteral("familytree"), QStringLiteral("v2"), QStringLiteral("properties")})) {
        reply = xml(properties(QStringLiteral("familytree"), m_familyTreeProperties));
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
            w.writeEmptyElement(steps.at(4));
            w.writeAttribute(QStringLiteral("id"), steps.at(5));
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndElement();
            w.writeEndDocument();
            reply = xml(out);
        } else {
            reply = xml(personsReply(steps.size() > 3 ? steps.at(3).split(QLatin1Char(',')) : QStringList()));
        }
    } else if (steps.size() == 4 && steps.at(2) == QLatin1String("persona")) {
        reply = xml(personsReply({steps.at(3)}, QStringLiteral("persona")));
    } else {
        reply = xml(statusReply(404, {QStringLiteral("Unknown function")}, m_namespace), 404);
    }
    if (fault == Fault::Http500Status200)
        reply.status = 500;
    if (fault == Fault::Slow)
        reply.delayMs = m_slowMs;
    if (fault == Fault::Truncated)
        reply.truncate = true;
    return reply;
}
