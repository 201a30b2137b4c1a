/*
 * Builds the map chart pane: default settings, options form, bottom button bar and two sub-views,
 * the map and the table of events. The settings are the shared state: controls store values with
 * setValue, the map reads and writes the same values through the Settings adapter, and
 * preferenceValueForKeyHasBeenChanged passes a change on to the map, the slider and the list. The
 * sub-views are looked up by name in the container on each use and may be absent, so callers check
 * for null. Selecting an event in the table turns the map to it. The map holds a plain pointer to
 * the settings, so the destructors detach it first.
 */
#include "MapChartPane.h"

#include "MapChartPlace.h"
#include "MapChartView.h"
#include "SegmentedControl.h"

#include "editing/ListSubViewSupport.h"
#include "lists/ListSearchIndex.h"
#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/NibCache.h"
#include "panes/PreferenceSavingArrayController.h"
#include "panes/String_Additions.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "model/DateParser.h"
#include "objectstore/Predicate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QToolButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPixmap>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The two names serve as entries in the default pane lists, as prefixes of the layout keys and for
// finding the sub-views in the container, so the uses must stay the same.
const QString kMainView = QStringLiteral("MapChartPane_MainView");
const QString kEventList = QStringLiteral("MapChartPane_EventList");

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QFont systemFontOfSize(double size)
{
    QFont font;
    font.setPointSizeF(size);
    return font;
}

// The interface factory returns an empty list when the owner is not a MapChartPane, so
// buildInterface can rely on a valid pane.
void registerMapChart()
{
    NibCache::registerNib(QStringLiteral("MapChartPane"), [](QObject* owner) {
        auto* pane = qobject_cast<MapChartPane*>(owner);
        return pane ? MapChartPane::buildInterface(pane) : QList<QObject*>{};
    });
    SubViewClass::registerClass<MapChartPane_MainView>();
    SubViewClass::registerClass<MapChartPane_EventList>();
    FunctionPaneClass::registerClass<MapChartPane>();
}

} // namespace

GENORRA_APP_REGISTRATION("tree3d-globe", registerMapChart)

// The pane's settings as the map reads and writes them.
class MapChartPane::Settings : public MapChartSettings
{
public:
    // A plain pointer is enough: the pane owns this object through m_settings, so the adapter does
    // not outlive it.
    explicit Settings(MapChartPane* pane) : m_pane(pane) {}
    QVariant settingForKey(const QString& key) const override { return m_pane->valueForKey(key); }
    // Goes through the same setValue as the pane's controls, so a drag or pinch on the map is
    // stored in the same way as a move of the slider.
    void setSetting(const QVariant& value, const QString& key) override { m_pane->setValue(value, key); }
    ManagedObjectContext* managedObjectContext() const override { return m_pane->managedObjectContext(); }

private:
    MapChartPane* m_pane;
};

// ---- Pane ----

MapChartPane::MapChartPane(const FunctionPaneDescriptionPtr& description)
    : BaseOptionsAndFontsFunctionPaneController(description), m_settings(std::make_unique<Settings>(this))
{
}

MapChartPane::~MapChartPane()
{
    // The map may outlive the pane's settings for a moment: it lets go of them first.
    if (MapChartView* view = mapChartView()) {
        view->stopRendering();
        view->setSettings(nullptr);
    }
}

// The pane keeps ownership. Whoever stores the pointer has to drop it before the pane is gone, as
// the destructor above arranges for the map.
MapChartSettings* MapChartPane::mapSettings() const
{
    return m_settings.get();
}

QString MapChartPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_MapChartPaneName");
}

