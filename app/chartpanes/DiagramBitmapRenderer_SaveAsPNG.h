#pragma once

#include "foundation/Error.h"

#include <QString>

#include <memory>
#include <optional>

class DiagramObjectsContainer;
class QWidget;

// Saving a chart as a PNG picture at a resolution the user types, and as a one-page PDF.
namespace DiagramBitmapRenderer_SaveAsPNG {

// The picture's scale for a DPI text: DPI / 72; text that is empty, not a number, zero or negative
// means 72 DPI.
[[nodiscard]] float scalingFactorForDPIText(const QString& text);
// The largest whole DPI at which the chart's picture stays within the renderer's pixel limits; 0 for
// an empty chart.
[[nodiscard]] int maximumDPIForContainer(const DiagramObjectsContainer& container);
// Renders and writes atomically; a DPI beyond the limit is refused with the largest one that fits.
std::optional<Error> writePNG(const std::shared_ptr<DiagramObjectsContainer>& container, const QString& path,
                              const QString& dpiText);
// Asks for a file and a DPI on the window, writes, and alerts on failure.
void saveAsPPNGWithWindowForSheets(const std::shared_ptr<DiagramObjectsContainer>& container, QWidget* window,
                                   const QString& proposedName = {});

// The chart as one PDF page, written atomically.
std::optional<Error> writePDF(const std::shared_ptr<DiagramObjectsContainer>& container, const QString& path);
void saveAsPDFWithWindowForSheets(const std::shared_ptr<DiagramObjectsContainer>& container, QWidget* window,
                                  const QString& proposedName = {});

// Writes data to a file atomically; the error names the file.
std::optional<Error> writeFileAtomically(const QString& path, const QByteArray& data);

} // namespace DiagramBitmapRenderer_SaveAsPNG
