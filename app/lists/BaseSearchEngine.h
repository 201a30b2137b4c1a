#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Turns what the web search pane knows of a person (the seven texts of the search information:
// "firstName", "nameMiddle", "lastName", "birthDate", "birthPlace", "deathDate", "deathPlace") into
// the address of a search on one outside site. Engines are stateless; one instance per class name.
//
// Each value is percent-encoded as a query component, so that characters in a name such as "&",
// "#" or "=" cannot change the query; the "+" that joins words is kept. The site's address (scheme
// and host) is a setting, HTTPS by default.
class BaseSearchEngine
{
public:
    virtual ~BaseSearchEngine() = default;

    [[nodiscard]] virtual QString className() const = 0;
    [[nodiscard]] virtual QString name() const = 0;
    [[nodiscard]] virtual QIcon icon() const { return {}; }
    [[nodiscard]] virtual QString urlForSearchInformation(const QVariantMap& info) const = 0;
    [[nodiscard]] virtual bool canHandleBirthDate() const { return true; }
    [[nodiscard]] virtual bool canHandleBirthPlace() const { return true; }
    [[nodiscard]] virtual bool canHandleDeathDate() const { return true; }
    [[nodiscard]] virtual bool canHandleDeathPlace() const { return true; }

    // The site address: the setting "WebSearchEngineSite_<class name>", else the built-in one.
    [[nodiscard]] QString siteAddress() const;
    [[nodiscard]] virtual QString defaultSiteAddress() const = 0;
    static QString settingsKeyForSite(const QString& className);

    // The ten engines' class names, sorted; the position is the engine's tag.
    [[nodiscard]] static QStringList searchEngineClassNames();
    [[nodiscard]] static const BaseSearchEngine* engineForClassName(const QString& className);

    // Helpers of the address rules.
    [[nodiscard]] static QString encoded(const QString& value);
    // Words split at blanks, each encoded, joined by "+".
    [[nodiscard]] static QString encodedWords(const QString& value);
    // First name, then a blank and the middle name when there is one.
    [[nodiscard]] static QString givenNames(const QVariantMap& info);
    // The date text re-rendered as "yyyy"; unparsable text unchanged.
    [[nodiscard]] static QString yearOfDate(const QString& text);
    [[nodiscard]] static QString value(const QVariantMap& info, const char* key);
    // The non-empty values of `keys`, joined by single blanks.
    [[nodiscard]] static QString joined(const QVariantMap& info, std::initializer_list<const char*> keys);
};
