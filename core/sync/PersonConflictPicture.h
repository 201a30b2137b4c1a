#pragma once

#include <QImage>

class Person;

// The family picture of a person's conflict page: an hourglass chart of three generations up and
// down. Drawn on whichever thread owns the person (the merge worker or the main thread): the chart
// code keeps its caches per thread or behind locks.
namespace PersonConflictPicture {

// A null image when nothing could be drawn.
[[nodiscard]] QImage hourglassChartImage(Person* person);

} // namespace PersonConflictPicture
