#pragma once

#include <QString>

// The pictures of a report page as its PDF is made from them. The web engine embeds JPEG data in a PDF
// as it is, but decodes every other picture and compresses its pixels again, which takes seconds for
// a large chart. Large inline PNG pictures are therefore handed over as JPEG at a quality that prints
// the same.
namespace ReportPDFPictures {

// Pictures of at least this many pixels are converted; smaller ones cost little and stay as they are.
inline constexpr qsizetype MinimumPixels = 512 * 512;
// High enough that a chart's lines and lettering keep their edges.
inline constexpr int JPEGQuality = 95;

// `html` with every `<img>` whose source is an inline PNG of MinimumPixels or more made an inline JPEG
// of the same size. A picture with transparent parts is put on white, as the paper it is printed on.
// Anything that is not such a picture, or does not decode, is left exactly as it was.
[[nodiscard]] QString htmlForPDF(const QString& html);

} // namespace ReportPDFPictures
