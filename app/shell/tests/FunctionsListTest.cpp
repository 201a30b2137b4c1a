/*
 * Drives the functions list of the main window in real documents and checks its table of
 * functions, drawing, colours, selection, counts and status layers. The fixture starts a
 * controller with dialogs answered by hooks, and the tests take a document from it and reach the
 * list through that. Input goes in as window mouse events, direct setter calls, changed defaults
 * or inserted objects, and results are read from the layers, the path pane container and the
 * defaults. Layer updates run on a timer, so a test has to let the list settle before it reads
 * them. Defaults, animation clock and enabled functions are shared beyond one document, so changes
 * to them have to be undone.
 */
#include "ShellTestSupport.h"

#include "layers/AnimationClock.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescription.h"
#include "panes/FunctionPaneDescriptionsContainer.h"
#include "panes/ImageLayer.h"
#include "panes/PathPaneBackgroundView.h"
#include "panes/PathPaneContainerController.h"
#include "panes/TextLayers.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MainWindowFunctionsListCountObserver.h"
#include "shell/MainWindowFunctionsListItem.h"
#include "shell/MainWindowFunctionsListLayers.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "TestSupport.h"
#include "VTColorsHelper.h"
#include "charts/CommonColorsHelper.h"

#include <QDir>
#include <QPainter>
#include <QLabel>
#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands for panes that are not part of the program in every build.
class PlainPane : public BaseFunctionPaneController
{
    Q_OBJECT
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    // A label is enough content, as the tests look at pane descriptions and paths and not inside
    // the pane's view.
    QWidget* buildContentViewInCode() override { return new QLabel(QStringLiteral("pane")); }
};

class FunctionsListTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        for (const char* name : {"PersonListPane", "FamilyListPane", "SearchPane", "FamilySearchLoginPane",
                                 "AncestorDiagramPane", "MapChartPane", "PersonReportPane"})
            if (!FunctionPaneClass::classNamed(QString::fromLatin1(name)))
                FunctionPaneClass::registerClass<PlainPane>(QString::fromLatin1(name));
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        // Errors are dropped and a changed document closes without saving, so neither can leave a
        // test waiting for somebody to answer a dialog.
        m_controller->setErrorPresenterForTesting([](const Error&, QWidget*) {});
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
        AnimationClock::setAnimationsFinishInstantly(true);
    }
    // The close hook and the animation switch are static and outlive the fixture, so they are put
    // back here. The controller is released before the base fixture is taken down, the reverse of
    // the order in SetUp.
    void TearDown() override
    {
        MyDocument::setCloseQuestionForTesting({});
        m_controller.reset();
        AnimationClock::setAnimationsFinishInstantly(false);
        ShellTest::TearDown();
    }

    // The fixed window size gives the rows room and keeps positions alike from test to test.
    // Events are processed before returning so that the resize has reached the list when a test
    // works out where to click.
    MyDocument* newDocument()
    {
        MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
        EXPECT_NE(document, nullptr);
        document->window()->resize(1000, 700);
        QCoreApplication::processEvents();
        return document;
    }

    static MainWindowFunctionsListCategory* category(MainWindowFunctionsList* list, const char* identifier)
    {
        return list->categoryForIdentifier(QString::fromLatin1(identifier));
    }
    // Gives null for a function the category does not hold, which the table test uses to show that
    // Search is not in the view category. The category itself must exist, because it is
    // dereferenced unchecked.
    static MainWindowFunctionsListItem* item(MainWindowFunctionsList* list, const char* categoryIdentifier, const char* function)
    {
        return category(list, categoryIdentifier)->itemForFunctionIdentifier(QString::fromLatin1(function));
    }

    // The list's widget point over a layer of its tree (layers are y up).
    static QPoint pointOver(MainWindowFunctionsList* list, Layer* layer)
    {
        // Converting to a null layer gives coordinates in the root of the tree. The y axis is then
        // turned round: in a list 640 high, a row centred at y 600 lies 40 below the top edge of
        // the widget.
        const QRectF r = layer->convertRectToLayer(layer->bounds(), nullptr);
        return QPoint(int(r.center().x()), int(list->height() - r.center().y()));
    }
    // The wait runs the event loop, so the redraw timer fires and the layers are rebuilt; the
    // second pass delivers what that rebuild posted. Without it a test would read layers from
    // before its own change.
    static void settle()
    {
        QTest::qWait(30); // past the 0.01 s redraw timer
        QCoreApplication::processEvents();
    }

    // Through the window, as real events come (the view reads window positions).
    static void click(MainWindowFunctionsList* list, const QPoint& point)
    {
        QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, {}, list->mapTo(list->window(), point));
        settle();
    }
    static void doubleClick(MainWindowFunctionsList* list, const QPoint& point)
    {
        QTest::mouseDClick(list->window()->windowHandle(), Qt::LeftButton, {}, list->mapTo(list->window(), point));
        settle();
    }

    // Made anew for each test. The documents that tests hold as plain pointers are opened through
    // it, so such a pointer must not be used after TearDown has reset it.
    std::unique_ptr<MyDocumentController> m_controller;
};

