#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "foundation/FreeMemory.h"
#include "model/ProgressWindowProtocol.h"
#include "templates/TemplateEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <ctime>

Q_LOGGING_CATEGORY(lcWebSite, "genorra.website")

const QString WebSiteGeneration::ErrorDomain = QStringLiteral("WebSiteGeneration");
const QString WebSiteGeneration::RunErrorDomain = QStringLiteral("Genorra");

WebSiteGeneration::WebSiteGeneration(ManagedObjectContext* context, const QVariantMap& properties)
    : m_context(context), m_properties(properties)
{
    // Seeded per generator, so two generators of one second agree on their run id, and nothing
    // else of the process that draws random numbers is disturbed.
    m_random.seed(std::uint32_t(std::time(nullptr)));
    m_runID = QString::number(int(m_random() >> 1));
    initializeResources();
    m_outputQueue = std::make_unique<WebSiteOutputQueue>();
    m_writtenPathes = std::make_unique<WebSitePathSet>();
}

WebSiteGeneration::~WebSiteGeneration()
{
    if (m_outputQueue)
        m_outputQueue->waitUntilIdle();
}

void WebSiteGeneration::log(const QString& message)
{
    m_logMessages.append(message);
    qCInfo(lcWebSite).noquote() << message;
}

void WebSiteGeneration::recordInternalFailure(const QString& description)
{
    log(QStringLiteral("exception in website generation: %1").arg(description));
    if (!m_internalFailure)
        m_internalFailure = Error(RunErrorDomain, 0, description);
}

void WebSiteGeneration::failRun(Error* error, const QString& section)
{
    if (!error)
        return;
    if (m_internalFailure) {
        *error = *m_internalFailure;
        return;
    }
    if (error->isNull()) {
        // The writer gave no reason (an unreadable template, a page path taken twice): say where.
        QString description = QStringLiteral("The %1 pages of the web site could not be written").arg(section);
        if (!m_lastPagePath.isEmpty())
            description += QStringLiteral(" (page %1)").arg(m_lastPagePath);
        description += QLatin1Char('.');
        if (!m_folderFailure.isEmpty())
            description += QLatin1Char(' ') + m_folderFailure + QLatin1Char('.');
        *error = Error(RunErrorDomain, 0, description);
    } else if (error->domain() != RunErrorDomain) {
        Error wrapped(RunErrorDomain, 0, error->localizedDescription());
        wrapped.setUserInfoValue(Error::UnderlyingErrorKey, error->toString());
        *error = wrapped;
    }
}

bool WebSiteGeneration::runWriters(Error* error)
{
    struct Step
    {
        bool (WebSiteGeneration::*writer)(Error*);
        const char* section;
    };
    static const Step objectWriters[] = {
        {&WebSiteGeneration::writePersonPages, "person"},   {&WebSiteGeneration::writeFamilyPages, "family"},
        {&WebSiteGeneration::writePlacePages, "place"},     {&WebSiteGeneration::writeSourcePages, "source"},
        {&WebSiteGeneration::writeMediaPages, "media"},
    };
    static const Step lastWriters[] = {
        {&WebSiteGeneration::writeCustomDiagramPages, "chart"},
        {&WebSiteGeneration::writeStatisticPages, "statistics"},
        {&WebSiteGeneration::writeSearchingPages, "search"},
        {&WebSiteGeneration::writeHomePage, "home"},
    };
    auto run = [&](const Step& step) {
        Error local;
        m_lastPagePath.clear();
        const bool ok = (this->*step.writer)(&local) && !m_internalFailure;
        if (!ok) {
            failRun(&local, QString::fromLatin1(step.section));
            if (error)
                *error = local;
        }
        return ok;
    };

    ProgressBlockGuard outer(this, 6);
    for (const Step& step : objectWriters) {
        if (!run(step))
            return false;
        progressStep();
    }
    {
        ProgressBlockGuard inner(this, 5);
        for (const Step& step : lastWriters) {
            if (!run(step))
                return false;
            progressStep();
        }
        waitForOutputQueueHasFinished();
        if (const auto writeError = firstWriteError()) {
            if (error)
                *error = Error(RunErrorDomain, 0, writeError->localizedDescription(), writeError->userInfo());
            return false;
        }
        progressStep();
    }
    progressStep();
    return true;
}

