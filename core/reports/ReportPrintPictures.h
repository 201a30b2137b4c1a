#pragma once

#include <QByteArray>
#include <QImage>

// The JPEG copies of a report's large pictures that its PDF embeds. The web engine embeds JPEG data
// in a PDF as it is, but decodes every other picture and compresses its pixels again, which takes
// seconds for a large chart; so a PDF gets large pictures as JPEG. A chart is made into one on a
// worker thread from its own pixels as soon as it is drawn, while the page shows: the PDF, when asked
// for, finds it ready instead of decoding the PNG again.
namespace ReportPrintPictures {

// Pictures of at least this many pixels go into a PDF as JPEG; smaller ones cost little as they are.
inline constexpr qsizetype MinimumPixels = 512 * 512;
// High enough that a chart's lines and lettering keep their edges.
inline constexpr int JPEGQuality = 95;

// The JPEG of `image` as a PDF takes it: on white (the paper), at JPEGQuality; empty when it cannot be written.
[[nodiscard]] QByteArray jpegForPDF(const QImage& image);

// Starts making the JPEG of `image`, whose PNG is `png`, on a worker thread; nothing for pictures
// under MinimumPixels. The copies of the last few pictures are kept.
void prepare(const QByteArray& png, const QImage& image);

// The JPEG prepared for the picture whose PNG is `png`: waited for (or made here) when not yet done;
// empty when none was prepared for it.
[[nodiscard]] QByteArray preparedJPEG(const QByteArray& png);

} // namespace ReportPrintPictures
