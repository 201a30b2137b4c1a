/*
 * Builds a plain content widget holding one chart view, and draws the chart first when the
 * container reports the pane as added.
 */
#include "chartpanes/BaseFullsizeDiagramFunctionPaneController.h"

#include "chartpanes/DiagramView.h"

BaseFullsizeDiagramFunctionPaneController::BaseFullsizeDiagramFunctionPaneController(const FunctionPaneDescriptionPtr& description)
    : BaseDiagramFunctionPaneController(description)
{
}

BaseFullsizeDiagramFunctionPaneController::~BaseFullsizeDiagramFunctionPaneController()
{
    // Done here because a virtual diagramView() call from the base destructor would no longer
    // reach this class.
    tearDownDiagram();
}

QWidget* BaseFullsizeDiagramFunctionPaneController::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    content->resize(400, 400);
    m_diagramView = makeDiagramView(QRectF(0, 0, 400, 400), content);
    m_diagramView->setObjectName(QStringLiteral("diagramView"));
    return content;
}

void BaseFullsizeDiagramFunctionPaneController::pathPaneContainerControllerDidFinishAddingPane()
{
    // The base finishes its own part before the first build.
    BaseDiagramFunctionPaneController::pathPaneContainerControllerDidFinishAddingPane();
    rebuild();
}
