#include "panes/DateCheckTextField.h"

#include "panes/AppImages.h"
#include "panes/UIBindingsController.h"

#include "VTGeometryHelper.h"
#include "model/DateParser.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"

#include <QHash>
#include <QRegularExpression>

#include <QBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>

namespace {

// Whether the layout or one of its nested layouts places the widget.
bool holdsWidget(QLayout* layout, QWidget* widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (item->layout() && holdsWidget(item->layout(), widget))
            return true;
    }
    return false;
}

QIcon alertIcon()
{
    static const QIcon icon = AppImages::iconNamed(QStringLiteral("AlertIcon.png"));
    return icon;
}

} // namespace

DateCheckTextField::DateCheckTextField(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, [this] { checkDate(); });
}

DateCheckTextField::~DateCheckTextField()
{
    delete m_datePickerButton.data();
}

void DateCheckTextField::awakeFromNib()
{
    checkDate();
    QWidget* superview = parentWidget();
    if (!superview || m_datePickerButton)
        return;
    auto* button = new QToolButton(superview);
    button->setObjectName(objectName() + QStringLiteral("PickerButton"));
    button->setIcon(AppImages::iconNamed(QStringLiteral("DatePickerIcon.png")));
    button->setAutoRaise(true);
    const QString tip = StringTables::localizedString(QStringLiteral("_DateCheckTextField_PickerButtonToolTip"),
                                                      QStringLiteral("Localizable"));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    connect(button, &QToolButton::clicked, this, [this] { openDatePicker(); });
    m_datePickerButton = button;
    const int h = height();
    button->setFixedSize(h, h);
    // Right after the field, two points apart: in the layout that holds it when there is one (a form
    // row gets the field and the button side by side), else beside it.
    QLayout* layout = superview->layout();
    if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(this) >= 0) {
        box->insertWidget(box->indexOf(this) + 1, button);
    } else if (layout && holdsWidget(layout, this)) {
        auto* row = new QWidget(superview);
        row->setObjectName(objectName() + QStringLiteral("Row"));
        std::unique_ptr<QLayoutItem> old(layout->replaceWidget(this, row, Qt::FindChildrenRecursively));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(2);
        line->addWidget(this, 1);
        line->addWidget(button);
        const int side = sizeHint().height();
        button->setFixedSize(side, side);
        row->show();
        show();
    } else {
        const QRect f = geometry();
        button->setGeometry(f.x() + f.width() - 16, f.y(), h, h);
        setGeometry(f.x(), f.y(), f.width() - 18, f.height());
    }
    setTabOrder(this, button);
    button->show();
}

void DateCheckTextField::checkDate()
{
    const QString t = text();
    const bool valid = t.isEmpty() || DateParser::dateFromString(t).isValid();
    if (valid == m_dateIsValid && !t.isEmpty())
        return;
    m_dateIsValid = valid;
    // Keep the typed text clear of the icon.
    setTextMargins(0, 0, valid ? 0 : 18, 0);
    update();
}

void DateCheckTextField::bind(UIBindingsController* controller, const QString& keyPath)
{
    if (!controller)
        return;
    controller->bindWidget(this, keyPath);
    m_controllerForBinding = controller;
    m_keyPathForBinding = keyPath;
}

void DateCheckTextField::openDatePicker()
{
    if (!m_currentPicker) {
        m_currentPicker = std::make_shared<DatePickerWidget>();
        m_currentPicker->setCommitTarget(this);
        m_currentPicker->setCommitAction([this](BaseFloatingWidget*) { datePickerCommitted(); });
    }
    m_currentPicker->setDateString(text());
    m_currentPicker->showAttachedToView(m_datePickerButton ? static_cast<QWidget*>(m_datePickerButton) : this,
                                        QSizeF(-1, -1), FloatingWidgetAlignmentBelowRight);
}

namespace DateWritingForm {

QString gedcomForm()
{
    return QStringLiteral("GEDCOM");
}

QString formOfDatabase(ManagedObjectContext* context)
{
    // Enough dates to see the habit, few enough to ask at every pick.
    constexpr int sampleSize = 500;
    QHash<QString, int> uses;
    if (context) {
        FetchRequest request(QStringLiteral("Event"));
        request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("date != NULL")));
        request.setFetchLimit(sampleSize);
        request.setReturnsObjectsAsFaults(false);
        static const QRegularExpression gedcom(QStringLiteral("^\\d{1,2} (JAN|FEB|MAR|APR|MAY|JUN|JUL|AUG|SEP|OCT|NOV|DEC) \\d{3,4}$"));
        for (ManagedObject* event : context->executeFetchRequest(request)) {
            QString text = event->value(QStringLiteral("date")).toString().simplified();
            const QString prefix = DateParser::getPrefixFromDateString(text);
            if (!prefix.isEmpty())
                text = text.mid(prefix.size()).trimmed();
            if (gedcom.match(text).hasMatch()) {
                ++uses[gedcomForm()];
                continue;
            }
            QString pattern;
            if (DateParser::dateFromString(text, true, &pattern).isValid() && !pattern.isEmpty())
                ++uses[pattern];
        }
    }
    QString best;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it)
        if (best.isEmpty() || it.value() > uses.value(best) || (it.value() == uses.value(best) && it.key() == gedcomForm()))
            best = it.key();
    if (!best.isEmpty())
        return best;
    const QString picker = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("dateFormatForDatePicker"));
    return picker.contains(QLatin1String("MMM")) ? picker : gedcomForm();
}

