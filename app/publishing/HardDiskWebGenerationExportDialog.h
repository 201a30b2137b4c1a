#pragma once

#include "shell/BaseSheet.h"

#include <QPointer>

class UIBindingsController;
class WebGenerationPane;
class WebSiteGeneration;

// The export sheets of the template site generator pane: the form edits the pane's settings; the
// start button closes the sheet and writes the site under a progress window.
class BaseWebGenerationExportDialog : public BaseSheet
{
    Q_OBJECT
public:
    explicit BaseWebGenerationExportDialog(WebGenerationPane* pane);
    ~BaseWebGenerationExportDialog() override;

    [[nodiscard]] WebGenerationPane* webGenerationPane() const { return m_webGenerationPane.data(); }
    [[nodiscard]] UIBindingsController* webGenerationPaneObjectController() const { return m_webGenerationPaneObjectController.data(); }

    // The start button.
    void startExport();

protected:
    void nibDidLoad() override;
    // Asked before any work starts; false ends the export quietly (the user said no).
    virtual bool shouldStartExport() { return true; }
    // Writes the site with the generator; nothing in the base.
    virtual void generateWithWebSiteGeneration(WebSiteGeneration& generation);

private:
    QPointer<WebGenerationPane> m_webGenerationPane;
    QPointer<UIBindingsController> m_webGenerationPaneObjectController;
};

// Writes the site into a folder. The site is made in a new folder beside the target first; only a
// complete site replaces what stood there: a site this pane wrote before goes away, anything else
// only after the user agreed, and then into the trash.
class HardDiskWebGenerationExportDialog : public BaseWebGenerationExportDialog
{
    Q_OBJECT
public:
    // The pane setting that remembers the folder written last.
    static const QString LastSitePathKey; // "targetHardDiskLastSitePath"

    explicit HardDiskWebGenerationExportDialog(WebGenerationPane* pane);

    [[nodiscard]] QString nibName() const override { return QStringLiteral("HardDiskWebGenerationExportDialog"); }
    [[nodiscard]] QString titleForHeader() const override;
    void changePath();
    static void registerNib();

protected:
    void nibDidLoad() override;
    bool shouldStartExport() override;
    void generateWithWebSiteGeneration(WebSiteGeneration& generation) override;

private:
    [[nodiscard]] QString targetPath() const;
    void fail(const QString& informative);
    bool m_targetExists = false;
    bool m_targetIsOurs = false;
};
