#include "website/classic/WebSiteExport.h"

#include "website/classic/WebSiteArchive_p.h"
#include "website/classic/WebSiteFileWriter_p.h"

#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "gedcom/GedcomExporter.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextGeneral.h"
#include "model/MediaPicture.h"
#include "model/PersonFact.h"
#include "model/MediaRelation.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/ProgressWindowProtocol.h"
#include "model/SavedChart.h"
#include "reports/LocalizationManager.h"

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"
#include "objectstore/RelationshipDescription.h"
#include "plist/PropertyList.h"

#include "VTImagesHelper.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QThread>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>

const QString WebSiteExport::ErrorDomain = QStringLiteral("Genorra_WebSiteExport");

static Error fileError(const QString& path, const QString& reason)
{
    Error error(WebSiteExport::ErrorDomain, WebSiteExport::FileNotWritable,
                Format::stringWithFormat(WebSiteExport::interfaceString(QStringLiteral("_WebSiteExport_Error_FileNotWritable")),
                                         QDir::toNativeSeparators(path), reason));
    error.setUserInfoValue(Error::FilePathKey, path);
    return error;
}

// A folder of the site that could not be made, with the system's reason.
static Error folderError(const QString& path, const QString& reason)
{
    return fileError(path, QStringLiteral("the folder could not be created: ") + reason);
}

// A link someone else put where the site writes: it is left as it is, nothing goes where it leads.
static Error linkError(const QString& path)
{
    return fileError(path, QStringLiteral("it is a link that belongs to another user. It was left as it is and nothing was "
                                          "written through it; choose another folder."));
}

namespace {

const QString kTable = QStringLiteral("WebSiteExport");
const QString kCoreBundle = QStringLiteral("GenorraCore");
const QString kThemesRoot = QStringLiteral(":/GenorraCore/WebSiteThemes");

QMutex s_rendererMutex;
WebSiteExport::SavedChartRenderer& savedChartRenderer()
{
    static WebSiteExport::SavedChartRenderer renderer;
    return renderer;
}

QHash<const ManagedObject*, int> indexOf(const QList<ManagedObject*>& list)
{
    QHash<const ManagedObject*, int> index;
    index.reserve(list.size());
    for (int i = 0; i < list.size(); ++i)
        index.insert(list.at(i), i);
    return index;
}

// Plain comparison of a text key; ties by object ID so that runs repeat.
void sortByKey(QList<ManagedObject*>& list, const std::function<QString(const ManagedObject*)>& key)
{
    QList<std::pair<QString, ManagedObject*>> keyed;
    keyed.reserve(list.size());
    for (ManagedObject* o : list)
        keyed.append({key(o), o});
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        const int c = QString::compare(a.first, b.first, Qt::CaseSensitive);
        if (c != 0)
            return c < 0;
        return a.second->primaryKey() < b.second->primaryKey();
    });
    for (int i = 0; i < list.size(); ++i)
        list[i] = keyed.at(i).second;
}

void sortByObjectID(QList<ManagedObject*>& list)
{
    std::sort(list.begin(), list.end(), [](const ManagedObject* a, const ManagedObject* b) {
        if (a->entity() != b->entity())
            return a->entity()->name() < b->entity()->name();
        return a->primaryKey() < b->primaryKey();
    });
}

// Copies a file or a whole folder; copies are new files the user may change (resources are
// read-only), and a failure names the entry with the system's reason.
std::optional<Error> copyEntry(const QString& from, const QString& to)
{
    const QFileInfo info(from);
    if (info.isDir()) {
        if (const QString reason = Paths::makeFolders(to); !reason.isEmpty())
            return folderError(to, reason);
        const QDir dir(from);
        const auto names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (auto error = copyEntry(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
                return error;
        }
        return std::nullopt;
    }
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fileError(to, source.errorString());
    return WebSiteExport::writeFileAtomically(source.readAll(), to);
}

// Removes a site entry that a theme entry replaces; a link is removed itself, never followed.
bool removeEntry(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

// A page or image path with its number: every link of every page is one.
QString numbered(QStringView prefix, int number, QStringView suffix)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", number);
    QString path;
    path.reserve(prefix.size() + length + suffix.size());
    path.append(prefix);
    path.append(QLatin1String(digits, length));
    path.append(suffix);
    return path;
}

} // namespace

WebSiteExport::WebSiteExport(const QString& exportPath, ManagedObjectContext* context, const QVariantMap& description)
    : m_exportPath(exportPath.endsWith(QLatin1Char('/')) ? exportPath : exportPath + QLatin1Char('/')),
      m_description(description),
      m_context(context),
      m_workerThreadCount(std::clamp(QThread::idealThreadCount() - 1, 0, 7))
{
}