QImage MapChartPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("MapChartListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

// Keys are tried from the special cases to the table of plain values; a key found in none of them
// goes to the base class.
QVariant MapChartPane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
        return QStringList{kMainView, kEventList};
    if (key == kMainView + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.99;V");
    if (key == kEventList + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    // Built once, at the first call that gets here. The rotations centre the map on latitude 220 -
    // 180 = 40 and longitude 270 - 270 = 0, by the camera's formulas. "showConnectionLines"
    // defaults to a bool although the options store 0 to 2; buildInterface reads both forms.
    static const QHash<QString, QVariant> defaults{
        {QStringLiteral("showLights"), false},
        {QStringLiteral("showStars"), true},
        {QStringLiteral("zoom"), 4.0},
        {QStringLiteral("showConnectionLines"), true},
        {QStringLiteral("showPlaces"), true},
        {QStringLiteral("placeNameCount"), 30},
        {QStringLiteral("rotationX"), 220.0},
        {QStringLiteral("rotationY"), 270.0},
        {QStringLiteral("minYear"), 1500},
        {QStringLiteral("onlyShowEventsInTimeFrame"), false},
        {QStringLiteral("PinPrecision"), 1.0},
        {QStringLiteral("isFlatChart"), false},
    };
    // Stays out of the static table because it depends on today's date. The time frame ends on 1
    // January of "maxYear", so the year after the current one is needed to take in the whole
    // current year: in 2025 the default is 2026.
    if (key == QLatin1String("maxYear"))
        return QDate::currentDate().year() + 1;
    if (const auto it = defaults.constFind(key); it != defaults.constEnd())
        return *it;
    return BaseOptionsAndFontsFunctionPaneController::classDefaultValueForKey(key);
}

// Null when there is no content view yet or it is of another class; the look-ups below pass that
// null on.
FunctionPaneContainerView* MapChartPane::functionPaneContainerView() const
{
    return qobject_cast<FunctionPaneContainerView*>(contentView());
}

MapChartPane_MainView* MapChartPane::mainView() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? dynamic_cast<MapChartPane_MainView*>(container->functionPaneSubViewControllerWithName(kMainView))
                     : nullptr;
}

MapChartPane_EventList* MapChartPane::eventList() const
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    return container ? dynamic_cast<MapChartPane_EventList*>(container->functionPaneSubViewControllerWithName(kEventList))
                     : nullptr;
}

// Null until the main view has built its widget, so a caller has to check the result each time.
MapChartView* MapChartPane::mapChartView() const
{
    MapChartPane_MainView* main = mainView();
    return main ? main->mapChartView() : nullptr;
}

void MapChartPane::contentViewDidAddToSuperView()
{
    BaseOptionsAndFontsFunctionPaneController::contentViewDidAddToSuperView();
    // Sub-views made while the content was added have been filled already.
    MapChartView* view = mapChartView();
    // A count of 0 means the map has not been filled yet. Without a map the rebuild still runs,
    // for the sake of the list.
    if (!view || view->rebuildCount() == 0)
        rebuild();
}

// The base class goes first; after that the look-ups by name find the sub-views as they now are,
// and these are filled.
void MapChartPane::didRebuildFunctionPanes()
{
    BaseOptionsAndFontsFunctionPaneController::didRebuildFunctionPanes();
    rebuild();
}

// Either sub-view may be missing, and each is refreshed on its own. The map builds its content
// again, while the list merely repaints.
void MapChartPane::rebuild()
{
    if (MapChartView* view = mapChartView())
        view->rebuild();
    if (MapChartPane_EventList* list = eventList())
        list->rebuild();
}

int MapChartPane::sliderValueForZoom(double zoom)
{
    return int(std::lround((6.03 - zoom) * 100.0));
}

// The inverse of sliderValueForZoom; one slider step is 0.01 of zoom, so 203 gives 4.0 again.
double MapChartPane::zoomForSliderValue(int value)
{
    return 6.03 - value / 100.0;
}

// The slider only writes the setting. The change handler then puts the same value back into the
// slider with its signals blocked, so the round trip ends there.
void MapChartPane::zoomSliderChanged()
{
    if (!m_zoomSlider)
        return;
    setValue(zoomForSliderValue(m_zoomSlider->value()), QStringLiteral("zoom"));
    if (MapChartView* view = mapChartView())
        view->update();
}

// The slider's valueChanged signal does the rest through zoomSliderChanged. One step is the page
// step of 25, a quarter of zoom: from 203 to 228, that is from 4.0 to 3.75. QSlider keeps the
// value within its range, so at either end nothing more happens.
void MapChartPane::stepZoomSlider(int direction)
{
    if (!m_zoomSlider)
        return;
    // Towards the right end comes closer.
    m_zoomSlider->setValue(m_zoomSlider->value() + direction * m_zoomSlider->pageStep());
}

void MapChartPane::openAsFullScreenButton()
{
    if (MapChartView* view = mapChartView())
        view->openAsFullScreen();
}

void MapChartPane::flatChartSegmentedControlChanged(int segment)
{
    const bool flat = segment == 1;
    // Stored as the segment's number; the change handler passes it on to the view.
    setValue(int(flat), QStringLiteral("isFlatChart"));
    // Taken from the view and not from the click, so that the control shows the state the map
    // really has.
    showFlatChartStateInControl();
}

void MapChartPane::showFlatChartStateInControl()
{
    MapChartView* view = mapChartView();
    if (!m_flatChartSegmentedControl || !view)
        return;
    // Checking a button by code does not emit idClicked, so this cannot call
    // flatChartSegmentedControlChanged again.
    if (QAbstractButton* button = m_flatChartSegmentedControl->button(view->isFlatChart() ? 1 : 0))
        button->setChecked(true);
}

