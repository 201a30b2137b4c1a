/*
 * Builds the side panel that shows and edits the properties of the current selection, or of the
 * chart when nothing is selected. A selection change replaces the panel's view with one chosen by
 * class name, and that view reads and writes through a proxy using string keys. Edits pass through
 * change(), where an installed hook can wrap them, then through the proxy to the objects, whose
 * change notices run the refreshers that bring the controls up to date. Fonts take a longer way:
 * the font dialog makes the edit view post a notification, which the panel hands to the current
 * view.
 */
#include "chartpanes/DiagramEditViewInspector.h"

#include "chartpanes/DiagramEditView.h"

#include "charts/BaseDiagramObject.h"
#include "charts/DiagramGridObject.h"
#include "charts/DiagramLineObject.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramPersonObject.h"
#include "charts/DiagramTextObject.h"
#include "charts/FanDiagramPersonObject.h"
#include "charts/TimelineDiagramPersonObject.h"
#include "foundation/StringTables.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Looks up a label in the Localizable string table; the keys must be Latin-1.
QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QFont fontValue(const QVariant& v)
{
    // A value that holds no font yields a default QFont.
    return v.value<QFont>();
}

} // namespace

// ---- DiagramEditViewInspectorProxy ----

DiagramEditViewInspectorProxy::DiagramEditViewInspectorProxy(const QList<BaseDiagramObject*>& objects) : m_objects(objects) {}

DiagramEditViewInspectorProxy::DiagramEditViewInspectorProxy(DiagramObjectsContainer* container) : m_container(container) {}

// Tries the object against each class in turn. A class that does not know the key falls through to
// the next test, so an object matching several classes answers the keys of them all. An unknown
// key gives an invalid QVariant.
QVariant DiagramEditViewInspectorProxy::valueOf(BaseDiagramObject* object, const QString& key)
{
    if (auto* t = dynamic_cast<DiagramTextObject*>(object)) {
        if (key == QLatin1String("text"))
            return t->text();
        if (key == QLatin1String("font"))
            return t->font() ? QVariant::fromValue(*t->font()) : QVariant();
        if (key == QLatin1String("textAlignment"))
            return t->textAlignment();
    }
    if (auto* l = dynamic_cast<DiagramLineObject*>(object)) {
        if (key == QLatin1String("lineWidth"))
            return double(l->lineWidth());
        if (key == QLatin1String("lineColor"))
            return l->lineColor();
    }
    if (auto* p = dynamic_cast<DiagramPersonObject*>(object)) {
        if (key == QLatin1String("baseFont"))
            return QVariant::fromValue(p->baseFont());
        if (key == QLatin1String("showPersonImage"))
            return p->showPersonImage();
        if (key == QLatin1String("noteInfoDictionaries")) {
            // Copied into a list of variants for display; ticking a row changes the object's own
            // list, in cellChanged.
            QVariantList list;
            for (const QVariantMap& m : p->noteInfoDictionaries())
                list.append(m);
            return list;
        }
        if (key == QLatin1String("eventInfoDictionaries")) {
            QVariantList list;
            for (const QVariantMap& m : p->eventInfoDictionaries())
                list.append(m);
            return list;
        }
    }
    if (auto* f = dynamic_cast<FanDiagramPersonObject*>(object)) {
        if (key == QLatin1String("backgroundColor"))
            return f->backgroundColor();
        if (key == QLatin1String("borderColor"))
            return f->borderColor();
        if (key == QLatin1String("borderWidth"))
            return double(f->borderWidth());
    }
    if (auto* t = dynamic_cast<TimelineDiagramPersonObject*>(object))
        if (key == QLatin1String("color"))
            return t->color();
    if (auto* g = dynamic_cast<DiagramGridObject*>(object)) {
        if (key == QLatin1String("gridColor"))
            return g->gridColor();
        if (key == QLatin1String("xLinesCount"))
            return g->xLinesCount();
        if (key == QLatin1String("yLinesCount"))
            return g->yLinesCount();
    }
    return {};
}

