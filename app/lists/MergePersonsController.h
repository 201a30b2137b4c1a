#pragma once

#include "model/SyncedObject.h"
#include "sync/SyncProtocols.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Person;

// Merges one person of the database into another through the merge engine and asks the user about
// every conflict, one window at a time. The whole merge is one undo step; a merge that fails or that
// the user cancels is taken back whole, so both persons stay as they were.
class MergePersonsController : public SyncConflictDelegate, public SyncConflictSolvedProtocol
{
public:
    MergePersonsController();
    ~MergePersonsController() override;

    // Merges `other` into `receiving` (which stays; `other` is deleted). True on success; false when
    // the merge failed (`error` gets its message) or was cancelled (`error` stays empty).
    bool mergePerson(Person* receiving, Person* other, QString* error = nullptr);

    // Merge delegate: shows the conflict and waits for the answer.
    bool syncedObject(SyncedObject* object, const QVariantMap& detectedConflict, QString* result, Error* error) override;
    // The conflict window's answer; an empty answer cancels the merge.
    void conflictSolve(const QString& result) override;

    [[nodiscard]] const QString& lastResult() const { return m_lastResult; }
    // The window conflicts are shown on.
    void setParentWindow(QWidget* window) { m_parentWindow = window; }

    // Makes the window that shows one conflict (the sync organizer's conflict window once it exists;
    // until then a plain chooser). Tests install scripted answers here.
    using ConflictWindowFactory = std::function<std::unique_ptr<SyncConflictGUIDelegate>(QWidget* parent)>;
    static void setConflictWindowFactory(ConflictWindowFactory factory);
    [[nodiscard]] static bool isAnyMergeRunning();

    static const QString ErrorDomain; // "MergePersonsController"
    static constexpr qint64 CancelledErrorCode = 1;

private:
    QString m_lastResult;
    bool m_answered = false;
    QPointer<QWidget> m_parentWindow;
    std::function<void()> m_stopWaiting;
};

// The plain window-modal chooser used while no conflict window is registered: the description, both
// states, and the answers the conflict allows. Closing it cancels.
class MergeConflictChooser : public SyncConflictGUIDelegate
{
public:
    explicit MergeConflictChooser(QWidget* parent);
    ~MergeConflictChooser() override;
    void displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget) override;
    void stopDisplayingConflictWithoutSolve() override;

    // The answers offered for a conflict type: "Server", "Client", "Both" for values, "Merge" and
    // "DontMerge" for a merge question.
    [[nodiscard]] static QStringList answersForConflictType(const QString& type);

private:
    QPointer<QWidget> m_parent;
    QPointer<QWidget> m_dialog;
};
