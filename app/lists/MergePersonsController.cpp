/*
 * Merges one person into another as a single undo step, then offers to merge families and children
 * that are now entered twice. mergePerson passes the controller to mergeWithObject as the one who
 * answers conflicts: syncedObject shows a chooser and waits in a nested event loop until
 * conflictSolve delivers the answer. What was merged along is collected in m_mergedAlong for a
 * closing report. A cancel or failure travels up as false, and mergePerson undoes the work if the
 * undo group is its own. The chooser, the family question and the report can be replaced for the
 * whole process.
 */
#include "MergePersonsController.h"

#include "model/ChildRelation.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"
#include "shell/ProgressWindow.h"
#include "foundation/DisplayText.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

// Together with CancelledErrorCode this domain marks a cancel by the user, which mergePerson tells
// apart from a real failure.
const QString MergePersonsController::ErrorDomain = QStringLiteral("MergePersonsController");

namespace {

// An empty function means that the built-in dialog is used. The same holds for the question and
// the report below, so setting an empty function brings the default back.
MergePersonsController::ConflictWindowFactory& conflictWindowFactory()
{
    static MergePersonsController::ConflictWindowFactory factory;
    return factory;
}

MergePersonsController::FamilyMergeQuestion& familyMergeQuestion()
{
    static MergePersonsController::FamilyMergeQuestion question;
    return question;
}

MergePersonsController::MergeReport& mergeReport()
{
    static MergePersonsController::MergeReport report;
    return report;
}

// A count and not a flag: questions run nested event loops in which another merge could start, and
// the end of the inner one must not report the outer one as finished.
int& runningMerges()
{
    static int count = 0;
    return count;
}

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// The merge asks the questions a synchronisation asks; where their words speak of databases and
// computers, a merge says the same of the two persons.
QString mergeWordingOfDescription(const QString& description)
{
    static const std::pair<const char*, const char*> wordings[] = {
        {"_ConflictDescription", "_MergeConflictChooser_Description"},
        {"_ConflictDescriptionForFamily", "_MergeConflictChooser_DescriptionForFamily"},
        {"_ConflictDescriptionForPerson", "_MergeConflictChooser_DescriptionForPerson"},
        {"_ConflictDescriptionForFamilyEventOnAssignedPlace", "_MergeConflictChooser_DescriptionForEventPlace"},
        {"_ConflictDescriptionForPersonEventOnAssignedPlace", "_MergeConflictChooser_DescriptionForEventPlace"},
        {"_ConflictDescription_SimilarPersons", "_MergeConflictChooser_DescriptionForSimilarPersons"},
    };
    // The conflict carries finished text and not a key, so each known text is looked up in the
    // same table and compared whole. A description that matches none is returned unchanged.
    for (const auto& [syncKey, mergeKey] : wordings)
        if (description == StringTables::localizedString(QString::fromLatin1(syncKey), QStringLiteral("LocalizedGNRCoreSync"),
                                                         QStringLiteral("GenorraCore")))
            return text(QString::fromLatin1(mergeKey));
    return description;
}

// A state page marks what differs on a light red ground; the first mark is scrolled into view, so
// the choice is seen without scrolling.
void scrollToFirstMarkedText(QTextBrowser* view)
{
    // Has to be the very colour the state pages use, since the comparison is exact; with another
    // shade nothing is found and the view stays at its top.
    const QColor mark(0xff, 0xee, 0xee);
    const auto marked = [&mark](const QTextFormat& format) {
        return format.hasProperty(QTextFormat::BackgroundBrush) && format.background().color() == mark;
    };
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A mark on the whole block counts from the block's start; otherwise its fragments are
        // searched until one is marked. The position stays -1 where the block holds no mark.
        int position = marked(block.blockFormat()) ? block.position() : -1;
        for (auto it = block.begin(); position < 0 && !it.atEnd(); ++it)
            if (it.fragment().isValid() && marked(it.fragment().charFormat()))
                position = it.fragment().position();
        if (position < 0)
            continue;
        QTextCursor cursor(view->document());
        cursor.setPosition(position);
        view->setTextCursor(cursor);
        // The mark stands in the middle of the view, with what it belongs to above it.
        const QRect at = view->cursorRect(cursor);
        // cursorRect is relative to the visible part, so the distance is added to the present
        // scroll value. A mark at y 500 in a view 200 high scrolls down by 400 and lands at y 100.
        // The scroll bar limits values beyond its range.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + at.center().y()
                                            - view->viewport()->height() / 2);
        return;
    }
}

