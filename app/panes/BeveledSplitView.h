#pragma once

#include <QSplitter>
#include <QSplitterHandle>

// A splitter with a 6-point bevelled divider and a grip of eight dots at the middle of the view.
class BeveledSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit BeveledSplitView(QWidget* parent = nullptr);
    explicit BeveledSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~BeveledSplitView() override;

    [[nodiscard]] static int dividerThickness() { return 6; }
    // True when the parts lie side by side and the dividers stand upright.
    [[nodiscard]] bool isVertical() const { return orientation() == Qt::Horizontal; }
    // Draws one divider into `rect`, given in the split view's coordinates.
    static void drawDividerInRect(QPainter* painter, const QRectF& rect, bool isVertical);

protected:
    QSplitterHandle* createHandle() override;
};

class BeveledSplitViewHandle : public QSplitterHandle
{
    Q_OBJECT
public:
    BeveledSplitViewHandle(Qt::Orientation orientation, BeveledSplitView* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
