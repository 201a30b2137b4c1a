// A user's day with the real dialogs on a real display: opening a saved database through the Open
// dialog by clicking and typing, and the preferences window, saved as PNGs to look at.
#include "../ShellTestSupport.h"

#include "TestSupport.h"
#include "VanPreferencePane.h"
#include "VanPreferenceWindowController.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/PathPaneContainerController.h"
#include "shell/FileDialogs.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/StartupWindowController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

// A pane that only says which function it stands for: the real chart, report and site panes draw
// with OpenGL and a web engine, which this platform lacks; what is tested is reaching them.
class StandInPane : public BaseFunctionPaneController
{
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    QWidget* buildContentViewInCode() override
    {
        auto* button = new QPushButton(QStringLiteral("pane"));
        return button;
    }
};

// Puts stand-ins in place of the named panes' content for the test's life, keeping names and icons.
class StandIns
{
public:
    explicit StandIns(const QStringList& names)
    {
        for (const QString& name : names)
            if (const FunctionPaneClass* real = FunctionPaneClass::classNamed(name)) {
                m_saved.append(*real);
                FunctionPaneClass standIn = *real;
                standIn.create = [](const FunctionPaneDescriptionPtr& d) -> std::unique_ptr<BaseFunctionPaneController> {
                    return std::make_unique<StandInPane>(d);
                };
                FunctionPaneClass::registerClass(std::move(standIn));
            }
    }
    ~StandIns()
    {
        for (const FunctionPaneClass& real : std::as_const(m_saved))
            FunctionPaneClass::registerClass(real);
    }

private:
    QList<FunctionPaneClass> m_saved;
};

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(WORKING_DAY_ARTIFACTS_DIR));
    return QStringLiteral(WORKING_DAY_ARTIFACTS_DIR "/") + name;
}

class WorkingDayTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(m_dir.isValid());
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        m_controller->setErrorPresenterForTesting([this](const Error& error, QWidget*) { m_errors << error.toString(); });
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        // Opening a package must never import anything.
        MyDocumentController::setGedcomSavePanelForTesting([this](const QString& proposal) {
            m_gedcomImports << proposal;
            return QString();
        });
    }
    void TearDown() override
    {
        MyDocumentController::setGedcomSavePanelForTesting({});
        m_controller.reset();
        MyDocument::setCloseQuestionForTesting({});
        ShellTest::TearDown();
    }

    QString savedPackage(const QString& name)
    {
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        EXPECT_NE(document, nullptr);
        document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"))
            ->setValue(QStringLiteral("Anna"), QStringLiteral("firstName"));
        const QString path = m_dir.filePath(name);
        std::optional<Error> error;
        EXPECT_TRUE(document->saveToURL(QUrl::fromLocalFile(path), MyDocument::SaveOperation::SaveAs, &error));
        m_controller->removeDocument(document);
        return path;
    }

    // Runs File > Open as the menu does; `drive` works the dialog while it is shown.
    void runOpenDialog(const std::function<void(PackageFileDialog*)>& drive)
    {
        bool driven = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<PackageFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || driven || !dialog->isVisible())
                return;
            // The keyboard reaches the dialog once it is the active window. Shown is not yet
            // active: the activation comes later as an event, later still on a busy machine, and
            // typed before it the name field has no focus, so the dialog's completion keeps every
            // folder the path passed through selected and Return opens the first of them ("/").
            if (QApplication::activeWindow() != dialog) {
                dialog->activateWindow();
                return;
            }
            driven = true;
            poll.stop();
            QObject::connect(dialog, &QFileDialog::directoryEntered, dialog, [this](const QString& folder) { m_entered << folder; });
            drive(dialog);
        });
        poll.start();
        // Gives up whatever dialog still waits (a message over the file dialog included), again and
        // again, so a step that did not do what the test expected fails instead of hanging.
        QTimer giveUp;
        giveUp.setInterval(20000);
        QObject::connect(&giveUp, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        giveUp.start();
        m_controller->openDocument(nullptr);
        giveUp.stop();
        EXPECT_TRUE(driven);
    }

    static QModelIndex waitForRow(QAbstractItemView* view, const QString& name)
    {
        QDeadlineTimer deadline(15000); // the folder is read in the background
        while (!deadline.hasExpired()) {
            QAbstractItemModel* model = view->model();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                if (index.data().toString() == name)
                    return index;
            }
            QTest::qWait(30);
        }
        return {};
    }

    static void typeIntoNameField(QFileDialog* dialog, const QString& text)
    {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        ASSERT_TRUE(field->hasFocus());
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QTest::qWait(100);
    }

    static void clickRow(QAbstractItemView* view, const QModelIndex& index, bool twice = false)
    {
        const QPoint at = view->visualRect(index).center();
        if (twice)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        else
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::qWait(50);
    }

    MyDocument* openDocument() const
    {
        const auto& documents = m_controller->documents();
        return documents.empty() ? nullptr : documents.front().get();
    }

    void expectPackageOpenedAndClose(const QString& package, const char* how)
    {
        MyDocument* document = openDocument();
        ASSERT_NE(document, nullptr) << how << ": " << m_errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(QDir::cleanPath(document->fileURL().toLocalFile()), package) << how;
        EXPECT_TRUE(m_gedcomImports.isEmpty()) << how;
        for (const QString& folder : std::as_const(m_entered))
            EXPECT_FALSE(QDir::cleanPath(folder).startsWith(package)) << how << " walked into " << folder.toStdString();
        m_controller->removeDocument(document);
        m_entered.clear();
    }

    static MainWindowFunctionsListCategory* category(MainWindowFunctionsList* list, const char* identifier)
    {
        return list->categoryForIdentifier(QString::fromLatin1(identifier));
    }
    static MainWindowFunctionsListItem* item(MainWindowFunctionsList* list, const char* categoryIdentifier, const char* function)
    {
        return category(list, categoryIdentifier)->itemForFunctionIdentifier(QString::fromLatin1(function));
    }
    static void settle()
    {
        QTest::qWait(60); // past the list's redraw timer and the pane's first layout
    }

    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
    QStringList m_errors;
    QStringList m_gedcomImports;
    QStringList m_entered;
};

