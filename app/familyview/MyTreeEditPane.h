#pragma once

#include "editing/BasePersonAwareEditPane.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class BaseMyTreeEditPaneWidget;
class ChartOptionWidget;
class FamilySearchCoordinator;
class PersonContextView;
class PersonContextViewBaseElement;
class PersonContextViewBasePerson;
class PersonContextViewConnectionNode;
class PersonContextViewGhostPerson;
class QTimer;

// Builds the family tree in place: the family view around the person chosen in the person list,
// placeholders around the root that create relatives, and one small panel at a time beside a card or
// family node that edits it. Every change lands at once and is one undo step.
class MyTreeEditPane : public BasePersonAwareEditPane, public SharedSubView_PersonListProtocol
{
    Q_OBJECT
public:
    explicit MyTreeEditPane(const FunctionPaneDescriptionPtr& description);
    ~MyTreeEditPane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription*) { return true; }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return false; }
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("MyTreeEditPane"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] int pathPaneBackgroundMode() override { return 11; }
    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] bool outerScrollViewForPane() override { return false; }
    // The root may be deleted here; the pane stays and shows the next person chosen.
    void didAssignPathPaneContainerController() override;
    void populateBottomButtonBar(ButtonBar* bar) override;
    void openOptionsWidget();
    [[nodiscard]] Person* personToUseForBottomBarButtons() const override;
    [[nodiscard]] Family* familyToUseForBottomBarButtons() const override;
    void preferenceValueForKeyHasBeenChanged(const QString& key) override;

    // The view's eleven settings, bounded so that an edited settings file cannot freeze the window.
    [[nodiscard]] static const QStringList& viewSettingKeys();
    [[nodiscard]] static int clampedSettingValue(const QString& key, const QVariant& value);
    // Installs the pane as the view's delegate and forwards the settings (the sub-view calls it).
    void personContextViewDidAppear(PersonContextView* view);

    // Sub-views.
    [[nodiscard]] PersonContextView* personContextView() const;
    [[nodiscard]] QObject* personList() const;
    [[nodiscard]] Person* rootPersonObject() const;

    // The person list's host.
    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* personList) override;
    void personListDidSelectPerson(Person* person) override;
    [[nodiscard]] bool shouldShowEditButtonInPersonsList() override { return true; }
    void personListDidClickEditButtonForPerson(Person* person) override;
    [[nodiscard]] bool shouldShowFamilySearchColumn() override;

    // The family view's delegate.
    [[nodiscard]] FamilySearchCoordinator* familySearchCoordinator() const;
    void didClickIntoEmptySpace();
    void didClickOnPerson(PersonContextViewBasePerson* card);
    void didDoubleClickOnPerson(PersonContextViewBasePerson* card);
    void didClickEditButtonForPerson(PersonContextViewBasePerson* card);
    void didClickEditButtonForFamilyConnection(PersonContextViewConnectionNode* node);
    void didDoubleClickOnFamilyConnection(PersonContextViewConnectionNode* node);
    void didClickOnGhost(PersonContextViewGhostPerson* ghost);
    // Creates the relative of the root that a placeholder role names (0 son, 1 daughter, 2 father,
    // 3 mother, 4 partner); none for another role or without a local root.
    Person* createRelativeWithRole(int role);
    void personContextViewDidScroll();
    [[nodiscard]] bool personContextViewBackgroundHasShadowOnLeftSide() const;

    // Panels.
    void showMyTreeEditFloatingWidget(const std::shared_ptr<BaseMyTreeEditPaneWidget>& widget, PersonContextViewBaseElement* element);
    void closeCurrentWidget();
    void widgetWillClose(BaseMyTreeEditPaneWidget* widget);
    void widgetFrameChanged();
    void openEditWindowForPerson(Person* person, double afterDelay);
    // Panels are frames inside the pane's window where the platform will not let a program place
    // its own windows (Wayland) or cannot show translucent ones (X11 without a compositing manager),
    // tool windows beside it elsewhere; tests may choose.
    [[nodiscard]] static bool panelsAreFrames();
    static void setPanelsAreFramesForTesting(std::optional<bool> frames);
    [[nodiscard]] BaseMyTreeEditPaneWidget* currentWidget() const { return m_currentWidget.get(); }
    [[nodiscard]] PersonContextViewBaseElement* focusedElementForWidget() const;
    [[nodiscard]] bool isDelayedEditPending() const { return m_delayedEditTimerForPerson != nullptr; }
    // Empties the view's cache of online records (before a change they may name).
    void flushFamilySearchCache();

    // The options view and its button.
    [[nodiscard]] QWidget* optionsView() const { return m_optionsView.get(); }
    [[nodiscard]] ChartOptionWidget* optionsWidget() const { return m_optionsWidget.get(); }

    // Appends the compare pane of an online id (with the local person, when given); nothing while
    // that pane is not registered. The path then shows it in place of this pane.
    bool appendComparePane(const QString& familySearchID, Person* localPerson);

    // Selects the person in the list, which roots the view on it.
    void selectPersonInList(Person* person);

    // Where the coordinator of a database comes from (tests answer it).
    using CoordinatorLookup = std::function<FamilySearchCoordinator*(ManagedObjectContext* context)>;
    static void setFamilySearchCoordinatorLookup(CoordinatorLookup lookup);

private:
    void delayedEditTimerForPersonFired(const QVariant& person);
    void bindOptionsView();
    void forwardSetting(PersonContextView* view, const QString& key);

    std::shared_ptr<BaseMyTreeEditPaneWidget> m_currentWidget;
    std::shared_ptr<PersonContextViewBaseElement> m_focusedElementForWidget;
    QTimer* m_delayedEditTimerForPerson = nullptr; // child
    std::unique_ptr<QWidget> m_optionsView;
    std::unique_ptr<ChartOptionWidget> m_optionsWidget;
    QPointer<QWidget> m_optionsButton;
    bool m_movingWidget = false;
};
