/*
 * Runs the pane for the template site generator. The site settings live in one map,
 * m_webSiteProperties, which is loaded when the container controller is assigned and saved when
 * the view leaves, before a preview and on destruction. Sub-views bind their form widgets to that
 * map; writes go through setWebSiteProperty, whose signal lets the bottom bar update its buttons.
 * Export and preview both need a selected theme, and preview passes a translated copy of the map
 * to a new pane. The database identifier is part of the preference keys, so it has to be known
 * before settings are read.
 */
#include "publishing/WebGenerationPane.h"

#include "publishing/HardDiskWebGenerationExportDialog.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebGenerationPane_Themes.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/UIBindingsController.h"
#include "shell/MyDocument.h"

#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDir>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QStandardPaths>

#include <cfloat>

const QString WebGenerationPane::SavingName = QStringLiteral("WebGenerationPaneV5");
// The preview pane is found by this name at run time; while no such class is registered, preview
// stays off.
const QString WebGenerationPane::PreviewPaneClassName = QStringLiteral("WebGenerationPreviewPane");

namespace {

// kSaved is the preference that holds the whole map; the five names after it are entries inside
// the map.
const QString kSaved = QStringLiteral("savedWebSiteProperties");
const QString kTitle = QStringLiteral("webGenerationTitle");
const QString kDescription = QStringLiteral("webGenerationDescription");
const QString kMaxListLength = QStringLiteral("webGenerationMaxListLength");
const QString kLayoutID = QStringLiteral("layoutID");
const QString kThemePath = QStringLiteral("themePath");

// Sub-view names, equal to the names their forms are registered under.
const QString kGeneral = QStringLiteral("WebGenerationPane_General");
const QString kThemes = QStringLiteral("WebGenerationPane_Themes");
const QString kStartPage = QStringLiteral("WebGenerationPane_StartPage");
const QString kDiagrams = QStringLiteral("WebGenerationPane_Diagrams");
const QString kOther = QStringLiteral("WebGenerationPane_Other");
const QString kBottomBar = QStringLiteral("WebGenerationPane_BottomBar");

QString text(const char* key)
{
    return PublishingSupport::localized(QString::fromLatin1(key));
}

} // namespace

// Pane ------------------------------------------------------------------------------------------------

WebGenerationPane::WebGenerationPane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
}

// The save has to happen in this destructor: when the base class's runs, the map and the database
// identifier are already gone.
WebGenerationPane::~WebGenerationPane()
{
    // Edits made after the content view left are kept too.
    saveWebSiteProperties();
}

QString WebGenerationPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_WebsiteGenerationPaneName");
}

