#pragma once

#include "website/ProgressBlock.h"

#include "foundation/Error.h"
#include "templates/TemplateEngineDelegate.h"
#include "templates/TemplateFilterProvider.h"
#include "templates/TemplateMarkerProvider.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <deque>
#include <vector>

class ManagedObject;
class ManagedObjectContext;
class ProgressWindowProtocol;
class TemplateEngine;
class TemplateOutputSink;
class WebSiteOutputQueue;
class WebSitePathSet;
struct WebSiteSection;
struct WebSiteSectionData;

// Turns a family database into a static web site from a layout and a chain of nested themes of HTML
// templates, or renders single pages of it for a live preview. One object serves one site generation
// (or any number of preview calls) on the caller's thread; only the file writes run on a serial
// background queue.
//
// Properties (all optional): "Layout" (layout folder name), "Theme" (list of theme folder names, one
// per level), "ThemeParameters" (map; every template gets each entry under its key and its lower-case
// key), "Description" (text for the home page), "MaxListLength" (entries per list page, 9 by default).
class WebSiteGeneration : public TemplateMarkerProvider, public TemplateFilterProvider, public TemplateEngineDelegate
{
public:
    static const QString ErrorDomain;    // "WebSiteGeneration": lookups and previews
    static const QString RunErrorDomain; // "Genorra": a site generation as a whole
    // The page index that asks a list writer for every page.
    static constexpr qint64 AllPages = std::numeric_limits<qint64>::max();

    WebSiteGeneration(ManagedObjectContext* context, const QVariantMap& properties);
    ~WebSiteGeneration() override;
    WebSiteGeneration(const WebSiteGeneration&) = delete;
    WebSiteGeneration& operator=(const WebSiteGeneration&) = delete;

    // Not owned: the caller keeps the display alive while the generator uses it.
    [[nodiscard]] ProgressWindowProtocol* progress() const { return m_progress.load(); }
    void setProgress(ProgressWindowProtocol* progress) { m_progress.store(progress); }

