/*
 * Sets up and tears down the world the chart pane tests run in: a family database in a temporary
 * folder, fixed user defaults, one pretend screen and a shown window with a pane controller.
 * Registration happens once per test program, the rest once per test. A test fills the database
 * through the person and family helpers, opens a pane on it and may render the window to a
 * picture. The helpers rely on the package opened in SetUp, so they work only between SetUp and
 * TearDown.
 */
#include "ChartPanesTestSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"

#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Google Test runs a global environment's SetUp once, before the first test, so the registered
// classes exist by the time a fixture opens a pane by name.
class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The initializer runs during static initialization, before main starts the tests. Google Test
// takes ownership of the environment, which is why a plain new has no matching delete.
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

} // namespace

namespace ChartPanesTest {

void settle()
{
    // processEvents() does not deliver DeferredDelete events, so they are sent explicitly: once
    // for deletes already posted, and again below for those the processed events have posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void saveArtifact(const QImage& image, const QString& name)
{
    // Climbs from the program's folder to the first one that holds CMakeCache.txt; cdUp() returns
    // false at the file system root, which ends the search.
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    // A name with a folder ("working-day/…") is shared with other test programs' pictures.
    const QString path = dir.filePath(name.contains(QLatin1Char('/')) ? QStringLiteral("test-artifacts/%1.png").arg(name)
                                                                      : QStringLiteral("test-artifacts/chartpanes/%1.png").arg(name));
    // QImage::save does not create folders, so the target folder has to exist first.
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
}

std::shared_ptr<DiagramBoxObject> addBox(DiagramObjectsContainer& container, const QRectF& frame, const QColor& color)
{
    auto box = std::make_shared<DiagramBoxObject>();
    container.addDiagramObject(box);
    box->setFrame(frame);
    box->setBackgroundMode(0);
    box->setBackgroundColor(color);
    box->setBackgroundColorOpacity(1.0f);
    box->setBorderWidth(0);
    box->setCornerRadius(0);
    return box;
}

std::shared_ptr<DiagramObjectsContainer> rowOfBoxes(int count, const QSizeF& size)
{
    auto container = std::make_shared<DiagramObjectsContainer>();
    container->beginChanges();
    // With a size of 120 × 80 the boxes start at x = 0, 130 and 260 and get the hues 0, 47 and 94.
    // The modulo keeps the hue below 360: box 8 gets 376 % 360 = 16.
    for (int i = 0; i < count; ++i)
        addBox(*container, QRectF(QPointF(i * (size.width() + 10), 0), size), QColor::fromHsv((i * 47) % 360, 200, 220));
    container->endChanges();
    return container;
}

} // namespace ChartPanesTest

void ChartPaneFixture::SetUp()
{
    // Must come before the first ASSERT: a failed ASSERT leaves SetUp early, yet TearDown still
    // runs and puts this hook back.
    m_registeredEditorHook = BaseDiagramFunctionPaneController::diagramEditorHook();
    ASSERT_TRUE(m_dir.isValid());
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
    d.setInteger(0, QStringLiteral("databaseNameFormat"));
    d.setBool(true, QStringLiteral("alwaysSizeToFitCharts"));
    // Clears each pane's stored settings, with keys such as "FanDiagramPane_startAngle", so that a
    // value left by an earlier test cannot change the next one's layout.
    for (const char* pane : {"AncestorDiagramPane", "DescendantDiagramPane", "DoubleAncestorDiagramPane", "FanDiagramPane",
                             "GenogramDiagramPane", "HourglassDiagramPane", "TreeDiagramPane"}) {
        for (const char* key : {"openFunctionPaneNames", "availableFunctionPaneNames", "direction", "xSpacing", "ySpacing", "boxWidth",
                                "generations", "parentGenerations", "childGenerations", "onlyEvaluateBloodRelationships",
                                "showKinships", "showPartners", "showParentsInLaw", "mode", "startAngle", "elementHeight",
                                "elementHeightSpacing", "elementWidthSpacing", "diagramObjectConfigurationDictionaries"})
            d.removeObjectForKey(QStringLiteral("%1_%2").arg(QLatin1String(pane), QLatin1String(key)));
    }
    // A fixed screen makes widget placement independent of the machine's real displays.
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});

    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("charts.gnrpkg"))));
    const auto error = m_package->open();
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    m_window.resize(1000, 700);
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    m_controller.addAsSubViewToContainerView(central);
    m_window.setPathPaneContainerController(&m_controller);
    m_window.show();
    ChartPanesTest::settle();
}

void ChartPaneFixture::TearDown()
{
    // Order matters: the panes were given the package's context, so they are flushed and their
    // pending deletes run before the package is destroyed.
    m_controller.flushAllPanes();
    ChartPanesTest::settle();
    BaseFloatingWidget::releaseClosedWidgets();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    m_package.reset();
    Paths::setTemporaryRootForTesting({});
    BaseDiagramFunctionPaneController::setDiagramEditorHook(m_registeredEditorHook);
}

Person* ChartPaneFixture::person(const QString& first, const QString& last, bool female)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    p->setIsFemale(QVariant(female));
    return p;
}

Family* ChartPaneFixture::family(Person* man, Person* woman, std::initializer_list<Person*> children)
{
    auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    // Either parent may be null; that side of the family is then left unset, as in family(father,
    // nullptr, {child}).
    if (man)
        f->setToOne(man, QStringLiteral("man"));
    if (woman)
        f->setToOne(woman, QStringLiteral("woman"));
    for (Person* child : children)
        f->addChildToFamily(child);
    return f;
}

BaseDiagramFunctionPaneController* ChartPaneFixture::open(const QString& paneName, Person* person)
{
    auto description = FunctionPaneDescription::create(paneName, context());
    // The person has to be in the description before it is appended, because the pane is made from
    // the description.
    if (person)
        description->localFunctionPaneAttributes().insert(QStringLiteral("personObject"), person->variant());
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    ChartPanesTest::settle();
    return pane();
}

BaseDiagramFunctionPaneController* ChartPaneFixture::pane() const
{
    // Gives nullptr when the current pane is not a diagram pane, or when there is none.
    return dynamic_cast<BaseDiagramFunctionPaneController*>(m_controller.currentPaneController());
}

QImage ChartPaneFixture::shoot(const QString& name)
{
    ChartPanesTest::settle();
    // Twice the window's size with a pixel ratio of 2: a 1000 × 700 window gives 2000 × 1400
    // pixels, while render() still draws in window coordinates. A new QImage is uninitialized,
    // hence the white fill.
    QImage image(m_window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    m_window.render(&image);
    ChartPanesTest::saveArtifact(image, name);
    return image;
}
