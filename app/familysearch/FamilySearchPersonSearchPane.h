/*
 * Joins two sub views in one container: the parameters view holds the fields and the search job,
 * the results list holds the table and the array controller. The parameters view is the job's
 * delegate, so the job's outcomes arrive there, and its way to the table is resultsList() followed
 * by setSearchResults. From a row the user goes on to the compare pane or, once an opener is
 * registered, to the details widget. Rows are counted in displayed order, which can differ from
 * the order in which the job found the hits.
 */
#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/BaseFamilySearchPane.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QPointer>
#include <QVariantList>

#include <functional>
#include <memory>

// Forward declarations are enough because these types appear here only as pointers or inside a
// shared_ptr, which takes its deleter where the job is created.
class AquaSelectionContextualTableView;
class FamilySearchPersonSearchPane_ResultsList;
class FamilySearchPersonSearchPane_SearchParameters;
class FamilySearchSearchPersonsJob;
class FamilySearchSpinningIndicator;
class FunctionPaneContainerView;
class PreferenceSavingArrayController;
class QLineEdit;
class QMenu;
class QPushButton;

// Searches the online family tree by name, birth, death and parents' names: the parameters on the
// left, the hits on the right. The hits last shown live in the description ("lastSearchResults"), so
// going back in the path brings them back.
class FamilySearchPersonSearchPane : public BaseFamilySearchPane
{
    Q_OBJECT
public:
    explicit FamilySearchPersonSearchPane(const FunctionPaneDescriptionPtr& description);
    ~FamilySearchPersonSearchPane() override;

    // The static functions are not virtual, so no override check guards them: a changed name or
    // signature here compiles without complaint and simply stops matching what a caller expects.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return true; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void preferenceValueForKeyHasBeenChanged(const QString&) override {}

    // Null before a container is assigned and again after it is destroyed, so check the result
    // before using it.
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] FamilySearchPersonSearchPane_SearchParameters* searchParameters() const;
    [[nodiscard]] FamilySearchPersonSearchPane_ResultsList* resultsList() const;

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    // A QPointer does not own the container; it only resets itself to null when the container goes
    // away.
    QPointer<FunctionPaneContainerView> m_containerView;
};

