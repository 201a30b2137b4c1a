/*
 * Lets the user pick a layout's theme and a preset or own colours for it, and keeps those choices
 * in the pane's dictionary. Loading the form fills the outline and selects a row. From there
 * control runs one way: the outline selection sets the current theme and layout, that refills the
 * preset list, the chosen preset decides the values, and the inspector builds one row per colour.
 * An edit travels back from colour well to row to inspector to this class, which stores it as the
 * theme's custom values, after a question if a ready-made preset was active. Preset choice and
 * custom values are kept separately for each pair of theme and layout.
 */
#include "publishing/WebGenerationPane_Themes.h"

#include "publishing/PublishingSupport.h"

#include "VTColorsHelper.h"
#include "foundation/StringTables.h"
#include "website/WebSiteGeneration.h"
#include "foundation/DisplayText.h"

#include <QColorDialog>
#include <QHeaderView>
#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QResizeEvent>

// Stored in place of a preset's ID when the user's own values apply; the values themselves lie
// under customValuesKey.
const QString WebGenerationPane_Themes::CustomPresetID = QStringLiteral("Custom");

namespace {

const QString kLayoutID = QStringLiteral("layoutID");
const QString kThemePath = QStringLiteral("themePath");
// The "Type" of the theme parameters that get an editor and are converted between string and
// QColor.
const QString kColor = QStringLiteral("Color");
constexpr int kItemRole = Qt::UserRole + 1; // the layout or theme dictionary
constexpr int kLayoutRowHeight = 20;
// As high as the outline's 96x64 icons, so a preview fills its row.
constexpr int kThemeRowHeight = 64;

// One provider for the whole process, created on first use. While it is empty, the layouts come
// from WebSiteGeneration.
WebGenerationPane_Themes::LayoutsProvider& layoutsProvider()
{
    static WebGenerationPane_Themes::LayoutsProvider provider;
    return provider;
}

// A folder name inside a settings key: "/" joins names, "." separates key paths and "_" the key's parts.
QString encodedKeyPart(const QString& name)
{
    QString result;
    for (const QChar c : name) {
        if (c == QLatin1Char('%') || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('/'))
            result += QStringLiteral("%%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0')).toUpper();
        else
            result += c;
    }
    return result;
}

// The path ["Blue", "Dark.v2"] with layout "list_1" gives "Blue/Dark%2Ev2_list%5F1". The only bare
// "_" is the one between path and layout, so two different pairs cannot run together into one key.
// Stored settings are found by this text: changing the encoding would orphan them.
QString themeKeyText(const QStringList& themePath, const QString& layoutID)
{
    QStringList parts;
    for (const QString& name : themePath)
        parts.append(encodedKeyPart(name));
    return parts.join(QLatin1Char('/')) + QLatin1Char('_') + encodedKeyPart(layoutID);
}

// Gives a null icon for an empty path or an unreadable image, which leaves the thumbnail cell
// blank.
QIcon previewIcon(const QString& path)
{
    if (path.isEmpty())
        return {};
    QImageReader reader(path);
    // Applies the orientation noted in the image's metadata, which the reader otherwise ignores.
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so the reader can deliver the image already scaled. A
    // 600x600 picture is fitted to 128x128, which ratio 2 then shows as 64x64. If the format
    // cannot tell its size, the image is read at full size.
    const QSize size = reader.size();
    // Twice the row's height: sharp at device pixel ratio 2.
    if (size.isValid())
        reader.setScaledSize(size.scaled(QSize(192, 128), Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

} // namespace

WebGenerationPane_Themes::WebGenerationPane_Themes(FunctionPaneContainerView* containerView)
    : WebGenerationPane_SubView(containerView)
{
}

// The question box is a child of the window, not of this object, so it would stay open after the
// pane's part is gone.
WebGenerationPane_Themes::~WebGenerationPane_Themes()
{
    if (m_overwriteQuestion)
        m_overwriteQuestion->deleteLater();
}

QString WebGenerationPane_Themes::subViewDisplayName()
{
    return PublishingSupport::localized(QStringLiteral("_WebGenerationPane_ThemesSubViewName"));
}

// The provider is read once, in contentDidLoad, so it has to be set before the form loads; later
// changes do not reach an outline that is already built.
void WebGenerationPane_Themes::setLayoutsProviderForTesting(LayoutsProvider provider)
{
    layoutsProvider() = std::move(provider);
}

// The first layout with this ID wins; an unknown ID gives an empty map.
QVariantMap WebGenerationPane_Themes::layoutForID(const QString& identifier) const
{
    for (const QVariant& layout : m_availableLayouts)
        if (layout.toMap().value(QStringLiteral("ID")).toString() == identifier)
            return layout.toMap();
    return {};
}

// Folder names and their order must match exactly. An empty map means that the layout has no such
// theme.
QVariantMap WebGenerationPane_Themes::themeForPath(const QStringList& path, const QVariantMap& layout)
{
    for (const QVariant& theme : layout.value(QStringLiteral("Themes")).toList())
        if (theme.toMap().value(QStringLiteral("Path")).toStringList() == path)
            return theme.toMap();
    return {};
}

QString WebGenerationPane_Themes::presetKey(const QStringList& themePath, const QString& layoutID)
{
    return QStringLiteral("selectedPresetID_") + themeKeyText(themePath, layoutID);
}

QString WebGenerationPane_Themes::customValuesKey(const QStringList& themePath, const QString& layoutID)
{
    return QStringLiteral("customPresetValues_") + themeKeyText(themePath, layoutID);
}

// Empty when no theme is selected or nothing was stored for this theme and layout yet. Callers
// compare the result with CustomPresetID, so empty counts as "not custom".
QString WebGenerationPane_Themes::storedPresetID() const
{
    WebGenerationPane* pane = webGenerationPane();
    if (!pane || m_selectedTheme.isEmpty())
        return {};
    return pane->webSiteProperties()
        .value(presetKey(m_selectedTheme.value(QStringLiteral("Path")).toStringList(),
                         m_selectedLayout.value(QStringLiteral("ID")).toString()))
        .toString();
}

// Without a pane the value is dropped silently.
void WebGenerationPane_Themes::storeWebSiteProperty(const QVariant& value, const QString& key)
{
    if (WebGenerationPane* pane = webGenerationPane())
        pane->setWebSiteProperty(value, key);
}

QVariantMap WebGenerationPane_Themes::customPresetValuesForLayoutAndTheme() const
{
    WebGenerationPane* pane = webGenerationPane();
    if (!pane || m_selectedTheme.isEmpty())
        return {};
    return pane->webSiteProperties()
        .value(customValuesKey(m_selectedTheme.value(QStringLiteral("Path")).toStringList(),
                               m_selectedLayout.value(QStringLiteral("ID")).toString()))
        .toMap();
}

// The theme's own parameter list decides which keys appear: each gets the value from the preset or
// the custom values, else its "DefaultValue". With parameters "back" and "link" and a preset that
// names only "link", "back" comes from the default, and a preset key the theme does not declare is
// left out. The inspector takes colours as strings, the generator as QColor.
QVariantMap WebGenerationPane_Themes::themePropertiesReplacingValuesForWebGeneration(bool forGeneration) const
{
    QVariantMap result;
    if (m_selectedTheme.isEmpty())
        return result;
    // An empty m_selectedPreset stands for the custom entry, so the values then come from the
    // pane's dictionary.
    const QVariantMap source = !m_selectedPreset.isEmpty() ? m_selectedPreset.value(QStringLiteral("Parameters")).toMap()
                                                           : customPresetValuesForLayoutAndTheme();
    const QVariantMap parameters = m_selectedTheme.value(QStringLiteral("Parameters")).toMap();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QVariantMap description = it.value().toMap();
        const QVariant defaultValue = description.value(QStringLiteral("DefaultValue"));
        QVariant value = source.contains(it.key()) ? source.value(it.key()) : defaultValue;
        if (forGeneration && description.value(QStringLiteral("Type")).toString() == kColor) {
            QColor color = VTColorsHelper::plattformColorFromString(value.toString());
            // A stored string that does not parse as a colour falls back to the theme's default
            // instead of reaching the generator as an invalid colour.
            if (!color.isValid())
                color = VTColorsHelper::plattformColorFromString(defaultValue.toString());
            value = color;
        }
        result.insert(it.key(), value);
    }
    return result;
}

// The order matters: the delegate and the popup connection are in place before the outline is
// built, and the outline before a theme is selected, because selecting a row runs the whole chain
// down to the inspector rows.
void WebGenerationPane_Themes::contentDidLoad()
{
    WebGenerationPane_SubView::contentDidLoad();
    QWidget* content = contentView();
    if (!content)
        return;
    m_layoutsOutlineView = content->findChild<QTreeView*>(QStringLiteral("layoutsOutlineView"));
    m_presetsPopUpButton = content->findChild<QComboBox*>(QStringLiteral("presetsPopUpButton"));
    m_inspectorView = content->findChild<WebGenerationPane_ThemePropertiesInspectorView*>(QStringLiteral("inspectorView"));
    if (m_inspectorView)
        m_inspectorView->setDelegate(this);
    if (m_presetsPopUpButton)
        connect(m_presetsPopUpButton, &QComboBox::activated, this, [this] { presetPopUpDidChange(); });

    m_availableLayouts = layoutsProvider() ? layoutsProvider()() : WebSiteGeneration::availableLayouts();
    buildOutline();

    // The stored choice, else the first theme of the first layout.
    WebGenerationPane* pane = webGenerationPane();
    const QVariantMap properties = pane ? pane->webSiteProperties() : QVariantMap();
    // A stored theme that is no longer among the layouts makes this fail. The fallback selection
    // then goes through outlineViewSelectionDidChange and replaces the stored choice.
    if (!selectTheme(properties.value(kLayoutID).toString(), properties.value(kThemePath).toStringList())) {
        for (const QVariant& layout : std::as_const(m_availableLayouts)) {
            const QVariantList themes = layout.toMap().value(QStringLiteral("Themes")).toList();
            if (!themes.isEmpty()) {
                selectTheme(layout.toMap().value(QStringLiteral("ID")).toString(),
                            themes.constFirst().toMap().value(QStringLiteral("Path")).toStringList());
                break;
            }
        }
    }
    // outlineViewSelectionDidChange enables the popup again once a theme is chosen.
    if (m_selectedTheme.isEmpty() && m_presetsPopUpButton)
        m_presetsPopUpButton->setEnabled(false);
}

void WebGenerationPane_Themes::buildOutline()
{
    if (!m_layoutsOutlineView)
        return;
    auto* model = new QStandardItemModel(this);
    model->setHorizontalHeaderLabels({PublishingSupport::localized(QStringLiteral("_WebGenerationPane_ThumbColumn")),
                                      PublishingSupport::localized(QStringLiteral("_WebGenerationPane_NameColumn"))});
    // Both columns of a row carry the same dictionary, so it can be read from either cell. The
    // themes hang below the first column's item because a tree view shows children of column 0
    // only.
    for (const QVariant& entry : std::as_const(m_availableLayouts)) {
        const QVariantMap layout = entry.toMap();
        auto* thumb = new QStandardItem;
        auto* name = new QStandardItem(layout.value(QStringLiteral("Title")).toString());
        for (QStandardItem* item : {thumb, name}) {
            // Group rows: a heading, never a choice.
            item->setFlags(Qt::ItemIsEnabled);
            item->setData(layout, kItemRole);
            item->setSizeHint(QSize(-1, kLayoutRowHeight));
        }
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        for (const QVariant& themeEntry : layout.value(QStringLiteral("Themes")).toList()) {
            const QVariantMap theme = themeEntry.toMap();
            auto* themeThumb = new QStandardItem;
            themeThumb->setIcon(previewIcon(theme.value(QStringLiteral("PreviewImagePath")).toString()));
            auto* themeName = new QStandardItem(theme.value(QStringLiteral("Title")).toString());
            for (QStandardItem* item : {themeThumb, themeName}) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                item->setData(theme, kItemRole);
                item->setSizeHint(QSize(-1, kThemeRowHeight));
            }
            thumb->appendRow({themeThumb, themeName});
        }
        model->appendRow({thumb, name});
    }
    // The old model is deleted only when control returns to the event loop, by which time the view
    // already uses the new one.
    if (m_model)
        m_model->deleteLater();
    m_model = model;
    m_layoutsOutlineView->setModel(model);
    m_layoutsOutlineView->setIconSize(QSize(96, 64));
    m_layoutsOutlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_layoutsOutlineView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_layoutsOutlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_layoutsOutlineView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_layoutsOutlineView->header()->setStretchLastSection(true);
    m_layoutsOutlineView->expandAll();
    // setModel gives the view a new selection model, so this connection has to come after it; one
    // made earlier would listen to the old selection.
    connect(m_layoutsOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
}

// Returns false without side effects when the pair is not in the outline or the path is empty.
// Otherwise it only changes the view's selection; theme, layout and stored settings follow through
// the selectionChanged signal, which does not fire if that row was selected already.
bool WebGenerationPane_Themes::selectTheme(const QString& layoutID, const QStringList& themePath)
{
    if (!m_model || !m_layoutsOutlineView || themePath.isEmpty())
        return false;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        QStandardItem* layoutItem = m_model->item(row, 0);
        if (layoutItem->data(kItemRole).toMap().value(QStringLiteral("ID")).toString() != layoutID)
            continue;
        for (int child = 0; child < layoutItem->rowCount(); ++child) {
            QStandardItem* themeItem = layoutItem->child(child, 0);
            if (themeItem->data(kItemRole).toMap().value(QStringLiteral("Path")).toStringList() != themePath)
                continue;
            const QModelIndex index = themeItem->index();
            // The whole row is selected because selectedRows, used by the handler, reports only
            // rows with every column selected.
            m_layoutsOutlineView->selectionModel()->select(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_layoutsOutlineView->setCurrentIndex(index);
            m_layoutsOutlineView->scrollTo(index);
            return true;
        }
    }
    return false;
}

// An empty selection or a layout heading, which has no parent, changes nothing: the last theme
// stays current.
void WebGenerationPane_Themes::outlineViewSelectionDidChange()
{
    const QModelIndexList rows = m_layoutsOutlineView->selectionModel()->selectedRows(0);
    if (rows.isEmpty() || !rows.constFirst().parent().isValid())
        return;
    const QModelIndex index = rows.constFirst();
    // Both are set before anything is stored, since the preset and custom value keys are built
    // from them.
    m_selectedTheme = index.data(kItemRole).toMap();
    m_selectedLayout = index.parent().data(kItemRole).toMap();
    storeWebSiteProperty(m_selectedLayout.value(QStringLiteral("ID")), kLayoutID);
    storeWebSiteProperty(m_selectedTheme.value(QStringLiteral("Path")).toStringList(), kThemePath);
    if (m_presetsPopUpButton)
        m_presetsPopUpButton->setEnabled(true);
    updatePresetsPopup();
    // Sent last, so that receivers find the theme, its settings and the preset list already
    // updated.
    Q_EMIT themeSelectionChanged();
}

// Refills the list for the current theme and picks the entry to show: the stored preset, else the
// custom entry if that was stored, else the first preset. It ends in presetPopUpDidChange, so a
// theme opened for the first time gets its first preset's ID stored.
void WebGenerationPane_Themes::updatePresetsPopup()
{
    if (m_selectedTheme.isEmpty() || m_selectedLayout.isEmpty() || !m_presetsPopUpButton)
        return;
    const QVariantList presets = m_selectedTheme.value(QStringLiteral("Presets")).toList();
    const QSignalBlocker blocker(m_presetsPopUpButton);
    m_presetsPopUpButton->clear();
    // Presets come first, so a preset's position in the theme is also its index in the popup.
    // Three presets take 0 to 2, the separator 3 and the custom entry 4.
    for (int i = 0; i < presets.size(); ++i)
        m_presetsPopUpButton->addItem(presets.at(i).toMap().value(QStringLiteral("Title")).toString(), presets.at(i));
    m_presetsPopUpButton->insertSeparator(m_presetsPopUpButton->count());
    // Added without item data: the empty map read back from it is how presetPopUpDidChange
    // recognises the custom entry.
    m_presetsPopUpButton->addItem(PublishingSupport::localized(QStringLiteral("_WebGenerationPane_CustomPresetMenuItem")));
    const int customIndex = m_presetsPopUpButton->count() - 1;

    const QString stored = storedPresetID();
    int selected = -1;
    for (int i = 0; i < presets.size(); ++i)
        if (presets.at(i).toMap().value(QStringLiteral("ID")).toString() == stored)
            selected = i; // the last match
    if (selected < 0 && stored == CustomPresetID)
        selected = customIndex;
    if (selected < 0 && !presets.isEmpty())
        selected = 0;
    // A theme without presets: only its own colours are left.
    if (selected < 0)
        selected = customIndex;
    m_presetsPopUpButton->setCurrentIndex(selected);
    // The popup is connected through activated, which fires only for the user's choice, so a
    // selection made by code has to be passed on by hand.
    presetPopUpDidChange();
}

// Takes the popup's current entry as the preset, stores its ID for this theme and layout, and
// rebuilds the inspector rows from its values.
void WebGenerationPane_Themes::presetPopUpDidChange()
{
    if (!m_presetsPopUpButton || m_selectedTheme.isEmpty())
        return;
    m_selectedPreset = m_presetsPopUpButton->currentData().toMap();
    const QStringList path = m_selectedTheme.value(QStringLiteral("Path")).toStringList();
    const QString layoutID = m_selectedLayout.value(QStringLiteral("ID")).toString();
    storeWebSiteProperty(m_selectedPreset.isEmpty() ? CustomPresetID : m_selectedPreset.value(QStringLiteral("ID")),
                         presetKey(path, layoutID));
    showParameterValues();
}

// Asks for the values in string form, the form the inspector keeps and converts itself.
void WebGenerationPane_Themes::showParameterValues()
{
    if (m_inspectorView)
        m_inspectorView->generateForPropertyValues(themePropertiesReplacingValuesForWebGeneration(false), m_selectedTheme);
}

// With the custom entry active the edit is stored at once. With a ready-made preset active it
// would replace custom values saved earlier, so the user is asked first, and nothing is stored
// until the answer.
void WebGenerationPane_Themes::inspectorChangedPropertyValue(const QString&)
{
    if (!m_inspectorView || m_selectedTheme.isEmpty())
        return;
    // A copy of the values at this moment; the answer to the question stores this copy, whatever
    // the rows show by then.
    const QVariantMap values = m_inspectorView->propertyValues();
    if (storedPresetID() == CustomPresetID) {
        shouldOverwriteCustomPresetAlertDidEnd(QMessageBox::AcceptRole, values);
        return;
    }
    if (m_overwriteQuestion)
        return; // one question at a time; the open one decides
    QWidget* window = contentView() ? contentView()->window() : nullptr;
    const QString question = PublishingSupport::localized(QStringLiteral("_WebGenerationPane_ShouldOverwriteCustomPresetInformative"));
    auto* box = new QMessageBox(QMessageBox::Question, question, question, QMessageBox::NoButton, window);
    box->setInformativeText(question);
    box->setWindowModality(Qt::WindowModal);
    box->setObjectName(QStringLiteral("shouldOverwriteCustomPresetAlert"));
    QPushButton* overwrite = box->addButton(
        PublishingSupport::localized(QStringLiteral("_WebGenerationPane_ShouldOverwriteCustomPresetOverwriteButton")),
        QMessageBox::AcceptRole);
    QPushButton* cancel =
        box->addButton(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")),
                       QMessageBox::RejectRole);
    box->setDefaultButton(overwrite);
    // Makes the Escape key count as a refusal, which puts the stored values back into the rows.
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box deletes itself when closed; this member lets the next edit see that a question is
    // still open, and the destructor remove it.
    m_overwriteQuestion = box;
    QPointer<WebGenerationPane_Themes> self(this);
    connect(box, &QMessageBox::finished, this, [self, box, overwrite, values] {
        if (self)
            self->shouldOverwriteCustomPresetAlertDidEnd(
                box->clickedButton() == overwrite ? QMessageBox::AcceptRole : QMessageBox::RejectRole, values);
    });
    box->open();
}

// Called directly with AcceptRole when no question is needed, otherwise with the role of the
// button clicked. The values are filed under the theme selected at the time of the call.
void WebGenerationPane_Themes::shouldOverwriteCustomPresetAlertDidEnd(int returnCode, const QVariantMap& values)
{
    if (m_selectedTheme.isEmpty())
        return;
    if (returnCode != QMessageBox::AcceptRole) {
        // Nothing stored: the rows go back to what is stored.
        showParameterValues();
        return;
    }
    const QStringList path = m_selectedTheme.value(QStringLiteral("Path")).toStringList();
    const QString layoutID = m_selectedLayout.value(QStringLiteral("ID")).toString();
    // The values go in before the preset ID changes: updatePresetsPopup rebuilds the rows from the
    // stored custom values and would otherwise show the previous ones.
    storeWebSiteProperty(values, customValuesKey(path, layoutID));
    // Only a change from a preset to custom refills the popup. If custom is active already, the
    // rows show the new value, and they are left alone while the user goes on editing.
    if (storedPresetID() != CustomPresetID) {
        storeWebSiteProperty(CustomPresetID, presetKey(path, layoutID));
        updatePresetsPopup();
    }
}

// Inspector -------------------------------------------------------------------------------------------

WebGenerationPane_ThemePropertiesInspectorView::WebGenerationPane_ThemePropertiesInspectorView(QWidget* parent)
    : QWidget(parent)
{
}

// The rows are child widgets and are destroyed later, by QWidget's destructor; they are
// disconnected here while the inspector is still whole.
WebGenerationPane_ThemePropertiesInspectorView::~WebGenerationPane_ThemePropertiesInspectorView()
{
    for (auto& view : m_views)
        if (view)
            view->unbindControls();
}

bool WebGenerationPane_ThemePropertiesInspectorView::isColorParameter(const QString& key) const
{
    return m_theme.value(QStringLiteral("Parameters")).toMap().value(key).toMap().value(QStringLiteral("Type")).toString()
        == kColor;
}

// Replaces all rows. The full set of values is kept, including those without an editor, so that
// parameters the user cannot edit here are not lost from it. Rows follow the map's order, which is
// sorted by key, not the order in the theme.
void WebGenerationPane_ThemePropertiesInspectorView::generateForPropertyValues(const QVariantMap& values, const QVariantMap& theme)
{
    m_propertyValues = values;
    m_theme = theme;
    for (auto& view : m_views) {
        if (!view)
            continue;
        // deleteLater acts only later, so the old row is unbound and hidden at once; otherwise a
        // late colour choice could write into the new theme's values.
        view->unbindControls();
        view->hide();
        view->deleteLater();
    }
    m_views.clear();
    const QVariantMap parameters = theme.value(QStringLiteral("Parameters")).toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariantMap description = parameters.value(it.key()).toMap();
        if (description.value(QStringLiteral("Type")).toString() != kColor)
            continue; // only colours have an editor
        auto* view = new WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView(
            it.key(), description.value(QStringLiteral("Title")).toString(), this);
        view->show();
        // A separate call because the constructor of the base class cannot reach the colour row's
        // override. It reads the colour through valueForKey, so m_propertyValues and m_theme must
        // be set by now.
        view->createAndBindControls();
        m_views.emplace_back(view);
    }
    // Keyboard order follows the rows.
    QWidget* previous = nullptr;
    for (auto& view : m_views) {
        // The cast holds because the loop above puts only colour rows into m_views.
        if (auto* well = static_cast<WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView*>(view.data())->colorWell()) {
            if (previous)
                QWidget::setTabOrder(previous, well);
            previous = well;
        }
    }
    boundsChanged();
}

// Colours are kept as strings and handed out as QColor; setValueForKey does the reverse.
QVariant WebGenerationPane_ThemePropertiesInspectorView::valueForKey(const QString& key) const
{
    const QVariant value = m_propertyValues.value(key);
    if (isColorParameter(key))
        return VTColorsHelper::plattformColorFromString(value.toString());
    return value;
}

void WebGenerationPane_ThemePropertiesInspectorView::setValueForKey(const QVariant& value, const QString& key)
{
    if (isColorParameter(key))
        m_propertyValues.insert(key, VTColorsHelper::stringFromPlattformColor(value.value<QColor>()));
    else
        m_propertyValues.insert(key, value);
    // The delegate is told after the insert, since it reads the complete set of values back from
    // here.
    if (m_delegate)
        m_delegate->inspectorChangedPropertyValue(key);
}

// Stacks the rows with 4 pixels around and between them. Two rows that ask for 32 pixels start at
// y 4 and 40, and the minimum height becomes 76.
void WebGenerationPane_ThemePropertiesInspectorView::boundsChanged()
{
    // Setting the minimum height can resize this widget, and resizeEvent calls back into here; the
    // flag stops that recursion.
    if (m_layingOut)
        return;
    m_layingOut = true;
    const int width = int(this->width());
    int y = 4;
    for (auto& view : m_views) {
        if (!view)
            continue;
        const int height = view->preferedHeightForWidth(width);
        view->setGeometry(4, y, width - 8, height);
        view->boundsDidChange();
        y += height + 4;
    }
    // Inside its scroll area the width follows the area; the height is ours.
    setMinimumHeight(y);
    m_layingOut = false;
}

void WebGenerationPane_ThemePropertiesInspectorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    boundsChanged();
}

WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView(
    const QString& key, const QString& title, WebGenerationPane_ThemePropertiesInspectorView* inspectorView)
    : QWidget(inspectorView), m_key(key), m_inspectorView(inspectorView)
{
    resize(100, 32);
    auto* label = new QLabel(this);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    // Titles come from theme files.
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(DisplayText::toolTip(title));
    // The label shows a shortened text, so the full title is kept in this property for cutting it
    // anew at each width and for the colour well's accessible name.
    label->setProperty("fullText", DisplayText::shown(title));
    m_titleTextField = label;
    // Within the constructor this runs the base version only, which needs no control yet.
    boundsDidChange();
}

WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::~WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView() = default;

// The left half, less 4 pixels. In a 100x32 row the title gets x 0, y 9, 46x16 and the control x
// 54, y 0, 46x32, so 8 pixels stay free between them.
QRect WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::rectForTitleTextField() const
{
    const QRect bounds = rect();
    return QRect(bounds.x(), bounds.y() + bounds.height() / 2 - 7, bounds.width() / 2 - 4, 16);
}

QRect WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::rectForControl() const
{
    const QRect bounds = rect();
    return QRect(bounds.x() + bounds.width() / 2 + 4, bounds.y(), bounds.width() / 2 - 4, bounds.height());
}

void WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::boundsDidChange()
{
    if (!m_titleTextField)
        return;
    const QRect frame = rectForTitleTextField();
    m_titleTextField->setGeometry(frame);
    // Cut in the middle when the title does not fit.
    m_titleTextField->setText(m_titleTextField->fontMetrics().elidedText(m_titleTextField->property("fullText").toString(),
                                                                         Qt::ElideMiddle, frame.width()));
}

// Creates the well, fills it from the inspector and only then connects it. A chosen colour goes to
// the inspector under this row's key.
void WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView::createAndBindControls()
{
    WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::createAndBindControls();
    auto* well = new WebGenerationPane_ColorWell(this);
    well->setGeometry(rectForControl());
    well->setAccessibleName(titleTextField() ? titleTextField()->property("fullText").toString() : key());
    well->show();
    m_colorWell = well;
    if (WebGenerationPane_ThemePropertiesInspectorView* inspector = inspectorView()) {
        // setColor sends no signal, so filling the well does not count as an edit.
        well->setColor(inspector->valueForKey(key()).value<QColor>());
        QPointer<WebGenerationPane_ThemePropertiesInspectorView> owner(inspector);
        const QString name = key();
        // The connection is kept so that unbindControls can cut exactly this one. The inspector is
        // its context object, so it also ends when the inspector is destroyed.
        m_binding = connect(well, &WebGenerationPane_ColorWell::colorChosen, inspector, [owner, name](const QColor& color) {
            if (owner)
                owner->setValueForKey(color, name);
        });
    }
}

void WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView::unbindControls()
{
    disconnect(m_binding);
    WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::unbindControls();
}

// May run before createAndBindControls, when there is no well yet; then only the title is placed.
void WebGenerationPane_ThemePropertiesInspectorViewColorPropertyView::boundsDidChange()
{
    if (m_colorWell)
        m_colorWell->setGeometry(rectForControl());
    WebGenerationPane_ThemePropertiesInspectorViewBasePropertyView::boundsDidChange();
}

WebGenerationPane_ColorWell::WebGenerationPane_ColorWell(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QToolButton::clicked, this, &WebGenerationPane_ColorWell::openChooser);
}

