// The first hour of a new user, on the whole program in this process: start window, a new database
// saved under a name, a GEDCOM file added through the menu, the person list and the person pane,
// two charts exported, the person report as PDF, a web site in a folder, quit and start again. Every
// file dialog is the real one, answered by typing its path. Each step leaves a PNG of its window.
#include "program/ProgramStartup.h"

#include "chartpanes/BaseDiagramFunctionPaneController.h"
#include "editing/BasePersonAwareEditPane.h"
#include "editing/EditPersonPane.h"
#include "editing/EditPersonPane_Events.h"
#include "editing/EditPersonPane_PersonName.h"
#include "panes/AutoCompletition.h"
#include "editing/EditRecordPane.h"
#include "lists/PersonListPane.h"
#include "panes/ButtonBarButton.h"
#include "panes/ButtonLayer.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/PathPaneContainerController.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"
#include "reportpanes/BaseReportFunctionPaneController.h"
#include "reportpanes/ReportView.h"
#include "reportpanes/ReportViewInterface.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MainWindowFunctionsListLayers.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"
#include "shell/StartupWindowController.h"

#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

namespace {

constexpr int kBirth = 5;
constexpr int kLong = 60000; // generous: CI machines are slow and shared

// The process as a fresh user's: a home of its own (settings, caches and runtime folder below it), the
// real X server when there is one, and the program's own preparation before the application exists.
QTemporaryDir& freshHome()
{
    static QTemporaryDir home;
    return home;
}

const bool s_processReady = [] {
    const QString home = freshHome().path();
    setenv("HOME", qPrintable(home), 1);
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(home + QStringLiteral("/runtime")), 1);
    if (getenv("DISPLAY") && *getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    ProgramStartup::prepareProcess();
    return true;
}();

// Waits for a condition while the program runs; false when it never came.
bool eventually(const std::function<bool()>& condition, int timeout = kLong)
{
    return QTest::qWaitFor(condition, timeout);
}

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(MAIN_ROAD_ARTIFACTS_DIR));
    return QStringLiteral(MAIN_ROAD_ARTIFACTS_DIR "/") + name + QStringLiteral(".png");
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

// A picture of the whole top-level window as the user sees it (from the X server: web views and GL
// content included); a blank one fails.
void shoot(QWidget* widget, const QString& name)
{
    ASSERT_NE(widget, nullptr) << name.toStdString();
    QWidget* window = widget->window();
    QCoreApplication::processEvents();
    QImage image;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen()) {
        // A window shown a moment ago may not be drawn on the X server yet when the machine is busy:
        // give it a little time rather than photograph a blank.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            image = window->screen()->grabWindow(window->winId()).toImage();
            if (distinctColours(image) > 20 || waited.elapsed() > 3000 || !window->isVisible())
                break;
            QTest::qWait(50);
        }
    }
    if (image.isNull())
        image = window->grab().toImage();
    EXPECT_TRUE(image.save(artifact(name))) << name.toStdString();
    EXPECT_GT(distinctColours(image), 20) << name.toStdString() << " looks empty";
}

QAction* menuAction(QMainWindow* window, const char* key)
{
    for (QAction* action : window->menuBar()->findChildren<QAction*>())
        if (action->objectName() == QLatin1String(key))
            return action;
    return nullptr;
}

// Answers the program's file dialogs as a user does (typing the path into the name field and pressing
// Return), photographs each, and closes any message box that nobody expected, keeping its text.
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::look);
        m_timer.start(50);
    }
    void expectFileDialog(const QString& path, const QString& shotName = {}) { m_paths.push_back({path, shotName}); }
    [[nodiscard]] bool allAnswered() const { return m_paths.empty(); }
    QStringList unexpectedMessages;
    QString siteReadyText; // the informative text of the site export's "done" notice
    QString progressShot; // the name for the first progress window seen, cleared once taken
    bool sawProgressWindow = false;

