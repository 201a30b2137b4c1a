#pragma once

// Replies built to make an XML reader slow or large, for the tests of the reader's caps and for the
// benchmark that times their refusal.

#include <QByteArray>

namespace XmlFloods {

// One element with `count` attributes.
inline QByteArray elementWithAttributes(int count, const QByteArray& around = {})
{
    QByteArray data = "<familytree><person";
    for (int i = 0; i < count; ++i)
        data += " a" + QByteArray::number(i) + "=\"1\"";
    return data + "/>" + around + "</familytree>";
}

// `node` `times` over inside the root element.
inline QByteArray repeated(const QByteArray& node, qsizetype times)
{
    return "<familytree>" + node.repeated(times) + "</familytree>";
}

// 250 nested elements declaring 250 namespaces each, which libxml2 looks up among each other.
inline QByteArray manyNamespaces()
{
    QByteArray namespaces;
    for (int depth = 0; depth < 250; ++depth) {
        namespaces += "<e";
        for (int k = 0; k < 250; ++k)
            namespaces += " xmlns:p" + QByteArray::number(depth * 250 + k) + "=\"urn:x\"";
        namespaces += ">";
    }
    return namespaces + QByteArray("</e>").repeated(250);
}

} // namespace XmlFloods
