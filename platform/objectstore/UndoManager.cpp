/*
 * Keeps undo and redo histories as stacks of groups of callable actions. A registered action goes
 * to the innermost open group; closing the outermost group moves it to the undo stack, posts a
 * notification and emits stateChanged. Undo and redo take the top group and run it while
 * registrations are diverted into a new group, which then lands on the opposite stack. This works
 * only if the actions register their own inverse as they run.
 */
#include "objectstore/UndoManager.h"

#include "foundation/NotificationCenter.h"

#include <QTimer>

const QString UndoManager::DidUndoChangeNotification = QStringLiteral("NSUndoManagerDidUndoChangeNotification");
const QString UndoManager::DidRedoChangeNotification = QStringLiteral("NSUndoManagerDidRedoChangeNotification");
const QString UndoManager::DidCloseUndoGroupNotification = QStringLiteral("NSUndoManagerDidCloseUndoGroupNotification");

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(Action action)
{
    if (m_disabled > 0 || !action)
        return;
    // While a group runs, registrations belong to its inverse. Returning here also keeps the redo
    // stack from being cleared by the undo itself.
    if (m_target) {
        m_target->actions.push_back(std::move(action));
        return;
    }
    if (m_open.empty()) {
        if (!m_groupsByEvent)
            return;   // outside any group and without automatic groups there is nowhere to put it
        beginUndoGrouping();
        m_autoGroupOpen = true;
        QTimer::singleShot(0, this, &UndoManager::closeAutomaticGroup);
    }
    m_open.back().actions.push_back(std::move(action));
    // A new change makes the redo history meaningless.
    m_redoStack.clear();
}

void UndoManager::closeAutomaticGroup()
{
    // At a deeper level an explicit group is still open inside the automatic one, and closing
    // would end that inner group instead.
    if (m_autoGroupOpen && m_open.size() == 1) {
        m_autoGroupOpen = false;
        endUndoGrouping();
    }
}

void UndoManager::beginUndoGrouping()
{
    m_open.push_back(Group());
}

void UndoManager::endUndoGrouping()
{
    if (m_open.empty()) {
        qWarning("UndoManager: endUndoGrouping without beginUndoGrouping");
        return;
    }
    Group g = std::move(m_open.back());
    m_open.pop_back();
    if (!m_open.empty()) {
        // A nested group becomes part of its parent.
        auto& parent = m_open.back();
        // Appending keeps the order of registration, which runGroup depends on when it walks
        // backwards.
        for (auto& a : g.actions)
            parent.actions.push_back(std::move(a));
        if (parent.name.isEmpty())
            parent.name = g.name;
        return;
    }
    m_autoGroupOpen = false;
    if (!g.actions.empty()) {
        m_undoStack.push_back(std::move(g));
        NotificationCenter::defaultCenter().postNotification(DidCloseUndoGroupNotification, this);
        Q_EMIT stateChanged();
    }
}

bool UndoManager::canUndo() const
{
    if (!m_undoStack.empty())
        return true;
    // An automatic group still open counts, because undo() closes it before it looks at the stack.
    return m_open.size() == 1 && m_autoGroupOpen && !m_open.back().actions.empty();
}

bool UndoManager::canRedo() const
{
    return !m_redoStack.empty();
}

void UndoManager::runGroup(Group group, bool undoing)
{
    Group inverse;
    inverse.name = group.name;
    Group* savedTarget = m_target;
    m_target = &inverse;
    (undoing ? m_undoing : m_redoing) = true;
    // The newest action runs first. If a value went A, B, C, the actions are "set A" and "set B";
    // backwards they restore B, then A. Their own registrations, "set C" and "set B", run
    // backwards at redo and give B, then C.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        (*it)();
    (undoing ? m_undoing : m_redoing) = false;
    m_target = savedTarget;
    if (!inverse.actions.empty())
        (undoing ? m_redoStack : m_undoStack).push_back(std::move(inverse));
}

void UndoManager::undo()
{
    if (m_undoing || m_redoing)
        return;
    closeAutomaticGroup();
    if (!m_open.empty()) {
        qWarning("UndoManager: undo with an open group");
        return;
    }
    if (m_undoStack.empty())
        return;
    Group g = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    runGroup(std::move(g), true);
    NotificationCenter::defaultCenter().postNotification(DidUndoChangeNotification, this);
    Q_EMIT stateChanged();
}

void UndoManager::redo()
{
    if (m_undoing || m_redoing || m_redoStack.empty())
        return;
    closeAutomaticGroup();
    Group g = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    runGroup(std::move(g), false);
    NotificationCenter::defaultCenter().postNotification(DidRedoChangeNotification, this);
    Q_EMIT stateChanged();
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled == 0) {
        qWarning("UndoManager: enableUndoRegistration without disableUndoRegistration");
        return;
    }
    --m_disabled;
}

void UndoManager::removeAllActions()
{
    m_undoStack.clear();
    m_redoStack.clear();
    m_open.clear();
    // With the flag down, a timer still pending from the dropped group finds nothing to close.
    m_autoGroupOpen = false;
    Q_EMIT stateChanged();
}

void UndoManager::setActionName(const QString& name)
{
    if (!m_open.empty())
        m_open.back().name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
}

QString UndoManager::undoActionName() const
{
    if (m_open.size() == 1 && m_autoGroupOpen && !m_open.back().actions.empty())
        return m_open.back().name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}
