#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <vector>

// Record identifiers of the common shape, letters and a number between "@" ("@I123@"), kept in a
// table by their number, one per letters; others in a hash. A file numbers its records in order and
// links mostly to near ones, so a million records' lookups stay in the processor's cache instead of
// reaching all over a hash of that size. The empty value (null, false) stands for "none": it is never
// stored.
template <typename T>
class GedcomIdentifierTable
{
public:
    // The number of identifiers to expect: numbers up to a few times it are kept in the tables, the
    // rest (a file numbering its records sparsely) in the hash.
    void reserve(qsizetype count)
    {
        m_numberLimit = std::max<qint64>(m_numberLimit, std::min<qint64>(qint64(count) * 4 + 1024, kLargestNumber));
    }

    void insert(QStringView identifier, T value)
    {
        if (value == T{})
            return;
        if (const Shape shape = shapeOf(identifier); inTables(shape)) {
            if (std::vector<T>* table = tableWithRoomFor(shape)) {
                // Kept in the hash while the limit was lower: it moves.
                if (!m_others.isEmpty() && m_others.remove(identifier.toString()))
                    --m_count;
                const auto number = size_t(shape.number);
                m_count += (*table)[number] == T{} ? 1 : 0;
                (*table)[number] = value;
                return;
            }
        }
        const QString key = identifier.toString();
        m_count += m_others.contains(key) ? 0 : 1;
        m_others.insert(key, value);
    }

    [[nodiscard]] T value(QStringView identifier) const
    {
        if (const Shape shape = shapeOf(identifier); inTables(shape)) {
            if (const Numbered* numbered = findTable(shape.letters); numbered && size_t(shape.number) < numbered->byNumber.size()) {
                if (const T found = numbered->byNumber[size_t(shape.number)]; found != T{})
                    return found;
            }
        }
        return m_others.isEmpty() ? T{} : m_others.value(identifier.toString());
    }

    [[nodiscard]] bool contains(QStringView identifier) const { return value(identifier) != T{}; }
    [[nodiscard]] qsizetype size() const { return m_count; }

    // Every stored value, the tables' in their order first.
    [[nodiscard]] QList<T> values() const
    {
        QList<T> out;
        out.reserve(m_count);
        forEachValue([&out](const T& value) { out.append(value); });
        return out;
    }

    template <typename Visit>
    void forEachValue(Visit visit) const
    {
        for (const Numbered& numbered : m_numbered)
            for (size_t number = 0; number < numbered.byNumber.size(); ++number)
                if (numbered.byNumber[number] != T{})
                    visit(numbered.byNumber[number]);
        for (const T& value : m_others)
            visit(value);
    }

    // Each identifier with its value, as the file wrote it.
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (const Numbered& numbered : m_numbered)
            for (size_t number = 0; number < numbered.byNumber.size(); ++number)
                if (numbered.byNumber[number] != T{})
                    visit(QLatin1Char('@') + numbered.letters + QString::number(number) + QLatin1Char('@'), numbered.byNumber[number]);
        for (auto it = m_others.cbegin(); it != m_others.cend(); ++it)
            visit(it.key(), it.value());
    }

    void clear() { *this = GedcomIdentifierTable(); }

private:
    static constexpr qint64 kLargestNumber = 64 * 1024 * 1024;
    static constexpr size_t kMostTables = 8;

    struct Shape
    {
        QStringView letters;
        qint64 number = -1;
    };
    struct Numbered
    {
        QString letters;
        std::vector<T> byNumber;
    };

    // "@", ASCII letters, a number without leading zeros, "@"; anything else has no number.
    static Shape shapeOf(QStringView identifier)
    {
        const qsizetype size = identifier.size();
        if (size < 4 || identifier.front() != u'@' || identifier.back() != u'@')
            return {};
        qsizetype i = 1;
        while (i < size - 1 && ((identifier[i] >= u'A' && identifier[i] <= u'Z') || (identifier[i] >= u'a' && identifier[i] <= u'z')))
            ++i;
        const qsizetype digits = size - 1 - i;
        if (i == 1 || digits < 1 || digits > 9 || (identifier[i] == u'0' && digits > 1))
            return {};
        qint64 number = 0;
        for (qsizetype d = i; d < size - 1; ++d) {
            const char16_t c = identifier[d].unicode();
            if (c < u'0' || c > u'9')
                return {};
            number = number * 10 + (c - u'0');
        }
        return {identifier.sliced(1, i - 1), number};
    }

    [[nodiscard]] bool inTables(const Shape& shape) const { return shape.number >= 0 && shape.number < m_numberLimit; }

    [[nodiscard]] const Numbered* findTable(QStringView letters) const
    {
        const auto found = std::find_if(m_numbered.cbegin(), m_numbered.cend(),
                                        [letters](const Numbered& numbered) { return numbered.letters == letters; });
        return found == m_numbered.cend() ? nullptr : &*found;
    }

    Numbered* findTable(QStringView letters)
    {
        const auto found = std::find_if(m_numbered.begin(), m_numbered.end(),
                                        [letters](const Numbered& numbered) { return numbered.letters == letters; });
        return found == m_numbered.end() ? nullptr : &*found;
    }

    // The table for the identifier's letters, long enough for its number; none where that would pass
    // the bounds (then the hash takes it). A file that names its records under many letters with
    // large numbers must not make a table for each.
    std::vector<T>* tableWithRoomFor(const Shape& shape)
    {
        Numbered* found = findTable(shape.letters);
        if (!found && m_numbered.size() >= kMostTables)
            return nullptr;
        const size_t current = found ? found->byNumber.size() : 0;
        const auto number = size_t(shape.number);
        if (number >= current) {
            const size_t grown = std::min(std::max(number + 1, current * 2), size_t(m_numberLimit));
            // All tables together stay within twice the limit.
            if (m_entries - current + grown > size_t(m_numberLimit) * 2)
                return nullptr;
            m_entries += grown - current;
            if (!found) {
                m_numbered.push_back({shape.letters.toString(), {}});
                found = &m_numbered.back();
            }
            found->byNumber.resize(grown);
        }
        return &found->byNumber;
    }

    std::vector<Numbered> m_numbered;
    QHash<QString, T> m_others;
    qint64 m_numberLimit = 1024;
    size_t m_entries = 0;   // of all tables
    qsizetype m_count = 0;
};
