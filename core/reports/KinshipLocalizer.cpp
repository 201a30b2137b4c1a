/*
 * Answers a kinship key with a term by picking a road and remembering what the rule roads
 * produced. The best-term method goes straight to the English rules, to the German rules, or to
 * the string tables for other languages. A rule road looks in its cache first, then tries five
 * static rules in turn until one answers non-null, and last asks the converter table through a
 * manager of its own language. Caches and extra managers come into being on first need, which is
 * why the rule roads are not const while the table road is.
 */
#include "reports/KinshipLocalizer.h"

#include "reports/KinshipAnalyserDataObject.h"
#include "reports/LocalizationManager.h"

#include <QStringList>

KinshipLocalizer::KinshipLocalizer(const QString& localizationIdentifier)
    : m_stringConverter(createConverterDict())
    , m_localizationIdentifier(localizationIdentifier)
    , m_localizationManager(std::make_unique<LocalizationManager>(localizationIdentifier))
{
    // At most one flag gets set. With neither set, the localizer still works through the string
    // tables.
    if (localizationIdentifier.compare(QLatin1String("English"), Qt::CaseInsensitive) == 0 ||
        localizationIdentifier == QLatin1String("en"))
        m_isEnglishLocalizationIdentifier = true;
    else if (localizationIdentifier.compare(QLatin1String("German"), Qt::CaseInsensitive) == 0 ||
             localizationIdentifier == QLatin1String("de"))
        m_isGermanLocalizationIdentifier = true;
}

// Defined here because the header only forward-declares LocalizationManager, and unique_ptr needs
// the complete type to delete it.
KinshipLocalizer::~KinshipLocalizer() = default;

QString KinshipLocalizer::localizedStringForKinshipKey(const QString& key) const
{
    // A null key gives a null term, which callers can tell from an empty one.
    if (key.isNull())
        return {};
    const auto converted = m_stringConverter.constFind(key);
    if (converted != m_stringConverter.constEnd()) {
        // A key can be in the converter while the localization has no string for it; the null
        // check then lets it go on to the catch-alls below.
        const QString term = m_localizationManager->localizedStringForKey(converted.value());
        if (!term.isNull())
            return term;
    }

    // Keys beyond the table: group keys get a catch-all term, relation keys nothing.
    const QStringList parts = key.split(u'#');
    QString catchAll;
    // Three parts mean a cousin key. Only the group stem goes on: "childrenOfUncleAndAunt#3#3" has
    // equal numbers and becomes DistantCousins, "childrenOfUncleAndAunt#2#4" becomes Other.
    if (parts.size() == 3) {
        if (parts[0] != QLatin1String("childrenOfUncleAndAunt"))
            return {};
        catchAll = parts[1] == parts[2] ? QStringLiteral("_KinshipReport_DistantCousins")
                                        : QStringLiteral("_KinshipReport_Other");
    } else if (parts.size() == 2) {
        // The number after the stem plays no part here, so "grandparents#7" and "grandparents#30"
        // share one term. A stem missing from this map, such as "uncles_and_aunts", yields null.
        static const QHash<QString, QString> groups = {
            {QStringLiteral("grandparents"), QStringLiteral("_KinshipReport_DistantAncestors")},
            {QStringLiteral("grandchildren"), QStringLiteral("_KinshipReport_DistantDescendants")},
            {QStringLiteral("grandparents_in_law"), QStringLiteral("_KinshipReport_InLaw_Grandparents")},
            {QStringLiteral("grandchildren_in_law"), QStringLiteral("_KinshipReport_InLaw_Grandchilds")},
            {QStringLiteral("uncles_and_aunts_in_law"), QStringLiteral("_KinshipReport_InLaw_DistantUncleAunts")},
        };
        catchAll = groups.value(parts[0]);
        if (catchAll.isNull())
            return {};
    } else {
        return {};
    }
    return m_localizationManager->localizedStringForKey(catchAll);
}

QString KinshipLocalizer::bestLocalizedStringForKinshipKey(const QString& key,
                                                           const KinshipAnalyserDataObject* personData,
                                                           bool fallBackToEnglish)
{
    if (m_isEnglishLocalizationIdentifier)
        return englishLocalizedStringForKinshipKey(key);
    // The German road answers every non-null key, if need be with its unknown-relation text, so
    // the English fallback below matters for the other languages.
    const QString term = m_isGermanLocalizationIdentifier ? germanLocalizedStringForKinshipKey(key, personData)
                                                          : localizedStringForKinshipKey(key);
    if (!term.isNull())
        return term;
    return fallBackToEnglish ? englishLocalizedStringForKinshipKey(key) : QString();
}

