#include "charts/DiagramTextObject.h"

#include "charts/DiagramTextDrawing.h"

#include "VTFontsHelper.h"

DiagramTextObject::DiagramTextObject()
    : m_font(VTFontsHelper::defaultPlattformFontOfSize(12))
{
}

QString DiagramTextObject::diagramClassName() const
{
    return QStringLiteral("DiagramTextObject");
}

void DiagramTextObject::setText(const QString& text)
{
    if (!m_text.isNull() && m_text == text)
        return;
    m_text = text;
    objectPropertiesDidChange();
}

void DiagramTextObject::setFont(const std::optional<QFont>& font)
{
    if (m_font == font)
        return;
    m_font = font;
    objectPropertiesDidChange();
}

void DiagramTextObject::setTextAlignment(qint32 alignment)
{
    if (m_textAlignment == alignment)
        return;
    m_textAlignment = alignment;
    objectPropertiesDidChange();
}

QString DiagramTextObject::classNameForInspectorView() const
{
    return QStringLiteral("DiagramEditViewInspectorTextObjectView");
}

void DiagramTextObject::drawContentWithMode(int, float, QPainter*)
{
    if (m_text.isNull() || !m_font)
        return;
    DiagramTextDrawing::drawString(m_text, QRectF(0, 0, frame().width(), frame().height()), *m_font, QColor(),
                                   m_textAlignment, 0);
}