// The writing side of valueOf with the same keys, apart from the note and event lists, which
// cannot be set here. The setters stand in a comma expression, so each line sets and then returns
// true; false means no class took the key.
bool DiagramEditViewInspectorProxy::setValueOn(BaseDiagramObject* object, const QVariant& value, const QString& key)
{
    if (auto* t = dynamic_cast<DiagramTextObject*>(object)) {
        if (key == QLatin1String("text"))
            return t->setText(value.toString()), true;
        if (key == QLatin1String("font"))
            return t->setFont(value.isValid() ? std::optional<QFont>(fontValue(value)) : std::nullopt), true;
        if (key == QLatin1String("textAlignment"))
            return t->setTextAlignment(qBound(0, value.toInt(), 2)), true;
    }
    if (auto* l = dynamic_cast<DiagramLineObject*>(object)) {
        if (key == QLatin1String("lineWidth"))
            return l->setLineWidth(float(value.toDouble())), true;
        if (key == QLatin1String("lineColor"))
            return l->setLineColor(value.value<QColor>()), true;
    }
    if (auto* p = dynamic_cast<DiagramPersonObject*>(object)) {
        if (key == QLatin1String("baseFont"))
            return p->setBaseFont(fontValue(value)), true;
        if (key == QLatin1String("showPersonImage"))
            return p->setShowPersonImage(value.toBool()), true;
    }
    if (auto* f = dynamic_cast<FanDiagramPersonObject*>(object)) {
        if (key == QLatin1String("backgroundColor"))
            return f->setBackgroundColor(value.value<QColor>()), true;
        if (key == QLatin1String("borderColor"))
            return f->setBorderColor(value.value<QColor>()), true;
        if (key == QLatin1String("borderWidth"))
            return f->setBorderWidth(float(value.toDouble())), true;
    }
    if (auto* t = dynamic_cast<TimelineDiagramPersonObject*>(object))
        if (key == QLatin1String("color"))
            return t->setColor(value.value<QColor>()), true;
    if (auto* g = dynamic_cast<DiagramGridObject*>(object)) {
        if (key == QLatin1String("gridColor"))
            return g->setGridColor(value.value<QColor>()), true;
        if (key == QLatin1String("xLinesCount"))
            return g->setXLinesCount(qMax(1, value.toInt())), true;
        if (key == QLatin1String("yLinesCount"))
            return g->setYLinesCount(qMax(1, value.toInt())), true;
    }
    return false;
}

QVariant DiagramEditViewInspectorProxy::valueForKey(const QString& key) const
{
    // The one key that belongs to the chart rather than to an object. Other keys are read from
    // object(), so with several objects selected the controls show the value of that one.
    if (m_container && key == QLatin1String("printToMultiplePages"))
        return m_container->printToMultiplePages();
    return object() ? valueOf(object(), key) : QVariant();
}

void DiagramEditViewInspectorProxy::setValueForKey(const QVariant& value, const QString& key)
{
    if (m_container && key == QLatin1String("printToMultiplePages")) {
        // Returns without notifying objects, as no object has changed.
        m_container->setPrintToMultiplePages(value.toBool());
        return;
    }
    // The value goes to every represented object, and the notices follow in a second pass, so
    // nobody is notified while part of the objects still have the old value.
    for (BaseDiagramObject* o : std::as_const(m_objects))
        setValueOn(o, value, key);
    callPropertiesDidChangeToAllObjects();
}

void DiagramEditViewInspectorProxy::callPropertiesDidChangeToAllObjects()
{
    for (BaseDiagramObject* o : std::as_const(m_objects))
        o->objectPropertiesDidChange();
}

// ---- BaseDiagramEditViewInspectorView ----

