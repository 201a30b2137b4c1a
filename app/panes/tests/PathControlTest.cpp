/*
 * Drives a path bar from outside, through its buttons, mouse events and element frames, and
 * compares pictures of layers with expected pixels. Helpers build a container of pane descriptions
 * whose titles and validity come from plain attributes. That container is the state shared by test
 * and bar: clicks, history steps and record steps change it, and the tests then read the bar's
 * elements back. The fixture puts the shared animation clock on manual time. The drawing tests at
 * the end stand outside the fixture and set up what they need themselves.
 */
#include "PanesTestSupport.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "layers/Transaction.h"
#include "model/BaseObject.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "panes/BadgeLayers.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/BubbleLayer.h"
#include "panes/ButtonLayer.h"
#include "panes/CALayerBar.h"
#include "panes/PathControl.h"

#include <QDir>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Titles come from the description: "name", and the pane is valid while "valid" is not false.
class PathTestPane : public BaseFunctionPaneController
{
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    static QString displayNameWithDescription(const FunctionPaneDescription* d)
    {
        return d->localFunctionPaneAttributes().value(QStringLiteral("name")).toString();
    }
    // A missing "valid" attribute counts as true, so entries start out valid until a test writes
    // false.
    static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* d)
    {
        return d->localFunctionPaneAttributes().value(QStringLiteral("valid"), true).toBool();
    }
};

FunctionPaneDescriptionPtr entry(const QString& name)
{
    auto d = FunctionPaneDescription::create(QStringLiteral("PathTestPane"), nullptr);
    d->localFunctionPaneAttributes().insert(QStringLiteral("name"), name);
    return d;
}

// Builds the path root first, then adds the others in list order. The list must not be empty,
// because first() needs an element. Adding with false leaves the container's history as it was.
std::shared_ptr<FunctionPaneDescriptionsContainer> pathOf(const QStringList& names)
{
    auto container = FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(entry(names.first()));
    for (qsizetype i = 1; i < names.size(); ++i)
        container->addFunctionPaneDescription(entry(names.at(i)), false);
    return container;
}

QStringList titles(const PathControl& bar)
{
    QStringList list;
    for (const auto& element : bar.elements())
        list << element->title();
    return list;
}

// A point inside an element, in the bar's widget coordinates (y down).
QPoint pointIn(const PathControl& bar, const PathControlElementLayer* element)
{
    // The frame is relative to the row, so the row's own x is added. Twelve points in is past the
    // 11 an element shares with its predecessor. For a root at x 8 in a row at 62 the point is 82.
    const QRectF f = element->frame();
    const qreal x = bar.pathElementsContainerLayer()->frame().x() + f.x() + 12;
    return QPoint(int(x), bar.height() / 2);
}

// With manual time the clock stands still until a test calls advanceTime(). The setting is shared
// by the whole program, so TearDown turns it off for tests outside this fixture.
class PathControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // PathTestPane has no Q_OBJECT macro, so Qt's meta object can't supply its name and it is
        // passed here. It must be the same text as in entry().
        FunctionPaneClass::registerClass<PathTestPane>(QStringLiteral("PathTestPane"));
        AnimationClock::setUsesManualTime(true);
    }
    void TearDown() override { AnimationClock::setUsesManualTime(false); }
};

} // namespace

