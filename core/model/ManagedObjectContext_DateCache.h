#pragma once

class ManagedObjectContext;

// DateCache: re-parses every event's date text so the cached moments follow the date formats.
namespace DateCache {
void updateDateCache(ManagedObjectContext* context);
}
