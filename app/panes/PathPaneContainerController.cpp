#include "panes/PathPaneContainerController.h"

#include "panes/ButtonBar.h"

PathPaneContainerController::PathPaneContainerController(QObject* parent) : NibLoadingPaneController(parent) {}

PathPaneContainerController::~PathPaneContainerController() = default;
