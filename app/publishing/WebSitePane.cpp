/*
 * Lets the user choose theme, language, charts and other options for a web site, keeps the options
 * as one settings map per document and hands them to a follow-up pane. nibDidLoad fixes the
 * document's key, fills the lists and binds the controls to m_webSiteProperties. The button stays
 * disabled until a theme is selected and the follow-up class is found; openSavePane then stores
 * the map and appends the next pane with a copy that also carries the checked charts. The
 * destructor stores the map once more.
 */
#include "publishing/WebSitePane.h"

#include "publishing/PublishingSupport.h"

#include "panes/AppImages.h"
#include "panes/ButtonBar.h"
#include "panes/UIBindingsController.h"

#include "website/classic/WebSiteExport.h"
#include "foundation/StringTables.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QComboBox>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

const QString WebSitePane::WebSiteDescriptionKey = QStringLiteral("webSiteDescription");
const QString WebSitePane::FollowUpPaneClassNameKey = QStringLiteral("followUpPaneClassName");

namespace {

const QString kProperties = QStringLiteral("webSiteProperties");
const QString kThemePath = QStringLiteral("themePath");
const QString kLocalization = QStringLiteral("localization");
const QString kShowPersonCharts = QStringLiteral("showPersonCharts");

QImage iconImage(const QString& name)
{
    const QIcon icon = AppImages::iconNamed(name);
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

QIcon listIcon(const QImage& image)
{
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

WebSitePane::WebSitePane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description)
{
}

// The saving is done here because once the base destructor runs, this class's members and its
// override of globalKeyForKey are gone.
WebSitePane::~WebSitePane()
{
    // Choices made after Next are kept too.
    if (m_hasPropertiesController)
        setValue(m_webSiteProperties, kProperties);
}

QString WebSitePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    const QString key = description ? description->localFunctionPaneAttributes().value(QStringLiteral("nameForPathPane")).toString()
                                    : QString();
    return PublishingSupport::localized(key.isEmpty() ? QStringLiteral("_WebSitePaneName") : key);
}

QImage WebSitePane::displayIconWithDescription(const FunctionPaneDescription* description)
{
    const QVariant icon = description ? description->localFunctionPaneAttributes().value(QStringLiteral("iconForPathPane"))
                                      : QVariant();
    if (icon.canConvert<QImage>() && !icon.value<QImage>().isNull())
        return icon.value<QImage>();
    // A non-empty name decides the result: if no icon is found for it, the image is null and the
    // default below is not tried.
    if (icon.typeId() == QMetaType::QString && !icon.toString().isEmpty())
        return iconImage(icon.toString());
    return iconImage(QStringLiteral("MediaAddURLIcon.png"));
}

QString WebSitePane::globalKeyForKey(const QString& key) const
{
    // With file name "A", preferences name "P" and key "title" this gives "A_P_title", and without
    // a file name "P_title". The arguments are filled in together, so a "%1" inside a file name is
    // left as it is.
    if (!m_documentFileName.isEmpty())
        return QStringLiteral("%1_%2_%3").arg(m_documentFileName, nameForSavingPreferences(), key);
    return QStringLiteral("%1_%2").arg(nameForSavingPreferences(), key);
}

QVariant WebSitePane::classDefaultValueForKey(const QString& key) const
{
    // An empty map, so that valueForKey gives just what was stored; nibDidLoad adds the defaults
    // entry by entry.
    if (key == kProperties)
        return QVariantMap();
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

// Used only for entries the stored map lacks. The title is translated at the time of the call, and
// showPersonCharts is a menu number, where 1 means every person.
QVariantMap WebSitePane::defaultWebSiteProperties()
{
    return {
        {QStringLiteral("title"), PublishingSupport::localized(QStringLiteral("_WebSitePane_Properties_DefaultTitle"))},
        {QStringLiteral("showCreationDate"), true},
        {QStringLiteral("exportGraphicsViews"), true},
        {QStringLiteral("exportGedcomFile"), false},
        {QStringLiteral("hideLivingPersonDetails"), true},
        {QStringLiteral("exportMedia"), true},
        {kShowPersonCharts, 1},
        {QStringLiteral("showKinshipReports"), true},
        {QStringLiteral("showAdvertisment"), true},
        {QStringLiteral("showHistory"), true},
    };
}

// The menu items carry positions in this list, but the settings keep the code itself, so
// reordering the list does not spoil a saved choice.
QStringList WebSitePane::applicationLocalizations()
{
    return {QStringLiteral("en"), QStringLiteral("de")};
}

void WebSitePane::nibDidLoad()
{
    // Before the base loads: every setting read from here on uses the document's own key.
    m_documentFileName = PublishingSupport::documentFileName(this);
    // Values cached earlier may have been looked up under the key without the file name.
    clearLocalPreferencesCache();
    BaseFunctionPaneController::nibDidLoad();

    QWidget* view = contentView();
    PublishingSupport::localizeWidgetTree(view);
    m_themesView = outlet<QListWidget>(QStringLiteral("themesView"));
    m_chartsView = outlet<QListWidget>(QStringLiteral("chartsView"));
    m_languagesButton = outlet<QComboBox>(QStringLiteral("languagesButton"));

    QVariantMap stored = valueForKey(kProperties).toMap();
    loadThemes();
    loadCharts();
    loadLanguages();

    if (view) {
        const QVariantMap defaults = defaultWebSiteProperties();
        // Only missing keys are filled in: a stored showHistory of false stays false, while a map
        // holding nothing else gains the other nine entries.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            if (!stored.contains(it.key()))
                stored.insert(it.key(), it.value());
        m_webSiteProperties = stored;
        // From here on the destructor and openSavePane may write the map back. Without this flag,
        // a pane whose view never loaded would replace the stored settings with an empty map.
        m_hasPropertiesController = true;

        m_bindings = new UIBindingsController(view, this);
        m_bindings->setContentAccess(
            [this](const QString& key) -> QVariant {
                const QVariant value = m_webSiteProperties.value(key);
                // The menu has none, every person and bookmarked persons; other numbers mean none.
                if (key == kShowPersonCharts) {
                    // A stored 3 is shown as 0, but reading does not alter it in the map.
                    const int n = value.toInt();
                    return (n == 1 || n == 2) ? n : 0;
                }
                return value;
            },
            [this](const QVariant& value, const QString& key) { m_webSiteProperties.insert(key, value); });
        m_bindings->bindDynamicProperties();
    }
    // The first theme was selected before loadThemes connected its signal, so the button has to be
    // brought up to date here.
    updateSaveButton();
}

void WebSitePane::loadThemes()
{
    m_themes.clear();
    // Sorted by folder name: the file system gives no stable order.
    for (const QString& path : WebSiteExport::availableThemePaths())
        m_themes.emplace_back(path);
    if (!m_themesView)
        return;
    m_themesView->clear();
    // Read from the settings, since m_webSiteProperties is still empty at this point of
    // nibDidLoad. A saved theme that no longer exists matches no row and falls through to the
    // first one.
    const QString saved = valueForKey(kProperties).toMap().value(kThemePath).toString();
    for (const WebSiteTheme& theme : m_themes) {
        auto* item = new QListWidgetItem(listIcon(theme.thumbnail()), theme.localizedNameForTableView(), m_themesView);
        // The row carries its path, which selectedThemePath reads back, so nothing depends on row
        // numbers matching m_themes.
        item->setData(Qt::UserRole, theme.path());
        if (theme.path() == saved)
            m_themesView->setCurrentItem(item);
    }
    // The list never stands without a choice while it has themes: the first one serves until the
    // user picks another, so Next works on a first visit too.
    if (m_themesView->selectedItems().isEmpty() && m_themesView->count() > 0)
        m_themesView->setCurrentRow(0);
    connect(m_themesView, &QListWidget::itemSelectionChanged, this, &WebSitePane::updateSaveButton);
}

void WebSitePane::loadCharts()
{
    // New entries start out active, and the check marks are not part of the stored settings, so
    // each load begins with all charts checked.
    m_charts.clear();
    if (ManagedObjectContext* context = managedObjectContext())
        for (ManagedObject* chart : context->executeFetchRequest(FetchRequest(QStringLiteral("SavedChart"))))
            m_charts.emplace_back(chart);
    if (!m_chartsView)
        return;
    m_chartsView->clear();
    for (size_t i = 0; i < m_charts.size(); ++i) {
        const WebSiteChart& chart = m_charts[i];
        auto* item = new QListWidgetItem(listIcon(chart.thumbnail()), chart.localizedNameForTableView(), m_chartsView);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chart.active() ? Qt::Checked : Qt::Unchecked);
        // The position in m_charts, by which the handler below finds the chart again; m_charts
        // must not be reordered while the list shows it.
        item->setData(Qt::UserRole, qulonglong(i));
    }
    // Connected only after the list is filled. The calls above already report changes before a row
    // has its position, and a missing position reads as 0, so the first chart would be switched
    // off by mistake.
    connect(m_chartsView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto index = size_t(item->data(Qt::UserRole).toULongLong());
        if (index < m_charts.size())
            m_charts[index].setActive(item->checkState() == Qt::Checked);
    });
}

