#pragma once

#include "panes/AquaSelectionTableView.h"
#include "panes/PreferenceSavingArrayController.h"

#include "DuplicateSearch.h"

#include "shell/BaseSheet.h"

#include <QPointer>

#include <memory>

class AquaSelectionInfoTableView;
class PreferenceSavingArrayController;
class ProgressWindow;

// The result of a duplicate search: the searched persons with their number of matches on the left,
// the matches of the selected one on the right; merging takes the chosen match into the searched
// person and runs the search again.
class FoundSimilarPersonsMergeSheet : public BaseSheet
{
    Q_OBJECT
public:
    FoundSimilarPersonsMergeSheet(std::unique_ptr<DuplicateSearch> duplicateSearch, QWidget* windowForSheet);
    ~FoundSimilarPersonsMergeSheet() override;

    [[nodiscard]] QString nibName() const override { return QStringLiteral("FoundSimilarPersonsMergeSheet"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {750, 500}; }
    void nibDidLoad() override;

    // Runs the search, then opens on the parent window. False when the sheet could not open.
    bool open();
    // Runs the search again and refills both lists (a progress window above 1000 searched persons).
    void refresh();
    // Merges the selected match into the selected searched person; needs a selection in both lists.
    void mergeCurrentSelection();

    [[nodiscard]] DuplicateSearch* duplicateSearch() const { return m_duplicateSearch.get(); }
    [[nodiscard]] PreferenceSavingArrayController* personDictionaryArrayController() const { return m_personDictionaryArrayController; }
    [[nodiscard]] PreferenceSavingArrayController* foundMatchesArrayController() const { return m_foundMatchesArrayController; }
    [[nodiscard]] AquaSelectionInfoTableView* personDictionaryTableView() const;
    [[nodiscard]] AquaSelectionInfoTableView* foundMatchesTableView() const;
    // The records of the last run, in list order.
    [[nodiscard]] const QList<DuplicateSearch::PersonRecord>& records() const { return m_records; }
    // Where the divider may go in a split of the given width: half of it ± 100.
    [[nodiscard]] static std::pair<int, int> dividerRange(int width) { return {width / 2 - 100, width / 2 + 100}; }

    static void registerNib();
    // Test seam: the sheet just opened.
    using OpenObserver = std::function<void(FoundSimilarPersonsMergeSheet* sheet)>;
    static void setOpenObserver(OpenObserver observer);
    // Test seam: the question before a merge (none: a message box). True merges.
    using MergeQuestion = std::function<bool(QWidget* window, Person* staying, Person* merged)>;
    static void setMergeQuestion(MergeQuestion question);
    // The person as the question names it: the name with the years of birth and death.
    [[nodiscard]] static QString personLine(const Person* person);

private:
    void leftSelectionChanged();

    std::unique_ptr<DuplicateSearch> m_duplicateSearch;
    QPointer<QWidget> m_parentWindow;
    QPointer<PreferenceSavingArrayController> m_personDictionaryArrayController;
    QPointer<PreferenceSavingArrayController> m_foundMatchesArrayController;
    QList<DuplicateSearch::PersonRecord> m_records;
};

// Opens the duplicate-search sheet on `window` for a prepared search.
void openDuplicateSearchSheet(std::unique_ptr<DuplicateSearch> search, QWidget* window);
