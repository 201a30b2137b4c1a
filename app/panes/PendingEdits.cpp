/*
 * Keeps track of text the user has typed into fields but that has not yet been written, one entry
 * per field with its last clean text, a commit action and a show action. Signals from the field
 * lead to userEdited, which marks the entry pending when its text differs from the clean text;
 * leaving the field, choosing from a list or a commitAll call then runs the commit action. Undo
 * and redo go the other way, through showAll, and refresh just the fields that hold no pending
 * text. The counter m_committing is shared by show and commit and keeps text set by the program
 * from counting as typing.
 */
#include "panes/PendingEdits.h"

#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Writes a text edit's field when the keyboard leaves it; a context menu or a list pop-up is no leaving.
class FocusOutWatcher : public QObject
{
public:
    using QObject::QObject;
    std::function<void(QWidget*)> left;

protected:
    // The event is always passed on, so the field still handles its own loss of focus.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            if (auto* w = qobject_cast<QWidget*>(watched); w && left)
                left(w);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

PendingEdits& PendingEdits::shared()
{
    static PendingEdits* instance = new PendingEdits; // lives as long as the process
    return *instance;
}

PendingEdits::PendingEdits()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // No single undo manager is named here; undoManagerDidChange matches the sender against the
    // contexts of the entries.
    for (const QString& name : {UndoManager::DidUndoChangeNotification, UndoManager::DidRedoChangeNotification})
        m_tokens.push_back(center.addObserver(name, nullptr, [this](const Notification& n) { undoManagerDidChange(n); }));
}

// Null or another kind of widget gives an empty string, so such a field never differs from its
// clean text and never becomes pending.
QString PendingEdits::textOf(const QWidget* field)
{
    if (auto* line = qobject_cast<const QLineEdit*>(field))
        return line->text();
    if (auto* box = qobject_cast<const QComboBox*>(field))
        return box->currentText();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(field))
        return plain->toPlainText();
    if (auto* text = qobject_cast<const QTextEdit*>(field))
        return text->toPlainText();
    return {};
}

// The field's present text becomes the clean text, so fill the field before tracking it. Tracking
// it again replaces the entry, and an edit still pending in the old one is dropped, not written.
void PendingEdits::track(QWidget* field, ManagedObjectContext* context, Action commit, Action show)
{
    if (!field)
        return;
    untrack(field);
    Entry entry;
    entry.field = field;
    entry.context = context;
    entry.commit = std::move(commit);
    entry.show = std::move(show);
    entry.cleanText = textOf(field);
    auto edited = [this, field] { userEdited(field); };
    auto finished = [this, field] { this->commit(field); };
    QLineEdit* line = qobject_cast<QLineEdit*>(field);
    auto* box = qobject_cast<QComboBox*>(field);
    if (box && box->isEditable())
        line = box->lineEdit();
    // The caller may track either an editable box or the line edit inside it; both ways end with
    // the same pair of line and box.
    if (!box && line)
        box = qobject_cast<QComboBox*>(line->parentWidget());
    // A line edit that merely sits in a box without being its editor must not react to the box. A
    // box that isn't editable passes, since both sides are null.
    if (box && box->lineEdit() != line)
        box = nullptr;
    if (line) {
        // Only the user's typing (also paste, cut and the field's own undo) counts, never a text set
        // by the program.
        entry.connections.push_back(connect(line, &QLineEdit::textEdited, this, edited));
        entry.connections.push_back(connect(line, &QLineEdit::editingFinished, this, finished));
    }
    if (box)
        // A value chosen from the list is typed and finished at once.
        entry.connections.push_back(connect(box, qOverload<int>(&QComboBox::activated), this, [this, field] {
            userEdited(field);
            this->commit(field);
        }));
    // Unlike textEdited, textChanged also fires for text set by the program, so refill a tracked
    // text edit through show, which holds userEdited off.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
        entry.connections.push_back(connect(plain, &QPlainTextEdit::textChanged, this, edited));
    else if (auto* text = qobject_cast<QTextEdit*>(field))
        entry.connections.push_back(connect(text, &QTextEdit::textChanged, this, edited));
    if (qobject_cast<QPlainTextEdit*>(field) || qobject_cast<QTextEdit*>(field)) {
        auto* watcher = new FocusOutWatcher(field);
        watcher->setObjectName(QStringLiteral("PendingEditsFocusOutWatcher"));
        watcher->left = [this](QWidget* w) { this->commit(w); };
        field->installEventFilter(watcher);
    }
    // A field that goes takes its entry along; what it held was written when its sub-view went.
    entry.connections.push_back(connect(field, &QObject::destroyed, this, [this, field] {
        auto it = m_entries.find(field);
        if (it == m_entries.end())
            return;
        const bool wasPending = it->pending;
        const ManagedObjectContext* itsContext = it->context;
        m_entries.erase(it);
        if (wasPending)
            Q_EMIT pendingChanged(itsContext);
    }));
    m_entries.insert(field, std::move(entry));
}

// Drops a pending edit without writing it; call commit first if the text matters.
void PendingEdits::untrack(QWidget* field)
{
    auto it = m_entries.find(field);
    if (it == m_entries.end())
        return;
    for (const QMetaObject::Connection& c : it->connections)
        disconnect(c);
    if (field)
        for (QObject* child : field->children())
            if (child->objectName() == QLatin1String("PendingEditsFocusOutWatcher"))
                delete child;
    // Copied because erase invalidates the iterator; the signal comes last, so its receivers
    // already find the entry gone.
    const bool wasPending = it->pending;
    const ManagedObjectContext* context = it->context;
    m_entries.erase(it);
    if (wasPending)
        Q_EMIT pendingChanged(context);
}

