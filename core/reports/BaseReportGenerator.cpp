/*
 * Builds the HTML page around a report body and offers helpers for writing that body.
 * generatePageWithDescription resets the state kept per page, gets the body from
 * innerGeneratePageWithDescription and, if m_includeHeaderAndFooter is set, puts the header with
 * styles, title and date before it and the footer with footnotes after it. The title and body
 * functions return empty strings in this class. Text sizes and the gender icon's size derive from
 * m_baseFontSize, so they change together. The helpers cover escaping, names with icons, fetching
 * and localized strings.
 */
#include "reports/BaseReportGenerator.h"

#include "reports/ReportRecords_p.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QDate>
#include <QLocale>

const QString BaseReportGenerator::ErrorDomain = QStringLiteral("Genorra_ReportGenerator");

// A default data provider is created here and setCustomDataProvider ignores null, so
// nameWithGenderIcon can use m_dataProvider without a check. The context may be null; fetchAll
// then returns an empty list.
BaseReportGenerator::BaseReportGenerator(ManagedObjectContext* context)
    : m_context(context)
    , m_dataProvider(std::make_shared<ReportViewDataProvider>())
{
}

BaseReportGenerator::~BaseReportGenerator() = default;

void BaseReportGenerator::setCustomDataProvider(ReportViewDataProviderPtr provider)
{
    if (provider)
        m_dataProvider = std::move(provider);
}

std::optional<QString> BaseReportGenerator::generatePageWithDescription(const QVariantMap& description)
{
    m_localizationManager = std::make_unique<LocalizationManager>(description.value(QStringLiteral("localization")).toString());
    // Sources collected for an earlier page must not carry over when the same generator is used
    // again.
    m_sourcesToReference.clear();

    // The body comes first so the title and the footnotes can rely on what it found.
    const std::optional<QString> body = innerGeneratePageWithDescription(description);
    // Without a body there is no page at all, not even header and footer. An empty string does
    // count as a body.
    if (!body)
        return std::nullopt;

    QString page;
    if (m_includeHeaderAndFooter)
        page += htmlHeaderWithDescription(description);
    page += *body;
    if (m_includeHeaderAndFooter)
        page += htmlFooterWithDescription(description);
    return page;
}

QString BaseReportGenerator::titleStringWithDescription(const QVariantMap&)
{
    return QStringLiteral("");
}

std::optional<QString> BaseReportGenerator::innerGeneratePageWithDescription(const QVariantMap&)
{
    return QStringLiteral("");
}

// The cast cuts off the fraction: a base size of 12 gives 15.6 and so 15 here, and 14.4 and so 14
// for the subtitle.
int BaseReportGenerator::titleFontSize() const
{
    return static_cast<int>(static_cast<float>(m_baseFontSize) * 1.3f);
}

int BaseReportGenerator::subtitleFontSize() const
{
    return static_cast<int>(static_cast<float>(m_baseFontSize) * 1.2f);
}

QString BaseReportGenerator::htmlHeaderWithDescription(const QVariantMap& description)
{
    QString html;
    html += QStringLiteral("<html><head>");
    html += htmlStylesWithDescription(description);
    // The attribute makes the page editable in a browser view. removeContentEditableTagsFromHTML
    // looks for exactly this spelling, so the two must change together.
    html += QStringLiteral("</head><body contentEditable>");
    html += QStringLiteral("<h1>");
    html += QStringLiteral("<table style=\"width:100%\" borderwidth=\"0\" cellspacing=\"0\">");
    html += QStringLiteral("<tr>");
    html += QStringLiteral("<td style=\"font-weight:bold;font-size:%1px\">").arg(titleFontSize());
    // The title is inserted as HTML, unlike the date below, so plain text in it must already be
    // escaped by titleStringWithDescription.
    html += titleStringWithDescription(description);
    html += QStringLiteral("</td>");
    html += QStringLiteral("<td style=\"text-align:right;font-size:smaller;font-weight:normal;color:gray;\" nowrap>");
    html += htmlEscaped(QLocale().toString(QDate::currentDate(), QLocale::LongFormat));
    html += QStringLiteral("</td>");
    html += QStringLiteral("</tr>");
    html += QStringLiteral("</table>");
    html += QStringLiteral("</h1>");
    return html;
}

QString BaseReportGenerator::htmlStylesWithDescription(const QVariantMap& description)
{
    const int b = m_baseFontSize;
    QString css;
    css += QStringLiteral("<style type=\"text/css\">");
    css += QStringLiteral("h1{border-bottom:1px solid gray;font-size:%1px;}").arg(titleFontSize());
    css += QStringLiteral("h2{border-bottom:1px solid gray;font-size:%1px;}").arg(subtitleFontSize());
    // This rule stays open until the font family has been added; the closing brace follows after
    // the choice of font.
    css += QStringLiteral("body{font-size:%1px;").arg(b);
    const QString fontName = description.value(QStringLiteral("fontName")).toString();
    if (!fontName.isEmpty())
        css += QStringLiteral("font-family:%1;").arg(fontName);
    else
        css += QStringLiteral("font-family:Helvetica;");
    css += QStringLiteral("}");
    css += QStringLiteral("table{font-size:%1px;}").arg(b);
    css += QStringLiteral(".formattedtable{border-color: lightgray;border-width: 0 0 1px 1px;border-style: solid;"
                          "font-size:%1px;}")
               .arg(b);
    css += QStringLiteral(".formattedtable td{border-color: lightgray;border-width: 1px 1px 0 0;border-style: solid;}");
    // Keeps a table row from being split between two printed pages.
    css += QStringLiteral(".formattedtable tr{page-break-inside:avoid; page-break-after:auto;}");
    // Lets the header row appear again on each printed page that a table runs over.
    css += QStringLiteral("thead {display:table-header-group}");
    css += QStringLiteral(".formattedtable th{border-color: lightgray;border-width: 1px 1px 0 0;border-style: solid;"
                          "text-align:left;background-color:#F5F5F5;}");
    css += QStringLiteral("</style>");
    return css;
}