// Events move over as plain relations, which leaves a staying person's cached birth and death dates
// behind; its first event of each kind sets them again.
void refreshCachedDates(Person* person)
{
    for (const char* key : {"_PersonEvent_Birth", "_PersonEvent_Death"}) {
        const QList<PersonEvent*> events = person->eventsOfType(PersonEvent::eventTypeForKey(QString::fromLatin1(key)));
        // Setting the date to the value it already has looks idle, but the setter is what renews
        // the person's cached date.
        if (!events.isEmpty())
            events.constFirst()->setDate(events.constFirst()->date());
    }
}

// Makes texts comparable regardless of case and spacing: "  Anna  MARIA " and "anna maria" give
// the same result.
QString readable(const QString& text)
{
    return text.simplified().toCaseFolded();
}

// Two records of one person: the same name and sex, and no date of one contradicting the other's.
bool readTheSame(const Person* a, const Person* b)
{
    if (a == b)
        return true;
    // Two persons without a name never count as the same, or all unnamed records would match each
    // other.
    if (!a || !b || a->isFemale() != b->isFemale() || readable(a->fullName()).isEmpty()
        || readable(a->fullName()) != readable(b->fullName()))
        return false;
    // A missing date agrees with any other, while two given dates must have the same text: "1850"
    // agrees with "" but not with "1851". Matching therefore does not carry over: a record without
    // dates can match two records that contradict each other.
    const auto agree = [](const QString& x, const QString& y) {
        return x.trimmed().isEmpty() || y.trimmed().isEmpty() || readable(x) == readable(y);
    };
    return agree(a->birthDate(), b->birthDate()) && agree(a->deathDate(), b->deathDate());
}

// Both families must be given. A partner missing on one side only makes them different; missing on
// both sides is equal. A family without any partner never matches, as nothing would tell it from
// others of that kind.
bool familiesReadTheSame(const Family* a, const Family* b)
{
    if (!a->man() && !a->woman())
        return false;
    return (a->man() == b->man() || (a->man() && b->man() && readTheSame(a->man(), b->man())))
        && (a->woman() == b->woman() || (a->woman() && b->woman() && readTheSame(a->woman(), b->woman())));
}

bool hasTwinThatReadsTheSame(Family* family)
{
    for (Person* partner : {family->man(), family->woman()}) {
        if (!partner)
            continue;
        // Only families of this family's own partner records are tried, so a twin is found when
        // the two share at least one partner record. During a person merge that is the receiving
        // person once the family has moved over.
        for (Family* other : partner->familiesWithPersonAsParent())
            if (other != family && !other->isDeleted() && familiesReadTheSame(family, other))
                return true;
    }
    return false;
}

QString familyLine(const Family* family)
{
    const QString name = family->familyName();
    return name.trimmed().isEmpty() ? StringTables::localizedString(QStringLiteral("_Common_UnnamedTitle"), QStringLiteral("Common"))
                                    : name;
}

// A merge that brings whole branches along names hundreds of records: the message shows the first
// ones and keeps the whole list behind its details button, so that it stays on the screen.
void setListText(QMessageBox& box, const QStringList& lines, const QString& after)
{
    constexpr qsizetype shownLines = 12;
    QString shown = lines.join(QLatin1Char('\n'));
    // Thirteen lines are still shown whole, because a line saying that one more follows would take
    // the same room. With fourteen, twelve are shown and the last line counts the other two.
    if (lines.size() > shownLines + 1) {
        shown = lines.mid(0, shownLines).join(QLatin1Char('\n')) + QLatin1Char('\n')
            + Format::stringWithFormat(text(QStringLiteral("_MergePersonsController_MergedAlongMore")),
                                       QVariantList{int(lines.size() - shownLines)});
        box.setDetailedText(lines.join(QLatin1Char('\n')));
    }
    box.setInformativeText(after.isEmpty() ? shown : shown + QStringLiteral("\n\n") + after);
}