private:
    void look()
    {
        if (ProgressWindow::isAnyProgressWindowOpen()) {
            sawProgressWindow = true;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (!progressShot.isEmpty() && top->isVisible() && top->inherits("QDialog") && !qobject_cast<QFileDialog*>(top)
                    && !qobject_cast<QMessageBox*>(top)) {
                    // Cleared first: the shot may wait for the window, and this runs again meanwhile.
                    const QString name = progressShot;
                    progressShot.clear();
                    shoot(top, name);
                }
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || m_handled.contains(top))
                continue;
            if (auto* dialog = qobject_cast<QFileDialog*>(top); dialog && !m_paths.empty()) {
                const auto [path, shotName] = m_paths.front();
                m_paths.pop_front();
                handled(dialog);
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (field) {
                    // The folder first, then the name, as a user browses and types.
                    dialog->setDirectory(QFileInfo(path).absolutePath());
                    field->setText(QFileInfo(path).fileName());
                    if (!shotName.isEmpty())
                        shoot(dialog, shotName);
                    // Queued: what the dialog opens in turn must find this watcher free again.
                    QTimer::singleShot(0, field, [field] { QTest::keyClick(field, Qt::Key_Return); });
                } else {
                    dialog->selectFile(path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(top)) {
                handled(box);
                // The notice that a site export is done is the one message the road expects.
                if (box->objectName() == QLatin1String("siteReadyMessage")) {
                    siteReadyText = box->informativeText();
                    shoot(box, QStringLiteral("site-ready"));
                    QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
                    return;
                }
                unexpectedMessages << box->text() + QLatin1Char('\n') + box->informativeText();
                shoot(box, QStringLiteral("unexpected-message-%1").arg(unexpectedMessages.size()));
                QMetaObject::invokeMethod(box, "reject", Qt::QueuedConnection);
                // The file dialog under it goes too, or the step would wait in it for ever.
                for (QWidget* other : QApplication::topLevelWidgets())
                    if (auto* under = qobject_cast<QFileDialog*>(other); under && under->isVisible())
                        QMetaObject::invokeMethod(under, "reject", Qt::QueuedConnection);
                return;
            }
        }
    }

    // A dialog is answered once; a later one may be built at the same address.
    void handled(QObject* dialog)
    {
        m_handled.insert(dialog);
        connect(dialog, &QObject::destroyed, this, [this, dialog] { m_handled.remove(dialog); });
    }

    QTimer m_timer;
    QSet<QObject*> m_handled;
    std::deque<std::pair<QString, QString>> m_paths;
};

// The program's controller, launched as main() launches it.
struct Program
{
    explicit Program(const QStringList& arguments)
    {
        ProgramStartup::nameApplication();
        ProgramStartup::launch(controller, arguments, new ApplicationInstanceChannel);
    }
    ~Program() { controller.applicationWillTerminate(); }
    MyDocumentController controller;
};

MyDocument* onlyDocument(MyDocumentController& controller)
{
    return controller.documents().size() == 1 ? controller.documents().front().get() : nullptr;
}

template<typename T>
T* currentPane(MyDocument* document)
{
    return document ? dynamic_cast<T*>(document->pathPaneContainerController()->currentPaneController()) : nullptr;
}

template<typename T>
T* subView(BaseFunctionPaneController* pane, const char* name)
{
    auto* record = dynamic_cast<EditRecordPane*>(pane);
    if (!record || !record->functionPaneContainerView())
        return nullptr;
    return dynamic_cast<T*>(record->functionPaneContainerView()->functionPaneSubViewControllerWithName(QString::fromLatin1(name)));
}

MainWindowFunctionsListItem* functionItem(MyDocument* document, const char* category, const char* function)
{
    MainWindowFunctionsListCategory* c = document->functionsList()->categoryForIdentifier(QString::fromLatin1(category));
    return c ? c->itemForFunctionIdentifier(QString::fromLatin1(function)) : nullptr;
}

void choose(MyDocument* document, const char* category, const char* function)
{
    MainWindowFunctionsList* list = document->functionsList();
    list->setSelectedCategory(list->categoryForIdentifier(QString::fromLatin1(category)));
    list->setSelectedItem(functionItem(document, category, function));
}

