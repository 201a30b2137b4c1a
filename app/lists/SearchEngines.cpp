/*
 * Builds the address of a results page on one of ten search sites from the facts known about a
 * person. A caller gets a shared engine by class name from engineForClassName and hands
 * urlForSearchInformation a map of text values. The engine appends a query template to
 * siteAddress, which a user setting can override, and fill puts the values into the slots by
 * position. Values must be escaped before they reach fill, which copies them as they are. The
 * setting is read again for each address, so a changed site counts from the next search on.
 */
#include "SearchEngines.h"

#include "foundation/UserDefaults.h"
#include "model/DateParser.h"

#include <QUrl>

#include <map>
#include <memory>

namespace {

// Fills "%@" slots in order with already encoded values.
QString fill(QString format, const QStringList& values)
{
    // The format is scanned once from left to right and inserted values are not scanned again.
    // "a=%@&b=%@" with "x" and "y" gives "a=x&b=y". Slots without a value stay in the result as
    // "%@", so the list must be as long as the number of slots.
    QString result;
    qsizetype from = 0;
    for (const QString& value : values) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        // No slot is left for this value, so it and the ones after it are dropped.
        if (at < 0)
            break;
        result += format.mid(from, at - from) + value;
        // Step over the two characters of the slot; the next search starts behind it.
        from = at + 2;
    }
    // The part behind the last filled slot. Without values from is still 0 and the whole format
    // comes back.
    return result + format.mid(from);
}

// Shared by the three national sites, which differ in the address that the virtual siteAddress
// gives. The values must keep the order of the slots: given names, last name, birth date, birth
// place, death date, death place. Dates go out as the text in the map, not cut down to a year as
// for several other engines.
QString ancestryUrl(const BaseSearchEngine& engine, const QVariantMap& info)
{
    using E = BaseSearchEngine;
    return engine.siteAddress()
        + fill(QStringLiteral("/cgi-bin/sse.dll?gl=ROOT_CATEGORY&rank=1&new=1&so=3&MSAV=0&msT=1&gss=ms_f-2&gsfn=%@&gsln=%@"
                              "&_81004010=%@&msbpn__ftp=%@&_81004030=%@&msdpn__ftp=%@"),
               {E::encoded(E::givenNames(info)), E::encoded(E::value(info, "lastName")), E::encoded(E::value(info, "birthDate")),
                E::encoded(E::value(info, "birthPlace")), E::encoded(E::value(info, "deathDate")),
                E::encoded(E::value(info, "deathPlace"))});
}

} // namespace

// Base ------------------------------------------------------------------------------------------

QString BaseSearchEngine::settingsKeyForSite(const QString& className)
{
    // The class name is part of the key, as in "WebSearchEngineSite_GoogleSearchEngine". Renaming
    // an engine class therefore loses the address a user has stored for it.
    return QStringLiteral("WebSearchEngineSite_") + className;
}

QString BaseSearchEngine::siteAddress() const
{
    // A setting of blanks alone is trimmed to nothing and counts as not set, so the engine's
    // default address is used.
    QString site = UserDefaults::standardUserDefaults().stringForKey(settingsKeyForSite(className())).trimmed();
    if (site.isEmpty())
        site = defaultSiteAddress();
    // The query templates begin with a slash. A stored address ending in one or more slashes would
    // otherwise give a double slash in the middle.
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    return site;
}

// These names are the keys that engineForClassName looks up. A name listed here but absent from
// its map would give a null engine there, so both lists must be extended together.
QStringList BaseSearchEngine::searchEngineClassNames()
{
    QStringList names{QStringLiteral("AncestryCanadaSearchEngine"), QStringLiteral("AncestryUkSearchEngine"),
                      QStringLiteral("AncestryUsSearchEngine"), QStringLiteral("CollectionsCanadaSearchEngine"),
                      QStringLiteral("EllisIslandSearchEngine"), QStringLiteral("FindAGraveSearchEngine"),
                      QStringLiteral("FootnoteSearchEngine"), QStringLiteral("GoogleSearchEngine"),
                      QStringLiteral("MyHeritageSearchEngine"), QStringLiteral("WorldVitalRecordsSearchEngine")};
    // Keeps the result in alphabetical order wherever a new name is put into the list above.
    std::sort(names.begin(), names.end());
    return names;
}