// Carries out what a stored setting means for the interface, whether a control or the map wrote
// it. Keys without a branch here need no extra step, and each key goes on to the base class at the
// end.
void MapChartPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    if (key == QLatin1String("zoom")) {
        if (m_zoomSlider) {
            // Without the blocker the slider would write its rounded value back over the setting:
            // a pinch to 2.347 puts the slider at 368, which stands for 2.35.
            const QSignalBlocker blocker(m_zoomSlider);
            m_zoomSlider->setValue(sliderValueForZoom(valueForKey(key).toDouble()));
        }
    } else if (key == QLatin1String("placeNameCount")) {
        // The number of names concerns the places alone, so the pins need no rebuild.
        if (MapChartView* view = mapChartView())
            view->updatePlaces();
    } else if (key == QLatin1String("minYear") || key == QLatin1String("maxYear") ||
               key == QLatin1String("onlyShowEventsInTimeFrame") || key == QLatin1String("PinPrecision")) {
        // These four decide which events count and how they are gathered into pins, so the map is
        // rebuilt and the list repaints its shading.
        rebuild();
    } else if (key == QLatin1String("isFlatChart")) {
        // The view has to change before the control is refreshed, because the control reads its
        // state from the view.
        if (MapChartView* view = mapChartView())
            view->setIsFlatChart(valueForKey(key).toBool());
        showFlatChartStateInControl();
    }
    BaseOptionsAndFontsFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
}

void MapChartPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    // The magnifiers at the slider's ends are buttons: each moves the slider one step towards it.
    const auto zoomButton = [this](const char* picture, const char* name, const char* title, int direction) {
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(16, 16);
        button->setAutoRaise(true);
        button->setIconSize(QSize(16, 16));
        button->setIcon(AppImages::iconNamed(QString::fromLatin1(picture)));
        button->setToolTip(text(title));
        button->setAccessibleName(text(title));
        // Holding the button down repeats the click, so the zoom keeps moving in steps until it is
        // released.
        button->setAutoRepeat(true);
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
        // With the pane as context object the connection ends when the pane is destroyed, so the
        // captured pointer is not used after that.
        connect(button, &QToolButton::clicked, this, [this, direction] { stepZoomSlider(direction); });
        return button;
    };
    bar->addEmtpySpace(30, true);
    auto* zoomIn = zoomButton("ZoomLargerIcon.png", "zoomInButton", "_MapChartPane_ZoomIn", 1);
    m_zoomInButton = zoomIn;
    bar->addView(zoomIn, false, true);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("zoomSlider"));
    slider->setFixedSize(150, 18);
    // The ends stand for zoom 6.03 on the left and 1.03 on the right; both conversion functions
    // rest on this range of 500 steps.
    slider->setRange(0, 500);
    slider->setPageStep(25);
    slider->setAccessibleName(text("_MapChartPane_ZoomSliderName"));
    // Set before the signal is connected, so that opening the pane does not write a rounded zoom
    // back into the settings.
    slider->setValue(sliderValueForZoom(valueForKey(QStringLiteral("zoom")).toDouble()));
    connect(slider, &QSlider::valueChanged, this, [this] { zoomSliderChanged(); });
    m_zoomSlider = slider;
    bar->addView(slider, false, true);
    auto* zoomOut = zoomButton("ZoomSmallerIcon.png", "zoomOutButton", "_MapChartPane_ZoomOut", -1);
    m_zoomOutButton = zoomOut;
    bar->addView(zoomOut, false, true);
    bar->addEmtpySpace(20, true);
    auto* button = new ButtonBarButton(QStringLiteral("OpenAsFullscreenButton.png"),
                                       text("_MapChartPane_OpenAsFullScreenButtonTooltip"),
                                       [this](ButtonBarButton*) { openAsFullScreenButton(); }, 26);
    button->setObjectName(QStringLiteral("openAsFullScreenButton"));
    m_openAsFullScreenButton = button;
    bar->addView(button, true, true);

    // Globe or flat map, showing what the view shows: it always opens as a globe.
    QWidget* segments = nullptr;
    QButtonGroup* group = SegmentedControl::make(QStringLiteral("flatChartSegmentedControl"),
                                                 {text("_MapChartPane_Globe"), text("_MapChartPane_Flat")}, &segments);
    const MapChartView* view = mapChartView();
    // Without a map view the globe segment is checked. The state comes from the view here as well,
    // not from the stored setting.
    group->button(view && view->isFlatChart() ? 1 : 0)->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this, [this](int id) { flatChartSegmentedControlChanged(id); });
    bar->addView(segments, true, false);
    m_flatChartSegmentedControl = group;
}

