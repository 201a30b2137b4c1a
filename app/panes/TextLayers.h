#pragma once

#include "layers/Layer.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QTextOption>

#include <functional>

// Wrapped text with horizontal and vertical alignment and a soft shadow.
class AdvancedTextLayer : public Layer
{
public:
    AdvancedTextLayer();
    static std::shared_ptr<AdvancedTextLayer> layer() { return std::make_shared<AdvancedTextLayer>(); }

    QString string() const { return m_string; }
    void setString(const QString& string);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    float maximumLineHeight() const { return m_maximumLineHeight; }
    void setMaximumLineHeight(float height);
    // 0: from the top of the bounds; 2: centred; any other value: at the top, sized to the text.
    // This and the shadow settings show at the next redisplay.
    unsigned verticalAlignment() const { return m_verticalAlignment; }
    void setVerticalAlignment(unsigned alignment) { m_verticalAlignment = alignment; }
    QTextOption::WrapMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(QTextOption::WrapMode mode) { m_lineBreakMode = mode; }
    float textShadowOpacity() const { return m_textShadowOpacity; }
    void setTextShadowOpacity(float opacity) { m_textShadowOpacity = opacity; }
    float textShadowBlurRadius() const { return m_textShadowBlurRadius; }
    void setTextShadowBlurRadius(float radius) { m_textShadowBlurRadius = radius; }
    QSizeF textShadowOffset() const { return m_textShadowOffset; }
    void setTextShadowOffset(const QSizeF& offset) { m_textShadowOffset = offset; }

    int calculateMinimumRequiredHeightForWidth(int width) const;
    // Where the text goes (y up), whole points.
    QRectF textRect() const;
    void drawInContext(QPainter* painter) override;

private:
    QString m_string;
    QFont m_font;
    QColor m_color = Qt::white;
    Qt::Alignment m_alignment = Qt::AlignHCenter;
    unsigned m_verticalAlignment = 0;
    float m_textShadowOpacity = 0.75f;
    float m_textShadowBlurRadius = 2.0f;
    QSizeF m_textShadowOffset{1.5, -1.5};
    float m_maximumLineHeight = 20.0f;
    QTextOption::WrapMode m_lineBreakMode = QTextOption::WordWrap;
};

// One line of large text drawn as glyph outlines filled with a vertical gradient, with a drop shadow.
// The setters do not redisplay; the owner does.
class ShadedTextLayer : public Layer
{
public:
    ShadedTextLayer();
    static std::shared_ptr<ShadedTextLayer> layer() { return std::make_shared<ShadedTextLayer>(); }

    QString string() const { return m_string; }
    void setString(const QString& string) { m_string = string; }
    QColor fromColor() const { return m_fromColor; }
    void setFromColor(const QColor& color) { m_fromColor = color; }
    QColor toColor() const { return m_toColor; }
    void setToColor(const QColor& color) { m_toColor = color; }
    QFont font() const { return m_font; }
    void setFont(const QFont& font) { m_font = font; }

    QSizeF requiredSize() const;
    void drawInContext(QPainter* painter) override;

private:
    QString m_string;
    QColor m_fromColor = Qt::lightGray;
    QColor m_toColor = Qt::white;
    QFont m_font;
};

// Very large pictures loaded once per process and shared by every caller, from any thread.
class LargeImageCoordinator
{
public:
    using Loader = std::function<QImage(const QString& name)>;

    static LargeImageCoordinator& sharedLargeImageCoordinator();
    explicit LargeImageCoordinator(Loader loader = {});

    // A null image when the name cannot be loaded; such names are tried again on the next request.
    QImage imageNamed(const QString& name);

private:
    Loader m_loader;
    QMutex m_lock;
    QHash<QString, QImage> m_imageCache;
};
