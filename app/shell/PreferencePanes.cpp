/*
 * Builds the preference panes and connects their controls to the user defaults, where a change is
 * stored as soon as it is made, with no separate apply step. The build functions lay out the
 * widgets; simple controls carry a Binding that shows the setting whenever it changes, and a
 * signal connection that writes it back. Date formats, event icons and colours also have a pane
 * class, whose loadNib() finds the built widgets by object name, so a name must be the same in the
 * builder and in the class. These classes edit a stored value, then reset the caches that depend
 * on it and refresh their own view. registerPanes() ties each pane name to its builder and, where
 * there is one, its class.
 */
#include "shell/PreferencePanes.h"

#include "charts/CommonColorsHelper.h"
#include "editing/RecordMenus.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/CoreDataPackageController.h"
#include "model/DateParser.h"
#include "model/Event.h"
#include "model/FamilyEvent.h"
#include "model/PersonEvent.h"
#include "panes/DateCheckTextField.h"
#include "shell/FileDialogs.h"
#include "shell/MyDocumentController.h"
#include "VTColorsHelper.h"
#include "VTImagesHelper.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

UserDefaults& defaults()
{
    return UserDefaults::standardUserDefaults();
}

// When set, PreferencePaneEventIcons::add() calls this instead of opening the file dialog. An
// empty path counts as a cancelled choice, just as with the dialog.
std::function<QString()> g_iconFileChooser;

// Keeps a control in step with a setting while the control lives.
class Binding : public QObject
{
public:
    // The control is the parent, so Qt deletes the binding, and the token with it, when the
    // control goes. That is why callers create it with new and keep no pointer, and why `show` may
    // capture the bare control pointer.
    Binding(QWidget* control, const QString& key, std::function<void(const QVariant&)> show) : QObject(control)
    {
        // The first call fills the control with the present value. It has to come before the next
        // line, which moves `show` away.
        show(defaults().objectForKey(key));
        m_token = defaults().observeKey(key, std::move(show));
    }

private:
    ObserverToken m_token;
};

// The setting's key doubles as the object name, so the box can be found by the setting it stands
// for.
QCheckBox* boundCheckBox(const char* titleKey, const QString& key, QWidget* parent)
{
    auto* box = new QCheckBox(localized(titleKey), parent);
    box->setObjectName(key);
    new Binding(box, key, [box](const QVariant& value) {
        // Without the blocker setChecked() would emit toggled, and the handler below would write
        // the value straight back. A removed setting, which reads as false here, would then be
        // stored as an explicit false.
        const QSignalBlocker blocker(box);
        box->setChecked(value.toBool());
    });
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { defaults().setBool(on, key); });
    return box;
}

// Item i stores values[i] (its index when no values are given).
QComboBox* boundPopUp(const QList<const char*>& titleKeys, const QString& key, QWidget* parent,
                      const QList<int>& values = {})
{
    auto* popUp = new QComboBox(parent);
    popUp->setObjectName(key);
    // The stored number travels as the item's data, so gaps are possible: with the values 0, 1, 2,
    // 4, 5, 6 a stored 4 is found at index 3. A list of values must be as long as the titles,
    // since a missing one would read as 0.
    for (qsizetype i = 0; i < titleKeys.size(); ++i)
        popUp->addItem(localized(titleKeys[i]), values.isEmpty() ? int(i) : values.value(i));
    new Binding(popUp, key, [popUp](const QVariant& value) {
        const QSignalBlocker blocker(popUp);
        const int index = popUp->findData(value.toInt());
        // A value no item stands for (the program never writes one) shows the first item.
        popUp->setCurrentIndex(index >= 0 ? index : 0);
    });
    // Qt emits activated only when the user picks an item, so showing a setting, or falling back
    // to the first item, never changes what is stored.
    QObject::connect(popUp, &QComboBox::activated, popUp,
                     [popUp, key](int index) { defaults().setInteger(popUp->itemData(index).toInt(), key); });
    return popUp;
}

// Shows and stores a whole number between the two limits, both included.
QSpinBox* boundSpinBox(int minimum, int maximum, const QString& key, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(key);
    // The range has to be set before the binding shows the value, because setValue() clamps to it:
    // with Qt's default range of 0 to 99, a stored 120 would appear as 99.
    spin->setRange(minimum, maximum);
    new Binding(spin, key, [spin](const QVariant& value) {
        // A stored value outside the range is shown clamped, for example a missing one (0) as 1
        // when the minimum is 1. The blocker keeps that clamped number from being written over the
        // setting.
        const QSignalBlocker blocker(spin);
        spin->setValue(value.toInt());
    });
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [key](int value) { defaults().setInteger(value, key); });
    return spin;
}

// Makes the widget first and lets the caller fill the layout afterwards, so that the controls can
// be created with the view as their parent.
QWidget* page(QLayout* layout)
{
    auto* view = new QWidget;
    view->setLayout(layout);
    // The layout is still empty here, so this height is provisional. Each builder sizes the view
    // again once its rows are in.
    view->resize(560, view->sizeHint().height());
    return view;
}