WebSiteExport::~WebSiteExport()
{
    flushPageBatch();
    if (m_pool)
        m_pool->waitForDone();
}

namespace {

// The main thread runs up to the queue budget ahead of the workers; beyond it, it waits until this
// much more is free. The budget lets it write all person pages while the workers still draw their
// charts, so that it goes on to the other pages rather than leaving a core idle while it waits;
// beyond that, every page byte waiting is memory touched for the first time, which costs more than
// writing it.
constexpr int kQueueBudgetRefillKiB = 8 * 1024;
// A job that does not say what it holds.
constexpr qsizetype kUnknownJobBytes = 16 * 1024;
// Up to this many waiting jobs run in the order they came.
constexpr std::size_t kInOrderJobs = 64;

} // namespace

void WebSiteExport::runInBackground(std::function<std::optional<Error>()> job, qsizetype bytes)
{
    if (m_workerThreadCount <= 0) {
        if (const auto error = job())
            fail(*error);
        return;
    }
    startPool();
    const int weight = int(std::clamp<qsizetype>((bytes > 0 ? bytes : kUnknownJobBytes) / 1024, 1, kQueueBudgetKiB));
    releaseFinishedJobs();
    bool startRunner = false;
    {
        QMutexLocker lock(&m_jobsMutex);
        if (m_queueBudgetLeft < weight) {
            // It lasts until a good part of the budget is back, so that this thread is woken
            // seldom. No thread is lent for it, nor are jobs run here: either starts them without
            // the drawing caches, fonts and memory the workers keep per thread, which costs more
            // than the core left idle.
            m_queueBudgetWanted = std::min(weight + kQueueBudgetRefillKiB, kQueueBudgetKiB);
            while (m_queueBudgetLeft < m_queueBudgetWanted)
                m_queueBudgetFreed.wait(&m_jobsMutex);
            m_queueBudgetWanted = 0;
        }
        m_queueBudgetLeft -= weight;
        m_jobs.push_back({std::move(job), weight});
        if (m_runners < m_runnerLimit) {
            ++m_runners;
            startRunner = true;
        }
    }
    // A worker that is running jobs goes on with this one: only an idle one is woken.
    if (startRunner)
        m_pool->start([this] { runJobs(); });
}

bool WebSiteExport::takeJob(BackgroundJob& job)
{
    if (m_jobs.empty())
        return false;
    // In order, but while many wait every other worker takes the newest: the main thread runs far
    // ahead, and otherwise all workers would come to the many small pages of one folder together
    // and queue there on the folder's lock in the kernel, each link waiting for the others.
    const bool newest = m_jobs.size() > kInOrderJobs && (m_jobsTaken++ & 1) != 0;
    job = std::move(newest ? m_jobs.back() : m_jobs.front());
    if (newest)
        m_jobs.pop_back();
    else
        m_jobs.pop_front();
    return true;
}

void WebSiteExport::runJobs()
{
    BackgroundJob job;
    for (;;) {
        std::function<std::optional<Error>()> freeHere;
        const int doneWeight = std::exchange(job.weight, 0);
        bool more = false;
        {
            QMutexLocker lock(&m_jobsMutex);
            // What the job held is handed over to be freed as its share of the budget is given
            // back; while the main thread waits, it adds no jobs and this worker frees it.
            if (job.run) {
                if (m_mainThreadWaits)
                    freeHere = std::move(job.run);
                else
                    m_finishedJobs.push_back(std::move(job.run));
                job.run = nullptr;
            }
            m_queueBudgetLeft += doneWeight;
            if (m_queueBudgetWanted > 0 && m_queueBudgetLeft >= m_queueBudgetWanted)
                m_queueBudgetFreed.wakeOne();
            // The thread the main thread lent stops once that goes on.
            more = m_runners <= m_runnerLimit && takeJob(job);
            if (!more)
                --m_runners;
        }
        freeHere = nullptr;
        if (!more)
            return;
        runJob(job);
    }
}

void WebSiteExport::runJob(BackgroundJob& job)
{
    if (m_stopJobs.load(std::memory_order_acquire))
        return;
    if (auto error = job.run()) {
        QMutexLocker lock(&m_workerErrorMutex);
        if (!m_workerError)
            m_workerError = std::move(error);
        m_workerFailed.store(true, std::memory_order_release);
        m_stopJobs.store(true, std::memory_order_release);
    }
}