TEST_F(FunctionsListTest, TheTableOfFunctions)
{
    MyDocument* document = newDocument();
    MainWindowFunctionsList* list = document->functionsList();
    ASSERT_NE(list, nullptr);
    // The loop below indexes both tables up to 4, so a different number of categories has to end
    // the test here rather than read past an end. The check of the item counts inside the loop
    // does the same for the functions.
    ASSERT_EQ(list->categories().size(), 4u);
    const struct {
        const char* identifier;
        std::vector<const char*> functions;
    } expected[] = {
        {"editCategory", {"MyTreeEdit", "EditPersons", "EditFamilies", "EditPlaces", "EditSources", "MediaBrowser", "EditToDos",
                          "FamilySearchIntegration", "WebSearch", "DatabaseMaintenance", "Search"}},
        {"viewCategory", {"VirtualTree", "HourglassDiagram", "AncestorDiagram", "DoubleAncestorDiagram", "DescendantDiagram",
                          "TimelineDiagram", "StatisticsDiagram", "FanDiagram", "RelationshipDiagram", "GenogramDiagram",
                          "VirtualGlobe", "SavedDiagram"}},
        {"reportsCategory", {"PersonReport", "FamilyGroupReport", "KinshipAnalyzerReport", "NarrativeReport", "PlacesReport",
                             "EventsReport", "DistinctivePersonReport", "BirthdaysReport", "PersonListReport",
                             "MarriageListReport", "SavedReports"}},
        {"publishCategory", {"HardDiskWebsite", "GNRWebsite", "MobileMeWebsite", "BurnWebsite", "TravoraSync"}},
    };
    for (size_t c = 0; c < 4; ++c) {
        MainWindowFunctionsListCategory* cat = list->categories()[c].get();
        EXPECT_EQ(cat->identifier(), QString::fromLatin1(expected[c].identifier));
        ASSERT_EQ(cat->items().size(), expected[c].functions.size()) << expected[c].identifier;
        for (size_t i = 0; i < cat->items().size(); ++i) {
            const MainWindowFunctionsListItem* it = cat->items()[i].get();
            EXPECT_EQ(it->functionIdentifier(), QString::fromLatin1(expected[c].functions[i]));
            EXPECT_FALSE(it->displayName().isEmpty());
            // A fresh function has a path of just one pane, its root, and that pane works on the
            // context of this document and not on one from another window.
            ASSERT_EQ(it->functionPaneDescriptionsContainer()->functionPaneDescriptions().size(), 1);
            EXPECT_EQ(it->functionPaneDescriptionsContainer()->functionPaneDescriptions().front()->managedObjectContext(),
                      document->managedObjectContext());
        }
    }
    EXPECT_NE(item(list, "editCategory", "Search"), nullptr);
    EXPECT_NE(item(list, "viewCategory", "VirtualGlobe"), nullptr);
    EXPECT_EQ(item(list, "viewCategory", "Search"), nullptr);
    // The keys are compared as a list, so the entity names in the expectation must stay in
    // ascending order when one is added.
    EXPECT_EQ(list->countObserver()->itemsForCountDisplay().keys(),
              (QStringList{u"BaseMedia"_s, u"Family"_s, u"Person"_s, u"Place"_s, u"SavedChart"_s, u"SavedReport"_s, u"Source"_s, u"ToDo"_s}));
    // -1 means that the function has no count at all, while 0 is a real count of an empty
    // database. Search therefore hides its pill, as the count test checks at its end.
    EXPECT_EQ(item(list, "editCategory", "Search")->countDisplayNumber(), -1);
    EXPECT_EQ(item(list, "editCategory", "EditPersons")->countDisplayNumber(), 0);
    // The three site functions share one pane and differ in their attributes; the person list knows its follow-up pane.
    const auto attributes = [&](const char* function) {
        return item(list, "publishCategory", function)->functionPaneDescriptionsContainer()->functionPaneDescriptions().front()->localFunctionPaneAttributes();
    };
    EXPECT_EQ(attributes("HardDiskWebsite").value(u"followUpPaneClassName"_s).toString(), QStringLiteral("HardDiskWebSitePane"));
    EXPECT_EQ(attributes("BurnWebsite").value(u"followUpPaneClassName"_s).toString(), QStringLiteral("BurnWebSitePane"));
    EXPECT_TRUE(attributes("GNRWebsite").isEmpty());
    EXPECT_TRUE(attributes("MobileMeWebsite").value(u"iconForPathPane"_s).canConvert<QImage>());
    EXPECT_EQ(item(list, "editCategory", "EditPersons")->functionPaneDescriptionsContainer()->functionPaneDescriptions().front()
                  ->localFunctionPaneAttributes().value(u"followUpPaneClassName"_s).toString(),
              QStringLiteral("EditPersonPane"));
}