void askAboutFamiliesByDefault(QWidget* parent, const QStringList& families, bool* answer)
{
    QMessageBox box(QMessageBox::Question, text(QStringLiteral("_MergePersonsController_DuplicateFamiliesTitle")),
                    text(QStringLiteral("_MergePersonsController_DuplicateFamiliesMessage")), QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("duplicateFamiliesQuestion"));
    box.setTextFormat(Qt::PlainText);
    setListText(box, families, text(QStringLiteral("_MergePersonsController_DuplicateFamiliesInformative")));
    QPushButton* merge = box.addButton(text(QStringLiteral("_MergePersonsController_MergeFamiliesButton")), QMessageBox::AcceptRole);
    box.addButton(text(QStringLiteral("_MergePersonsController_KeepFamiliesButton")), QMessageBox::RejectRole);
    box.setDefaultButton(merge);
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    // Blocks until the box is closed. Only the merge button gives true; closing the box in another
    // way keeps the families.
    box.exec();
    *answer = box.clickedButton() == merge;
}

void reportByDefault(QWidget* parent, const QStringList& merged)
{
    QMessageBox box(QMessageBox::Information, text(QStringLiteral("_MergePersonsController_MergedAlongTitle")),
                    text(QStringLiteral("_MergePersonsController_MergedAlongMessage")), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("mergedAlongReport"));
    box.setTextFormat(Qt::PlainText);
    setListText(box, merged, {});
    if (parent)
        box.setWindowModality(Qt::WindowModal);
    box.exec();
}

} // namespace

MergePersonsController::MergePersonsController() = default;

MergePersonsController::~MergePersonsController() = default;

void MergePersonsController::setConflictWindowFactory(ConflictWindowFactory factory)
{
    conflictWindowFactory() = std::move(factory);
}

void MergePersonsController::setFamilyMergeQuestion(FamilyMergeQuestion question)
{
    familyMergeQuestion() = std::move(question);
}

void MergePersonsController::setMergeReport(MergeReport report)
{
    mergeReport() = std::move(report);
}

// Lists each pair once, in the order the person holds the families: three alike A, B and C give
// (A, B), (A, C) and (B, C). After merging one pair the others may name a deleted family, so
// callers must ask again instead of walking the list.
QList<std::pair<Family*, Family*>> MergePersonsController::duplicateFamiliesOfPerson(Person* person)
{
    QList<std::pair<Family*, Family*>> pairs;
    if (!person || person->isDeleted())
        return pairs;
    // As a child and as a partner: a family of one kind never reads the same as one of the other.
    for (const QList<Family*>& group : {person->familiesWithPersonAsChild(), person->familiesWithPersonAsParent()}) {
        // A family listed twice for the person is taken once; otherwise it would be paired with
        // itself.
        QList<Family*> families;
        for (Family* family : group)
            if (family && !family->isDeleted() && !families.contains(family))
                families.append(family);
        for (qsizetype i = 0; i < families.size(); ++i)
            for (qsizetype j = i + 1; j < families.size(); ++j)
                if (familiesReadTheSame(families.at(i), families.at(j)))
                    pairs.append(std::pair<Family*, Family*>(families.at(i), families.at(j)));
    }
    return pairs;
}

namespace {

// Leaves out deleted links and links to missing or deleted children, so that a merge that has just
// removed a record is not offered the same pair again.
QList<ChildRelation*> liveChildRelations(const Family* family)
{
    QList<ChildRelation*> relations;
    for (ChildRelation* relation : family->childRelations())
        if (relation && !relation->isDeleted() && relation->child() && !relation->child()->isDeleted())
            relations.append(relation);
    return relations;
}

// The first two links of the family to one child, or to two records of one child.
std::pair<ChildRelation*, ChildRelation*> firstDoubledChild(const Family* family)
{
    const QList<ChildRelation*> relations = liveChildRelations(family);
    for (qsizetype i = 0; i < relations.size(); ++i)
        for (qsizetype j = i + 1; j < relations.size(); ++j)
            if (readTheSame(relations.at(i)->child(), relations.at(j)->child()))
                return {relations.at(i), relations.at(j)};
    return {nullptr, nullptr};
}

} // namespace

bool MergePersonsController::hasDoubledChildren(const Family* family)
{
    return family && !family->isDeleted() && firstDoubledChild(family).first;
}