void WebSiteExport::releaseFinishedJobs()
{
    {
        QMutexLocker lock(&m_jobsMutex);
        if (m_finishedJobs.empty())
            return;
        m_finishedJobs.swap(m_finishedJobsFreed);
    }
    m_finishedJobsFreed.clear();
}

void WebSiteExport::lendMainThread()
{
    bool startRunner = false;
    {
        QMutexLocker lock(&m_jobsMutex);
        m_mainThreadWaits = true;
        ++m_runnerLimit;
        if (!m_jobs.empty() && m_runners < m_runnerLimit) {
            ++m_runners;
            startRunner = true;
        }
    }
    releaseFinishedJobs();
    m_pool->releaseThread();
    if (startRunner)
        m_pool->start([this] { runJobs(); });
}

void WebSiteExport::takeBackMainThread()
{
    m_pool->reserveThread();
    QMutexLocker lock(&m_jobsMutex);
    m_mainThreadWaits = false;
    --m_runnerLimit;
}

void WebSiteExport::startPool()
{
    if (m_pool)
        return;
    m_pool = std::make_unique<QThreadPool>();
    m_pool->setMaxThreadCount(m_workerThreadCount);
    m_runnerLimit = m_workerThreadCount;
}

// The main thread only waits here, once: one more worker runs meanwhile, so every core stays busy.
void WebSiteExport::acquireHelping(QSemaphore& semaphore, int n)
{
    if (semaphore.tryAcquire(n))
        return;
    lendMainThread();
    semaphore.acquire(n);
    takeBackMainThread();
}

void WebSiteExport::takeWorkerError()
{
    if (!m_workerFailed.load(std::memory_order_acquire))
        return;
    QMutexLocker lock(&m_workerErrorMutex);
    if (m_workerError)
        fail(*m_workerError);
}

void WebSiteExport::waitForBackgroundWork()
{
    flushPageBatch();
    if (m_pool) {
        // As in acquireHelping: one more worker while this thread waits.
        lendMainThread();
        m_pool->waitForDone();
        takeBackMainThread();
        releaseFinishedJobs();
    }
    // Files written later (none in a run) find their folders by path.
    m_openFolders.clear();
    takeWorkerError();
}

// ---------------------------------------------------------------------------------------------------------------
// Description values

int WebSiteExport::intValue(const QString& key) const
{
    const QVariant v = m_description.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString().trimmed().toInt();
    return v.toInt();
}

bool WebSiteExport::boolValue(const QString& key) const
{
    const QVariant v = m_description.value(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        return s.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
            || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s.toInt() != 0;
    }
    return v.toBool();
}

QString WebSiteExport::stringValue(const QString& key) const
{
    const QVariant v = m_description.value(key);
    return v.canConvert<QString>() ? v.toString() : QString();
}

QString WebSiteExport::productPageAddress()
{
    const QString address = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("webSiteExportProductPage"));
    return address.startsWith(QLatin1String("https://")) ? address : QString();
}

// ---------------------------------------------------------------------------------------------------------------
// Export lists

void WebSiteExport::setPersonsToExport(const QList<ManagedObject*>& persons)
{
    m_personsToExport = persons;
    sortByKey(m_personsToExport, [](const ManagedObject* p) {
        return p->value(QStringLiteral("cached_fullNameForSorting")).toString();
    });
    m_personIndex = indexOf(m_personsToExport);
    m_personsSet = true;
}

void WebSiteExport::setFamiliesToExport(const QList<ManagedObject*>& families)
{
    m_familiesToExport = families;
    sortByKey(m_familiesToExport, [](const ManagedObject* f) { return static_cast<const Family*>(f)->familyName(); });
    m_familyIndex = indexOf(m_familiesToExport);
    m_familiesSet = true;
}

void WebSiteExport::setEventsToExport(const QList<ManagedObject*>& events)
{
    m_eventsToExport = events;
    m_eventIndex = indexOf(events);
    m_eventsSet = true;
}

void WebSiteExport::setMediasToExport(const QList<ManagedObject*>& medias)
{
    m_mediasToExport = medias;
    m_mediaIndex = indexOf(medias);
    m_mediasSet = true;
}

void WebSiteExport::setGraphicsViewsToExport(const QList<ManagedObject*>& charts)
{
    m_graphicsViewsToExport = charts;
    m_chartIndex = indexOf(charts);
    m_graphicsViewsSet = true;
}

void WebSiteExport::setSourcesToExport(const QList<ManagedObject*>& sources)
{
    m_sourcesToExport = sources;
    m_sourceIndex = indexOf(sources);
    m_sourcesSet = true;
}

