// The object configuration options of the chart panes: per kind of chart object a view of look
// settings bound to the generator's configuration dictionaries, kept as a pane setting.
#include "chartpanes/BaseDiagramFunctionPaneController.h"

#include "panes/UIBindingsController.h"

#include "charts/BaseDiagramGenerator.h"
#include "foundation/StringTables.h"

#include "ui_BaseDiagramFunctionPaneControllerConfigurationViews.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include <cmath>

namespace {

// Pane setting that carries the look settings between sessions of the options views:
// removeDiagramObjectsConfigurationViews() writes it and the next load merges it back into the
// generator.
const QString kDictionariesKey = QStringLiteral("diagramObjectConfigurationDictionaries");
// The order is tied to kindViews in the load function, which pairs a view with its kind by index.
// Change both together.
const char* const kKinds[] = {"diagramPersonObject", "diagramLineObject", "fanDiagramPersonObject"};
// The colouring modes in the order of the pop-up's items.
const int kColoringModes[] = {0, 1, 2, 10};

// "content.<kind>.<setting>" split; false for any other key.
bool splitKey(const QString& key, QString* kind, QString* setting)
{
    // A key needs exactly three parts, so a kind or setting name that itself contains a dot is
    // rejected. The out parameters stay untouched on failure.
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts[0] != QLatin1String("content"))
        return false;
    *kind = parts[1];
    *setting = parts[2];
    return true;
}

// Controls show some settings in their own units: a pop-up index, a percentage.
QVariant toControl(const QString& setting, const QVariant& value)
{
    if (setting == QLatin1String("coloringMode")) {
        // The stored mode is looked up by value and its position becomes the pop-up index: mode 10
        // gives index 3. A mode that is not in the table shows as the first item.
        const int mode = value.toInt();
        for (int i = 0; i < 4; ++i)
            if (kColoringModes[i] == mode)
                return i;
        return 0;
    }
    // Rounding matters because a stored float is rarely exact: 0.29f times 100 is slightly below
    // 29, and plain truncation would show 28.
    if (setting == QLatin1String("backgroundColorOpacity"))
        return int(std::lround(value.toDouble() * 100.0));
    return value;
}

// The inverse of toControl(), applied to what the user enters: index 3 becomes mode 10, and 35
// percent becomes 0.35. Settings without a unit of their own pass through both functions
// unchanged, so a new converted setting needs a branch in each.
QVariant fromControl(const QString& setting, const QVariant& value)
{
    // A combo box without a selection reports index -1; the clamp turns that into the first mode
    // instead of reading outside the table.
    if (setting == QLatin1String("coloringMode"))
        return kColoringModes[std::clamp(value.toInt(), 0, 3)];
    if (setting == QLatin1String("backgroundColorOpacity"))
        return float(value.toInt()) / 100.0f;
    return value;
}

// Form texts that start with an underscore are string table keys and are replaced by their
// translation; other texts stay as they are. The search covers all descendants of the root, but
// not the root itself.
void localizeTexts(QWidget* root)
{
    auto look = [](const QString& text) {
        return text.startsWith(QLatin1Char('_')) ? StringTables::localizedString(text, QStringLiteral("Localizable")) : text;
    };
    for (QLabel* label : root->findChildren<QLabel*>())
        label->setText(look(label->text()));
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        button->setText(look(button->text()));
    for (QComboBox* box : root->findChildren<QComboBox*>())
        for (int i = 0; i < box->count(); ++i)
            box->setItemText(i, look(box->itemText(i)));
}

} // namespace

