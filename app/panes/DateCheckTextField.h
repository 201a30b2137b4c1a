#pragma once

#include "panes/DatePickerWidget.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <memory>

class ManagedObjectContext;
class UIBindingsController;

// The form new dates are written in: the one most of a database's full dates use (GEDCOM's
// "2 FEB 1852" included), so that a picked date reads like the others and never as another day.
namespace DateWritingForm {
// The form of GEDCOM files: day, English month abbreviation in capitals, year.
[[nodiscard]] QString gedcomForm();
// The form most of the context's full dates are written in; without any, the date picker's pattern
// when it names the month, else GEDCOM's form: neither can be misread.
[[nodiscard]] QString formOfDatabase(ManagedObjectContext* context);
// `date` written in `form` (gedcomForm() or a date pattern).
[[nodiscard]] QString stringFromDate(const QDateTime& date, const QString& form);
} // namespace DateWritingForm

// A field for a date as the user types it: a text the date parser cannot read is marked with a
// warning icon, updated on every keystroke and every value set. A field that sits in a form gets a
// picker button beside it (awakeFromNib) that opens the date picker; a picked date is written through
// the field's binding.
class DateCheckTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit DateCheckTextField(QWidget* parent = nullptr);
    ~DateCheckTextField() override;

    // Places the picker button beside the field in its superview (none without one).
    void awakeFromNib();
    void checkDate();
    [[nodiscard]] bool dateIsValid() const { return m_dateIsValid; }
    [[nodiscard]] QToolButton* datePickerButton() const { return m_datePickerButton.data(); }
    [[nodiscard]] DatePickerWidget* currentPicker() const { return m_currentPicker.get(); }
    // Binds the field's text to `keyPath` of the helper's content and remembers the binding.
    void bind(UIBindingsController* controller, const QString& keyPath);
    void openDatePicker();
    void datePickerCommitted();
    // A picked date is written in the form of this database's dates (without one: the picker's pattern).
    void setDateFormContext(ManagedObjectContext* context) { m_dateFormContext = context; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_dateIsValid = true;
    QPointer<QToolButton> m_datePickerButton;
    QPointer<UIBindingsController> m_controllerForBinding;
    QString m_keyPathForBinding;
    std::shared_ptr<DatePickerWidget> m_currentPicker;
    ManagedObjectContext* m_dateFormContext = nullptr;
};

// A table cell for date texts: an unreadable date gets the warning icon at the cell's right end.
class DateCheckCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] static bool isUnreadableDate(const QVariant& value);
    // Draws the warning icon fitted into `bounds` (16 points wide, the cell's height).
    static void drawWarningIcon(QPainter* painter, const QRect& bounds);
};

// A text cell with a 16-point icon button at its right end; a press on the icon runs the action (with
// the cell's index) at once and never starts editing or selecting.
class TextAndButtonCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setButtonIcon(const QIcon& icon) { m_buttonIcon = icon; }
    [[nodiscard]] const QIcon& buttonIcon() const { return m_buttonIcon; }
    void setButtonAction(std::function<void(const QModelIndex&)> action) { m_buttonAction = std::move(action); }
    [[nodiscard]] static QRect buttonRectForCellFrame(const QRect& frame);
    // An editable date column keeps its own cell and marks unreadable dates as DateCheckCell does.
    void setChecksDates(bool checks) { m_checksDates = checks; }
    [[nodiscard]] bool checksDates() const { return m_checksDates; }
    // Switches the mark on for the button cell of `column` of `view`; false when that column has none.
    static bool checkDatesInColumn(QAbstractItemView* view, int column);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QIcon m_buttonIcon;
    std::function<void(const QModelIndex&)> m_buttonAction;
    bool m_checksDates = false;
};