QWidget* buildGeneralPane(VanPreferencePane*)
{
    auto* form = new QFormLayout;
    auto* view = page(form);
    form->addRow(localized("_PreferencePaneGeneral_StartupAction"),
                 boundPopUp({"_PreferencePaneGeneral_StartupAction_StartWindow", "_PreferencePaneGeneral_StartupAction_LastDatabase",
                             "_PreferencePaneGeneral_StartupAction_Nothing"},
                            MyDocumentController::StartupActionKey, view));
    // This field is not one of the bound controls above because empty text has a meaning of its
    // own: the system's standard format is shown as an empty field, and an emptied field stores
    // that standard again.
    auto* datePattern = new QLineEdit(view);
    datePattern->setObjectName(QStringLiteral("dateFormatForDatePicker"));
    // Left at the system's standard, the picker writes a date as the database's dates are written
    // (GEDCOM's form where it has none): the field says that rather than show a pattern it does not
    // use. Emptied, it goes back to it.
    const QString sample = DateWritingForm::stringFromDate(QDateTime(QDate(2020, 12, 17), QTime(12, 0)),
                                                           DateWritingForm::gedcomForm());
    // The day in the sample is 17, which no month can be, so the reader can tell day and month
    // apart whatever their order.
    datePattern->setPlaceholderText(localized("_PreferencePaneGeneral_DatePickerFormatAsDatabase").replace(QStringLiteral("%@"), sample));
    new Binding(datePattern, datePattern->objectName(), [datePattern](const QVariant& value) {
        // A change of the setting while the user is typing must not replace the half-written text.
        // No signal blocker is needed, as setText() does not emit editingFinished.
        if (!datePattern->hasFocus()) {
            const QString pattern = value.toString();
            datePattern->setText(pattern == DateParser::standardSystemDateFormat() ? QString() : pattern);
        }
    });
    // Stored when editing ends, not at each keystroke, so a half-typed pattern never becomes the
    // setting. Surrounding spaces are dropped, and a field of spaces alone counts as empty.
    QObject::connect(datePattern, &QLineEdit::editingFinished, datePattern, [datePattern] {
        const QString pattern = datePattern->text().trimmed();
        defaults().setObject(pattern.isEmpty() ? DateParser::standardSystemDateFormat() : pattern, datePattern->objectName());
    });
    form->addRow(localized("_PreferencePaneGeneral_DatePickerFormat"), datePattern);
    form->addRow(localized("_PreferencePaneGeneral_MaxPersonAge"), boundSpinBox(1, 150, QStringLiteral("maxPersonAge"), view));
    // Each pair holds a title key and the key under which the value is stored. The second must
    // keep its exact spelling, or choices already saved are no longer found.
    const std::pair<const char*, const char*> flags[] = {
        {"_PreferencePaneGeneral_ShowHelpTextInEmptyList", "showHelpTextInEmptyList"},
        {"_PreferencePaneGeneral_ShowHelpBars", "showHelpBars"},
        {"_PreferencePaneGeneral_PanePositionsEditable", "panePositionsEditable"},
        {"_PreferencePaneGeneral_ShowRemoveItemsWarning", "showRemoveItemsWarning"},
        {"_PreferencePaneGeneral_AlwaysSizeToFitCharts", "alwaysSizeToFitCharts"},
        {"_PreferencePaneGeneral_AnimateFloatingWidgets", "animateFloatingWidgets"},
        {"_PreferencePaneGeneral_KeyboardPaneNavigation", "keyboardPaneNavigationEnabled"},
        {"_PreferencePaneGeneral_ShowNumberOfItems", "showNumberOfItemsInSubPaneDisplayName"},
        {"_PreferencePaneGeneral_AutoStartSlideShow", "AutoStartSlideShowInMediaPane"},
        {"_PreferencePaneGeneral_AutoCompletion", "AutoCompletitionEnabled"},
        {"_PreferencePaneGeneral_ReduceLargePictures", "reduceLargePictureSizesForMedia"},
        {"_PreferencePaneGeneral_PropagateCoordinates", "propagateCoordinatesToOtherEventsOnSet"},
    };
    // The empty label puts the box in the field column, in line with the controls of the labelled
    // rows above.
    for (const auto& [title, key] : flags)
        form->addRow(QString(), boundCheckBox(title, QString::fromLatin1(key), view));
    // Measured again now that the rows exist; page() could only measure an empty layout.
    view->resize(560, view->sizeHint().height());
    return view;
}

