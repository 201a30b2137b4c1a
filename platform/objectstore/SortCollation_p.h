#pragma once

#include "SortDescriptor.h"

#include <QByteArrayView>

// The store's sort: compares two strings held as UTF-8 as SortDescriptor::compareValues compares
// them as strings, without making strings of them (it runs for every comparison of a sort).
namespace SortCollation {
[[nodiscard]] int compareUtf8(QByteArrayView a, QByteArrayView b, SortDescriptor::Selector selector);
}
