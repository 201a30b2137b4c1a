#include "panes/UIBindingsController.h"

#include "panes/PendingEdits.h"
#include "panes/PreferenceSavingPaneController.h"

#include "objectstore/ManagedObject.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QSet>
#include <QSpinBox>
#include <QTextEdit>

UIBindingsController::UIBindingsController(QWidget* root, QObject* parent) : QObject(parent), m_root(root) {}

UIBindingsController::~UIBindingsController()
{
    clearContent();
    unbindAll();
}

bool UIBindingsController::bind(const QString& widgetName, const QString& key, Binding binding)
{
    QWidget* widget = m_root ? (m_root->objectName() == widgetName ? m_root.data()
                                                                   : m_root->findChild<QWidget*>(widgetName))
                             : nullptr;
    if (!widget) {
        qWarning().noquote() << QStringLiteral("UIBindingsController: no widget named \"%1\" to bind to \"%2\"")
                                    .arg(widgetName, key);
        return false;
    }
    bindWidget(widget, key, binding);
    return true;
}

void UIBindingsController::bindWidget(QWidget* widget, const QString& key, Binding binding)
{
    if (!widget || key.isEmpty())
        return;
    m_entries.push_back(Entry{widget, key, binding, {}});
    Entry& entry = m_entries.back();
    if (binding == Binding::Value)
        connectWidget(entry);
    if (hasContent())
        showValue(entry);
}

void UIBindingsController::bindDynamicProperties()
{
    if (!m_root)
        return;
    QList<QWidget*> widgets = m_root->findChildren<QWidget*>();
    widgets.prepend(m_root.data());
    for (QWidget* w : std::as_const(widgets)) {
        const QString valueKey = w->property("bindValue").toString();
        if (!valueKey.isEmpty())
            bindWidget(w, valueKey, Binding::Value);
        const QString enabledKey = w->property("bindEnabled").toString();
        if (!enabledKey.isEmpty())
            bindWidget(w, enabledKey, Binding::Enabled);
    }
}

void UIBindingsController::unbindAll()
{
    for (Entry& e : m_entries)
        disconnect(e.connection);
    m_entries.clear();
}

void UIBindingsController::connectWidget(Entry& entry)
{
    QWidget* w = entry.widget;
    auto edited = [this, w] { widgetEdited(w); };
    // Text bound to a record is written through the pending edits (only what the user typed, and
    // before every save and undo); text bound to settings is written when its editing ends.
    auto textEdited = [this, w] {
        if (!PendingEdits::shared().isTracked(w))
            widgetEdited(w);
    };
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        entry.connection = connect(button, &QAbstractButton::toggled, this, edited);
    else if (auto* line = qobject_cast<QLineEdit*>(w))
        entry.connection = connect(line, &QLineEdit::editingFinished, this, textEdited);
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        entry.connection = connect(combo, &QComboBox::currentIndexChanged, this, edited);
    else if (auto* spin = qobject_cast<QSpinBox*>(w))
        entry.connection = connect(spin, &QSpinBox::valueChanged, this, edited);
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w))
        entry.connection = connect(dspin, &QDoubleSpinBox::valueChanged, this, edited);
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        entry.connection = connect(slider, &QAbstractSlider::valueChanged, this, edited);
    else if (auto* text = qobject_cast<QTextEdit*>(w))
        entry.connection = connect(text, &QTextEdit::textChanged, this, textEdited);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        entry.connection = connect(plain, &QPlainTextEdit::textChanged, this, textEdited);
    else
        qWarning() << "UIBindingsController: no value binding for widget" << w;
}

void UIBindingsController::clearContent()
{
    for (const QPointer<QWidget>& w : std::as_const(m_trackedWidgets))
        if (w)
            PendingEdits::shared().untrack(w);
    m_trackedWidgets.clear();
    for (const QMetaObject::Connection& c : std::as_const(m_contentConnections))
        disconnect(c);
    m_contentConnections.clear();
    m_objectTokens.clear();
    m_getter = nullptr;
    m_setter = nullptr;
    m_content = nullptr;
}

