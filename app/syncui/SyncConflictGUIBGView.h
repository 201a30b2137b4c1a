#pragma once

#include <QMutex>
#include <QRectF>
#include <QWidget>

// The background of the conflict window: a grey gradient, two white panels with a shadow, a divider
// between them and the dark header. Distances are in y-up coordinates from the bottom left.
class SyncConflictGUIBGView : public QWidget
{
    Q_OBJECT
public:
    explicit SyncConflictGUIBGView(QWidget* parent = nullptr);

    double bottomHeight = 36;
    double topHeight = 34;
    double leftDistance = 12;
    double rightDistance = 12;
    double middleDistance = 12;
    [[nodiscard]] QRectF labelRect() const;
    void setLabelRect(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QMutex m_labelRectLock;
    QRectF m_labelRect;
};
