#pragma once

#include "model/SyncedObject.h"
#include "sync/SyncProtocols.h"

#include <QPointer>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class Family;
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

    // After a merge the person may belong to two families that read the same (its parents, or it and
    // a partner, entered twice). The user is asked once whether to merge them; each such family's
    // partners are merged first, so their own duplicate families are found in turn. Tests install
    // scripted answers; the question gets the names of the families found.
    using FamilyMergeQuestion = std::function<bool(QWidget* parent, const QStringList& families)>;
    static void setFamilyMergeQuestion(FamilyMergeQuestion question);
    // Tells the user what was merged along with the two persons.
    using MergeReport = std::function<void(QWidget* parent, const QStringList& merged)>;
    static void setMergeReport(MergeReport report);
    // What the last merge merged along with the two persons: one line per family and per person.
    [[nodiscard]] const QStringList& mergedAlong() const { return m_mergedAlong; }

    // Pairs of `person`'s families (as a child, or as a partner) whose man and woman are one person or
    // read the same; the first of each pair is the one that stays.
    [[nodiscard]] static QList<std::pair<Family*, Family*>> duplicateFamiliesOfPerson(Person* person);
    // A child linked twice, or two records of one child, in the family.
    [[nodiscard]] static bool hasDoubledChildren(const Family* family);

    static const QString ErrorDomain; // "MergePersonsController"
    static constexpr qint64 CancelledErrorCode = 1;

private:
    bool mergeDuplicateFamilies(Person* person, Error* error);
    bool mergeFamilyPair(Family* keep, Family* drop, QList<Person*>* mergedPartners, Error* error);
    bool mergeDoubledChildren(Family* family, QList<Person*>* mergedChildren, Error* error);

    QString m_lastResult;
    QStringList m_mergedAlong;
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
