#pragma once

#include <QPointer>
#include <QWidget>

class BaseFloatingWidget;
class FloatingWidgetWindowContentView;

// The window of a floating widget: frameless, translucent, on top, moved by dragging its background.
// Escape cancels the widget; losing the activation cancels it when the widget asks for that.
class FloatingWidgetWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FloatingWidgetWindow(BaseFloatingWidget* floatingWidget);
    ~FloatingWidgetWindow() override;

    [[nodiscard]] BaseFloatingWidget* floatingWidget() const { return m_floatingWidget; }
    [[nodiscard]] FloatingWidgetWindowContentView* backgroundView() const { return m_backgroundView; }
    void addCloseButton();
    void performClose();
    // Where a window-modal dialog opened on the widget starts.
    [[nodiscard]] QRect startRectForSheet(const QRect& platformRect) const;
    void setIgnoresMouseEvents(bool ignores);
    // A frame inside another window draws its own shadow, as no window manager adds one.
    void setEmbedded(bool embedded);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    BaseFloatingWidget* m_floatingWidget; // owns this window
    FloatingWidgetWindowContentView* m_backgroundView = nullptr; // child
    QPoint m_dragOffset;
    QMetaObject::Connection m_focusWatch; // while embedded
};
