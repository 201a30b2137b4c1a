// Feeds arbitrary text to the date parser: dates come from GEDCOM files and from peers.
#include "FuzzInput.h"
#include "model/DateParser.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, 4096))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime parsed = DateParser::dateFromString(text);
    (void)DateParser::dateFromString(text, true);
    (void)DateParser::isFullDate(text);
    bool isBC = false;
    (void)DateParser::getPrefixFromDateString(text, &isBC);
    if (parsed.isValid())
        (void)DateParser::stringFromDateInDefaultFormat(parsed);
    (void)DateParser::reformatDateStringToDefaultFormat(text);
    return 0;
}