const BaseSearchEngine* BaseSearchEngine::engineForClassName(const QString& className)
{
    // Built on the first call and kept until the program ends. Shared pointers are used because
    // the entries of an initializer list are copied into the map, which unique pointers do not
    // allow.
    static const std::map<QString, std::shared_ptr<BaseSearchEngine>> engines{
        {QStringLiteral("AncestryCanadaSearchEngine"), std::make_shared<AncestryCanadaSearchEngine>()},
        {QStringLiteral("AncestryUkSearchEngine"), std::make_shared<AncestryUkSearchEngine>()},
        {QStringLiteral("AncestryUsSearchEngine"), std::make_shared<AncestryUsSearchEngine>()},
        {QStringLiteral("CollectionsCanadaSearchEngine"), std::make_shared<CollectionsCanadaSearchEngine>()},
        {QStringLiteral("EllisIslandSearchEngine"), std::make_shared<EllisIslandSearchEngine>()},
        {QStringLiteral("FindAGraveSearchEngine"), std::make_shared<FindAGraveSearchEngine>()},
        {QStringLiteral("FootnoteSearchEngine"), std::make_shared<FootnoteSearchEngine>()},
        {QStringLiteral("GoogleSearchEngine"), std::make_shared<GoogleSearchEngine>()},
        {QStringLiteral("MyHeritageSearchEngine"), std::make_shared<MyHeritageSearchEngine>()},
        {QStringLiteral("WorldVitalRecordsSearchEngine"), std::make_shared<WorldVitalRecordsSearchEngine>()}};
    const auto it = engines.find(className);
    // The map keeps ownership, so callers must not delete the engine. An unknown name gives null,
    // which the caller has to check.
    return it == engines.end() ? nullptr : it->second.get();
}

