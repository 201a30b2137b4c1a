/*
 * Builds the media browser's pane around the wall view: the scroll area, the options form and the
 * buttons of the bottom bar. Each option writes a setting, and a changed setting comes back
 * through preferenceValueForKeyHasBeenChanged, which rebuilds the wall. The view reports when it
 * starts and stops making thumbnails, and the pane turns the spinner to match. The scroll position
 * is saved when the content view is taken away and restored after the first rebuild. The view
 * holds a pointer back to the pane, which must be cleared before the pane goes.
 */
#include "media/MediaBrowserPane.h"

#include "media/MediaBrowserView.h"

#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/FontSelectorView.h"
#include "panes/NibCache.h"
#include "shell/MyDocument.h"

#include "foundation/StringTables.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// These settings are on unless stored otherwise, see classDefaultValueForKey. Each also has a
// check box of the same name in buildInterface, so a new one needs an entry in both places.
const char* const kShowKeys[] = {"showPersons", "showFamilies", "showEvents", "showSources", "showPictures",
                                 "showVideo",   "showAudio",    "showPDFs",   "onlyShowAssignments"};

// "{x, y}", the text form of a point.
QString stringFromPoint(const QPointF& point)
{
    // Numbers are written with a decimal point whatever the user's language, so the comma can
    // serve as the separator that pointFromString splits on.
    return QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y());
}

// Reads "{12.5, 300}" as (12.5, 300), and takes the same text without braces. Anything that does
// not split into exactly two numbers gives no point, including the empty string of a pane that has
// no stored position.
std::optional<QPointF> pointFromString(const QString& string)
{
    QString inner = string.trimmed();
    if (inner.startsWith(QLatin1Char('{')) && inner.endsWith(QLatin1Char('}')))
        inner = inner.mid(1, inner.size() - 2);
    const QStringList parts = inner.split(QLatin1Char(','));
    if (parts.size() != 2)
        return std::nullopt;
    bool okX = false;
    bool okY = false;
    const double x = parts[0].trimmed().toDouble(&okX);
    const double y = parts[1].trimmed().toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    return QPointF(x, y);
}

void registerMediaBrowser()
{
    // The builder gets a plain QObject as owner; one that is not a media browser pane yields an
    // empty list instead of an interface.
    NibCache::registerNib(QStringLiteral("MediaBrowserPane"), [](QObject* owner) {
        auto* pane = qobject_cast<MediaBrowserPane*>(owner);
        return pane ? MediaBrowserPane::buildInterface(pane) : QList<QObject*>{};
    });
    FunctionPaneClass::registerClass<MediaBrowserPane>();
}

} // namespace

GENORRA_APP_REGISTRATION("media-browser", registerMediaBrowser)

