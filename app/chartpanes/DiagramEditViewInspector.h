#pragma once

#include "foundation/NotificationCenter.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BaseDiagramObject;
class DiagramEditView;
class DiagramObjectsContainer;
class QFontDialog;
class QTableWidget;

// Reads every value from the first selected object (or the chart, with nothing selected) and writes
// every change to all of them.
class DiagramEditViewInspectorProxy
{
public:
    explicit DiagramEditViewInspectorProxy(const QList<BaseDiagramObject*>& objects);
    explicit DiagramEditViewInspectorProxy(DiagramObjectsContainer* container);

    [[nodiscard]] BaseDiagramObject* object() const { return m_objects.isEmpty() ? nullptr : m_objects.first(); }
    [[nodiscard]] QList<BaseDiagramObject*> otherObjects() const { return m_objects.mid(1); }
    [[nodiscard]] DiagramObjectsContainer* container() const { return m_container; }
    [[nodiscard]] int otherObjectsRepresentedCount() const { return m_objects.isEmpty() ? 0 : int(m_objects.size()) - 1; }
    [[nodiscard]] const QList<BaseDiagramObject*>& objects() const { return m_objects; }

    // Keys as the chart objects name their properties; an unknown key reads as invalid and is not written.
    [[nodiscard]] QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QVariant& value, const QString& key);
    void callPropertiesDidChangeToAllObjects();

    [[nodiscard]] static QVariant valueOf(BaseDiagramObject* object, const QString& key);
    static bool setValueOn(BaseDiagramObject* object, const QVariant& value, const QString& key);

private:
    QList<BaseDiagramObject*> m_objects;
    DiagramObjectsContainer* m_container = nullptr; // not owned
};

// One panel of the inspector, bound to a proxy.
class BaseDiagramEditViewInspectorView : public QWidget
{
    Q_OBJECT
public:
    using ChangeHook = std::function<void(const std::function<void()>& change)>;

    BaseDiagramEditViewInspectorView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent);
    ~BaseDiagramEditViewInspectorView() override;

    [[nodiscard]] DiagramEditViewInspectorProxy* proxy() const { return m_proxy.get(); }
    // The font panel starts with this font; none for panels without fonts.
    [[nodiscard]] virtual std::optional<QFont> initialFont() const { return std::nullopt; }
    // A font change from the font panel; the base beeps.
    virtual void fontDidChange(const QFont& font);
    // Runs a change to the objects (the editor wraps it into an undo step).
    void setChangeHook(ChangeHook hook) { m_changeHook = std::move(hook); }
    void setValue(const QVariant& value, const QString& key);

    // Made by the class name an object gives for its inspector.
    [[nodiscard]] static BaseDiagramEditViewInspectorView* create(const QString& className,
                                                                  std::unique_ptr<DiagramEditViewInspectorProxy> proxy,
                                                                  QWidget* parent);

Q_SIGNALS:
    void openFontPanel();

protected:
    void change(const std::function<void()>& apply);
    // Builders for the panels' controls, each bound to a key of the proxy.
    void addColor(class QFormLayout* form, const QString& label, const QString& key, bool alpha);
    void addNumber(class QFormLayout* form, const QString& label, const QString& key, double minimum, double maximum, bool integer);
    void addCheck(class QFormLayout* form, const QString& label, const QString& key);
    void addFontButton(class QFormLayout* form, const QString& key);

    std::unique_ptr<DiagramEditViewInspectorProxy> m_proxy;
    ChangeHook m_changeHook;
};

// The person box panel: font, colouring, and the notes and events the box shows.
class DiagramEditViewInspectorPersonObjectView : public BaseDiagramEditViewInspectorView
{
    Q_OBJECT
public:
    DiagramEditViewInspectorPersonObjectView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent);
    std::optional<QFont> initialFont() const override;
    void fontDidChange(const QFont& font) override;
    [[nodiscard]] QTableWidget* notesTableView() const { return m_notesTableView; }
    [[nodiscard]] QTableWidget* eventsTableView() const { return m_eventsTableView; }
    void reloadTables();

private:
    void cellChanged(QTableWidget* table, int row);

    QTableWidget* m_notesTableView = nullptr;
    QTableWidget* m_eventsTableView = nullptr;
    bool m_reloading = false;
};

// The text box panel: text, alignment and font.
class DiagramEditViewInspectorTextObjectView : public BaseDiagramEditViewInspectorView
{
    Q_OBJECT
public:
    DiagramEditViewInspectorTextObjectView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent);
    std::optional<QFont> initialFont() const override;
    void fontDidChange(const QFont& font) override;
};

// The panel beside the chart edit view: shows the properties of the selected objects (of the whole
// chart when nothing is selected) in the panel their class names, and changes them on all at once.
class DiagramEditViewInspector : public QWidget
{
    Q_OBJECT
public:
    explicit DiagramEditViewInspector(DiagramEditView* editView, QWidget* parent = nullptr);
    ~DiagramEditViewInspector() override;

    [[nodiscard]] BaseDiagramEditViewInspectorView* currentView() const { return m_currentView.data(); }
    void selectedObjectsChanged();
    void instantiateViewForClass(const QString& className, const QList<BaseDiagramObject*>& objects, DiagramObjectsContainer* container);
    // The font panel's change, passed to the current panel.
    void fontDidChange();
    [[nodiscard]] QFontDialog* fontPanel();
    void setChangeHook(BaseDiagramEditViewInspectorView::ChangeHook hook) { m_changeHook = std::move(hook); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<DiagramEditView> m_editView;
    QPointer<BaseDiagramEditViewInspectorView> m_currentView;
    QPointer<QFontDialog> m_fontPanel;
    ObserverToken m_fontToken;
    BaseDiagramEditViewInspectorView::ChangeHook m_changeHook;
    bool m_settingUpPanel = false;
};
