#pragma once

#include "foundation/NotificationCenter.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class ManagedObjectContext;
class QWidget;

// Text typed into a field of a pane that is not in the database yet.
//
// Every field that writes a record takes part: it is tracked with how its text is written (`commit`)
// and how the stored value is shown again (`show`). Typing makes the field pending, and the document
// counts a pending field as an unsaved change; editing finished writes it. Before a save, an
// autosave, a close, a quit, an undo or a redo, and before a sub-view goes, the pending fields are
// written. After an undo or a redo every field of the context shows the stored value again and is not
// pending, so leaving it writes nothing unless the user typed.
//
// Fields: line edits, editable combo boxes (their line edit, and a choice from the list), plain-text
// and rich-text edits. Main thread only.
class PendingEdits : public QObject
{
    Q_OBJECT
public:
    static PendingEdits& shared();

    using Action = std::function<void()>;
    // Replaces an earlier tracking of the same field. `context`: the database the field writes into.
    void track(QWidget* field, ManagedObjectContext* context, Action commit, Action show = {});
    void untrack(QWidget* field);
    [[nodiscard]] bool isTracked(const QWidget* field) const;

    [[nodiscard]] bool isPending(const QWidget* field) const;
    // The field shows the stored value (again): nothing to write.
    void setClean(QWidget* field);
    // Puts a stored value into the field (unchanged when it shows that already) and makes it clean.
    void show(QWidget* field, const QString& text);
    // Writes the field when the user typed into it; nothing otherwise.
    void commit(QWidget* field);

    [[nodiscard]] bool hasPendingEdits(const ManagedObjectContext* context) const;
    // Writes every pending field of the context; of every context when null.
    void commitAll(const ManagedObjectContext* context = nullptr);
    // Writes every pending field inside `ancestor` (a sub-view that goes).
    void commitAllIn(const QWidget* ancestor);
    // Shows the stored values in every field of the context that is not being typed into.
    void showAll(const ManagedObjectContext* context);

Q_SIGNALS:
    // A field of the context became pending or stopped being so.
    void pendingChanged(const ManagedObjectContext* context);

private:
    PendingEdits();
    struct Entry
    {
        QPointer<QWidget> field;
        QPointer<ManagedObjectContext> context;
        Action commit;
        Action show;
        QString cleanText;
        bool pending = false;
        std::vector<QMetaObject::Connection> connections;
    };
    void userEdited(QWidget* field);
    void setPending(Entry& entry, bool pending);
    [[nodiscard]] static QString textOf(const QWidget* field);
    void undoManagerDidChange(const Notification& notification);

    QHash<const QWidget*, Entry> m_entries;
    std::vector<ObserverToken> m_tokens;
    int m_committing = 0;
};
