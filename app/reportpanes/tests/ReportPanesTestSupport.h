#pragma once

#include "reportpanes/ReportViewInterface.h"

#include "panes/PathPaneContainerController.h"

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class BaseFunctionPaneController;
class Family;
class ManagedObjectContext;
class Person;

// The report view as the panes see it, without a web engine: keeps the page as given and answers
// reads on the next turn of the event loop, as the engine does.
class FakeReportView : public QWidget, public ReportViewInterface
{
    Q_OBJECT
public:
    explicit FakeReportView(QWidget* parent = nullptr) : QWidget(parent) {}

    QWidget* widget() override { return this; }
    void setHTMLString(const QString& html, ReportViewDataProviderPtr provider) override;
    void htmlString(HTMLResult result) override;
    [[nodiscard]] ReportViewDataProviderPtr dataProvider() const override { return m_provider; }
    [[nodiscard]] bool hasValidHTMLString() const override { return !m_html.isEmpty(); }
    void setUserEditable(bool editable) override { m_editable = editable; }
    [[nodiscard]] bool userEditable() const override { return m_editable; }
    void setPageLayout(const QPageLayout& layout) override { m_layout = layout; }
    [[nodiscard]] QPageLayout pageLayout() const override { return m_layout; }
    void print(std::shared_ptr<QPrinter>, std::function<void(bool)> finished) override { finished(false); }
    void execCommand(const QString& command, const QString& value) override;
    void setSelectionFont(const QFont& font) override;
    // Records the making of each page: "making" when it starts, then "made" or "made with progress"
    // (a progress window was open while the page was made).
    void setMakingReport(bool making) override;
    [[nodiscard]] const QStringList& makings() const { return m_makings; }
    // Run when a page starts being made (as a timer that fires during a long page's progress would).
    std::function<void()> whileMaking;

    [[nodiscard]] const QString& html() const { return m_html; }
    // Stands for the user typing into the page.
    void setEditedHTML(const QString& html) { m_html = html; }
    [[nodiscard]] int loads() const { return m_loads; }
    [[nodiscard]] const QStringList& commands() const { return m_commands; }

    // Every fake made since the last reset, oldest first.
    static QList<QPointer<FakeReportView>>& made();

private:
    QString m_html;
    ReportViewDataProviderPtr m_provider;
    QPageLayout m_layout;
    QStringList m_commands;
    QStringList m_makings;
    int m_loads = 0;
    bool m_editable = false;
};

// A family database in a temporary folder and a pane window, with the fake report view installed
// and the file panels and alerts answered by the test.
class ReportPanesTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    static void settle();
    Person* person(const QString& first, const QString& last, bool female = false);
    Family* family(Person* man, Person* woman);

    // Appends the pane to the window's path and lets it build.
    BaseFunctionPaneController* open(const QString& paneName, const QVariantMap& attributes = {});
    [[nodiscard]] BaseFunctionPaneController* pane() const { return m_controller.currentPaneController(); }
    QImage shoot(QWidget* widget, const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    PathPaneContainerWindow m_window;
    PathPaneContainerController m_controller;
    QStringList m_errors;
    QString m_nextSavePath;
    int m_savePanels = 0;
};
