#pragma once

#include <QWidget>

// A plain view whose origin is at the top left (as every widget's is); kept for the code that asks.
class FlippedNSView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    [[nodiscard]] bool isFlipped() const { return true; }
};