// The search fields, the search button and the button for the next page of hits.
class FamilySearchPersonSearchPane_SearchParameters : public BaseFunctionPaneContainerSubViewController,
                                                      public FamilySearchJobDelegate
{
    Q_OBJECT
public:
    explicit FamilySearchPersonSearchPane_SearchParameters(FunctionPaneContainerView* containerView);
    ~FamilySearchPersonSearchPane_SearchParameters() override;

    [[nodiscard]] static QString subViewDisplayName();
    // Both sub views refuse to be closed or moved, and the pane turns off its button for available
    // sub views, which fits a fixed layout of parameters and hits.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] QString nameForSavingPreferences() const override;
    [[nodiscard]] int backgroundMode() const override { return 11; }
    void subViewWillBeRemoved() override;

    void searchNow();
    void queryMoreResults();
    [[nodiscard]] FamilySearchPersonSearchPane_ResultsList* resultsList() const;

    // One job can report here several times: once for the first page and again for each further
    // page asked for. The job's list holds the hits of all pages so far, so it replaces what is
    // shown and must not be appended to it.
    void familySearchJobCompleted(BaseFamilySearchJob* job) override;
    // The error is optional and must be checked before it is read. After a failed later page the
    // job still holds the hits of the earlier pages, but no longer claims that more may follow.
    void familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error) override;
    // The hits to show at this point are the job's cached ones; its regular list does not contain
    // them until the network answers.
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job) override;

    // Borrowed pointer, null while no job is held. Do not store it, since the job may be released
    // when m_searchJob changes.
    [[nodiscard]] FamilySearchSearchPersonsJob* searchJob() const { return m_searchJob.get(); }
    // This and the following widget getters return members that start as null, so they are usable
    // only once the content view has been built.
    [[nodiscard]] QLineEdit* firstName() const { return m_firstName; }
    [[nodiscard]] QLineEdit* lastName() const { return m_lastName; }
    [[nodiscard]] QLineEdit* birthDate() const { return m_birthDate; }
    [[nodiscard]] QLineEdit* birthPlace() const { return m_birthPlace; }
    [[nodiscard]] QLineEdit* deathDate() const { return m_deathDate; }
    [[nodiscard]] QLineEdit* deathPlace() const { return m_deathPlace; }
    [[nodiscard]] QLineEdit* fatherFirstName() const { return m_fatherFirstName; }
    [[nodiscard]] QLineEdit* fatherLastName() const { return m_fatherLastName; }
    [[nodiscard]] QLineEdit* motherFirstName() const { return m_motherFirstName; }
    [[nodiscard]] QLineEdit* motherLastName() const { return m_motherLastName; }
    [[nodiscard]] FamilySearchSpinningIndicator* progressIndicator() const { return m_progressIndicator; }
    [[nodiscard]] QPushButton* searchButton() const { return m_searchButton; }
    [[nodiscard]] QPushButton* moreResultsButton() const { return m_moreResultsButton; }

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void stopSearchJob();
    [[nodiscard]] QList<QLineEdit*> fields() const;
    void rememberFields();

    // Unlike the pane's container pointer, these plain pointers do not reset themselves when a
    // widget is destroyed, so nothing may use them after the content view is gone.
    QLineEdit* m_firstName = nullptr;
    QLineEdit* m_lastName = nullptr;
    QLineEdit* m_birthDate = nullptr;
    QLineEdit* m_birthPlace = nullptr;
    QLineEdit* m_deathDate = nullptr;
    QLineEdit* m_deathPlace = nullptr;
    QLineEdit* m_fatherFirstName = nullptr;
    QLineEdit* m_fatherLastName = nullptr;
    QLineEdit* m_motherFirstName = nullptr;
    QLineEdit* m_motherLastName = nullptr;
    FamilySearchSpinningIndicator* m_progressIndicator = nullptr;
    QPushButton* m_searchButton = nullptr;
    QPushButton* m_moreResultsButton = nullptr;
    // Has to outlive the first page: the job carries the hit count and the search context that the
    // next request is built from, and a fresh job would begin at index 0 again.
    std::shared_ptr<FamilySearchSearchPersonsJob> m_searchJob;
};

// The hits, best score first; a row opens in the compare pane or in the floating details widget.
class FamilySearchPersonSearchPane_ResultsList : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    // Opens the floating details widget of an online person; without one the details action is not offered.
    using DetailsWidgetOpener = std::function<void(const QString& familySearchID, FamilySearchCoordinator* coordinator)>;
    // Static, so one opener serves every results list. Passing it in as a function keeps this
    // header free of the details widget's type.
    static void setDetailsWidgetOpener(DetailsWidgetOpener opener);
    [[nodiscard]] static DetailsWidgetOpener detailsWidgetOpener();
    [[nodiscard]] static bool hasDetailsWidget();

    explicit FamilySearchPersonSearchPane_ResultsList(FunctionPaneContainerView* containerView);
    ~FamilySearchPersonSearchPane_ResultsList() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

    // The list (or none) shown and kept in the description as "lastSearchResults".
    void setSearchResults(const std::optional<QList<QVariantMap>>& results);
    // The records in displayed order.
    [[nodiscard]] QList<QVariantMap> displayedResults() const;
    // Both act on a row in displayed order; -1 (no row) does nothing.
    void openDetailsWindow(int clickedRow);
    // The row is not an index into the job's list: a hit found third but scored best is row 0
    // here.
    void openCompareView(int clickedRow);
    [[nodiscard]] QMenu* menuForRow(int row);

    [[nodiscard]] AquaSelectionContextualTableView* tableView() const { return m_tableView; }
    [[nodiscard]] PreferenceSavingArrayController* resultsArrayController() const { return m_resultsArrayController; }

    // Scores are the service's text: two that read as numbers compare as numbers, others as text.
    [[nodiscard]] static int compareMatchingScores(const QString& a, const QString& b);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void arrangeResults();
    // Returns the record by value, so changing the result does not change the stored hit.
    [[nodiscard]] QVariantMap recordAtRow(int row) const;

    AquaSelectionContextualTableView* m_tableView = nullptr;
    PreferenceSavingArrayController* m_resultsArrayController = nullptr;
};