bool WebSiteGeneration::generateAtPath(const QString& path, Error* error)
{
    if (error)
        *error = Error();
    m_path = path;
    m_preview = false;
    m_internalFailure.reset();
    m_folderFailure.clear();
    clearSections();
    ProgressWindowProtocol* display = progress();
    if (display)
        display->open();

    bool ok = false;
    const QFileInfo target(path);
    if (path.isEmpty() || target.exists() || target.isSymLink()) {
        // Existing folders are never written into: the caller removes an old site itself.
        if (error)
            *error = Error(RunErrorDomain, 0, QStringLiteral("Target path alreay exists."));
    } else if (!QDir().mkpath(path)) {
        if (error)
            *error = Error(Error::CocoaDomain, Error::FileWriteUnknown,
                           QStringLiteral("The folder %1 could not be created.").arg(path),
                           {{Error::FilePathKey, path}});
    } else {
        // The pages reach the records in sort order, all over a heap of gigabytes in a large tree.
        const FreeMemory::HugePagesForThisThread hugePages;
        ok = runWriters(error);
    }

    if (display)
        display->close();
    clearSections();
    m_path.clear();
    return ok;
}

bool WebSiteGeneration::generatePreviewWithURLPath(const QString& urlPath, const QString& atBasePath, Error* error)
{
    if (error)
        *error = Error();
    const bool wasPreview = m_preview;
    m_path = atBasePath;
    m_preview = true;
    m_internalFailure.reset();
    m_folderFailure.clear();
    // Records read for a full run carry that run's paths: never reused here.
    if (!m_keepsRecordsBetweenPreviews || !wasPreview)
        clearSections();

    using Writer = bool (WebSiteGeneration::*)(const QString&, Error*);
    static const Writer writers[] = {
        &WebSiteGeneration::writePersonsPageWithURLPath, &WebSiteGeneration::writeFamiliesPageWithURLPath,
        &WebSiteGeneration::writePlacesPageWithURLPath,  &WebSiteGeneration::writeSourcesPageWithURLPath,
        &WebSiteGeneration::writeMediaPageWithURLPath,   &WebSiteGeneration::writeHomePageWithURLPath,
    };
    bool handled = false;
    bool failed = false;
    for (Writer writer : writers) {
        Error local;
        if ((this->*writer)(urlPath, &local)) {
            handled = true;
            break;
        }
        if (!local.isNull()) {
            if (error)
                *error = local;
            failed = true;
            break;
        }
    }
    if (!handled && !failed && error && error->isNull())
        *error = Error(ErrorDomain, 0, QStringLiteral("not preview url not handled"));

    waitForOutputQueueHasFinished();
    if (handled && m_internalFailure) {
        handled = false;
        if (error)
            *error = Error(ErrorDomain, 0, m_internalFailure->localizedDescription());
    }
    if (handled) {
        if (const auto writeError = firstWriteError()) {
            handled = false;
            if (error)
                *error = Error(ErrorDomain, 0, writeError->localizedDescription(), writeError->userInfo());
        }
    }
    if (!m_keepsRecordsBetweenPreviews)
        clearSections();
    m_path.clear();
    return handled;
}

bool WebSiteGeneration::writeHomePage(Error* error)
{
    PathGuard page(this, QStringLiteral("/"));
    QVariantMap variables;
    const QVariant description = m_properties.value(QStringLiteral("Description"));
    if (description.isValid() && !description.isNull())
        variables.insert(QStringLiteral("description"), description);
    const QString content = renderTemplateNamed(QStringLiteral("index.html"), variables, error);
    // A home page that cannot be rendered would leave the site without its entry: stop the run.
    if (content.isNull())
        return false;
    return writeMasterPageWithContent(content, homeVirtualPath(), error);
}

bool WebSiteGeneration::writeHomePageWithURLPath(const QString& urlPath, Error* error)
{
    if (urlPath != homeVirtualPath())
        return false;
    return writeHomePage(error);
}