// Creates the content container and the options form, both still without a parent, and returns
// them in that order. Each control is filled from the settings before its signal is connected, so
// building the form stores nothing.
QList<QObject*> MapChartPane::buildInterface(MapChartPane* pane)
{
    auto* content = new FunctionPaneContainerView(QRectF(0, 0, 800, 500));
    content->setObjectName(QStringLiteral("contentView"));
    content->setFunctionPaneController(pane);

    auto* options = new QWidget;
    options->setObjectName(QStringLiteral("optionsView"));
    auto* form = new QFormLayout(options);
    // The key is both object name and settings key. The lambda keeps only the pointer to it, so it
    // must be a string literal or something else that lives as long as the box.
    const auto check = [pane, form](const char* key, const char* title) {
        auto* box = new QCheckBox(text(title));
        box->setObjectName(QString::fromLatin1(key));
        box->setChecked(pane->valueForKey(QString::fromLatin1(key)).toBool());
        QObject::connect(box, &QCheckBox::toggled, pane,
                         [pane, key](bool on) { pane->setValue(on, QString::fromLatin1(key)); });
        form->addRow(box);
        return box;
    };
    check("showStars", "_MapChartPane_Options_ShowStars");
    check("showLights", "_MapChartPane_Options_ShowLights");

    auto* lines = new QComboBox;
    lines->setObjectName(QStringLiteral("showConnectionLines"));
    lines->addItem(text("_MapChartPane_Options_LinesNone"), 0);
    lines->addItem(text("_MapChartPane_Options_LinesAll"), 1);
    lines->addItem(text("_MapChartPane_Options_LinesSelected"), 2);
    {
        const QVariant stored = pane->valueForKey(QStringLiteral("showConnectionLines"));
        // The stored value can be a bool, as in the class default, or the index written below:
        // true becomes 1, all lines, and false becomes 0, none.
        const int value = stored.typeId() == QMetaType::Bool ? (stored.toBool() ? 1 : 0) : stored.toInt();
        // A stored number outside the three entries is brought to the nearest one, 7 to 2 for
        // example, so the box always has a selection.
        lines->setCurrentIndex(std::clamp(value, 0, 2));
    }
    QObject::connect(lines, &QComboBox::currentIndexChanged, pane,
                     [pane](int index) { pane->setValue(index, QStringLiteral("showConnectionLines")); });
    form->addRow(text("_MapChartPane_Options_Lines"), lines);

    check("showPlaces", "_MapChartPane_Options_ShowPlaces");
    auto* count = new QSpinBox;
    count->setObjectName(QStringLiteral("placeNameCount"));
    count->setRange(1, 200);
    count->setValue(pane->valueForKey(QStringLiteral("placeNameCount")).toInt());
    // Stored with every step, so the names on the map follow while the value is being changed.
    QObject::connect(count, &QSpinBox::valueChanged, pane,
                     [pane](int value) { pane->setValue(value, QStringLiteral("placeNameCount")); });
    form->addRow(text("_MapChartPane_Options_PlaceNameCount"), count);
    // Shown when the service address is empty or just blanks. This is looked up once, while the
    // form is built.
    if (UserDefaults::standardUserDefaults().stringForKey(MapChartPlacesClient::ServiceURLKey).trimmed().isEmpty()) {
        auto* note = new QLabel(text("_MapChartPane_Options_NoPlaceNameService"));
        note->setObjectName(QStringLiteral("noPlaceNameServiceNote"));
        note->setWordWrap(true);
        note->setFont(systemFontOfSize(9));
        form->addRow(note);
    }

    check("onlyShowEventsInTimeFrame", "_MapChartPane_Options_OnlyTimeFrame");
    const auto year = [pane, form](const char* key, const char* title) {
        auto* spin = new QSpinBox;
        spin->setObjectName(QString::fromLatin1(key));
        spin->setRange(-4000, 4000);
        spin->setValue(pane->valueForKey(QString::fromLatin1(key)).toInt());
        // Waits for the end of the input: typing 1850 passes through 1, 18 and 185, and each
        // stored year would rebuild the map.
        QObject::connect(spin, &QSpinBox::editingFinished, pane, [pane, spin, key] {
            // The signal also comes when the field merely loses the focus; the comparison spares
            // the map a rebuild for an unchanged year.
            if (pane->valueForKey(QString::fromLatin1(key)).toInt() != spin->value())
                pane->setValue(spin->value(), QString::fromLatin1(key));
        });
        form->addRow(text(title), spin);
    };
    year("minYear", "_MapChartPane_Options_FromYear");
    year("maxYear", "_MapChartPane_Options_ToYear");

    auto* precision = new QDoubleSpinBox;
    precision->setObjectName(QStringLiteral("PinPrecision"));
    precision->setRange(0.0, 10.0);
    precision->setDecimals(2);
    precision->setSingleStep(0.1);
    precision->setSuffix(QStringLiteral("°"));
    precision->setValue(pane->valueForKey(QStringLiteral("PinPrecision")).toDouble());
    QObject::connect(precision, &QDoubleSpinBox::editingFinished, pane, [pane, precision] {
        // Doubles are compared with a small tolerance, so that leaving the field without a change
        // does not count as one because of rounding.
        if (std::fabs(pane->valueForKey(QStringLiteral("PinPrecision")).toDouble() - precision->value()) > 1e-9)
            pane->setValue(precision->value(), QStringLiteral("PinPrecision"));
    });
    form->addRow(text("_MapChartPane_Options_PinPrecision"), precision);
    return {content, options};
}