QList<ManagedObject*> WebSiteExport::fetchAll(const QString& entityName) const
{
    // Unsorted in the store's sense; ordered by object ID here so that page numbers repeat.
    QList<ManagedObject*> objects = m_context->executeFetchRequest(FetchRequest(entityName));
    sortByObjectID(objects);
    return objects;
}

qint64 WebSiteExport::countOf(const QString& entityName, const QString& predicate) const
{
    FetchRequest request(entityName);
    if (!predicate.isEmpty())
        request.setPredicate(Predicate::predicateWithFormat(predicate));
    Error error;
    const qint64 count = m_context->countForFetchRequest(request, &error);
    return count < 0 ? 0 : count;
}

void WebSiteExport::addStandardPersonsAndFamiliesIfNecessary()
{
    if (!m_personsSet)
        setPersonsToExport(fetchAll(QStringLiteral("Person")));
    if (!m_familiesSet)
        setFamiliesToExport(fetchAll(QStringLiteral("Family")));
    if (!m_eventsSet)
        setEventsToExport(fetchAll(QStringLiteral("Event")));
    if (!m_mediasSet)
        setMediasToExport(fetchAll(QStringLiteral("BaseMedia")));
    if (!m_sourcesSet)
        setSourcesToExport(fetchAll(QStringLiteral("Source")));
    if (!m_graphicsViewsSet) {
        if (m_description.contains(QStringLiteral("graphicsViewsToExport"))) {
            QList<ManagedObject*> charts;
            for (const QVariant& v : m_description.value(QStringLiteral("graphicsViewsToExport")).toList()) {
                ManagedObject* chart = ManagedObject::fromVariant(v);
                if (!chart && v.canConvert<QString>())
                    chart = ContextGeneral::objectForID(m_context, v.toString());
                if (chart && chart->entity()->name() == QLatin1String("SavedChart") && !charts.contains(chart))
                    charts.append(chart);
            }
            setGraphicsViewsToExport(charts);
        } else {
            setGraphicsViewsToExport(fetchAll(QStringLiteral("SavedChart")));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Paths

QString WebSiteExport::completePathForLocalWebSitePath(const QString& localPath) const
{
    return m_exportPath + localPath;
}

QString WebSiteExport::pathToPageForPerson(const ManagedObject* person) const
{
    return numbered(u"persons/person", m_personIndex.value(person, -1), u".html");
}

QString WebSiteExport::pathToPageForFamily(const ManagedObject* family) const
{
    return numbered(u"families/family", m_familyIndex.value(family, -1), u".html");
}

QString WebSiteExport::pathToPageForEvent(const ManagedObject* event) const
{
    return numbered(u"events/event", m_eventIndex.value(event, -1), u".html");
}

QString WebSiteExport::pathToPageForMedia(const ManagedObject* media) const
{
    return numbered(u"media/media", m_mediaIndex.value(media, -1), u".html");
}

QString WebSiteExport::pathToImageForMedia(const ManagedObject* media) const
{
    return numbered(u"images/", m_mediaIndex.value(media, -1), u".jpg");
}

QString WebSiteExport::pathToThumbnailForMedia(const ManagedObject* media) const
{
    return numbered(u"images/thumb_", m_mediaIndex.value(media, -1), u".jpg");
}

QString WebSiteExport::pathToPageForSavedChart(const ManagedObject* chart) const
{
    return numbered(u"graphicsviews/graphicsview", m_chartIndex.value(chart, -1), u".html");
}

QString WebSiteExport::pathToPageForSource(const ManagedObject* source) const
{
    return numbered(u"sources/source", m_sourceIndex.value(source, -1), u".html");
}

QString WebSiteExport::pathForImage(const QString& name, const QString& localPathAddition) const
{
    const QString themePath = QStringLiteral("ThemeImages/") + name;
    const bool inTheme = m_themeImageNames && !name.contains(QLatin1Char('/'))
                             ? m_themeImageNames->contains(name)
                             : QFileInfo::exists(completePathForLocalWebSitePath(themePath));
    if (inTheme)
        return localPathAddition + themePath;
    return localPathAddition + QStringLiteral("images/") + name;
}

QString WebSiteExport::genderIconPathForGender(bool female, const QString& localPathAddition) const
{
    // Every name row asks; with the theme in place the answers for pages at the root and in a
    // folder do not change during the run.
    const int depth = localPathAddition.isEmpty() ? 0 : localPathAddition == QLatin1String("../") ? 1 : -1;
    if (depth >= 0 && m_themeImageNames && !m_genderIcons[female][depth].isNull())
        return m_genderIcons[female][depth];
    QString path = pathForImage(female ? QStringLiteral("GenderFemale.png") : QStringLiteral("GenderMale.png"),
                                localPathAddition);
    if (depth >= 0 && m_themeImageNames)
        m_genderIcons[female][depth] = path;
    return path;
}

QString WebSiteExport::genderIconPathForPerson(const Person* person, const QString& localPathAddition) const
{
    return genderIconPathForGender(person && person->isFemale(), localPathAddition);
}

// ---------------------------------------------------------------------------------------------------------------
// Localization

void WebSiteExport::prepareLocalization()
{
    m_localizationManager = std::make_unique<LocalizationManager>(stringValue(QStringLiteral("localization")));
}

QString WebSiteExport::localizedStringForKey(const QString& key) const
{
    if (!m_localizationManager)
        return StringTables::localizedString(key, kTable, kCoreBundle);
    const QString text = m_localizationManager->localizedStringForKey(key);
    return text == key ? StringTables::localizedString(key, kTable, kCoreBundle) : text;
}

QString WebSiteExport::interfaceString(const QString& key)
{
    return StringTables::localizedString(key, kTable, kCoreBundle);
}

QString WebSiteExport::typeStringForEvent(const Event* event) const
{
    const QString key = event ? event->eventKey() : QString();
    return key.isEmpty() ? QString() : localizedStringForKey(key);
}

QString WebSiteExport::typeStringForFact(const ManagedObject* fact) const
{
    const auto* f = dynamic_cast<const Fact*>(fact);
    const QString key = f ? f->factKey() : QString();
    return key.isEmpty() ? QString() : localizedStringForKey(key);
}

// ---------------------------------------------------------------------------------------------------------------
// Privacy

bool WebSiteExport::hidesLivingPersonDetails() const
{
    return intValue(QStringLiteral("hideLivingPersonDetails")) != 0;
}

bool WebSiteExport::isPersonHidden(const Person* person) const
{
    if (!person || !hidesLivingPersonDetails())
        return false;
    const auto it = m_hiddenCache.constFind(person);
    if (it != m_hiddenCache.constEnd())
        return it.value();
    // A person marked private is withheld like a living one.
    const bool hidden = person->isLiving() || person->isPrivate();
    m_hiddenCache.insert(person, hidden);
    return hidden;
}

bool WebSiteExport::isEventHidden(const Event* event) const
{
    if (!event || !hidesLivingPersonDetails())
        return false;
    if (const auto* pe = dynamic_cast<const PersonEvent*>(event))
        return isPersonHidden(pe->person());
    if (const auto* fe = dynamic_cast<const FamilyEvent*>(event)) {
        const Family* family = fe->family();
        return family && (isPersonHidden(family->man()) || isPersonHidden(family->woman()));
    }
    return false;
}

// Whether a record shows its media: hidden persons, their events and facts, and family events
// with a hidden partner do not.
bool WebSiteExport::isRecordShown(const ManagedObject* record) const
{
    if (!record)
        return false;
    if (!hidesLivingPersonDetails())
        return true;
    if (const auto* person = dynamic_cast<const Person*>(record))
        return !isPersonHidden(person);
    if (const auto* event = dynamic_cast<const Event*>(record))
        return !isEventHidden(event);
    if (const auto* fact = dynamic_cast<const PersonFact*>(record))
        return !isPersonHidden(fact->person());
    return true;
}

bool WebSiteExport::mayHaveRelated(const ManagedObject* object, const QString& key)
{
    if (!object)
        return false;
    const RelationshipDescription* relationship = object->entity()->relationshipNamed(key);
    const RelationshipDescription* inverse = relationship ? relationship->inverseRelationship() : nullptr;
    if (!relationship || !relationship->isToMany() || !inverse || inverse->isToMany())
        return true;
    auto owners = m_relatedOwners.constFind(inverse);
    if (owners == m_relatedOwners.constEnd()) {
        std::shared_ptr<QSet<const ManagedObject*>> found;
        Error error;
        const QList<ManagedObject*> others =
            m_context->executeFetchRequest(FetchRequest(relationship->destinationEntity()->name()), &error);
        if (error.isNull()) {
            found = std::make_shared<QSet<const ManagedObject*>>();
            for (const ManagedObject* other : others)
                if (const ManagedObject* owner = other->toOne(inverse->name()))
                    found->insert(owner);
        }
        owners = m_relatedOwners.insert(inverse, found);
    }
    return !*owners || (*owners)->contains(object);
}

void WebSiteExport::findPublishedPictures()
{
    m_publishedPictures.clear();
    if (intValue(QStringLiteral("exportMedia")) == 0)
        return;
    for (ManagedObject* media : std::as_const(m_mediasToExport)) {
        auto* picture = dynamic_cast<MediaPicture*>(media);
        if (!picture)
            continue;
        // A header check: the picture is decoded only when its page is written.
        QByteArray data = picture->pictureData();
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
            qWarning("Failed with image %s", qPrintable(picture->objectIDString()));
            continue;
        }
        bool shown = false;
        for (const MediaRelation* relation : picture->mediaContainerRelations()) {
            if (isRecordShown(relation->mediaContainer())) {
                shown = true;
                break;
            }
        }
        if (shown)
            m_publishedPictures.insert(picture);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Files

void WebSiteExport::fail(const Error& error)
{
    if (!m_error)
        m_error = error;
    m_stopJobs.store(true, std::memory_order_release);
}

bool WebSiteExport::createFolder(const QString& localPath)
{
    if (failed())
        return false;
    // Every page asks for its folder: each is looked at once per run.
    if (m_madeFolders.contains(localPath))
        return true;
    const QString path = completePathForLocalWebSitePath(localPath);
    const int made = WebSiteFileWriter::makeFoldersInside(QFile::encodeName(m_exportPath), QFile::encodeName(localPath));
    if (made == 0) {
        m_madeFolders.insert(localPath);
        QByteArray folder = QFile::encodeName(path);
        while (folder.size() > 1 && folder.endsWith('/'))
            folder.chop(1);
        m_openFolders.push_back(std::make_unique<WebSiteFileWriter::OpenFolder>(folder));
        return true;
    }
    fail(made == WebSiteFileWriter::LinkOfAnotherUser ? linkError(path)
                                                      : folderError(path, QString::fromLocal8Bit(std::strerror(made))));
    return false;
}

std::optional<Error> WebSiteExport::writeFileAtomically(const QByteArray& data, const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    // Only a link that may not be replaced fails this way (another user's, in a sticky folder).
    const auto failure = [&](int error) {
        return (error == EPERM || error == EACCES) && WebSiteFileWriter::isLinkOfAnotherUser(target)
            ? linkError(path)
            : fileError(path, QString::fromLocal8Bit(std::strerror(error)));
    };
    switch (const int result = WebSiteFileWriter::writeUnnamedThenLink(data, target)) {
    case 0:
        return std::nullopt;
    case -1:
        break; // written below
    default:
        return failure(result);
    }
    // Written beside the target and renamed over it: a reader never sees half a page and a failed
    // write leaves the older file. No sync per file: a site of many thousand pages is made again
    // in seconds, syncing each would take minutes.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.part"));
    file.setAutoRemove(true);
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return fileError(path, file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (::rename(QFile::encodeName(file.fileName()).constData(), target.constData()) != 0)
        return failure(errno);
    file.setAutoRemove(false);
    return std::nullopt;
}

bool WebSiteExport::writeDataToFile(const QByteArray& data, const QString& localPath)
{
    if (failed())
        return false;
    if (const auto error = writeFileAtomically(data, completePathForLocalWebSitePath(localPath))) {
        fail(*error);
        return false;
    }
    return true;
}

QStringList WebSiteExport::availableThemePaths()
{
    QStringList paths;
    const QDir root(kThemesRoot);
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        paths.append(kThemesRoot + QLatin1Char('/') + name);
    return paths;
}

QString WebSiteExport::standardImagesPath()
{
    return QStringLiteral(":/GenorraCore/StandardWebSiteImages");
}

void WebSiteExport::setSavedChartRenderer(SavedChartRenderer renderer)
{
    QMutexLocker lock(&s_rendererMutex);
    savedChartRenderer() = std::move(renderer);
}

QImage WebSiteExport::renderSavedChart(SavedChart* chart, const QSize& fitInto)
{
    SavedChartRenderer renderer;
    {
        QMutexLocker lock(&s_rendererMutex);
        renderer = savedChartRenderer();
    }
    if (!chart)
        return {};
    if (renderer)
        return renderer(chart);
    // The saved archive restored and drawn at one pixel per point, or straight at a small size;
    // unreadable data and a refused oversize bitmap both mean "no picture".
    const QByteArray data = chart->value(QStringLiteral("diagramObjectsContainerData")).toByteArray();
    if (data.isEmpty())
        return {};
    const std::shared_ptr<DiagramObjectsContainer> container = DiagramObjectsContainer::containerFromData(data);
    if (!container)
        return {};
    DiagramBitmapRenderer bitmapRenderer(container);
    if (fitInto.isValid()) {
        const QRectF bounds = container->boundsForAllObjects();
        if (bounds.width() > 0 && bounds.height() > 0)
            bitmapRenderer.setScalingFactorForImage(
                float(std::min(fitInto.width() / bounds.width(), fitInto.height() / bounds.height())));
    }
    return bitmapRenderer.generateImage();
}

std::optional<Error> WebSiteExport::copyStandardImages()
{
    if (!createFolder(QStringLiteral("images")))
        return m_error;
    const QDir dir(standardImagesPath());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const QString target = completePathForLocalWebSitePath(QStringLiteral("images/") + name);
        // An image already in the site stays: the user may have replaced it.
        if (QFileInfo::exists(target))
            continue;
        if (auto error = copyEntry(dir.filePath(name), target)) {
            fail(*error);
            return m_error;
        }
    }
    return std::nullopt;
}

std::optional<Error> WebSiteExport::copyTheme()
{
    const QString themePath = QDir::cleanPath(stringValue(QStringLiteral("themePath")));
    if (themePath.isEmpty() || themePath == QLatin1String("."))
        return std::nullopt;
    if (!availableThemePaths().contains(themePath)) {
        Error error(ErrorDomain, ThemeNotAvailable,
                    Format::stringWithFormat(interfaceString(QStringLiteral("_WebSiteExport_Error_ThemeNotAvailable")),
                                             themePath));
        fail(error);
        return error;
    }
    const QDir theme(themePath);
    const QString chartDescription = QStringLiteral("PersonChartDescription.plist");
    for (const QString& name : theme.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        // The chart settings shape the person charts; visitors of the site have no use for them.
        if (name == chartDescription)
            continue;
        const QString target = completePathForLocalWebSitePath(name);
        if (!removeEntry(target)) {
            fail(WebSiteFileWriter::isLinkOfAnotherUser(QFile::encodeName(target))
                     ? linkError(target)
                     : fileError(target, QStringLiteral("the older theme file could not be removed")));
            return m_error;
        }
        if (auto error = copyEntry(theme.filePath(name), target)) {
            fail(*error);
            return m_error;
        }
    }
    m_personChartDescription.clear();
    if (const auto plist = PropertyList::readFile(theme.filePath(chartDescription)))
        m_personChartDescription = plist->toMap();
    m_personChartDescription.insert(QStringLiteral("hideLivingPersonDetails"),
                                    m_description.value(QStringLiteral("hideLivingPersonDetails")));
    return std::nullopt;
}

std::optional<Error> WebSiteExport::exportGedcomArchive()
{
    QString folder;
    const auto gedcomError = GedcomExporter::exportTreeForWebSite(m_context, hidesLivingPersonDetails(), &folder);
    std::optional<Error> result;
    if (gedcomError) {
        result = Error(ErrorDomain, ArchiveFailed,
                       Format::stringWithFormat(interfaceString(QStringLiteral("_WebSiteExport_Error_Archive")),
                                                gedcomError->localizedDescription()));
    } else {
        const QString archivePath = completePathForLocalWebSitePath(QStringLiteral("GedcomFile.zip"));
        QString reason;
        if (!WebSiteArchive::zipFolderContents(folder, archivePath, &reason))
            result = fileError(archivePath, reason);
    }
    // The temporary copy goes in every case.
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
    if (result)
        fail(*result);
    return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Progress

void WebSiteExport::setProgressText(const QString& key, qsizetype index, qsizetype count)
{
    if (m_progressWindow)
        m_progressWindow->setProgressTextUnderIndicator(
            Format::stringWithFormat(localizedStringForKey(key), int(index), int(count)));
}

void WebSiteExport::clearProgressText()
{
    if (m_progressWindow)
        m_progressWindow->setProgressTextUnderIndicator(QString());
}

// ---------------------------------------------------------------------------------------------------------------
// The run

std::optional<Error> WebSiteExport::startExport()
{
    // Every read of the run in one transaction: one consistent state, and no locking per statement.
    const PersistentStoreCoordinator* coordinator = m_context ? m_context->persistentStoreCoordinator() : nullptr;
    const StoreReadTransaction readTransaction(coordinator ? coordinator->firstPersistentStore() : nullptr);
    m_error.reset();
    {
        QMutexLocker lock(&m_workerErrorMutex);
        m_workerError.reset();
    }
    m_workerFailed.store(false);
    m_stopJobs.store(false);
    m_hiddenCache.clear();
    m_nameHtml.clear();
    for (auto& icons : m_genderIcons)
        for (QString& icon : icons)
            icon = QString();
    m_kinshipTables.reset();
    m_historyRows.reset();
    m_historyRowsRead = false;
    m_madeFolders.clear();
    m_relatedOwners.clear();
    m_sideBars.clear();
    m_footer.reset();
    m_chartBoxTexts.clear();
    prepareLocalization();
    addStandardPersonsAndFamiliesIfNecessary();

    if (m_progressWindow) {
        m_progressWindow->setHeadlineTextString(interfaceString(QStringLiteral("_WebSiteExport_ProgressWindow_Headline")));
        m_progressWindow->setInformativeTextString(interfaceString(QStringLiteral("_WebSiteSaveToDiskProgressWindow_Preparing")));
        m_progressWindow->setIcon(VTImagesHelper::imageNamed(QStringLiteral("images/LargeWebSiteIcon.png")));
        m_progressWindow->setProgress(0);
        m_progressWindow->open();
    }

    struct Step
    {
        float progress;
        const char* key;
        std::function<void()> run;
        bool enabled;
    };
    const bool charts = intValue(QStringLiteral("exportGraphicsViews")) != 0;
    const bool gedcom = intValue(QStringLiteral("exportGedcomFile")) != 0;
    const QList<Step> steps{
        {10, "_WebSiteSaveToDiskProgressWindow_Persons", [this] { createPersonsPage(); createAllPersonPages(); }, true},
        {40, "_WebSiteSaveToDiskProgressWindow_Families", [this] { createFamiliesPage(); createAllFamilyPages(); }, true},
        {45, "_WebSiteSaveToDiskProgressWindow_Sources", [this] { createSourcesPage(); createAllSourcePages(); }, true},
        {50, "_WebSiteSaveToDiskProgressWindow_Events", [this] { createAllEventPages(); }, true},
        {60, "_WebSiteSaveToDiskProgressWindow_GraphicsViews",
         [this] { createGraphicsViewsPage(); createAllGraphicViewPages(); }, charts},
        {70, "_WebSiteSaveToDiskProgressWindow_Media", [this] { createAllMediaPages(); }, true},
        {75, "_WebSiteSaveToDiskProgressWindow_Statistics", [this] { createStatisticsPage(); }, true},
        {80, "_WebSiteSaveToDiskProgressWindow_GEDFileExport", [this] { exportGedcomArchive(); }, gedcom},
    };

    const QString root = m_exportPath.chopped(1);
    // The folder the user chose may be a link of theirs; one that someone else put there is not followed.
    if (WebSiteFileWriter::isLinkOfAnotherUser(QFile::encodeName(root)))
        fail(linkError(root));
    else if (const QString reason = Paths::makeFolders(root); !reason.isEmpty())
        fail(folderError(root, reason));
    if (!failed())
        copyStandardImages();
    if (!failed())
        copyTheme();
    if (!failed()) {
        QSet<QString> names;
        const QDir themeImages(completePathForLocalWebSitePath(QStringLiteral("ThemeImages")));
        for (const QString& name : themeImages.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(themeImages.filePath(name)))
                names.insert(name);
        m_themeImageNames = names;
    }
    m_hasStyleSheet = QFileInfo::exists(completePathForLocalWebSitePath(QStringLiteral("ThemeStyle.css")));
    // The chart needs the privacy flag with or without a theme.
    m_personChartDescription.insert(QStringLiteral("hideLivingPersonDetails"),
                                    m_description.value(QStringLiteral("hideLivingPersonDetails")));
    if (!failed()) {
        findPublishedPictures();
        createRootPage();
    }
    for (const Step& step : steps) {
        takeWorkerError();
        if (failed())
            break;
        if (!step.enabled)
            continue;
        if (m_progressWindow) {
            m_progressWindow->setInformativeTextString(interfaceString(QString::fromLatin1(step.key)));
            if (step.progress == 80)
                m_progressWindow->setProgressTextUnderIndicator(QString());
            m_progressWindow->setProgress(step.progress);
        }
        step.run();
        // No later step needs this one's files: the workers go on with them meanwhile.
        flushPageBatch();
    }
    // Every job ends within the run, after a failure too; a job's failure fails the run.
    waitForBackgroundWork();
    if (m_progressWindow) {
        if (!failed()) {
            m_progressWindow->setInformativeTextString(interfaceString(QStringLiteral("_WebSiteSaveToDiskProgressWindow_CleanUp")));
            m_progressWindow->setProgress(95);
        }
        m_progressWindow->close();
    }
    m_currentPageString.clear();
    m_hasPage = false;
    m_pageBytes.reset();
    if (m_pageByteBlocks) {
        QMutexLocker lock(&m_pageByteBlocks->mutex);
        m_pageByteBlocks->free.clear();
    }
    return m_error;
}
