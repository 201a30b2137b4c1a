/*
 * Tracks running print jobs through guarded pointers and each job's `destroyed` signal, so the
 * list follows the jobs without their reporting an end. Each change is announced by `jobsChanged`,
 * which also refreshes the quit question while it is open. `askBeforeQuitting` only returns the
 * user's choice; cancelling is left to the caller, through `cancelAll`.
 */
#include "shell/BackgroundPrintJobs.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {

// Holds the replacement for the quit dialog; empty unless a test sets one.
BackgroundPrintJobs::QuitQuestion& quitQuestionSeam()
{
    static BackgroundPrintJobs::QuitQuestion question;
    return question;
}

QString appString(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

// Created on first use and never deleted, so jobs destroyed late in the program's end still find
// it.
BackgroundPrintJobs& BackgroundPrintJobs::shared()
{
    static BackgroundPrintJobs* jobs = new BackgroundPrintJobs;
    return *jobs;
}

// A null job is ignored. The job stays owned by others; only a guarded pointer to it is kept.
void BackgroundPrintJobs::add(QObject* job, const QString& title, std::function<void()> cancel)
{
    if (!job)
        return;
    m_jobs.append(Job{job, title, std::move(cancel)});
    connect(job, &QObject::destroyed, this, [this, job] { removeJob(job); });
    Q_EMIT jobsChanged();
}

// When `destroyed` arrives the guarded pointer already reads null, hence the test for null beside
// the one for the address. This also sweeps out other entries whose job has gone.
void BackgroundPrintJobs::removeJob(QObject* job)
{
    const qsizetype before = m_jobs.size();
    m_jobs.removeIf([job](const Job& entry) { return entry.job.isNull() || entry.job.data() == job; });
    // A job added twice has two connections; the first call removes both entries and the second
    // must not signal again.
    if (m_jobs.size() == before)
        return;
    // Sent after the removal, so listeners that call `titles` or `count` see the new state.
    Q_EMIT jobsChanged();
    if (m_jobs.isEmpty())
        Q_EMIT allFinished();
}

int BackgroundPrintJobs::count() const
{
    int running = 0;
    for (const Job& entry : m_jobs)
        running += entry.job ? 1 : 0;
    return running;
}

QStringList BackgroundPrintJobs::titles() const
{
    QStringList result;
    for (const Job& entry : m_jobs)
        if (entry.job)
            result.append(entry.title);
    return result;
}

void BackgroundPrintJobs::cancelAll()
{
    // A job's cancel may end others (or add none): work on a copy.
    const QList<Job> jobs = m_jobs;
    // The pointer is checked again at each turn, because an earlier cancel may have destroyed a
    // later job.
    for (const Job& entry : jobs)
        if (entry.job && entry.cancel)
            entry.cancel();
    // A cancel may leave its job alive for the moment; deleting it here makes it gone on return.
    // Jobs already destroyed read as null, and deleting null does nothing. Each deletion runs
    // `removeJob` at once, so the signals are sent from within this loop.
    for (const Job& entry : jobs)
        delete entry.job.data();
    m_jobs.clear();
}

// Blocks in a nested event loop while the question is open, so jobs can end and the parent window
// can be destroyed before it returns.
BackgroundPrintJobs::QuitAnswer BackgroundPrintJobs::askBeforeQuitting(QWidget* window) const
{
    const QStringList running = titles();
    if (running.isEmpty())
        return QuitAnswer::CancelAndQuit;
    if (quitQuestionSeam())
        return quitQuestionSeam()(running);
    // On the heap: should its window go meanwhile, the question goes with it, not twice.
    QPointer<QMessageBox> question = new QMessageBox(QMessageBox::Question, appString("_BackgroundPrintJobs_QuitTitle"),
                                                     QString(), QMessageBox::NoButton, window);
    // Valid only while the box lives: after `exec` the guarded pointer must be checked before the
    // box is used again.
    QMessageBox& box = *question;
    box.setObjectName(QStringLiteral("printsRunningQuestion"));
    QPushButton* wait = box.addButton(appString("_BackgroundPrintJobs_QuitWhenDone"), QMessageBox::AcceptRole);
    wait->setObjectName(QStringLiteral("quitWhenDoneButton"));
    QPushButton* cancel = box.addButton(appString("_BackgroundPrintJobs_CancelAndQuit"), QMessageBox::DestructiveRole);
    cancel->setObjectName(QStringLiteral("cancelAndQuitButton"));
    QPushButton* stay = box.addButton(appString("_BackgroundPrintJobs_DontQuit"), QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("dontQuitButton"));
    // Enter picks waiting, the choice that loses no print; Escape leaves the program running.
    box.setDefaultButton(wait);
    box.setEscapeButton(stay);
    // Prints end while the user reads: the question always tells what still runs, and once nothing
    // does, it offers to quit now rather than to wait for what has already happened.
    const auto follow = [this, &box, wait, cancel] {
        // With one job left the text names it; with three it gives the number 3. With none, the
        // waiting button is relabelled but still answers QuitWhenDone.
        const QStringList still = titles();
        if (still.isEmpty()) {
            box.setText(appString("_BackgroundPrintJobs_AllDone"));
            box.setInformativeText(appString("_BackgroundPrintJobs_AllDoneInformative"));
            wait->setText(appString("_BackgroundPrintJobs_Quit"));
            cancel->hide();
            return;
        }
        box.setText(still.size() == 1
                        ? Format::stringWithFormat(appString("_BackgroundPrintJobs_QuitMessageOne"), still.first())
                        : Format::stringWithFormat(appString("_BackgroundPrintJobs_QuitMessageMany"), int(still.size())));
        box.setInformativeText(appString("_BackgroundPrintJobs_QuitInformative"));
    };
    follow();
    // The box is the connection's context, so the connection ends with it if the window takes it
    // away.
    const QMetaObject::Connection following = connect(this, &BackgroundPrintJobs::jobsChanged, &box, follow);
    box.exec();
    disconnect(following);
    // The box was destroyed along with its window, so there is no answer to read; the program
    // keeps running.
    if (!question)
        return QuitAnswer::DontQuit;
    // Read before the box is deleted. The buttons are its children and go with it, so from there
    // on the pointers are only compared.
    const QAbstractButton* clicked = question->clickedButton();
    delete question.data();
    if (clicked == cancel)
        return QuitAnswer::CancelAndQuit;
    if (clicked == wait)
        return QuitAnswer::QuitWhenDone;
    return QuitAnswer::DontQuit;
}

// Passing an empty function brings the real dialog back.
void BackgroundPrintJobs::setQuitQuestionForTesting(QuitQuestion question)
{
    quitQuestionSeam() = std::move(question);
}