bool PendingEdits::isTracked(const QWidget* field) const
{
    return m_entries.contains(field);
}

bool PendingEdits::isPending(const QWidget* field) const
{
    auto it = m_entries.constFind(field);
    return it != m_entries.constEnd() && it->pending;
}

// Signals only on a real change, so a run of keystrokes announces itself once.
void PendingEdits::setPending(Entry& entry, bool pending)
{
    if (entry.pending == pending)
        return;
    entry.pending = pending;
    Q_EMIT pendingChanged(entry.context);
}

// With clean text "Smith", typing "Smithe" makes the field pending, and deleting the "e" makes it
// clean again without a write.
void PendingEdits::userEdited(QWidget* field)
{
    auto it = m_entries.find(field);
    if (it == m_entries.end() || m_committing > 0)
        return;
    // Typed back to what the field showed: nothing to write.
    setPending(*it, textOf(field) != it->cleanText);
}

// Accepts whatever the field shows as written, without running the commit action.
void PendingEdits::setClean(QWidget* field)
{
    auto it = m_entries.find(field);
    if (it == m_entries.end())
        return;
    it->cleanText = textOf(field);
    setPending(*it, false);
}

// Replaces a pending edit without writing it. Equal text is not set again, because that would move
// the cursor and clear the field's own undo history.
void PendingEdits::show(QWidget* field, const QString& text)
{
    if (!field)
        return;
    // A counter, not a flag, because a commit action may call show: it goes from 1 to 2 and back
    // to 1, and typing stays ignored until the commit ends.
    ++m_committing; // the program's text is no typing
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
        if (line->text() != text)
            line->setText(text);
    } else if (auto* box = qobject_cast<QComboBox*>(field)) {
        if (box->currentText() != text)
            box->setEditText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
        if (plain->toPlainText() != text)
            plain->setPlainText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
        if (rich->toPlainText() != text)
            rich->setPlainText(text);
    }
    --m_committing;
    setClean(field);
}

void PendingEdits::commit(QWidget* field)
{
    auto it = m_entries.find(field);
    if (it == m_entries.end() || !it->pending)
        return;
    // Not pending while it writes: a write that moves the focus or refills the field ends here.
    it->pending = false;
    // The action and context are copied because the action may untrack or destroy the field, and
    // the entry with it.
    const Action action = it->commit;
    const QPointer<ManagedObjectContext> context = it->context;
    ++m_committing;
    if (action)
        action();
    --m_committing;
    // Looked up afresh for the same reason. The text is read after the write, so a form the action
    // has tidied up counts as clean.
    it = m_entries.find(field);
    if (it != m_entries.end())
        it->cleanText = textOf(field);
    Q_EMIT pendingChanged(context);
}

// A null context asks about all contexts.
bool PendingEdits::hasPendingEdits(const ManagedObjectContext* context) const
{
    for (const Entry& e : m_entries)
        if (e.pending && e.field && (!context || e.context == context))
            return true;
    return false;
}

void PendingEdits::commitAll(const ManagedObjectContext* context)
{
    // Gathered first, since commit actions may change m_entries during the loop; the QPointer
    // skips a field that an earlier write destroyed.
    QList<QPointer<QWidget>> fields;
    for (const Entry& e : std::as_const(m_entries))
        if (e.pending && (!context || e.context == context))
            fields.append(e.field);
    for (const QPointer<QWidget>& field : std::as_const(fields))
        if (field)
            commit(field);
}

// Covers the ancestor itself too, but not fields in a separate window below it, which isAncestorOf
// leaves out. Null writes nothing here, whereas commitAll takes it as every context.
void PendingEdits::commitAllIn(const QWidget* ancestor)
{
    if (!ancestor)
        return;
    QList<QPointer<QWidget>> fields;
    for (const Entry& e : std::as_const(m_entries))
        if (e.pending && e.field && (e.field == ancestor || ancestor->isAncestorOf(e.field)))
            fields.append(e.field);
    for (const QPointer<QWidget>& field : std::as_const(fields))
        if (field)
            commit(field);
}

// Pending fields are passed over so that typed text survives an undo. Null is no wildcard here: it
// matches only entries without a living context.
void PendingEdits::showAll(const ManagedObjectContext* context)
{
    QList<QPointer<QWidget>> fields;
    for (const Entry& e : std::as_const(m_entries))
        if (!e.pending && e.show && e.context == context)
            fields.append(e.field);
    for (const QPointer<QWidget>& field : std::as_const(fields)) {
        // An earlier show action may have untracked this field or made it pending, so both are
        // checked again.
        auto it = field ? m_entries.find(field) : m_entries.end();
        if (it == m_entries.end() || it->pending)
            continue;
        const Action show = it->show;
        show();
        // A show action that fills a text edit directly would leave it pending through
        // textChanged; this clears that.
        setClean(field);
    }
}

void PendingEdits::undoManagerDidChange(const Notification& notification)
{
    // Each context is listed once, so three fields on one context lead to one showAll, not three.
    QList<const ManagedObjectContext*> contexts;
    for (const Entry& e : std::as_const(m_entries))
        if (e.context && e.context->undoManager() == notification.object && !contexts.contains(e.context))
            contexts.append(e.context);
    for (const ManagedObjectContext* context : std::as_const(contexts))
        showAll(context);
}
