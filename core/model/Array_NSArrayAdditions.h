#pragma once

#include <QList>

#include <cstdlib>
#include <optional>

// Cyclic neighbours and a random order of a list; elements are compared by equality.
namespace NSArrayAdditions {

// The element after the first one equal to `object`, the first after the last; nullopt when the
// object is not in the list.
template <typename T>
[[nodiscard]] std::optional<T> nextObjectForObject(const QList<T>& list, const T& object)
{
    const qsizetype i = list.indexOf(object);
    if (i < 0)
        return std::nullopt;
    return list.at((i + 1) % list.size());
}

// The element before the first one equal to `object`, the last before the first.
template <typename T>
[[nodiscard]] std::optional<T> previousObjectForObject(const QList<T>& list, const T& object)
{
    const qsizetype i = list.indexOf(object);
    if (i < 0)
        return std::nullopt;
    return list.at(i == 0 ? list.size() - 1 : i - 1);
}

// Maps a draw of rand() (0 ... RAND_MAX) to an index below `count`, also for RAND_MAX itself.
[[nodiscard]] inline qsizetype randomIndex(long long draw, qsizetype count)
{
    return qsizetype(draw * (long long)count / ((long long)RAND_MAX + 1));
}

// The elements in random order, drawn from rand() so that srand() makes the order repeatable.
// Elements equal to each other appear once.
template <typename T>
[[nodiscard]] QList<T> randomSortedArray(const QList<T>& list)
{
    QList<T> pool = list;
    QList<T> result;
    result.reserve(pool.size());
    while (!pool.isEmpty()) {
        const T picked = pool.at(randomIndex(std::rand(), pool.size()));
        result.append(picked);
        pool.removeAll(picked);
    }
    return result;
}

} // namespace NSArrayAdditions
