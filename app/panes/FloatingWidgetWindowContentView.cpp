#include "panes/FloatingWidgetWindowContentView.h"

#include "panes/AppImages.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/ButtonBarButton.h"
#include "panes/Drawing_Additions.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/StringTables.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

QColor grey(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// Paints with the origin at the bottom left and y growing upward, as the panel's numbers are given.
void makeYUp(QPainter& p, int height)
{
    p.translate(0, height);
    p.scale(1, -1);
}

} // namespace

FloatingWidgetWindowContentView::FloatingWidgetWindowContentView(BaseFloatingWidget* widget, QWidget* parent)
    : QWidget(parent), m_widget(widget)
{
}

FloatingWidgetWindowContentView::~FloatingWidgetWindowContentView() = default;

int FloatingWidgetWindowContentView::spacingForContentViewAtEdge(int) const
{
    return 8;
}

QRect FloatingWidgetWindowContentView::modifySheetRect(const QRect& rect) const
{
    return rect;
}

void FloatingWidgetWindowContentView::addPlainCloseButton(int topOffset)
{
    if (m_closeButton)
        return;
    auto* button = new ButtonBarButton(QStringLiteral("FloatingWidgetCloseButton.png"),
                                       StringTables::localizedString(QStringLiteral("_BaseFloatingWidget_Close"),
                                                                     QStringLiteral("Localizable")),
                                       [this](ButtonBarButton*) {
                                           if (m_widget)
                                               m_widget->cancel();
                                       },
                                       20, this);
    button->setObjectName(QStringLiteral("floatingWidgetCloseButton"));
    button->setGeometry(2, topOffset, 20, 20);
    button->show();
    m_closeButton = button;
}

void FloatingWidgetWindowContentView::addCloseButton()
{
    addPlainCloseButton(0);
}

void FloatingWidgetWindowContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The widget's content keeps its margins.
    const QRect margins = property("contentMargins").toRect();
    QWidget* frame = m_widget ? m_widget->contentFrame() : nullptr;
    if (frame && frame->parentWidget() == this && !margins.isNull())
        frame->setGeometry(margins.x(), margins.y(), width() - margins.x() - margins.width(),
                           height() - margins.y() - margins.height());
}

void FloatingWidgetWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    const bool titled = m_widget && !m_widget->title().isNull();
    p.save();
    makeYUp(p, h);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
    p.setClipPath(clip);
    p.setRenderHint(QPainter::Antialiasing);
    // Bottom to top.
    QLinearGradient g(0, 0, 0, h);
    if (titled) {
        g.setColorAt(0, grey(0.55, 0.95));
        g.setColorAt(std::min(1.0, 5.0 / h), grey(0.70, 0.95));
        g.setColorAt(std::clamp(1 - 24.0 / h, 0.0, 1.0), grey(0.90, 0.95));
        g.setColorAt(std::clamp(1 - 20.0 / h, 0.0, 1.0), grey(1.0, 1.0));
        g.setColorAt(1, grey(1.0, 1.0));
        p.fillRect(QRectF(0, 0, w, h), g);
        DrawingAdditions::fillRectWithGradientBaseColor(&p, QRectF(0, h - 20, w, 20),
                                                        DrawingAdditions::paneTabHeaderColor(), 0.2f, false, false,
                                                        true);
    } else {
        g.setColorAt(0, grey(0.55, 0.95));
        g.setColorAt(std::min(1.0, 5.0 / h), grey(0.70, 0.95));
        g.setColorAt(1, grey(0.90, 0.95));
        p.fillRect(QRectF(0, 0, w, h), g);
    }
    p.restore();
    if (titled) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(12);
        font.setBold(true);
        p.setFont(font);
        const QRectF strip = QRectF(0, 0, w, 20).adjusted(5, 1, -5, -1);
        const QString text = QFontMetricsF(font).elidedText(m_widget->title(), Qt::ElideRight, strip.width());
        p.setPen(grey(1.0, 0.7));
        p.drawText(strip.translated(0, 1), Qt::AlignCenter, text);
        p.setPen(Qt::black);
        p.drawText(strip, Qt::AlignCenter, text);
    }
}

void BubbleFloatingWidgetWindowContentView::addCloseButton()
{
    addPlainCloseButton(20);
}

bool BubbleFloatingWidgetWindowContentView::event(QEvent* e)
{
    // Redraw when the window moves or resizes: the arrow aims at a fixed screen point.
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        update();
    return FloatingWidgetWindowContentView::event(e);
}

