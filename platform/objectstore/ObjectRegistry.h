#pragma once

#include <QHash>
#include <QtGlobal>

#include <memory>
#include <vector>

class ManagedObject;

// A context's objects by primary key. Stores hand out keys in sequence, so pages of slots indexed by
// the key find an object without hashing and keep records made together side by side: with millions
// of records a hash table missed the processor's caches at nearly every look. Pages are made only
// where a key falls; keys outside the paged range (negative, or far beyond any sequence) go to a hash.
class ObjectRegistry
{
public:
    // The slot of `pk`, made empty on first use; the caller fills it.
    ManagedObject*& operator[](qint64 pk)
    {
        if (pk < 0 || pk >= kPagedLimit)
            return overflowSlot(pk);
        const size_t page = size_t(pk) >> kPageBits;
        if (page >= m_pages.size() || !m_pages[page])
            makePage(page);
        ManagedObject*& slot = m_pages[page][size_t(pk) & kPageMask];
        if (!slot)
            ++m_slotsMade;
        return slot;
    }

    [[nodiscard]] ManagedObject* value(qint64 pk) const
    {
        if (pk < 0 || pk >= kPagedLimit)
            return m_overflow.value(pk);
        const size_t page = size_t(pk) >> kPageBits;
        if (page >= m_pages.size() || !m_pages[page])
            return nullptr;
        return m_pages[page][size_t(pk) & kPageMask];
    }

    // About the number of objects held: slots handed out empty (a slot asked for twice before it
    // was filled counts twice). Good for reserving room, and exact in telling none from some.
    [[nodiscard]] qsizetype size() const { return m_slotsMade + m_overflow.size(); }
    [[nodiscard]] bool isEmpty() const { return size() == 0; }

    void clear()
    {
        m_pages.clear();
        m_overflow.clear();
        m_slotsMade = 0;
    }

    // Every object held, by key. Objects `f` adds may or may not be met.
    template <typename F>
    void forEach(F&& f) const
    {
        for (size_t p = 0; p < m_pages.size(); ++p) {
            for (size_t i = 0; i < kPageSize && m_pages[p]; ++i)
                if (ManagedObject* o = m_pages[p][i])
                    f(o);
        }
        const QHash<qint64, ManagedObject*> overflow = m_overflow;
        for (ManagedObject* o : overflow)
            if (o)
                f(o);
    }

private:
    static constexpr int kPageBits = 12;
    static constexpr size_t kPageSize = size_t(1) << kPageBits;
    static constexpr size_t kPageMask = kPageSize - 1;
    // 2^31 keys make a directory of at most 4 MB.
    static constexpr qint64 kPagedLimit = qint64(1) << 31;

    void makePage(size_t page)
    {
        if (page >= m_pages.size())
            m_pages.resize(page + 1);
        m_pages[page] = std::make_unique<ManagedObject*[]>(kPageSize);
    }

    ManagedObject*& overflowSlot(qint64 pk) { return m_overflow[pk]; }

    std::vector<std::unique_ptr<ManagedObject*[]>> m_pages;
    QHash<qint64, ManagedObject*> m_overflow;
    qsizetype m_slotsMade = 0;
};
