#pragma once

#include "reports/ReportViewDataProvider.h"

class WebSiteExport;

// Lets the kinship report of a person page link persons to their site pages and take the site's
// gender icons. Lives as long as the report generator of one page.
class WebSiteExportCustomReportDataProvider : public ReportViewDataProvider
{
public:
    // `localPathAddition` leads from the embedding page to the site root ("../" on person pages).
    WebSiteExportCustomReportDataProvider(const WebSiteExport* webSiteExport, QString localPathAddition);

    [[nodiscard]] QString genderIconURL(bool female) const override;
    // Null for a person without a page, so the report leaves the name unlinked.
    [[nodiscard]] QString urlLinkForPerson(const ManagedObject* person) const override;

private:
    const WebSiteExport* m_webSiteExport; // not owned
    QString m_localPathAddition;
};
