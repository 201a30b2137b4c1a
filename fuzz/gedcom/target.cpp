// Feeds arbitrary bytes to the GEDCOM reader: character-set detection and decoding, line cutting,
// the line tree, and the walks the record importers make over it.
#include "FuzzInput.h"
#include "gedcom/GedcomImporter.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, (1u << 20)))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString document = GedcomImporter::generateDocumentString(bytes);
    std::vector<std::unique_ptr<GedcomImporterLine>> orphans;
    const auto root = GedcomImporter::buildLineTree(document, &orphans);
    // Every line is visited without recursion, as a hostile tree may be very deep; the path text
    // walks up the tree, so it is asked only near the top, where the record importers ask it.
    std::vector<const GedcomImporterLine*> stack{root.get()};
    while (!stack.empty()) {
        const GedcomImporterLine* line = stack.back();
        stack.pop_back();
        (void)line->tagString();
        (void)line->continuedText(line->content());
        if (line->level() < 8)
            (void)line->allSuperTagsForUserDisplay();
        for (const auto& sub : line->sublines())
            stack.push_back(sub.get());
    }
    for (const auto& orphan : orphans)
        (void)orphan->tagString();
    return 0;
}