TEST_F(WorkingDayTest, TheOpenDialogOpensAPackageAsOneFile)
{
    const QString package = QDir::cleanPath(savedPackage(QStringLiteral("Family.gnrpkg")));
    QDir(m_dir.path()).mkpath(QStringLiteral("Letters"));
    QFile ged(m_dir.filePath(QStringLiteral("Cousins.ged")));
    ASSERT_TRUE(ged.open(QIODevice::WriteOnly));
    ged.write("0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n0 TRLR\n");
    ged.close();

    // Typed into the name field: the folder first, then the package is clicked and Open pressed.
    runOpenDialog([&](PackageFileDialog* dialog) {
        typeIntoNameField(dialog, m_dir.path());
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        ASSERT_NE(view, nullptr);
        const QModelIndex row = waitForRow(view, QStringLiteral("Family.gnrpkg"));
        ASSERT_TRUE(row.isValid());
        EXPECT_FALSE(view->model()->hasChildren(row)); // shown as a file
        clickRow(view, row);
        QImage shot = dialog->grab().toImage();
        EXPECT_TRUE(shot.save(artifact(QStringLiteral("open-dialog.png"))));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(buttons, nullptr);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        QTest::mouseClick(open, Qt::LeftButton);
    });
    expectPackageOpenedAndClose(package, "click and Open");

    // The next dialog starts in that folder; Return on the selected package opens it.
    runOpenDialog([&](PackageFileDialog* dialog) {
        EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), QDir::cleanPath(m_dir.path()));
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        const QModelIndex row = waitForRow(view, QStringLiteral("Family.gnrpkg"));
        ASSERT_TRUE(row.isValid());
        clickRow(view, row);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
    });
    expectPackageOpenedAndClose(package, "Return");

    // A double click opens it as well.
    runOpenDialog([&](PackageFileDialog* dialog) {
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        const QModelIndex row = waitForRow(view, QStringLiteral("Family.gnrpkg"));
        ASSERT_TRUE(row.isValid());
        clickRow(view, row, true);
    });
    expectPackageOpenedAndClose(package, "double click");

    // A file typed inside the package stands for the package: it is opened, not imported.
    runOpenDialog([&](PackageFileDialog* dialog) { typeIntoNameField(dialog, QStringLiteral("Family.gnrpkg/metadata")); });
    expectPackageOpenedAndClose(package, "typed path inside");

    // An ordinary folder is still entered by Return.
    runOpenDialog([&](PackageFileDialog* dialog) {
        typeIntoNameField(dialog, QStringLiteral("Letters"));
        EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), QDir::cleanPath(m_dir.filePath(QStringLiteral("Letters"))));
        dialog->reject();
    });
    EXPECT_EQ(openDocument(), nullptr);
}