void UIBindingsController::setContent(PreferenceSavingPaneController* content)
{
    clearContent();
    if (!content)
        return;
    m_content = content;
    QPointer<PreferenceSavingPaneController> guarded(content);
    m_getter = [guarded](const QString& key) { return guarded ? guarded->valueForKey(key) : QVariant(); };
    m_setter = [guarded](const QVariant& value, const QString& key) {
        if (guarded)
            guarded->setValue(value, key);
    };
    m_contentConnections.append(connect(content, &PreferenceSavingPaneController::valueDidChangeForKey, this,
                                        [this](const QString& key) { contentValueChanged(key); }));
    // Declared properties announce themselves through their notify signals.
    const QMetaObject* meta = content->metaObject();
    const int slot = metaObject()->indexOfMethod("contentValueChanged()");
    QSet<QString> keys;
    for (const Entry& e : m_entries)
        keys.insert(e.key);
    for (const QString& key : std::as_const(keys)) {
        const int index = meta->indexOfProperty(key.toUtf8().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.hasNotifySignal() && slot >= 0)
            m_contentConnections.append(
                connect(content, property.notifySignal(), this, metaObject()->method(slot)));
    }
    contentValueChanged();
}

void UIBindingsController::setContentObject(ManagedObject* object)
{
    clearContent();
    if (!object)
        return;
    m_getter = [object](const QString& key) { return object->valueForKeyPath(key); };
    m_setter = [object](const QVariant& value, const QString& key) { object->setValueForKeyPath(value, key); };
    QSet<QString> keys;
    for (const Entry& e : m_entries)
        keys.insert(e.key);
    for (const QString& key : std::as_const(keys))
        m_objectTokens.push_back(
            object->observeValueForKey(key, [this](ManagedObject*, const QString& k) { contentValueChanged(k); }));
    contentValueChanged();
    for (const Entry& e : m_entries) {
        QWidget* w = e.widget;
        if (!w || e.binding != Binding::Value
            || !(qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)))
            continue;
        const QString key = e.key;
        PendingEdits::shared().track(
            w, object->managedObjectContext(), [this, w] { widgetEdited(w); }, [this, key] { contentValueChanged(key); });
        m_trackedWidgets.append(w);
    }
}

void UIBindingsController::setContentAccess(Getter getter, Setter setter)
{
    clearContent();
    m_getter = std::move(getter);
    m_setter = std::move(setter);
    contentValueChanged();
}

void UIBindingsController::contentValueChanged(const QString& key)
{
    if (!hasContent() || m_updating)
        return;
    for (Entry& e : m_entries)
        if (key.isEmpty() || e.key == key)
            showValue(e);
}

void UIBindingsController::showValue(Entry& entry)
{
    QWidget* w = entry.widget;
    if (!w || !m_getter)
        return;
    const QVariant value = m_getter(entry.key);
    const bool wasUpdating = m_updating;
    m_updating = true;
    if (entry.binding == Binding::Enabled) {
        w->setEnabled(value.toBool());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setChecked(value.toBool());
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
        if (line->text() != value.toString())
            line->setText(value.toString());
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        combo->setCurrentIndex(value.isValid() ? value.toInt() : -1);
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        spin->setValue(value.toInt());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(w)) {
        dspin->setValue(value.toDouble());
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(w)) {
        slider->setValue(value.toInt());
    } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
        if (text->toPlainText() != value.toString())
            text->setPlainText(value.toString());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        if (plain->toPlainText() != value.toString())
            plain->setPlainText(value.toString());
    }
    // The field shows the stored value: nothing of it is waiting to be written.
    if (entry.binding == Binding::Value)
        PendingEdits::shared().setClean(w);
    m_updating = wasUpdating;
}

void UIBindingsController::widgetEdited(QWidget* widget)
{
    if (m_updating || !m_setter)
        return;
    QVariant value;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        value = button->isChecked();
    else if (auto* line = qobject_cast<QLineEdit*>(widget))
        value = line->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        value = combo->currentIndex();
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        value = spin->value();
    else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(widget))
        value = dspin->value();
    else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
        value = slider->value();
    else if (auto* text = qobject_cast<QTextEdit*>(widget))
        value = text->toPlainText();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        value = plain->toPlainText();
    // Copy the keys first: writing may rebind.
    QStringList keys;
    for (const Entry& e : m_entries)
        if (e.widget == widget && e.binding == Binding::Value)
            keys.append(e.key);
    m_updating = true;
    for (const QString& key : std::as_const(keys))
        m_setter(value, key);
    m_updating = false;
    // Other widgets bound to the same keys follow.
    for (const QString& key : std::as_const(keys))
        for (Entry& e : m_entries)
            if (e.key == key && e.widget != widget)
                showValue(e);
}
