/*
 * Holds a decoded picture and makes a GL texture of it at the first bind, since the size limit and
 * rectangle support can only be asked of a current context. Both create overloads turn null
 * pictures away; setTexture calls generateWithImage while the texture name is 0, and that takes
 * its size and mode from fittedSize. A name of 0 means not uploaded: releaseGL goes back to that
 * state, so a later bind uploads again, while deleteTexture also sets a flag that ends binding for
 * good.
 */
#include "GLEngineTexture.h"

#include "GLEngineGL.h"
#include "GLEngineRecords.h"
#include "VTGeometryHelper.h"
#include "VTImagesHelper.h"

#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>

std::shared_ptr<GLEngineTexture> GLEngineTexture::create(const QString& fileName, unsigned textureMode)
{
    QImage image = VTImagesHelper::imageNamed(fileName);
    if (image.isNull() && QFileInfo(fileName).isAbsolute())
        image = QImage(fileName);
    if (image.isNull()) {
        qWarning("Could not load Texture %s", qUtf8Printable(fileName));
        return nullptr;
    }
    // The constructor is private, so make_shared could not reach it.
    return std::shared_ptr<GLEngineTexture>(new GLEngineTexture(std::move(image), textureMode, fileName));
}

std::shared_ptr<GLEngineTexture> GLEngineTexture::create(const QImage& image, unsigned textureMode)
{
    if (image.isNull()) {
        qWarning("Could not load custom Texture");
        return nullptr;
    }
    return std::shared_ptr<GLEngineTexture>(new GLEngineTexture(image, textureMode, {}));
}

GLEngineTexture::GLEngineTexture(QImage image, unsigned textureMode, QString fileName)
    : m_fileName(std::move(fileName)), m_size(image.size()), m_textureMode(textureMode), m_image(std::move(image))
{
}

GLEngineTexture::~GLEngineTexture()
{
    deleteTexture();
}

GLEngineTexture::Fit GLEngineTexture::fittedSize(const QSizeF& picture, unsigned textureMode, int maxSize,
                                                 bool hasRectangleExtension)
{
    Fit fit{QSizeF(int(picture.width()), int(picture.height())), textureMode};
    // This must come before the square test: a 300 x 200 rectangle picture that falls back to 2D
    // also has to become 300 x 300.
    if (!hasRectangleExtension)
        fit.textureMode = GLEngineTexture2D;
    const bool square = fit.textureMode == GLEngineTexture2D;
    if (square)
        fit.size.setHeight(fit.size.width());
    if (fit.size.width() > maxSize || fit.size.height() > maxSize) {
        fit.size = VTGeometryHelper::proportionallyScaleSize(fit.size, QSizeF(maxSize, maxSize));
        fit.overMax = true;
    }
    return fit;
}

void GLEngineTexture::setTexture()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (!gl || m_hasBeenDeleted)
        return;
    // generateWithImage fails only before it makes a name, so after a failure the next bind tries
    // again.
    if (m_glTextureID == 0 && !generateWithImage())
        return;
    gl->glBindTexture(m_textureMode, m_glTextureID);
}

bool GLEngineTexture::generateWithImage()
{
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    if (m_image.isNull() || !gl)
        return false;
    GLint maxSize = 0;
    gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    // Rectangle textures are part of core GL from 3.1 on, so such a context need not list the
    // extension.
    const bool rectangles = context->hasExtension(QByteArrayLiteral("GL_ARB_texture_rectangle"))
        || context->format().version() >= qMakePair(3, 1);
    const Fit fit = fittedSize(m_image.size(), m_textureMode, maxSize, rectangles);
    if (fit.overMax)
        qWarning("Over Max Texture Size: %d %f %f", maxSize, double(m_image.width()), double(m_image.height()));
    // The fitted mode replaces the requested one, because setTexture binds to it later. A texture
    // that fell back to 2D therefore stays 2D when it is uploaded again after releaseGL.
    m_textureMode = fit.textureMode;
    const QSize pixels(int(fit.size.width()), int(fit.size.height()));
    QImage upload = m_image;
    if (pixels != upload.size())
        upload = upload.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool alpha = upload.hasAlphaChannel();
    // Both formats store bytes in the order R, G, B(, A) on any machine, which is what the GL
    // format below with GL_UNSIGNED_BYTE reads.
    upload = upload.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    m_size = fit.size;

    const unsigned other = m_textureMode == GLEngineTexture2D ? GLEngineTextureRectangle : GLEngineTexture2D;
    // With both targets enabled, fixed-function GL prefers the rectangle one, which would hide a
    // 2D texture.
    gl->glDisable(other);
    gl->glEnable(m_textureMode);
    gl->glGenTextures(1, &m_glTextureID);
    if (const GLenum error = gl->glGetError())
        qWarning("ERROR GEN TEXTURE: %d", int(error));
    gl->glBindTexture(m_textureMode, m_glTextureID);
    // The default 2D minifying filter expects mipmaps, and just level 0 is uploaded. Rectangle
    // textures already default to linear filtering and do not allow GL_REPEAT.
    if (m_textureMode == GLEngineTexture2D) {
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    const GLenum format = alpha ? GL_RGBA : GL_RGB;
    // QImage rows start on 4-byte boundaries, as GL's default unpacking expects.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(m_textureMode, 0, GLint(format), upload.width(), upload.height(), 0, format, GL_UNSIGNED_BYTE,
                     upload.constBits());
    if (const GLenum error = gl->glGetError())
        qWarning("ERROR TexImage TEXTURE: %d", int(error));
    // The decoded picture is kept: a context lost with its window uploads again from it.
    return true;
}

void GLEngineTexture::deleteTexture()
{
    if (m_hasBeenDeleted)
        return;
    m_fileName.clear();
    if (m_glTextureID != 0) {
        if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
            gl->glDeleteTextures(1, &m_glTextureID);
        m_glTextureID = 0;
    }
    m_hasBeenDeleted = true;
}

void GLEngineTexture::releaseGL()
{
    if (m_glTextureID == 0)
        return;
    if (QOpenGLFunctions_2_1* gl = GLEngineGL::functions())
        gl->glDeleteTextures(1, &m_glTextureID);
    // Cleared even when no context is current, since a name from a lost context means nothing in
    // the next one.
    m_glTextureID = 0;
}
