#pragma once

#include "panes/NibLoadingPaneController.h"

#include <QPointer>

#include "panes/ButtonBar.h"

// The controller that shows a window's path of panes. Here only what the pane bases ask of it: the
// window's bottom button bar that each pane fills.
class PathPaneContainerController : public NibLoadingPaneController
{
    Q_OBJECT
public:
    explicit PathPaneContainerController(QObject* parent = nullptr);
    ~PathPaneContainerController() override;

    [[nodiscard]] ButtonBar* bottomButtonBar() const { return m_bottomButtonBar.data(); }
    void setBottomButtonBar(ButtonBar* bar) { m_bottomButtonBar = bar; }

private:
    QPointer<ButtonBar> m_bottomButtonBar;
};
