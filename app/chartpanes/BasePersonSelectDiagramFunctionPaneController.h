#pragma once

#include "chartpanes/BaseDiagramFunctionPaneController.h"

#include "chartpanes/DiagramView.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/SharedSubView_PersonListProtocol.h"

#include <QPointer>

class Person;

// A chart pane with a person list beside the chart: the chart is drawn for the person picked in the
// list, kept as the description's "personObject".
class BasePersonSelectDiagramFunctionPaneController : public BaseDiagramFunctionPaneController,
                                                      public SharedSubView_PersonListProtocol
{
    Q_OBJECT
public:
    explicit BasePersonSelectDiagramFunctionPaneController(const FunctionPaneDescriptionPtr& description);
    ~BasePersonSelectDiagramFunctionPaneController() override;

    // The chart's name; each pane answers its own.
    [[nodiscard]] static QString displayNameOfChart() { return QStringLiteral("NO NAME SET"); }
    // "<chart name> <full name of the description's person>".
    [[nodiscard]] static QString displayNameWithChartName(const QString& chartName, const FunctionPaneDescription* description);

    void createContentView() override;
    [[nodiscard]] DiagramView* diagramView() const override;
    [[nodiscard]] FunctionPaneContainerView* functionPaneContainerView() const { return m_containerView.data(); }
    [[nodiscard]] QObject* personList() const;

    // The description's person, else the list's, else the database's start person.
    [[nodiscard]] Person* selectedPerson() const;
    void setSelectedPerson(Person* person);

    // Person list host.
    [[nodiscard]] Person* personToSelectInitiallyForPersonList(QObject* personList) override;
    void personListDidSelectPerson(Person* person) override;
    [[nodiscard]] bool shouldShowEditButtonInPersonsList() override { return true; }
    void personListDidClickEditButtonForPerson(Person* person) override;

    [[nodiscard]] bool showAvailableSubViewsPopUpButtonIfAvailable() override { return false; }
    [[nodiscard]] int functionPaneContainerViewStyle() override { return 1; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;
    [[nodiscard]] QVariant defaultValueForKey(const QString& key) const override;
    // The chart option defaults of the concrete pane; none in the base.
    [[nodiscard]] virtual QVariant chartDefaultValueForKey(const QString& key) const;
    [[nodiscard]] QVariant objectToObserveForDisplayNameChange() override;
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override;
    void pathPaneContainerControllerDidFinishAddingPane() override;

    // What the concrete panes put first in their settings: the base's, then the person.
    [[nodiscard]] DiagramGeneratorSettings personSettings() const;
    // A setting read as its declared type: integer, truncated float, boolean.
    [[nodiscard]] int intSetting(const char* key) const;
    [[nodiscard]] int truncatedSetting(const char* key) const;
    [[nodiscard]] bool boolSetting(const char* key) const;

protected:
    QWidget* buildContentViewInCode() override;

private:
    QPointer<FunctionPaneContainerView> m_containerView;
    // The selection was emptied: no person, not the start person.
    bool m_selectionEmptied = false;
};

// The chart part of a person-select pane: a plain view holding the chart view.
class PersonSelectDiagramFunctionPaneControllerDiagram : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    explicit PersonSelectDiagramFunctionPaneControllerDiagram(FunctionPaneContainerView* containerView);
    ~PersonSelectDiagramFunctionPaneControllerDiagram() override;

    [[nodiscard]] DiagramView* diagramView() const { return m_diagramView.data(); }
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] bool showHeaderTab() const override { return false; }
    [[nodiscard]] int backgroundMode() const override { return 0; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);

protected:
    QWidget* buildContentViewInCode() override;

private:
    QPointer<DiagramView> m_diagramView;
};
