#pragma once

#include <QImage>

#include <functional>

class Person;

// The family picture of a person's conflict page: an hourglass chart of three generations up and
// down. The chart library installs its renderer here; until then a small built-in drawing of parents,
// person and children stands in. Called on the merge worker: a renderer must only paint into the
// QImage it returns.
namespace PersonConflictPicture {

using Renderer = std::function<QImage(Person* person)>;
void setHourglassChartRenderer(Renderer renderer);
// A null image when the person has no family links or nothing could be drawn.
[[nodiscard]] QImage hourglassChartImage(Person* person);

} // namespace PersonConflictPicture
