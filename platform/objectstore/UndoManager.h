#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// Records how to take changes back, in groups that match one user action each. With groupsByEvent
// (the default) the first registration opens a group that closes at the end of the current event-loop
// turn. Registrations made while undoing go to the redo stack and the other way round.
class UndoManager : public QObject
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    void registerUndo(Action action);

    void beginUndoGrouping();
    void endUndoGrouping();
    [[nodiscard]] int groupingLevel() const { return int(m_open.size()); }
    [[nodiscard]] bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent) { m_groupsByEvent = groupsByEvent; }

    [[nodiscard]] bool canUndo() const;
    [[nodiscard]] bool canRedo() const;
    void undo();
    void redo();
    [[nodiscard]] bool isUndoing() const { return m_undoing; }
    [[nodiscard]] bool isRedoing() const { return m_redoing; }

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration();
    [[nodiscard]] bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    void removeAllActions();

    // Names the group being built (or the last closed one).
    void setActionName(const QString& name);
    [[nodiscard]] QString undoActionName() const;
    [[nodiscard]] QString redoActionName() const;
    [[nodiscard]] int undoCount() const { return int(m_undoStack.size()); }
    [[nodiscard]] int redoCount() const { return int(m_redoStack.size()); }

    // Posted through NotificationCenter::defaultCenter() with this manager as object.
    static const QString DidUndoChangeNotification;   // "NSUndoManagerDidUndoChangeNotification"
    static const QString DidRedoChangeNotification;   // "NSUndoManagerDidRedoChangeNotification"
    static const QString DidCloseUndoGroupNotification; // "NSUndoManagerDidCloseUndoGroupNotification"

Q_SIGNALS:
    void stateChanged();

private:
    struct Group
    {
        std::vector<Action> actions;
        QString name;
    };
    void closeAutomaticGroup();
    void runGroup(Group group, bool undoing);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    std::vector<Group> m_open;
    Group* m_target = nullptr;   // where registrations go while undoing or redoing
    bool m_autoGroupOpen = false;
    bool m_groupsByEvent = true;
    bool m_undoing = false;
    bool m_redoing = false;
    int m_disabled = 0;
};