BaseDiagramEditViewInspectorView::BaseDiagramEditViewInspectorView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy,
                                                                   QWidget* parent)
    : QWidget(parent), m_proxy(std::move(proxy))
{
    setAttribute(Qt::WA_TranslucentBackground);
    // A view of the chart has its container at hand; a view of objects finds it through the
    // represented object. Registering as a delegate is what brings the change notices that keep
    // the controls current.
    DiagramObjectsContainer* container = m_proxy->container();
    if (!container && m_proxy->object())
        container = m_proxy->object()->hostObjectsContainer();
    if (container)
        container->addDelegate(this);
}

void BaseDiagramEditViewInspectorView::refreshControls()
{
    for (const auto& refresh : m_refreshers)
        refresh();
}

void BaseDiagramEditViewInspectorView::objectsPropertiesDidChange(const DiagramObjectSet& objects)
{
    const QList<BaseDiagramObject*>& mine = m_proxy->objects();
    // Notices about other objects of the chart are ignored, so dragging something else does not
    // touch these controls.
    if (std::any_of(mine.cbegin(), mine.cend(), [&objects](BaseDiagramObject* o) { return objects.contains(o); }))
        refreshControls();
}

void BaseDiagramEditViewInspectorView::printInfoDidChange()
{
    // Print settings are shown in the view of the chart alone, so views of objects skip the
    // refresh.
    if (m_proxy->container())
        refreshControls();
}

BaseDiagramEditViewInspectorView::~BaseDiagramEditViewInspectorView() = default;

void BaseDiagramEditViewInspectorView::fontDidChange(const QFont&)
{
    // The answer of a view without a font property: a font picked while it is showing cannot be
    // applied, and the beep says so. Views with fonts override this.
    QApplication::beep();
}

// The one gate for edits. With a hook installed, the edit happens only if the hook calls apply,
// which lets it act before and after; without one it runs directly.
void BaseDiagramEditViewInspectorView::change(const std::function<void()>& apply)
{
    if (m_changeHook)
        m_changeHook(apply);
    else
        apply();
}

void BaseDiagramEditViewInspectorView::setValue(const QVariant& value, const QString& key)
{
    // Value and key are captured by copy, so the function does not depend on the caller's
    // temporaries.
    change([this, value, key] { m_proxy->setValueForKey(value, key); });
}

