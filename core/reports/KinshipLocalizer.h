#pragma once

#include <QHash>
#include <QString>

#include <memory>

class KinshipAnalyserDataObject;
class LocalizationManager;

// Turns relation keys and group keys of the kinship analyser into terms of one output language.
//
// Two roads lead to a term. The table road works for every language: a converter table maps each
// known key to a string key ("_KinshipReport_Parents_Father") that the string tables of the
// localization translate; keys beyond the table fall back to a few catch-all terms. The rule road,
// for English and German, forms the term of any generation, cousin degree and removal, and in German
// tells the father's or mother's side of grandparents.
//
// A localizer and its caches belong to the thread that made it.
class KinshipLocalizer
{
public:
    // "English"/"en" select the English rules, "German"/"de" the German ones (names in any case).
    explicit KinshipLocalizer(const QString& localizationIdentifier);
    ~KinshipLocalizer();
    KinshipLocalizer(const KinshipLocalizer&) = delete;
    KinshipLocalizer& operator=(const KinshipLocalizer&) = delete;

    [[nodiscard]] const QString& localizationIdentifier() const { return m_localizationIdentifier; }
    [[nodiscard]] bool isGermanLocalizationIdentifier() const { return m_isGermanLocalizationIdentifier; }
    [[nodiscard]] bool isEnglishLocalizationIdentifier() const { return m_isEnglishLocalizationIdentifier; }

    // The table road; null for keys beyond the table and its catch-alls.
    [[nodiscard]] QString localizedStringForKinshipKey(const QString& key) const;
    // The road that suits the language; with `fallBackToEnglish`, a null answer becomes the English rule
    // term. `personData` (may be null) gives German grandparent terms their side.
    [[nodiscard]] QString bestLocalizedStringForKinshipKey(const QString& key,
                                                           const KinshipAnalyserDataObject* personData,
                                                           bool fallBackToEnglish);
    // Relation or group key -> string key.
    [[nodiscard]] static QHash<QString, QString> createConverterDict();

    // The rule roads. The German one never answers null for a key; the English one does for keys of
    // no known shape.
    [[nodiscard]] QString germanLocalizedStringForKinshipKey(const QString& key,
                                                             const KinshipAnalyserDataObject* personData);
    [[nodiscard]] QString englishLocalizedStringForKinshipKey(const QString& key);
    void clearCaches();

    // Rules: each answers null for keys outside its family.
    [[nodiscard]] static QString germanGrandparentsKey(const QString& key, const KinshipAnalyserDataObject* personData);
    [[nodiscard]] static QString germanGrandchildrenKey(const QString& key);
    [[nodiscard]] static QString germanUncleOrAuntKey(const QString& key);
    [[nodiscard]] static QString germanNephewsAndNiecesKey(const QString& key);
    [[nodiscard]] static QString germanChildrenOfUncleAndAuntKey(const QString& key);
    [[nodiscard]] static QString englishGrandparentsKey(const QString& key);
    [[nodiscard]] static QString englishGrandchildrenKey(const QString& key);
    [[nodiscard]] static QString englishUncleOrAuntKey(const QString& key);
    [[nodiscard]] static QString englishNephewsAndNiecesKey(const QString& key);
    [[nodiscard]] static QString englishChildrenOfUncleAndAuntKey(const QString& key);
    [[nodiscard]] static QString addFromMotherOrFatherSideTo(const QString& term,
                                                             const KinshipAnalyserDataObject* personData);
    [[nodiscard]] static QString englishOrdinalNumberString(quint32 n);
    [[nodiscard]] static QString englishTimesNumberString(quint32 n);
    [[nodiscard]] static QString greatMultiplier(quint32 n);

private:
    [[nodiscard]] const LocalizationManager& germanManager();
    [[nodiscard]] const LocalizationManager& englishManager();

    QHash<QString, QString> m_stringConverter;
    QString m_localizationIdentifier;
    bool m_isGermanLocalizationIdentifier = false;
    bool m_isEnglishLocalizationIdentifier = false;
    std::unique_ptr<LocalizationManager> m_localizationManager;
    // Made on first use of a rule road, unless the localizer's own manager already is that language.
    std::unique_ptr<LocalizationManager> m_germanLocalizationManager;
    std::unique_ptr<LocalizationManager> m_englishLocalizationManager;
    std::unique_ptr<QHash<QString, QString>> m_germanCacheDict;
    std::unique_ptr<QHash<QString, QString>> m_englishCacheDict;
};
