#pragma once

#include <QAbstractButton>
#include <QColor>

// The round button with a cross that removes the link between the selected database and device.
// It pushes in (red, larger cross) while pressed; Tab reaches it and Space presses it.
class MacUnlinkButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MacUnlinkButton(QWidget* parent = nullptr);

    [[nodiscard]] QColor fillColor() const { return m_fillColor; }
    [[nodiscard]] float size() const { return m_size; }
    [[nodiscard]] bool isHighlighted() const { return m_isHighlighted; }
    void highlight(bool on);
    [[nodiscard]] QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fillColor = Qt::white;
    float m_size = 0;
    bool m_isHighlighted = false;
};