void BaseDiagramEditViewInspectorView::addColor(QFormLayout* form, const QString& label, const QString& key, bool alpha)
{
    auto* button = new QPushButton;
    button->setObjectName(key);
    auto paint = [button](const QColor& c) {
        QPixmap swatch(32, 14);
        // An invalid colour, such as that of an object without this key, shows as a transparent
        // swatch.
        swatch.fill(c.isValid() ? c : Qt::transparent);
        button->setIcon(QIcon(swatch));
    };
    paint(m_proxy->valueForKey(key).value<QColor>());
    addRefresher([this, key, paint] { paint(m_proxy->valueForKey(key).value<QColor>()); });
    connect(button, &QPushButton::clicked, this, [this, key, alpha, paint] {
        // The colour is read again at the click, so the dialog opens with the present value and
        // not the one from when the button was made.
        const QColor chosen = QColorDialog::getColor(m_proxy->valueForKey(key).value<QColor>(), window(), QString(),
                                                     alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
        // Cancelling the dialog returns an invalid colour, and then nothing is written.
        if (!chosen.isValid())
            return;
        setValue(chosen, key);
        paint(chosen);
    });
    form->addRow(label, button);
}

void BaseDiagramEditViewInspectorView::addNumber(QFormLayout* form, const QString& label, const QString& key, double minimum,
                                                 double maximum, bool integer)
{
    if (integer) {
        auto* box = new QSpinBox;
        box->setObjectName(key);
        // The range must come before the value: a fresh QSpinBox ends at 99 and would cut a count
        // of 300 down to that.
        box->setRange(int(minimum), int(maximum));
        box->setValue(m_proxy->valueForKey(key).toInt());
        addRefresher([this, box, key] {
            const QSignalBlocker quiet(box);
            box->setValue(m_proxy->valueForKey(key).toInt());
        });
        connect(box, &QSpinBox::editingFinished, this, [this, box, key] {
            // Editing also counts as finished when the field merely loses focus. Comparing first
            // keeps tabbing through the form from making an edit each time.
            if (box->value() != m_proxy->valueForKey(key).toInt())
                setValue(box->value(), key);
        });
        form->addRow(label, box);
        return;
    }
    auto* box = new QDoubleSpinBox;
    box->setObjectName(key);
    box->setRange(minimum, maximum);
    box->setSingleStep(0.5);
    box->setValue(m_proxy->valueForKey(key).toDouble());
    addRefresher([this, box, key] {
        const QSignalBlocker quiet(box);
        box->setValue(m_proxy->valueForKey(key).toDouble());
    });
    connect(box, &QDoubleSpinBox::editingFinished, this, [this, box, key] {
        // The property comes back as a double that may differ in the last digits, so the
        // comparison is approximate where the whole number case compares exactly.
        if (!qFuzzyCompare(box->value(), m_proxy->valueForKey(key).toDouble()))
            setValue(box->value(), key);
    });
    form->addRow(label, box);
}

void BaseDiagramEditViewInspectorView::addCheck(QFormLayout* form, const QString& label, const QString& key)
{
    auto* box = new QCheckBox(label);
    box->setObjectName(key);
    box->setChecked(m_proxy->valueForKey(key).toBool());
    addRefresher([this, box, key] {
        // setChecked emits toggled, which writes the value. Without the blocker a refresh would
        // turn into a new edit of all represented objects.
        const QSignalBlocker quiet(box);
        box->setChecked(m_proxy->valueForKey(key).toBool());
    });
    // Connected after the first setChecked, so filling the box does not count as an edit.
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { setValue(on, key); });
    form->addRow(box);
}

void BaseDiagramEditViewInspectorView::addFontButton(QFormLayout* form, const QString& key)
{
    auto* button = new QPushButton(text("_DiagramEditViewInspector_FontButton"));
    // The suffix tells the button apart from controls that carry the bare key as their object
    // name.
    button->setObjectName(key + QStringLiteral("Button"));
    // The view just passes the click on as a signal; the panel that owns the shared font dialog
    // opens it.
    connect(button, &QPushButton::clicked, this, &BaseDiagramEditViewInspectorView::openFontPanel);
    form->addRow(button);
}

namespace {

class ContainerView : public BaseDiagramEditViewInspectorView
{
public:
    ContainerView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
        : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
    {
        auto* form = new QFormLayout(this);
        addCheck(form, text("_DiagramEditViewInspector_PrintToMultiplePages"), QStringLiteral("printToMultiplePages"));
    }
};

class LineView : public BaseDiagramEditViewInspectorView
{
public:
    LineView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
        : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
    {
        auto* form = new QFormLayout(this);
        // A line keeps a width of at least 0.5, whereas the fan border below may go down to 0.
        addNumber(form, text("_DiagramEditViewInspector_LineWidth"), QStringLiteral("lineWidth"), 0.5, 40, false);
        addColor(form, text("_DiagramEditViewInspector_LineColor"), QStringLiteral("lineColor"), false);
    }
};

class FanView : public BaseDiagramEditViewInspectorView
{
public:
    FanView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
        : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
    {
        auto* form = new QFormLayout(this);
        addColor(form, text("_DiagramEditViewInspector_BackgroundColor"), QStringLiteral("backgroundColor"), true);
        addColor(form, text("_DiagramEditViewInspector_BorderColor"), QStringLiteral("borderColor"), true);
        addNumber(form, text("_DiagramEditViewInspector_BorderWidth"), QStringLiteral("borderWidth"), 0, 20, false);
    }
};

class TimelineView : public BaseDiagramEditViewInspectorView
{
public:
    TimelineView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
        : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
    {
        auto* form = new QFormLayout(this);
        addColor(form, text("_DiagramEditViewInspector_Color"), QStringLiteral("color"), true);
    }
};

class GridView : public BaseDiagramEditViewInspectorView
{
public:
    GridView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
        : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
    {
        auto* form = new QFormLayout(this);
        addColor(form, text("_DiagramEditViewInspector_GridColor"), QStringLiteral("gridColor"), true);
        // The lower limit of 1 matches the floor that setValueOn applies.
        addNumber(form, text("_DiagramEditViewInspector_XLines"), QStringLiteral("xLinesCount"), 1, 500, true);
        addNumber(form, text("_DiagramEditViewInspector_YLines"), QStringLiteral("yLinesCount"), 1, 500, true);
    }
};

} // namespace

