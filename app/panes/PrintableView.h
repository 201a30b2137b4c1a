#pragma once

#include "foundation/Error.h"

#include <optional>

class QPrinter;

// A view that lays itself out on the printer's pages (a chart on its own page tiles) instead of being
// fitted to the page width by the document's print operation.
class PrintableView
{
public:
    virtual ~PrintableView() = default;
    // Prints every page into a printer whose page layout is set; false with an error on failure.
    virtual bool printIntoPrinter(QPrinter* printer, std::optional<Error>* error) = 0;
};
