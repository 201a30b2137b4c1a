#pragma once

#include "foundation/UserDefaults.h"

#include <QPointer>
#include <QWidget>

// What the background asks of its delegate (the main window's functions list): where the start-here
// arrow points and its hint text (null for none). The delegate announces a change of the hint with the
// signal below.
class PathPaneBackgroundViewDelegate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual int pixelPositionForStartAdvisorArrow() const = 0;
    [[nodiscard]] virtual QString textForStartAdvisorArrow() const = 0;

Q_SIGNALS:
    void textForStartAdvisorArrowChanged();
};

// The view behind the pane of a window: one of a dozen looks chosen by the pane's background mode,
// soft shadows along its top (and left) edge, and with no pane shown an arrow with a hint pointing at
// where a new user starts. Coordinates are y-down, as the drawing rules are written.
class PathPaneBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit PathPaneBackgroundView(QWidget* parent = nullptr);
    ~PathPaneBackgroundView() override;

    [[nodiscard]] int mode() const { return m_mode; }
    void setBackgroundMode(int mode);
    [[nodiscard]] int shadowMode() const { return m_shadowMode; }
    void setShadowMode(int mode);
    [[nodiscard]] PathPaneBackgroundViewDelegate* delegate() const { return m_delegate.data(); }
    void setDelegate(PathPaneBackgroundViewDelegate* delegate);
    void drawStartHereInfoIfNecessary(QPainter* painter);
    // Paint passes so far (tests count repaints with it).
    [[nodiscard]] int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_mode = 0;
    int m_shadowMode = 1;
    QPointer<PathPaneBackgroundViewDelegate> m_delegate;
    QMetaObject::Connection m_delegateConnection;
    ObserverToken m_backgroundColorToken;
    ObserverToken m_headerColorToken;
    int m_paintCount = 0;
};