QImage WebGenerationPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("WebGenerationListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

// The identifier is empty until didAssignPathPaneContainerController, so the same key leads
// elsewhere before and after: with identifier "ab" a base key "K" turns from "K" into "Kab".
QString WebGenerationPane::globalKeyForKey(const QString& key) const
{
    // Each database keeps its own site settings.
    return BaseFunctionPaneController::globalKeyForKey(key) + m_databaseIdentifier;
}

QVariant WebGenerationPane::classDefaultValueForKey(const QString& key) const
{
    // Both lists are the same, so a pane without stored preferences opens with all six sub-views.
    if (key == QLatin1String("availableFunctionPaneNames") || key == QLatin1String("openFunctionPaneNames"))
        return QStringList{kGeneral, kThemes, kStartPage, kDiagrams, kOther, kBottomBar};
    // Matches keys such as "WebGenerationPane_Themes_layoutGridPath"; the bottom bar is left out
    // here because it has a path of its own below.
    for (const QString& name : {kGeneral, kThemes, kStartPage, kDiagrams, kOther})
        if (key == name + QStringLiteral("_layoutGridPath"))
            return QStringLiteral("L;0.9;H");
    if (key == kBottomBar + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    if (key == QLatin1String("targetHardDiskPath")) {
        // The desktop by its XDG name: "~/Desktop" may be missing or named otherwise.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        // Without a desktop location the site folder defaults to "WebSite" in the home folder.
        return QDir(desktop.isEmpty() ? QDir::homePath() : desktop).filePath(QStringLiteral("WebSite"));
    }
    if (key == QLatin1String("targetHardDiskOpenAfterExport"))
        return true;
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

void WebGenerationPane::didAssignPathPaneContainerController()
{
    PathPaneContainerController* controller = pathPaneContainerController();
    // Has to come before the saved map is read, since globalKeyForKey adds the identifier. A
    // document of another class leaves the identifier as it was.
    if (auto* document = controller ? dynamic_cast<MyDocument*>(controller->document()) : nullptr)
        m_databaseIdentifier = document->databaseIdentifier();
    // Every setting read from here on uses this database's keys.
    clearLocalPreferencesCache();
    m_webSiteProperties = valueForKey(kSaved).toMap();
    // contains() rather than a test for empty text: a title the user cleared stays empty, and only
    // an absent entry gets the default. The same goes for the next two.
    if (!m_webSiteProperties.contains(kTitle))
        m_webSiteProperties.insert(kTitle, text("_WebGenerationPane_DefaultTitle"));
    if (!m_webSiteProperties.contains(kDescription))
        m_webSiteProperties.insert(kDescription, text("_WebGenerationPane_DefaultDescription"));
    if (!m_webSiteProperties.contains(kMaxListLength))
        m_webSiteProperties.insert(kMaxListLength, 100);
    // From here on saveWebSiteProperties writes; the map now holds the stored settings and the
    // defaults.
    m_loaded = true;
    BaseFunctionPaneController::didAssignPathPaneContainerController();
}

void WebGenerationPane::contentViewWillBeRemovedFromSuperView()
{
    saveWebSiteProperties();
    BaseFunctionPaneController::contentViewWillBeRemovedFromSuperView();
}

void WebGenerationPane::saveWebSiteProperties()
{
    // A pane destroyed before its controller was assigned still has an empty map; without this
    // test the destructor would store that map.
    if (m_loaded)
        setValue(m_webSiteProperties, kSaved);
}

void WebGenerationPane::setWebSiteProperty(const QVariant& value, const QString& key)
{
    // value() returns an invalid QVariant for an absent key, so contains() is needed to tell an
    // equal stored value from no entry.
    if (m_webSiteProperties.value(key) == value && m_webSiteProperties.contains(key))
        return;
    // An invalid value removes the entry; for title, description and list length the default then
    // returns at the next load.
    if (value.isValid())
        m_webSiteProperties.insert(key, value);
    else
        m_webSiteProperties.remove(key);
    // Sent after the map has changed, so a slot that reads the settings sees the new value.
    Q_EMIT webSitePropertyChanged(key);
}

QVariantMap WebGenerationPane::webGenerationPropertiesFromPaneProperties(const QVariantMap& properties,
                                                                        const WebGenerationPane_Themes* themes)
{
    // Translates the pane's keys into the generator's: "layoutID" becomes "Layout" and "themePath"
    // becomes "Theme". A setting the map lacks is still inserted, as an invalid value. Without a
    // themes sub-view the theme parameters are an empty map.
    QVariantMap result;
    result.insert(QStringLiteral("Layout"), properties.value(kLayoutID));
    result.insert(QStringLiteral("Theme"), properties.value(kThemePath));
    result.insert(QStringLiteral("ThemeParameters"),
                  themes ? themes->themePropertiesReplacingValuesForWebGeneration(true) : QVariantMap());
    result.insert(QStringLiteral("Description"), properties.value(kDescription));
    result.insert(QStringLiteral("MaxListLength"), properties.value(kMaxListLength));
    return result;
}

QVariantMap WebGenerationPane::webGenerationProperties() const
{
    return webGenerationPropertiesFromPaneProperties(m_webSiteProperties, themesSubView());
}

QWidget* WebGenerationPane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 640));
    view->setObjectName(QStringLiteral("contentView"));
    view->setFunctionPaneController(this);
    // subView() searches this view; until it is set, lookups give null and hasTheme() is false.
    m_containerView = view;
    return view;
}

BaseFunctionPaneContainerSubViewController* WebGenerationPane::subView(const QString& name) const
{
    return m_containerView ? m_containerView->functionPaneSubViewControllerWithName(name) : nullptr;
}

WebGenerationPane_Themes* WebGenerationPane::themesSubView() const
{
    return qobject_cast<WebGenerationPane_Themes*>(subView(kThemes));
}

bool WebGenerationPane::hasTheme() const
{
    // Asks the sub-view for its selection, not the map: a stored theme path alone does not enable
    // export or preview.
    const WebGenerationPane_Themes* themes = themesSubView();
    return themes && !themes->selectedTheme().isEmpty();
}

// Sub-views -------------------------------------------------------------------------------------------

WebGenerationPane_SubView::WebGenerationPane_SubView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

WebGenerationPane_SubView::~WebGenerationPane_SubView() = default;

WebGenerationPane* WebGenerationPane_SubView::webGenerationPane() const
{
    return qobject_cast<WebGenerationPane*>(functionPane());
}

