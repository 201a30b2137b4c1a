#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

class QPainter;

// A view painted with the glossy bar fill (white base), with black lines at its top and bottom
// unless told otherwise. It repaints when its window becomes or stops being active.
class Bar : public QWidget
{
    Q_OBJECT
public:
    explicit Bar(QWidget* parent = nullptr);
    ~Bar() override;

    [[nodiscard]] bool drawBlackLineAtTop() const { return m_drawBlackLineAtTop; }
    [[nodiscard]] bool drawBlackLineAtBottom() const { return m_drawBlackLineAtBottom; }
    void setDrawBlackLineAtTop(bool draw) { m_drawBlackLineAtTop = draw; }
    void setDrawBlackLineAtBottom(bool draw) { m_drawBlackLineAtBottom = draw; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Paints the background. `patternPhase` is the bar's origin in its window raised by its height.
    virtual void drawContentWithClipRect(QPainter* painter, const QRectF& clipRect, const QPointF& patternPhase);

private:
    bool m_drawBlackLineAtTop = true;
    bool m_drawBlackLineAtBottom = true;
};
