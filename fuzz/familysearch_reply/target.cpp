// A FamilySearch reply as the client reads it: parse, status check, person records.
#include "familysearch/FamilySearchConnection.h"
#include "familysearch/FamilySearchCoordinator.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = XmlDocument::fromData(bytes);
    if (!document)
        return 0;
    (void)FamilySearchConnection::checkForErrorInXMLDocument(*document);
    (void)document->valuesForPath(QStringLiteral("familytree/@statusMessage"));
    for (const char* path : {"familytree/persons/person", "familytree/personas/persona"}) {
        for (const XmlNode* node : document->nodesForPath(QString::fromLatin1(path)))
            (void)FamilySearchCoordinator::personDictionaryFromPersonXMLNode(node);
    }
    for (const char* path : {"familytree/searches/search", "familytree/matches/match"}) {
        for (const XmlNode* node : document->nodesForPath(QString::fromLatin1(path)))
            (void)FamilySearchCoordinator::personDictionaryFromSearchXMLNode(node);
    }
    return 0;
}
