#pragma once

#include "foundation/Error.h"
#include "reports/KinshipAnalyzerReportGenerator.h"
#include "website/classic/WebSiteExportPersonChart.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QWaitCondition>
#include <QSemaphore>
#include <QThreadPool>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace WebSiteFileWriter {
class OpenFolder;
}

class BaseObject;
class Event;
class Family;
class HistoryDatabase;
class HistoryEvent;
class LocalizationManager;
class ManagedObject;
class ManagedObjectContext;
class MediaContainer;
class MediaPicture;
class NoteContainer;
class Person;
class ProgressWindowProtocol;
class SavedChart;
class Source;
class SourceContainer;

// Writes a database as the classic static web site: a fixed page set and file layout in one folder,
// opened from disk, a disc or a server. One exporter serves one run: create it, optionally give it a
// progress display, call startExport() once. The run stops at the first file that cannot be written
// and returns an error naming it; nothing else is reported.
//
// Entry points for the publish targets: the constructor, setProgressWindow(), startExport(), and
// availableThemePaths() for the theme choice. Every text that comes from the database is
// HTML-escaped on its way into a page.
//
// The page steps are virtual so that a target or a test can replace one.
class WebSiteExport
{
public:
    static const QString ErrorDomain; // "Genorra_WebSiteExport"
    enum ErrorCode : qint64 {
        FileNotWritable = 1,   // a page, image, folder or copied file could not be written
        ThemeNotAvailable = 2, // "themePath" names no theme of the application
        ArchiveFailed = 3,     // the GEDCOM file or its archive could not be made
    };

    WebSiteExport(const QString& exportPath, ManagedObjectContext* context, const QVariantMap& description);
    virtual ~WebSiteExport();
    WebSiteExport(const WebSiteExport&) = delete;
    WebSiteExport& operator=(const WebSiteExport&) = delete;

    // Not owned; the caller keeps it alive for the run.
    void setProgressWindow(ProgressWindowProtocol* progressWindow) { m_progressWindow = progressWindow; }
    // Worker threads that draw and encode pictures (0: everything on the calling thread). The
    // site is the same byte for byte with any number.
    void setWorkerThreadCount(int count) { m_workerThreadCount = count; }
    [[nodiscard]] int workerThreadCount() const { return m_workerThreadCount; }
    // Runs `job` on a worker (or at once without workers). `bytes` is about what the job holds
    // while it waits (0: not known); the jobs waiting together hold a bounded amount, beyond it
    // this call waits for the workers. A job's error stops the run: the main thread stops at its
    // next page and the jobs still waiting are dropped.
    void runInBackground(std::function<std::optional<Error>()> job, qsizetype bytes = 0);
    // Waits for every job handed over so far; their first error becomes the run's.
    void waitForBackgroundWork();
    // Thread-safe: written whole, then given the name `path`, replacing an older file.
    [[nodiscard]] static std::optional<Error> writeFileAtomically(const QByteArray& data, const QString& path);
    // The date the start page shows; the current date when not set.
    void setCurrentDateForTesting(const QDate& date) { m_today = date; }

    // Export lists; a list that was set is not fetched again. Persons and families are sorted.
    void setPersonsToExport(const QList<ManagedObject*>& persons);
    void setFamiliesToExport(const QList<ManagedObject*>& families);
    void setEventsToExport(const QList<ManagedObject*>& events);
    void setMediasToExport(const QList<ManagedObject*>& medias);
    void setGraphicsViewsToExport(const QList<ManagedObject*>& charts);
    void setSourcesToExport(const QList<ManagedObject*>& sources);
    void addStandardPersonsAndFamiliesIfNecessary();

    [[nodiscard]] std::optional<Error> startExport();
    std::optional<Error> copyStandardImages();

    // The folders of the themes the application ships (resource paths), and the standard images.
    [[nodiscard]] static QStringList availableThemePaths();
    [[nodiscard]] static QString standardImagesPath();

    // Saved charts become pictures through the chart code (the archive restored and rendered at one
    // pixel per point); a renderer set here replaces it (tests). A null image means "no picture".
    using SavedChartRenderer = std::function<QImage(SavedChart*)>;
    static void setSavedChartRenderer(SavedChartRenderer renderer);
    // With `fitInto` the chart code draws straight at about that size (the result is still scaled
    // to the exact size by the caller); a replaced renderer always answers the full picture.
    [[nodiscard]] static QImage renderSavedChart(SavedChart* chart, const QSize& fitInto = {});

