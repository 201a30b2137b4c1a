#pragma once

#include <QString>

// The pictures of a report page as its PDF is made from them. The web engine embeds JPEG data in a PDF
// as it is, but decodes every other picture and compresses its pixels again, which takes seconds for
// a large chart. Large inline PNG pictures are therefore handed over as JPEG at a quality that prints
// the same: the copy made when the chart was drawn where there is one, else converted here.
namespace ReportPDFPictures {

// `html` with every `<img>` whose source is an inline PNG of ReportPrintPictures::MinimumPixels or
// more made an inline JPEG of the same size. A picture with transparent parts is put on white, as the
// paper it is printed on. Anything that is not such a picture, or does not decode, is left exactly as
// it was.
[[nodiscard]] QString htmlForPDF(const QString& html);

} // namespace ReportPDFPictures
