#pragma once

#include <QStringList>

class QButtonGroup;
class QWidget;

// A row of exclusive toggle buttons in small type, as the chart panes' bottom bars show them.
namespace SegmentedControl {

// The buttons, numbered from 0 in the order of `titles`, in a new widget named `objectName`
// (`*widget`), sized to fit; the group belongs to the widget. None is checked yet.
QButtonGroup* make(const QString& objectName, const QStringList& titles, QWidget** widget);

} // namespace SegmentedControl
