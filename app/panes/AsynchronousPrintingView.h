#pragma once

#include <functional>
#include <memory>

#include <QString>

class QPrinter;

// A printable view that prints itself and finishes later (a web page): the document hands it the
// printer instead of drawing the view, and the view keeps the printer until it calls `finished`.
class AsynchronousPrintingView
{
public:
    virtual ~AsynchronousPrintingView() = default;
    virtual void printAsynchronously(std::shared_ptr<QPrinter> printer, std::function<void(bool ok)> finished) = 0;
    // What the printed page is called (a report's name), for the print and its file; empty: the
    // document's name.
    [[nodiscard]] virtual QString printTitle() const { return {}; }
};
