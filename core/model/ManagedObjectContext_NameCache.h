#pragma once

#include <functional>

class ManagedObject;
class ManagedObjectContext;

// NameCache: recomputes every person's cached names and Soundex values.
namespace NameCache {
void updateNameCache(ManagedObjectContext* context);
// The person class installs what recomputing one person's names means (its cached full names, then
// its Soundex values); without it there is nothing to recompute.
void setPersonNameCacheUpdater(std::function<void(ManagedObject* person)> updater);
}
