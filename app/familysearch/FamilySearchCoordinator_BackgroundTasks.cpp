// The coordinator's background tasks: which run, as switched by the settings, and their totals.
#include "familysearch/FamilySearchCoordinator.h"

#include "familysearch/FamilySearchBackgroundTasks.h"
#include "foundation/UserDefaults.h"

#include <QTimer>

namespace {

// Keeps the set of running background tasks in step with three user settings. A changed setting
// leads to checkForBackgroundTasksToStartOrStop, which compares each switch with the tasks held
// and starts or stops one where they differ. The coordinator owns the tasks through
// m_backgroundTasks; all other code gets plain pointers that are good only while the task stays in
// that list. The order of the keys matters, because the check picks them by index.
const char* const kSwitches[] = {"familySearchStartBackgroundTaskCheckUpdate", "familySearchStartBackgroundTaskCheckFurtherInfo",
                                 "familySearchStartBackgroundTaskMatch"};

} // namespace

void FamilySearchCoordinator::singleShot(int milliseconds, QObject* context, std::function<void()> action)
{
    if (m_seams.singleShot)
        m_seams.singleShot(milliseconds, context, std::move(action));
    else
        QTimer::singleShot(milliseconds, context, std::move(action));
}

void FamilySearchCoordinator::addPreferenceObserversForBackgroundTasks()
{
    for (const char* key : kSwitches) {
        m_backgroundTaskSwitchObservers.push_back(
            UserDefaults::standardUserDefaults().observeKey(QString::fromLatin1(key), [this](const QVariant&) {
                // Runs before the notification is posted, so a listener that asks for the tasks
                // already sees the new set.
                checkForBackgroundTasksToStartOrStop();
                NotificationCenter::defaultCenter().postNotification(QStringLiteral("FamilySearchBackgroundTaskConfigurationChanged"), this);
            }));
    }
}

void FamilySearchCoordinator::checkForBackgroundTasksToStartOrStop()
{
    // A switch changed while logged out has no effect here, so this must be called again once a
    // session exists.
    if (!isLoggedIn() || m_destroying)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The first argument is a null pointer that only carries the task type and is never
    // dereferenced. The task is built by make() only when one has to start.
    auto check = [&](auto* typeTag, const char* key, auto make) {
        using Task = std::remove_pointer_t<decltype(typeTag)>;
        const QList<Task*> tasks = backgroundTasksForClass<Task>();
        Task* existing = tasks.isEmpty() ? nullptr : tasks.last();
        const bool enabled = defaults.boolForKey(QString::fromLatin1(key));
        if (existing && !enabled)
            stopAndRemoveBackgroundTask(existing);
        else if (!existing && enabled)
            addAndStartBackgroundTask(make());
    };
    check(static_cast<FamilySearchCheckForPersonUpdatesBackgroundTask*>(nullptr), kSwitches[0],
          [this] { return std::make_unique<FamilySearchCheckForPersonUpdatesBackgroundTask>(this); });
    check(static_cast<FamilySearchCheckForFurtherInformationBackgroundTask*>(nullptr), kSwitches[1],
          [this] { return std::make_unique<FamilySearchCheckForFurtherInformationBackgroundTask>(this); });
    check(static_cast<FamilySearchMatchPersonsBackgroundTask*>(nullptr), kSwitches[2],
          [this] { return std::make_unique<FamilySearchMatchPersonsBackgroundTask>(this); });
}

void FamilySearchCoordinator::addAndStartBackgroundTask(std::unique_ptr<BaseFamilySearchBackgroundTask> task)
{
    if (!task)
        return;
    BaseFamilySearchBackgroundTask* raw = task.get();
    // The task joins the list before start(), so code reached from start() already finds it there.
    m_backgroundTasks.push_back(std::move(task));
    raw->start();
}

void FamilySearchCoordinator::stopAndRemoveBackgroundTask(BaseFamilySearchBackgroundTask* task)
{
    auto it = std::find_if(m_backgroundTasks.begin(), m_backgroundTasks.end(), [task](const auto& t) { return t.get() == task; });
    if (it == m_backgroundTasks.end())
        return;
    task->stop();
    // Ownership leaves the vector first, so the task is destroyed at the end of the function, when
    // the list no longer holds it.
    std::unique_ptr<BaseFamilySearchBackgroundTask> removed = std::move(*it);
    m_backgroundTasks.erase(it);
}

void FamilySearchCoordinator::stopBackgroundTasks()
{
    // With the list moved away, anything that asks for tasks during stop() finds none. Every task
    // is stopped before the first is destroyed.
    auto tasks = std::move(m_backgroundTasks);
    m_backgroundTasks.clear();
    for (auto& task : tasks)
        task->stop();
    tasks.clear();
}

QList<BaseFamilySearchBackgroundTask*> FamilySearchCoordinator::allBackgroundTasks() const
{
    QList<BaseFamilySearchBackgroundTask*> tasks;
    for (const auto& task : m_backgroundTasks)
        tasks.append(task.get());
    return tasks;
}

qint32 FamilySearchCoordinator::totalNumberOfResultsFromBackgroundTasks() const
{
    // Counts only tasks still held: stopping one takes its results out of the total.
    qint32 total = 0;
    for (const auto& task : m_backgroundTasks)
        total += task->totalNumberOfResults();
    return total;
}