// Changes only what is shown. User choices go through chooseColor, which also sends colorChosen.
void WebGenerationPane_ColorWell::setColor(const QColor& color)
{
    m_color = color;
    // color.name() gives the "#rrggbb" form, so pure red reads "#ff0000".
    setToolTip(color.isValid() ? color.name() : QString());
    update();
}

void WebGenerationPane_ColorWell::chooseColor(const QColor& color)
{
    if (!color.isValid())
        return;
    setColor(color);
    Q_EMIT colorChosen(color);
}

// Opens without blocking and returns at once. colorSelected arrives only if the user accepts, so a
// cancelled dialog leaves the colour as it was.
void WebGenerationPane_ColorWell::openChooser()
{
    // The dialog belongs to the window, not to the well: the well may be replaced when the rows
    // are rebuilt while the dialog is open, and the choice is then ignored.
    auto* dialog = new QColorDialog(m_color, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QPointer<WebGenerationPane_ColorWell> self(this);
    connect(dialog, &QColorDialog::colorSelected, this, [self](const QColor& color) {
        if (self)
            self->chooseColor(color);
    });
    dialog->open();
}

void WebGenerationPane_ColorWell::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 6 pixels so that the button's own frame stays visible around the swatch. An invalid
    // colour is drawn in the palette's base colour.
    const QRectF swatch = QRectF(rect()).adjusted(6, 6, -6, -6);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(m_color.isValid() ? m_color : palette().color(QPalette::Base));
    painter.drawRoundedRect(swatch, 2, 2);
}