// Share of pixels whose channels differ by more than 48 of 255: antialiasing may move, shapes may not.
double differingShare(const QImage& a, const QImage& b)
{
    // Images of different size count as wholly different, which fails any threshold and keeps the
    // loop from reading rows that the other image does not have.
    if (a.size() != b.size())
        return 1.0;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Reading a row as QRgb needs 32 bits per pixel, which is why both images are brought to
        // ARGB32 before the call. Alpha is not compared. A channel of 100 against 148 still counts
        // as equal, against 149 as different.
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(qRed(pa[x]) - qRed(pb[x])) > 48 || std::abs(qGreen(pa[x]) - qGreen(pb[x])) > 48
                || std::abs(qBlue(pa[x]) - qBlue(pb[x])) > 48)
                ++differing;
    }
    // The images must not be empty, since the count is divided by the number of pixels. With 400 x
    // 1280 pixels, the limit of 0.01 used below lets fewer than 5120 of them differ.
    return double(differing) / double(a.width() * a.height());
}

QImage render(QWidget* widget)
{
    // Drawn at twice the size with a matching pixel ratio, so the result does not depend on the
    // screen. Pixel positions in the returned image are device pixels: a list 640 high gives 1280
    // rows.
    QImage shot(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(2);
    // Anything the widget leaves unpainted shows as black instead of uninitialised memory, so two
    // runs can be compared.
    shot.fill(Qt::black);
    QPainter painter(&shot);
    widget->render(&painter);
    painter.end();
    return shot.convertToFormat(QImage::Format_ARGB32);
}

TEST_F(FunctionsListTest, LooksAsStoredInEachColourMode)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Both keys live in the shared defaults, so their values are kept here and put back at the end
    // of the test. An invalid variant records that a key was not set.
    const QVariant savedMode = defaults.objectForKey(u"mainWindowFunctionsListColorMode"_s);
    const QVariant savedHeader = defaults.objectForKey(u"paneTabHeaderColor"_s);
    VTColorsHelper::setPlattformColor(QColor(96, 128, 176), u"paneTabHeaderColor"_s);
    CommonColorsHelper::resetColorCache();
    MyDocument* document = newDocument();
    ManagedObjectContext* context = document->managedObjectContext();
    for (int i = 0; i < 3; ++i)
        context->insertNewObjectForEntityForName(u"Person"_s); // the persons row shows a count pill
    context->processPendingChanges();
    MainWindowFunctionsList* list = document->functionsList();
    // The chosen row puts the selection into the stored pictures too. The height is fixed because
    // a shot of another size would count as completely different from its golden image.
    list->setSelectedItem(item(list, "editCategory", "EditFamilies"));
    list->resize(list->width(), 640);
    settle();
    QTest::qWait(300); // the first counts arrive after the list is shown
    settle();

    const QString artifacts = TestSupport::sourceDir() + u"/test-artifacts"_s;
    QDir().mkpath(artifacts);
    QList<QImage> shots;
    for (int mode = 0; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        defaults.setInteger(mode, u"mainWindowFunctionsListColorMode"_s);
        settle();
        const QImage shot = render(list);
        shots.append(shot);
        const QString name = u"functions-list-mode%1.png"_s.arg(mode);
        shot.save(artifacts + u'/' + name);
        const QString goldenPath = TestSupport::sourceDir() + u"/app/shell/tests/golden/"_s + name;
        // With the variable set, the shot becomes the new golden image and is then read back and
        // compared with itself, so such a run accepts the current drawing. Otherwise a golden
        // image that cannot be loaded ends the test.
        if (qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDEN"))
            shot.save(goldenPath);
        QImage golden(goldenPath);
        ASSERT_FALSE(golden.isNull()) << goldenPath.toStdString();
        EXPECT_LT(differingShare(shot, golden.convertToFormat(QImage::Format_ARGB32)), 0.01) << name.toStdString();
    }
    // Every mode has its own colours below the rows.
    const QPoint below(shots[0].width() / 2, shots[0].height() - 20);
    QSet<QRgb> backgrounds;
    for (const QImage& shot : shots)
        backgrounds.insert(shot.pixel(below));
    // A set drops equal colours, so five entries mean that no two of the modes 0 to 4 share a
    // background at this point.
    EXPECT_EQ(backgrounds.size(), 5);

    // Mode 2 follows the header colour at once.
    defaults.setInteger(2, u"mainWindowFunctionsListColorMode"_s);
    settle();
    VTColorsHelper::setPlattformColor(QColor(176, 64, 48), u"paneTabHeaderColor"_s);
    settle();
    const QColor repainted = render(list).pixelColor(below);
    // Only the tendency is checked, as the list may blend the header colour. The new header has
    // 176 red against 48 blue, a difference of 128; the earlier one had 96 against 176, which is
    // -80 and must still show in the shot taken before.
    EXPECT_GT(repainted.red() - repainted.blue(), 40);
    EXPECT_LT(shots[2].pixelColor(below).red() - shots[2].pixelColor(below).blue(), 0);

    // A missing header colour draws like the standard one, not black.
    VTColorsHelper::setPlattformColor(QColor::fromRgbF(0.7f, 0.81f, 0.985f), u"paneTabHeaderColor"_s);
    settle();
    const QColor standard = render(list).pixelColor(below);
    // The key is removed directly in the defaults and not through the colour helper, so the cached
    // colour has to be dropped by hand. Going to mode 1 and back to 2 then gives the list a real
    // change of mode to redraw for.
    defaults.removeObjectForKey(u"paneTabHeaderColor"_s);
    CommonColorsHelper::resetColorCache();
    defaults.setInteger(1, u"mainWindowFunctionsListColorMode"_s);
    settle();
    defaults.setInteger(2, u"mainWindowFunctionsListColorMode"_s);
    settle();
    EXPECT_EQ(render(list).pixelColor(below), standard);

    for (const auto& [key, saved] : {std::pair{u"mainWindowFunctionsListColorMode"_s, savedMode},
                                     std::pair{u"paneTabHeaderColor"_s, savedHeader}}) {
        // A key that was unset before is removed again rather than stored as an empty value,
        // because a missing colour and a stored one are different cases for the list.
        if (saved.isValid())
            defaults.setObject(saved, key);
        else
            defaults.removeObjectForKey(key);
    }
    CommonColorsHelper::resetColorCache();
}

TEST_F(FunctionsListTest, ColoursPerMode)
{
    const QColor blue = QColor::fromRgbF(0, 0, 1);
    const QColor header = QColor::fromRgbF(0.2f, 0.4f, 0.6f);
    const auto [start0, end0] = MainWindowFunctionsListCategory::listColors(0, blue, header);
    // For pure blue, red shows how far a colour is mixed with white: 0.95 at the start is a faint
    // tint, 0.7 at the end a stronger one, while blue stays at 1.
    EXPECT_NEAR(start0.redF(), 0.95, 0.01);
    EXPECT_NEAR(start0.blueF(), 1.0, 0.01);
    EXPECT_NEAR(end0.redF(), 0.7, 0.01);
    const auto [start2, end2] = MainWindowFunctionsListCategory::listColors(2, blue, header);
    EXPECT_EQ(end2, header);
    // In mode 2 the gradient ends in the header colour itself and starts with 0.3 of it on 0.7 of
    // white: a red of 0.2 becomes 0.06 + 0.7 = 0.76.
    EXPECT_NEAR(start2.redF(), 0.2 * 0.3 + 0.7, 0.01);
    const auto [start1, end1] = MainWindowFunctionsListCategory::listColors(1, blue, header);
    // Mode 1 has no gradient, so both ends are the same colour. A mode outside the known ones,
    // such as 7, gives invalid colours instead of falling back to another mode.
    EXPECT_EQ(start1, end1);
    EXPECT_FALSE(MainWindowFunctionsListCategory::listColors(7, blue, header).first.isValid());
}

TEST_F(FunctionsListTest, SelectionByMouseIsSavedAndRestoredPerDatabase)
{
    MyDocument* first = newDocument();
    MainWindowFunctionsList* list = first->functionsList();
    // A new database starts in the edit category with nothing chosen, and with no persons the start-here text shows.
    EXPECT_EQ(list->selectedCategory(), category(list, "editCategory"));
    EXPECT_EQ(list->selectedItem(), nullptr);
    EXPECT_FALSE(list->textForStartAdvisorArrow().isEmpty());
    EXPECT_EQ(first->pathPaneContainerController()->pathPaneBackgroundView()->delegate(), list->backgroundViewDelegate());

    MainWindowFunctionsListItem* persons = item(list, "editCategory", "EditPersons");
    ASSERT_TRUE(persons->hasLayer());
    // One press has to move four things together: the list's selected item, the container shown by
    // the path pane, the selection layer over the row and the saved key. The key begins with the
    // database identifier, which keeps the choices of several databases apart.
    click(list, pointOver(list, persons->layer().get()));
    EXPECT_EQ(list->selectedItem(), persons);
    EXPECT_EQ(first->pathPaneContainerController()->functionPaneDescriptionContainer(), persons->functionPaneDescriptionsContainer());
    ASSERT_NE(list->currentSelectionLayer(), nullptr);
    EXPECT_EQ(list->currentSelectionLayer()->frame(), persons->layer()->frame());
    const QString key = QStringLiteral("%1_selectedItem").arg(first->databaseIdentifier());
    EXPECT_EQ(defaults().stringForKey(key), QStringLiteral("EditPersons"));

    // Pressing the chosen row again writes and rebuilds nothing.
    int writes = 0;
    const ObserverToken watch = defaults().observeKey(key, [&](const QVariant&) { ++writes; });
    // The container layer is remembered by its address; if it is still the same afterwards, the
    // rows were not rebuilt.
    auto* rows = list->currentContainerLayer();
    // The click helper is not used here because it settles at once. A pending update would have
    // run by then, and the check right after the press could not see it.
    QTest::mouseClick(list->window()->windowHandle(), Qt::LeftButton, {},
                      list->mapTo(list->window(), pointOver(list, persons->layer().get())));
    EXPECT_FALSE(list->hasPendingLayerUpdate());
    settle();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(list->currentContainerLayer(), rows);

    // Another category and back: the item and its path as they were.
    auto extra = FunctionPaneDescription::create(QStringLiteral("SearchPane"), first->managedObjectContext());
    // Makes the path two panes long, so that coming back to the category can be told apart from
    // choosing the row afresh.
    persons->functionPaneDescriptionsContainer()->addFunctionPaneDescription(extra, true);
    click(list, pointOver(list, category(list, "viewCategory")->categoryLayer().get()));
    EXPECT_EQ(list->selectedCategory(), category(list, "viewCategory"));
    // The selected item belongs to the category on show. The view category has none yet, while the
    // edit category keeps its own and brings it back when it is pressed again.
    EXPECT_EQ(list->selectedItem(), nullptr);
    EXPECT_TRUE(list->textForStartAdvisorArrow().isEmpty());
    EXPECT_TRUE(category(list, "viewCategory")->isSelected());
    EXPECT_FALSE(category(list, "editCategory")->isSelected());
    click(list, pointOver(list, category(list, "editCategory")->categoryLayer().get()));
    EXPECT_EQ(list->selectedItem(), persons);
    ASSERT_EQ(first->pathPaneContainerController()->functionPaneDescriptionContainer()->functionPaneDescriptions().size(), 2);

    // A double click cuts the path back to its root.
    doubleClick(list, pointOver(list, persons->layer().get()));
    EXPECT_EQ(persons->functionPaneDescriptionsContainer()->functionPaneDescriptions().size(), 1);

    // A second database keeps its own choice.
    MyDocument* second = newDocument();
    // The second list is set through its setters, not the mouse, and these save as well. The first
    // database's key must still name EditPersons afterwards.
    second->functionsList()->setSelectedCategory(category(second->functionsList(), "reportsCategory"));
    second->functionsList()->setSelectedItem(item(second->functionsList(), "reportsCategory", "PersonReport"));
    settle();
    const QString secondID = second->databaseIdentifier();
    const QString firstID = first->databaseIdentifier();
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("%1_selectedItem").arg(firstID)), QStringLiteral("EditPersons"));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("%1_selectedCategory").arg(secondID)), QStringLiteral("reportsCategory"));

    // Pressing below the rows clears the choice and its key; the category then remembers none.
    click(list, QPoint(100, list->height() - 3));
    EXPECT_EQ(list->selectedItem(), nullptr);
    EXPECT_EQ(list->currentSelectionLayer(), nullptr);
    EXPECT_FALSE(defaults().objectForKey(key).isValid());
    EXPECT_EQ(first->pathPaneContainerController()->functionPaneDescriptionContainer(), nullptr);
    // Pressing this category brought the persons row back earlier. Now it must not, which shows
    // that the category's own memory was cleared and not just the list's current choice.
    click(list, pointOver(list, category(list, "editCategory")->categoryLayer().get()));
    EXPECT_EQ(list->selectedItem(), nullptr);
}

