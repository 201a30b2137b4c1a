#include "panes/ButtonsOptionsWidget.h"

#include "panes/FlippedNSView.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace {

QFont buttonFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(10);
    return font;
}

} // namespace

ButtonsOptionsWidget::ButtonsOptionsWidget(QObject* parent) : BaseFloatingWidget(parent), m_content(new FlippedNSView)
{
    m_content->setObjectName(QStringLiteral("buttonsContent"));
    m_content->resize(50, 0);
    setContentView(m_content);
}

ButtonsOptionsWidget::~ButtonsOptionsWidget() = default;

QWidget* ButtonsOptionsWidget::buttonsView() const
{
    return m_content;
}

QString ButtonsOptionsWidget::title() const
{
    return m_title.isNull() ? BaseFloatingWidget::title() : m_title;
}

QPushButton* ButtonsOptionsWidget::addButtonWithTitle(const QString& title, const QIcon& andIcon,
                                                      std::function<void()> andAction)
{
    const int W = m_content->width();
    const int Hc = m_content->height();
    auto* button = new QPushButton(andIcon, title, m_content);
    button->setFont(buttonFont());
    button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 6px;"));
    button->setGeometry(0, Hc + 2, W, 28);
    if (andAction)
        connect(button, &QPushButton::clicked, this, [action = std::move(andAction)] { action(); });
    button->show();
    const int width = std::max(W, int(QFontMetricsF(buttonFont()).horizontalAdvance(title) + 64));
    m_content->resize(width, Hc + 30);
    // Every button takes the widest width.
    for (QPushButton* b : m_content->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        b->resize(width, b->height());
    return button;
}

void ButtonsOptionsWidget::insertSpacing(int points)
{
    m_content->resize(m_content->width(), m_content->height() + points);
}

void ButtonsOptionsWidget::removeAllButtons()
{
    const QList<QWidget*> children = m_content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children)
        delete w;
}

ChartOptionWidget::ChartOptionWidget(QWidget* contentView, QObject* parent) : BaseFloatingWidget(parent)
{
    setContentView(contentView, false);
}

ChartOptionWidget::~ChartOptionWidget() = default;

QString ChartOptionWidget::title() const
{
    return m_customTitle.isNull() ? BaseFloatingWidget::title() : m_customTitle;
}
