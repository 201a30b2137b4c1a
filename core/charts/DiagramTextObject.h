#pragma once

#include "charts/BaseDiagramFrameObject.h"

#include <QFont>

#include <optional>

// A free text in a frame. Alignment codes: 0 left, 1 centred, 2 right.
class DiagramTextObject : public BaseDiagramFrameObject
{
public:
    DiagramTextObject();

    QString diagramClassName() const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    // No font: the text is not drawn.
    [[nodiscard]] const std::optional<QFont>& font() const { return m_font; }
    void setFont(const std::optional<QFont>& font);
    [[nodiscard]] qint32 textAlignment() const { return m_textAlignment; }
    void setTextAlignment(qint32 alignment);

    bool needsDrawCallForLayer() const override { return true; }
    QString classNameForInspectorView() const override;
    void drawContentWithMode(int mode, float zoom, QPainter* context) override;

private:
    QString m_text; // null: none
    std::optional<QFont> m_font;
    qint32 m_textAlignment = 1;
};
