#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

// A picture as a 2D or rectangle texture. The picture is decoded when the texture is made (a missing
// one gives no texture) and uploaded at the first bind, fitted to the hardware's limits then.
class GLEngineTexture
{
public:
    // Null when the picture cannot be loaded ("Could not load Texture %@").
    [[nodiscard]] static std::shared_ptr<GLEngineTexture> create(const QString& fileName, unsigned textureMode);
    // Null for a null picture ("Could not load custom Texture").
    [[nodiscard]] static std::shared_ptr<GLEngineTexture> create(const QImage& image, unsigned textureMode);
    ~GLEngineTexture();
    GLEngineTexture(const GLEngineTexture&) = delete;
    GLEngineTexture& operator=(const GLEngineTexture&) = delete;

    struct Fit
    {
        QSizeF size;          // as uploaded (fractions are cut when uploading)
        unsigned textureMode; // 2D when rectangles are not offered
        bool overMax = false;
    };
    // The fitting rule: 2D textures become square (height set to width); anything over the maximum is
    // scaled proportionally into it.
    [[nodiscard]] static Fit fittedSize(const QSizeF& picture, unsigned textureMode, int maxSize,
                                        bool hasRectangleExtension);

    // Binds to textureMode, uploading first when needed. Needs a current context.
    void setTexture();
    // Only the first time: deletes the GL texture and lets the file name go.
    void deleteTexture();
    // Lets the GL texture go with its context (deleted when one is current); the decoded picture
    // stays, so a later bind uploads it again.
    void releaseGL();

    [[nodiscard]] unsigned glTextureID() const { return m_glTextureID; }
    [[nodiscard]] const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    [[nodiscard]] QSizeF size() const { return m_size; }
    [[nodiscard]] unsigned textureMode() const { return m_textureMode; }
    [[nodiscard]] bool hasBeenDeleted() const { return m_hasBeenDeleted; }
    [[nodiscard]] bool isUploaded() const { return m_glTextureID != 0; }

private:
    GLEngineTexture(QImage image, unsigned textureMode, QString fileName);
    bool generateWithImage();

    unsigned m_glTextureID = 0;
    QString m_fileName;
    QSizeF m_size;
    unsigned m_textureMode;
    bool m_hasBeenDeleted = false;
    QImage m_image; // until uploaded
};

using GLEngineTexturePtr = std::shared_ptr<GLEngineTexture>;
