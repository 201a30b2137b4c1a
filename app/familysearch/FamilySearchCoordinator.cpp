/*
 * Holds the session and schedules the jobs that talk to the service. A job enters m_jobQueue by
 * priority, moves to m_currentlyRunningJobs when a place is free, and leaves through removeJob()
 * or waits in m_throttledJobs until a timer puts it back. These lists own their jobs through
 * shared pointers, and each change that can free a place ends in checkQueAndStartJobs(). Usage per
 * job type is recorded with its time so that the rest of a minute's allowance can be worked out.
 * Server addresses, clock, network and timer can be replaced through m_seams.
 */
#include "familysearch/FamilySearchCoordinator.h"

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchBackgroundTasks.h"
#include "foundation/UserDefaults.h"
#include "panes/AppImages.h"

#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

// The cache size is read from m_seams because the parameter has been moved from by then; m_seams
// must therefore be declared before m_queryCache.
FamilySearchCoordinator::FamilySearchCoordinator(QObject* document, FamilySearchCoordinatorSeams seams)
    : m_document(document), m_seams(std::move(seams)), m_queryCache(m_seams.queryCacheBytes)
{
    if (!m_seams.networkAccessManager) {
        m_ownNetwork = new QNetworkAccessManager(this);
        m_ownNetwork->setCache(nullptr);
    }
    // The callback captures this object, so the observer handle has to be released in the
    // destructor.
    m_urlObserver = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("URLHasBeenCalled"), nullptr, [this](const Notification& notification) { urlHasBeenCalled(notification); });
    addPreferenceObserversForBackgroundTasks();
}

FamilySearchCoordinator::~FamilySearchCoordinator()
{
    // Jobs go first: their cleanup cancels their requests before the network goes away, and no
    // delegate hears of it.
    // Tasks stop first, cancelling their jobs; nothing reports afterwards.
    m_backgroundTaskSwitchObservers.clear();
    // Runs while m_destroying is still false, because removeJob() does nothing once it is set.
    // Setting it afterwards keeps the cleanup below from starting waiting jobs.
    stopBackgroundTasks();
    m_destroying = true;
    m_urlObserver.reset();
    m_loginJob.reset();
    // The jobs are gathered here and the lists emptied before any cleanup runs, so a call back
    // into the coordinator cannot change a list being walked, and no job dies in the middle of its
    // own cleanup.
    JobList all;
    for (JobList* list : {&m_jobQueue, &m_currentlyRunningJobs, &m_throttledJobs}) {
        for (auto& job : *list)
            all.push_back(job);
        list->clear();
    }
    for (auto& job : all) {
        job->m_finished = true;
        job->setDelegate(nullptr);
        job->cleanup();
        job->setFamilySearchCoordinator(nullptr);
    }
    // The last references held here go before the network access manager, which their requests
    // need while being aborted.
    all.clear();
    delete m_ownNetwork;
    m_ownNetwork = nullptr;
}

// Addresses given through the seams replace the user defaults entirely: with one address and index
// 1 the answer is empty, not the stored one. An empty base leaves a request without a host, and
// the connection refuses it.
QString FamilySearchCoordinator::baseURL() const
{
    if (m_familySearchServerURL < m_seams.baseURLs.size())
        return m_seams.baseURLs.at(m_familySearchServerURL);
    if (!m_seams.baseURLs.isEmpty())
        return {};
    static const QString keys[] = {QStringLiteral("familySearchBaseURL"), QStringLiteral("familySearchDevelopmentBaseURL")};
    return m_familySearchServerURL >= 0 && m_familySearchServerURL < 2
               ? UserDefaults::standardUserDefaults().stringForKey(keys[m_familySearchServerURL])
               : QString();
}

// Here the user defaults also answer for an index past the end of the seams' list, unlike in
// baseURL().
QString FamilySearchCoordinator::developerKey() const
{
    if (m_familySearchServerURL < m_seams.developerKeys.size())
        return m_seams.developerKeys.at(m_familySearchServerURL);
    static const QString keys[] = {QStringLiteral("familySearchDeveloperKey"),
                                   QStringLiteral("familySearchDevelopmentDeveloperKey")};
    return m_familySearchServerURL >= 0 && m_familySearchServerURL < 2
               ? UserDefaults::standardUserDefaults().stringForKey(keys[m_familySearchServerURL])
               : QString();
}

QNetworkAccessManager* FamilySearchCoordinator::networkAccessManager() const
{
    return m_seams.networkAccessManager ? m_seams.networkAccessManager : m_ownNetwork;
}

// A connection reads these values when it forms its URL, so requests already sent keep the session
// they started with.
void FamilySearchCoordinator::setSession(const QString& accessToken, const QString& tokenSecret)
{
    m_sessionID = accessToken;
    m_sessionSecret = tokenSecret;
}

