#pragma once

#include <QTimer>
#include <QWidget>

// A small spinner of twelve rays that turns while started; stopped it is hidden when asked to be.
class FamilySearchSpinningIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit FamilySearchSpinningIndicator(QWidget* parent = nullptr);

    void startAnimation();
    void stopAnimation();
    [[nodiscard]] bool isAnimating() const { return m_animating; }
    // Whether a stopped spinner disappears (the usual case); off, it stands still where it is.
    void setDisplayedWhenStopped(bool displayed);
    [[nodiscard]] int step() const { return m_step; }
    [[nodiscard]] QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateTimer();

    QTimer m_timer;
    int m_step = 0;
    bool m_animating = false;
    bool m_displayedWhenStopped = false;
};