// Maps a class name, as the objects report it, to its view. An unknown name returns null, and the
// proxy is then destroyed on return, since ownership was passed in. On success the parent, if
// given, owns the view.
BaseDiagramEditViewInspectorView* BaseDiagramEditViewInspectorView::create(const QString& className,
                                                                           std::unique_ptr<DiagramEditViewInspectorProxy> proxy,
                                                                           QWidget* parent)
{
    BaseDiagramEditViewInspectorView* view = nullptr;
    if (className == QLatin1String("DiagramEditViewInspectorObjectsContainerView"))
        view = new ContainerView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorPersonObjectView"))
        view = new DiagramEditViewInspectorPersonObjectView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorFanPersonObjectView"))
        view = new FanView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorTimelinePersonObject"))
        view = new TimelineView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorGridObjectView"))
        view = new GridView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorLineObjectView"))
        view = new LineView(std::move(proxy), parent);
    else if (className == QLatin1String("DiagramEditViewInspectorTextObjectView"))
        view = new DiagramEditViewInspectorTextObjectView(std::move(proxy), parent);
    if (view)
        view->setObjectName(className);
    return view;
}

// ---- Person boxes ----

DiagramEditViewInspectorPersonObjectView::DiagramEditViewInspectorPersonObjectView(
    std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent)
    : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    addFontButton(form, QStringLiteral("baseFont"));
    addCheck(form, text("_DiagramEditViewInspector_ShowPersonImage"), QStringLiteral("showPersonImage"));
    // Builds one titled table with a tick box column and a text column, used for both notes and
    // events.
    auto table = [this, layout](const char* name, const char* title, const char* columnTitle) {
        layout->addWidget(new QLabel(text(title)));
        auto* t = new QTableWidget(0, 2);
        t->setObjectName(QString::fromLatin1(name));
        t->setHorizontalHeaderLabels({QString(), text(columnTitle)});
        t->verticalHeader()->hide();
        t->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        t->horizontalHeader()->setStretchLastSection(true);
        t->setSelectionMode(QAbstractItemView::NoSelection);
        layout->addWidget(t, 1);
        connect(t, &QTableWidget::cellChanged, this, [this, t](int row, int column) {
            // Ticks live in column 0; changes to the text column are ignored.
            if (column == 0)
                cellChanged(t, row);
        });
        return t;
    };
    m_notesTableView = table("notesTableView", "_DiagramEditViewInspector_Notes", "_DiagramEditViewInspector_NoteColumn");
    m_eventsTableView = table("eventsTableView", "_DiagramEditViewInspector_Events", "_DiagramEditViewInspector_EventColumn");
    // Comes last because it fills both tables, which must exist by now.
    reloadTables();
}

std::optional<QFont> DiagramEditViewInspectorPersonObjectView::initialFont() const
{
    const QVariant v = m_proxy->valueForKey(QStringLiteral("baseFont"));
    // Without a font the result is empty, and the font dialog is left as it was.
    return v.isValid() ? std::optional<QFont>(v.value<QFont>()) : std::nullopt;
}

