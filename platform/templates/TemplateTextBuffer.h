#pragma once

#include <QStringView>

#include <algorithm>
#include <memory>

// UTF-16 text that keeps its memory from one use to the next, for the filters of a render.
class TemplateTextBuffer
{
public:
    void clear() { m_size = 0; }

    // Makes the text `more` characters longer and returns where they go; the old text stays.
    char16_t* extend(qsizetype more)
    {
        const qsizetype size = m_size + more;
        if (size > m_capacity) {
            const qsizetype capacity = std::max(size, m_capacity * 2);
            auto bigger = std::unique_ptr<char16_t[]>(new char16_t[size_t(capacity)]);
            std::copy_n(m_data.get(), m_size, bigger.get());
            m_data = std::move(bigger);
            m_capacity = capacity;
        }
        char16_t* at = m_data.get() + m_size;
        m_size = size;
        return at;
    }

    void assign(QStringView text)
    {
        clear();
        std::copy_n(text.utf16(), text.size(), extend(text.size()));
    }

    [[nodiscard]] char16_t* data() { return m_data.get(); }
    [[nodiscard]] qsizetype size() const { return m_size; }
    [[nodiscard]] QStringView view() const { return {m_data.get(), m_size}; }

private:
    std::unique_ptr<char16_t[]> m_data;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};