void BaseDiagramFunctionPaneController::loadDiagramObjectConfigurationsNibAndAppendToOptionsView()
{
    // An existing controller means the views are already loaded, so a repeated call changes
    // nothing and adds no second set of views.
    BaseDiagramGenerator* generator = ensureGenerator();
    if (!generator || m_diagramObjectConfigurationsController)
        return;
    // Saved settings are merged before the key paths are collected and the controls bound, so both
    // work from the merged dictionaries. A stored value that is not a map is ignored.
    const QVariant stored = valueForKey(kDictionariesKey);
    if (stored.typeId() == QMetaType::QVariantMap)
        generator->mergeObjectConfigurationToCurrent(stored.toMap());

    // The form's root has no parent and is never shown itself. It holds the three kind views until
    // they are moved into the options view, and is recorded below so that it can be deleted later.
    auto* views = new QWidget;
    Ui::BaseDiagramFunctionPaneControllerConfigurationViews form;
    form.setupUi(views);
    localizeTexts(views);
    m_configurationViewsTopLevelObjects.append(views);
    m_personDiagramObjectConfigigurationView = form.personDiagramObjectConfigigurationView;
    m_lineDiagramObjectConfigigurationView = form.lineDiagramObjectConfigigurationView;
    m_fanDiagramPersonObjectConfigigurationView = form.fanDiagramPersonObjectConfigigurationView;

    auto* controller = new UIBindingsController(views, this);
    m_diagramObjectConfigurationsController = controller;
    // Both accessors look up m_usedGenerator when they are called rather than capturing the local
    // pointer, and do nothing while there is no generator.
    controller->setContentAccess(
        [this](const QString& key) -> QVariant {
            QString kind, setting;
            if (!m_usedGenerator || !splitKey(key, &kind, &setting))
                return {};
            return toControl(setting, m_usedGenerator->diagramObjectConfigurationDictionaries().value(kind).value(setting));
        },
        [this](const QVariant& value, const QString& key) {
            QString kind, setting;
            if (!m_usedGenerator || !splitKey(key, &kind, &setting) || !m_registeredObserverKeyPaths.contains(key))
                return;
            // The control's value is converted back first, so the comparison that follows is made
            // in the generator's units. An equal value ends there and causes no rebuild of the
            // chart.
            const QVariant newValue = fromControl(setting, value);
            if (m_usedGenerator->diagramObjectConfigurationDictionaries().value(kind).value(setting) == newValue)
                return;
            m_usedGenerator->setDiagramObjectConfigurationValue(kind, setting, newValue);
            rebuild();
        });

    // One key path per setting of each kind the generator uses.
    const auto& dictionaries = generator->diagramObjectConfigurationDictionaries();
    // A setting "coloringMode" of "diagramPersonObject" gives
    // "content.diagramPersonObject.coloringMode". The list must be complete before the binding
    // loop, which skips keys that are not in it; the write accessor checks it too.
    for (auto it = dictionaries.begin(); it != dictionaries.end(); ++it)
        for (auto setting = it.value().begin(); setting != it.value().end(); ++setting)
            m_registeredObserverKeyPaths.append(QStringLiteral("content.%1.%2").arg(it.key(), setting.key()));
    // A widget names its setting in the dynamic property "bindConfiguration". Widgets without it,
    // or naming a setting the generator does not have, stay unbound.
    for (QWidget* w : views->findChildren<QWidget*>()) {
        const QString key = w->property("bindConfiguration").toString();
        if (!key.isEmpty() && m_registeredObserverKeyPaths.contains(key))
            controller->bindWidget(w, key);
    }

    // Same order as kKinds.
    QWidget* kindViews[] = {m_personDiagramObjectConfigigurationView, m_lineDiagramObjectConfigigurationView,
                            m_fanDiagramPersonObjectConfigigurationView};
    for (int i = 0; i < 3; ++i) {
        if (!kindViews[i])
            continue;
        // A view whose kind the generator lacks is hidden and keeps its old parent, which is how
        // diagramObjectConfigurationViews() leaves it out.
        if (dictionaries.contains(QString::fromLatin1(kKinds[i])))
            addViewToOptionsView(kindViews[i]);
        else
            kindViews[i]->hide();
    }
    controller->contentValueChanged();
}

// Appends the view at the bottom of the options view and makes the options view taller by the same
// amount. With options 120 high and a view needing 80, the view goes to y 120 and the options
// become 200 high.
void BaseDiagramFunctionPaneController::addViewToOptionsView(QWidget* view)
{
    QWidget* options = optionsView();
    if (!options || !view)
        return;
    const int height = std::max(view->minimumHeight(), view->sizeHint().height());
    // rowCount() is the index of the first row after the existing ones, and the view spans all
    // columns. Adding to a layout also makes the options view the parent; without a layout that is
    // done by hand.
    if (auto* grid = qobject_cast<QGridLayout*>(options->layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    else if (options->layout())
        options->layout()->addWidget(view);
    else
        view->setParent(options);
    // The position uses the height before the resize. Swapping these two lines would put the view
    // below the bottom edge.
    view->setGeometry(0, options->height(), options->width(), height);
    options->resize(options->width(), options->height() + height);
    // Qt hides a widget when its parent changes, so it has to be shown explicitly.
    view->show();
}

// Being a child of the options view is what counts as shown; the visibility flag is not asked.
QList<QWidget*> BaseDiagramFunctionPaneController::diagramObjectConfigurationViews() const
{
    QList<QWidget*> shown;
    QWidget* options = optionsView();
    for (QWidget* view : {m_personDiagramObjectConfigigurationView.data(), m_lineDiagramObjectConfigigurationView.data(),
                          m_fanDiagramPersonObjectConfigigurationView.data()})
        if (view && options && view->parentWidget() == options)
            shown.append(view);
    // In the order they sit in the options view.
    std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return shown;
}

// Saves the settings, then takes down the controller, the key paths and the recorded views. The
// dictionaries must be read first, while the generator is still at hand.
void BaseDiagramFunctionPaneController::removeDiagramObjectsConfigurationViews()
{
    // Without a controller the views were not loaded, and the stored setting is left as it is.
    if (m_usedGenerator && m_diagramObjectConfigurationsController) {
        QVariantMap dictionaries;
        const auto& current = m_usedGenerator->diagramObjectConfigurationDictionaries();
        for (auto it = current.begin(); it != current.end(); ++it)
            dictionaries.insert(it.key(), it.value());
        setValue(dictionaries, kDictionariesKey);
    }
    // The bindings are released before the widgets they refer to are deleted further down.
    if (m_diagramObjectConfigurationsController) {
        m_diagramObjectConfigurationsController->unbindAll();
        delete m_diagramObjectConfigurationsController.data();
    }
    m_registeredObserverKeyPaths.clear();
    // A guarded pointer reads as null once its object is gone, and deleting null does nothing, so
    // objects destroyed earlier by their parent are no problem.
    for (const QPointer<QObject>& object : std::as_const(m_configurationViewsTopLevelObjects))
        delete object.data();
    m_configurationViewsTopLevelObjects.clear();
}
