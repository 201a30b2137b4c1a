#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QSizeF>

#include <functional>

class QStyle;

// The borderless image button of the button bars. A real button: Tab reaches it, Space presses it,
// its tool tip is also its accessible name, and its tool tip shows after half a second. The image is
// fitted (never enlarged) into the button inset by 2 points, at half opacity while disabled; a
// pressed button is shaded.
class ButtonBarButton : public QAbstractButton
{
    Q_OBJECT
public:
    using Action = std::function<void(ButtonBarButton* sender)>;

    // Frame 0, 0, width, 100: the bar sets the height when the button is added. `image` names a
    // picture of the resources ("OptionsButton.png"); the action runs on every click.
    ButtonBarButton(const QString& image, const QString& andToolTip, Action andAction, int andWidth,
                    QWidget* parent = nullptr);
    ButtonBarButton(const QIcon& image, const QSizeF& imageSize, const QString& andToolTip, Action andAction,
                    int andWidth, QWidget* parent = nullptr);
    ~ButtonBarButton() override;

    void setImage(const QIcon& image, const QSizeF& imageSize);
    [[nodiscard]] const QIcon& image() const { return m_image; }
    [[nodiscard]] QSizeF imageSize() const { return m_imageSize; }
    // The tool tip, also the accessible name.
    void setButtonToolTip(const QString& toolTip);
    void setAction(Action action) { m_action = std::move(action); }

    [[nodiscard]] bool isFlipped() const { return false; }
    // Where the image is drawn.
    [[nodiscard]] QRectF imageRect() const;

    QSize sizeHint() const override;

    // The style that gives bar buttons their half-second tool-tip delay (shared, owned by the
    // application).
    [[nodiscard]] static QStyle* toolTipStyle();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp(const QString& toolTip, Action action, int width);

    QIcon m_image;
    QSizeF m_imageSize;
    Action m_action;
};
