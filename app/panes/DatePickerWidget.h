#pragma once

#include "panes/BaseFloatingWidget.h"

#include <QCalendarWidget>
#include <QDateTime>
#include <QToolButton>

// A calendar with buttons that move the shown date by one or ten years (they repeat while held).
// Choosing a day commits at once.
class DatePickerWidget : public BaseFloatingWidget
{
    Q_OBJECT
public:
    explicit DatePickerWidget(QObject* parent = nullptr);
    ~DatePickerWidget() override;

    [[nodiscard]] QString title() const override;
    // The date the date parser reads from the text; now when it reads none.
    void setDateString(const QString& text);
    [[nodiscard]] QDateTime date() const;
    // The date in the user's date-picker format.
    [[nodiscard]] QString dateString() const;
    void changeYear(QToolButton* sender);

    [[nodiscard]] QCalendarWidget* picker() const { return m_picker; }
    [[nodiscard]] QToolButton* back10YearsButton() const { return m_back10YearsButton; }
    [[nodiscard]] QToolButton* back1YearsButton() const { return m_back1YearsButton; }
    [[nodiscard]] QToolButton* forward1YearsButton() const { return m_forward1YearsButton; }
    [[nodiscard]] QToolButton* forward10YearsButton() const { return m_forward10YearsButton; }

private:
    QToolButton* makeYearButton(const QString& image, const QString& toolTipKey, int x);

    QWidget* m_content;
    QCalendarWidget* m_picker;
    QToolButton* m_back10YearsButton;
    QToolButton* m_back1YearsButton;
    QToolButton* m_forward1YearsButton;
    QToolButton* m_forward10YearsButton;
    QTime m_time = QTime(12, 0);
};
