#pragma once

#include "panes/BaseFunctionPaneController.h"

#include <QLineEdit>
#include <QPointer>

class UIBindingsController;

// Writes the classic site into a folder and opens its start page in the browser.
class HardDiskWebSitePane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    explicit HardDiskWebSitePane(const FunctionPaneDescriptionPtr& description);
    ~HardDiskWebSitePane() override;

    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("HardDiskWebSitePane"); }
    void nibDidLoad() override;
    [[nodiscard]] int pathPaneBackgroundMode() override { return 6; }
    [[nodiscard]] QVariant classDefaultValueForKey(const QString& key) const override;

    [[nodiscard]] QLineEdit* pathTextField() const { return m_pathTextField.data(); }

    void changePath();
    // True when the site was written.
    bool startExport();

private:
    QPointer<QLineEdit> m_pathTextField;
    QPointer<UIBindingsController> m_bindings;
};