TEST_F(PathControlTest, ButtonsFollowThePathAndElementsMeasureThemselves)
{
    PathControl bar;
    bar.resize(400, 24);
    bar.show();
    // Without a container: no element, every button disabled.
    EXPECT_TRUE(bar.elements().empty());
    for (ButtonLayer* b : {bar.closeButton(), bar.deferButton(), bar.historyBackButton(), bar.historyForwardButton()})
        EXPECT_FALSE(b->enabled());
    // The row starts at 62 and leaves 54 points free at the right, which gives 284 points in a bar
    // 400 wide. The forward button ends at 34 + 26 = 60, two points before the row.
    EXPECT_EQ(bar.pathElementsContainerLayer()->frame(), QRectF(62, 0, 400 - 62 - 54, 24));
    EXPECT_EQ(bar.closeButton()->frame(), QRectF(400 - 26, 4, 16, 16));
    EXPECT_EQ(bar.historyForwardButton()->frame(), QRectF(34, 0, 26, 24));

    // A path of one entry: close disabled, defer enabled.
    bar.setFunctionPaneDescriptionsContainer(pathOf({QStringLiteral("Persons")}));
    ASSERT_EQ(bar.elements().size(), 1u);
    EXPECT_FALSE(bar.closeButton()->enabled());
    EXPECT_TRUE(bar.deferButton()->enabled());

    // Widths: title (truncated) + 4, arrows, + 8; the first element has no notch.
    bar.setFunctionPaneDescriptionsContainer(pathOf({QStringLiteral("Persons"), QStringLiteral("Anna Berg")}));
    // The expected widths are measured here again, so they hold only while the elements use the
    // default font at 11 pixels.
    const QFontMetricsF metrics(QFont([] { QFont f; f.setPixelSize(11); return f; }()));
    const auto& e = bar.elements();
    // The advance is cut to a whole number before the fixed parts are added. A title measuring
    // 47.6 gives 47 + 4 + 10 + 8 = 69 as first element, and 79 further along, where the notch adds
    // 10.
    EXPECT_EQ(e[0]->requiredWidth(), int(metrics.horizontalAdvance(QStringLiteral("Persons"))) + 4 + 10 + 8);
    EXPECT_EQ(e[1]->requiredWidth(), int(metrics.horizontalAdvance(QStringLiteral("Anna Berg"))) + 4 + 10 + 10 + 8);
    EXPECT_EQ(e[1]->requiredVisibleWidth(), e[1]->requiredWidth() - 11);
    // Each element starts 11 points before the end of the previous one's box.
    EXPECT_EQ(e[1]->frame().x(), e[0]->frame().x() + e[0]->requiredVisibleWidth());
    EXPECT_EQ(e[0]->frame(), QRectF(8, 3, e[0]->requiredWidth(), 18));
    EXPECT_TRUE(bar.closeButton()->enabled());
    EXPECT_FALSE(bar.historyBackButton()->enabled());

    // A very long name is cut: every element keeps its place in a bar of ordinary width.
    bar.resize(700, 24);
    // Longer than the title limit, so the width is MaximumTitleWidth plus 32 for the fixed parts.
    // The row is 700 - 62 - 54 = 584 points wide and must hold all three elements.
    const QString longName = QStringLiteral("Maria Josepha Theresia Walburga Antonia Franziska von Hohenberg-Lichtenstein zu Wald");
    bar.setFunctionPaneDescriptionsContainer(pathOf({QStringLiteral("Persons"), longName, QStringLiteral("Birth")}));
    ASSERT_EQ(bar.elements().size(), 3u);
    EXPECT_EQ(bar.elements()[1]->requiredWidth(), PathControlElementLayer::MaximumTitleWidth + 4 + 10 + 10 + 8);
    EXPECT_LE(bar.totalWidthRequiredForAllElements(), int(bar.pathElementsContainerLayer()->bounds().width()));
    EXPECT_GE(bar.elements()[0]->frame().x(), 0.0);
    EXPECT_EQ(titles(bar).at(1), longName); // the whole name stays the element's title
    bar.resize(400, 24);
    bar.setFunctionPaneDescriptionsContainer(pathOf({QStringLiteral("Persons"), QStringLiteral("Anna Berg")}));

    // An entry whose pane is no longer valid keeps its title.
    bar.functionPaneDescriptionsContainer()->lastFunctionPaneDescription()->localFunctionPaneAttributes().insert(
        QStringLiteral("valid"), false);
    // The name changes together with the validity, so a title read again from the description
    // would be "Gone". The old title shows that the bar kept the text it had.
    bar.functionPaneDescriptionsContainer()->lastFunctionPaneDescription()->localFunctionPaneAttributes().insert(
        QStringLiteral("name"), QStringLiteral("Gone"));
    bar.update();
    EXPECT_EQ(titles(bar), (QStringList{QStringLiteral("Persons"), QStringLiteral("Anna Berg")}));
}

