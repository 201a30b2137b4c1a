#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "templates/TemplateEngine.h"

#include <QFileInfo>

void WebSiteGeneration::pushPath(const QString& path)
{
    QString folder = path.isEmpty() ? QStringLiteral("/") : path;
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (folder.mid(slash + 1).contains(QLatin1Char('.')))
        folder.truncate(slash + 1);
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    if (!folder.startsWith(QLatin1Char('/')))
        folder.prepend(QLatin1Char('/'));
    m_pathStack.append(folder);
}

void WebSiteGeneration::popPath()
{
    if (!m_pathStack.isEmpty())
        m_pathStack.removeLast();
}

QString WebSiteGeneration::currentPath() const
{
    return m_pathStack.isEmpty() ? QStringLiteral("/") : m_pathStack.last();
}

QString WebSiteGeneration::currentTemplatePath() const
{
    return m_templatePathStack.isEmpty() ? QString() : m_templatePathStack.last();
}

void WebSiteGeneration::templateEngine(TemplateEngine* engine, const Error& encounteredError, bool isContinuing)
{
    Q_UNUSED(engine);
    log(QStringLiteral("Template error: %1").arg(encounteredError.toString()));
    if (!isContinuing && !m_templateEngineError)
        m_templateEngineError = encounteredError;
}

QString WebSiteGeneration::renderTemplateAtPath(const QString& path, const QVariantMap& withVariables, Error* error)
{
    m_templatePathStack.append(path);
    TemplateEngine* const enclosingEngine = m_currentEngine;
    std::optional<Error> enclosingError = std::exchange(m_templateEngineError, std::nullopt);

    // Renders nest (a page includes fragments): each depth has an engine of its own.
    const size_t depth = size_t(m_templatePathStack.size() - 1);
    if (m_engines.size() <= depth) {
        auto created = std::make_unique<TemplateEngine>();
        created->setDelegate(this);
        created->loadMarkerProvider(this);
        created->loadFilterProvider(this);
        m_engines.push_back(std::move(created));
    }
    TemplateEngine& engine = *m_engines[depth];
    engine.setMaximumLoopIterations(m_loopLimit > 0 ? m_loopLimit : 10'000'000);
    engine.setMaximumOutputLength(m_outputLimit > 0 ? m_outputLimit : TemplateEngine::DefaultMaximumOutputLength);
    m_currentEngine = &engine;

    QVariantMap variables = withVariables;
    const QVariantMap parameters = m_properties.value(QStringLiteral("ThemeParameters")).toMap();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        variables.insert(it.key(), it.value());
        variables.insert(it.key().toLower(), it.value());
    }
    variables.insert(QStringLiteral("current_path"), currentPath());
    variables.insert(QStringLiteral("preview"), m_preview);

    QString result = engine.processTemplateInFileAtPath(path, variables);
    if (m_templateEngineError) {
        result = QString();
        if (error)
            *error = *m_templateEngineError;
    } else if (error) {
        *error = Error();
    }

    m_currentEngine = enclosingEngine;
    m_templateEngineError = std::move(enclosingError);
    m_templatePathStack.removeLast();
    return result;
}

QString WebSiteGeneration::renderTemplateNamed(const QString& name, const QVariantMap& withVariables, Error* error)
{
    const QString path = pathForResource(name, error);
    if (path.isEmpty())
        return {};
    return renderTemplateAtPath(path, withVariables, error);
}

bool WebSiteGeneration::writeTemplateAtPath(const QString& path, const QString& asFileNamed,
                                            const QVariantMap& withVariables, Error* error)
{
    m_lastPagePath = asFileNamed;
    QVariantMap variables = withVariables;
    variables.insert(QStringLiteral("target"), asFileNamed);
    const QString text = renderTemplateAtPath(path, variables, error);
    if (text.isNull())
        return false;
    return enqueueString(text, asFileNamed);
}

bool WebSiteGeneration::writeTemplateNamed(const QString& name, const QString& asFileNamed,
                                           const QVariantMap& withVariables, Error* error)
{
    const QString path = pathForResource(name, error);
    if (path.isEmpty())
        return false;
    return writeTemplateAtPath(path, asFileNamed.isNull() ? name : asFileNamed, withVariables, error);
}