void WebSitePane::loadLanguages()
{
    if (!m_languagesButton)
        return;
    m_languagesButton->clear();
    const QStringList localizations = applicationLocalizations();
    for (int i = 0; i < localizations.size(); ++i)
        m_languagesButton->addItem(PublishingSupport::localized(QStringLiteral("_LocalizationName_") + localizations[i]), i);
    const QVariantMap stored = valueForKey(kProperties).toMap();
    // A saved language the application no longer has selects nothing.
    const QString wanted = stored.contains(kLocalization) ? stored.value(kLocalization).toString()
                                                          : StringTables::currentLanguage();
    // With "en" and "de", a saved "de" gives index 1 and an unknown code gives -1, which clears
    // the selection; openSavePane then leaves the saved code alone.
    m_languagesButton->setCurrentIndex(int(localizations.indexOf(wanted)));
}

void WebSitePane::contentViewDidAddToSuperView()
{
    BaseFunctionPaneController::contentViewDidAddToSuperView();
    QWidget* view = contentView();
    QScrollArea* scroll = scrollContainerView();
    if (!view || !scroll)
        return;
    // The view fills the viewport less 16 but never goes below its minimum: with a minimum of 500,
    // a viewport of 600 gives 584, and one of 400 gives 500, which then scrolls sideways.
    const int width = std::max(view->minimumSizeHint().width(), scroll->viewport()->width() - 16);
    view->resize(width, std::max(view->height(), view->minimumSizeHint().height()));
    view->move(0, 0);
    scroll->horizontalScrollBar()->setValue(0);
    scroll->verticalScrollBar()->setValue(0);
}