int recordsInGedcom(const QString& path, const char* tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression record(QStringLiteral("^0 @[^@]+@ %1\\s*$").arg(QLatin1String(tag)));
    int count = 0;
    while (!file.atEnd())
        count += record.match(QString::fromUtf8(file.readLine())).hasMatch();
    return count;
}

// Types into a cell of an editable table as a user does: start editing, type, Return.
void typeInCell(QAbstractItemView* table, int row, int column, const QString& text)
{
    const QModelIndex index = table->model()->index(row, column);
    table->edit(index);
    // The editor over this cell, not one of an earlier cell that is still on its way out.
    const QRect cell = table->visualRect(index);
    QLineEdit* editor = nullptr;
    for (auto* e : table->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible() && QRect(e->mapTo(table->viewport(), QPoint()), e->size()).intersects(cell))
            editor = e;
    ASSERT_NE(editor, nullptr) << "no editor in column " << column;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::qWait(50);
}

QString pdfText(const QString& path, int* pages)
{
    QPdfDocument pdf;
    if (pdf.load(path) != QPdfDocument::Error::None)
        return {};
    *pages = pdf.pageCount();
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page)
        text += pdf.getAllText(page).text() + QLatin1Char('\n');
    return text;
}

// The web page's visible text once it has loaded; empty when it did not load.
QString pageText(QWebEnginePage& page, const QUrl& url)
{
    QEventLoop loop;
    bool loaded = false;
    auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        loop.quit();
    });
    QTimer::singleShot(kLong, &loop, &QEventLoop::quit);
    page.load(url);
    loop.exec();
    QObject::disconnect(connection);
    if (!loaded)
        return {};
    QString text;
    page.runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), [&](const QVariant& value) {
        text = value.toString();
        loop.quit();
    });
    QTimer::singleShot(kLong, &loop, &QEventLoop::quit);
    loop.exec();
    return text;
}

class MainRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        ASSERT_TRUE(m_work.isValid());
        // Closing with changes asks; the road saves before it quits, so any question is counted.
        MyDocument::setCloseQuestionForTesting([this](MyDocument*) {
            ++m_closeQuestions;
            return MyDocument::CloseAnswer::DontSave;
        });
        // The site's "open in browser" is the browser check below, not the user's browser.
        PublishingSupport::setURLOpenerForTesting([this](const QUrl& url) { m_openedURLs << url; });
    }
    void TearDown() override
    {
        PublishingSupport::setURLOpenerForTesting({});
        MyDocument::setCloseQuestionForTesting({});
    }

    QTemporaryDir m_work;
    QList<QUrl> m_openedURLs;
    int m_closeQuestions = 0;
};

} // namespace

