/*
 * Collects the lines an import reports as unused into groups by tag, each holding a full count and
 * a bounded heap of copied lines. Adding a line gives it an order number from its file position
 * and arrival, which decides whether its copy is kept. The readers then sort by that number, since
 * neither the groups nor the heaps are stored in file order. The line pointers handed out belong
 * to the report and are also the keys for looking up a reason.
 */
#include "gedcom/GedcomImportReport.h"

#include "gedcom/GedcomImporterLine.h"

#include <algorithm>

namespace {

// The tags above a listed line that its place shows; a file may nest lines far deeper.
constexpr int MaximumPlaceDepth = 64;

} // namespace

GedcomImportReport::GedcomImportReport() = default;
GedcomImportReport::~GedcomImportReport() = default;

qint64 GedcomImportReport::orderOf(int lineNumber, qint64 arrival)
{
    return (qint64(std::max(lineNumber, 0)) << 32) + (arrival & 0xffffffff);
}

void GedcomImportReport::add(const GedcomImporterLine* line, const QString& reason)
{
    if (!line)
        return;
    const qint64 order = orderOf(line->lineNumber(), m_count);
    ++m_count;
    const QString tag = line->tagString();
    qsizetype index = m_groupIndex.value(tag, -1);
    if (index < 0) {
        if (m_groupIndex.size() < MaximumTags) {
            index = qsizetype(m_groups.size());
            m_groupIndex.insert(tag, index);
            m_groups.push_back({tag, false, 0, {}});
        } else {
            // The shared group is not entered in m_groupIndex, so it does not use up one of the
            // MaximumTags places.
            if (m_otherTagsIndex < 0) {
                m_otherTagsIndex = qsizetype(m_groups.size());
                m_groups.push_back({QString(), true, 0, {}});
            }
            index = m_otherTagsIndex;
        }
    }
    // The reference is taken only now because the push_back calls above may move the groups.
    TagGroup& group = m_groups[size_t(index)];
    ++group.count;
    const auto later = [](const Entry& a, const Entry& b) { return a.order < b.order; };
    if (qsizetype(group.entries.size()) >= LinesShownPerTag) {
        // The readers meet lines out of file order: an earlier line takes the place of the latest kept.
        if (group.entries.front().order < order)
            return;
        // This frees the evicted copy, so a pointer to it from an earlier lines() call is no
        // longer valid.
        std::pop_heap(group.entries.begin(), group.entries.end(), later);
        group.entries.pop_back();
    }
    Entry entry;
    entry.top = line->detachedCopy(MaximumValueLength, MaximumPlaceDepth, &entry.line);
    entry.reason = reason;
    entry.order = order;
    group.entries.push_back(std::move(entry));
    std::push_heap(group.entries.begin(), group.entries.end(), later);
}

QList<GedcomImporterLine*> GedcomImportReport::lines() const
{
    std::vector<const Entry*> entries;
    for (const TagGroup& group : m_groups)
        for (const Entry& entry : group.entries)
            entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    QList<GedcomImporterLine*> lines;
    lines.reserve(qsizetype(entries.size()));
    for (const Entry* entry : entries)
        lines.append(entry->line);
    return lines;
}

QString GedcomImportReport::reason(const GedcomImporterLine* line) const
{
    if (!line)
        return {};
    // A kept line is in the group of its tag, or in that of the tags past the listed ones.
    for (const qsizetype index : {m_groupIndex.value(line->tagString(), -1), m_otherTagsIndex}) {
        if (index < 0)
            continue;
        // Matching is by address: the line originally passed to add() finds nothing, only its copy
        // from lines() does.
        for (const Entry& entry : m_groups[size_t(index)].entries)
            if (entry.line == line)
                return entry.reason;
    }
    return {};
}

std::vector<GedcomImportReport::Group> GedcomImportReport::groups() const
{
    std::vector<std::pair<qint64, Group>> ordered;
    for (const TagGroup& group : m_groups) {
        qint64 first = std::numeric_limits<qint64>::max();
        // The heap gives up its latest entries first, so the smallest kept order is that of the
        // tag's first line.
        for (const Entry& entry : group.entries)
            first = std::min(first, entry.order);
        ordered.push_back({first, {group.tag, group.otherTags, group.count, qsizetype(group.entries.size())}});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Group> result;
    result.reserve(ordered.size());
    for (auto& [first, group] : ordered)
        result.push_back(std::move(group));
    return result;
}

bool GedcomImportReport::isCut() const
{
    return std::any_of(m_groups.cbegin(), m_groups.cend(),
                       [](const TagGroup& group) { return group.count > qint64(group.entries.size()); });
}
