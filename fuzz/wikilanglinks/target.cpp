// An encyclopaedia's language-links reply as the article lookup reads it.
#include "editing/WikiAPIInterface.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto xml = WikiXMLElement::parse(bytes);
    (void)WikiAPIInterface::localizedLinkForLanguageIdentifier(QStringLiteral("de"), xml);
    return 0;
}