TEST_F(FunctionsListTest, RestoringFallsBackToTheFirstCategory)
{
    MyDocument* document = newDocument();
    MainWindowFunctionsList* list = document->functionsList();
    const QString id = document->databaseIdentifier();
    const struct {
        const char* category;
        const char* item;
        const char* expectedCategory;
        const char* expectedItem;
    } cases[] = {
        {"viewCategory", "AncestorDiagram", "viewCategory", "AncestorDiagram"},
        {"viewCategory", "", "viewCategory", nullptr},
        {"viewCategory", "NoSuchFunction", "viewCategory", nullptr},
        {"noSuchCategory", "Search", "editCategory", nullptr},
    };
    // An unknown item leaves its category selected with nothing chosen. An unknown category leads
    // to the first one and drops the item too: Search stays unchosen in the last case although the
    // edit category does contain it.
    for (const auto& c : cases) {
        // Starts each case from a category that none of them expects, with no item remembered in
        // the edit category, so that a result can only come from the restoring. The setters save
        // their values, so the keys under test are written after them.
        list->setSelectedItem(nullptr, category(list, "publishCategory"));
        category(list, "editCategory")->setSelectedItem(nullptr);
        defaults().setObject(QString::fromLatin1(c.category), QStringLiteral("%1_selectedCategory").arg(id));
        defaults().setObject(QString::fromLatin1(c.item), QStringLiteral("%1_selectedItem").arg(id));
        list->restoreSelectionFromPreferences();
        EXPECT_EQ(list->selectedCategory()->identifier(), QString::fromLatin1(c.expectedCategory)) << c.category << c.item;
        EXPECT_EQ(list->selectedItem() ? list->selectedItem()->functionIdentifier() : QString(),
                  c.expectedItem ? QString::fromLatin1(c.expectedItem) : QString()) << c.category << c.item;
    }
}

