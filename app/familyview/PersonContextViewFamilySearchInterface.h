#pragma once

#include <QString>
#include <QVariantMap>

class FamilySearchCoordinator;

// The family view's source of online relatives: fetches and caches online person records and asks
// the view to rebuild when they arrive. The view makes one through the factory that the online
// relatives part registers (PersonContextView::setFamilySearchInterfaceFactory); without it the view
// shows local relatives only.
class PersonContextViewFamilySearchInterface
{
public:
    virtual ~PersonContextViewFamilySearchInterface() = default;

    // Whether the coordinator the interface works for is logged in.
    [[nodiscard]] virtual bool isLoggedIn() const = 0;
    [[nodiscard]] virtual FamilySearchCoordinator* coordinator() const = 0;
    // The cached record of an online id; empty while it has not arrived.
    [[nodiscard]] virtual QVariantMap personDictionaryForID(const QString& identifier) const = 0;
    virtual void queryFamilySearchForInfoForPersonID(const QString& identifier) = 0;
    virtual void setQueryFullPersonRecords(bool full) = 0;
    virtual void removeCurrentQuery() = 0;
    // Forgets every cached record, so the view reads them again.
    virtual void flushCache() {}
    // An id the service did not answer in a completed read: not asked for again until the cache is
    // emptied or the user logs in anew.
    [[nodiscard]] virtual bool isPersonIDUnavailable(const QString& identifier) const
    {
        (void)identifier;
        return false;
    }
};
