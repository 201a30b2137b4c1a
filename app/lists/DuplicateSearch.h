#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class ManagedObjectContext;
class Person;
class ProgressWindowProtocol;

// Finds, for each person of a list, the similar persons of the database (or of a candidate list),
// scored by the merge engine's similarity. Feeds the sheet that lists found pairs and merges one.
class DuplicateSearch
{
public:
    // One searched person. `matches` ({"Value", "Object"} maps) is filled on first read in the
    // whole-database search, whose groups are known from the run; `foundMatchesCount` always is.
    struct PersonRecord
    {
        Person* personToSearch = nullptr;
        int foundMatchesCount = 0;
        std::optional<QVariantList> matches;
    };

    explicit DuplicateSearch(ManagedObjectContext* context);
    ~DuplicateSearch();

    [[nodiscard]] ManagedObjectContext* context() const { return m_context; }
    void setPersonsArrayToSearchForDuplicates(const QList<Person*>& persons);
    // No candidates (the default) searches the whole database.
    void setPersonsToMatchAgainst(const std::optional<QList<Person*>>& persons);
    void setDropPracticallyEmptyMatches(bool drop) { m_dropPracticallyEmptyMatches = drop; }
    [[nodiscard]] bool dropPracticallyEmptyMatches() const { return m_dropPracticallyEmptyMatches; }
    void setProgressWindow(ProgressWindowProtocol* progress) { m_progressWindow = progress; }
    [[nodiscard]] ProgressWindowProtocol* progressWindow() const { return m_progressWindow; }

    [[nodiscard]] const QList<Person*>& personsToSearchForDuplicates() const { return m_personsToSearch; }
    [[nodiscard]] const std::optional<QList<Person*>>& personsToMatchAgainst() const { return m_personsToMatchAgainst; }
    [[nodiscard]] int totalMatchesToPerform() const { return int(m_personsToSearch.size()); }

    // The match records of one person: best first against the whole database (no threshold), in
    // candidate order above 0 (above 0.2 with the weak-match option) against candidates.
    [[nodiscard]] QVariantList findSimilarPersonsForPerson(Person* person);
    // One record per searched person, in order; with the option on, persons without a match are left out.
    [[nodiscard]] QList<PersonRecord> personDictionariesForDuplicates();
    // The matches of a record of the last run (computed and kept on first use).
    const QVariantList& matchesOfRecord(PersonRecord& record);

    // Merges `a` into `b` through the person merge (b stays); `a` is forgotten only when that
    // succeeded. False with `error` set when the merge failed or was cancelled (nothing changed then).
    bool replacePerson(Person* a, Person* b, QString* error = nullptr);

    // Births, or deaths, a century or more apart: two lives, not one entered twice.
    [[nodiscard]] static bool livesAreCenturyApart(const Person* a, const Person* b);

    // Searched lists of at least this many persons group the database by name codes in one fetch
    // instead of asking the database once per person.
    static constexpr int GroupedSearchThreshold = 64;
    // Test seam: forces the grouped (true) or the per-person (false) whole-database search.
    void setUseGroupedSearchForTesting(std::optional<bool> grouped) { m_forceGrouped = grouped; }
    // Test seam: the similarity of a candidate in the candidate-list search (none: the merge engine's).
    using Similarity = std::function<float(Person* person, Person* candidate)>;
    void setSimilarityForTesting(Similarity similarity) { m_similarity = std::move(similarity); }

private:
    struct Groups;
    void buildGroups();
    [[nodiscard]] QVariantList groupedMatches(Person* person);
    [[nodiscard]] int groupedMatchCount(Person* person) const;
    [[nodiscard]] static QVariantList withoutLivesCenturyApart(const Person* person, QVariantList matches);

    ManagedObjectContext* m_context = nullptr;
    QList<Person*> m_personsToSearch;
    std::optional<QList<Person*>> m_personsToMatchAgainst;
    bool m_dropPracticallyEmptyMatches = false;
    ProgressWindowProtocol* m_progressWindow = nullptr;
    std::optional<bool> m_forceGrouped;
    Similarity m_similarity;
    std::unique_ptr<Groups> m_groups; // of the last grouped run
};