// The family must not be null. Returns false only for an error or a cancel; a pair the user keeps
// apart ends the work with true. Merged child records are added to mergedChildren, so that the
// caller can check their own families.
bool MergePersonsController::mergeDoubledChildren(Family* family, QList<Person*>* mergedChildren, Error* error)
{
    ManagedObjectContext* context = family->managedObjectContext();
    QList<Person*> merged;
    // The search starts afresh after each merge, since links and children change under it. Two
    // records c1 and c2 take two passes: the first merges c2 into c1, the second joins the two
    // links now leading to c1. Each pass removes a record or returns, so the loop ends.
    for (auto pair = firstDoubledChild(family); pair.first; pair = firstDoubledChild(family)) {
        auto [keep, drop] = pair;
        Person* child = keep->child();
        if (child != drop->child()) {
            // Two records of the child: merged as persons, which leaves two links to the one.
            const QString name = child->fullName();
            Person* other = drop->child();
            if (!child->mergeWithObject(other, this, error))
                return false;
            // The merge can succeed without merging, when the answer was to keep both. The pair
            // would then be found again at once, and the same question would come back without
            // end.
            if (!other->isDeleted())
                return true; // kept apart: asked no further
            refreshCachedDates(child);
            // Uses the name read before the merge, which is the one the user knew the record by.
            m_mergedAlong.append(Format::stringWithFormat(text(QStringLiteral("_MergePersonsController_MergedPerson")), name));
            merged.append(child);
            mergedChildren->append(child);
        } else {
            if (!keep->mergeWithObject(drop, this, error))
                return false;
            if (!drop->isDeleted())
                return true; // kept apart by the answer: asked no further
            // A child whose records were merged in an earlier pass already has its line in the
            // report; joining its links adds no second one.
            if (!merged.contains(child))
                m_mergedAlong.append(Format::stringWithFormat(text(QStringLiteral("_MergePersonsController_MergedChild")),
                                                              child->fullName()));
        }
        if (context)
            context->processPendingChanges();
    }
    return true;
}

// Works through a queue that starts with the merged person and grows by each partner or child
// merged on the way. Declining the question returns true, as the person merge itself stands; false
// means an error or a cancel.
bool MergePersonsController::mergeDuplicateFamilies(Person* person, Error* error)
{
    ManagedObjectContext* context = person->managedObjectContext();
    QList<Person*> toCheck{person};
    bool asked = false;
    // Asked at most once per call: after a yes, duplicates found later, also among relatives, are
    // merged without asking again.
    const auto ask = [this, &asked](QStringList names) {
        asked = true;
        // A family can be named twice, as part of a pair and for its doubled children.
        names.removeDuplicates();
        bool agreed = false;
        if (familyMergeQuestion())
            agreed = familyMergeQuestion()(m_parentWindow.data(), names);
        else
            askAboutFamiliesByDefault(m_parentWindow.data(), names, &agreed);
        return agreed;
    };
    while (!toCheck.isEmpty()) {
        Person* next = toCheck.takeFirst();
        // A person waiting in the queue may have been merged away since it was added.
        if (!next || next->isDeleted())
            continue;
        // A family of the person that holds a child twice (the merged person, or a child both
        // records of a parent had) is offered with the families entered twice.
        QList<Family*> doubled;
        for (const QList<Family*>& group : {next->familiesWithPersonAsChild(), next->familiesWithPersonAsParent()})
            for (Family* family : group)
                if (hasDoubledChildren(family) && !doubled.contains(family))
                    doubled.append(family);
        // The pairs are read again after each merge, because the dropped family is gone and merged
        // partners can make further families read the same.
        for (auto pairs = duplicateFamiliesOfPerson(next); !pairs.isEmpty(); pairs = duplicateFamiliesOfPerson(next)) {
            if (!asked) {
                QStringList names;
                // Only the family that stays is named, since the two of a pair read the same to
                // the user.
                for (const auto& [keep, drop] : pairs)
                    names.append(familyLine(keep));
                for (Family* family : std::as_const(doubled))
                    names.append(familyLine(family));
                if (!ask(names))
                    return true;
            }
            const auto [keep, drop] = pairs.constFirst();
            QList<Person*> partners;
            if (!mergeFamilyPair(keep, drop, &partners, error))
                return false;
            // The two were kept apart by an answer. Going on would offer the same pair again, so
            // this person's remaining pairs are left and its doubled children come next.
            if (!drop->isDeleted())
                break;
            if (context)
                context->processPendingChanges();
            // The partners' own parents and partners may have been entered twice as well.
            toCheck += partners;
        }
        // The lists are read again after the family merges above. The braces hold copies of them,
        // so the loop does not run over a list that the merges inside it change.
        for (const QList<Family*>& group : {next->familiesWithPersonAsChild(), next->familiesWithPersonAsParent()})
            for (Family* family : group) {
                if (!hasDoubledChildren(family))
                    continue;
                // Reached without an earlier question when no two families matched but one holds a
                // child twice.
                if (!asked && !ask({familyLine(family)}))
                    return true;
                QList<Person*> children;
                if (!mergeDoubledChildren(family, &children, error))
                    return false;
                toCheck += children;
            }
    }
    return true;
}

