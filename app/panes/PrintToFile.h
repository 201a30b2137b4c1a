#pragma once

#include "foundation/AtomicFileWriter.h"
#include "foundation/Error.h"

#include <QPrinter>

#include <optional>

namespace PrintToFile {

// Runs `print` into the printer. A PDF file is printed beside the chosen name and then put in its
// place: a link under that name is replaced, never followed. True when the print and the file both
// succeeded; otherwise `error` says why, where anything said so.
template <typename Print>
bool printReplacingTheChosenFile(QPrinter& printer, std::optional<Error>* error, Print&& print)
{
    std::optional<AtomicFileWriter> pdfFile;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        pdfFile.emplace(printer.outputFileName());
        if (!pdfFile->open()) {
            *error = pdfFile->error();
            return false;
        }
        printer.setOutputFileName(pdfFile->temporaryPath());
    }
    if (!print(&printer, error))
        return false;
    if (pdfFile && !pdfFile->commit()) {
        *error = pdfFile->error();
        return false;
    }
    return true;
}

} // namespace PrintToFile
