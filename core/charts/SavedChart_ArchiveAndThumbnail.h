#pragma once

#include "foundation/Error.h"

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <optional>

class DiagramObjectsContainer;
class ManagedObject;

// A chart kept in the database ("SavedChart"): the chart's keyed archive under
// "diagramObjectsContainerData" and a PNG picture of the whole chart under "thumbnailData" whose longer
// side is 128 points. The publishing code reads saved charts back through these functions too.
namespace SavedChart_ArchiveAndThumbnail {

constexpr int kThumbnailSide = 128;

// Stores the archive and the thumbnail; an error (and nothing stored) when the chart cannot be archived.
std::optional<Error> setDataWithDiagramObjectsContainer(ManagedObject* savedChart, const DiagramObjectsContainer& container);
// The thumbnail only; an empty chart stores none.
void setThumbnailDataFromObjectsContainer(ManagedObject* savedChart, const DiagramObjectsContainer& container);
// A new chart from the stored archive; none for missing or unreadable data.
[[nodiscard]] std::shared_ptr<DiagramObjectsContainer> objectsContainerFromData(const ManagedObject* savedChart);
// The stored thumbnail; a null image when there is none.
[[nodiscard]] QImage thumbnail(const ManagedObject* savedChart);

// The chart's size scaled to touch a side × side square: a wider-than-tall chart gets the full width,
// any other the full height; small charts grow. Empty for an empty size.
[[nodiscard]] QSize proportionallyScaledSize(const QSizeF& size, int side = kThumbnailSide);
// The chart drawn straight at thumbnail size (never at full size first); null for an empty chart.
[[nodiscard]] QImage thumbnailImage(const DiagramObjectsContainer& container);

} // namespace SavedChart_ArchiveAndThumbnail