TEST_F(MainRoad, TheFirstHourOfANewUser)
{
    // The shared test files sit beside the checkout; a checkout elsewhere names their folder.
    const QString testData = qEnvironmentVariable("GENORRA_TESTDATA_DIR", QStringLiteral(GENORRA_TESTDATA_DIR));
    const QString gedcom = QDir::cleanPath(testData + QStringLiteral("/gedcom/g4j-willis.ged"));
    ASSERT_TRUE(QFileInfo::exists(gedcom)) << gedcom.toStdString();
    const QString packagePath = m_work.filePath(QStringLiteral("Willis Family.gnrpkg"));
    DialogAnswerer dialogs;
    QString uri;            // the edited person
    QString newFirstName = QStringLiteral("Ambrosius");
    QString fullNameAfterEdit;
    QRect windowGeometry(90, 60, 1180, 820);

    {
        auto program = std::make_unique<Program>(QStringList{});
        MyDocumentController& controller = program->controller;

        // 1. The start window; "new database" opens an empty main window, and saving asks for a name.
        StartupWindowController* start = controller.startupWindowController();
        ASSERT_TRUE(eventually([&] { return start->isVisible(); }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(start->window(), TestSupport::HangGuardMs));
        QTest::qWait(2300); // the name's intro animation
        shoot(start->window(), QStringLiteral("01-start-window"));
        Layer* button = start->newDocumentButtonLayer();
        ASSERT_NE(button, nullptr);
        const QRectF r = button->convertRectToLayer(button->bounds(), nullptr);
        BaseCALayerView* view = start->viewForLayers();
        const QPoint point(int(r.center().x()), int(view->height() - r.center().y()));
        // Through the window, as real events come (the layer view reads window positions).
        QTest::mouseMove(view->window()->windowHandle(), view->mapTo(view->window(), point));
        QTest::mouseClick(view->window()->windowHandle(), Qt::LeftButton, {}, view->mapTo(view->window(), point));
        ASSERT_TRUE(eventually([&] { return onlyDocument(controller) != nullptr; }));
        MyDocument* document = onlyDocument(controller);
        QMainWindow* window = document->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::HangGuardMs));
        ASSERT_TRUE(eventually([&] { return !start->isVisible(); }));
        window->setGeometry(windowGeometry);
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
        QTest::qWait(300);
        EXPECT_EQ(document->managedObjectContext()->countForFetchRequest(FetchRequest(QStringLiteral("Person"))), 0);
        shoot(window, QStringLiteral("02-new-empty-database"));

        dialogs.expectFileDialog(packagePath, QStringLiteral("03-save-asks-for-a-name"));
        QAction* save = menuAction(window, "_MainMenu_Save");
        ASSERT_NE(save, nullptr);
        save->trigger();
        ASSERT_TRUE(eventually([&] { return dialogs.allAnswered(); }));
        ASSERT_TRUE(eventually([&] { return document->fileURL().toLocalFile() == packagePath; }))
            << document->fileURL().toLocalFile().toStdString();
        EXPECT_TRUE(QFileInfo(packagePath).isDir());
        EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("Willis Family"))) << window->windowTitle().toStdString();

        // 2. A GEDCOM file added through the menu: a progress window, then the counts of the file.
        dialogs.expectFileDialog(gedcom);
        dialogs.progressShot = QStringLiteral("04-import-progress");
        QAction* add = menuAction(window, "_MainMenu_AddGedcom");
        ASSERT_NE(add, nullptr);
        add->trigger();
        ASSERT_TRUE(eventually([&] { return dialogs.allAnswered(); }));
        EXPECT_TRUE(dialogs.sawProgressWindow);
        EXPECT_TRUE(dialogs.progressShot.isEmpty()) << "no progress window was photographed";
        // Persons come over one for one; the import leaves out families without two members and makes a
        // source of each citation written out in place, so for those the database's count is the measure.
        const struct {
            const char* function;
            const char* entity;
            const char* tag;
        } counts[] = {{"EditPersons", "Person", "INDI"}, {"EditFamilies", "Family", nullptr}, {"EditSources", "Source", nullptr}};
        for (const auto& c : counts) {
            const int stored = int(document->managedObjectContext()->countForFetchRequest(FetchRequest(QString::fromLatin1(c.entity))));
            const int expected = c.tag ? recordsInGedcom(gedcom, c.tag) : stored;
            ASSERT_GT(expected, 0) << c.entity;
            EXPECT_EQ(stored, expected) << c.entity;
            MainWindowFunctionsListItem* item = functionItem(document, "editCategory", c.function);
            ASSERT_NE(item, nullptr) << c.function;
            ASSERT_TRUE(eventually([&] { return item->countDisplayNumber() == expected; }))
                << c.function << " counts " << item->countDisplayNumber() << ", expected " << expected;
            // The row shows the new number halfway into its flash.
            ASSERT_TRUE(eventually([&] { return item->layer()->countTextLayer()->string() == QString::number(expected); }))
                << c.function << " shows " << item->layer()->countTextLayer()->string().toStdString();
        }
        QTest::qWait(300);
        shoot(window, QStringLiteral("05-imported-counts"));

        // 3. The person list; a surname narrows it; the person pane edits the first name and adds a birth.
        choose(document, "editCategory", "EditPersons");
        ASSERT_TRUE(eventually([&] { return currentPane<PersonListPane>(document) != nullptr; }));
        PersonListPane* list = currentPane<PersonListPane>(document);
        const int everyone = recordsInGedcom(gedcom, "INDI");
        ASSERT_TRUE(eventually([&] { return int(list->arrayController()->arrangedObjects().size()) == everyone; }))
            << list->arrayController()->arrangedObjects().size() << " rows";
        list->searchField()->setFocus();
        QTest::keyClicks(list->searchField(), QStringLiteral("Horton"));
        ASSERT_TRUE(eventually([&] { return list->arrayController()->arrangedObjects().size() < size_t(everyone); }));
        const std::vector<ManagedObject*> rows = list->arrayController()->arrangedObjects();
        ASSERT_FALSE(rows.empty());
        Person* chosen = nullptr;
        int chosenRow = -1;
        for (int i = 0; i < int(rows.size()); ++i) {
            auto* p = dynamic_cast<Person*>(rows[i]);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->fullName().contains(QStringLiteral("Horton"), Qt::CaseInsensitive)) << p->fullName().toStdString();
            // One with parents and no birth yet: the chart has ancestors, the new event is a birth.
            if (!chosen && p->hasFather() && !p->firstEventOfType(kBirth)) {
                chosen = p;
                chosenRow = i;
            }
        }
        ASSERT_NE(chosen, nullptr);
        uri = chosen->objectID().URIRepresentation();
        QTest::qWait(300);
        shoot(window, QStringLiteral("06-person-list-narrowed"));

        QAbstractItemView* table = list->tableView();
        const QModelIndex cell = table->model()->index(chosenRow, 1);
        table->scrollTo(cell);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        ASSERT_TRUE(eventually([&] { return currentPane<EditPersonPane>(document) != nullptr; }));
        EditPersonPane* personPane = currentPane<EditPersonPane>(document);
        auto* names = subView<EditPersonPane_PersonName>(personPane, "EditPersonPane_PersonName");
        auto* events = subView<EditPersonPane_Events>(personPane, "EditPersonPane_Events");
        ASSERT_TRUE(names && events);
        QLineEdit* first = names->fieldForKey(QStringLiteral("firstName"));
        ASSERT_NE(first, nullptr);
        const QString oldFirstName = chosen->firstName();
        first->setFocus();
        first->selectAll();
        QTest::keyClicks(first, newFirstName);
        QTest::keyClick(first, Qt::Key_Return);
        ASSERT_TRUE(eventually([&] { return chosen->firstName() == newFirstName; })) << chosen->firstName().toStdString();
        // The name is a step of its own, as it is for a user whose next click comes after the event loop ran.
        chosen->managedObjectContext()->processPendingChanges();
        QTest::qWait(300);
        events->addRecord();
        ASSERT_TRUE(eventually([&] { return chosen->firstEventOfType(kBirth) != nullptr; }));
        PersonEvent* birth = chosen->firstEventOfType(kBirth);
        const int row = events->arrayController()->rowOfObject(birth->variant());
        ASSERT_GE(row, 0);
        typeInCell(events->tableView(), row, 2, QStringLiteral("12 May 1851"));
        ASSERT_TRUE(eventually([&] { return birth->date() == QStringLiteral("12 May 1851"); })) << birth->date().toStdString();
        // The change goes out and the table takes it (and may sort the event elsewhere) before the next
        // cell is edited: a table that refreshes under an open editor closes it unsaved.
        chosen->managedObjectContext()->processPendingChanges();
        QTest::qWait(300);
        int placeRow = -1;
        ASSERT_TRUE(eventually([&] {
            placeRow = events->arrayController()->rowOfObject(birth->variant());
            return placeRow >= 0
                   && events->tableView()->model()->index(placeRow, 2).data().toString().contains(QStringLiteral("1851"));
        }));
        typeInCell(events->tableView(), placeRow, 3, QStringLiteral("Lexington, Kentucky"));
        ASSERT_TRUE(eventually([&] { return birth->assignedPlace() != nullptr; }));
        EXPECT_EQ(birth->assignedPlace()->locationString(), QStringLiteral("Lexington, Kentucky"));
        QTest::qWait(300);
        shoot(window, QStringLiteral("07-person-edited"));

        // Undo takes back the place, then the date; redo brings both back.
        QAction* undo = menuAction(window, "_MainMenu_Undo");
        QAction* redo = menuAction(window, "_MainMenu_Redo");
        ASSERT_TRUE(undo && redo);
        undo->trigger();
        ASSERT_TRUE(eventually([&] { return birth->assignedPlace() == nullptr; }));
        undo->trigger();
        ASSERT_TRUE(eventually([&] { return birth->date().isEmpty(); }));
        EXPECT_EQ(chosen->firstName(), newFirstName);
        redo->trigger();
        redo->trigger();
        ASSERT_TRUE(eventually([&] { return birth->assignedPlace() != nullptr; }));
        EXPECT_EQ(birth->date(), QStringLiteral("12 May 1851"));
        EXPECT_FALSE(document->undoManager()->canRedo());
        fullNameAfterEdit = chosen->fullName();
        EXPECT_NE(oldFirstName, newFirstName);

        // 4. The ancestor and the hourglass chart of that person; the chart exported as PNG and PDF.
        const std::pair<const char*, const char*> charts[] = {{"AncestorDiagramPane", "08-ancestor-chart"},
                                                              {"HourglassDiagramPane", "09-hourglass-chart"}};
        for (const auto& [chart, shotName] : charts) {
            SCOPED_TRACE(chart);
            auto* editPane = currentPane<BasePersonAwareEditPane>(document);
            ASSERT_NE(editPane, nullptr);
            ButtonBarButton* open = nullptr;
            for (ButtonBarButton* b : editPane->personAwareButtons())
                if (b->objectName() == QLatin1String(chart))
                    open = b;
            ASSERT_NE(open, nullptr);
            open->click();
            ASSERT_TRUE(eventually([&] { return currentPane<BaseDiagramFunctionPaneController>(document) != nullptr; }));
            auto* diagram = currentPane<BaseDiagramFunctionPaneController>(document);
            ASSERT_TRUE(eventually([&] { return diagram->rebuildCount() > 0 && diagram->objectsContainer(); }));
            QTest::qWait(500);
            shoot(window, QString::fromLatin1(shotName));
            const QString base = m_work.filePath(QString::fromLatin1(chart));
            dialogs.expectFileDialog(base + QStringLiteral(".png"));
            diagram->saveAsPNGButton()->click();
            ASSERT_TRUE(eventually([&] { return QFileInfo(base + QStringLiteral(".png")).size() > 0; }));
            EXPECT_FALSE(QImage(base + QStringLiteral(".png")).isNull());
            dialogs.expectFileDialog(base + QStringLiteral(".pdf"));
            diagram->saveAsPDFButton()->click();
            ASSERT_TRUE(eventually([&] { return QFileInfo(base + QStringLiteral(".pdf")).size() > 0; }));
            QPdfDocument pdf;
            ASSERT_EQ(pdf.load(base + QStringLiteral(".pdf")), QPdfDocument::Error::None);
            EXPECT_EQ(pdf.pageCount(), 1);
            EXPECT_GT(distinctColours(pdf.render(0, QSize(600, 600))), 20) << "the PDF page is blank";
            // Back to the person for the next chart.
            document->pathPaneContainerController()->removeLastFunctionPane();
            ASSERT_TRUE(eventually([&] { return currentPane<EditPersonPane>(document) != nullptr; }));
        }

        // 5. The person report, saved as PDF: its text names the person.
        {
            auto* editPane = currentPane<BasePersonAwareEditPane>(document);
            ButtonBarButton* open = nullptr;
            for (ButtonBarButton* b : editPane->personAwareButtons())
                if (b->objectName() == QLatin1String("PersonReportPane"))
                    open = b;
            ASSERT_NE(open, nullptr);
            open->click();
            ASSERT_TRUE(eventually([&] { return currentPane<BaseReportFunctionPaneController>(document) != nullptr; }));
            auto* report = currentPane<BaseReportFunctionPaneController>(document);
            ASSERT_TRUE(eventually([&] { return report->rebuildCount() > 0; }));
            // The view holds the report of the edited person.
            ASSERT_NE(report->reportView(), nullptr);
            auto* view = qobject_cast<ReportView*>(report->reportView()->widget());
            ASSERT_NE(view, nullptr);
            auto shown = std::make_shared<QString>(); // answers may come after the wait
            ASSERT_TRUE(eventually([&] {
                view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                            QWebEngineScript::ApplicationWorld,
                                            [shown](const QVariant& text) { *shown = text.toString(); });
                QTest::qWait(200);
                return shown->contains(newFirstName);
            })) << view->page()->url().toString().toStdString() << " shows: " << shown->left(300).toStdString();
            // The hourglass chart comes through the report scheme after the text, and the engine draws a
            // large picture in tiles: the shot waits until the picture is laid out and the screen stays still.
            auto chart = std::make_shared<QString>();
            ASSERT_TRUE(eventually([&] {
                view->page()->runJavaScript(
                    QStringLiteral("Array.from(document.images).filter(function(i){return !/gendericon/i.test(i.src);})"
                                   ".map(function(i){return i.naturalWidth+' '+i.getBoundingClientRect().height;}).join(',')"),
                    QWebEngineScript::ApplicationWorld, [chart](const QVariant& value) { *chart = value.toString(); });
                QTest::qWait(200);
                return chart->section(QLatin1Char(' '), 0, 0).toInt() > 0
                       && chart->section(QLatin1Char(' '), 1, 1).section(QLatin1Char(','), 0, 0).toDouble() > 0;
            })) << "the hourglass chart's picture (natural width, height shown): " << chart->toStdString();
            QImage before;
            EXPECT_TRUE(eventually([&] {
                const QImage now = window->screen()->grabWindow(window->winId()).toImage();
                const bool still = !before.isNull() && now == before;
                before = now;
                QTest::qWait(300);
                return still;
            })) << "the report kept changing";
            shoot(window, QStringLiteral("10-person-report"));
            const QString pdfPath = m_work.filePath(QStringLiteral("Person report.pdf"));
            dialogs.expectFileDialog(pdfPath);
            report->savePDFReportButton()->click();
            ASSERT_TRUE(eventually([&] { return QFileInfo(pdfPath).size() > 0; }));
            int pages = 0;
            const QString text = pdfText(pdfPath, &pages);
            EXPECT_GE(pages, 1);
            EXPECT_TRUE(text.contains(newFirstName)) << text.left(400).toStdString();
            // Reports, their web views and their PDF draw in software: where the window does not compose
            // through OpenGL either (no graphics card, as under Xvfb), no GL driver is loaded at all.
            if (!window->findChild<QWidget*>(QStringLiteral("graphicsCardCompositionHost"))) {
                QFile maps(QStringLiteral("/proc/self/maps"));
                ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
                const QByteArray mapped = maps.readAll();
                for (const char* driver : {"_dri.so", "libGLX_mesa", "libEGL_mesa", "libLLVM"})
                    EXPECT_FALSE(mapped.contains(driver)) << driver << " is loaded";
            }
        }

        // 6. A web site written to a folder through the publish pane; the browser shows the edit.
        {
            choose(document, "publishCategory", "HardDiskWebsite");
            ASSERT_TRUE(eventually([&] { return currentPane<WebSitePane>(document) != nullptr; }));
            auto* site = currentPane<WebSitePane>(document);
            ASSERT_GT(site->themesView()->count(), 0);
            site->themesView()->setCurrentRow(0);
            QTest::qWait(300);
            shoot(window, QStringLiteral("11-publish-pane"));
            ASSERT_TRUE(eventually([&] { return site->saveButton()->isEnabled(); }));
            site->saveButton()->click();
            ASSERT_TRUE(eventually([&] { return window->findChild<QPushButton*>(QStringLiteral("exportButton")) != nullptr; }));
            const QString folder = m_work.filePath(QStringLiteral("Willis site"));
            dialogs.expectFileDialog(folder);
            window->findChild<QPushButton*>(QStringLiteral("changePathButton"))->click();
            ASSERT_TRUE(eventually([&] { return dialogs.allAnswered(); }));
            QTest::qWait(300);
            shoot(window, QStringLiteral("12-publish-to-folder"));
            window->findChild<QPushButton*>(QStringLiteral("exportButton"))->click();
            const QString index = QDir(folder).filePath(QStringLiteral("index.html"));
            ASSERT_TRUE(eventually([&] { return QFile::exists(index); }));
            ASSERT_TRUE(eventually([&] { return !m_openedURLs.isEmpty() || !ProgressWindow::isAnyProgressWindowOpen(); }));
            ASSERT_TRUE(eventually([&] { return !dialogs.siteReadyText.isEmpty(); })) << "the export did not say it is done";
            EXPECT_TRUE(dialogs.siteReadyText.contains(QDir::toNativeSeparators(folder))) << dialogs.siteReadyText.toStdString();

            QWebEnginePage page;
            page.settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
            const QString start = pageText(page, QUrl::fromLocalFile(index));
            EXPECT_FALSE(start.isEmpty()) << "index.html did not load";
            // The person's own page: the generated page that names the edited person.
            QString personPage;
            for (QDirIterator it(folder, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
                 it.hasNext() && personPage.isEmpty();) {
                const QString path = it.next();
                QFile file(path);
                const QString html = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                if (html.contains(newFirstName) && html.contains(QStringLiteral("Lexington")))
                    personPage = path;
            }
            ASSERT_FALSE(personPage.isEmpty()) << "no page names " << newFirstName.toStdString();
            const QString text = pageText(page, QUrl::fromLocalFile(personPage));
            EXPECT_TRUE(text.contains(newFirstName)) << text.left(400).toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("1851"))) << text.left(400).toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Lexington"))) << text.left(400).toStdString();
        }

        // 7. Save, place the window, quit through the menu.
        document->pathPaneContainerController()->removeLastFunctionPane();
        save->trigger();
        ASSERT_TRUE(eventually([&] { return !document->isDocumentEdited(); }));
        window->setGeometry(windowGeometry);
        ASSERT_TRUE(eventually([&] { return window->geometry() == windowGeometry; }));
        QAction* quit = menuAction(window, "_MainMenu_Quit");
        ASSERT_NE(quit, nullptr);
        quit->trigger();
        ASSERT_TRUE(eventually([&] { return controller.documents().empty(); }));
        EXPECT_EQ(m_closeQuestions, 0) << "quitting after a save asked to save";
        EXPECT_TRUE(dialogs.unexpectedMessages.isEmpty()) << dialogs.unexpectedMessages.join(QStringLiteral(" | ")).toStdString();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    // 7. The program again, with the database: the edit is there and the window is where it was.
    {
        Program again(QStringList{packagePath});
        ASSERT_TRUE(eventually([&] { return onlyDocument(again.controller) != nullptr; }));
        MyDocument* document = onlyDocument(again.controller);
        QMainWindow* window = document->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::HangGuardMs));
        QTest::qWait(300);
        EXPECT_FALSE(again.controller.startupWindowController()->isVisible());
        EXPECT_EQ(window->geometry(), windowGeometry);
        auto* person = dynamic_cast<Person*>(document->managedObjectContext()->objectForURIString(uri));
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(person->fullName(), fullNameAfterEdit);
        PersonEvent* birth = person->firstEventOfType(kBirth);
        ASSERT_NE(birth, nullptr);
        EXPECT_EQ(birth->date(), QStringLiteral("12 May 1851"));
        ASSERT_NE(birth->assignedPlace(), nullptr);
        EXPECT_EQ(birth->assignedPlace()->locationString(), QStringLiteral("Lexington, Kentucky"));
        shoot(window, QStringLiteral("13-after-restart"));
        again.controller.closeAllDocuments();
    }
    EXPECT_TRUE(dialogs.unexpectedMessages.isEmpty()) << dialogs.unexpectedMessages.join(QStringLiteral(" | ")).toStdString();
}
