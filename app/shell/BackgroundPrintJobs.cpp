#include "shell/BackgroundPrintJobs.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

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

BackgroundPrintJobs& BackgroundPrintJobs::shared()
{
    static BackgroundPrintJobs* jobs = new BackgroundPrintJobs;
    return *jobs;
}

void BackgroundPrintJobs::add(QObject* job, const QString& title, std::function<void()> cancel)
{
    if (!job)
        return;
    m_jobs.append(Job{job, title, std::move(cancel)});
    connect(job, &QObject::destroyed, this, [this, job] { removeJob(job); });
}

void BackgroundPrintJobs::removeJob(QObject* job)
{
    const qsizetype before = m_jobs.size();
    m_jobs.removeIf([job](const Job& entry) { return entry.job.isNull() || entry.job.data() == job; });
    if (before > 0 && m_jobs.isEmpty())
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
    for (const Job& entry : jobs)
        if (entry.job && entry.cancel)
            entry.cancel();
    for (const Job& entry : jobs)
        delete entry.job.data();
    m_jobs.clear();
}

BackgroundPrintJobs::QuitAnswer BackgroundPrintJobs::askBeforeQuitting(QWidget* window) const
{
    const QStringList running = titles();
    if (running.isEmpty())
        return QuitAnswer::CancelAndQuit;
    if (quitQuestionSeam())
        return quitQuestionSeam()(running);
    QMessageBox box(QMessageBox::Question, appString("_BackgroundPrintJobs_QuitTitle"),
                    running.size() == 1 ? Format::stringWithFormat(appString("_BackgroundPrintJobs_QuitMessageOne"), running.first())
                                        : Format::stringWithFormat(appString("_BackgroundPrintJobs_QuitMessageMany"),
                                                                   int(running.size())),
                    QMessageBox::NoButton, window);
    box.setObjectName(QStringLiteral("printsRunningQuestion"));
    box.setInformativeText(appString("_BackgroundPrintJobs_QuitInformative"));
    QPushButton* wait = box.addButton(appString("_BackgroundPrintJobs_QuitWhenDone"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(appString("_BackgroundPrintJobs_CancelAndQuit"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(appString("_BackgroundPrintJobs_DontQuit"), QMessageBox::RejectRole);
    box.setDefaultButton(wait);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == cancel)
        return QuitAnswer::CancelAndQuit;
    if (box.clickedButton() == wait)
        return QuitAnswer::QuitWhenDone;
    return QuitAnswer::DontQuit;
}

void BackgroundPrintJobs::setQuitQuestionForTesting(QuitQuestion question)
{
    quitQuestionSeam() = std::move(question);
}
