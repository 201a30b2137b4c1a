#pragma once

#include <QImage>

#include <functional>

class Person;

// The family picture of a person's conflict page: an hourglass chart of three generations up and
// down. On the main thread (the duplicate merge) the chart library draws it; on the merge worker,
// whose records the main thread must not touch and where the chart code's caches are not safe, a small
// built-in drawing of parents, person and children stands in. An installed renderer replaces both and
// must only paint into the QImage it returns.
namespace PersonConflictPicture {

using Renderer = std::function<QImage(Person* person)>;
void setHourglassChartRenderer(Renderer renderer);
// A null image when the person has no family links or nothing could be drawn.
[[nodiscard]] QImage hourglassChartImage(Person* person);

} // namespace PersonConflictPicture
