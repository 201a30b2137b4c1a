#pragma once

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "chartpanes/DiagramView.h"

#include <QPointer>

// A chart pane whose chart view fills the pane; the chart is built once the pane has been added.
class BaseFullsizeDiagramFunctionPaneController : public BaseDiagramFunctionPaneController
{
    Q_OBJECT
public:
    explicit BaseFullsizeDiagramFunctionPaneController(const FunctionPaneDescriptionPtr& description);
    ~BaseFullsizeDiagramFunctionPaneController() override;

    [[nodiscard]] DiagramView* diagramView() const override { return m_diagramView.data(); }
    void pathPaneContainerControllerDidFinishAddingPane() override;

protected:
    QWidget* buildContentViewInCode() override;

private:
    QPointer<DiagramView> m_diagramView;
};