// ---- Main view ----

MapChartPane_MainView::MapChartPane_MainView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

// Makes the same two calls as the pane's destructor, so the widget is cut off from the settings
// whichever of the two controllers is destroyed first.
MapChartPane_MainView::~MapChartPane_MainView()
{
    if (m_mapChartView) {
        m_mapChartView->stopRendering();
        m_mapChartView->setSettings(nullptr);
    }
}

QString MapChartPane_MainView::subViewDisplayName()
{
    return text("_MapChartPaneName");
}

QVariant MapChartPane_MainView::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 300));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(5000, 5000));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// The map gets its settings only if the surrounding pane is a MapChartPane; otherwise it starts
// without them. As the only widget here it is both first and last in the key view order.
QWidget* MapChartPane_MainView::buildContentViewInCode()
{
    auto* view = new MapChartView;
    view->setObjectName(QStringLiteral("mapChartView"));
    if (auto* pane = dynamic_cast<MapChartPane*>(functionPane()))
        view->setSettings(pane->mapSettings());
    m_mapChartView = view;
    setFirstKeyView(view);
    setLastKeyView(view);
    return view;
}

// ---- Event table ----

MapChartPane_EventTableView::MapChartPane_EventTableView(QWidget* parent) : AquaSelectionInfoTableView(parent)
{
    setWordWrap(true);
    // Heights are set row by row in measureVisibleRows. A mode that fits rows to their contents
    // would overrule them and would have to look at far more rows.
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    verticalHeader()->setMinimumSectionSize(16);
    verticalHeader()->setDefaultSectionSize(16);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureVisibleRows(); });
    // A new column width changes where the descriptions wrap, so all heights measured so far are
    // out of date.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { noteHeightOfRowsChanged(); });
}

// Decides by the event's date whether it lies outside the chosen years. Both the shading in the
// cells and isRowShaded use it, so they cannot disagree.
bool MapChartPane_EventTableView::isEventOutsideTimeFrame(const Event* event, const MapChartSettings& settings)
{
    if (settings.integerForKey(QStringLiteral("onlyShowEventsInTimeFrame")) == 0)
        return false;
    // Both ends are midnight on 1 January and count as inside. With 1500 and 2026 the frame covers
    // 1500 to 2025 in full, while an event of 5 March 2026 is outside.
    const QDateTime from(QDate(settings.integerForKey(QStringLiteral("minYear")), 1, 1), QTime(0, 0), Qt::LocalTime);
    const QDateTime to(QDate(settings.integerForKey(QStringLiteral("maxYear")), 1, 1), QTime(0, 0), Qt::LocalTime);
    // The typed text, parsed now: the list shows what the text says this moment.
    const QDateTime date = DateParser::dateFromString(event->date());
    // An event whose date is missing or cannot be parsed counts as outside as soon as the time
    // frame is switched on.
    return !date.isValid() || date < from || date > to;
}

bool MapChartPane_EventTableView::isRowShaded(int row) const
{
    if (!m_eventsController || !m_settings)
        return false;
    const auto* event = dynamic_cast<const Event*>(ManagedObject::fromVariant(m_eventsController->objectAtRow(row)));
    return event && isEventOutsideTimeFrame(event, *m_settings);
}