QWidget* buildNameFormatPane(VanPreferencePane*)
{
    // Both pop-ups below share these titles and store the position in the list, 0 to 4. Reordering
    // the list or inserting in the middle would therefore change the meaning of numbers already
    // stored, for display and for sorting alike.
    const QList<const char*> formats = {"_PreferencePaneNameFormat_Format0", "_PreferencePaneNameFormat_Format1",
                                        "_PreferencePaneNameFormat_Format2", "_PreferencePaneNameFormat_Format3",
                                        "_PreferencePaneNameFormat_Format4"};
    auto* form = new QFormLayout;
    auto* view = page(form);
    form->addRow(localized("_PreferencePaneNameFormat_Display"),
                 boundPopUp(formats, coreDataPackageController_NameFormatUserDefaultsKey, view));
    form->addRow(localized("_PreferencePaneNameFormat_Sorting"),
                 boundPopUp(formats, coreDataPackageController_NameFormatForSortingUserDefaultsKey, view));
    form->addRow(QString(), boundCheckBox("_PreferencePaneNameFormat_SortingIncludesPrefix",
                                          coreDataPackageController_NameFormatForSortingIncludesNamePrefixUserDefaultsKey, view));
    auto* note = new QLabel(localized("_PreferencePaneNameFormat_Explanation"), view);
    note->setWordWrap(true);
    form->addRow(note);
    view->resize(560, view->sizeHint().height());
    return view;
}

QWidget* buildAutoSavePane(VanPreferencePane*)
{
    auto* form = new QFormLayout;
    auto* view = page(form);
    form->addRow(QString(), boundCheckBox("_PreferencePaneAutoSave_Active", MyDocumentController::AutoSaveActiveKey, view));
    // The setting holds the number shown, from 1 to 1440 minutes (24 hours). The suffix is only
    // display text and is not stored.
    QSpinBox* minutes = boundSpinBox(1, 24 * 60, MyDocumentController::AutoSaveIntervalKey, view);
    minutes->setSuffix(localized("_PreferencePaneAutoSave_MinutesSuffix"));
    form->addRow(localized("_PreferencePaneAutoSave_Interval"), minutes);
    view->resize(560, view->sizeHint().height());
    return view;
}

// Makes a push button that a pane's loadNib() later finds by `name` and connects; nothing is
// connected here.
QPushButton* button(const char* titleKey, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(localized(titleKey), parent);
    b->setObjectName(name);
    // In a dialog, Return presses an auto-default button. Switched off, Return that ends an edit
    // cannot also add, remove or reset something.
    b->setAutoDefault(false);
    return b;
}

// Only arranges the widgets. The model, the column widths and the button actions are added by
// PreferencePaneDateFormats::loadNib(), which looks for the object names given here.
QWidget* buildDateFormatsPane(VanPreferencePane*)
{
    auto* column = new QVBoxLayout;
    auto* view = page(column);
    auto* explanation = new QLabel(localized("_PreferencePaneDateFormats_Explanation"), view);
    explanation->setWordWrap(true);
    column->addWidget(explanation);
    auto* table = new PreferencePaneDateFormatsTableView(view);
    table->setObjectName(QStringLiteral("dateTableView"));
    // The stretch factor gives the table all the spare height, while the text and the button row
    // keep their own.
    column->addWidget(table, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(button("_PreferencePaneDateFormats_AddButton", QStringLiteral("addButton"), view));
    row->addWidget(button("_PreferencePaneDateFormats_RemoveButton", QStringLiteral("removeButton"), view));
    row->addStretch();
    row->addWidget(button("_PreferencePaneDateFormats_StandardButton", QStringLiteral("standardButton"), view));
    column->addLayout(row);
    // A table scrolls and has no natural height to measure, so this pane gets a fixed size instead
    // of one taken from the size hint.
    view->resize(560, 380);
    return view;
}

// Only arranges the widgets; PreferencePaneEventIcons::loadNib() adds the model, the button
// actions and the menu.
QWidget* buildEventIconsPane(VanPreferencePane*)
{
    auto* column = new QVBoxLayout;
    auto* view = page(column);
    auto* table = new AquaSelectionTableView(view);
    table->setObjectName(QStringLiteral("eventIconsTable"));
    column->addWidget(table, 1);
    auto* row = new QHBoxLayout;
    auto* add = new QToolButton(view);
    add->setObjectName(QStringLiteral("addPopUpButton"));
    add->setText(localized("_PreferencePaneEventIcons_AddEventPopUpButton"));
    // A press opens the menu at once; the button has no action of its own. Its menu is set and
    // replaced by updateAddEventMenu().
    add->setPopupMode(QToolButton::InstantPopup);
    row->addWidget(add);
    row->addWidget(button("_PreferencePaneEventIcons_RemoveButton", QStringLiteral("removeButton"), view));
    row->addStretch();
    row->addWidget(button("_PreferencePaneEventIcons_ResetButton", QStringLiteral("resetButton"), view));
    column->addLayout(row);
    view->resize(560, 380);
    return view;
}

// Each string is both the setting's key and the object name of its swatch button. The order must
// match `titles` in buildColorsPane(), and the loop there counts to 4, so a new colour has to be
// added in all three places.
const char* const ColorKeys[] = {"manColor", "womanColor", "childColor", "paneTabHeaderColor"};

QWidget* buildColorsPane(VanPreferencePane*)
{
    auto* form = new QFormLayout;
    auto* view = page(form);
    const char* const titles[] = {"_PreferencePaneColors_Man", "_PreferencePaneColors_Woman", "_PreferencePaneColors_Child",
                                  "_PreferencePaneColors_PaneHeader"};
    for (int i = 0; i < 4; ++i) {
        // The swatch has no text and starts blank. PreferencePaneColors::refreshButtons() gives it
        // an icon in the current colour.
        auto* swatch = new QPushButton(view);
        swatch->setObjectName(QString::fromLatin1(ColorKeys[i]));
        swatch->setAutoDefault(false);
        swatch->setMinimumWidth(80);
        form->addRow(localized(titles[i]), swatch);
    }
    // The looks that the pane area and the functions list take from these colours.
    form->addRow(localized("_PreferencePaneColors_PanesBackground"),
                 boundPopUp({"_PreferencePaneColors_PanesBackground_DarkGrey", "_PreferencePaneColors_PanesBackground_LightGrey",
                             "_PreferencePaneColors_PanesBackground_White", "_PreferencePaneColors_PanesBackground_Black",
                             "_PreferencePaneColors_PanesBackground_HeaderColor", "_PreferencePaneColors_PanesBackground_Picture"},
                            QStringLiteral("panesBackgroundColor"), view, {0, 1, 2, 4, 5, 6}));
    // Without a list of values this pop-up stores the item's position, 0 to 4. The one above has
    // its own numbers, in which 3 has no item.
    form->addRow(localized("_PreferencePaneColors_FunctionsList"),
                 boundPopUp({"_PreferencePaneColors_FunctionsList_CategoryColors", "_PreferencePaneColors_FunctionsList_Grey",
                             "_PreferencePaneColors_FunctionsList_HeaderColor", "_PreferencePaneColors_FunctionsList_Blue",
                             "_PreferencePaneColors_FunctionsList_BlackAndBlue"},
                            QStringLiteral("mainWindowFunctionsListColorMode"), view));
    form->addRow(QString(), button("_PreferencePaneColors_ResetButton", QStringLiteral("resetButton"), view));
    view->resize(560, view->sizeHint().height());
    return view;
}

} // namespace