std::optional<double> BubbleFloatingWidgetWindowContentView::arrowX() const
{
    if (!m_widget)
        return std::nullopt;
    const QPointF globalTop = BaseFloatingWidget::toGlobal(m_widget->originalOrigin());
    const double px = mapFromGlobal(globalTop).x();
    if (px > 30 && px <= width() - 30)
        return px;
    return std::nullopt;
}

void BubbleFloatingWidgetWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    makeYUp(p, h);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, w, h - 20), 8, 8);
    DrawingAdditions::fillPath(&p, body, grey(0.5, 1), grey(0.75, 1));
    if (const std::optional<double> px = arrowX()) {
        QPainterPath arrow;
        arrow.moveTo(*px, h);
        arrow.lineTo(*px + 20, h - 20);
        arrow.lineTo(*px - 20, h - 20);
        arrow.closeSubpath();
        DrawingAdditions::fillPath(&p, arrow, grey(0.75, 1), grey(0.95, 1));
    }
}

int LookingGlassFloatingWidgetWindowContentView::spacingForContentViewAtEdge(int edge) const
{
    switch (edge) {
    case Left: return m_lookingGlassSize + 10;
    case Bottom: return m_closeButton ? 34 : 10;
    default: return 10;
    }
}

void LookingGlassFloatingWidgetWindowContentView::addCloseButton()
{
    if (m_closeButton)
        return;
    auto* button = new QPushButton(StringTables::localizedString(QStringLiteral("_Common_Done"),
                                                                 QStringLiteral("Common"), QStringLiteral("GenorraCore")),
                                   this);
    QFont font = button->font();
    font.setPointSizeF(10);
    font.setBold(true);
    button->setFont(font);
    button->setObjectName(QStringLiteral("floatingWidgetDoneButton"));
    connect(button, &QPushButton::clicked, this, [this] {
        if (m_widget)
            m_widget->cancel();
    });
    button->setGeometry(width() - 88, height() - 8 - 20, 80, 20);
    button->show();
    m_closeButton = button;
}

void LookingGlassFloatingWidgetWindowContentView::resizeEvent(QResizeEvent* event)
{
    FloatingWidgetWindowContentView::resizeEvent(event);
    if (m_closeButton)
        m_closeButton->move(width() - 88, height() - 8 - 20);
}

QRect LookingGlassFloatingWidgetWindowContentView::modifySheetRect(const QRect& rect) const
{
    return rect.translated(0, 4);
}

void LookingGlassFloatingWidgetWindowContentView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int h = height();
    makeYUp(p, h);
    p.setRenderHint(QPainter::Antialiasing);
    const int G = m_lookingGlassSize;
    const int L = int(0 + 1.5), R = int(L + width() - 1.5), B = int(0 + 1.5), T = int(B + h - 1.5);
    QPainterPath path;
    path.moveTo(L + 50, T);
    path.lineTo(R - 10, T);
    path.cubicTo(R - 10, T, R, T, R, T - 10);
    path.lineTo(R, B + 10);
    path.cubicTo(R, B + 10, R, B, R - 10, B);
    path.lineTo(L + G + 10, B);
    path.cubicTo(L + G + 10, B, L + G, B, L + G, B + 10);
    path.lineTo(L + G, T - G - 10);
    path.cubicTo(L + G, T - G - 10, L + G, T - G, L + G - 10, T - G);
    path.lineTo(L + G / 2, T - G);
    path.cubicTo(L + G / 2, T - G, L, T - G, L, T - G + G / 2);
    path.lineTo(L, T - G / 2);
    path.cubicTo(L, T - G / 2, L, T, L + G / 2, T);
    path.closeSubpath();
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, grey(0.55, 0.95));
    g.setColorAt(std::min(1.0, 5.0 / h), grey(0.70, 0.95));
    g.setColorAt(std::clamp(1 - 10.0 / h, 0.0, 1.0), grey(0.90, 0.95));
    g.setColorAt(1, grey(1.0, 1.0));
    p.fillPath(path, g);
    p.setPen(QPen(grey(0, 0.3), 1));
    p.drawPath(path);

    const QRectF glass = QRectF(L, T - G, G, G).adjusted(8, 8, -8, -8);
    QPainterPath oval;
    oval.addEllipse(glass);
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    DrawingAdditions::fillPath(&p, oval, grey(1, 0.3), grey(1, 0.1));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(grey(0, 0.5), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(oval);
    p.setClipPath(oval);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillPath([&] {
        QPainterPath shade;
        shade.addEllipse(QRectF(L + 8 - 0.15f * G, T - 1.3f * G + 8, 1.3f * G - 16, G - 16));
        return shade;
    }(), grey(0, 0.1));
    p.restore();
    DrawingAdditions::fillPath(&p, oval, grey(1, 0.25), grey(1, 0));
}