void WebGenerationPane_SubView::subViewDidAddToContainerView()
{
    BaseFunctionPaneContainerSubViewController::subViewDidAddToContainerView();
    // Loading must happen once even if the sub-view is added again. A second run would make
    // another bindings controller and connect the bottom bar's buttons twice, so that one click
    // would start two exports.
    if (m_contentDidLoad)
        return;
    m_contentDidLoad = true;
    contentDidLoad();
}

// Diagrams and the bottom bar extend this and call it first, so their form is localized and bound
// before they touch its widgets.
void WebGenerationPane_SubView::contentDidLoad()
{
    bindToWebSiteProperties();
}

void WebGenerationPane_SubView::bindToWebSiteProperties()
{
    QWidget* content = contentView();
    WebGenerationPane* pane = webGenerationPane();
    if (!content || !pane)
        return;
    // Done before the bindings bring in values, so that the lookup meets the form's own texts and
    // not the user's.
    PublishingSupport::localizeWidgetTree(content);
    // The accessors hold a guarded pointer: once the pane is gone, reads give an invalid value and
    // writes are dropped.
    QPointer<WebGenerationPane> owner(pane);
    auto* controller = new UIBindingsController(content, this);
    controller->setContentAccess(
        [owner](const QString& key) { return owner ? owner->webSiteProperties().value(key) : QVariant(); },
        [owner](const QVariant& value, const QString& key) {
            if (owner)
                owner->setWebSiteProperty(value, key);
        });
    controller->bindDynamicProperties();
    controller->contentValueChanged();
    m_webSitePropertiesController = controller;
}

