/*
 * Finds template files for a site and lists the layouts and themes it can choose from. Listing
 * walks the Layouts folder and, recursively, each Themes folder below it, reading property lists
 * and handing a parent's parameters, presets and preview image down to its themes. Lookup instead
 * uses a chain of folders running from the templates base through the chosen layout to the
 * innermost theme, searched from its end so that the most specific file wins. The chain and the
 * paths found through it are cached together, so both have to be dropped when the base path or the
 * chosen layout or theme changes.
 */
#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "VTBundlesHelper.h"
#include "foundation/StringTables.h"
#include "plist/PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString InfoPlist = QStringLiteral("Info.plist");
const QString LayoutsFolder = QStringLiteral("Layouts");
const QString ThemesFolder = QStringLiteral("Themes");

// A key that the site's table has only in English still selects that table over the application's
// main one.
QString localizedTitle(const QString& key)
{
    // The site's own table first, then the application's main table; the key when neither has it.
    if (StringTables::hasKey(key, QStringLiteral("WebSiteTemplates"), QStringLiteral("GenorraCore"),
                             StringTables::currentLanguage())
        || StringTables::hasKey(key, QStringLiteral("WebSiteTemplates"), QStringLiteral("GenorraCore"),
                                QStringLiteral("en")))
        return StringTables::localizedString(key, QStringLiteral("WebSiteTemplates"), QStringLiteral("GenorraCore"));
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// A map without TitleKey keeps whatever literal Title it has; with one, the localized text
// replaces Title.
void localizeTitleKey(QVariantMap& map)
{
    const QVariant key = map.value(QStringLiteral("TitleKey"));
    if (key.isValid())
        map.insert(QStringLiteral("Title"), localizedTitle(key.toString()));
}

// Sub-folders in name order, so every machine lists layouts and themes alike.
std::optional<QStringList> sortedFolders(const QString& path)
{
    QDir dir(path);
    // No value means the folder is missing or unreadable, which callers report; an existing folder
    // without sub-folders gives an empty list instead.
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // QString's own ordering compares character codes and ignores the locale, so "Zebra" comes
    // before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

QString WebSiteGeneration::defaultTemplatesBasePath()
{
    const QString found = VTBundlesHelper::pathForResourceFileName(QStringLiteral("Templates"));
    // A plain file called Templates doesn't count; without a real folder the templates come from
    // the Qt resource system.
    if (!found.isEmpty() && QFileInfo(found).isDir())
        return found;
    return QStringLiteral(":/GenorraCore/Templates");
}

QString WebSiteGeneration::templatesBasePath() const
{
    return m_templatesBasePath.isEmpty() ? defaultTemplatesBasePath() : m_templatesBasePath;
}

void WebSiteGeneration::setTemplatesBasePath(const QString& path)
{
    // An empty path brings back the default base. Cached paths and the chain were built from the
    // old base, so they must go with it.
    m_templatesBasePath = path;
    m_resourcePathCache.clear();
    m_themeChain.reset();
}

void WebSiteGeneration::initializeResources()
{
    // The chain reads the Layout and Theme properties only while it is being built, so a later
    // change to them has no effect on lookups until both caches are emptied.
    m_resourcePathCache.clear();
    m_themeChain.reset();
}

QVariantList WebSiteGeneration::availableLayouts()
{
    return layoutsFromResources();
}

QVariantList WebSiteGeneration::layoutsFromResources(const QString& templatesBasePath)
{
    const QString base = templatesBasePath.isEmpty() ? defaultTemplatesBasePath() : templatesBasePath;
    const QString layouts = base + QLatin1Char('/') + LayoutsFolder;
    const auto folders = sortedFolders(layouts);
    QVariantList result;
    if (!folders) {
        qCWarning(lcWebSite, "unable to list layouts");
        return result;
    }
    for (const QString& name : *folders) {
        const QString folder = layouts + QLatin1Char('/') + name;
        if (!QFileInfo(folder + QLatin1Char('/') + InfoPlist).isFile())
            continue;
        // A property list that exists but can't be parsed still yields an entry, holding just the
        // ID and the themes.
        QVariantMap info = infoForLayoutAtPath(folder);
        // Set after loading, so the folder name replaces any ID from the property list. It is the
        // form themeChain() expects in the Layout property.
        info.insert(QStringLiteral("ID"), name);
        result.append(info);
    }
    return result;
}

QVariantMap WebSiteGeneration::infoForLayoutAtPath(const QString& path)
{
    QVariantMap info;
    const auto loaded = loadInfoPlistAtPath(path + QLatin1Char('/') + InfoPlist);
    if (loaded)
        info = *loaded;
    // The optional itself is passed on, so that themes can tell a layout without usable
    // information from one whose information is empty.
    info.insert(QStringLiteral("Themes"), themesAtPath(path, loaded));
    return info;
}

std::optional<QVariantMap> WebSiteGeneration::loadInfoPlistAtPath(const QString& path)
{
    const auto plist = PropertyList::readFile(path);
    // A list whose root isn't a dictionary is treated like an unreadable one.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap info = plist->toMap();
    // The image is looked for beside the property list: "preview.png" named in
    // Layouts/Blog/Info.plist becomes Layouts/Blog/preview.png under the same base. Whether it
    // exists isn't checked.
    const QVariant imageName = info.value(QStringLiteral("PreviewImageName"));
    if (imageName.isValid())
        info.insert(QStringLiteral("PreviewImagePath"),
                    QFileInfo(path).path() + QLatin1Char('/') + imageName.toString());
    localizeTitleKey(info);
    if (info.contains(QStringLiteral("Parameters"))) {
        QVariantMap parameters = info.value(QStringLiteral("Parameters")).toMap();
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            // toMap() returns a copy, so the localized description has to be stored back into the
            // entry.
            QVariantMap description = it.value().toMap();
            localizeTitleKey(description);
            it.value() = description;
        }
        info.insert(QStringLiteral("Parameters"), parameters);
    }
    if (info.contains(QStringLiteral("Presets"))) {
        QVariantList presets;
        for (const QVariant& entry : info.value(QStringLiteral("Presets")).toList()) {
            QVariantMap preset = entry.toMap();
            localizeTitleKey(preset);
            presets.append(preset);
        }
        info.insert(QStringLiteral("Presets"), presets);
    }
    return info;
}

// Returns the innermost themes as one flat list. A folder without a usable property list isn't
// listed itself, but the folders below it are still visited.
QVariantList WebSiteGeneration::themesAtPath(const QString& path, const std::optional<QVariantMap>& withBaseInfo)
{
    QVariantList result;
    const QString themes = path + QLatin1Char('/') + ThemesFolder;
    // Having no Themes folder is the normal end of the recursion, hence no warning.
    if (!QFileInfo(themes).isDir())
        return result;
    const auto folders = sortedFolders(themes);
    if (!folders) {
        qCWarning(lcWebSite).noquote() << QStringLiteral("unable to list themes: %1").arg(themes);
        return result;
    }
    for (const QString& name : *folders) {
        const QString folder = themes + QLatin1Char('/') + name;
        std::optional<QVariantMap> info = loadInfoPlistAtPath(folder + QLatin1Char('/') + InfoPlist);
        if (info && withBaseInfo) {
            const QVariantMap& base = *withBaseInfo;
            if (base.contains(QStringLiteral("Parameters"))) {
                // Merging goes by whole parameter: with color and width in the base and color in
                // the theme, width is inherited and the theme's color description replaces the
                // base's entirely.
                QVariantMap merged = base.value(QStringLiteral("Parameters")).toMap();
                const QVariantMap own = info->value(QStringLiteral("Parameters")).toMap();
                for (auto it = own.cbegin(); it != own.cend(); ++it)
                    merged.insert(it.key(), it.value());
                info->insert(QStringLiteral("Parameters"), merged);
            }
            // Presets written for a layout (or a theme with sub-themes) serve the themes below that
            // bring none of their own.
            if (!info->contains(QStringLiteral("Presets")) && base.contains(QStringLiteral("Presets")))
                info->insert(QStringLiteral("Presets"), base.value(QStringLiteral("Presets")));
            // The path is inherited along with the name because the image lies in the base's
            // folder, not in the theme's.
            if (!info->contains(QStringLiteral("PreviewImageName"))) {
                for (const QString& key : {QStringLiteral("PreviewImageName"), QStringLiteral("PreviewImagePath")})
                    if (base.contains(key))
                        info->insert(key, base.value(key));
            }
        }
        // Must happen before the recursion, which extends this path: theme Dark gets [Dark], and
        // Blue inside it gets [Dark, Blue]. themeChain() reads the Theme property in the same
        // form.
        if (info) {
            QStringList themePath = withBaseInfo ? withBaseInfo->value(QStringLiteral("Path")).toStringList()
                                                 : QStringList();
            themePath.append(name);
            info->insert(QStringLiteral("Path"), themePath);
        }
        // A theme with sub-themes is replaced by them in the result; appending a list adds its
        // elements, so nothing gets nested.
        const QVariantList subThemes = themesAtPath(folder, info);
        if (!subThemes.isEmpty())
            result.append(subThemes);
        else if (info)
            result.append(*info);
    }
    return result;
}

// Accepts a single path component only, since the name is joined straight into a path. The
// backslash is refused too, as it separates folders on Windows.
bool WebSiteGeneration::isPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::optional<QString> WebSiteGeneration::cleanedResourceName(const QString& name)
{
    // Names are relative to each folder of the chain; none may climb out of it.
    QString relative = name;
    // A leading slash means the top of a chain folder, so "/css/main.css" and "css/main.css" name
    // the same resource.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.isEmpty() || relative.contains(QChar(0)))
        return std::nullopt;
    // Cleaning resolves inner steps before the check: "css/../img/a.png" becomes "img/a.png" and
    // passes, while "css/../../a.png" becomes "../a.png" and is refused.
    const QString cleaned = QDir::cleanPath(relative);
    if (cleaned == QLatin1String(".") || cleaned == QLatin1String("..") || cleaned.startsWith(QLatin1String("../"))
        || cleaned.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return cleaned;
}

// Ordered from general to specific: layout Blog with theme [Dark, Blue] gives the base, Blog, Dark
// and Blue folders. The base is there even when no layout is set or found. The returned reference
// points into the cache and mustn't be kept across a reset.
const QStringList& WebSiteGeneration::themeChain()
{
    if (m_themeChain)
        return *m_themeChain;
    QStringList chain;
    const QString base = templatesBasePath();
    chain.append(base);
    const QString layout = m_properties.value(QStringLiteral("Layout")).toString();
    if (!layout.isEmpty()) {
        const QString layoutFolder = base + QLatin1Char('/') + LayoutsFolder + QLatin1Char('/') + layout;
        if (!isPlainFolderName(layout)) {
            log(QStringLiteral("refusing layout name '%1'").arg(layout));
        } else if (QFileInfo(layoutFolder).isDir()) {
            chain.append(layoutFolder);
            QString current = layoutFolder;
            const QVariant theme = m_properties.value(QStringLiteral("Theme"));
            // Theme may be a single name or a list leading from outer to inner theme.
            const QStringList names = theme.typeId() == QMetaType::QString ? QStringList{theme.toString()}
                                                                           : theme.toStringList();
            for (const QString& name : names) {
                if (!isPlainFolderName(name)) {
                    log(QStringLiteral("refusing theme name '%1'").arg(name));
                    break;
                }
                const QString next = current + QLatin1Char('/') + ThemesFolder + QLatin1Char('/') + name;
                // Each theme lies inside the one before, so the first missing folder ends the
                // chain; the folders found so far stay in use.
                if (!QFileInfo(next).isDir())
                    break;
                chain.append(next);
                current = next;
            }
        }
    }
    m_themeChain = chain;
    return *m_themeChain;
}

QString WebSiteGeneration::pathForResource(const QString& name, Error* error)
{
    if (error)
        *error = Error();
    // The cache knows three states: no entry means not looked up yet, an entry without a value
    // means known to be missing, and otherwise it holds the path. Misses are remembered too, so a
    // file added later stays unfound until the cache is cleared.
    const auto cached = m_resourcePathCache.constFind(name);
    if (cached != m_resourcePathCache.cend() && cached->has_value())
        return **cached;
    auto notFound = [&] {
        if (error)
            *error = Error(ErrorDomain, 0, QStringLiteral("Unable to find resource %1").arg(name));
        return QString();
    };
    if (cached != m_resourcePathCache.cend())
        return notFound();

    // Counts only names the cache couldn't answer, including those refused just below.
    ++m_resourceDiskLookups;
    const auto relative = cleanedResourceName(name);
    if (!relative) {
        log(QStringLiteral("refusing resource name '%1'").arg(name));
        m_resourcePathCache.insert(name, std::nullopt);
        return notFound();
    }
    const QStringList& chain = themeChain();
    // Backwards, so a theme's file hides the layout's, and the layout's hides the base's.
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        const QString candidate = chain[i] + QLatin1Char('/') + *relative;
        if (QFileInfo(candidate).isFile()) {
            m_resourcePathCache.insert(name, candidate);
            return candidate;
        }
    }
    m_resourcePathCache.insert(name, std::nullopt);
    return notFound();
}

QString WebSiteGeneration::includeSuperPath(const QString& templatePath)
{
    // The template's name relative to the folder of the chain that holds it, looked up in the
    // folders above that one.
    const QStringList& chain = themeChain();
    qsizetype owner = -1;
    // Deepest folder first, because the base is a prefix of the others' paths and would match them
    // as well. The added slash keeps Dark from claiming a file in Darker.
    for (qsizetype i = chain.size() - 1; i >= 0; --i) {
        if (templatePath.startsWith(chain[i] + QLatin1Char('/'))) {
            owner = i;
            break;
        }
    }
    // Covers both a template outside the chain (-1) and one in the base itself (0), which has no
    // folder above it.
    if (owner <= 0)
        return {};
    // For page.html in theme Dark of layout Blog, the owner is 2 and the relative name
    // "page.html"; Blog's folder is tried next, then the base.
    const QString relative = templatePath.mid(chain[owner].size() + 1);
    for (qsizetype i = owner - 1; i >= 0; --i) {
        const QString candidate = chain[i] + QLatin1Char('/') + relative;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}