// The height a row needs for its wrapped description, never below 16. A missing controller, column
// or record gives 16 too, so the result can always be used as a row height.
int MapChartPane_EventTableView::heightOfRow(int row) const
{
    if (!m_eventsController)
        return 16;
    const int column = m_eventsController->columnForKeyPath(QStringLiteral("objectDescription"));
    const auto* object = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(m_eventsController->objectAtRow(row)));
    if (column < 0 || !object)
        return 16;
    // The width is the column's less 6 for the cell's side margins, and the font must be the one
    // the column returns for its font role, or the text would wrap differently when drawn.
    const float height = StringAdditions::heightOfStringWhenDrawingWithWidth(
        object->objectDescription(), float(columnWidth(column) - 6), systemFontOfSize(11));
    // The cell's own margins come on top of the text.
    return std::max(16, int(std::ceil(height)) + 4);
}

// Forgets all measured heights but measures only the visible rows anew; the others follow when
// they scroll into view.
void MapChartPane_EventTableView::noteHeightOfRowsChanged()
{
    m_measuredRows.clear();
    measureVisibleRows();
}

void MapChartPane_EventTableView::measureVisibleRows()
{
    // Setting a height can move the scroll bar, whose signal leads back here, so the flag stops a
    // nested run. The model is missing until the list has set it, though resize events may come
    // earlier.
    if (m_measuring || !model())
        return;
    m_measuring = true;
    // Row heights move the rows below: measure from the top of the view until it is full.
    int row = rowAt(0);
    // rowAt gives -1 when no row lies at the top edge; if there are rows, measuring then starts
    // with the first.
    if (row < 0 && model()->rowCount() > 0)
        row = 0;
    const int rows = model()->rowCount();
    const int bottom = viewport()->height();
    for (; row >= 0 && row < rows; ++row) {
        // A row is measured once and then skipped until noteHeightOfRowsChanged clears the record,
        // which keeps scrolling and repainting cheap.
        if (!m_measuredRows.contains(row)) {
            verticalHeader()->resizeSection(row, heightOfRow(row));
            m_measuredRows.insert(row, true);
        }
        // Stops at the row that reaches the lower edge, so a list of thousands measures about one
        // screenful at a time.
        if (rowViewportPosition(row) + rowHeight(row) >= bottom)
            break;
    }
    m_measuring = false;
}

void MapChartPane_EventTableView::resizeEvent(QResizeEvent* event)
{
    AquaSelectionInfoTableView::resizeEvent(event);
    noteHeightOfRowsChanged();
}

// Rows can come into view without a scroll or resize. Measuring before the base class draws gives
// them their height in the same pass.
void MapChartPane_EventTableView::paintEvent(QPaintEvent* event)
{
    measureVisibleRows();
    AquaSelectionInfoTableView::paintEvent(event);
}

// ---- Event list ----

MapChartPane_EventList::MapChartPane_EventList(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

MapChartPane_EventList::~MapChartPane_EventList() = default;

QString MapChartPane_EventList::subViewDisplayName()
{
    return text("_MapChartPane_EventListName");
}

// The list may grow in height up to 5000 but stays between 250 and 300 wide, unlike the map, which
// may grow in both directions.
QVariant MapChartPane_EventList::defaultValueForKeyOfClass(const QString& key)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(250, 300));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(300, 5000));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

MapChartPane* MapChartPane_EventList::mapChartPane() const
{
    return dynamic_cast<MapChartPane*>(functionPane());
}