QDateTime FamilySearchCoordinator::now() const
{
    return m_seams.clock ? m_seams.clock() : QDateTime::currentDateTimeUtc();
}

FamilySearchCoordinator::JobList::iterator FamilySearchCoordinator::find(JobList& list, BaseFamilySearchJob* job)
{
    return std::find_if(list.begin(), list.end(), [job](const auto& j) { return j.get() == job; });
}

// The pointers are a snapshot and own nothing; they stay valid only as long as something else
// holds the jobs.
QList<BaseFamilySearchJob*> FamilySearchCoordinator::waitingJobs() const
{
    QList<BaseFamilySearchJob*> list;
    for (const auto& job : m_jobQueue)
        list.append(job.get());
    return list;
}

QList<BaseFamilySearchJob*> FamilySearchCoordinator::runningJobs() const
{
    QList<BaseFamilySearchJob*> list;
    for (const auto& job : m_currentlyRunningJobs)
        list.append(job.get());
    return list;
}

QList<BaseFamilySearchJob*> FamilySearchCoordinator::throttledJobs() const
{
    QList<BaseFamilySearchJob*> list;
    for (const auto& job : m_throttledJobs)
        list.append(job.get());
    return list;
}

// A null job, or one that is already waiting, is ignored. The job may have started, and even
// ended, by the time this returns.
void FamilySearchCoordinator::addJobToQueAndStartWhenReady(const std::shared_ptr<BaseFamilySearchJob>& job)
{
    if (!job || m_destroying || find(m_jobQueue, job.get()) != m_jobQueue.end())
        return;
    // Before the first waiting job of lower priority: equal priorities keep their order.
    auto position = std::find_if(m_jobQueue.begin(), m_jobQueue.end(),
                                 [&job](const auto& waiting) { return waiting->priority() < job->priority(); });
    // With priorities 5, 5, 3 waiting, a new 5 goes in front of the 3. Without a lower one the
    // position is the end.
    m_jobQueue.insert(position, job);
    job->setFamilySearchCoordinator(this);
    checkQueAndStartJobs();
}

// If a parent kept its place, parents could fill all places while the sub-jobs they wait for never
// start. The running list can therefore be longer than MaximumRunningJobs.
int FamilySearchCoordinator::occupiedPlaces() const
{
    // A job that waits only for its sub-jobs leaves its place to them.
    return int(std::count_if(m_currentlyRunningJobs.begin(), m_currentlyRunningJobs.end(),
                             [](const auto& job) { return !job->isWaitingForSubJobs(); }));
}

void FamilySearchCoordinator::checkQueAndStartJobs()
{
    // Jobs may end inside start and start others re-entrantly: every step reads the lists afresh.
    while (!m_destroying && occupiedPlaces() < MaximumRunningJobs && !m_jobQueue.empty()) {
        std::shared_ptr<BaseFamilySearchJob> job = m_jobQueue.front();
        // The job changes lists before it starts, so that a removeJob() from inside start() finds
        // it. The local pointer keeps it alive until the check after start().
        m_jobQueue.erase(m_jobQueue.begin());
        m_currentlyRunningJobs.push_back(job);
        job->start();
        // Only a job still running after start() is charged; one that ended or was throttled
        // inside it leaves no usage record.
        if (find(m_currentlyRunningJobs, job.get()) != m_currentlyRunningJobs.end())
            handleContingentsForJob(job.get());
    }
}

void FamilySearchCoordinator::removeJob(BaseFamilySearchJob* job)
{
    if (m_destroying || !job)
        return;
    // Erasing could drop the last reference while the job itself is still on the call stack; this
    // one lasts until the method returns.
    std::shared_ptr<BaseFamilySearchJob> keepAlive;
    for (JobList* list : {&m_jobQueue, &m_currentlyRunningJobs, &m_throttledJobs}) {
        auto it = find(*list, job);
        if (it != list->end()) {
            keepAlive = *it;
            list->erase(it);
        }
    }
    checkQueAndStartJobs();
}