WebGenerationPane_General::WebGenerationPane_General(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

QString WebGenerationPane_General::subViewDisplayName()
{
    return text("_WebGenerationPane_GeneralSubViewName");
}

WebGenerationPane_StartPage::WebGenerationPane_StartPage(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

QString WebGenerationPane_StartPage::subViewDisplayName()
{
    return text("_WebGenerationPane_StartPageSubViewName");
}

WebGenerationPane_Diagrams::WebGenerationPane_Diagrams(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

QString WebGenerationPane_Diagrams::subViewDisplayName()
{
    return text("_WebGenerationPane_DiagramsSubViewName");
}

QStringList WebGenerationPane_Diagrams::chartTitles() const
{
    QStringList titles;
    ManagedObjectContext* context = managedObjectContext();
    // No context gives an empty list, which contentDidLoad shows as the "no charts" row.
    if (!context)
        return titles;
    FetchRequest request(QStringLiteral("SavedChart"));
    for (ManagedObject* chart : context->executeFetchRequest(request)) {
        const QString title = chart->value(QStringLiteral("title")).toString();
        titles.append(title.isEmpty() ? PublishingSupport::localized(QStringLiteral("_WebGenerationPane_UntitledChart")) : title);
    }
    // Sorted after untitled charts got their substitute name, so they stand in the list under that
    // name.
    titles.sort(Qt::CaseInsensitive);
    return titles;
}

void WebGenerationPane_Diagrams::contentDidLoad()
{
    WebGenerationPane_SubView::contentDidLoad();
    // Filled once, when the content loads; charts saved later do not enter a list that is already
    // showing.
    if (auto* list = contentView() ? contentView()->findChild<QListWidget*>(QStringLiteral("chartsView")) : nullptr) {
        list->clear();
        const QStringList titles = chartTitles();
        list->addItems(titles);
        // The notice is an ordinary row, so one row in the list does not prove that there is one
        // chart.
        if (titles.isEmpty())
            list->addItem(PublishingSupport::localized(QStringLiteral("_WebGenerationPane_NoCharts")));
    }
}

WebGenerationPane_Other::WebGenerationPane_Other(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

QString WebGenerationPane_Other::subViewDisplayName()
{
    return text("_WebGenerationPane_OtherSubViewName");
}

WebGenerationPane_BottomBar::WebGenerationPane_BottomBar(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

QVariant WebGenerationPane_BottomBar::defaultValueForKeyOfClass(const QString& key)
{
    // Equal heights in the minimum and maximum size fix the bar at 131, while its width may grow
    // from 500 practically without limit.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(500, 131));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), 131));
    return WebGenerationPane_SubView::defaultValueForKeyOfClass(key);
}

QObject* WebGenerationPane_BottomBar::exportToHardDisk()
{
    WebGenerationPane* pane = webGenerationPane();
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    // Repeats the button's theme condition, as this method can also be reached without the button;
    // null means that no sheet opened.
    if (!pane || !pane->hasTheme() || !window)
        return nullptr;
    auto* dialog = new HardDiskWebGenerationExportDialog(pane);
    // A dialog that could not open is deleted here, so the caller never receives one that is not
    // showing.
    if (!dialog->openAsSheetModalForWindow(window)) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

bool WebGenerationPane_BottomBar::preview()
{
    WebGenerationPane* pane = webGenerationPane();
    PathPaneContainerController* controller = pane ? pane->pathPaneContainerController() : nullptr;
    // The class is looked up before a description is made, so a preview that cannot open changes
    // nothing.
    if (!pane || !controller || !pane->hasTheme() || !FunctionPaneClass::classNamed(WebGenerationPane::PreviewPaneClassName))
        return false;
    pane->saveWebSiteProperties();
    // The new pane receives the translated map with "Layout" and "Theme", not this pane's own
    // keys.
    auto description = FunctionPaneDescription::create(WebGenerationPane::PreviewPaneClassName, managedObjectContext());
    // A copy as it is now: later edits in this pane leave the open preview alone.
    description->localFunctionPaneAttributes().insert(QStringLiteral("webSiteProperties"), pane->webGenerationProperties());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
    return true;
}

void WebGenerationPane_BottomBar::contentDidLoad()
{
    WebGenerationPane_SubView::contentDidLoad();
    QWidget* content = contentView();
    if (!content)
        return;
    // Either button may be absent from the form; each later use tests its pointer.
    m_exportButton = content->findChild<QPushButton*>(QStringLiteral("exportButton"));
    m_previewButton = content->findChild<QPushButton*>(QStringLiteral("previewButton"));
    if (m_exportButton)
        connect(m_exportButton, &QPushButton::clicked, this, [this] { exportToHardDisk(); });
    if (m_previewButton)
        connect(m_previewButton, &QPushButton::clicked, this, [this] { preview(); });
    if (WebGenerationPane* pane = webGenerationPane())
        connect(pane, &WebGenerationPane::webSitePropertyChanged, this, [this](const QString& key) {
            // Typing a title or description also sends this signal but cannot change the theme, so
            // other keys are passed over. The two literals must stay equal to kThemePath and
            // kLayoutID.
            if (key == QLatin1String("themePath") || key == QLatin1String("layoutID"))
                updateButtons();
        });
    // The signal reports changes only, so the buttons' first state is set here.
    updateButtons();
}

void WebGenerationPane_BottomBar::updateButtons()
{
    WebGenerationPane* pane = webGenerationPane();
    const bool hasTheme = pane && pane->hasTheme();
    if (m_exportButton)
        m_exportButton->setEnabled(hasTheme);
    // Preview needs the registered preview class as well as a theme, the same conditions that
    // preview() checks.
    if (m_previewButton)
        m_previewButton->setEnabled(hasTheme && FunctionPaneClass::classNamed(WebGenerationPane::PreviewPaneClassName));
}

WebGenerationPane_BottomBarBackgroundView::WebGenerationPane_BottomBarBackgroundView(QWidget* parent) : QWidget(parent)
{
}

void WebGenerationPane_BottomBarBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A QRectF on purpose of the arithmetic below: its right() is left plus width, where QRect's
    // is one less. At a width of 500 the right strip covers 496 to 500.
    const QRectF bounds = rect();
    // Runs upwards, from light grey at the bottom to darker grey at the top; the shadows are
    // painted over it and so have to follow.
    QLinearGradient grey(bounds.bottomLeft(), bounds.topLeft());
    grey.setColorAt(0, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    grey.setColorAt(1, QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    painter.fillRect(bounds, grey);
    // Black fading from 30 percent to nothing over the top 10 units; the filled strip is as high
    // as the gradient is long.
    QLinearGradient shadow(bounds.topLeft(), bounds.topLeft() + QPointF(0, 10));
    shadow.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.3f));
    shadow.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(QRectF(bounds.left(), bounds.top(), bounds.width(), 10), shadow);
    QLinearGradient left(bounds.topLeft(), bounds.topLeft() + QPointF(4, 0));
    left.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.1f));
    left.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(QRectF(bounds.left(), bounds.top(), 4, bounds.height()), left);
    // Starts at the right edge and runs inwards, the mirror image of the left shadow, so both
    // sides are darkest at the border.
    QLinearGradient right(bounds.topRight(), bounds.topRight() - QPointF(4, 0));
    right.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.1f));
    right.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(QRectF(bounds.right() - 4, bounds.top(), 4, bounds.height()), right);
}