TEST_F(FunctionsListTest, DisablingAFunctionClearsEveryWindow)
{
    MyDocument* first = newDocument();
    MyDocument* second = newDocument();
    MainWindowFunctionsList* a = first->functionsList();
    MainWindowFunctionsList* b = second->functionsList();
    a->setSelectedItem(item(a, "editCategory", "FamilySearchIntegration"));
    // The second window has a different function chosen than the one about to be disabled, and its
    // selection is expected to be cleared all the same.
    b->setSelectedItem(item(b, "editCategory", "Search"));
    settle();
    ASSERT_TRUE(item(a, "editCategory", "FamilySearchIntegration")->layer()->superlayer());

    MainWindowFunctionsList::setIsFunctionEnabled(false, QStringLiteral("FamilySearchIntegration"));
    settle();
    EXPECT_TRUE(MainWindowFunctionsList::isFunctionWithIdentifierDisabled(QStringLiteral("FamilySearchIntegration")));
    for (MainWindowFunctionsList* list : {a, b}) {
        EXPECT_EQ(list->selectedItem(), nullptr);
        EXPECT_EQ(list->pathPaneContainerController()->functionPaneDescriptionContainer(), nullptr);
        // Disabling takes the row out of the layer tree but keeps the item and its layer, so
        // enabling can put the row back.
        EXPECT_EQ(item(list, "editCategory", "FamilySearchIntegration")->layer()->superlayer(), nullptr);
    }
    // The rows after it close up.
    MainWindowFunctionsListItem* search = item(b, "editCategory", "Search");
    const qreal searchTop = search->layer()->frame().top();

    MainWindowFunctionsList::setIsFunctionEnabled(true, QStringLiteral("FamilySearchIntegration"));
    settle();
    EXPECT_FALSE(MainWindowFunctionsList::isFunctionWithIdentifierDisabled(QStringLiteral("FamilySearchIntegration")));
    EXPECT_NE(item(b, "editCategory", "FamilySearchIntegration")->layer()->superlayer(), nullptr);
    // Layers are y up, so a row that moves down gets a smaller y. The returning row is 42 high and
    // stands above Search: a top of 242 would become 200.
    EXPECT_EQ(search->layer()->frame().top(), searchTop - 42);
    // Enabling brings back the row but not the selection that disabling cleared. An empty
    // identifier, asked for next, counts as enabled.
    EXPECT_EQ(b->selectedItem(), nullptr);
    EXPECT_FALSE(MainWindowFunctionsList::isFunctionWithIdentifierDisabled(QString()));
}