    // Paths
    [[nodiscard]] const QString& exportPath() const { return m_exportPath; }
    [[nodiscard]] const QVariantMap& description() const { return m_description; }
    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }
    [[nodiscard]] QString completePathForLocalWebSitePath(const QString& localPath) const;
    [[nodiscard]] QString pathToPageForPerson(const ManagedObject* person) const;
    [[nodiscard]] QString pathToPageForFamily(const ManagedObject* family) const;
    [[nodiscard]] QString pathToPageForEvent(const ManagedObject* event) const;
    [[nodiscard]] QString pathToPageForMedia(const ManagedObject* media) const;
    [[nodiscard]] QString pathToImageForMedia(const ManagedObject* media) const;
    [[nodiscard]] QString pathToThumbnailForMedia(const ManagedObject* media) const;
    [[nodiscard]] QString pathToPageForSavedChart(const ManagedObject* chart) const;
    [[nodiscard]] QString pathToPageForSource(const ManagedObject* source) const;
    [[nodiscard]] QString pathForImage(const QString& name, const QString& localPathAddition = {}) const;
    [[nodiscard]] QString genderIconPathForGender(bool female, const QString& localPathAddition) const;
    [[nodiscard]] QString genderIconPathForPerson(const Person* person, const QString& localPathAddition) const;
    [[nodiscard]] bool isPersonExported(const ManagedObject* person) const { return m_personIndex.contains(person); }

    // Page text
    void newPageString();
    void appendToPageString(const QString& text, bool returnAtEnd, int tabLevel, bool correctApostroph);
    void appendToPageString(const QString& text, bool returnAtEnd, int tabLevel)
    {
        appendToPageString(text, returnAtEnd, tabLevel, true);
    }
    void appendToPageString(const QString& text, bool returnAtEnd) { appendToPageString(text, returnAtEnd, 0, true); }
    void appendToPageString(const QString& text) { appendToPageString(text, true, 0, true); }
    // A block whose text is made when the page is written, on a worker when there are any: `makeText`
    // must touch no object of the context. Formatted as appendToPageString without the "^" correction.
    void appendDeferredToPageString(std::function<QString()> makeText, bool returnAtEnd, int tabLevel);
    // The page writer's formatting: `tabLevel` tabs, the text ("^" -> '"' when asked), "\r\n" at the end.
    static void appendFormattedText(QString& page, const QString& text, bool returnAtEnd, int tabLevel,
                                    bool correctApostroph);
    // A page's text as UTF-8, the same bytes as QString::toUtf8().
    [[nodiscard]] static QByteArray utf8(QStringView text);
    // Writes the page and drops it; false (and the run's error set) when the file cannot be written.
    bool writePageStringToFile(const QString& localPath);
    [[nodiscard]] const QString& currentPageString() const { return m_currentPageString; }
    // Makes the folder (with parents) under the site root; false and the run's error on failure.
    bool createFolder(const QString& localPath);
    // Writes bytes atomically under the site root; false and the run's error on failure.
    bool writeDataToFile(const QByteArray& data, const QString& localPath);

    // Database text as HTML: escaped for text and attributes ("^" too, so the page writer keeps it).
    [[nodiscard]] static QString html(const QString& text);
    // The same with every line break ("\r", "\n") turned into "<br>".
    [[nodiscard]] static QString htmlWithBreaks(const QString& text);
    // A link address taken from data: only http and https, escaped; empty for anything else.
    [[nodiscard]] static QString safeWebLink(const QString& url);

    // Page frame
    void addHeaderWithTitleToPageString(const QString& title, const QString& pathToRootPath);
    void addFunctionWithName(const QString& name, const QString& link, const QString& pathToRootPath,
                             const QString& icon, qint32 count);
    void addFooterToPageString();

    // Shared blocks
    void appendNotesForObject(const NoteContainer* object);
    void addMediaContainer(const MediaContainer* container, const QString& pathToSiteRoot);
    void appendDataHiddenForPrivacySubsection();

    // Localization (output language)
    void prepareLocalization();
    [[nodiscard]] QString localizedStringForKey(const QString& key) const;
    [[nodiscard]] QString typeStringForEvent(const Event* event) const;
    [[nodiscard]] QString typeStringForFact(const ManagedObject* fact) const;
    // Progress texts follow the user's interface language.
    [[nodiscard]] static QString interfaceString(const QString& key);

    // PersonNames
    [[nodiscard]] QString htmlPersonNameWithGenderSymbol(const Person* person, const QString& relativePath) const;

    // Privacy
    [[nodiscard]] bool hidesLivingPersonDetails() const;
    [[nodiscard]] bool isPersonHidden(const Person* person) const;
    // A person event of a hidden person, or a family event with a hidden partner.
    [[nodiscard]] bool isEventHidden(const Event* event) const;
    // Pictures that get a page, an image and links: decodable, and used by at least one record
    // whose details are shown.
    [[nodiscard]] bool isPicturePublished(const ManagedObject* media) const { return m_publishedPictures.contains(media); }

    // Start page
    virtual void createRootPage();

    // Sources, statistics, history
    virtual void createSourcesPage();
    virtual void createAllSourcePages();
    void createPageForSource(Source* source);
    void appendHTMLForObjectWithThisSource(const ManagedObject* object);
    void appendSourcesOfObject(const SourceContainer* object, const QString& rootPath);
    virtual void createStatisticsPage();
    void appendHistoryWithStartDate(const QDateTime& start, const QDateTime& end);
    // A history event as the person pages list it: its span, what its age cell is worked out from, and
    // the cells that do not depend on the person. Plain values, so that the workers write the tables.
    struct HistoryRow
    {
        qint64 from, to; // the span, in ms since the epoch
        QDateTime start, end;
        bool endIsNow;
        QString date, title, link, category;
        QDateTime sortDate;
        qint64 primaryKey;
    };

    // Persons
    virtual void createPersonsPage();
    virtual void createAllPersonPages();
    void createPageForPerson(Person* person);
    // Reads what the kinship tables of the person pages need (of every exported person, and of
    // `extraPerson`); otherwise done for the first page that shows one.
    void prepareKinshipTables(Person* extraPerson = nullptr);

    // Families
    virtual void createFamiliesPage();
    virtual void createAllFamilyPages();
    void createPageForFamily(Family* family);
    void startPersonTable();
    void appendPersonToPersonTable(const Person* person);
    void closePersonTable();

    // Events and pictures
    virtual void createAllEventPages();
    void createPageForEvent(Event* event);
    virtual void createAllMediaPages();
    void createPageForMedia(ManagedObject* media);
    void appendHTMLForObjectWithThisMediaRelation(const ManagedObject* object);

    // Charts
    virtual void createGraphicsViewsPage();
    virtual void createAllGraphicViewPages();
    void createPageForSavedChart(SavedChart* chart);

    [[nodiscard]] const QList<ManagedObject*>& personsToExport() const { return m_personsToExport; }
    [[nodiscard]] const QList<ManagedObject*>& familiesToExport() const { return m_familiesToExport; }
    [[nodiscard]] const QList<ManagedObject*>& eventsToExport() const { return m_eventsToExport; }
    [[nodiscard]] const QList<ManagedObject*>& mediasToExport() const { return m_mediasToExport; }
    [[nodiscard]] const QList<ManagedObject*>& graphicsViewsToExport() const { return m_graphicsViewsToExport; }
    [[nodiscard]] const QList<ManagedObject*>& sourcesToExport() const { return m_sourcesToExport; }
    [[nodiscard]] const QVariantMap& personChartDescription() const { return m_personChartDescription; }

    // The description's values as the exporter reads them (absent counts as 0 / off / empty).
    [[nodiscard]] int intValue(const QString& key) const;
    [[nodiscard]] bool boolValue(const QString& key) const;
    [[nodiscard]] QString stringValue(const QString& key) const;

    // The product page the footer links to (HTTPS), from the setting "webSiteExportProductPage".
    [[nodiscard]] static QString productPageAddress();

