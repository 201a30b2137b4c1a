#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeView>
#include <QWidget>

#include <functional>

class EventSelectorModel;

// Lets the user tick which kinds of events a chart or report takes into account: an outline of two
// groups (person and family events), each kind with a check box, each group with an on, off or mixed
// check box. The ticked set is restored when the view gets its identifier and saved after every change
// (and when the view goes).
class EventSelectorView : public QWidget
{
    Q_OBJECT
public:
    explicit EventSelectorView(QWidget* parent = nullptr);
    ~EventSelectorView() override;

    // The identifier followed by "_EventSelectorView" becomes the settings key; the saved set is loaded.
    void setIdentifier(const QString& identifier);
    [[nodiscard]] const QString& identifier() const { return m_identifier; }
    void setChangeAction(std::function<void()> action) { m_action = std::move(action); }
    // Before the identifier: the standard becomes every event kind and is ticked.
    void setUsesAllEventsAsStandard(bool all);
    [[nodiscard]] bool usesAllEventsAsStandard() const { return m_usesAllEventsAsStandard; }
    [[nodiscard]] const QSet<QString>& enabledEventsIdentifiers() const { return m_enabledEventsIdentifiers; }
    [[nodiscard]] QStringList standardEvents() const;
    [[nodiscard]] const QStringList& sortedPersonEventIdentifiers() const { return m_sortedPersonEventIdentifiers; }
    [[nodiscard]] const QStringList& sortedFamilyEventIdentifiers() const { return m_sortedFamilyEventIdentifiers; }

    void loadFromPreferences();
    void writeToPreferences();
    void activateAll();
    void deactivateAll();
    void reset();
    // 0 none ticked (also for no keys), 1 all, -1 some.
    [[nodiscard]] int checkEventIdentifiersArrayStatus(const QStringList& keys) const;
    // The toggling of a row by the user: a group with all ticked unticks them, else ticks all.
    void toggleGroup(const QString& group);
    void toggleEvent(const QString& key);

    [[nodiscard]] QTreeView* eventsOutlineView() const { return m_eventsOutlineView; }
    [[nodiscard]] QAbstractItemModel* model() const;

    static const QString PersonEventGroup; // "PersonEvent"
    static const QString FamilyEventGroup; // "FamilyEvent"

private:
    friend class EventSelectorModel;
    void changed();
    void reload();

    QTreeView* m_eventsOutlineView;
    EventSelectorModel* m_model;
    bool m_usesAllEventsAsStandard = false;
    QSet<QString> m_enabledEventsIdentifiers;
    QStringList m_sortedPersonEventIdentifiers;
    QStringList m_sortedFamilyEventIdentifiers;
    QString m_identifier;
    std::function<void()> m_action;
};
