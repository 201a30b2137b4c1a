#pragma once

#include "charts/CALayerResponder.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>

class ImageLayer;
class QTimer;

// A clickable layer: shows an image over an optional background image, dims while pressed and when
// disabled, glows under the pointer, and sends its action when released over itself (and on every
// tick while held when a repeat interval is set). A disabled button still takes the press.
class ButtonLayer : public CALayerResponder
{
public:
    using Action = std::function<void(ButtonLayer*)>;

    ButtonLayer();
    ~ButtonLayer() override;
    static std::shared_ptr<ButtonLayer> layer() { return std::make_shared<ButtonLayer>(); }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    qreal normalOpacity() const { return m_enabled ? 1.0 : 0.4; }

    QImage image() const;
    void setImage(const QImage& image);
    ImageLayer* imageLayer() const { return m_imageLayer.get(); }
    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage& image);

    // The action runs only while the target, when one is set, still exists.
    QObject* target() const { return m_target; }
    void setTarget(QObject* target);
    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    QVariant userData() const { return m_userData; }
    void setUserData(const QVariant& data) { m_userData = data; }
    float actionRepeatIntervalWhenMouseDown() const { return m_repeatInterval; }
    void setActionRepeatIntervalWhenMouseDown(float seconds) { m_repeatInterval = seconds; }
    bool isRepeating() const { return m_actionRepeatTimer != nullptr; }

    void callActionOnTarget();

    void setStandardLightWhiteBorderAndBackground();
    void setStandardDarkBorderAndBackground();

    bool mouseDown(const QPointF& point) override;
    bool mouseUp(const QPointF& point, bool inside, bool mouseDraggedAfterDown) override;
    bool mouseEntered() override;
    bool mouseExited() override;
    void drawInContext(QPainter* painter) override;

    // The shadow saved when the glow went on.
    QColor previousShadowColor() const { return m_previousShadowColor; }
    QSizeF previousShadowOffset() const { return m_previousShadowOffset; }
    float previousShadowBlurRadius() const { return m_previousShadowBlurRadius; }
    float previousShadowOpacity() const { return m_previousShadowOpacity; }

private:
    Layer* glowLayer();
    void stopRepeating();

    bool m_enabled = true;
    std::shared_ptr<ImageLayer> m_imageLayer;
    QImage m_backgroundImage;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
    Action m_action;
    QVariant m_userData;
    float m_repeatInterval = 0;
    std::unique_ptr<QTimer> m_actionRepeatTimer;
    QColor m_previousShadowColor;
    QSizeF m_previousShadowOffset;
    float m_previousShadowBlurRadius = 0;
    float m_previousShadowOpacity = 0;
};

// A button with a title (bold system font, shadowed) and an optional icon at its left.
class TextButtonLayer : public ButtonLayer
{
public:
    TextButtonLayer();
    static std::shared_ptr<TextButtonLayer> layer() { return std::make_shared<TextButtonLayer>(); }

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    int titleFontSize() const { return m_titleFontSize; }
    void setTitleFontSize(int size);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color);
    Qt::Alignment titleAlignment() const { return m_titleAlignment; }
    void setTitleAlignment(Qt::Alignment alignment);
    int titleShadowBlurRadius() const { return m_titleShadowBlurRadius; }
    void setTitleShadowBlurRadius(int radius);
    // These two show at the next redisplay.
    float titleShadowOpacity() const { return m_titleShadowOpacity; }
    void setTitleShadowOpacity(float opacity) { m_titleShadowOpacity = opacity; }
    QSizeF titleShadowOffset() const { return m_titleShadowOffset; }
    void setTitleShadowOffset(const QSizeF& offset) { m_titleShadowOffset = offset; }
    QImage icon() const { return m_icon; }
    void setIcon(const QImage& icon);

    // Where the title and the icon go in the bounds (y up).
    QRectF titleRect() const;
    QRectF iconRect() const;
    void drawInContext(QPainter* painter) override;

private:
    QString m_title;
    int m_titleFontSize = 14;
    QColor m_titleColor = Qt::white;
    Qt::Alignment m_titleAlignment = Qt::AlignHCenter;
    int m_titleShadowBlurRadius = 3;
    float m_titleShadowOpacity = 0.5f;
    QSizeF m_titleShadowOffset{1.0, -1.0};
    QImage m_icon;
};

// Offered on every layer; nothing calls it, and it never hits.
bool checkForButtonHitAtPointAndCallAction(Layer* layer, const QPointF& point);