void DiagramEditViewInspectorPersonObjectView::fontDidChange(const QFont& font)
{
    setValue(QVariant::fromValue(font), QStringLiteral("baseFont"));
}

void DiagramEditViewInspectorPersonObjectView::reloadTables()
{
    // Filling the tables emits cellChanged for the new items. The flag makes that handler return,
    // so loading is not taken for ticking.
    m_reloading = true;
    // Several boxes at once: no row is ticked, as they may differ.
    const bool single = m_proxy->object() && m_proxy->otherObjectsRepresentedCount() == 0;
    auto fill = [single, this](QTableWidget* table, const QString& key, const QString& textKey) {
        // With several boxes, or none, the list is empty and the row count below becomes 0, which
        // clears the table.
        const QVariantList rows = single ? m_proxy->valueForKey(key).toList() : QVariantList();
        table->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            const QVariantMap row = rows.at(r).toMap();
            auto* check = new QTableWidgetItem;
            check->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
            // A row without an enabled entry counts as off.
            check->setCheckState(row.value(QStringLiteral("enabled")).toBool() ? Qt::Checked : Qt::Unchecked);
            // The table owns its items, and setItem deletes the one it replaces. This is why a
            // refresh during a cell's own signal has to be put off.
            table->setItem(r, 0, check);
            auto* label = new QTableWidgetItem(row.value(textKey).toString());
            label->setFlags(Qt::ItemIsEnabled);
            table->setItem(r, 1, label);
        }
    };
    fill(m_notesTableView, QStringLiteral("noteInfoDictionaries"), QStringLiteral("text"));
    // Both tables share the filling code; only the key of the list and the key of the shown text
    // differ.
    fill(m_eventsTableView, QStringLiteral("eventInfoDictionaries"), QStringLiteral("localizedEventTypeString"));
    m_reloading = false;
}

void DiagramEditViewInspectorPersonObjectView::refreshControls()
{
    BaseDiagramEditViewInspectorView::refreshControls();
    // The change may come from a cell of these tables, whose items must outlive its signal.
    if (m_reloadQueued)
        return;
    // Several notices before the event loop runs lead to a single reload. The queued call is tied
    // to this view, so it is dropped if the view is deleted first.
    m_reloadQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before reloading, so a change that arrives during the reload can queue another
        // one.
        m_reloadQueued = false;
        reloadTables();
    }, Qt::QueuedConnection);
}

void DiagramEditViewInspectorPersonObjectView::cellChanged(QTableWidget* table, int row)
{
    if (m_reloading)
        return;
    auto* person = dynamic_cast<DiagramPersonObject*>(m_proxy->object());
    QTableWidgetItem* item = table->item(row, 0);
    // Ticks are written for exactly one person box; the tables are empty otherwise, as their rows
    // could not be matched between boxes.
    if (!person || !item || m_proxy->otherObjectsRepresentedCount() != 0)
        return;
    const bool enabled = item->checkState() == Qt::Checked;
    // Both tables share this handler, and the sending table decides which list is changed.
    const bool notes = table == m_notesTableView;
    change([this, person, row, enabled, notes] {
        // A reference to the person's own list, so the insert below changes the object directly.
        // The table was filled in list order, which makes the table row the list index.
        QList<QVariantMap>& rows = notes ? person->noteInfoDictionaries() : person->eventInfoDictionaries();
        // Checked when the edit actually runs, since the list may have become shorter than the
        // table by then.
        if (row < 0 || row >= rows.size())
            return;
        rows[row].insert(QStringLiteral("enabled"), enabled);
        // The list was changed behind the setters' back, so the notice has to be sent by hand.
        m_proxy->callPropertiesDidChangeToAllObjects();
    });
}

// ---- Text boxes ----

