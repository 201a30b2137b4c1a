#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class DiagramObjectsContainer;
class Person;
class ReportViewDataProvider;

// The hourglass chart of the person and family group reports as a page shows it: a PNG at twice the
// chart's size (printed and saved), and a copy at its own size that screens of one pixel per point
// show instead.
namespace ReportChartPicture {

struct Picture
{
    QByteArray png; // twice the chart's size (less for a very wide one); empty for an empty chart
    QByteArray screenPng; // the chart's own size; empty with `png`
    int width = 0; // the chart's width in points
};

[[nodiscard]] Picture hourglassForPerson(Person* person);

// `image` at half its width and height (rounded down), each pixel the mean of the four it covers;
// premultiplied pixels keep edges against transparency clean.
[[nodiscard]] QImage halved(const QImage& image);

// True when the chart's picture would have fewer pixels than the chart has points: shown at its own
// size it would be enlarged and blurred.
[[nodiscard]] bool isTooLargeToRead(const DiagramObjectsContainer& container);

// The chart's image element, its picture stored in `provider` with the screen copy beside it; for a
// chart too large to read, a note that says so, with a link to the chart where `provider` offers one.
[[nodiscard]] QString hourglassImageElement(Person* person, ReportViewDataProvider* provider);

} // namespace ReportChartPicture
