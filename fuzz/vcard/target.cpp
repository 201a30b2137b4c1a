// A contacts file as the contacts import reads it.
#include "shell/VCardReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const VCardContact& contact : VCardReader::contactsFromData(bytes))
        (void)contact.birthday.isValid();
    (void)VCardReader::decodeQuotedPrintable(bytes);
    return 0;
}