// The events go through the widget while the container is checked directly. A press only marks an
// element; the path is cut on release, and not when the release falls outside.
TEST_F(PathControlTest, ClicksCutThePathBackAndReleasesOutsideOnlyClearThePress)
{
    PathControl bar;
    bar.resize(500, 24);
    bar.show();
    auto container = pathOf({QStringLiteral("Persons"), QStringLiteral("Anna"), QStringLiteral("Events")});
    bar.setFunctionPaneDescriptionsContainer(container);
    const auto historyBefore = container->functionPaneDescriptionsHistory().size();

    // The last element: nothing changes.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pointIn(bar, bar.elements()[2].get()));
    EXPECT_EQ(container->functionPaneDescriptions().size(), 3);
    EXPECT_EQ(bar.currentlyClickedLayer(), nullptr);

    // Pressed on the root, released outside it: the path stays, the pressed look goes.
    QTest::mousePress(&bar, Qt::LeftButton, {}, pointIn(bar, bar.elements()[0].get()));
    EXPECT_EQ(bar.currentlyClickedLayer(), bar.elements()[0].get());
    // The row ends at 500 - 54 = 446, so x 490 hits no element.
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(490, 12));
    EXPECT_EQ(container->functionPaneDescriptions().size(), 3);
    EXPECT_EQ(bar.currentlyClickedLayer(), nullptr);

    // A click on the root keeps only the root, with one snapshot.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, pointIn(bar, bar.elements()[0].get()));
    // Cutting three entries down to the root adds one snapshot, not one for each entry removed.
    // That is why a single step back below restores all three titles.
    EXPECT_EQ(container->functionPaneDescriptions().size(), 1);
    EXPECT_EQ(container->functionPaneDescriptionsHistory().size(), historyBefore + 1);
    EXPECT_EQ(titles(bar), QStringList{QStringLiteral("Persons")});
    EXPECT_TRUE(bar.historyBackButton()->enabled());

    // History and close through the buttons' own actions.
    bar.historyBackButton()->callActionOnTarget();
    EXPECT_EQ(titles(bar), (QStringList{QStringLiteral("Persons"), QStringLiteral("Anna"), QStringLiteral("Events")}));
    EXPECT_TRUE(bar.historyForwardButton()->enabled());
}

TEST_F(PathControlTest, OnlyAppendedElementsAnimateAndLongPathsShiftLeft)
{
    PathControl bar;
    bar.resize(400, 24);
    bar.show();
    auto container = pathOf({QStringLiteral("Persons"), QStringLiteral("Anna")});
    bar.setFunctionPaneDescriptionsContainer(container);
    // A container handed in replaces every element without animation.
    for (const auto& element : bar.elements())
        EXPECT_TRUE(element->animationKeys().isEmpty());
    // The address is remembered because a rebuilt element would show the same title and could not
    // be told apart by it.
    const PathControlElementLayer* kept = bar.elements()[1].get();

    // The bar follows the container it was given, so adding to the container is enough to make the
    // third element appear.
    container->addFunctionPaneDescription(entry(QStringLiteral("Birth")), true);
    ASSERT_EQ(bar.elements().size(), 3u);
    EXPECT_EQ(bar.elements()[1].get(), kept);
    EXPECT_TRUE(bar.elements()[1]->animationKeys().isEmpty());
    EXPECT_TRUE(bar.elements()[2]->animationKeys().contains(QStringLiteral("positionAnimation")));
    EXPECT_TRUE(bar.elements()[2]->animationKeys().contains(QStringLiteral("opacityAnimation")));
    AnimationClock::advanceTime(0.35);
    // position() already holds the end value, while presentation() gives the value at the clock's
    // present time. The new element must still be left of its place, by less than 100 points.
    const QPointF halfway = bar.elements()[2]->presentation().position;
    EXPECT_LT(halfway.x(), bar.elements()[2]->position().x());
    EXPECT_GT(halfway.x(), bar.elements()[2]->position().x() - 100);

    // Too many entries for the row: the last arrow's tip ends 3 points before the row's end.
    for (int i = 0; i < 8; ++i)
        container->addFunctionPaneDescription(entry(QStringLiteral("A long entry title %1").arg(i)), false);
    // The row is 400 - 62 - 54 = 284 points wide, so the last of the eleven elements must end at
    // 281. What does not fit is pushed out at the left, which gives the root a negative x.
    const qreal rowWidth = bar.pathElementsContainerLayer()->bounds().width();
    EXPECT_EQ(bar.elements().back()->frame().right(), rowWidth - 3);
    EXPECT_LT(bar.elements().front()->frame().x(), 0);
    // A wider window arranges again at once.
    bar.resize(3000, 24);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.elements().front()->frame().x(), 8);
    EXPECT_TRUE(bar.elements().front()->animationKeys().isEmpty());
}

