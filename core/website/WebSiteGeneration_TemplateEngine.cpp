#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "templates/TemplateEngine.h"

#include <QFileInfo>

#include <functional>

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
    return renderTemplate(path, withVariables, nullptr, nullptr, error);
}

QString WebSiteGeneration::renderTemplate(const QString& path, const QVariantMap& withVariables, TemplateOutputSink* sink,
                                          bool* finished, Error* error)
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

    // An included template gets its includer's variables, which hold these already: the map is copied
    // only where a value really changes (a copy of a page's variables for every include added up).
    QVariantMap variables = withVariables;
    const auto set = [&variables](const QString& key, const QVariant& value) {
        const auto it = variables.constFind(key);
        if (it == variables.cend() || it->metaType() != value.metaType() || *it != value)
            variables.insert(key, value);
    };
    const QVariantMap parameters = m_properties.value(QStringLiteral("ThemeParameters")).toMap();
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        set(it.key(), it.value());
        set(it.key().toLower(), it.value());
    }
    set(QStringLiteral("current_path"), currentPath());
    set(QStringLiteral("preview"), m_preview);

    QString result;
    bool done = false;
    if (sink)
        done = engine.processTemplateInFileAtPath(path, variables, sink);
    else
        result = engine.processTemplateInFileAtPath(path, variables);
    if (m_templateEngineError) {
        result = QString();
        done = false;
        if (error)
            *error = *m_templateEngineError;
    } else if (error) {
        *error = Error();
    }
    if (finished)
        *finished = done;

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

namespace {

// Hands the rendered text to the output queue as UTF-8 pieces of one file.
class QueuedFileSink final : public TemplateOutputSink
{
public:
    explicit QueuedFileSink(std::function<void(QByteArray)> enqueue) : m_enqueue(std::move(enqueue)) {}

    bool writeText(QStringView text) override
    {
        if (text.isEmpty())
            return true;
        QString joined;
        if (!m_heldBack.isNull()) {
            joined.reserve(text.size() + 1);
            joined.append(m_heldBack);
            joined.append(text);
            text = joined;
            m_heldBack = QChar();
        }
        // A piece must not end between the halves of a surrogate pair: each half alone would be
        // encoded as a replacement character.
        if (text.back().isHighSurrogate()) {
            m_heldBack = text.back();
            text.chop(1);
        }
        if (!text.isEmpty())
            m_enqueue(text.toUtf8());
        return true;
    }

    void finish()
    {
        if (!m_heldBack.isNull())
            m_enqueue(QStringView(&m_heldBack, 1).toUtf8());
        m_heldBack = QChar();
    }

private:
    std::function<void(QByteArray)> m_enqueue;
    QChar m_heldBack;
};

} // namespace

bool WebSiteGeneration::streamTemplateNamed(const QString& name, const QString& asFileNamed,
                                            const QVariantMap& withVariables, Error* error)
{
    const QString path = pathForResource(name, error);
    if (path.isEmpty())
        return false;
    const QString target = asFileNamed.isNull() ? name : asFileNamed;
    m_lastPagePath = target;
    QVariantMap variables = withVariables;
    variables.insert(QStringLiteral("target"), target);
    const std::optional<QString> fullPath = startStreamedFile(target);
    if (!fullPath) {
        // As a page whose file may not be written: rendered all the same, for its errors.
        const QString text = renderTemplate(path, variables, nullptr, nullptr, error);
        Q_UNUSED(text);
        return false;
    }
    QueuedFileSink sink([&](QByteArray bytes) { enqueuePiece(std::move(bytes), *fullPath); });
    bool finished = false;
    (void)renderTemplate(path, variables, &sink, &finished, error);
    if (finished)
        sink.finish();
    finishStreamedFile(*fullPath, finished);
    return finished;
}
