/*
 * Renders a text document into an image, uploads that as a rectangle texture and draws it as a
 * quad. Setters only store the new value and mark the texture outdated through m_needsRender; the
 * next draw calls genTexture, which calls renderImage, which asks frameSize for the measure. Sizes
 * in m_frameSize and m_marginSize are points, m_texSize is pixels, and m_pixelRatio links the two.
 * Making, drawing and deleting the texture need a current GL context, measuring and rendering do
 * not.
 */
#include "GLEngineString.h"

#include "GLEngineGL.h"
#include "GLEngineRecords.h"
#include "layers/ShadowBlur.h"

#include <QAbstractTextDocumentLayout>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace {

std::unique_ptr<QTextDocument> plainDocument(const QString& string, const QFont& font)
{
    auto document = std::make_unique<QTextDocument>();
    // The document's own margin would add to m_marginSize, which alone sets the distance to the
    // frame.
    document->setDocumentMargin(0);
    document->setDefaultFont(font);
    document->setPlainText(string);
    return document;
}

} // namespace

GLEngineString::GLEngineString(const QString& string, const QFont& attributes)
    : GLEngineString(string, attributes, Qt::white, QColor(255, 255, 255, 0), QColor(255, 255, 255, 0))
{
}

GLEngineString::GLEngineString(const QString& string, const QFont& attributes, const QColor& textColor,
                               const QColor& boxColor, const QColor& borderColor)
    : m_document(plainDocument(string, attributes)), m_textColor(textColor), m_boxColor(boxColor),
      m_borderColor(borderColor)
{
}

GLEngineString::GLEngineString(const QTextDocument& document, const QColor& textColor, const QColor& boxColor,
                               const QColor& borderColor)
    : m_document(document.clone()), m_textColor(textColor), m_boxColor(boxColor), m_borderColor(borderColor)
{
    m_document->setDocumentMargin(0);
}

GLEngineString::~GLEngineString()
{
    deleteTexture();
}

// The flag is needed besides the deletion, since deleteTexture keeps the name when no context is
// current. Clearing the frame size makes frameSize measure again; colours do not affect it, and a
// static frame keeps its given size.
void GLEngineString::changed(bool remeasure)
{
    deleteTexture();
    m_needsRender = true;
    if (remeasure && !m_staticFrame)
        m_frameSize = QSizeF(0, 0);
}

void GLEngineString::setString(const QString& string, const QFont& attributes)
{
    m_document = plainDocument(string, attributes);
    changed(true);
}

void GLEngineString::setString(const QTextDocument& document)
{
    m_document.reset(document.clone());
    m_document->setDocumentMargin(0);
    changed(true);
}

void GLEngineString::setTextColor(const QColor& color)
{
    m_textColor = color;
    changed(false);
}

void GLEngineString::setBoxColor(const QColor& color)
{
    m_boxColor = color;
    changed(false);
}

void GLEngineString::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    changed(false);
}

void GLEngineString::setMargins(const QSizeF& size)
{
    m_marginSize = size;
    changed(true);
}

void GLEngineString::useStaticFrame(const QSizeF& size)
{
    deleteTexture();
    m_needsRender = true;
    m_frameSize = size;
    m_staticFrame = true;
}

void GLEngineString::useDynamicFrame()
{
    // Already dynamic: the measured size and the texture stay valid.
    if (!m_staticFrame)
        return;
    deleteTexture();
    m_needsRender = true;
    m_staticFrame = false;
    m_frameSize = QSizeF(0, 0);
}

void GLEngineString::setPixelRatio(qreal ratio)
{
    if (ratio <= 0 || ratio == m_pixelRatio)
        return;
    // The frame is measured in points, so a new ratio needs a new image but no new measurement.
    m_pixelRatio = ratio;
    deleteTexture();
    m_needsRender = true;
}

QSizeF GLEngineString::frameSize()
{
    // A size of 0 by 0 stands for not yet measured.
    if (!m_staticFrame && m_frameSize.isNull()) {
        QSizeF text(0, 0);
        if (!m_document->isEmpty()) {
            // A width of -1 turns line wrapping off, so only the text's own line breaks count. A
            // text of 50.3 by 14 with the default margins gives 51 + 8 = 59 by 14 + 4 = 18.
            m_document->setTextWidth(-1);
            text = QSizeF(std::ceil(m_document->idealWidth()), std::ceil(m_document->size().height()));
        }
        m_frameSize = QSizeF(text.width() + 2 * m_marginSize.width(), text.height() + 2 * m_marginSize.height());
    }
    return m_frameSize;
}