const LocalizationManager& KinshipLocalizer::germanManager()
{
    // The exact spelling decides whether the own manager is reused; any other identifier gets a
    // second manager, built once and kept as long as the localizer.
    if (m_localizationIdentifier == QLatin1String("german") || m_localizationIdentifier == QLatin1String("de"))
        return *m_localizationManager;
    if (!m_germanLocalizationManager)
        m_germanLocalizationManager = std::make_unique<LocalizationManager>(QStringLiteral("german"));
    return *m_germanLocalizationManager;
}

const LocalizationManager& KinshipLocalizer::englishManager()
{
    if (m_localizationIdentifier == QLatin1String("english") || m_localizationIdentifier == QLatin1String("en"))
        return *m_localizationManager;
    if (!m_englishLocalizationManager)
        m_englishLocalizationManager = std::make_unique<LocalizationManager>(QStringLiteral("english"));
    return *m_englishLocalizationManager;
}

QString KinshipLocalizer::germanLocalizedStringForKinshipKey(const QString& key,
                                                             const KinshipAnalyserDataObject* personData)
{
    if (key.isNull())
        return {};
    // German grandparent terms depend on the side, so those are cached per side.
    QString cacheKey = key;
    // The trailing '#' keeps "grandfathers_in_law#1" out, whose term has no side. With a path
    // starting with 'm', "grandfathers#1" is cached as "grandfathers#1###m", so the two sides
    // don't overwrite each other.
    if (personData && !personData->genderPath().isEmpty() &&
        (key.startsWith(QLatin1String("grandfathers#")) || key.startsWith(QLatin1String("grandmothers#"))))
        cacheKey += QLatin1String("###") + personData->genderPath().at(0);

    if (m_germanCacheDict) {
        const auto cached = m_germanCacheDict->constFind(cacheKey);
        if (cached != m_germanCacheDict->constEnd())
            return cached.value();
    } else {
        m_germanCacheDict = std::make_unique<QHash<QString, QString>>();
        m_germanCacheDict->reserve(10);
    }

    // Each rule returns null for a foreign stem, so the chain stops at the first family that fits.
    // Keys without a number, such as "father", pass all five and reach the table.
    QString term = germanGrandparentsKey(key, personData);
    if (term.isNull())
        term = germanGrandchildrenKey(key);
    if (term.isNull())
        term = germanUncleOrAuntKey(key);
    if (term.isNull())
        term = germanNephewsAndNiecesKey(key);
    if (term.isNull())
        term = germanChildrenOfUncleAndAuntKey(key);
    if (term.isNull()) {
        const auto converted = m_stringConverter.constFind(key);
        if (converted != m_stringConverter.constEnd())
            term = germanManager().localizedStringForKey(converted.value());
    }
    // Returned before the insert, so the unknown-relation text is not cached.
    if (term.isNull())
        return QStringLiteral("Unbekannte Verwandschaftsbeziehung");
    m_germanCacheDict->insert(cacheKey, term);
    return term;
}

QString KinshipLocalizer::englishLocalizedStringForKinshipKey(const QString& key)
{
    if (key.isNull())
        return {};
    if (m_englishCacheDict) {
        const auto cached = m_englishCacheDict->constFind(key);
        if (cached != m_englishCacheDict->constEnd())
            return cached.value();
    } else {
        m_englishCacheDict = std::make_unique<QHash<QString, QString>>();
        m_englishCacheDict->reserve(10);
    }

    QString term = englishGrandparentsKey(key);
    if (term.isNull())
        term = englishGrandchildrenKey(key);
    if (term.isNull())
        term = englishUncleOrAuntKey(key);
    if (term.isNull())
        term = englishNephewsAndNiecesKey(key);
    if (term.isNull())
        term = englishChildrenOfUncleAndAuntKey(key);
    if (term.isNull()) {
        const auto converted = m_stringConverter.constFind(key);
        if (converted != m_stringConverter.constEnd())
            term = englishManager().localizedStringForKey(converted.value());
    }
    // Null results stay out of the cache; such a key runs through all rules again on its next
    // call.
    if (!term.isNull())
        m_englishCacheDict->insert(key, term);
    return term;
}

void KinshipLocalizer::clearCaches()
{
    // Empties the hashes but keeps the objects, and leaves the managers alone.
    if (m_germanCacheDict)
        m_germanCacheDict->clear();
    if (m_englishCacheDict)
        m_englishCacheDict->clear();
}