// False means the job was not rescheduled and the caller has to deal with it. throttleCount() has
// to be at least 1 when the delay is worked out: 1 gives 1000 ms, 3 gives 4000, and from 7 on the
// 64 000 are cut to 60 000.
bool FamilySearchCoordinator::resheduleJobDueToThrottling(BaseFamilySearchJob* job)
{
    if (m_destroying || !job)
        return false;
    if (job->throttleCount() >= MaximumThrottleRetries)
        return false;
    std::shared_ptr<BaseFamilySearchJob> held;
    for (JobList* list : {&m_jobQueue, &m_currentlyRunningJobs}) {
        auto it = find(*list, job);
        if (it != list->end()) {
            held = *it;
            list->erase(it);
        }
    }
    // A later page of a finished job: the whole job comes back into the queue.
    if (!held && job->isFinished())
        held = job->shared_from_this();
    if (!held)
        return false;
    // The service asks us to slow down: wait 1, 2, 4 ... seconds before asking again.
    const int delayMs = std::min(60'000, 1000 << std::min(job->throttleCount() - 1, 6));
    m_throttledJobs.push_back(held);
    // The timer holds only a weak reference, and membership in m_throttledJobs decides whether the
    // job still wants its turn. A removeJob() during the wait thus cancels the return without
    // touching the timer.
    std::weak_ptr<BaseFamilySearchJob> weak = held;
    auto requeue = [this, weak] {
        auto waiting = weak.lock();
        if (!waiting)
            return;
        auto it = find(m_throttledJobs, waiting.get());
        if (it == m_throttledJobs.end())
            return; // cancelled meanwhile
        m_throttledJobs.erase(it);
        // The job goes to the end of the queue, not to a place by priority.
        m_jobQueue.push_back(waiting);
        checkQueAndStartJobs();
    };
    if (m_seams.singleShot)
        m_seams.singleShot(delayMs, this, requeue);
    else
        QTimer::singleShot(delayMs, this, requeue);
    // The throttled job has given up its place, so another one can start without waiting for the
    // delay.
    checkQueAndStartJobs();
    return true;
}

int FamilySearchCoordinator::totalContingentsPerMinuteForJobType(const QString& type)
{
    if (type == QLatin1String("read"))
        return 20;
    if (type == QLatin1String("match"))
        return 6;
    return 100;
}

// Counts usage within the last 60 seconds. For "match", with 2 used 10 seconds ago and 3 used 61
// seconds ago, 6 - 2 = 4 remain. The result is not held at zero and can be negative when more was
// used than allowed.
int FamilySearchCoordinator::availableContingentsForJobType(const QString& type)
{
    const int total = totalContingentsPerMinuteForJobType(type);
    auto it = m_usedContingentsByJobType.find(type);
    if (it == m_usedContingentsByJobType.end())
        return total;
    const QDateTime current = now();
    int available = total;
    QList<UsageRecord>& records = it.value();
    // Records are appended in time order, so the walk goes from the newest back and stops at the
    // first one too old; that one and all before it are removed. If none is too old this stays 0
    // and nothing is removed.
    qsizetype firstKept = 0;
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        // A record exactly 60 seconds old still counts.
        if (records.at(i).date.msecsTo(current) > 60'000) {
            firstKept = i + 1;
            break;
        }
        available -= records.at(i).usage;
    }
    records.remove(0, firstKept);
    return available;
}

// An empty type means the job counts against no allowance.
void FamilySearchCoordinator::handleContingentsForJob(BaseFamilySearchJob* job)
{
    const QString type = job->jobTypeIdentifierForContingents();
    if (type.isEmpty())
        return;
    m_usedContingentsByJobType[type].append({now(), job->contingentUsage()});
}

QImage FamilySearchCoordinator::familySearchIcon()
{
    // The same picture as the functions list and the panes show.
    const QIcon listIcon = AppImages::iconNamed(QStringLiteral("FamilySearchListIcon.png"));
    // The ratio of 1.0 gives real pixels, at most 128 by 128, whatever the screen's scaling.
    if (!listIcon.isNull())
        return listIcon.pixmap(QSize(128, 128), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Without the picture: a mark drawn here.
    QImage icon(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x8f, 0x29));
    p.drawEllipse(QRectF(14, 6, 100, 84));
    p.setBrush(QColor(0x7b, 0x4a, 0x1e));
    p.drawRoundedRect(QRectF(56, 70, 16, 50), 4, 4);
    p.setBrush(QColor(0x8c, 0xc0, 0x4f));
    p.drawEllipse(QRectF(30, 20, 40, 34));
    p.drawEllipse(QRectF(62, 30, 36, 30));
    return icon;
}

// Returns while the alert is still open, since open() does not wait. The alert deletes itself once
// closed, so a caller that keeps the pointer needs a QPointer. Without an error the text is empty.
QMessageBox* FamilySearchCoordinator::presentErrorSheetForError(const std::optional<Error>& error, BaseFamilySearchJob*,
                                                                QWidget* modalForWindow)
{
    auto* alert = new QMessageBox(modalForWindow);
    alert->setObjectName(QStringLiteral("familySearchErrorAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setIconPixmap(QPixmap::fromImage(familySearchIcon().scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Service messages are plain text: markup in them is shown, never interpreted. (The informative
    // text of a message box would guess at rich text, so the message stands in the main text.)
    alert->setText(error ? error->localizedDescription() : QString());
    alert->setStandardButtons(QMessageBox::Ok);
    // Only the parent window is blocked; other windows stay usable.
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
    return alert;
}