QString BaseSearchEngine::encoded(const QString& value)
{
    // Percent encoding works on the UTF-8 bytes and yields plain ASCII, so reading it back as
    // Latin-1 loses nothing. "Müller" becomes "M%C3%BCller", and "&" becomes "%26", so a value
    // cannot end its own parameter.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString BaseSearchEngine::encodedWords(const QString& value)
{
    // Words are escaped one by one and the plus signs are added afterwards: "Anna Maria" gives
    // "Anna+Maria", while a plus typed by the user turns into "%2B" and stays distinct. Two blanks
    // in a row leave an empty word and thus "++".
    QStringList words = value.split(QLatin1Char(' '));
    for (QString& word : words)
        word = encoded(word);
    return words.join(QLatin1Char('+'));
}

QString BaseSearchEngine::value(const QVariantMap& info, const char* key)
{
    // A missing key gives an empty string, so its parameter is still sent, just without a value.
    return info.value(QString::fromLatin1(key)).toString();
}

QString BaseSearchEngine::joined(const QVariantMap& info, std::initializer_list<const char*> keys)
{
    // Empty parts are left out together with their blank: "Anna", no middle name and "Berg" give
    // "Anna Berg" with a single blank.
    QString result;
    for (const char* key : keys) {
        const QString v = value(info, key);
        if (v.isEmpty())
            continue;
        // The blank goes before a part, and only once something stands in the result, so there is
        // none at either end.
        if (!result.isEmpty())
            result += QLatin1Char(' ');
        result += v;
    }
    return result;
}

QString BaseSearchEngine::givenNames(const QVariantMap& info)
{
    return joined(info, {"firstName", "nameMiddle"});
}

QString BaseSearchEngine::yearOfDate(const QString& text)
{
    // For the sites whose query has year fields; the reading of the date text is left to
    // DateParser.
    return DateParser::reformatDateString(text, QStringLiteral("yyyy"));
}

// Engines ---------------------------------------------------------------------------------------

#define GENORRA_ENGINE_ABILITIES(Class, bd, bp, dd, dp)                                              \
    bool Class::canHandleBirthDate() const { return bd; }                                            \
    bool Class::canHandleBirthPlace() const { return bp; }                                           \
    bool Class::canHandleDeathDate() const { return dd; }                                            \
    bool Class::canHandleDeathPlace() const { return dp; }

// The flags stand for birth date, birth place, death date and death place, in this order. They are
// kept apart from the address templates, so a change to one calls for a look at the other: the
// last engine has true, true, false, false, and its address carries the birth place and the birth
// year but nothing about the death.
GENORRA_ENGINE_ABILITIES(AncestryCanadaSearchEngine, true, true, true, true)
GENORRA_ENGINE_ABILITIES(AncestryUkSearchEngine, true, true, true, true)
GENORRA_ENGINE_ABILITIES(AncestryUsSearchEngine, true, true, true, true)
GENORRA_ENGINE_ABILITIES(CollectionsCanadaSearchEngine, true, true, true, true)
GENORRA_ENGINE_ABILITIES(EllisIslandSearchEngine, true, false, true, false)
GENORRA_ENGINE_ABILITIES(FindAGraveSearchEngine, true, false, true, false)
GENORRA_ENGINE_ABILITIES(FootnoteSearchEngine, true, false, true, false)
GENORRA_ENGINE_ABILITIES(GoogleSearchEngine, true, true, true, true)
GENORRA_ENGINE_ABILITIES(MyHeritageSearchEngine, false, false, false, false)
GENORRA_ENGINE_ABILITIES(WorldVitalRecordsSearchEngine, true, true, false, false)
#undef GENORRA_ENGINE_ABILITIES

QString AncestryCanadaSearchEngine::name() const { return QStringLiteral("Ancestry.ca"); }
QString AncestryCanadaSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://search.ancestry.ca"); }
QString AncestryCanadaSearchEngine::urlForSearchInformation(const QVariantMap& info) const { return ancestryUrl(*this, info); }

QString AncestryUkSearchEngine::name() const { return QStringLiteral("Ancestry.co.uk"); }
QString AncestryUkSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://search.ancestry.co.uk"); }
QString AncestryUkSearchEngine::urlForSearchInformation(const QVariantMap& info) const { return ancestryUrl(*this, info); }

QString AncestryUsSearchEngine::name() const { return QStringLiteral("Ancestry.com"); }
QString AncestryUsSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://search.ancestry.com"); }
QString AncestryUsSearchEngine::urlForSearchInformation(const QVariantMap& info) const { return ancestryUrl(*this, info); }

QString CollectionsCanadaSearchEngine::name() const { return QStringLiteral("Collections Canada"); }
QString CollectionsCanadaSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.collectionscanada.gc.ca"); }
QString CollectionsCanadaSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // The name parts that are present are joined into one phrase, which fills the single slot with
    // its words linked by plus signs.
    return siteAddress()
        + fill(QStringLiteral("/lac-bac/results/all?FormName=Fed+Simple+Search&SourceQuery=&ResultCount=5&PageNum=1&MaxDocs=-1"
                              "&SortSpec=score+desc&Language=eng&SearchIn_1=&SearchInText_1=%@&Operator_1=AND&SearchIn_2="
                              "&SearchInText_2=&Operator_2=AND&SearchIn_3=&SearchInText_3=&Sources_1=amicus&Sources_2=mikan"
                              "&Sources_3=genapp&Sources_4=web&soundex=&cainInd="),
               {encodedWords(joined(info, {"firstName", "nameMiddle", "lastName"}))});
}