    // Writes the whole site into `path`, which must not exist yet. On NO, `error` says why.
    bool generateAtPath(const QString& path, Error* error = nullptr);
    // Writes the page `urlPath` ("/index.html", "/persons/index/name/ASC/0.html", ...) below `basePath`.
    bool generatePreviewWithURLPath(const QString& urlPath, const QString& atBasePath, Error* error = nullptr);
    // A live preview shows the database as it was when first read: with this on, the records read for
    // one preview page are kept for the next instead of being read again (off by default).
    void setKeepsRecordsBetweenPreviews(bool keep) { m_keepsRecordsBetweenPreviews = keep; }
    // The most one page may write (0: the template engine's own cap); the search index gets room in
    // proportion to its size on top.
    void setMaximumOutputLength(qint64 characters) { m_outputLimit = characters; }

    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }
    [[nodiscard]] const QVariantMap& properties() const { return m_properties; }
    [[nodiscard]] bool isPreview() const { return m_preview; }
    [[nodiscard]] const QString& runID() const { return m_runID; }
    [[nodiscard]] QString outputPath() const { return m_path; }
    // Lines the generator logged (also sent to the log), for those who show or test them.
    [[nodiscard]] const QStringList& logMessages() const { return m_logMessages; }
    void log(const QString& message);

    // ---- Layouts, themes and resource lookup
    // The compiled-in "Templates" folder, or the folder set here (tests use trees on disk).
    [[nodiscard]] QString templatesBasePath() const;
    void setTemplatesBasePath(const QString& path);
    [[nodiscard]] static QString defaultTemplatesBasePath();

    // Layout infos with their selectable themes, in folder-name order.
    [[nodiscard]] static QVariantList availableLayouts();
    [[nodiscard]] static QVariantList layoutsFromResources(const QString& templatesBasePath = {});
    [[nodiscard]] static QVariantMap infoForLayoutAtPath(const QString& path);
    // Nothing for a missing or unreadable file.
    [[nodiscard]] static std::optional<QVariantMap> loadInfoPlistAtPath(const QString& path);
    [[nodiscard]] static QVariantList themesAtPath(const QString& path, const std::optional<QVariantMap>& withBaseInfo);
    // The file serving `name` in the deepest theme, the layout or the base folder. Answers are cached.
    [[nodiscard]] QString pathForResource(const QString& name, Error* error = nullptr);
    // How many times a lookup went to the disk (a cached answer does not).
    [[nodiscard]] int resourceDiskLookups() const { return m_resourceDiskLookups; }

    // ---- Template rendering and the path stack
    [[nodiscard]] QString renderTemplateAtPath(const QString& path, const QVariantMap& withVariables, Error* error = nullptr);
    [[nodiscard]] QString renderTemplateNamed(const QString& name, const QVariantMap& withVariables, Error* error = nullptr);
    bool writeTemplateAtPath(const QString& path, const QString& asFileNamed, const QVariantMap& withVariables,
                             Error* error = nullptr);
    // A null target writes the template under its own name.
    bool writeTemplateNamed(const QString& name, const QString& asFileNamed, const QVariantMap& withVariables,
                            Error* error = nullptr);
    // As writeTemplateNamed, the page going to the file in pieces while it is rendered: for pages of
    // tens of megabytes, which would otherwise lie in memory whole, twice.
    bool streamTemplateNamed(const QString& name, const QString& asFileNamed, const QVariantMap& withVariables,
                             Error* error = nullptr);
    void pushPath(const QString& path);
    void popPath();
    [[nodiscard]] QString currentPath() const;
    [[nodiscard]] QString currentTemplatePath() const;

    // ---- Markers and filters
    [[nodiscard]] QStringList markers() const override;
    [[nodiscard]] QStringList endMarkersForMarker(const QString& marker) const override;
    QString markerEncountered(const QString& marker, const QStringList& withArguments, TemplateRange inRange,
                              bool blockStarted, bool blockEnded, bool outputEnabled, TemplateRange* nextRange,
                              QVariantMap* currentBlockInfo, QVariantMap* newVariables) override;
    [[nodiscard]] QStringList filters() const override;
    QVariant filterInvoked(const QString& filter, const QStringList& withArguments, const QVariant& onValue) override;
    void templateEngine(TemplateEngine* engine, const Error& encounteredError, bool isContinuing) override;
    [[nodiscard]] bool wantsBlockNotices() const override { return false; }

    // The relative path from a page folder to a site-relative target.
    [[nodiscard]] static QString relativeFromPath(const QString& fromPath, const QString& toPath);
    // Percent-escapes everything but unreserved characters and "/".
    [[nodiscard]] static QString escapedURLPath(const QString& path);
    // A generator property a template names after "." ("homeVirtualPath"); nothing for an unknown name.
    [[nodiscard]] std::optional<QString> valueOfProperty(const QString& name) const;

    // ---- Master page and output queue
    bool writeMasterPageWithContent(const QString& content, const QString& asFileNamed, Error* error = nullptr);
    [[nodiscard]] QVariantList navigationItemsForTarget(const QString& target) const;
    void waitForOutputQueueHasFinished();
    bool enqueueString(const QString& string, const QString& asFileNamed);
    bool enqueueData(const QByteArray& data, const QString& asFileNamed);
    bool enqueueFileAtPath(const QString& sourcePath, const QString& asFileNamed, bool skipIfAlreadyWritten = false);
    [[nodiscard]] bool isFileAtPathAlreadyWritten(const QString& path) const;
    // The first write that failed in the background.
    [[nodiscard]] std::optional<Error> firstWriteError() const;

    // ---- Paging
    void generateTemplateVariables(QList<QVariantMap>* variables, const QVariantMap& baseTemplateVariables,
                                   QStringList* targetPathes, const QString& baseTargetPath,
                                   const QString& objectsTemplateKey) const;
    [[nodiscard]] QString generatePagePathForPathPath(const QString& path, qint64 pageIndex) const;
    [[nodiscard]] static QString pageNavigationTemplateName() { return QStringLiteral("/pagenavigation.html"); }
    [[nodiscard]] int pageLength() const;
    [[nodiscard]] int pageCountForObjectCount(qsizetype count) const;

    // ---- Search index
    // A word adds every prefix up to this length (in UTF-16 units), and, when it is longer, itself cut
    // at MaximumSearchWordLength: a name of one endless word must not add the square of its length.
    static constexpr qsizetype MaximumSearchPrefixLength = 64;
    static constexpr qsizetype MaximumSearchWordLength = 256;
    // About the bytes the index's terms take in "searchindex.js"; past it, documents are listed but
    // their words are not indexed any more.
    static constexpr qint64 MaximumSearchIndexSize = qint64(256) << 20;
    void indexDocument(const QString& text, const QString& title, const QString& virtualPath);
    bool writeSearchingPages(Error* error = nullptr);
    [[nodiscard]] static QString searchResultsVirtualPath() { return QStringLiteral("/search/result.html"); }
    [[nodiscard]] QVariantList searchDocuments() const;
    // The ids of the documents under a prefix, once per word occurrence; empty for an unknown prefix.
    [[nodiscard]] QList<quint32> searchTermDocuments(const QString& prefix) const;
    [[nodiscard]] bool hasSearchTerm(const QString& prefix) const { return m_searchTerms.contains(prefix); }
    [[nodiscard]] qsizetype searchTermEntryCount() const { return m_searchTermEntries; }
    [[nodiscard]] bool isSearchIndexFull() const { return m_searchIndexFull; }
    void setMaximumSearchIndexSize(qint64 size) { m_maximumSearchIndexSize = size; }

    // ---- Progress
    void pushProgressBlock(qint32 steps);
    void pushProgressBlock();
    void popProgressBlock();
    void progressStep();
    void setBlockProgress(float progress);
    void updateProgress();
    [[nodiscard]] float overallProgress() const;
    [[nodiscard]] int progressBlockDepth() const { return int(m_progressBlocks.size()); }

    // ---- Home page
    virtual bool writeHomePage(Error* error);
    bool writeHomePageWithURLPath(const QString& urlPath, Error* error);
    [[nodiscard]] static QString homeVirtualPath() { return QStringLiteral("/index.html"); }

    // ---- Section pages
    virtual bool writePersonPages(Error* error);
    virtual bool writeFamilyPages(Error* error);
    virtual bool writePlacePages(Error* error);
    virtual bool writeSourcePages(Error* error);
    virtual bool writeMediaPages(Error* error);
    virtual bool writeCustomDiagramPages(Error* error);
    virtual bool writeStatisticPages(Error* error);
    // NO with `error` untouched: not this writer's path. NO with `error` set: its path, and it failed.
    virtual bool writePersonsPageWithURLPath(const QString& urlPath, Error* error);
    virtual bool writeFamiliesPageWithURLPath(const QString& urlPath, Error* error);
    virtual bool writePlacesPageWithURLPath(const QString& urlPath, Error* error);
    virtual bool writeSourcesPageWithURLPath(const QString& urlPath, Error* error);
    virtual bool writeMediaPageWithURLPath(const QString& urlPath, Error* error);

    [[nodiscard]] QString personsVirtualPath() const;
    [[nodiscard]] QString familiesVirtualPath() const;
    [[nodiscard]] QString placesVirtualPath() const;
    [[nodiscard]] QString sourcesVirtualPath() const;
    [[nodiscard]] QString mediaVirtualPath() const;
    [[nodiscard]] static QString customDiagramsVirtualPath() { return QStringLiteral("/diagrams/index.html"); }
    [[nodiscard]] static QString statisticsVirtualPath() { return QStringLiteral("/statistics/index.html"); }
    // The first page of the list of `kind` ("persons", "families", "places", "sources") sorted by
    // `column` (null: the default column).
    [[nodiscard]] QString virtualPathSortedBy(const QString& kind, const QString& column, bool ascending) const;
    [[nodiscard]] QString personsVirtualPathSortedBy(const QString& column, bool asc) const;
    [[nodiscard]] QString familiesVirtualPathSortedBy(const QString& column, bool asc) const;
    [[nodiscard]] QString placesVirtualPathSortedBy(const QString& column, bool asc) const;
    [[nodiscard]] QString sourcesVirtualPathSortedBy(const QString& column, bool asc) const;
    // One sorted list (all pages or one). On success `records` gets the list's records in order.
    // `baseTargetPath` replaces the list's own path (a preview writes where it was asked to).
    bool writeSortedList(const QString& kind, const QString& column, qint64 pageIndex, bool ascending, Error* error,
                         QList<ManagedObject*>* records = nullptr, const QString& baseTargetPath = QString());
    // The site path of a record's detail page; empty for a record the section does not hold.
    [[nodiscard]] QString detailPathForObject(const QString& kind, ManagedObject* object);
    // The name-and-number path before clashes are resolved: "/persons/A_B_C-1234.html".
    [[nodiscard]] static QString detailPathForName(const QString& root, const QString& name, const QString& identifier);
    // FNV-1a 64 of the UTF-8 identifier, modulo 10000.
    [[nodiscard]] static int detailNumberForIdentifier(const QString& identifier);
    // Thumbnails of the media list: at most this size, proportionally scaled.
    static constexpr int ThumbnailWidth = 165;
    static constexpr int ThumbnailHeight = 170;
    [[nodiscard]] static QSize thumbnailSizeForImageSize(const QSize& size);

    // Draws a saved chart in full. Without one installed, the chart is restored from its archive and
    // drawn by the chart library's bitmap renderer.
    using SavedChartRenderer = std::function<QImage(ManagedObject* savedChart)>;
    static void setSavedChartRenderer(SavedChartRenderer renderer);

