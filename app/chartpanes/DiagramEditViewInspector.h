#pragma once

#include "charts/DiagramObjectsContainerDelegateProtocol.h"
#include "foundation/NotificationCenter.h"

#include <QFont>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BaseDiagramObject;
class DiagramEditView;
class DiagramObjectsContainer;
class QFontDialog;
class QTableWidget;

// One control edits many boxes at once: reads come from the first object, writes go to all.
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

    // An unknown key gives an invalid value and writes nothing.
    [[nodiscard]] QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QVariant& value, const QString& key);
    void callPropertiesDidChangeToAllObjects();

    [[nodiscard]] static QVariant valueOf(BaseDiagramObject* object, const QString& key);
    static bool setValueOn(BaseDiagramObject* object, const QVariant& value, const QString& key);

private:
    QList<BaseDiagramObject*> m_objects;
    DiagramObjectsContainer* m_container = nullptr; // not owned
};

// Controls over one proxy. They show at once a change that reaches the same objects another way.
class BaseDiagramEditViewInspectorView : public QWidget, public DiagramObjectsContainerDelegateProtocol
{
    Q_OBJECT
public:
    using ChangeHook = std::function<void(const std::function<void()>& change)>;

    BaseDiagramEditViewInspectorView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent);
    ~BaseDiagramEditViewInspectorView() override;

    [[nodiscard]] DiagramEditViewInspectorProxy* proxy() const { return m_proxy.get(); }
    // Preset for the font dialog; panels without text have none.
    [[nodiscard]] virtual std::optional<QFont> initialFont() const { return std::nullopt; }
    // Beeps where there is no text to take a font.
    virtual void fontDidChange(const QFont& font);
    // Lets the editor wrap each change into one undo step.
    void setChangeHook(ChangeHook hook) { m_changeHook = std::move(hook); }
    void setValue(const QVariant& value, const QString& key);

    // Reads every control's value again from the objects.
    virtual void refreshControls();

    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override;
    void printInfoDidChange() override;

    // Null for a name no panel answers to.
    [[nodiscard]] static BaseDiagramEditViewInspectorView* create(const QString& className,
                                                                  std::unique_ptr<DiagramEditViewInspectorProxy> proxy,
                                                                  QWidget* parent);

Q_SIGNALS:
    void openFontPanel();

protected:
    void change(const std::function<void()>& apply);
    // Control builders; each control reads and writes one key through the proxy.
    void addColor(class QFormLayout* form, const QString& label, const QString& key, bool alpha);
    void addNumber(class QFormLayout* form, const QString& label, const QString& key, double minimum, double maximum, bool integer);
    void addCheck(class QFormLayout* form, const QString& label, const QString& key);
    void addFontButton(class QFormLayout* form, const QString& key);
    // How a control shows the objects' current value again.
    void addRefresher(std::function<void()> refresh) { m_refreshers.push_back(std::move(refresh)); }

    std::unique_ptr<DiagramEditViewInspectorProxy> m_proxy;
    ChangeHook m_changeHook;

private:
    std::vector<std::function<void()>> m_refreshers;
};

// Person boxes: font, picture, and which notes and events a box lists.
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
    void refreshControls() override;

private:
    void cellChanged(QTableWidget* table, int row);

    QTableWidget* m_notesTableView = nullptr;
    QTableWidget* m_eventsTableView = nullptr;
    bool m_reloading = false;
    bool m_reloadQueued = false;
};

// Free text boxes.
class DiagramEditViewInspectorTextObjectView : public BaseDiagramEditViewInspectorView
{
    Q_OBJECT
public:
    DiagramEditViewInspectorTextObjectView(std::unique_ptr<DiagramEditViewInspectorProxy> proxy, QWidget* parent);
    std::optional<QFont> initialFont() const override;
    void fontDidChange(const QFont& font) override;
};

// Shows the controls that fit what is selected; a mixed selection gets none.
class DiagramEditViewInspector : public QWidget
{
    Q_OBJECT
public:
    explicit DiagramEditViewInspector(DiagramEditView* editView, QWidget* parent = nullptr);
    ~DiagramEditViewInspector() override;

    [[nodiscard]] BaseDiagramEditViewInspectorView* currentView() const { return m_currentView.data(); }
    void selectedObjectsChanged();
    void instantiateViewForClass(const QString& className, const QList<BaseDiagramObject*>& objects, DiagramObjectsContainer* container);
    // Forwards a font dialog change to the panel shown.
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