void WebSitePane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseFunctionPaneController::populateBottomButtonBar(bar);
    if (!bar)
        return;
    auto* button = new QPushButton(PublishingSupport::localized(QStringLiteral("_WebSitePane_NextButton")));
    button->setObjectName(QStringLiteral("saveButton"));
    button->setFixedSize(150, 24);
    QFont font = button->font();
    font.setPixelSize(13);
    button->setFont(font);
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, &WebSitePane::openSavePane);
    bar->addView(button, false, true);
    m_saveButton = button;
    // The button and the theme list are created in separate calls; updating in both places gives
    // the right state whichever comes last.
    updateSaveButton();
}

void WebSitePane::setWebSitePropertyValue(const QVariant& value, const QString& key)
{
    // Stored before the notification, so that a control reading through the accessor set in
    // nibDidLoad gets the new value.
    m_webSiteProperties.insert(key, value);
    if (m_bindings)
        m_bindings->contentValueChanged(key);
}

// Empty when there is no list or no selection; callers take that as no theme chosen.
QString WebSitePane::selectedThemePath() const
{
    if (!m_themesView)
        return {};
    const QList<QListWidgetItem*> selected = m_themesView->selectedItems();
    return selected.isEmpty() ? QString() : selected.constFirst()->data(Qt::UserRole).toString();
}

void WebSitePane::updateSaveButton()
{
    if (!m_saveButton)
        return;
    const QString followUp = functionPaneDescription()->localFunctionPaneAttributes().value(FollowUpPaneClassNameKey).toString();
    // Without a theme there is no site to make; without the target's class nowhere to go.
    m_saveButton->setEnabled(!selectedThemePath().isEmpty() && FunctionPaneClass::classNamed(followUp) != nullptr);
}

void WebSitePane::openSavePane()
{
    const QString themePath = selectedThemePath();
    const QVariantMap attributes = functionPaneDescription()->localFunctionPaneAttributes();
    const QString followUp = attributes.value(FollowUpPaneClassNameKey).toString();
    // The conditions that enable the button are tested again before anything is stored, so a call
    // that fails them changes nothing.
    if (themePath.isEmpty() || !FunctionPaneClass::classNamed(followUp))
        return;
    // A line edit reports its text as finished when it loses the focus, so this must come before
    // the map is copied and stored below.
    if (m_bindings) // a field still being edited
        if (QWidget* focus = contentView() ? contentView()->focusWidget() : nullptr)
            focus->clearFocus();

    if (m_hasPropertiesController)
        m_webSiteProperties.insert(kThemePath, themePath);
    const QStringList localizations = applicationLocalizations();
    const int tag = m_languagesButton ? m_languagesButton->currentData().toInt() : -1;
    // The index has to be tested as well as the tag: with nothing selected the item data is
    // invalid and converts to 0, which would pass for the first language.
    if (m_languagesButton && m_languagesButton->currentIndex() >= 0 && tag >= 0 && tag < localizations.size())
        m_webSiteProperties.insert(kLocalization, localizations[tag]);

    // The next pane gets a copy, taken after theme and language are in. The charts are added to
    // the copy alone and so stay out of the stored settings.
    QVariantMap description = m_webSiteProperties;
    if (m_hasPropertiesController) {
        setValue(m_webSiteProperties, kProperties);
        QVariantList charts;
        for (const WebSiteChart& chart : m_charts)
            if (chart.active() && chart.savedChart())
                charts.append(chart.savedChart()->variant());
        description.insert(QStringLiteral("graphicsViewsToExport"), charts);
    }

    FunctionPaneDescriptionPtr next = FunctionPaneDescription::create(followUp, managedObjectContext());
    // Passed straight from this pane's attributes to the next pane's, outside the site
    // description; an entry missing here stays missing there.
    for (const char* key : {"loginName", "loginPassword", "treeName"}) {
        const QString k = QString::fromLatin1(key);
        if (attributes.contains(k))
            next->localFunctionPaneAttributes().insert(k, attributes.value(k));
    }
    next->localFunctionPaneAttributes().insert(WebSiteDescriptionKey, description);
    // Without a container no pane opens, though the settings have been stored by then.
    if (PathPaneContainerController* controller = pathPaneContainerController())
        controller->appendFunctionPaneWithFunctionPaneDescription(next);
}
