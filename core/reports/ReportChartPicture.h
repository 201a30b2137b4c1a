#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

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

// The chart's image element, its picture stored in `provider` with the screen copy beside it.
[[nodiscard]] QString hourglassImageElement(Person* person, ReportViewDataProvider* provider);

} // namespace ReportChartPicture