// ---- Date formats

PreferencePaneDateFormatsTableView::PreferencePaneDateFormatsTableView(QWidget* parent) : AquaSelectionTableView(parent)
{
    // Rows are dragged within this table only, to change their order. With overwrite mode off the
    // indicator points between rows, which matches the drops the model accepts.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDragDropOverwriteMode(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one selected row at most, it is enough that PreferencePaneDateFormats::remove() handles
    // the first selected row.
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// The data format of a dragged row: its row number as decimal text. The model offers and accepts
// no other.
const QString PreferencePaneDateFormats::DragType = QStringLiteral("dateIndex");

// Shows the pane's m_dateFormats and keeps no copy. Whoever changes that list must therefore call
// reload() or emit dataChanged, or the view goes on working with the old rows.
class PreferencePaneDateFormats::Model : public QAbstractTableModel
{
public:
    explicit Model(PreferencePaneDateFormats* pane) : QAbstractTableModel(pane), m_pane(pane) {}
    static constexpr const char* Columns[] = {"rowIndex", "formatString", "sample"};

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_pane->m_dateFormats.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 3; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const char* const keys[] = {"_PreferencePaneDateFormats_RowColumn", "_PreferencePaneDateFormats_FormatColumn",
                                    "_PreferencePaneDateFormats_SampleColumn"};
        return section >= 0 && section < 3 ? localized(keys[section]) : QVariant();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // An entry is a map with the pattern under "formatString". A row outside the list or an
        // entry of another kind gives an empty pattern rather than an error.
        const QString pattern = m_pane->m_dateFormats.value(index.row()).toMap().value(QStringLiteral("formatString")).toString();
        switch (index.column()) {
        case 0: return QStringLiteral("%1.").arg(index.row() + 1);
        case 1: return pattern;
        // The sample is the present moment written with the row's pattern, computed anew each time
        // the view asks.
        case 2: return DateParser::stringFromDate(QDateTime::currentDateTime(), pattern);
        default: return {};
        }
    }
    // Takes edits of the pattern column only; the number and the sample are derived. The new text
    // is stored as typed, without a check of the pattern.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || index.column() != 1 || role != Qt::EditRole)
            return false;
        // The entry is copied, changed and put back whole, so other values it may hold survive the
        // edit.
        QVariantMap entry = m_pane->m_dateFormats.value(index.row()).toMap();
        entry.insert(QStringLiteral("formatString"), value.toString());
        m_pane->m_dateFormats[index.row()] = entry;
        // The whole row is announced, not just the edited cell, because the sample in column 2
        // depends on the pattern.
        Q_EMIT dataChanged(this->index(index.row(), 0), this->index(index.row(), 2));
        m_pane->setArrayToPrefs();
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // The invalid index stands for the table itself, which must accept drops so that the gaps
        // between rows do. The rows lack this flag and so cannot be dropped onto.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
        if (index.column() == 1)
            f |= Qt::ItemIsEditable;
        return f;
    }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    QStringList mimeTypes() const override { return {PreferencePaneDateFormats::DragType}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        if (indexes.isEmpty())
            return nullptr;
        // A selected row arrives as one index per column, all with the same row. Should several
        // rows come, the topmost is the one that moves.
        int first = indexes.first().row();
        for (const QModelIndex& index : indexes)
            first = std::min(first, index.row());
        auto* data = new QMimeData;
        data->setData(PreferencePaneDateFormats::DragType, QByteArray::number(first));
        return data;
    }
    // Only the gaps between rows take a drop; a row itself does not.
    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        // Qt passes row -1 when the pointer is on no gap, such as the empty area below the rows,
        // and that is refused. A drop after the last row arrives as the row count and is accepted.
        return data && data->hasFormat(PreferencePaneDateFormats::DragType) && !parent.isValid() && row >= 0;
    }
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        bool ok = false;
        // Text that is no number clears `ok`, and the drop is refused. Whether the number is a row
        // of the list is checked by moveEntry().
        const int from = QString::fromLatin1(data->data(PreferencePaneDateFormats::DragType)).toInt(&ok);
        return ok && m_pane->moveEntry(from, row);
    }
    // The move happened in dropMimeData; the view's own removal of the dragged row is not wanted.
    bool removeRows(int, int, const QModelIndex&) override { return false; }
    // A full reset suits any change of the list, but it clears the view's selection, and Qt sends
    // no selectionChanged signal for that.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    PreferencePaneDateFormats* m_pane;
};