// Merges the partners first and the families after. With the same woman in both and two records of
// the man, the men are merged, the woman is skipped, and then the second family goes into the
// first.
bool MergePersonsController::mergeFamilyPair(Family* keep, Family* drop, QList<Person*>* mergedPartners, Error* error)
{
    const QString line = familyLine(keep);
    for (const QString& key : {QStringLiteral("man"), QStringLiteral("woman")}) {
        auto* mine = dynamic_cast<Person*>(keep->toOne(key));
        auto* theirs = dynamic_cast<Person*>(drop->toOne(key));
        // A partner only one family has, or one both share, needs no person merge; the family
        // merge deals with it.
        if (!mine || !theirs || mine == theirs)
            continue;
        const QString name = mine->fullName();
        if (!mine->mergeWithObject(theirs, this, error))
            return false;
        refreshCachedDates(mine);
        m_mergedAlong.append(Format::stringWithFormat(text(QStringLiteral("_MergePersonsController_MergedPerson")), name));
        mergedPartners->append(mine);
    }
    // Merging the partners may already have removed this family, which leaves nothing to merge
    // here.
    if (!drop->isDeleted()) {
        if (!keep->mergeWithObject(drop, this, error))
            return false;
    }
    m_mergedAlong.append(Format::stringWithFormat(text(QStringLiteral("_MergePersonsController_MergedFamily")), line));
    // The children both records of the family held are now in it twice.
    if (keep->managedObjectContext())
        keep->managedObjectContext()->processPendingChanges();
    // Children merged here go into the same list as the partners, so the caller checks their
    // families too.
    return mergeDoubledChildren(keep, mergedPartners, error);
}

bool MergePersonsController::isAnyMergeRunning()
{
    return runningMerges() > 0;
}

// Returns false with an empty error when the user cancelled or the pair is unusable, and false
// with a text when the merge failed. The receiving record stays; the other is merged into it.
bool MergePersonsController::mergePerson(Person* receiving, Person* other, QString* error)
{
    if (error)
        error->clear();
    // Checked before the undo group is opened and the counter raised, so leaving here needs no
    // cleaning up.
    if (!receiving || !other || receiving == other || receiving->isDeleted() || other->isDeleted())
        return false;
    ManagedObjectContext* context = receiving->managedObjectContext();
    UndoManager* undo = context ? context->undoManager() : nullptr;
    // Changes made just before (in this event) form their own step, so that only the merge is taken back.
    if (undo && undo->groupingLevel() > 0)
        QCoreApplication::sendPostedEvents(undo, QEvent::MetaCall);
    // Read after the posted events were delivered, since those can close the open group. At level
    // 0 the group opened next is the outermost one, and undo() below takes back this merge and
    // nothing else.
    const bool ownGroup = undo && undo->groupingLevel() == 0;
    if (undo)
        undo->beginUndoGrouping();
    // Autosave and other deferred jobs wait until the questions are answered.
    ProgressWindow::HoldPendingWork hold;
    // There is no return between here and the matching decrement, so the count also comes down
    // after a failure.
    ++runningMerges();
    m_mergedAlong.clear();
    Error mergeError;
    bool merged = receiving->mergeWithObject(other, this, &mergeError);
    if (merged) {
        refreshCachedDates(receiving);
        if (context)
            context->processPendingChanges();
        // A cancel or error among the families makes the whole merge fail, and the person merge
        // already done is taken back with it.
        merged = mergeDuplicateFamilies(receiving, &mergeError);
    }
    --runningMerges();
    // Runs while the group is still open, so that whatever it registers for undo belongs to the
    // merge.
    if (context)
        context->processPendingChanges();
    if (undo && merged)
        undo->setActionName(text(QStringLiteral("_MergePersonsController_UndoName")));
    if (undo)
        undo->endUndoGrouping();
    if (merged) {
        // Reported only once the undo group is closed and the merge no longer counts as running,
        // because the message runs an event loop of its own.
        if (!m_mergedAlong.isEmpty()) {
            if (mergeReport())
                mergeReport()(m_parentWindow.data(), m_mergedAlong);
            else
                reportByDefault(m_parentWindow.data(), m_mergedAlong);
        }
        return true;
    }
    // Inside a group opened elsewhere nothing is undone here; the changes stay part of that group.
    // An own group implies an undo manager and thus a context, so neither is checked again.
    if (ownGroup) {
        // Take the half-done merge back without leaving it to redo.
        undo->disableUndoRegistration();
        undo->undo();
        undo->enableUndoRegistration();
        context->processPendingChanges();
    }
    // A cancel leaves the error empty, which callers take as a sign to show no message. A failure
    // without a description gets a general text.
    if (error && !(mergeError.domain() == ErrorDomain && mergeError.code() == CancelledErrorCode))
        *error = mergeError.localizedDescription().isEmpty() ? text(QStringLiteral("_MergePersonsController_MergeFailed"))
                                                             : mergeError.localizedDescription();
    return false;
}

