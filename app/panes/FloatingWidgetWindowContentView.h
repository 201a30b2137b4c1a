#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

class BaseFloatingWidget;
#include <QAbstractButton>

// The background of a floating widget's window: the plain rounded panel with an optional title strip.
// Subclasses draw the speech bubble and the looking glass. Margins are whole points between each edge
// of the window and the widget's content (0 left, 1 bottom, 2 right, 3 top).
class FloatingWidgetWindowContentView : public QWidget
{
    Q_OBJECT
public:
    explicit FloatingWidgetWindowContentView(BaseFloatingWidget* widget, QWidget* parent = nullptr);
    ~FloatingWidgetWindowContentView() override;

    enum Edge { Left = 0, Bottom = 1, Right = 2, Top = 3 };
    [[nodiscard]] virtual int spacingForContentViewAtEdge(int edge) const;
    virtual void addCloseButton();
    [[nodiscard]] virtual QRect modifySheetRect(const QRect& rect) const;
    [[nodiscard]] virtual bool answersModifySheetRect() const { return false; }
    [[nodiscard]] QAbstractButton* closeButton() const { return m_closeButton.data(); }
    [[nodiscard]] BaseFloatingWidget* floatingWidget() const { return m_widget.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The close button of the plain panel, its top-left corner `topOffset` points below the top.
    void addPlainCloseButton(int topOffset);

    QPointer<BaseFloatingWidget> m_widget;
    QPointer<QAbstractButton> m_closeButton;
};

// A speech bubble whose arrow points up at the widget's original origin.
class BubbleFloatingWidgetWindowContentView : public FloatingWidgetWindowContentView
{
    Q_OBJECT
public:
    using FloatingWidgetWindowContentView::FloatingWidgetWindowContentView;
    void addCloseButton() override;
    // The arrow's x in the view, or none when the aim point is too near an edge.
    [[nodiscard]] std::optional<double> arrowX() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// A panel beside a round glass area of lookingGlassSize points, with a Done button.
class LookingGlassFloatingWidgetWindowContentView : public FloatingWidgetWindowContentView
{
    Q_OBJECT
public:
    using FloatingWidgetWindowContentView::FloatingWidgetWindowContentView;
    [[nodiscard]] int spacingForContentViewAtEdge(int edge) const override;
    void addCloseButton() override;
    [[nodiscard]] QRect modifySheetRect(const QRect& rect) const override;
    [[nodiscard]] bool answersModifySheetRect() const override { return true; }
    [[nodiscard]] int lookingGlassSize() const { return m_lookingGlassSize; }
    void setLookingGlassSize(int size) { m_lookingGlassSize = size; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_lookingGlassSize = 100;
};