PreferencePaneDateFormats::PreferencePaneDateFormats()
{
    // The pane is the model's parent and deletes it. The model exists before any view does, so
    // model() can be used without loadNib().
    m_model = new Model(this);
}

PreferencePaneDateFormats::~PreferencePaneDateFormats() = default;

QAbstractTableModel* PreferencePaneDateFormats::model() const
{
    return m_model;
}

// The list is read even when there is no view, so the model still has its rows. Each widget is
// optional: one that is not found is left out and the rest still work.
void PreferencePaneDateFormats::loadNib()
{
    VanPreferencePane::loadNib();
    readArrayFromPrefs();
    QWidget* view = contentView();
    if (!view)
        return;
    m_dateTableView = view->findChild<PreferencePaneDateFormatsTableView*>(QStringLiteral("dateTableView"));
    m_removeButton = view->findChild<QPushButton*>(QStringLiteral("removeButton"));
    if (m_dateTableView) {
        // setModel() gives the view a new selection model, so the connection to selectionModel()
        // below has to come after it.
        m_dateTableView->setModel(m_model);
        m_dateTableView->verticalHeader()->hide();
        m_dateTableView->verticalHeader()->setDefaultSectionSize(22);
        m_dateTableView->horizontalHeader()->setStretchLastSection(true);
        m_dateTableView->resizeColumnsToContents();
        // Patterns can be very short, so the column fitted to them is widened to at least 160
        // pixels to leave room for editing.
        m_dateTableView->setColumnWidth(1, std::max(m_dateTableView->columnWidth(1), 160));
        connect(m_dateTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &PreferencePaneDateFormats::selectionChanged);
    }
    if (auto* b = view->findChild<QPushButton*>(QStringLiteral("addButton")))
        connect(b, &QPushButton::clicked, this, &PreferencePaneDateFormats::add);
    if (m_removeButton)
        connect(m_removeButton, &QPushButton::clicked, this, &PreferencePaneDateFormats::remove);
    if (auto* b = view->findChild<QPushButton*>(QStringLiteral("standardButton")))
        connect(b, &QPushButton::clicked, this, &PreferencePaneDateFormats::setStandard);
    // Nothing is selected yet, so this starts the remove button off disabled.
    selectionChanged();
}

void PreferencePaneDateFormats::update()
{
    readArrayFromPrefs();
    m_model->reload();
    // The reset has cleared the selection without a signal, so the button state must be brought up
    // to date by hand.
    selectionChanged();
}

void PreferencePaneDateFormats::readArrayFromPrefs()
{
    const QVariant stored = defaults().objectForKey(coreDataPackageController_DateFormatUserDefaultsKey);
    // With no stored value the present list is kept. A stored but empty list is different: it is
    // valid and empties the table.
    if (stored.isValid())
        m_dateFormats = stored.toList();
    m_model->reload();
}