// The records stand as Ann, Bert, Cora at 0, 1 and 2, and the path shows Cora. Next from 2 wraps
// to 0, and previous from 0 wraps to 2, so one step each way crosses the end of the list in both
// directions.
TEST_F(PathControlTest, SteppingThroughARecordListWrapsAround)
{
    // Declared first and so destroyed last, because the package and the temporary root live below
    // this folder.
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    auto package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(dir.filePath(QStringLiteral("path.gnrpkg"))));
    ASSERT_FALSE(package->open());
    QVariantList records;
    for (const char* name : {"Ann", "Bert", "Cora"}) {
        auto* p = dynamic_cast<Person*>(package->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person")));
        ASSERT_NE(p, nullptr);
        p->setFirstName(QString::fromLatin1(name));
        records << p->variant();
    }
    // Turns a record into a path entry when the bar steps to it. The provider is set for
    // BaseObject as a whole, not for this package, so it is cleared at the end.
    BaseObject::setFunctionPaneDescriptionProvider([](const BaseObject* o) {
        auto d = entry(o->value(QStringLiteral("firstName")).toString());
        d->localFunctionPaneAttributes().insert(QStringLiteral("record"), o->variant());
        return FunctionPaneDescription::toVariant(d);
    });

    auto last = entry(QStringLiteral("Cora"));
    // The description carries the list and both neighbours: for Cora at index 2 these are Ann, by
    // wrapping, and Bert. The root has none of these attributes and gets no step button.
    last->localFunctionPaneAttributes().insert(QStringLiteral("forwardBackwardObjectsArray"), records);
    last->localFunctionPaneAttributes().insert(QStringLiteral("nextObject"), records[0]);
    last->localFunctionPaneAttributes().insert(QStringLiteral("previousObject"), records[1]);
    auto container = pathOf({QStringLiteral("Persons")});
    container->addFunctionPaneDescription(last, false);
    PathControl bar;
    bar.resize(500, 24);
    bar.show();
    bar.setFunctionPaneDescriptionsContainer(container);
    ASSERT_NE(bar.elements().back()->nextButtonLayer(), nullptr);
    EXPECT_EQ(bar.elements().front()->nextButtonLayer(), nullptr);

    // Past the last record comes the first; its neighbours wrap too.
    bar.elements().back()->nextButtonLayer()->callActionOnTarget();
    const auto shown = container->lastFunctionPaneDescription();
    EXPECT_EQ(shown->localFunctionPaneAttributes().value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
    EXPECT_EQ(ManagedObject::fromVariant(shown->localFunctionPaneAttributes().value(QStringLiteral("nextObject"))),
              ManagedObject::fromVariant(records[1]));
    EXPECT_EQ(ManagedObject::fromVariant(shown->localFunctionPaneAttributes().value(QStringLiteral("previousObject"))),
              ManagedObject::fromVariant(records[2]));
    // A step replaces the last entry; appending would make the path three long.
    EXPECT_EQ(container->functionPaneDescriptions().size(), 2);
    EXPECT_EQ(titles(bar).last(), QStringLiteral("Ann"));
    bar.elements().back()->backButtonLayer()->callActionOnTarget();
    EXPECT_EQ(titles(bar).last(), QStringLiteral("Cora"));

    // The bar lives until the end of the test, so it lets go of the container before the package
    // with the records is destroyed.
    BaseObject::setFunctionPaneDescriptionProvider({});
    bar.setFunctionPaneDescriptionsContainer(nullptr);
    container.reset();
    package.reset();
    Paths::setTemporaryRootForTesting({});
}

TEST(CALayerBarTest, StyleThreeDrawsTheLineAndTheShadowOnlyInAMainWindow)
{
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    CommonColorsHelper::resetColorCache();
    struct MainWindow : PathPaneContainerWindow
    {
        bool main = false;
        bool isDocumentMainWindow() const override { return main; }
    } window;
    auto* bar = new CALayerBar(&window);
    window.setCentralWidget(bar);
    window.resize(200, 30);
    window.show();
    bar->setStyle(3);
    // Changing the window's flag tells the layer nothing, so each shot asks for a new drawing
    // first. The image starts transparent and DrawChildren leaves out the widget's background, so
    // an alpha of 0 means nothing was painted there.
    const auto shot = [&] {
        bar->backgroundLayer()->setNeedsDisplay();
        QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    QImage plain = shot();
    const int bottom = plain.height() - 1;
    EXPECT_GT(qAlpha(plain.pixel(100, bottom)), 0);   // the separator along the bottom edge
    EXPECT_EQ(qAlpha(plain.pixel(2, bottom - 3)), 0); // no shadow outside a main window
    window.main = true;
    QImage main = shot();
    // The shadow fades inwards from the left edge: stronger at x 0 than at x 5, and gone in the
    // middle at x 100.
    EXPECT_GT(qAlpha(main.pixel(0, bottom - 2)), qAlpha(main.pixel(5, bottom - 2)));
    EXPECT_EQ(qAlpha(main.pixel(100, bottom - 3)), 0);

    // A style-2 bar follows the pane tab header colour at once.
    bar->setStyle(2);
    const QImage before = shot();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant header = defaults.objectForKey(QStringLiteral("paneTabHeaderColor"));
    defaults.setObject(defaults.objectForKey(QStringLiteral("womanColor")), QStringLiteral("paneTabHeaderColor"));
    // Rendered by hand and not through shot(), which would ask for a redraw itself and so hide a
    // bar that missed the colour change.
    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    bar->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NE(image, before);
    defaults.setObject(header, QStringLiteral("paneTabHeaderColor"));
    CommonColorsHelper::resetColorCache();
}

// Golden pictures of a path bar, a bubble and a badge at ratios 1 and 2.
TEST(LayerGoldens, PathBarBubbleAndBadge)
{
    FunctionPaneClass::registerClass<PathTestPane>(QStringLiteral("PathTestPane"));
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(false);
    CommonColorsHelper::resetColorCache();
    // The pictures must show the end state of each animation. The setting is shared, so it is
    // turned off again at the end.
    AnimationClock::setAnimationsFinishInstantly(true);
    const QString goldenFolder = QStringLiteral(GENORRA_SOURCE_DIR "/app/panes/tests/data/golden");
    const bool updateGoldens = qEnvironmentVariableIsSet("GENORRA_UPDATE_GOLDENS");

    PathControl bar;
    bar.resize(420, 24);
    bar.show();
    bar.setFunctionPaneDescriptionsContainer(pathOf({QStringLiteral("Persons"), QStringLiteral("Anna Berg"), QStringLiteral("Birth")}));

    BaseCALayerView host;
    host.resize(360, 220);
    host.show();
    auto bubble = BubbleLayer::layer();
    bubble->setMessageString(QStringLiteral("Anna Berg\n* 12 May 1900 in Uppsala"));
    bubble->openAtPoint(QPointF(180, 20), host.rootLayer());
    BaseCALayerView badgeHost;
    badgeHost.resize(340, 200);
    badgeHost.show();
    ErrorBadgeLayer::showErrorBadgeWithString(QStringLiteral("Not enough data for this chart."), badgeHost.rootLayer());
    Transaction::flush();

    const struct {
        QWidget* widget;
        const char* name;
    } shots[] = {{&bar, "path-bar"}, {&host, "bubble"}, {&badgeHost, "error-badge"}};
    for (const auto& s : shots) {
        for (const qreal dpr : {1.0, 2.0}) {
            // At ratio 2 the bar of 420 by 24 gets an image of 840 by 48 pixels, while the device
            // pixel ratio keeps the painting in widget units. The opaque grey gives translucent
            // layers a fixed colour to blend with.
            QImage image((QSizeF(s.widget->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(QColor(236, 236, 236));
            s.widget->render(&image);
            image = image.convertToFormat(QImage::Format_ARGB32);
            const QString name = QStringLiteral("%1-dpr%2.png").arg(QLatin1String(s.name)).arg(int(dpr));
            // Saved before the checks, so the picture is there to look at when a comparison fails.
            saveArtifact(image, name);
            if (updateGoldens) {
                QDir().mkpath(goldenFolder);
                image.save(goldenFolder + QLatin1Char('/') + name);
                continue;
            }
            const QImage golden = QImage(goldenFolder + QLatin1Char('/') + name).convertToFormat(QImage::Format_ARGB32);
            // A file that can't be read gives a null image, which stays null when converted. The
            // sizes must match because the loop reads both images at the same coordinates.
            ASSERT_FALSE(golden.isNull()) << "missing golden " << name.toStdString();
            ASSERT_EQ(golden.size(), image.size()) << name.toStdString();
            // Keeps the largest difference in one colour channel over all pixels, leaving out
            // alpha. Red 120 against 100 counts 20 and passes; 130 counts 30 and fails, even if it
            // is a single pixel.
            int worst = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb a = image.pixel(x, y), b = golden.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                      std::abs(qBlue(a) - qBlue(b))});
                }
            EXPECT_LE(worst, 24) << name.toStdString();
        }
    }
    AnimationClock::setAnimationsFinishInstantly(false);
}