TEST_F(WorkingDayTest, ThePreferencesWindowShowsNamesFitsItsToolbarAndClosesWithEscape)
{
    m_controller->applicationDidFinishLaunching(); // registers the panes
    m_controller->startupWindowController()->close();
    m_controller->openPreferences();
    VanPreferenceWindowController* preferences = m_controller->preferenceWindowController();
    ASSERT_NE(preferences, nullptr);
    QMainWindow* window = preferences->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::HangGuardMs));
    auto* toolbar = window->findChild<QToolBar*>();
    ASSERT_NE(toolbar, nullptr);
    const QList<VanPreferencePane*> panes = preferences->panes();
    ASSERT_FALSE(panes.isEmpty());
    for (int i = 0; i < panes.size(); ++i) {
        VanPreferencePane* pane = panes.at(i);
        EXPECT_FALSE(pane->paneName().startsWith(QLatin1Char('_'))) << pane->paneName().toStdString();
        preferences->selectPaneAtIndex(i);
        QTest::qWait(150);
        // Every button fits: no folded part that would open over the settings.
        EXPECT_GE(window->width(), toolbar->sizeHint().width()) << pane->nibName().toStdString();
        for (QToolButton* button : toolbar->findChildren<QToolButton*>()) {
            if (button->objectName() == QLatin1String("qt_toolbar_ext_button")) {
                EXPECT_FALSE(button->isVisible()) << pane->nibName().toStdString();
            }
        }
        if (QWidget* content = pane->contentView()) {
            EXPECT_GE(content->mapTo(window, QPoint(0, 0)).y(), toolbar->geometry().bottom()) << pane->nibName().toStdString();
        }
        EXPECT_TRUE(window->grab().toImage().save(artifact(QStringLiteral("preferences-%1.png").arg(pane->nibName()))));
    }
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(WorkingDayTest, ChartsReportsAndPublishingAreReachedByKeyboardAlone)
{
    for (const char* name : {"AncestorDiagramPane", "PersonReportPane", "WebSitePane", "HardDiskWebSitePane"})
        if (!FunctionPaneClass::classNamed(QString::fromLatin1(name)))
            GTEST_SKIP() << name << " is not part of this build";

    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    document->window()->resize(1100, 750);
    QWidget* window = document->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    MainWindowFunctionsList* list = document->functionsList();
    // Arrows show every pane they pass: all of them stand in.
    QStringList panes;
    for (const auto& category : list->categories())
        for (const auto& item : category->items())
            panes << item->functionPaneDescriptionsContainer()->functionPaneDescriptions().front()->functionPaneName();
    const StandIns standIns(panes);

    // Tab brings the keyboard to the list from wherever it is.
    for (int tabs = 0; QApplication::focusWidget() != list && tabs < 60; ++tabs)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);

    const auto shownPane = [document] {
        const auto& container = document->pathPaneContainerController()->functionPaneDescriptionContainer();
        return container ? container->functionPaneDescriptions().front()->functionPaneName() : QString();
    };
    // A category by its shortcut, then Down until the function is chosen, then Return.
    const auto reach = [&](Qt::Key categoryKey, const char* categoryIdentifier, const char* function) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, categoryKey, Qt::ControlModifier);
        settle();
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->selectedCategory(), category(list, categoryIdentifier));
        MainWindowFunctionsListItem* target = item(list, categoryIdentifier, function);
        for (int presses = 0; list->selectedItem() != target && presses < 15; ++presses)
            QTest::keyClick(list, Qt::Key_Down);
        EXPECT_EQ(list->selectedItem(), target) << function;
        QTest::keyClick(list, Qt::Key_Return);
        settle();
    };
    reach(Qt::Key_2, "viewCategory", "AncestorDiagram");
    EXPECT_EQ(shownPane(), QStringLiteral("AncestorDiagramPane"));
    EXPECT_NE(QApplication::focusWidget(), list); // Return goes on into the pane area
    reach(Qt::Key_3, "reportsCategory", "PersonReport");
    EXPECT_EQ(shownPane(), QStringLiteral("PersonReportPane"));
    reach(Qt::Key_4, "publishCategory", "HardDiskWebsite");
    EXPECT_EQ(shownPane(), QStringLiteral("WebSitePane"));

    // Arrows: Up stops at the first row, Left and Right walk the categories and stop at the ends.
    QTest::keyClick(window, Qt::Key_4, Qt::ControlModifier);
    for (int i = 0; i < 8; ++i)
        QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->selectedItem(), list->shownItems(list->selectedCategory()).front());
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->selectedCategory(), category(list, "publishCategory"));
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->selectedCategory(), category(list, "reportsCategory"));
    EXPECT_EQ(list->selectedItem(), item(list, "reportsCategory", "PersonReport")); // as left there

    // The Functions menu offers each category's shown functions; choosing one shows it.
    auto* menu = window->findChild<QMenu*>(QStringLiteral("functionsMenu_viewCategory"));
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    auto* chart = menu->findChild<QAction*>(QStringLiteral("function_AncestorDiagram"));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(menu->actions().size(), qsizetype(list->shownItems(category(list, "viewCategory")).size()));
    chart->trigger();
    settle();
    EXPECT_EQ(list->selectedItem(), item(list, "viewCategory", "AncestorDiagram"));
    EXPECT_EQ(shownPane(), QStringLiteral("AncestorDiagramPane"));
    QTest::qWait(300);
    EXPECT_TRUE(window->grab().toImage().save(artifact(QStringLiteral("keyboard-ancestor-chart.png"))));
}

} // namespace
