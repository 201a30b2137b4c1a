#pragma once

#include <QImage>
#include <QString>

class ManagedObject;

// A saved chart offered for the site, with the check box that includes it.
class WebSiteChart
{
public:
    explicit WebSiteChart(ManagedObject* savedChart) : m_savedChart(savedChart) {}

    [[nodiscard]] ManagedObject* savedChart() const { return m_savedChart; }
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active) { m_active = active; }
    [[nodiscard]] QImage thumbnail() const;
    // The chart's title.
    [[nodiscard]] QString localizedNameForTableView() const;

private:
    ManagedObject* m_savedChart; // the database owns it
    bool m_active = true;
};