QImage GLEngineString::renderImage()
{
    const QSizeF frame = frameSize();
    // Rounded up so that nothing is cut off, and at least 1 because an image without pixels cannot
    // be painted on: 59 by 18 points at ratio 1.5 become 89 by 27 pixels.
    const QSize pixels(std::max(1, int(std::ceil(frame.width() * m_pixelRatio))),
                       std::max(1, int(std::ceil(frame.height() * m_pixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    // The text gets a layer of its own because the shadow is made from it alone, without box and
    // border.
    QImage text(pixels, QImage::Format_ARGB32_Premultiplied);
    text.fill(Qt::transparent);
    {
        QPainter painter(&text);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        // This painter works in points; the one for the final image is not scaled and works in
        // pixels.
        painter.scale(m_pixelRatio, m_pixelRatio);
        // The far margins are not subtracted from the text's rectangle.
        const QRectF textRect(m_marginSize.width(), m_marginSize.height(), frame.width() - m_marginSize.width(),
                              frame.height() - m_marginSize.height());
        painter.translate(textRect.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, m_textColor);
        context.clip = QRectF(QPointF(0, 0), textRect.size());
        painter.setClipRect(context.clip);
        m_document->documentLayout()->draw(&painter, context);
    }

    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_boxColor.alpha() != 0)
        painter.fillRect(image.rect(), m_boxColor);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_borderColor.alpha() != 0) {
        painter.setPen(QPen(m_borderColor, 1));
        // A line one pixel wide is centred on its coordinates, so the half pixel makes it cover
        // exactly the outermost row and column of pixels on each side.
        painter.drawRect(QRectF(0.5, 0.5, pixels.width() - 1, pixels.height() - 1));
    }
    const QImage shadow = ShadowBlur::shadowImage(text, 3.0 * m_pixelRatio, QColor(0, 0, 0, int(0.7 * 255)));
    // Three points right and three down on screen.
    painter.drawImage(QPointF(3.0 * m_pixelRatio, 3.0 * m_pixelRatio), shadow);
    // Drawn after the shadow so that the letters lie on top of it.
    painter.drawImage(QPointF(0, 0), text);
    painter.end();
    return image;
}

void GLEngineString::genTexture()
{
    deleteTexture();
    // This format stores the bytes as R, G, B, A on every platform, as the upload below expects,
    // and its colours are no longer multiplied by alpha.
    const QImage image = renderImage().convertToFormat(QImage::Format_RGBA8888);
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl) {
        qWarning("StringTexture -genTexture: Failure to get current OpenGL context\n");
        // m_needsRender stays set here, so a later draw tries again.
        return;
    }
    // Remembered because a texture name means something only in this context and those sharing
    // with it.
    m_context = QOpenGLContext::currentContext();
    m_needsRender = false;
    m_texSize = image.size();
    gl->glGenTextures(1, &m_texName);
    gl->glBindTexture(GLEngineTextureRectangle, m_texName);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GLEngineTextureRectangle, 0, GL_RGBA, image.width(), image.height(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.constBits());
}

void GLEngineString::drawAtPoint(const QPointF& point)
{
    if (m_texName == 0 || m_needsRender)
        genTexture();
    if (m_texName == 0)
        return;
    drawWithBounds(QRectF(point, frameSize()));
}

void GLEngineString::drawWithBounds(const QRectF& bounds)
{
    // Repeated here because this method can be called directly; after drawAtPoint the texture is
    // already current and nothing happens.
    if (m_texName == 0 || m_needsRender)
        genTexture();
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (m_texName == 0 || !gl)
        return;
    gl->glEnable(GLEngineTextureRectangle);
    gl->glEnable(GL_TEXTURE_2D);
    gl->glTexParameteri(GLEngineTextureRectangle, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GLEngineTextureRectangle, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glBindTexture(GLEngineTextureRectangle, m_texName);
    // Rectangle textures are addressed in pixels, not 0 … 1. At ratio 2 a quad 59 points wide
    // shows 118 pixels of texture.
    const float w = float(m_texSize.width());
    const float h = float(m_texSize.height());
    const float x = float(bounds.x());
    const float y = float(bounds.y());
    const float bw = float(bounds.width());
    const float bh = float(bounds.height());
    gl->glBegin(GL_QUADS);
    // The image's first row is its top and goes to the smaller y, which is the upper edge when y
    // points down.
    gl->glTexCoord2f(0, 0);
    gl->glVertex2f(x, y);
    gl->glTexCoord2f(0, h);
    gl->glVertex2f(x, y + bh);
    gl->glTexCoord2f(w, h);
    gl->glVertex2f(x + bw, y + bh);
    gl->glTexCoord2f(w, 0);
    gl->glVertex2f(x + bw, y);
    gl->glEnd();
}

void GLEngineString::deleteTexture()
{
    QOpenGLContext* current = QOpenGLContext::currentContext();
    // Without a current context the name is kept, so that a later call can still delete the
    // texture.
    if (m_texName == 0 || !current)
        return;
    // Only in a context that shares the one the texture was made in.
    if (m_context && QOpenGLContext::areSharing(current, m_context)) {
        if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
            gl->glDeleteTextures(1, &m_texName);
    }
    // Forgotten even if nothing was deleted: in a context that does not share, the same number
    // could belong to another texture.
    m_texName = 0;
    m_context = nullptr;
}