DiagramEditViewInspectorTextObjectView::DiagramEditViewInspectorTextObjectView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy,
                                                                               QWidget* parent)
    : BaseDiagramEditViewInspectorView(std::move(proxy), parent)
{
    auto* form = new QFormLayout(this);
    auto* edit = new QPlainTextEdit(m_proxy->valueForKey(QStringLiteral("text")).toString());
    edit->setObjectName(QStringLiteral("text"));
    edit->setTabChangesFocus(true);
    // Written when the field loses focus, so typing makes one undo step, not one per key.
    connect(qApp, &QApplication::focusChanged, edit, [this, edit](QWidget* old, QWidget*) {
        if (old == edit && edit->toPlainText() != m_proxy->valueForKey(QStringLiteral("text")).toString())
            setValue(edit->toPlainText(), QStringLiteral("text"));
    });
    form->addRow(text("_DiagramEditViewInspector_Text"), edit);
    // What the user is typing stays until the field loses focus.
    addRefresher([this, edit] {
        const QString current = m_proxy->valueForKey(QStringLiteral("text")).toString();
        if (!edit->hasFocus() && edit->toPlainText() != current)
            edit->setPlainText(current);
    });
    auto* alignment = new QComboBox;
    alignment->setObjectName(QStringLiteral("textAlignment"));
    alignment->addItems({text("_DiagramEditViewInspector_AlignLeft"), text("_DiagramEditViewInspector_AlignCenter"),
                         text("_DiagramEditViewInspector_AlignRight")});
    // Indexes 0, 1 and 2 are left, centre and right, in the order the items were added, and are
    // stored as they are. A missing value reads as 0, left.
    alignment->setCurrentIndex(qBound(0, m_proxy->valueForKey(QStringLiteral("textAlignment")).toInt(), 2));
    addRefresher([this, alignment] {
        alignment->setCurrentIndex(qBound(0, m_proxy->valueForKey(QStringLiteral("textAlignment")).toInt(), 2));
    });
    // activated comes from the user's choice and not from setCurrentIndex, so the refresher above
    // needs no signal blocker.
    connect(alignment, &QComboBox::activated, this, [this](int index) { setValue(index, QStringLiteral("textAlignment")); });
    form->addRow(text("_DiagramEditViewInspector_Alignment"), alignment);
    addFontButton(form, QStringLiteral("font"));
}

std::optional<QFont> DiagramEditViewInspectorTextObjectView::initialFont() const
{
    const QVariant v = m_proxy->valueForKey(QStringLiteral("font"));
    return v.isValid() ? std::optional<QFont>(v.value<QFont>()) : std::nullopt;
}

void DiagramEditViewInspectorTextObjectView::fontDidChange(const QFont& font)
{
    setValue(QVariant::fromValue(font), QStringLiteral("font"));
}

// ---- DiagramEditViewInspector ----

DiagramEditViewInspector::DiagramEditViewInspector(DiagramEditView* editView, QWidget* parent) : QWidget(parent), m_editView(editView)
{
    setObjectName(QStringLiteral("inspector"));
    setMinimumWidth(240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 8, 8);
    // The stretch stays as the last layout item. Views are inserted at position 0, above it, and
    // so keep to the top.
    layout->addStretch(1);
    if (m_editView) {
        // Nothing is built at this point; the first call of selectedObjectsChanged brings up a
        // view.
        connect(m_editView, &DiagramEditView::selectedObjectsChanged, this, &DiagramEditViewInspector::selectedObjectsChanged);
        // Limited to notifications sent by this edit view, so a font change in another chart's
        // editor does not reach this panel.
        m_fontToken = NotificationCenter::defaultCenter().addObserver(QStringLiteral("fontDidChange"), m_editView.data(),
                                                                      [this](const Notification&) { fontDidChange(); });
    }
}

DiagramEditViewInspector::~DiagramEditViewInspector()
{
    // The dialog is a child of the window, not of this panel, so it would otherwise stay behind.
    delete m_fontPanel.data();
}