// Called after each edit of m_dateFormats. The setting is stored first and the notification goes
// out last, so its receivers find the new list stored and the date cache already reset.
void PreferencePaneDateFormats::setArrayToPrefs()
{
    defaults().setObject(m_dateFormats, coreDataPackageController_DateFormatUserDefaultsKey);
    DateParser::resetDateCache();
    DateParser::rebuildDateFormatters();
    NotificationCenter::defaultCenter().postNotification(QStringLiteral("DateFormatsChanged"));
}

// Appends a pattern for the year alone as a starting point, to be edited in the table.
void PreferencePaneDateFormats::add()
{
    m_dateFormats.append(QVariantMap{{QStringLiteral("formatString"), QStringLiteral("yyyy")}});
    m_model->reload();
    setArrayToPrefs();
    // The view must already know the new row, so this follows reload(). Selecting it also enables
    // the remove button through selectionChanged().
    if (m_dateTableView)
        m_dateTableView->selectRow(int(m_dateFormats.size()) - 1);
}

void PreferencePaneDateFormats::remove()
{
    if (!m_dateTableView)
        return;
    const QModelIndexList rows = m_dateTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const int row = rows.first().row();
    // The row comes from the view's selection, so it is checked against the list before
    // removeAt(), which requires a valid position.
    if (row < 0 || row >= m_dateFormats.size())
        return;
    m_dateFormats.removeAt(row);
    m_model->reload();
    setArrayToPrefs();
    // The reset in reload() dropped the selection silently; this disables the button until another
    // row is chosen.
    selectionChanged();
}

void PreferencePaneDateFormats::setStandard()
{
    DateParser::setStandardDateFormats();
    readArrayFromPrefs();
    // This writes back the list just read. What matters are the other effects of
    // setArrayToPrefs(): the date cache and formatters are renewed and listeners are told.
    setArrayToPrefs();
}

// Moves the entry at `from` into the gap before `row`, counted before the move; `row` may equal
// the list's size, meaning the end. Returns false and changes nothing when either is out of range.
bool PreferencePaneDateFormats::moveEntry(int from, int row)
{
    if (from < 0 || from >= m_dateFormats.size() || row < 0 || row > m_dateFormats.size())
        return false;
    const QVariant entry = m_dateFormats.takeAt(from);
    // Taking an entry out shifts the later ones up by one, so a downward move needs row - 1. In A
    // B C D, moving 0 to gap 3 leaves B C D and inserts at 2, giving B C A D. Moving 3 to gap 1
    // needs no correction and gives A D B C. The gaps on either side of the entry leave the order
    // as it was.
    m_dateFormats.insert(from < row ? row - 1 : row, entry);
    m_model->reload();
    setArrayToPrefs();
    return true;
}

void PreferencePaneDateFormats::selectionChanged()
{
    if (m_removeButton)
        m_removeButton->setEnabled(m_dateTableView && m_dateTableView->selectionModel()
                                   && m_dateTableView->selectionModel()->hasSelection());
}

// ---- Event icons

namespace {

// Keeps no rows of its own: each call reads the stored list again. A change is made by storing a
// new list and then calling reload(), so that the view asks again.
class EventIconsModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries().size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const QVariantMap entry = entries().value(index.row()).toMap();
        const QString key = entry.value(QStringLiteral("eventKey")).toString();
        // The icon is decoded from its stored bytes and fitted into 16 by 16 with its proportions
        // kept, so a 32 by 16 picture becomes 16 by 8.
        if (index.column() == 0 && role == Qt::DecorationRole)
            return VTImagesHelper::platformImageFromDataFromPreferences(entry.value(QStringLiteral("icon")).toByteArray())
                .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (index.column() == 1 && role == Qt::DisplayRole)
            return Event::localizedStringForEventKey(key);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? localized("_PreferencePaneEventIcons_IconColumn") : localized("_PreferencePaneEventIcons_EventColumn");
    }
    // A missing setting gives an empty list, and so an empty table.
    static QVariantList entries() { return defaults().objectForKey(QStringLiteral("eventInfosV2")).toList(); }
    void reload()
    {
        beginResetModel();
        endResetModel();
    }
};

} // namespace

PreferencePaneEventIcons::PreferencePaneEventIcons()
{
    m_model = new EventIconsModel(this);
}

PreferencePaneEventIcons::~PreferencePaneEventIcons() = default;

// Passing an empty function brings the file dialog back.
void PreferencePaneEventIcons::setFileChooserForTesting(std::function<QString()> chooser)
{
    g_iconFileChooser = std::move(chooser);
}

void PreferencePaneEventIcons::loadNib()
{
    VanPreferencePane::loadNib();
    QWidget* view = contentView();
    if (!view)
        return;
    m_addPopUpButton = view->findChild<QToolButton*>(QStringLiteral("addPopUpButton"));
    m_table = view->findChild<AquaSelectionTableView*>(QStringLiteral("eventIconsTable"));
    if (m_table) {
        m_table->setModel(m_model);
        m_table->verticalHeader()->hide();
        m_table->horizontalHeader()->setStretchLastSection(true);
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        // The columns come from the model, so their widths can only be set after setModel().
        m_table->setColumnWidth(0, 40);
    }
    if (auto* b = view->findChild<QPushButton*>(QStringLiteral("removeButton")))
        connect(b, &QPushButton::clicked, this, &PreferencePaneEventIcons::removeSelected);
    if (auto* b = view->findChild<QPushButton*>(QStringLiteral("resetButton")))
        connect(b, &QPushButton::clicked, this, &PreferencePaneEventIcons::reset);
    // Comes last because it hangs the menu on the button found above. It also reloads the table.
    updateAddEventMenu();
}