QString EllisIslandSearchEngine::name() const { return QStringLiteral("Ellis Island"); }
QString EllisIslandSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.ellisisland.org"); }
QString EllisIslandSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // Given names share one field here. The birth year fills bSYR and the death year bEYR, so the
    // order of the last two values matters.
    return siteAddress()
        + fill(QStringLiteral("/search/matchMore.asp?FNM=%@&LNM=%@&CGD=&bSYR=%@&bEYR=%@&first_kind=1"),
               {encoded(givenNames(info)), encoded(value(info, "lastName")), encoded(yearOfDate(value(info, "birthDate"))),
                encoded(yearOfDate(value(info, "deathDate")))});
}

QString FindAGraveSearchEngine::name() const { return QStringLiteral("Find a Grave"); }
QString FindAGraveSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.findagrave.com"); }
QString FindAGraveSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // First and middle name have separate slots, so givenNames, which joins them, is not used.
    return siteAddress()
        + fill(QStringLiteral("/cgi-bin/fg.cgi?page=gsr&GSfn=%@&GSmn=%@&GSln=%@&GSby=%@&GSbyrel=in&GSdy=%@&GSdyrel=in"
                              "&GScntry=0&GSst=0&GSgrid=&GSob=n"),
               {encoded(value(info, "firstName")), encoded(value(info, "nameMiddle")), encoded(value(info, "lastName")),
                encoded(yearOfDate(value(info, "birthDate"))), encoded(yearOfDate(value(info, "deathDate")))});
}

QString FootnoteSearchEngine::name() const { return QStringLiteral("Footnote"); }
QString FootnoteSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.footnote.com"); }
QString FootnoteSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // A blank follows a first name even without a middle name; the site gets it escaped.
    QString names = value(info, "firstName");
    // "Anna" without a middle name goes out as "Anna%20". With no first name the middle name
    // stands alone, without a blank before it.
    if (!names.isEmpty())
        names += QLatin1Char(' ');
    names += value(info, "nameMiddle");
    return siteAddress()
        + fill(QStringLiteral("/results.php?gsfn=%@&gsln=%@&f_place=&gteq_year=%@&lteq_year=%@&vs=1&query="),
               {encoded(names), encoded(value(info, "lastName")), encoded(yearOfDate(value(info, "birthDate"))),
                encoded(yearOfDate(value(info, "deathDate")))});
}

QString GoogleSearchEngine::name() const { return QStringLiteral("Google"); }
QString GoogleSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.google.com"); }
QString GoogleSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // All seven facts share one query, in the order of the keys. "Anna", "Berg" and "Oslo" as
    // birth place give "q=Anna+Berg+Oslo"; missing facts leave no gap.
    return siteAddress()
        + fill(QStringLiteral("/search?q=%@"),
               {encodedWords(joined(info, {"firstName", "nameMiddle", "lastName", "birthDate", "birthPlace", "deathDate",
                                           "deathPlace"}))});
}

QString MyHeritageSearchEngine::name() const { return QStringLiteral("MyHeritage"); }
QString MyHeritageSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.myheritage.com"); }
QString MyHeritageSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    return siteAddress()
        + fill(QStringLiteral("/FP/smart-research-search.php?f=%@&l=%@"), {encoded(givenNames(info)), encoded(value(info, "lastName"))});
}

QString WorldVitalRecordsSearchEngine::name() const { return QStringLiteral("World Vital Records"); }
QString WorldVitalRecordsSearchEngine::defaultSiteAddress() const { return QStringLiteral("https://www.worldvitalrecords.com"); }
QString WorldVitalRecordsSearchEngine::urlForSearchInformation(const QVariantMap& info) const
{
    // The three text fields take their words linked by plus signs, while the date is reduced to
    // the birth year.
    return siteAddress()
        + fill(QStringLiteral("/GlobalSearch.aspx?qt=g&zfn=%@&zln=%@&zplace=%@&zdate=%@&zdater=0&se=Exact"),
               {encodedWords(givenNames(info)), encodedWords(value(info, "lastName")), encodedWords(value(info, "birthPlace")),
                encoded(yearOfDate(value(info, "birthDate")))});
}
