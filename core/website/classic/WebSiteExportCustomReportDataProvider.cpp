#include "website/classic/WebSiteExportCustomReportDataProvider.h"

#include "website/classic/WebSiteExport.h"

WebSiteExportCustomReportDataProvider::WebSiteExportCustomReportDataProvider(const WebSiteExport* webSiteExport,
                                                                             QString localPathAddition)
    : m_webSiteExport(webSiteExport), m_localPathAddition(std::move(localPathAddition))
{
}

QString WebSiteExportCustomReportDataProvider::genderIconURL(bool female) const
{
    return m_webSiteExport->genderIconPathForGender(female, m_localPathAddition);
}

QString WebSiteExportCustomReportDataProvider::urlLinkForPerson(const ManagedObject* person) const
{
    if (!person || !m_webSiteExport->isPersonExported(person))
        return {};
    return m_localPathAddition + m_webSiteExport->pathToPageForPerson(person);
}