QString stringFromDate(const QDateTime& date, const QString& form)
{
    if (form == gedcomForm())
        return DateParser::stringFromDate(date, QStringLiteral("d MMM yyyy"), QLocale(QLocale::English, QLocale::UnitedStates))
            .toUpper();
    return DateParser::stringFromDate(date, form);
}

} // namespace DateWritingForm

void DateCheckTextField::datePickerCommitted()
{
    if (!m_controllerForBinding || m_keyPathForBinding.isEmpty() || !m_currentPicker)
        return;
    // The form the user chose in the preferences; left at the system's standard, the form the
    // database's dates are written in.
    const QString chosen = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("dateFormatForDatePicker"));
    const bool userChoseForm = !chosen.trimmed().isEmpty() && chosen != DateParser::standardSystemDateFormat();
    setText(userChoseForm ? m_currentPicker->dateString()
            : m_dateFormContext
                ? DateWritingForm::stringFromDate(m_currentPicker->date(), DateWritingForm::formOfDatabase(m_dateFormContext))
                : m_currentPicker->dateString());
    // A picked date is the user's input: the binding writes it into the bound key path.
    Q_EMIT textEdited(text());
    Q_EMIT editingFinished();
    update();
}

void DateCheckTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (m_dateIsValid)
        return;
    QPainter painter(this);
    const QRect target(width() - 18, (height() - 14) / 2, 14, 14);
    painter.drawPixmap(target, alertIcon().pixmap(target.size(), AppImages::devicePixelRatio(&painter)));
}

bool DateCheckCell::isUnreadableDate(const QVariant& value)
{
    const QString text = value.toString();
    return !text.isEmpty() && !DateParser::dateFromString(text).isValid();
}

void DateCheckCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!isUnreadableDate(index.data(Qt::DisplayRole))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem narrowed(option);
    narrowed.rect.setWidth(option.rect.width() - 16);
    QStyledItemDelegate::paint(painter, narrowed, index);
    drawWarningIcon(painter, QRect(option.rect.right() - 15, option.rect.y(), 16, option.rect.height()));
}

void DateCheckCell::drawWarningIcon(QPainter* painter, const QRect& bounds)
{
    const QRectF target = VTGeometryHelper::fittedRectInBounds(QRectF(bounds), QSizeF(14, 14));
    painter->drawPixmap(target.toRect(),
                        alertIcon().pixmap(target.size().toSize(), AppImages::devicePixelRatio(painter)));
}

QRect TextAndButtonCell::buttonRectForCellFrame(const QRect& frame)
{
    return QRect(frame.x() + frame.width() - 16, frame.y(), 16, frame.height());
}

bool TextAndButtonCell::checkDatesInColumn(QAbstractItemView* view, int column)
{
    auto* cell = view ? qobject_cast<TextAndButtonCell*>(view->itemDelegateForColumn(column)) : nullptr;
    if (!cell)
        return false;
    cell->setChecksDates(true);
    view->viewport()->update();
    return true;
}

void TextAndButtonCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem narrowed(option);
    narrowed.rect.setWidth(option.rect.width() - 16);
    QRect mark;
    if (m_checksDates && DateCheckCell::isUnreadableDate(index.data(Qt::DisplayRole))) {
        // Without a button the mark takes the button's place; with one it sits just before it.
        mark = buttonRectForCellFrame(option.rect);
        if (!m_buttonIcon.isNull()) {
            mark.translate(-16, 0);
            narrowed.rect.setWidth(narrowed.rect.width() - 16);
        }
    }
    QStyledItemDelegate::paint(painter, narrowed, index);
    if (mark.isValid())
        DateCheckCell::drawWarningIcon(painter, mark);
    if (!m_buttonIcon.isNull()) {
        const QRect button = buttonRectForCellFrame(option.rect);
        const QRect target(button.x(), button.y() + (button.height() - 16) / 2, 16, 16);
        painter->drawPixmap(target, m_buttonIcon.pixmap(target.size(), AppImages::devicePixelRatio(painter)));
    }
}

bool TextAndButtonCell::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                       || event->type() == QEvent::MouseButtonDblClick;
    if (mouse) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (buttonRectForCellFrame(option.rect).contains(m->position().toPoint())) {
            // The action fires on the press; no click on the icon edits or selects.
            if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton && m_buttonAction)
                m_buttonAction(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
