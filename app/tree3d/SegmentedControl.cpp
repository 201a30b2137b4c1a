/*
 * Builds a row of checkable tool buttons in an exclusive group, where a button's id is its
 * position in the list of titles.
 */
#include "SegmentedControl.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QToolButton>

namespace SegmentedControl {

QButtonGroup* make(const QString& objectName, const QStringList& titles, QWidget** widget)
{
    // Without a parent here, the widget must be placed or deleted by the caller; it takes the
    // layout, group and buttons with it.
    auto* segments = new QWidget;
    segments->setObjectName(objectName);
    auto* layout = new QHBoxLayout(segments);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    group->setExclusive(true);
    QFont small = segments->font();
    small.setPointSizeF(10);
    for (qsizetype i = 0; i < titles.size(); ++i) {
        auto* segment = new QToolButton(segments);
        segment->setText(titles.at(i));
        segment->setCheckable(true);
        segment->setAutoRaise(false);
        segment->setFont(small);
        group->addButton(segment, int(i));
        layout->addWidget(segment);
    }
    segments->adjustSize();
    *widget = segments;
    return group;
}

} // namespace SegmentedControl
