#pragma once

#include "foundation/NotificationCenter.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

class ManagedObject;
class PreferenceSavingPaneController;

// Binds named widgets of an interface to keys of a content object, both ways: the widgets show the
// content's values, and a user's change is written back by key. The content is a settings controller
// (its properties and settings), a managed object (its keys) or any getter and setter pair; without
// a content the bound widgets are left alone and nothing is written.
//
// Value bindings by widget kind: check boxes and other checkable buttons (bool), line edits and text
// edits (text, written when editing ends; bound to a managed object, only what the user typed, see
// PendingEdits), combo boxes (current index), spin boxes and sliders (number).
// Enabled bindings enable a widget while the key's value is true.
//
// Bindings can also be given in a form: a widget with the dynamic property "bindValue" or
// "bindEnabled" (a key name) is bound by bindDynamicProperties().
class UIBindingsController : public QObject
{
    Q_OBJECT
public:
    enum class Binding { Value, Enabled };

    explicit UIBindingsController(QWidget* root = nullptr, QObject* parent = nullptr);
    ~UIBindingsController() override;

    [[nodiscard]] QWidget* root() const { return m_root.data(); }
    void setRoot(QWidget* root) { m_root = root; }

    // The widget of that objectName below the root; false (and a warning) when there is none.
    bool bind(const QString& widgetName, const QString& key, Binding binding = Binding::Value);
    void bindWidget(QWidget* widget, const QString& key, Binding binding = Binding::Value);
    void bindDynamicProperties();
    void unbindAll();

    void setContent(PreferenceSavingPaneController* content);
    void setContentObject(ManagedObject* object);
    using Getter = std::function<QVariant(const QString& key)>;
    using Setter = std::function<void(const QVariant& value, const QString& key)>;
    // A content of getter and setter; call contentValueChanged(key) when a value changed outside.
    void setContentAccess(Getter getter, Setter setter);
    [[nodiscard]] bool hasContent() const { return bool(m_getter); }
    [[nodiscard]] QObject* content() const { return m_content.data(); }

public Q_SLOTS:
    // Shows the content's current values in the widgets bound to `key` (all when empty).
    void contentValueChanged(const QString& key = {});

private:
    struct Entry
    {
        QPointer<QWidget> widget;
        QString key;
        Binding binding;
        QMetaObject::Connection connection;
    };

    void clearContent();
    void showValue(Entry& entry);
    void widgetEdited(QWidget* widget);
    void connectWidget(Entry& entry);

    QPointer<QWidget> m_root;
    std::vector<Entry> m_entries;
    Getter m_getter;
    Setter m_setter;
    QPointer<QObject> m_content;
    QList<QMetaObject::Connection> m_contentConnections;
    std::vector<ObserverToken> m_objectTokens;
    QList<QPointer<QWidget>> m_trackedWidgets; // text widgets written through PendingEdits
    bool m_updating = false;
};