TEST_F(FunctionsListTest, CountsFollowTheChanges)
{
    MyDocument* document = newDocument();
    MainWindowFunctionsList* list = document->functionsList();
    ManagedObjectContext* context = document->managedObjectContext();
    MainWindowFunctionsListItem* persons = item(list, "editCategory", "EditPersons");
    MainWindowFunctionsListItem* families = item(list, "editCategory", "EditFamilies");
    MainWindowFunctionsListItem* media = item(list, "editCategory", "MediaBrowser");
    ASSERT_EQ(persons->countDisplayNumber(), 0);
    ASSERT_FALSE(list->textForStartAdvisorArrow().isEmpty());

    // Three persons in one change: +3 and one green flash.
    AnimationClock::setAnimationsFinishInstantly(false);
    QList<ManagedObject*> children;
    for (int i = 0; i < 3; ++i)
        children.append(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
    ManagedObject* family = context->insertNewObjectForEntityForName(QStringLiteral("Family"));
    // The inserted objects reach the counts when the pending changes are processed, so three
    // persons arrive as a single step from 0 to 3 and cause one flash.
    context->processPendingChanges();
    EXPECT_EQ(persons->countDisplayNumber(), 3);
    EXPECT_EQ(families->countDisplayNumber(), 1);
    MainWindowFunctionsListItemCountLayer* pill = persons->layer()->countTextLayer();
    EXPECT_EQ(pill->animationKeys(), QStringList{QStringLiteral("color")});
    EXPECT_TRUE(list->textForStartAdvisorArrow().isEmpty());

    // The flash's other half blurs the number out and back, 0.75 seconds each way.
    AnimationClock::setUsesManualTime(true);
    AnimationClock::setManualTime(100);
    persons->layer()->animateDisplayNumber(true);
    // Draws the pill by itself, with two pixels to spare in each direction. Comparing such images
    // shows that the blur reaches the drawing and is not just a number on the layer.
    const auto pillImage = [pill] {
        QImage image(pill->bounds().size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        pill->drawInContext(&painter);
        return image;
    };
    EXPECT_EQ(pill->blurRadius(), 0);
    AnimationClock::setManualTime(100.375);
    EXPECT_GT(pill->blurRadius(), 0);
    EXPECT_LT(pill->blurRadius(), 5);
    AnimationClock::setManualTime(100.75);
    EXPECT_NEAR(pill->blurRadius(), 5, 0.01);
    const QImage blurred = pillImage();
    AnimationClock::setManualTime(101.6);
    EXPECT_EQ(pill->blurRadius(), 0);
    EXPECT_NE(pillImage(), blurred);
    AnimationClock::setUsesManualTime(false);

    // A family with child relations goes: only the family count changes.
    for (ManagedObject* child : children) {
        // ChildRelation is not among the entities counted for the list. Deleting a family that has
        // three of them must lower the family count alone and leave the persons at 3.
        ManagedObject* relation = context->insertNewObjectForEntityForName(QStringLiteral("ChildRelation"));
        relation->setValue(QVariant::fromValue(child), QStringLiteral("child"));
        relation->setValue(QVariant::fromValue(family), QStringLiteral("family"));
    }
    context->processPendingChanges();
    context->deleteObject(family);
    context->processPendingChanges();
    EXPECT_EQ(families->countDisplayNumber(), 0);
    EXPECT_EQ(persons->countDisplayNumber(), 3);

    // Every kind of media counts under "BaseMedia".
    context->insertNewObjectForEntityForName(QStringLiteral("MediaPicture"));
    context->processPendingChanges();
    EXPECT_EQ(media->countDisplayNumber(), 1);

    // Thousands are grouped as the locale writes them; the pill widens with its text.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(MainWindowFunctionsListItemLayer::formattedCount(12345), QStringLiteral("12.345"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(MainWindowFunctionsListItemLayer::formattedCount(12345), QStringLiteral("12,345"));
    QLocale::setDefault(saved);
    const qreal narrow = pill->frame().width();
    persons->setNewCountDisplayNumber(12345, false);
    QTest::qWait(600); // the text changes halfway into the flash
    // The wider text only marks the layout as due; the frame has to be brought up to date before
    // it is compared with the width it had for a one-digit count.
    persons->layer()->layoutIfNeeded();
    EXPECT_GT(pill->frame().width(), narrow);
    EXPECT_TRUE(item(list, "editCategory", "Search")->layer()->countTextLayer()->isHidden());
}

TEST_F(FunctionsListTest, TheSelectedCategoryDimsWhileAnotherWindowIsActive)
{
    MyDocument* document = newDocument();
    MainWindowFunctionsList* list = document->functionsList();
    QWidget* window = list->window();
    window->show();
    window->activateWindow();
    // The opacity says something only once the window is really active, so a window that never
    // gets there ends the test instead of giving a misleading result.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    settle();
    MainWindowFunctionsListCategory* selected = list->selectedCategory();
    ASSERT_NE(selected, nullptr);
    // The same layer is read in all three states, so the check is about its opacity changing and
    // not about a layer being replaced.
    Layer* backdrop = selected->categoryLayer()->selectionLayer();
    EXPECT_EQ(backdrop->opacity(), 1.0);

    QWidget other;
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, TestSupport::HangGuardMs));
    settle();
    EXPECT_EQ(backdrop->opacity(), 0.5);

    // Activating the first window again must undo the dimming, so the change has to work in both
    // directions.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, TestSupport::HangGuardMs));
    settle();
    EXPECT_EQ(backdrop->opacity(), 1.0);
}

TEST_F(FunctionsListTest, FamilySearchBubble)
{
    MyDocument* document = newDocument();
    // The cast fails if the list made an ordinary item for this function, which would have neither
    // the status image nor the layer checked below.
    auto* familySearch = dynamic_cast<FamilySearchMainWindowFunctionsListItem*>(
        item(document->functionsList(), "editCategory", "FamilySearchIntegration"));
    ASSERT_NE(familySearch, nullptr);
    EXPECT_EQ(familySearch->statusImageName(), QStringLiteral("FamilySearchStatus_RedBubble.png"));
    Layer* right = familySearch->layer()->customLayerAtRightSide();
    ASSERT_NE(right, nullptr);
    familySearch->layer()->layoutIfNeeded();
    // The bubble's layer takes the full row height of 42 and leaves 2 points free at the right: in
    // a row 200 wide it runs from 160 to 198. The frame is set by the layout, hence the call
    // before it, and the count pill is hidden beside it.
    EXPECT_EQ(right->frame(), QRectF(familySearch->layer()->bounds().width() - 40, 0, 38, 42));
    EXPECT_TRUE(familySearch->layer()->countTextLayer()->isHidden());
}

} // namespace

#include "FunctionsListTest.moc"
