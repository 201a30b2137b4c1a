#pragma once

#include "layers/Layer.h"

#include <QColor>
#include <QFont>
#include <QString>

// A layer that draws a string: font and size, colour, alignment, wrapping and truncation. Text is laid
// out from the top of the bounds and drawn upright.
class TextLayer : public Layer
{
public:
    enum class AlignmentMode { Natural, Left, Right, Center, Justified };
    enum class TruncationMode { None, Start, End, Middle };

    TextLayer();
    static std::shared_ptr<TextLayer> layer();

    QString string() const { return m_string; }
    void setString(const QString& string);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    // Size in layer units; it replaces the font's own size.
    qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    QColor foregroundColor() const { return m_foregroundColor; }
    void setForegroundColor(const QColor& color);
    AlignmentMode alignmentMode() const { return m_alignmentMode; }
    void setAlignmentMode(AlignmentMode mode);
    TruncationMode truncationMode() const { return m_truncationMode; }
    void setTruncationMode(TruncationMode mode);
    bool isWrapped() const { return m_wrapped; }
    void setWrapped(bool wrapped);

    // The size the text needs: unwrapped, its widest line and all lines; wrapped, within the current width.
    [[nodiscard]] QSizeF preferredFrameSize() const;
    // The lines as they are drawn in `width` and `height` (after wrapping and truncation).
    [[nodiscard]] QStringList layoutLines(qreal width, qreal height) const;

    void drawInContext(QPainter* painter) override;

private:
    QFont effectiveFont() const;

    QString m_string;
    QFont m_font;
    qreal m_fontSize = 36.0;
    QColor m_foregroundColor{Qt::white};
    AlignmentMode m_alignmentMode = AlignmentMode::Natural;
    TruncationMode m_truncationMode = TruncationMode::None;
    bool m_wrapped = false;
};