// Sets up controller, table, fetch and search in an order that matters: columns before the model
// is attached, model before its selection model, the saved sort order before the default one, and
// the first fetch before the signals are connected.
QWidget* MapChartPane_EventList::buildContentViewInCode()
{
    using Column = PreferenceSavingArrayController::Column;
    m_eventsController = new PreferenceSavingArrayController(this);
    auto* table = new MapChartPane_EventTableView;
    table->setObjectName(QStringLiteral("eventsTableView"));
    m_eventsTableView = table;
    MapChartPane* pane = mapChartPane();
    table->setSettings(pane ? pane->mapSettings() : nullptr);
    table->setEventsController(m_eventsController);
    // Returns a brush for events outside the time frame and an empty value for others, which
    // leaves the normal background. It reads the settings at each call, so a repaint is enough
    // after a change of years.
    const auto shading = [table](const QVariant& object) -> QVariant {
        // Events the map leaves out stand apart.
        auto* event = dynamic_cast<const Event*>(ManagedObject::fromVariant(object));
        if (!event || !table->settings() || !MapChartPane_EventTableView::isEventOutsideTimeFrame(event, *table->settings()))
            return {};
        QLinearGradient gradient(0, 0, 0, 1);
        // In this mode 0 and 1 stand for the top and bottom of the area being filled, so the
        // gradient fits rows of any height.
        gradient.setCoordinateMode(QGradient::ObjectMode);
        gradient.setColorAt(0, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
        gradient.setColorAt(1, QColor::fromRgbF(0.75f, 0.75f, 0.75f));
        return QBrush(gradient);
    };
    m_eventsController->setColumns(
        {Column{QStringLiteral("objectIcon"), QString(),
                [shading](const QVariant& object, int role) -> QVariant {
                    // Both columns answer this role with the same shading, so that the whole row
                    // is marked and not just one cell.
                    if (role == Qt::BackgroundRole)
                        return shading(object);
                    if (role != Qt::DecorationRole)
                        return {};
                    const auto* record = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(object));
                    const QImage icon = record ? record->objectIcon() : QImage();
                    // An event without a picture gives an empty value instead of an empty pixmap,
                    // so no decoration is drawn.
                    return icon.isNull() ? QVariant() : QVariant(QPixmap::fromImage(icon));
                },
                SortDescriptor::Selector::Compare, false},
         Column{QStringLiteral("objectDescription"), text("_MapChartPane_EventList_DescriptionColumn"),
                [shading](const QVariant& object, int role) -> QVariant {
                    if (role == Qt::BackgroundRole)
                        return shading(object);
                    if (role == Qt::FontRole)
                        return systemFontOfSize(11);
                    // The tooltip carries the same description as the cell.
                    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
                        return {};
                    const auto* record = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(object));
                    return record ? QVariant(record->objectDescription()) : QVariant();
                },
                SortDescriptor::Selector::LocalizedCaseInsensitiveCompare, true}});
    m_eventsController->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    table->setModel(m_eventsController);
    // Has to follow setModel: Qt gives a view a new selection model there, which would replace the
    // controller's, and the selection would no longer reach selectedObjectsChanged.
    table->setSelectionModel(m_eventsController->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Sections exist only once the model with its columns is attached, so the width cannot be set
    // earlier.
    table->horizontalHeader()->resizeSection(0, 24);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionsClickable(true);
    // A click on the description's header sorts by it, again the other way round.
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const auto& columns = m_eventsController->columns();
        if (column < 0 || column >= columns.size() || !columns[column].sortable)
            return;
        const QList<SortDescriptor> current = m_eventsController->sortDescriptors();
        // The first click on a column sorts ascending, the second descending and the third
        // ascending again; coming from another column starts with ascending.
        const bool ascending = current.isEmpty() || current.first().key() != columns[column].keyPath || !current.first().ascending();
        m_eventsController->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    table->verticalHeader()->hide();
    table->setEmptyListInformativeString(text("_MapChartPane_NoDataString"));
    table->setEmptyListInformativeStringFontSize(12);
    table->setDoubleAction([this] { editEvent(); });

    m_eventsController->setManagedObjectContext(managedObjectContext());
    m_eventsController->setEntityName(QStringLiteral("Event"));
    // Only events whose place has a coordinate are listed, since the map can turn to no others.
    m_eventsController->setFetchPredicate(Predicate::predicateWithFormat(QStringLiteral("assignedPlace.coordinate != NULL")));
    m_eventsController->setAutomaticallyRefetches(true);
    m_eventsController->setKeyForSavingUserDefaults(QStringLiteral("MapChartPane_EventList"));
    // Comes after the key for the saved state has been set, so a sort order that is already there
    // stays; only without one are the events sorted by date, earliest first.
    if (m_eventsController->sortDescriptors().isEmpty())
        m_eventsController->setSortDescriptors({SortDescriptor(QStringLiteral("dateAsDate"), true)});
    m_eventsController->fetch();
    m_search = new ListSubViewWordSearch(m_eventsController, QStringLiteral("Event"), eventSearchTexts(), this);
    m_search->setMatchesWholeText(true);
    m_search->buildInBackground();
    // Connected after the first fetch, so signals emitted during that call do not turn the map.
    connect(m_eventsController, &PreferenceSavingArrayController::selectedObjectsChanged, this,
            &MapChartPane_EventList::selectionChanged);
    // Heights are recorded by row number and not by event, so once the rows are rearranged or
    // filtered they belong to other events and must be measured again.
    connect(m_eventsController, &PreferenceSavingArrayController::arrangedObjectsChanged, table,
            &MapChartPane_EventTableView::noteHeightOfRowsChanged);
    connect(m_eventsController, &QAbstractItemModel::modelReset, table, &MapChartPane_EventTableView::noteHeightOfRowsChanged);
    setFirstKeyView(table);
    setLastKeyView(table);
    return table;
}

