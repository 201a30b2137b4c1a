#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The prints and PDF conversions that are running. A print keeps its own copy of the page and its own
// printer, so it runs on when its pane or window goes; quitting asks about the ones still running and
// cancels them cleanly before the program ends.
class BackgroundPrintJobs : public QObject
{
    Q_OBJECT
public:
    static BackgroundPrintJobs& shared();

    // `job` counts as running until it is destroyed; `cancel` stops it (and must end in its destruction).
    void add(QObject* job, const QString& title, std::function<void()> cancel);
    [[nodiscard]] int count() const;
    [[nodiscard]] QStringList titles() const;
    // Cancels every running job now; they are gone when this returns.
    void cancelAll();

    // What quitting does about running prints.
    enum class QuitAnswer { QuitWhenDone, CancelAndQuit, DontQuit };
    using QuitQuestion = std::function<QuitAnswer(const QStringList& titles)>;
    // Asks the user what to do with the running prints; CancelAndQuit at once when none run. The
    // question follows the prints while it is open: when the last one ends it says so and offers to
    // quit, so QuitWhenDone may come back when nothing runs any more (the caller then quits at once).
    [[nodiscard]] QuitAnswer askBeforeQuitting(QWidget* window) const;
    static void setQuitQuestionForTesting(QuitQuestion question);

Q_SIGNALS:
    // A job has ended (or been added).
    void jobsChanged();
    // The last running job has ended.
    void allFinished();

private:
    BackgroundPrintJobs() = default;
    void removeJob(QObject* job);

    struct Job
    {
        QPointer<QObject> job;
        QString title;
        std::function<void()> cancel;
    };
    QList<Job> m_jobs;
};