// Called by mergeWithObject for each conflict it cannot settle alone. True hands back the answer
// in result; false with a cancel error ends the merge.
bool MergePersonsController::syncedObject(SyncedObject* object, const QVariantMap& detectedConflict, QString* result,
                                          Error* error)
{
    // Two families that read the same are offered together after the persons are merged, their
    // partners merged as persons first; merged here, one of two records of a partner would be dropped.
    auto* family = dynamic_cast<Family*>(object);
    if (family && detectedConflict.value(SyncedObject::TypeConflictInfoKey).toString() == QLatin1String("MergeQuestion")
        && hasTwinThatReadsTheSame(family)) {
        if (result)
            *result = QStringLiteral("DontMerge");
        return true;
    }
    // One controller answers several questions in a merge, so the previous answer must not count
    // for this one.
    m_lastResult.clear();
    m_answered = false;
    std::unique_ptr<SyncConflictGUIDelegate> window = conflictWindowFactory()
        ? conflictWindowFactory()(m_parentWindow.data())
        : std::make_unique<MergeConflictChooser>(m_parentWindow.data());
    QEventLoop loop;
    // Holds a reference to the local loop and is cleared as soon as the wait is over; a later
    // conflictSolve would otherwise reach a loop that is gone.
    m_stopWaiting = [&loop] { loop.quit(); };
    window->displayConflict(detectedConflict, this);
    // A window may answer from within displayConflict. Quitting a loop that has not started has no
    // effect, so starting it then would wait forever.
    if (!m_answered)
        loop.exec(QEventLoop::DialogExec);
    m_stopWaiting = nullptr;
    window->stopDisplayingConflictWithoutSolve();
    window.reset();
    // An empty answer stands for a cancel.
    if (m_lastResult.isEmpty()) {
        if (error)
            *error = Error(ErrorDomain, CancelledErrorCode, text(QStringLiteral("_MergePersonsController_Cancelled")));
        return false;
    }
    if (result)
        *result = m_lastResult;
    return true;
}

// The separate flag is needed because a cancel arrives as an empty text, which looks the same as
// no answer yet.
void MergePersonsController::conflictSolve(const QString& result)
{
    m_lastResult = result;
    m_answered = true;
    if (m_stopWaiting)
        m_stopWaiting();
}

// Chooser ---------------------------------------------------------------------------------------

MergeConflictChooser::MergeConflictChooser(QWidget* parent) : m_parent(parent) {}

// After stopDisplayingConflictWithoutSolve the pointer is null and this deletes nothing; otherwise
// the dialog goes with the chooser.
MergeConflictChooser::~MergeConflictChooser()
{
    delete m_dialog.data();
}