void DiagramEditViewInspector::selectedObjectsChanged()
{
    if (!m_editView)
        return;
    const QList<BaseDiagramObject*>& selection = m_editView->selectedObjects();
    // An empty selection shows the settings of the chart itself.
    if (selection.isEmpty()) {
        instantiateViewForClass(QStringLiteral("DiagramEditViewInspectorObjectsContainerView"), {}, m_editView->objectsContainer());
        return;
    }
    QString common;
    for (BaseDiagramObject* object : selection) {
        const QString name = object->classNameForInspectorView();
        // Stops at the first object without a name or with a different one. The break matters:
        // after Person, Line, Line the emptied name would otherwise be filled again by the last
        // Line, and a mixed selection would get a line view.
        if (name.isEmpty() || (!common.isEmpty() && name != common)) {
            common.clear();
            break;
        }
        common = name;
    }
    // An empty name, left by a mixed selection, removes the old view and shows none.
    instantiateViewForClass(common, selection, nullptr);
}

void DiagramEditViewInspector::instantiateViewForClass(const QString& className, const QList<BaseDiagramObject*>& objects,
                                                       DiagramObjectsContainer* container)
{
    if (m_currentView) {
        layout()->removeWidget(m_currentView);
        // Deleted at once, so this must not be reached from a signal handler of the old view that
        // still uses the view afterwards.
        delete m_currentView.data();
    }
    if (className.isEmpty())
        return;
    // The proxy stands either for the chart or for the objects; a null container falls to the
    // object list.
    auto proxy = container ? std::make_unique<DiagramEditViewInspectorProxy>(container)
                           : std::make_unique<DiagramEditViewInspectorProxy>(objects);
    BaseDiagramEditViewInspectorView* view = BaseDiagramEditViewInspectorView::create(className, std::move(proxy), this);
    if (!view)
        return;
    // Installed before the view is shown, so the first edit already passes through the hook.
    view->setChangeHook(m_changeHook);
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, view);
    view->show();
    m_currentView = view;
    connect(view, &BaseDiagramEditViewInspectorView::openFontPanel, this, [this] {
        QFontDialog* panel = fontPanel();
        panel->show();
        panel->raise();
    });
    if (const std::optional<QFont> font = view->initialFont()) {
        // Presetting the dialog emits a change; it must not reach the objects.
        m_settingUpPanel = true;
        fontPanel()->setCurrentFont(*font);
        m_settingUpPanel = false;
    }
}

QFontDialog* DiagramEditViewInspector::fontPanel()
{
    // Made on first use and then kept for later selections, so it stays open while views come and
    // go.
    if (!m_fontPanel) {
        // Non-modal, so the user can keep selecting while it is open.
        auto* panel = new QFontDialog(window());
        // Without OK and Cancel each choice applies at once, through currentFontChanged.
        panel->setOption(QFontDialog::NoButtons);
        panel->setObjectName(QStringLiteral("fontPanel"));
        connect(panel, &QFontDialog::currentFontChanged, this, [this] {
            if (m_editView)
                m_editView->changeFont();
        });
        m_fontPanel = panel;
    }
    return m_fontPanel;
}

void DiagramEditViewInspector::fontDidChange()
{
    // Ignores the echo of presetting the dialog, and changes made while no view is showing.
    if (!m_currentView || m_settingUpPanel)
        return;
    // The notification carries no font, so the current one is read from the dialog.
    m_currentView->fontDidChange(fontPanel()->currentFont());
}

void DiagramEditViewInspector::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QLinearGradient vertical(0, 0, 0, height());
    vertical.setColorAt(0, QColor::fromRgbF(0.95, 0.95, 0.95));
    vertical.setColorAt(1, QColor::fromRgbF(0.7, 0.7, 0.7));
    painter.fillRect(rect(), vertical);
    // A shadow 8 pixels wide that fades out from the left edge. The left layout margin of 12 keeps
    // the controls clear of it.
    QLinearGradient strip(0, 0, 8, 0);
    strip.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.15));
    strip.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(QRect(0, 0, 8, height()), strip);
}
