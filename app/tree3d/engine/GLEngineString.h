#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <memory>

class QOpenGLContext;
class QTextDocument;

// Styled text as a rectangle texture with an optional box, a frame line and a drop shadow, drawn as
// a screen-aligned quad. Every change drops the texture; the next draw makes it again.
class GLEngineString
{
public:
    // White text, no box and no frame.
    GLEngineString(const QString& string, const QFont& attributes);
    GLEngineString(const QString& string, const QFont& attributes, const QColor& textColor, const QColor& boxColor,
                   const QColor& borderColor);
    // A rich text (the document is copied).
    GLEngineString(const QTextDocument& document, const QColor& textColor, const QColor& boxColor,
                   const QColor& borderColor);
    ~GLEngineString();
    GLEngineString(const GLEngineString&) = delete;
    GLEngineString& operator=(const GLEngineString&) = delete;

    void setString(const QString& string, const QFont& attributes);
    void setString(const QTextDocument& document);
    void setTextColor(const QColor& color);
    void setBoxColor(const QColor& color);
    void setBorderColor(const QColor& color);
    void setMargins(const QSizeF& size);
    void useStaticFrame(const QSizeF& size);
    void useDynamicFrame();
    // Pixels per point of the texture (sharp text at device pixel ratio 2); the quad keeps point size.
    void setPixelRatio(qreal ratio);

    // Measured once for a dynamic frame: the text's size plus twice the margins.
    [[nodiscard]] QSizeF frameSize();
    [[nodiscard]] QSizeF marginSize() const { return m_marginSize; }
    [[nodiscard]] bool staticFrame() const { return m_staticFrame; }
    [[nodiscard]] unsigned texName() const { return m_texName; }
    [[nodiscard]] QSizeF texSize() const { return m_texSize; }
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    [[nodiscard]] QColor boxColor() const { return m_boxColor; }
    [[nodiscard]] QColor borderColor() const { return m_borderColor; }

    // The picture the texture is made from (frame size × pixel ratio); no context needed.
    [[nodiscard]] QImage renderImage();
    // Needs a current context; logs and makes nothing without one.
    void genTexture();
    // In a y-down projection, at the frame's point size.
    void drawAtPoint(const QPointF& point);
    void drawWithBounds(const QRectF& bounds);
    void deleteTexture();

private:
    void changed(bool remeasure);

    std::unique_ptr<QTextDocument> m_document;
    QColor m_textColor;
    QColor m_boxColor;
    QColor m_borderColor;
    QPointer<QOpenGLContext> m_context;
    unsigned m_texName = 0;
    QSizeF m_texSize;
    bool m_staticFrame = false;
    bool m_needsRender = true; // a change made while no context was current keeps the old name
    QSizeF m_marginSize{4.0, 2.0};
    QSizeF m_frameSize{0, 0};
    qreal m_pixelRatio = 1;
};
