#include "panes/DatePickerWidget.h"

#include "panes/AppImages.h"

#include "model/DateParser.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

namespace {

// Qt's calendar needs more room than the 160-point clock-and-calendar it stands in for.
constexpr int ContentWidth = 250;
constexpr int ContentHeight = 222;
constexpr int ButtonsTop = 2;
constexpr int CalendarTop = 22;

} // namespace

DatePickerWidget::DatePickerWidget(QObject* parent) : BaseFloatingWidget(parent), m_content(new QWidget)
{
    m_content->setObjectName(QStringLiteral("datePickerContent"));
    m_content->resize(ContentWidth, ContentHeight);
    m_picker = new QCalendarWidget(m_content);
    m_picker->setObjectName(QStringLiteral("picker"));
    m_picker->setGeometry(5, CalendarTop, ContentWidth - 10, ContentHeight - CalendarTop);
    m_picker->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_picker->setGridVisible(false);
    m_picker->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    connect(m_picker, &QCalendarWidget::clicked, this, [this] { commit(); });
    connect(m_picker, &QCalendarWidget::activated, this, [this] { commit(); });
    const int middle = ContentWidth / 2;
    m_back10YearsButton = makeYearButton(QStringLiteral("DatePickerFastBack.png"),
                                         QStringLiteral("_DatePickerWidget_Back10Years"), middle - 44);
    m_back1YearsButton = makeYearButton(QStringLiteral("DatePickerBack.png"),
                                        QStringLiteral("_DatePickerWidget_Back1Year"), middle - 24);
    m_forward1YearsButton = makeYearButton(QStringLiteral("DatePickerForward.png"),
                                           QStringLiteral("_DatePickerWidget_Forward1Year"), middle + 8);
    m_forward10YearsButton = makeYearButton(QStringLiteral("DatePickerFastForward.png"),
                                            QStringLiteral("_DatePickerWidget_Forward10Years"), middle + 28);
    setContentView(m_content);
}

DatePickerWidget::~DatePickerWidget() = default;

QToolButton* DatePickerWidget::makeYearButton(const QString& image, const QString& toolTipKey, int x)
{
    auto* button = new QToolButton(m_content);
    button->setIcon(AppImages::iconNamed(image));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setAutoRepeat(true);
    button->setGeometry(x, ButtonsTop, 18, 18);
    const QString tip = StringTables::localizedString(toolTipKey, QStringLiteral("Localizable"));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setObjectName(image.section(QLatin1Char('.'), 0, 0));
    connect(button, &QToolButton::clicked, this, [this, button] { changeYear(button); });
    return button;
}

QString DatePickerWidget::title() const
{
    return StringTables::localizedString(QStringLiteral("_DatePickerWidget_Title"), QStringLiteral("Localizable"));
}

void DatePickerWidget::setDateString(const QString& text)
{
    QDateTime date = DateParser::dateFromString(text);
    if (!date.isValid())
        date = QDateTime::currentDateTime();
    m_time = date.time();
    m_picker->setSelectedDate(date.date());
}

QDateTime DatePickerWidget::date() const
{
    return QDateTime(m_picker->selectedDate(), m_time);
}

QString DatePickerWidget::dateString() const
{
    // Without a chosen format (the setting not written yet) a picked day must still give a date,
    // never an empty text that would wipe the field's date.
    if (UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("dateFormatForDatePicker")).isEmpty())
        return DateParser::stringFromDate(date(), DateParser::standardSystemDateFormat());
    return DateParser::stringFromDateInDefaultFormat(date());
}

void DatePickerWidget::changeYear(QToolButton* sender)
{
    int years = 0;
    if (sender == m_back10YearsButton)
        years = -10;
    else if (sender == m_back1YearsButton)
        years = -1;
    else if (sender == m_forward1YearsButton)
        years = 1;
    else if (sender == m_forward10YearsButton)
        years = 10;
    const QDate moved = m_picker->selectedDate().addYears(years);
    if (moved.isValid())
        m_picker->setSelectedDate(moved);
}
