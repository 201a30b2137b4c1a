#include "MergePersonsController.h"

#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"
#include "shell/ProgressWindow.h"
#include "foundation/DisplayText.h"
#include "foundation/StringTables.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

const QString MergePersonsController::ErrorDomain = QStringLiteral("MergePersonsController");

namespace {

MergePersonsController::ConflictWindowFactory& conflictWindowFactory()
{
    static MergePersonsController::ConflictWindowFactory factory;
    return factory;
}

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
    const QColor mark(0xff, 0xee, 0xee);
    const auto marked = [&mark](const QTextFormat& format) {
        return format.hasProperty(QTextFormat::BackgroundBrush) && format.background().color() == mark;
    };
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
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
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + at.center().y()
                                            - view->viewport()->height() / 2);
        return;
    }
}

} // namespace

MergePersonsController::MergePersonsController() = default;

MergePersonsController::~MergePersonsController() = default;

void MergePersonsController::setConflictWindowFactory(ConflictWindowFactory factory)
{
    conflictWindowFactory() = std::move(factory);
}

bool MergePersonsController::isAnyMergeRunning()
{
    return runningMerges() > 0;
}

bool MergePersonsController::mergePerson(Person* receiving, Person* other, QString* error)
{
    if (error)
        error->clear();
    if (!receiving || !other || receiving == other || receiving->isDeleted() || other->isDeleted())
        return false;
    ManagedObjectContext* context = receiving->managedObjectContext();
    UndoManager* undo = context ? context->undoManager() : nullptr;
    // Changes made just before (in this event) form their own step, so that only the merge is taken back.
    if (undo && undo->groupingLevel() > 0)
        QCoreApplication::sendPostedEvents(undo, QEvent::MetaCall);
    const bool ownGroup = undo && undo->groupingLevel() == 0;
    if (undo)
        undo->beginUndoGrouping();
    // Autosave and other deferred jobs wait until the questions are answered.
    ProgressWindow::HoldPendingWork hold;
    ++runningMerges();
    Error mergeError;
    const bool merged = receiving->mergeWithObject(other, this, &mergeError);
    --runningMerges();
    if (context)
        context->processPendingChanges();
    if (merged) {
        // Events move over as plain relations, which leaves the staying person's cached birth and
        // death dates behind; its first event of each kind sets them again.
        for (const char* key : {"_PersonEvent_Birth", "_PersonEvent_Death"}) {
            const QList<PersonEvent*> events = receiving->eventsOfType(PersonEvent::eventTypeForKey(QString::fromLatin1(key)));
            if (!events.isEmpty())
                events.constFirst()->setDate(events.constFirst()->date());
        }
        if (context)
            context->processPendingChanges();
    }
    if (undo)
        undo->endUndoGrouping();
    if (merged)
        return true;
    if (ownGroup) {
        // Take the half-done merge back without leaving it to redo.
        undo->disableUndoRegistration();
        undo->undo();
        undo->enableUndoRegistration();
        context->processPendingChanges();
    }
    if (error && !(mergeError.domain() == ErrorDomain && mergeError.code() == CancelledErrorCode))
        *error = mergeError.localizedDescription().isEmpty() ? text(QStringLiteral("_MergePersonsController_MergeFailed"))
                                                             : mergeError.localizedDescription();
    return false;
}

bool MergePersonsController::syncedObject(SyncedObject*, const QVariantMap& detectedConflict, QString* result, Error* error)
{
    m_lastResult.clear();
    m_answered = false;
    std::unique_ptr<SyncConflictGUIDelegate> window = conflictWindowFactory()
        ? conflictWindowFactory()(m_parentWindow.data())
        : std::make_unique<MergeConflictChooser>(m_parentWindow.data());
    QEventLoop loop;
    m_stopWaiting = [&loop] { loop.quit(); };
    window->displayConflict(detectedConflict, this);
    if (!m_answered)
        loop.exec(QEventLoop::DialogExec);
    m_stopWaiting = nullptr;
    window->stopDisplayingConflictWithoutSolve();
    window.reset();
    if (m_lastResult.isEmpty()) {
        if (error)
            *error = Error(ErrorDomain, CancelledErrorCode, text(QStringLiteral("_MergePersonsController_Cancelled")));
        return false;
    }
    if (result)
        *result = m_lastResult;
    return true;
}

void MergePersonsController::conflictSolve(const QString& result)
{
    m_lastResult = result;
    m_answered = true;
    if (m_stopWaiting)
        m_stopWaiting();
}

// Chooser ---------------------------------------------------------------------------------------

MergeConflictChooser::MergeConflictChooser(QWidget* parent) : m_parent(parent) {}

MergeConflictChooser::~MergeConflictChooser()
{
    delete m_dialog.data();
}

QStringList MergeConflictChooser::answersForConflictType(const QString& type)
{
    if (type == QLatin1String("MergeQuestion"))
        return {QStringLiteral("DontMerge"), QStringLiteral("Merge")};
    return {QStringLiteral("Server"), QStringLiteral("Client"), QStringLiteral("Both")};
}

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
    grid->addWidget(state(conflict.value(SyncedObject::ServerStateConflictInfoKey).toString(), "serverState"), 2, 0);
    grid->addWidget(state(conflict.value(SyncedObject::ClientStateConflictInfoKey).toString(), "clientState"), 2, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")));
    // The answer is sent once: by a button, or as a cancel when the window closes any other way.
    auto answered = std::make_shared<bool>(false);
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
    QObject::connect(dialog, &QDialog::rejected, dialog, [answer] { answer(QString()); });
    grid->addWidget(buttons, 3, 0, 1, 2);
    dialog->show();
    for (auto* view : dialog->findChildren<QTextBrowser*>())
        scrollToFirstMarkedText(view);
}

void MergeConflictChooser::stopDisplayingConflictWithoutSolve()
{
    if (m_dialog) {
        QDialog* dialog = qobject_cast<QDialog*>(m_dialog.data());
        // Hiding must not report a cancel after the answer.
        dialog->blockSignals(true);
        dialog->hide();
        dialog->deleteLater();
        m_dialog = nullptr;
    }
}
