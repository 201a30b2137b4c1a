#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "VTColorsHelper.h"
#include "templates/TemplateEngine.h"
#include "templates/TemplateValueAccessor.h"

#include <QColor>
#include <QUrl>

namespace {

// Components as the path's own: a leading and a trailing "/" are components of their own.
QStringList pathComponents(const QString& path)
{
    QStringList components;
    if (path.isEmpty())
        return components;
    if (path.startsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    components.append(parts);
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        components.append(QStringLiteral("/"));
    return components;
}

QString joinComponents(const QStringList& components)
{
    QString result;
    for (const QString& component : components) {
        if (component == QLatin1String("/")) {
            if (!result.endsWith(QLatin1Char('/')))
                result.append(QLatin1Char('/'));
            continue;
        }
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('/')))
            result.append(QLatin1Char('/'));
        result.append(component);
    }
    return result;
}

} // namespace

QString WebSiteGeneration::relativeFromPath(const QString& fromPath, const QString& toPath)
{
    if (fromPath == toPath)
        return QStringLiteral("./");
    // Every page folder begins and ends with "/": compare characters instead of splitting.
    if (fromPath.startsWith(QLatin1Char('/')) && fromPath.endsWith(QLatin1Char('/')) && toPath.startsWith(QLatin1Char('/'))) {
        qsizetype common = 0;
        const qsizetype shorter = std::min(fromPath.size(), toPath.size());
        for (qsizetype i = 0; i < shorter && fromPath[i] == toPath[i]; ++i)
            if (fromPath[i] == QLatin1Char('/'))
                common = i + 1;
        const qsizetype ups = QStringView(fromPath).mid(common).count(QLatin1Char('/'));
        const QStringView rest = QStringView(toPath).mid(common);
        if (ups == 0)
            return fromPath.size() == 1 ? rest.toString() : QStringLiteral("./") + rest.toString();
        QString result;
        result.reserve(ups * 3 + rest.size());
        for (qsizetype i = 0; i < ups; ++i)
            result += QStringLiteral("../");
        result += rest;
        return result;
    }
    const QStringList from = pathComponents(fromPath);
    const QStringList to = pathComponents(toPath);
    qsizetype common = 0;
    const qsizetype shorter = std::min(from.size(), to.size());
    while (common < shorter && from[common] == to[common])
        ++common;
    if (common == 0)
        return joinComponents(to);
    QStringList result;
    const qsizetype up = from.size() - common;
    if (up == 1)
        result.append(QStringLiteral("."));
    for (qsizetype i = 1; i < up; ++i)
        result.append(QStringLiteral(".."));
    const QStringList rest = to.mid(common);
    if (rest.isEmpty())
        return joinComponents(result) + QLatin1Char('/');
    result.append(rest);
    return joinComponents(result);
}

QString WebSiteGeneration::escapedURLPath(const QString& path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")));
}

std::optional<QString> WebSiteGeneration::valueOfProperty(const QString& name) const
{
    using Getter = QString (WebSiteGeneration::*)() const;
    static const QHash<QString, Getter> instanceProperties = {
        {QStringLiteral("personsVirtualPath"), &WebSiteGeneration::personsVirtualPath},
        {QStringLiteral("familiesVirtualPath"), &WebSiteGeneration::familiesVirtualPath},
        {QStringLiteral("placesVirtualPath"), &WebSiteGeneration::placesVirtualPath},
        {QStringLiteral("sourcesVirtualPath"), &WebSiteGeneration::sourcesVirtualPath},
        {QStringLiteral("mediaVirtualPath"), &WebSiteGeneration::mediaVirtualPath},
    };
    static const QHash<QString, QString> fixedProperties = {
        {QStringLiteral("homeVirtualPath"), homeVirtualPath()},
        {QStringLiteral("customDiagramsVirtualPath"), customDiagramsVirtualPath()},
        {QStringLiteral("statisticsVirtualPath"), statisticsVirtualPath()},
        {QStringLiteral("searchResultsVirtualPath"), searchResultsVirtualPath()},
        {QStringLiteral("pageNavigationTemplateName"), pageNavigationTemplateName()},
    };
    if (const auto it = instanceProperties.constFind(name); it != instanceProperties.cend())
        return (this->**it)();
    if (const auto it = fixedProperties.constFind(name); it != fixedProperties.cend())
        return *it;
    return std::nullopt;
}

std::optional<QString> WebSiteGeneration::resolveDotArgument(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('.')))
        return argument;
    const auto value = valueOfProperty(argument.mid(1));
    if (!value)
        recordInternalFailure(QStringLiteral("no generator property '%1' for the template %2")
                                  .arg(argument.mid(1), currentTemplatePath()));
    return value;
}

QStringList WebSiteGeneration::markers() const
{
    return {QStringLiteral("url"),    QStringLiteral("include"), QStringLiteral("include_super"),
            QStringLiteral("copy"),   QStringLiteral("render"),  QStringLiteral("random"),
            QStringLiteral("runid"),  QStringLiteral("brighter"), QStringLiteral("darker")};
}

QStringList WebSiteGeneration::endMarkersForMarker(const QString& marker) const
{
    Q_UNUSED(marker);
    return {};
}

