// Property-list reader: any input gives a value or an error. A value read must write back in binary
// form and read again.
#include "plist/PropertyList.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Error error;
    const std::optional<QVariant> plist = PropertyList::propertyListFromData(bytes, &error);
    if (!plist) {
        if (error.code() != Error::PropertyListReadCorrupt)
            std::abort();
        return 0;
    }
    const std::optional<QByteArray> written = PropertyList::dataFromPropertyList(*plist, PropertyList::Format::Binary);
    if (!written || !PropertyList::propertyListFromData(*written))
        std::abort();
    return 0;
}