void PreferencePaneEventIcons::reloadTable()
{
    // The cast relies on the constructor, which always makes m_model an EventIconsModel.
    static_cast<EventIconsModel*>(m_model)->reload();
}

// Rebuilds the menu from the stored list, leaving out events that already have an entry, and
// reloads the table. It is the one refresh to call after the stored list changes.
void PreferencePaneEventIcons::updateAddEventMenu()
{
    QSet<QString> present;
    for (const QVariant& entry : EventIconsModel::entries())
        present.insert(entry.toMap().value(QStringLiteral("eventKey")).toString());
    auto* menu = new QMenu;
    QAction* title = menu->addAction(localized("_PreferencePaneEventIcons_AddEventPopUpButton"));
    // The title is a disabled item. Its -1 lies between the person tags, which count as 0 or more,
    // and the family tags, which are -10 or less.
    title->setData(-1);
    title->setEnabled(false);
    for (const RecordMenus::Item& item : RecordMenus::eventMenu(QStringLiteral("PersonEvent"))) {
        // The separators of the source menus are dropped, since leaving out events could put
        // several in a row. One separator between person and family events is added below.
        if (item.separator || present.contains(PersonEvent::eventKeyForType(item.tag)))
            continue;
        QAction* action = menu->addAction(item.icon, item.title);
        action->setData(item.tag);
        // The tag is copied into the lambda because `item` refers to a list that is gone once the
        // loop ends.
        connect(action, &QAction::triggered, this, [this, tag = item.tag] { add(tag); });
    }
    menu->addSeparator();
    for (const RecordMenus::Item& item : RecordMenus::eventMenu(QStringLiteral("FamilyEvent"))) {
        if (item.separator || present.contains(FamilyEvent::eventKeyForType(item.tag)))
            continue;
        // Family events are told from person events by a tag of −10 or less.
        const int tag = -10 - item.tag;
        QAction* action = menu->addAction(item.icon, item.title);
        action->setData(tag);
        connect(action, &QAction::triggered, this, [this, tag] { add(tag); });
    }
    if (m_addPopUpButton) {
        // A tool button does not own its menu, so the old one is deleted here before it is
        // replaced. The first time there is none, and deleting null does nothing.
        delete m_addPopUpButton->menu();
        m_addPopUpButton->setMenu(menu);
    } else {
        menu->setParent(nullptr);
        // Without a button the pane itself owns the menu, so addMenuTags() works even when no view
        // was loaded.
        m_orphanMenu.reset(menu);
    }
    reloadTable();
}

// Lists the tags in menu order, including the title's -1 at the front; separators are skipped. The
// result is empty until the menu has been built.
QList<int> PreferencePaneEventIcons::addMenuTags() const
{
    QList<int> tags;
    QMenu* menu = m_addPopUpButton ? m_addPopUpButton->menu() : m_orphanMenu.get();
    if (!menu)
        return tags;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            tags << action->data().toInt();
    return tags;
}

void PreferencePaneEventIcons::add(int tag)
{
    QString path;
    if (g_iconFileChooser)
        path = g_iconFileChooser();
    else
        path = FileDialogs::getOpenFileName(contentView(), localized("_PreferencePaneEventIcons_ChooseIcon"),
                                            localized("_PreferencePaneEventIcons_ImageFilter")
                                                + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.tif *.tiff *.svg)"));
    // An empty path means the choice was cancelled, and nothing is changed.
    if (path.isEmpty())
        return;
    addIconFromFile(tag, path);
}

// Stores the picture as the icon of the event that `tag` stands for. It does not look for an
// existing entry of that event; the menu prevents duplicates by offering only events without one.
// A file that is no readable image, or a tag without a key, stores nothing.
void PreferencePaneEventIcons::addIconFromFile(int tag, const QString& path)
{
    const QImage image(path);
    if (!image.isNull()) {
        // Undoes the menu's coding: family type 5 was given the tag -10 - 5 = -15, and -10 - (-15)
        // gives 5 again. Tags of 0 or more are person types as they stand.
        const QString key = tag < 0 ? FamilyEvent::eventKeyForType(-10 - tag) : PersonEvent::eventKeyForType(tag);
        if (!key.isEmpty()) {
            // The list is read, extended and stored whole, as the setting holds it as a single
            // value. The new entry becomes the last row.
            QVariantList entries = EventIconsModel::entries();
            entries.append(QVariantMap{{QStringLiteral("eventKey"), key},
                                       {QStringLiteral("icon"), VTImagesHelper::dataForPreferencesFromPlatformImage(image)}});
            defaults().setObject(entries, QStringLiteral("eventInfosV2"));
        }
    }
    Event::resetEventIconCache();
    updateAddEventMenu();
}