// The small spinner of the bottom bar: turns while thumbnails are being made, hidden otherwise.
class MediaBrowserSpinner : public QWidget
{
public:
    explicit MediaBrowserSpinner(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("progressIndicator"));
        setFixedSize(16, 16);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            // Twelve steps of 80 ms make one turn in 960 ms. Each step is 30 degrees, the spacing
            // of the spokes, so the star keeps its outline and just the shading moves.
            m_step = (m_step + 1) % 12;
            update();
        });
        hide();
    }
    void startAnimation()
    {
        m_timer.start();
        show();
    }
    // The timer is stopped as well as the widget hidden, so an idle spinner causes no wake-ups;
    // isAnimating reads its answer from the timer.
    void stopAnimation()
    {
        m_timer.stop();
        hide();
    }
    [[nodiscard]] bool isAnimating() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(30.0 * m_step);
        // At 16 by 16 the radius is 8 - 1 = 7. The pen is then 1.4 wide and its round cap adds
        // 0.7, which the margin of 1 holds.
        const double outer = std::min(width(), height()) / 2.0 - 1;
        for (int i = 0; i < 12; ++i) {
            QColor c = palette().color(QPalette::WindowText);
            // The first spoke is opaque and the last, at i = 11, has an alpha of about 0.27.
            // Drawing goes backwards by 30 degrees while m_step turns forwards, so the fading tail
            // follows the bright spoke.
            c.setAlphaF(float(0.2 + 0.8 * (12 - i) / 12.0));
            painter.setPen(QPen(c, outer / 5, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
            painter.rotate(-30);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

// Saved positions are found by this exact spelling; changing it would make panes forget where they
// were scrolled to.
const QString MediaBrowserPane::LastVisiblePointKey = QStringLiteral("lastVisibilePoint");

MediaBrowserPane::MediaBrowserPane(const FunctionPaneDescriptionPtr& description)
    : BaseOptionsAndFontsFunctionPaneController(description)
{
}

// The view can still exist at this point, so its loading is stopped and its pointer to the pane
// cleared before the pane's memory goes.
MediaBrowserPane::~MediaBrowserPane()
{
    if (MediaBrowserView* view = mediaBrowserView()) {
        view->stopCaching();
        view->setMediaBrowserPane(nullptr);
    }
}

QString MediaBrowserPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_MediaBrowserPaneName");
}

QImage MediaBrowserPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    // The size is in points; at a ratio of 2 the image has up to 64 by 64 pixels.
    return AppImages::iconNamed(QStringLiteral("MediaBrowserListIcon.png")).pixmap(QSize(32, 32), 2.0).toImage();
}

QVariant MediaBrowserPane::classDefaultValueForKey(const QString& key) const
{
    for (const char* show : kShowKeys)
        if (key == QLatin1String(show))
            return true;
    return BaseOptionsAndFontsFunctionPaneController::classDefaultValueForKey(key);
}

// A value that cannot be converted reads as false, so the default of true has to come from
// classDefaultValueForKey and not from here.
bool MediaBrowserPane::boolSetting(const char* key) const
{
    return valueForKey(QString::fromLatin1(key)).toBool();
}

// Nothing stored, or something that is no number, reads as 0, the first entry of the sorting list.
int MediaBrowserPane::sorting() const
{
    return valueForKey(QStringLiteral("sorting")).toInt();
}

int MediaBrowserPane::backgroundType() const
{
    return valueForKey(QStringLiteral("backgroundType")).toInt();
}

// Null when the content view is absent or of another class.
QScrollArea* MediaBrowserPane::scrollView() const
{
    return qobject_cast<QScrollArea*>(contentView());
}

// Looked up by name on each call and null if there is no such outlet, which is why callers in this
// class test the result.
MediaBrowserView* MediaBrowserPane::mediaBrowserView() const
{
    return outlet<MediaBrowserView>(QStringLiteral("mediaBrowserView"));
}

QWidget* MediaBrowserPane::mainContentView() const
{
    return mediaBrowserView();
}

// The wall takes the keyboard focus itself, since the scroll area around it is set to accept none.
QWidget* MediaBrowserPane::firstResponderAfterNibDidLoad()
{
    return mediaBrowserView();
}

QWidget* MediaBrowserPane::progressIndicator() const
{
    return m_progressIndicator.data();
}

// Makes the two top-level widgets without a parent and returns them; the object names given here
// are what they and their controls can be found by. It reads the pane's settings to fill the form,
// so these must be available already.
QList<QObject*> MediaBrowserPane::buildInterface(MediaBrowserPane* pane)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("contentView"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The wall decides its own size. If the scroll area resized it to the viewport, there would be
    // nothing to scroll.
    scroll->setWidgetResizable(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setBackgroundRole(QPalette::Dark);
    auto* view = new MediaBrowserView;
    view->setMediaBrowserPane(pane);
    // The scroll area becomes the owner of the view; the pointers set around this call are just
    // references in the other direction.
    scroll->setWidget(view);
    view->setScrollView(scroll);
    // Arrow keys belong to the wall; the bars still scroll with the mouse and the page keys.
    scroll->setFocusPolicy(Qt::NoFocus);

    auto* options = new QWidget;
    options->setObjectName(QStringLiteral("optionsView"));
    auto* form = new QFormLayout(options);
    const auto check = [pane](const char* key, const char* title) {
        auto* box = new QCheckBox(text(title));
        box->setObjectName(QString::fromLatin1(key));
        // The stored state is set before the signal is connected, so filling the form does not
        // write settings back or set off a rebuild. The lambda keeps the key as a bare pointer,
        // which holds because the callers pass string literals.
        box->setChecked(pane->boolSetting(key));
        QObject::connect(box, &QCheckBox::toggled, pane, [pane, key](bool on) { pane->setValue(on, QString::fromLatin1(key)); });
        return box;
    };
    auto* records = new QWidget;
    auto* recordsLayout = new QVBoxLayout(records);
    recordsLayout->setContentsMargins(0, 0, 0, 0);
    recordsLayout->addWidget(check("showPersons", "_MediaBrowserPane_Options_Persons"));
    recordsLayout->addWidget(check("showFamilies", "_MediaBrowserPane_Options_Families"));
    recordsLayout->addWidget(check("showEvents", "_MediaBrowserPane_Options_Events"));
    recordsLayout->addWidget(check("showSources", "_MediaBrowserPane_Options_Sources"));
    form->addRow(text("_MediaBrowserPane_Options_ShowMediaOf"), records);
    auto* kinds = new QWidget;
    auto* kindsLayout = new QVBoxLayout(kinds);
    kindsLayout->setContentsMargins(0, 0, 0, 0);
    kindsLayout->addWidget(check("showPictures", "_MediaBrowserPane_Options_Pictures"));
    kindsLayout->addWidget(check("showVideo", "_MediaBrowserPane_Options_Video"));
    kindsLayout->addWidget(check("showAudio", "_MediaBrowserPane_Options_Audio"));
    kindsLayout->addWidget(check("showPDFs", "_MediaBrowserPane_Options_PDFs"));
    form->addRow(text("_MediaBrowserPane_Options_ShowKinds"), kinds);
    form->addRow(check("onlyShowAssignments", "_MediaBrowserPane_Options_OnlyAssignments"));

    // The position in the list is the value that gets stored, so entries may be added at the end,
    // but reordering them would change the meaning of saved settings.
    const auto popUp = [pane, form](const char* key, const char* title, const QList<const char*>& items) {
        auto* box = new QComboBox;
        box->setObjectName(QString::fromLatin1(key));
        for (int i = 0; i < items.size(); ++i)
            box->addItem(text(items[i]), i);
        const int stored = pane->valueForKey(QString::fromLatin1(key)).toInt();
        // Values the list does not offer read as the first entry, as the wall treats them.
        box->setCurrentIndex(stored >= 0 && stored < items.size() ? stored : 0);
        // Connected last: adding the first item to an empty box already changes its index to 0,
        // and a connection made earlier would store that 0 over the saved choice. With the pane as
        // context the connection ends when the pane does.
        QObject::connect(box, &QComboBox::currentIndexChanged, pane,
                         [pane, key](int index) { pane->setValue(index, QString::fromLatin1(key)); });
        form->addRow(text(title), box);
    };
    // Stored as 0 for none, 1 for date and 2 for name.
    popUp("sorting", "_MediaBrowserPane_Options_Sorting",
          {"_MediaBrowserPane_Options_SortNone", "_MediaBrowserPane_Options_SortDate", "_MediaBrowserPane_Options_SortName"});
    popUp("backgroundType", "_MediaBrowserPane_Options_Background",
          {"_MediaBrowserPane_Options_BackgroundPattern", "_MediaBrowserPane_Options_BackgroundWhite",
           "_MediaBrowserPane_Options_BackgroundGrey", "_MediaBrowserPane_Options_BackgroundHeader"});
    auto* fonts = new FontSelectorView;
    fonts->setObjectName(QStringLiteral("fontSelectorView"));
    form->addRow(text("_MediaBrowserPane_Options_Font"), fonts);
    return {scroll, options};
}

void MediaBrowserPane::nibDidLoad()
{
    BaseOptionsAndFontsFunctionPaneController::nibDidLoad();
    MediaBrowserView* view = mediaBrowserView();
    if (!view)
        return;
    // Connected before the rebuild below, so that loading started by it already reaches the
    // spinner.
    connect(view, &MediaBrowserView::cachingChanged, this, [this](bool caching) {
        if (caching)
            showProgressIndicator();
        else
            hideProgressIndicator();
    });
    view->rebuild();
    const QVariant stored = functionPaneDescription()->localFunctionPaneAttributes().value(LastVisiblePointKey);
    // Scrolling comes after the rebuild, because a position further down can be reached only once
    // the cards have given the wall its size.
    if (const std::optional<QPointF> point = pointFromString(stored.toString()))
        view->scrollToPoint(*point);
}

void MediaBrowserPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseOptionsAndFontsFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    auto* button = new ButtonBarButton(QStringLiteral("OpenAsFullscreenButton.png"),
                                       text("_MediaBrowserPane_StartSlideshowToolTip"),
                                       [this](ButtonBarButton*) { playSlideshow(); }, 24);
    button->setObjectName(QStringLiteral("playSlideshowButton"));
    m_playSlideshowButton = button;
    bar->addView(button, true, false);
    auto* spinner = new MediaBrowserSpinner;
    m_progressIndicator = spinner;
    bar->addView(spinner, false, false);
    // Loading may have begun before the bar was filled, when there was no spinner to show it; this
    // catches up with the current state.
    if (MediaBrowserView* view = mediaBrowserView(); view && view->isCaching())
        showProgressIndicator();
}

void MediaBrowserPane::showProgressIndicator()
{
    // There is no spinner until the bottom bar has been filled, and the view may report before
    // that.
    if (m_progressIndicator)
        m_progressIndicator->startAnimation();
}

void MediaBrowserPane::hideProgressIndicator()
{
    if (m_progressIndicator)
        m_progressIndicator->stopAnimation();
}

// The slideshow sheet belongs to the document window, so outside a container whose document is a
// MyDocument the button does nothing.
void MediaBrowserPane::playSlideshow()
{
    PathPaneContainerController* container = pathPaneContainerController();
    if (auto* document = container ? dynamic_cast<MyDocument*>(container->document()) : nullptr)
        document->showSlideshowConfigurationSheet(this);
}

// Runs for any key, without checking whether it affects the wall. The cached fonts are dropped
// before the rebuild, since new cards ask the pane for fonts and would otherwise get the old ones.
void MediaBrowserPane::preferenceValueForKeyHasBeenChanged(const QString& key)
{
    BaseOptionsAndFontsFunctionPaneController::preferenceValueForKeyHasBeenChanged(key);
    if (key == QLatin1String("baseFontData"))
        resetCachedFontAttributes();
    if (MediaBrowserView* view = mediaBrowserView())
        view->rebuild();
}

void MediaBrowserPane::contentViewWillBeRemovedFromSuperView()
{
    if (MediaBrowserView* view = mediaBrowserView()) {
        // The position is read while the view is still intact, before it is told to leave the
        // window. It is kept in the pane's description, where nibDidLoad looks for it.
        functionPaneDescription()->localFunctionPaneAttributes().insert(LastVisiblePointKey,
                                                                        stringFromPoint(view->scrollPosition()));
        view->willBeRemovedFromWindow();
        // From here on the view has no pane, so it must not be expected to reach settings or fonts
        // through it. The base class follows last, after the view has been let go.
        view->setMediaBrowserPane(nullptr);
    }
    BaseOptionsAndFontsFunctionPaneController::contentViewWillBeRemovedFromSuperView();
}