QString WebSiteGeneration::markerEncountered(const QString& marker, const QStringList& withArguments,
                                             TemplateRange inRange, bool blockStarted, bool blockEnded,
                                             bool outputEnabled, TemplateRange* nextRange,
                                             QVariantMap* currentBlockInfo, QVariantMap* newVariables)
{
    Q_UNUSED(inRange);
    Q_UNUSED(blockStarted);
    Q_UNUSED(blockEnded);
    Q_UNUSED(outputEnabled);
    Q_UNUSED(nextRange);
    Q_UNUSED(currentBlockInfo);
    if (marker == QLatin1String("url"))
        return markerURL(withArguments);
    if (marker == QLatin1String("include"))
        return markerInclude(withArguments);
    if (marker == QLatin1String("include_super"))
        return markerIncludeSuper();
    if (marker == QLatin1String("copy")) {
        markerCopy(withArguments);
        return {};
    }
    if (marker == QLatin1String("render")) {
        markerRender(withArguments);
        return {};
    }
    if (marker == QLatin1String("random"))
        return QString::number(int(m_random() >> 1));
    if (marker == QLatin1String("runid"))
        return m_runID;
    if (marker == QLatin1String("brighter") || marker == QLatin1String("darker")) {
        markerBlend(marker, withArguments, newVariables);
        return {};
    }
    log(QStringLiteral("unknown marker: %1").arg(marker));
    return {};
}

QString WebSiteGeneration::markerURL(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        log(QStringLiteral("invalid url arguments"));
        return {};
    }
    const auto target = resolveDotArgument(arguments.first());
    if (!target)
        return {};
    return escapedURLPath(relativeFromPath(currentPath(), *target));
}

QString WebSiteGeneration::markerInclude(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        log(QStringLiteral("invalid include arguments"));
        return {};
    }
    const auto name = resolveDotArgument(arguments.first());
    if (!name || !m_currentEngine)
        return {};
    Error error;
    const QString text = renderTemplateNamed(*name, m_currentEngine->templateVariables(), &error);
    if (!error.isNull())
        log(QStringLiteral("error including template %1: %2").arg(*name, error.toString()));
    return text;
}

QString WebSiteGeneration::markerIncludeSuper()
{
    const QString current = currentTemplatePath();
    const QString super = includeSuperPath(current);
    if (super.isEmpty() || !m_currentEngine)
        return {};
    Error error;
    const QString text = renderTemplateAtPath(super, m_currentEngine->templateVariables(), &error);
    if (!error.isNull())
        log(QStringLiteral("error including super template %1: %2").arg(current, error.toString()));
    return text;
}

void WebSiteGeneration::markerCopy(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        log(QStringLiteral("invalid copy arguments"));
        return;
    }
    Error error;
    const QString source = pathForResource(arguments[0], &error);
    if (source.isEmpty()) {
        log(QStringLiteral("pathForResource: %1").arg(error.toString()));
        return;
    }
    const QString target = arguments.size() > 1 ? arguments[1] : arguments[0];
    if (!enqueueFileAtPath(source, target, true))
        log(QStringLiteral("unable to enqueue file at path '%1' to write to path '%2'").arg(source, target));
}

void WebSiteGeneration::markerRender(const QStringList& arguments)
{
    if (arguments.isEmpty()) {
        log(QStringLiteral("invalid render arguments"));
        return;
    }
    const QString target = arguments.size() > 1 ? arguments[1] : arguments[0];
    if (m_renderedResources.contains(target) || !m_currentEngine)
        return;
    m_renderedResources.insert(target);
    Error error;
    if (!writeTemplateNamed(arguments[0], target, m_currentEngine->templateVariables(), &error))
        log(QStringLiteral("error rendering template %1: %2").arg(arguments[0], error.toString()));
}

void WebSiteGeneration::markerBlend(const QString& marker, const QStringList& arguments, QVariantMap* newVariables)
{
    if (arguments.size() != 2) {
        log(QStringLiteral("invalid %1 arguments").arg(marker));
        return;
    }
    if (!m_currentEngine)
        return;
    const QVariant value = m_currentEngine->resolveVariable(arguments[0]);
    if (!VTColorsHelper::isPlattformColor(value)) {
        log(QStringLiteral("not a color"));
        return;
    }
    const float level = marker == QLatin1String("brighter") ? 1.0f : 0.0f;
    const QColor blended = VTColorsHelper::plattformColor(
        value.value<QColor>(), VTColorsHelper::plattformColorWithRed(level, level, level, 1.0f), 0.5f);
    if (!blended.isValid()) {
        log(QStringLiteral("result is not a color"));
        return;
    }
    if (newVariables)
        newVariables->insert(arguments[1], blended);
}

QStringList WebSiteGeneration::filters() const
{
    return {QStringLiteral("relativeurl"), QStringLiteral("jstring"), QStringLiteral("htmlcolor")};
}

QVariant WebSiteGeneration::filterInvoked(const QString& filter, const QStringList& withArguments,
                                          const QVariant& onValue)
{
    Q_UNUSED(withArguments);
    if (filter == QLatin1String("relativeurl"))
        return escapedURLPath(relativeFromPath(currentPath(), TemplateValues::text(onValue)));
    if (filter == QLatin1String("jstring"))
        return TemplateValues::safeHTML(TemplateValues::javaScriptEscaped(TemplateValues::text(onValue)));
    if (filter == QLatin1String("htmlcolor")) {
        if (!VTColorsHelper::isPlattformColor(onValue)) {
            log(QStringLiteral("invalid color"));
            return QStringLiteral("#000000");
        }
        double components[4] = {0, 0, 0, 1};
        if (!VTColorsHelper::getRGBAComponents(components, onValue.value<QColor>())) {
            log(QStringLiteral("unable to get color components from color"));
            return QStringLiteral("#000000");
        }
        auto channel = [](double c) { return std::clamp(int(c * 255.0), 0, 255); };
        return QStringLiteral("#%1%2%3")
            .arg(channel(components[0]), 2, 16, QLatin1Char('0'))
            .arg(channel(components[1]), 2, 16, QLatin1Char('0'))
            .arg(channel(components[2]), 2, 16, QLatin1Char('0'));
    }
    return onValue;
}