void MapChartPane_EventList::populateBottomButtonBar()
{
    ButtonBar* bar = bottomButtonBar();
    if (!bar)
        return;
    auto* edit = new ButtonBarButton(QStringLiteral("EditButton.png"), text("_MapChartPane_EventList_EditButtonToolTip"),
                                     [this](ButtonBarButton*) { editEvent(); }, 20);
    edit->setObjectName(QStringLiteral("editButton"));
    m_editButton = edit;
    bar->addView(edit, true, true);
    bar->addEmtpySpace(8, false);
    auto* search = new QLineEdit;
    search->setObjectName(QStringLiteral("searchField"));
    search->setFixedWidth(100);
    search->setFont(systemFontOfSize(8));
    search->setClearButtonEnabled(true);
    search->setPlaceholderText(StringTables::localizedString(QStringLiteral("_Common_Search"), QStringLiteral("Common")));
    connect(search, &QLineEdit::textChanged, this, &MapChartPane_EventList::searchTextChanged);
    m_searchField = search;
    bar->addView(search, false, false);
    BaseFunctionPaneContainerSubViewController::populateBottomButtonBar();
    // Gives the new edit button its proper state, as no selection signal need come before the user
    // selects something.
    selectionChanged();
}

// Repainting asks the columns for their shading again, which is all that changes here with the
// time frame; the controller takes care of fetching.
void MapChartPane_EventList::rebuild()
{
    if (m_eventsTableView)
        m_eventsTableView->viewport()->update();
}

void MapChartPane_EventList::searchTextChanged(const QString& searchText)
{
    // The list keeps fetching the events with coordinates; the text filters their folded
    // descriptions in memory, as "objectDescription CONTAINS[cd]" would, without reading records.
    if (m_search)
        m_search->setText(searchText);
}

ListSearchProvider MapChartPane_EventList::eventSearchTexts()
{
    ListSearchProvider provider;
    provider.texts = [](ManagedObject* object, QList<ManagedObject*>*) {
        const auto* event = dynamic_cast<const BaseObject*>(object);
        return event ? QStringList{event->objectDescription()} : QStringList();
    };
    // A slice's events, persons and places each with one fetch instead of a query per record.
    provider.prefetch = [](ManagedObjectContext* context, const QList<ManagedObject*>& events) {
        // The events come first: reading the person or place of an event not yet loaded would cost
        // the single queries this step is there to save.
        ListSearchIndex::loadFaults(context, QStringLiteral("Event"), events);
        QList<ManagedObject*> persons;
        QList<ManagedObject*> places;
        for (ManagedObject* object : events) {
            // Only events of a person add to this list; those of a family are skipped, as are
            // events without a person.
            if (auto* event = dynamic_cast<PersonEvent*>(object); event && event->person())
                persons.append(event->person());
            if (auto* event = dynamic_cast<Event*>(object); event && event->assignedPlace())
                places.append(event->assignedPlace());
        }
        ListSearchIndex::loadFaults(context, QStringLiteral("Person"), persons);
        ListSearchIndex::loadFaults(context, QStringLiteral("Place"), places);
    };
    // A person's, family's or place's text appears in many events: their changes read all again.
    provider.entitiesDroppingIndex = {QStringLiteral("Person"), QStringLiteral("Family"), QStringLiteral("Place")};
    provider.keys = {QStringLiteral("date"), QStringLiteral("type"), QStringLiteral("assignedPlace")};
    return provider;
}

// Enables the edit button and turns the map to the first selected event; further selected events
// have no effect on the map.
void MapChartPane_EventList::selectionChanged()
{
    const QVariantList selected = m_eventsController ? m_eventsController->selectedObjects() : QVariantList();
    // The button belongs to the bottom bar and may not exist yet when the selection changes.
    if (m_editButton)
        m_editButton->setEnabled(!selected.isEmpty());
    // An empty selection leaves the map where it is.
    if (selected.isEmpty())
        return;
    MapChartPane* pane = mapChartPane();
    MapChartView* view = pane ? pane->mapChartView() : nullptr;
    if (auto* event = dynamic_cast<const Event*>(ManagedObject::fromVariant(selected.first())); event && view)
        view->focusOnEvent(event);
}

// Serves both the edit button and the double click on a row. It opens the editor for the first
// selected event and does nothing if the selection, the record or the surrounding controller is
// missing.
void MapChartPane_EventList::editEvent()
{
    const QVariantList selected = m_eventsController ? m_eventsController->selectedObjects() : QVariantList();
    if (selected.isEmpty())
        return;
    const auto* event = dynamic_cast<const BaseObject*>(ManagedObject::fromVariant(selected.first()));
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!event || !controller)
        return;
    // The event itself names the pane that edits it; without such a description nothing is opened.
    if (FunctionPaneDescriptionPtr description = FunctionPaneDescription::fromVariant(event->objectEditFunctionPaneDescription()))
        controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

#include "moc_MapChartPane.cpp"