QString BaseReportGenerator::htmlFooterWithDescription(const QVariantMap&)
{
    QString html;
    // The paragraph is written only if there are footnotes, so a page without sources gets no
    // empty one.
    if (const auto footnotes = footnoteStringForReferencedSources())
        html += QStringLiteral("<p>") + *footnotes + QStringLiteral("</p>");
    html += QStringLiteral("</body>");
    return html;
}

// A number of 7 gives K7 in italics with a trailing space that sets it apart from the icon after
// it. Zero counts as no number and, like a null person, gives an empty string, so callers can
// insert the result without a check.
QString BaseReportGenerator::kekuleNumberStringForPerson(const ManagedObject* person) const
{
    if (!person)
        return {};
    const auto kekule = static_cast<qint32>(person->value(QStringLiteral("kekule")).toLongLong());
    if (kekule == 0)
        return {};
    return QStringLiteral("<i>K%1</i> ").arg(kekule);
}

// The person must not be null; both callers below test for that first. The name is expected as
// plain text, since it is escaped here, and a second escaping would show up in the page.
QString BaseReportGenerator::nameWithGenderIcon(const ManagedObject* person, const QString& name) const
{
    // Slightly larger than the text: a base size of 12 gives an icon of 16 by 16 pixels.
    const int iconSize = m_baseFontSize + 4;
    const bool female = person->value(QStringLiteral("isFemale")).toBool();
    // The URL and the name go in through one arg call, which replaces both at once. With separate
    // calls, a URL containing %1F would receive the name at that spot, because Qt fills the lowest
    // placeholder number first.
    return QStringLiteral("%1<img width=\"%2\" height=\"%3\" border=\"0\" align=\"ABSMIDDLE\" src=\"%4\"> %5")
        .arg(kekuleNumberStringForPerson(person))
        .arg(iconSize)
        .arg(iconSize)
        .arg(htmlAttributeEscaped(m_dataProvider->genderIconURL(female)), htmlEscaped(name));
}

QString BaseReportGenerator::fullNameIncludingGenderIconForPerson(const ManagedObject* person) const
{
    if (!person)
        return QStringLiteral("");
    return nameWithGenderIcon(person, ReportRecords::fullName(person));
}

QString BaseReportGenerator::fullNameWithBirthDateIncludingGenderIconForPerson(const ManagedObject* person) const
{
    if (!person)
        return QStringLiteral("");
    return nameWithGenderIcon(person, ReportRecords::fullNameWithBirthDateIfAvailable(person));
}

Error BaseReportGenerator::genericNotEnoughDataError()
{
    return Error(ErrorDomain, GenericNotEnoughDataErrorCode,
                 coreString(QStringLiteral("_BaseReportGenerator_GenericNotEnoughDataErrorDescription"),
                            QStringLiteral("BaseReportGenerator")));
}

QString BaseReportGenerator::removeContentEditableTagsFromHTML(const QString& html)
{
    QString result = html;
    // The whole text is searched, not just the body tag, and only this exact case matches.
    result.remove(QStringLiteral("contentEditable"), Qt::CaseSensitive);
    return result;
}

QString BaseReportGenerator::htmlEscaped(const QString& text)
{
    // Escaping has to come before the line breaks are replaced, or the break tags would be escaped
    // too and appear as text.
    QString escaped = text.toHtmlEscaped();
    // The pair is replaced before the single characters, so a Windows line end becomes one break
    // instead of two.
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    return escaped;
}

QString BaseReportGenerator::htmlAttributeEscaped(const QString& text)
{
    QString escaped = text.toHtmlEscaped();
    // toHtmlEscaped handles double quotes but leaves single ones alone, so this makes the text fit
    // attributes in either kind of quotes. It runs second so that the ampersand of the new entity
    // is not escaped again.
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return escaped;
}

// A missing context, a failed fetch and an entity without objects all give an empty list, so
// callers cannot tell them apart and the error is not passed on.
QList<ManagedObject*> BaseReportGenerator::fetchAll(const QString& entityName) const
{
    if (!m_context)
        return {};
    FetchRequest request(entityName);
    // Asks for objects with their values already loaded, as the caller is likely to read them all.
    request.setReturnsObjectsAsFaults(false);
    Error error;
    QList<ManagedObject*> result = m_context->executeFetchRequest(request, &error);
    if (!error.isNull())
        return {};
    return result;
}

// The third argument is fixed, so callers choose only the key and the table.
QString BaseReportGenerator::coreString(const QString& key, const QString& table)
{
    return StringTables::localizedString(key, table, QStringLiteral("GenorraCore"));
}