// The values go back to the merge as they are and also form the keys of the button texts, so
// changing one needs a matching text. Their order is the order in which the buttons are added.
QStringList MergeConflictChooser::answersForConflictType(const QString& type)
{
    if (type == QLatin1String("MergeQuestion"))
        return {QStringLiteral("DontMerge"), QStringLiteral("Merge")};
    return {QStringLiteral("Server"), QStringLiteral("Client"), QStringLiteral("Both")};
}

// Only shows the dialog and returns; the waiting is done by syncedObject. The target is kept as a
// plain pointer and must live as long as the dialog can answer.
void MergeConflictChooser::displayConflict(const QVariantMap& conflict, SyncConflictSolvedProtocol* resultTarget)
{
    auto* dialog = new QDialog(m_parent);
    m_dialog = dialog;
    dialog->setObjectName(QStringLiteral("mergeConflictChooser"));
    dialog->setWindowTitle(text(QStringLiteral("_MergeConflictChooser_Title")));
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto* grid = new QGridLayout(dialog);
    // The description is a fragment of HTML holding only text, the records' names in it escaped.
    auto* description = new QLabel(DisplayText::paragraph(DisplayText::fromEscapedHtml(
                                       mergeWordingOfDescription(conflict.value(SyncedObject::DescriptionConflictInfoKey).toString()))),
                                   dialog);
    description->setObjectName(QStringLiteral("conflictDescription"));
    // After the conversion the text is plain, and a name containing angle brackets must be shown
    // as it is, not read as markup.
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    grid->addWidget(description, 0, 0, 1, 2);
    const auto state = [dialog](const QString& html, const char* name) {
        auto* view = new QTextBrowser(dialog);
        view->setObjectName(QString::fromLatin1(name));
        view->setOpenLinks(false);
        view->setHtml(html);
        view->setMinimumSize(260, 200);
        return view;
    };
    grid->addWidget(new QLabel(text(QStringLiteral("_MergeConflictChooser_ThisPerson")), dialog), 1, 0);
    grid->addWidget(new QLabel(text(QStringLiteral("_MergeConflictChooser_OtherPerson")), dialog), 1, 1);
    // The server state is the person that stays and the client state the other one, matching the
    // headings above and the "Server" and "Client" answers.
    grid->addWidget(state(conflict.value(SyncedObject::ServerStateConflictInfoKey).toString(), "serverState"), 2, 0);
    grid->addWidget(state(conflict.value(SyncedObject::ClientStateConflictInfoKey).toString(), "clientState"), 2, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")));
    // The answer is sent once: by a button, or as a cancel when the window closes any other way.
    auto answered = std::make_shared<bool>(false);
    // The lambdas outlive this function, so each holds a share of the flag instead of a reference
    // to a local.
    const auto answer = [resultTarget, answered](const QString& value) {
        if (*answered)
            return;
        *answered = true;
        resultTarget->conflictSolve(value);
    };
    for (const QString& value : answersForConflictType(conflict.value(SyncedObject::TypeConflictInfoKey).toString())) {
        QPushButton* button = buttons->addButton(text(QStringLiteral("_MergeConflictChooser_Answer_") + value),
                                                 QDialogButtonBox::AcceptRole);
        button->setObjectName(QStringLiteral("answer") + value);
        QObject::connect(button, &QPushButton::clicked, dialog, [answer, value, dialog] {
            answer(value);
            dialog->hide();
        });
    }
    // Escape and the window's close button end up here. The empty text is what syncedObject reads
    // as a cancel; after a real answer the flag keeps it from being sent.
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(QString()); });
    grid->addWidget(buttons, 3, 0, 1, 2);
    dialog->show();
    // Done after show(), because the position of a mark and the height of the view are only right
    // once the dialog is laid out.
    for (auto* view : dialog->findChildren<QTextBrowser*>())
        scrollToFirstMarkedText(view);
}

void MergeConflictChooser::stopDisplayingConflictWithoutSolve()
{
    // With the pointer cleared below, a second call does nothing, and the dialog is freed by the
    // event loop and not by the destructor.
    if (m_dialog) {
        QDialog* dialog = qobject_cast<QDialog*>(m_dialog.data());
        // Hiding must not report a cancel after the answer.
        dialog->blockSignals(true);
        dialog->hide();
        dialog->deleteLater();
        m_dialog = nullptr;
    }
}