protected:
    // Records the first failure of the run; later steps stop once one is set.
    void fail(const Error& error);
    [[nodiscard]] bool failed() const { return m_error.has_value(); }
    void setProgressText(const QString& key, qsizetype index, qsizetype count);
    void clearProgressText();

private:
    std::optional<Error> copyTheme();
    std::optional<Error> exportGedcomArchive();
    void findPublishedPictures();
    [[nodiscard]] bool isRecordShown(const ManagedObject* record) const;
    // Whether `object` may have anything under its to-many `key`: false only when one fetch of the
    // other side, made once per run, found nothing pointing to it. Most records have no notes, media
    // or sources, and each would otherwise cost a query of its own.
    [[nodiscard]] bool mayHaveRelated(const ManagedObject* object, const QString& key);
    [[nodiscard]] QList<ManagedObject*> fetchAll(const QString& entityName) const;
    [[nodiscard]] qint64 countOf(const QString& entityName, const QString& predicate = {}) const;
    [[nodiscard]] QString imageMarkup(const QString& imageName) const;
    void appendEventRow(const Event* event, bool familyEvent, bool hidden);
    // A place column's text: the place and its state ("Tilston, Cheshire"); the country has a
    // column of its own where it is shown.
    [[nodiscard]] static QString placeColumnText(const Event* event);
    [[nodiscard]] static QString birthPlaceColumnText(const Person* person);
    [[nodiscard]] static QString deathPlaceColumnText(const Person* person);
    void appendLetterIndex(const QStringList& groupNames);
    [[nodiscard]] QString personNameCell(const Person* person) const;
    void writePictureImages(MediaPicture* picture);

    QString m_exportPath;
    QVariantMap m_description;
    ManagedObjectContext* m_context;
    QString m_currentPageString;
    // Text that goes into the page at `offset` when it is written: made then by `makeText`, or, without
    // one, `bytes` as they are (parts many pages share, encoded once).
    struct DeferredBlock
    {
        qsizetype offset;
        std::function<QString()> makeText;
        bool returnAtEnd;
        int tabLevel;
        QByteArray bytes;
    };
    void appendSharedBytes(const QByteArray& bytes);
    QList<DeferredBlock> m_deferredBlocks;
    // UTF-8 page bytes on their way to a worker, in the block being filled.
    struct PagePiece
    {
        std::shared_ptr<const char> data;
        qsizetype size;
    };
    std::shared_ptr<char[]> m_pageBytes;
    qsizetype m_pageBytesUsed = 0;
    // Blocks whose pages are written, for the next pages; emptied at the end of the run.
    struct PageByteBlocks
    {
        QMutex mutex;
        std::vector<std::unique_ptr<char[]>> free;
    };
    std::shared_ptr<PageByteBlocks> m_pageByteBlocks;
    // Has the workers make ready about `bytes` of blocks (bounded) in the background.
    void warmPageByteBlocks(qsizetype bytes);
    [[nodiscard]] PagePiece pagePiece(QStringView text);
    // Pages written but not yet handed to the workers.
    QList<std::function<std::optional<Error>()>> m_pageBatch;
    qsizetype m_pageBatchSize = 0;
    void flushPageBatch();
    bool m_hasPage = false;
    bool m_hasStyleSheet = true;
    ProgressWindowProtocol* m_progressWindow = nullptr;
    std::unique_ptr<LocalizationManager> m_localizationManager;
    QVariantMap m_personChartDescription;
    QDate m_today;
    std::optional<Error> m_error;
    int m_workerThreadCount;
    std::unique_ptr<QThreadPool> m_pool;
    // In KiB: what the jobs handed over and not yet done may hold together (m_jobsMutex guards the
    // budget). Page bytes take about half of it: the blocks warmed for them need not be more.
    static constexpr int kQueueBudgetKiB = 128 * 1024;
    int m_queueBudgetLeft = kQueueBudgetKiB;
    // What the waiting main thread needs back before it goes on (0: it does not wait).
    int m_queueBudgetWanted = 0;
    QWaitCondition m_queueBudgetFreed;
    QMutex m_workerErrorMutex;
    std::optional<Error> m_workerError;
    std::atomic<bool> m_workerFailed{false};
    // Set at the run's first failure: jobs that have not started are dropped.
    std::atomic<bool> m_stopJobs{false};
    // Makes a worker's error the run's, if there is one.
    void takeWorkerError();
    // The jobs handed over and not yet taken by a worker, with their share of the budget.
    struct BackgroundJob
    {
        std::function<std::optional<Error>()> run;
        int weight = 0;
    };
    QMutex m_jobsMutex;
    std::deque<BackgroundJob> m_jobs;
    quint64 m_jobsTaken = 0;
    // Workers running runJobs(), and how many may: one per worker, one more while the main thread waits.
    int m_runners = 0;
    int m_runnerLimit = 0;
    // Jobs done whose captures the main thread lets go of: most of what they hold was made there, and
    // freeing it on a worker would queue the worker and the main thread on the allocator's lock.
    // Workers let go themselves while the main thread waits for them.
    std::vector<std::function<std::optional<Error>()>> m_finishedJobs;
    std::vector<std::function<std::optional<Error>()>> m_finishedJobsFreed; // swapped with it, both keep their memory
    bool m_mainThreadWaits = false;
    // Takes the next job (false: none waits); m_jobsMutex is held.
    [[nodiscard]] bool takeJob(BackgroundJob& job);
    // Runs waiting jobs on a worker until none is left.
    void runJobs();
    // Runs `job` and hands what it held over to be freed; false once the run stops jobs.
    void runJob(BackgroundJob& job);
    // Frees the captures of the jobs done (main thread).
    void releaseFinishedJobs();
    // The main thread waits (for the workers or a semaphore): one more worker runs meanwhile.
    void lendMainThread();
    void takeBackMainThread();

    QList<ManagedObject*> m_personsToExport;
    QList<ManagedObject*> m_familiesToExport;
    QList<ManagedObject*> m_eventsToExport;
    QList<ManagedObject*> m_mediasToExport;
    QList<ManagedObject*> m_graphicsViewsToExport;
    QList<ManagedObject*> m_sourcesToExport;
    bool m_personsSet = false, m_familiesSet = false, m_eventsSet = false, m_mediasSet = false,
         m_graphicsViewsSet = false, m_sourcesSet = false;
    // Page numbers by object, so every link is a hash lookup.
    QHash<const ManagedObject*, int> m_personIndex, m_familyIndex, m_eventIndex, m_mediaIndex, m_chartIndex,
        m_sourceIndex;
    QSet<const ManagedObject*> m_publishedPictures;
    QSet<QString> m_madeFolders;
    // Their descriptors, for the files written into them during the run.
    std::vector<std::unique_ptr<WebSiteFileWriter::OpenFolder>> m_openFolders;
    // The objects that have something under a relationship, by its inverse; null: not known.
    QHash<const void*, std::shared_ptr<const QSet<const ManagedObject*>>> m_relatedOwners;
    // Page parts that are the same on many pages: the side bar by path to the root, the footer.
    QHash<QString, QByteArray> m_sideBars;
    std::optional<QByteArray> m_footer;
    // Privacy answers per person, made once per run.
    mutable QHash<const Person*, bool> m_hiddenCache;
    // Escaped full names and gender icon paths (female, from the site root or a folder), once per run.
    mutable std::unordered_map<const Person*, QString> m_nameHtml;
    mutable QString m_genderIcons[2][2];
    // The entries of the site's "ThemeImages" once the theme is in place: every name row asks for an
    // icon's path, and the folder does not change during the run.
    std::optional<QSet<QString>> m_themeImageNames;
    // The history store's events with both dates, in the order the tables list them; null when the
    // store could not be read at once (each page then asks it).
    std::shared_ptr<const QList<HistoryRow>> m_historyRows;
    bool m_historyRowsRead = false;
    [[nodiscard]] HistoryRow historyRowOf(const HistoryEvent* event) const;
    // Every person page's kinship table meets the same relatives: their relations and rows are
    // read once per run, and the tables made from them on the workers.
    std::shared_ptr<const KinshipAnalyzerReportGenerator::TableRun> m_kinshipTables;
    // The person charts' box texts: a person's box recurs in the chart of every relative, and
    // measuring its text is the slow part of laying one out.
    WebSiteExportPersonChartBoxTexts m_chartBoxTexts;
    // Runs `meanwhile` on this thread while the workers measure.
    void prepareChartBoxTexts(const std::function<void()>& meanwhile);
    void startPool();
    // Takes `n` of `semaphore` (the pool is started), with one more worker while it waits.
    void acquireHelping(QSemaphore& semaphore, int n);
};
