#include "panes/AlertBoxWidget.h"

#include "panes/String_Additions.h"

#include "foundation/StringTables.h"
#include "foundation/DisplayText.h"

#include <QEvent>
#include <QFontDatabase>

namespace {

QFont systemFont(double size, bool bold = false)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    font.setBold(bold);
    return font;
}

} // namespace

AlertBoxWidget::AlertBoxWidget(int width, QObject* parent) : BaseFloatingWidget(parent), m_content(new QWidget)
{
    m_content->setObjectName(QStringLiteral("alertContent"));
    m_content->resize(width, 200);
    m_content->installEventFilter(this);
    setContentView(m_content);
}

AlertBoxWidget::~AlertBoxWidget() = default;

QString AlertBoxWidget::title() const
{
    return StringTables::localizedString(QStringLiteral("_AlertBoxWidget_Title"), QStringLiteral("Localizable"));
}

void AlertBoxWidget::setAlertTextHeadline(const QString& text)
{
    if (!m_headlineTextField) {
        m_headlineTextField = new QLabel(m_content);
        m_headlineTextField->setObjectName(QStringLiteral("headlineTextField"));
        m_headlineTextField->setFont(systemFont(11, true));
        m_headlineTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_headlineTextField->setTextFormat(Qt::PlainText);
    }
    m_headlineTextField->setText(DisplayText::paragraph(text));
    layoutContent();
}

void AlertBoxWidget::setAlertTextString(const QString& text)
{
    if (!m_textField) {
        m_textField = new QLabel(m_content);
        m_textField->setObjectName(QStringLiteral("textField"));
        m_textField->setFont(systemFont(10));
        m_textField->setWordWrap(true);
        m_textField->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_textField->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_textField->setTextFormat(Qt::PlainText);
    }
    m_textField->setText(DisplayText::paragraph(text));
    layoutContent();
}

QPushButton* AlertBoxWidget::addButtonWithTitle(const QString& title, int andTag, int andRow)
{
    andRow = std::max(0, andRow);
    while (m_lastButtonLeftPositions.size() <= andRow)
        m_lastButtonLeftPositions.append(0);
    auto* button = new QPushButton(title, m_content);
    button->setFont(systemFont(10));
    button->setProperty("tag", andTag);
    button->setObjectName(QStringLiteral("alertButton%1").arg(andTag));
    button->adjustSize();
    const int width = button->width();
    const int used = m_lastButtonLeftPositions.at(andRow);
    m_buttons.append(PlacedButton{button, andRow, width + used});
    m_lastButtonLeftPositions[andRow] = int(5 + width + used);
    connect(button, &QPushButton::clicked, this, [this, button] { buttonClicked(button); });
    button->show();
    layoutContent();
    return button;
}

void AlertBoxWidget::buttonClicked(QPushButton* sender)
{
    if (sender)
        m_lastButtonClickedTag = sender->property("tag").toInt();
    commit();
}

void AlertBoxWidget::setUserData(const QVariant& data, int forTag)
{
    m_tagUserDatas.insert(QString::number(forTag), data);
}

QVariant AlertBoxWidget::userDataForTag(int tag) const
{
    return m_tagUserDatas.value(QString::number(tag));
}

void AlertBoxWidget::setShowsOptionsWidget(bool shows)
{
    if (shows) {
        if (m_optionsTableView)
            return;
        auto* view = new OptionsTableView;
        view->setDelegate(this);
        if (!view->initWithSuperview(m_content)) {
            delete view;
            return;
        }
        m_optionsTableView = view;
    } else if (m_optionsTableView) {
        delete m_optionsTableView.data();
        m_optionsTableView = nullptr;
    }
    layoutContent();
}

void AlertBoxWidget::didSelectOptionWithTag(int tag, const QVariant& andUserInfo)
{
    m_lastClickedTagInOptionTableView = tag;
    m_lastClickedUserInfoInOptionTableView = andUserInfo;
    commit();
}

void AlertBoxWidget::showWithRect(const QRectF& rect)
{
    const int n = numberOfButtonRows();
    const int t = m_textField ? int(StringAdditions::heightOfStringWhenDrawingWithWidth(
                                    m_textField->text(), float(m_content->width()), systemFont(10)))
                              : 0;
    const int height = 24 * n + t + 65 + (m_optionsTableView ? 150 : 0);
    m_messageHeight = t;
    BaseFloatingWidget::showWithRect(
        QRectF(rect.x(), std::trunc(rect.height()) + rect.y() - height, rect.width(), height));
    layoutContent();
}

bool AlertBoxWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        layoutContent();
    return BaseFloatingWidget::eventFilter(watched, event);
}

void AlertBoxWidget::layoutContent()
{
    // The numbers are given from the content's bottom edge upward.
    const int W = m_content->width();
    const int H = m_content->height();
    if (m_headlineTextField)
        m_headlineTextField->setGeometry(0, 0, W, 20);
    if (m_textField) {
        const int h = m_messageHeight >= 0 ? m_messageHeight : std::max(0, H - 40);
        m_textField->setGeometry(0, 20, W, h);
    }
    for (const PlacedButton& b : std::as_const(m_buttons))
        if (b.button)
            b.button->setGeometry(W - b.fromRight, H - 24 * b.row - 20, b.button->width(), 20);
    if (m_optionsTableView)
        m_optionsTableView->setGeometry(0, H - 24 * numberOfButtonRows() - 150, W, 150);
}
