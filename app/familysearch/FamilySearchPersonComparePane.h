#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/BaseFamilySearchPane.h"

#include "panes/AlertBoxWidget.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class FamilySearchPersonReadJob;
class FamilySearchPersonComparePane_CompareList;
#include "panes/FunctionPaneContainerView.h"
class Person;

// What the pane asks of each of its sub-views on every change.
class FamilySearchPersonComparePaneSubView
{
public:
    virtual ~FamilySearchPersonComparePaneSubView() = default;
    virtual void update() = 0;
};

// Sets one person of the database beside one record of the online family tree. The two persons live
// in the description's attributes "localPerson" and "familySearchPersonID", so back and forward bring
// them back.
class FamilySearchPersonComparePane : public BaseFamilySearchPane, public FamilySearchJobDelegate
{
    Q_OBJECT
public:
    explicit FamilySearchPersonComparePane(const FunctionPaneDescriptionPtr& description);
    ~FamilySearchPersonComparePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    void nibDidLoad() override;

    // A deleted person counts as none.
    [[nodiscard]] Person* localPerson() const;
    // The attribute, else the local person's own online id.
    [[nodiscard]] QString familySearchPersonID() const;
    [[nodiscard]] const std::optional<QVariantMap>& familySearchPersonDictionary() const { return m_familySearchPersonDictionary; }
    [[nodiscard]] bool isCurrentlyLoading() const;
    [[nodiscard]] bool pinnedPersonIDIsSameAsFamilySearchPersonID() const;
    // Bumped whenever a read replaces the record.
    [[nodiscard]] quint64 recordGeneration() const { return m_recordGeneration; }

    void setLocalPerson(Person* person);
    void setFamilySearchPersonID(const QString& id);
    void queryFamilySearchPersonDictionary();
    void queryFamilySearchPersonDictionaryIgnoringChache(bool ignoreCache);
    void flushFamilySearchPersonDictionary();
    void updateAllPanes();

    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] FamilySearchPersonComparePane_CompareList* compareList() const;
    [[nodiscard]] FamilySearchPersonReadJob* readJob() const { return m_readJob.get(); }

    void familySearchJobCompleted(BaseFamilySearchJob* job) override;
    void familySearchJobDidFoundCacheResponse(BaseFamilySearchJob* job) override;
    void familySearchJobFailed(BaseFamilySearchJob* job, const std::optional<Error>& error) override;

Q_SIGNALS:
    void localPersonChanged();
    void familySearchPersonIDChanged();
    void familySearchPersonDictionaryChanged();
    void isCurrentlyLoadingChanged();

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    void cancelReadJob();

    std::optional<QVariantMap> m_familySearchPersonDictionary;
    bool m_ignoreCache = false;
    std::shared_ptr<FamilySearchPersonReadJob> m_readJob;
    QPointer<FunctionPaneContainerView> m_containerView;
    quint64 m_recordGeneration = 0;
};

// The prompt of every compare-list action: an alert over a looking-glass frame, shown at the pointer.
class FamilySearchPersonComparePaneOptionsWidget : public AlertBoxWidget
{
    Q_OBJECT
public:
    using AlertBoxWidget::AlertBoxWidget;
    [[nodiscard]] QString title() const override { return {}; }
    [[nodiscard]] bool showCloseButton() const override { return false; }
    [[nodiscard]] FloatingWidgetWindowContentView* createWindowContentView() override;
    void customizeWindowContentViewAfterCreation(FloatingWidgetWindowContentView* view) override;
    // At the pointer, 25 points to the left and 25 up.
    void showAtCursorPosition();
};