protected:
    // A failure inside the engine's callbacks (an unknown "." property): ends a site generation.
    void recordInternalFailure(const QString& description);

private:
    friend struct WebSiteSectionData;
    struct RenderState;

    void initializeResources();
    [[nodiscard]] const QStringList& themeChain();
    [[nodiscard]] static bool isPlainFolderName(const QString& name);
    [[nodiscard]] static std::optional<QString> cleanedResourceName(const QString& name);
    [[nodiscard]] std::optional<QString> cleanedTargetPath(const QString& target) const;
    [[nodiscard]] QString includeSuperPath(const QString& templatePath);

    QString markerURL(const QStringList& arguments);
    QString markerInclude(const QStringList& arguments);
    QString markerIncludeSuper();
    void markerCopy(const QStringList& arguments);
    void markerRender(const QStringList& arguments);
    void markerBlend(const QString& marker, const QStringList& arguments, QVariantMap* newVariables);
    [[nodiscard]] std::optional<QString> resolveDotArgument(const QString& argument);

    bool enqueue(int kind, QByteArray payload, const QString& sourcePath, const QString& asFileNamed,
                 bool skipIfAlreadyWritten);
    // A file written in pieces: the full path to pass on, or nothing when it may not be written.
    std::optional<QString> startStreamedFile(const QString& asFileNamed);
    void enqueuePiece(QByteArray payload, const QString& fullPath);
    void finishStreamedFile(const QString& fullPath, bool keep);
    // Makes the folder of a file to be written once; a failure's reason is kept for the run's error.
    bool makeFolderOf(const QString& fullPath);
    // Renders into `sink` when one is given (the result is then null), else into the result.
    QString renderTemplate(const QString& path, const QVariantMap& withVariables, TemplateOutputSink* sink,
                           bool* finished, Error* error);
    bool runWriters(Error* error);
    void failRun(Error* error, const QString& section);

    // Sections (pages of the kinds).
    [[nodiscard]] const WebSiteSection* sectionForKind(const QString& kind) const;
    WebSiteSectionData* sectionData(const QString& kind, Error* error);
    // Makes every value of the record at `index` if that was left for later (WebSiteSectionData::finishRecord).
    void finishRecordAt(WebSiteSectionData& data, size_t index);
    void finishAllRecords(WebSiteSectionData& data);
    bool writeSection(const QString& kind, Error* error);
    // One list in `order`, its sort links and path those of column `columnIndex` (0: the default one).
    bool writeOrderedList(const WebSiteSection& section, WebSiteSectionData& data, int columnIndex, bool ascending,
                          const std::vector<int>& order, qint64 pageIndex, Error* error,
                          const QString& baseTargetPath = QString());
    bool writeListPages(const WebSiteSection& section, WebSiteSectionData& data, const std::vector<int>& order,
                        const QString& baseTargetPath, const QVariantMap& variables, qint64 pageIndex, Error* error);
    // `indexed`: the page's record is in the search index already.
    bool writeDetailPage(const WebSiteSection& section, WebSiteSectionData& data, int record, Error* error,
                         bool indexed = false);
    bool writePreviewPage(const QString& kind, const QString& urlPath, Error* error);
    [[nodiscard]] QString listPathForKind(const QString& kind, const QString& column, bool ascending) const;
    [[nodiscard]] QVariantMap sortLinkVariables(const WebSiteSection& section, int column, bool ascending) const;
    void assignDetailPaths(const WebSiteSection& section, WebSiteSectionData& data);
    [[nodiscard]] QVariantMap mediaListEntry(WebSiteSectionData& data, int record);
    // Every thumbnail of the media list, before its pages (a site only; a preview makes those it shows).
    void writeThumbnails(WebSiteSectionData& data);
    bool writeThumbnail(WebSiteSectionData& data, size_t record, const QString& thumbnail);
    bool loadSection(const QString& kind, WebSiteSectionData& data, Error* error);
    bool loadPersons(WebSiteSectionData& data, Error* error);
    bool loadFamilies(WebSiteSectionData& data, Error* error);
    bool loadPlaces(WebSiteSectionData& data, Error* error);
    bool loadSources(WebSiteSectionData& data, Error* error);
    bool loadMedia(WebSiteSectionData& data, Error* error);
    [[nodiscard]] QVariantMap chartInfo(ManagedObject* chart, const QString& virtualPath);
    void clearSections();
    // After the person pages: lets go of the persons' values that only their own lists sorted by.
    void keepWhatFamiliesRead(WebSiteSectionData& data);
    // Once a section's lists are written (a site only).
    static void dropSortValues(WebSiteSectionData& data);
    // Drops the section's records and turns the objects it read back into faults.
    void releaseSection(const QString& kind);

    ManagedObjectContext* m_context;
    QVariantMap m_properties;
    QString m_path;
    bool m_preview = false;
    bool m_keepsRecordsBetweenPreviews = false;
    std::atomic<ProgressWindowProtocol*> m_progress{nullptr};
    QString m_runID;
    std::mt19937 m_random;
    QStringList m_logMessages;
    std::optional<Error> m_internalFailure;
    QString m_lastPagePath;
    QString m_folderFailure; // the first folder that could not be made, and why

    // Resources
    QString m_templatesBasePath;
    QHash<QString, std::optional<QString>> m_resourcePathCache;
    std::optional<QStringList> m_themeChain;
    int m_resourceDiskLookups = 0;

    // Rendering
    QStringList m_pathStack;
    QStringList m_templatePathStack;
    TemplateEngine* m_currentEngine = nullptr;
    // One engine per nesting depth, set up once and reused render after render.
    std::vector<std::unique_ptr<TemplateEngine>> m_engines;
    std::optional<Error> m_templateEngineError;
    QSet<QString> m_renderedResources;
    qint64 m_loopLimit = 0;
    qint64 m_outputLimit = 0;

    // Output
    std::unique_ptr<WebSiteOutputQueue> m_outputQueue;
    mutable QHash<int, QVariantList> m_navigationCache;
    std::unique_ptr<WebSitePathSet> m_writtenPathes;

    // Search
    // A page's title and URL lie one after the other in a block of bytes, in Latin-1 where they can: the
    // index reads them in order, once, at the end, and holding the pages' own strings instead would keep
    // them alive all over the heap.
    struct SearchDocument
    {
        quint32 block;
        quint32 offset; // in bytes
        quint32 titleLength;
        quint32 urlLength : 31;
        quint32 wide : 1; // UTF-16, not Latin-1
    };
    [[nodiscard]] QString searchDocumentText(const SearchDocument& document, bool url) const;
    // In blocks: a vector of every page of a large tree would copy itself whole as it grows.
    std::deque<SearchDocument> m_searchDocuments;
    std::vector<std::unique_ptr<char[]>> m_searchDocumentText;
    qsizetype m_searchDocumentTextUsed = 0;
    qsizetype m_searchDocumentTextCapacity = 0;
    // A prefix's ids as the differences from the one before, seven bits a byte: ids only grow, and a
    // large tree's index holds tens of millions of them.
    struct SearchTerm
    {
        QByteArray ids;
        quint32 last = 0;
    };
    QHash<QString, SearchTerm> m_searchTerms;
    qsizetype m_searchTermEntries = 0;
    qint64 m_searchIndexSize = 0;   // as MaximumSearchIndexSize counts it
    bool m_searchIndexFull = false;
    qint64 m_maximumSearchIndexSize = MaximumSearchIndexSize;

    // Progress
    std::vector<ProgressBlock> m_progressBlocks;

    // Sections, loaded once per call.
    QHash<QString, std::shared_ptr<WebSiteSectionData>> m_sections;
};
