#pragma once

#include "foundation/NotificationCenter.h"

#include <QMap>
#include <QPointer>
#include <QString>

class MainWindowFunctionsListItem;
class ManagedObjectContext;

// Keeps the count pills of the functions list: one SQL count per entity at the start, then each
// objects-did-change notification adds its insertions and subtracts its deletions (sub-entities
// included), so nothing is fetched again.
class MainWindowFunctionsListCountObserver
{
public:
    explicit MainWindowFunctionsListCountObserver(ManagedObjectContext* context);
    ~MainWindowFunctionsListCountObserver();

    // Entity name -> the item showing its count.
    [[nodiscard]] QMap<QString, MainWindowFunctionsListItem*>& itemsForCountDisplay() { return m_itemsForCountDisplay; }
    void initialQueryCounts();
    void contextChanged(const Notification& notification);

private:
    QPointer<ManagedObjectContext> m_context;
    QMap<QString, MainWindowFunctionsListItem*> m_itemsForCountDisplay;
    ObserverToken m_observer;
};