void PreferencePaneEventIcons::removeSelected()
{
    if (!m_table || !m_table->selectionModel())
        return;
    const QModelIndexList rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QVariantList entries = EventIconsModel::entries();
    const QVariant removed = entries.value(rows.first().row());
    // Removal goes by value, so exact duplicates of the selected entry disappear with it.
    entries.removeAll(removed);
    defaults().setObject(entries, QStringLiteral("eventInfosV2"));
    // The removed event now has no entry, so the rebuilt menu offers it again.
    updateAddEventMenu();
    Event::resetEventIconCache();
}

void PreferencePaneEventIcons::reset()
{
    // The stored list is removed before the standard entries are added, so the user's own icons do
    // not remain among them.
    defaults().removeObjectForKey(QStringLiteral("eventInfosV2"));
    Event::addStandardEventInfos();
    updateAddEventMenu();
    Event::resetEventIconCache();
}

// ---- Colours

PreferencePaneColors::PreferencePaneColors()
{
    // Watching the settings keeps the swatches right wherever a colour is changed, in this pane or
    // elsewhere. The colour cache is reset before the buttons are redrawn. The tokens are kept in
    // a member because the callback uses `this`.
    for (const char* key : ColorKeys)
        m_observers.push_back(defaults().observeKey(QString::fromLatin1(key), [this](const QVariant&) {
            CommonColorsHelper::resetColorCache();
            refreshButtons();
        }));
}

PreferencePaneColors::~PreferencePaneColors() = default;

void PreferencePaneColors::loadNib()
{
    VanPreferencePane::loadNib();
    QWidget* view = contentView();
    if (!view)
        return;
    for (const char* key : ColorKeys) {
        auto* swatch = view->findChild<QPushButton*>(QString::fromLatin1(key));
        if (!swatch)
            continue;
        // The handler only stores the colour; the observers set up in the constructor then redraw
        // the swatches. The key is copied into the lambda as a string.
        connect(swatch, &QPushButton::clicked, this, [swatch, key = QString::fromLatin1(key)] {
            const QColor color = QColorDialog::getColor(VTColorsHelper::plattformColorForNameFromPreferences(key), swatch->window());
            // A cancelled colour dialog returns an invalid colour, and the setting then stays as
            // it is.
            if (color.isValid())
                VTColorsHelper::setPlattformColor(color, key);
        });
    }
    if (auto* b = view->findChild<QPushButton*>(QStringLiteral("resetButton")))
        connect(b, &QPushButton::clicked, this, &PreferencePaneColors::resetColors);
    refreshButtons();
}

void PreferencePaneColors::update()
{
    refreshButtons();
}

void PreferencePaneColors::refreshButtons()
{
    QWidget* view = contentView();
    // The observers can call this before a view is loaded, when there is nothing to draw yet.
    if (!view)
        return;
    for (const char* key : ColorKeys) {
        auto* swatch = view->findChild<QPushButton*>(QString::fromLatin1(key));
        if (!swatch)
            continue;
        // The colour is shown as a filled 48 by 14 icon. The icon size is set to match, as a
        // button would otherwise scale the picture down to its style's usual size.
        QPixmap pixmap(48, 14);
        pixmap.fill(VTColorsHelper::plattformColorForNameFromPreferences(QString::fromLatin1(key)));
        swatch->setIcon(pixmap);
        swatch->setIconSize(pixmap.size());
    }
}

void PreferencePaneColors::resetColors()
{
    MyDocumentController::setStandardUserDefaultColors(true);
    // Redraws directly, so the swatches are right without depending on an observer being called.
    refreshButtons();
}

// A builder and a class belong together through the same name string. General, name format and
// auto-save register no class here, because their bound controls already read and write the
// settings by themselves.
void PreferencePanes::registerPanes()
{
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneGeneral"), buildGeneralPane);
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneNameFormat"), buildNameFormatPane);
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneAutoSave"), buildAutoSavePane);
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneDateFormats"), buildDateFormatsPane);
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneEventIcons"), buildEventIconsPane);
    VanPreferencePane::registerNib(QStringLiteral("PreferencePaneColors"), buildColorsPane);
    VanPreferencePane::registerPaneClass(QStringLiteral("PreferencePaneDateFormats"), [] { return new PreferencePaneDateFormats; });
    VanPreferencePane::registerPaneClass(QStringLiteral("PreferencePaneEventIcons"), [] { return new PreferencePaneEventIcons; });
    VanPreferencePane::registerPaneClass(QStringLiteral("PreferencePaneColors"), [] { return new PreferencePaneColors; });
}
