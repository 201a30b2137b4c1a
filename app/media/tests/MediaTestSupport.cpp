/*
 * Supplies the fixture behind the media tests: a fresh package in a temporary directory, a shown
 * window with a pane controller, and helpers that make records, open their panes and compare
 * images. Application registration runs once before the tests, while SetUp and TearDown frame each
 * single test. Global state such as user defaults, prepared answers, screen frames and the
 * temporary root is shared by the whole process, so SetUp puts it into a known condition. Helpers
 * that change the interface call settle(), so callers can inspect the result directly.
 */
#include "MediaTestSupport.h"

#include "editing/EditRecordPane.h"
#include "editing/EditingSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"
#include "media/MediaPanels.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/MediaPicture.h"
#include "model/Person.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>

namespace {

class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The initialiser runs before main(), which is early enough for GoogleTest to call the
// environment's SetUp ahead of the first test. GoogleTest takes ownership of the object, so it
// must not be deleted here; the variable exists only to trigger the call.
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

} // namespace

void MediaTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
    d.setInteger(0, QStringLiteral("editInsertedObjects"));
    d.setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
    // Clears stored arrangements so that one test cannot influence the next. For
    // "EditMediaPDFPane" the first key becomes "EditMediaPDFPane_openFunctionPaneNames", the one
    // the arrangement test writes.
    for (const char* pane : {"EditMediaPicturePaneV3", "EditMediaAudioPaneV3", "EditMediaVideoPaneV3", "EditMediaPDFPane",
                             "EditMediaURLPaneV3"}) {
        d.removeObjectForKey(QStringLiteral("%1_openFunctionPaneNames").arg(QLatin1String(pane)));
        d.removeObjectForKey(QStringLiteral("%1_availableFunctionPaneNames").arg(QLatin1String(pane)));
    }
    // One large fixed screen makes the placement of floating widgets independent of the machine
    // running the tests.
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
    EditingSupport::setNextAnswers({});
    EditingSupport::resetQuestionsAsked();
    // An empty list is a different state from the nullopt set in TearDown: here the test answers
    // are in force but none is queued.
    MediaPanels::setAnswersForTesting(QList<MediaPanels::Answer>{});

    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("media.gnrpkg"))));
    const auto error = m_package->open();
    // A fatal failure leaves SetUp before the window is built, and GoogleTest then skips the test
    // body but still runs TearDown.
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    m_window.resize(1000, 760);
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    m_controller.addAsSubViewToContainerView(central);
    m_window.setPathPaneContainerController(&m_controller);
    m_window.show();
    settle();
}

void MediaTest::TearDown()
{
    // Panes are flushed and pending events delivered while the package still exists; the package
    // is dropped only after that, because the panes work on its records.
    m_controller.flushAllPanes();
    settle();
    BaseFloatingWidget::releaseClosedWidgets();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    EditingSupport::setNextAnswers({});
    MediaPanels::setAnswersForTesting(std::nullopt);
    UserDefaults::standardUserDefaults().setInteger(0, QStringLiteral("reduceLargePictureSizesForMedia"));
    m_package.reset();
    Paths::setTemporaryRootForTesting({});
}

// Deferred deletions are sent explicitly because processEvents() does not handle them outside a
// running event loop. The second pass catches objects for which deleteLater() was called while the
// events in between were processed.
void MediaTest::settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Person* MediaTest::person(const QString& first, const QString& last)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    return p;
}

// Writes either a gradient or noise. Noise hardly compresses, which gives a large file for its
// dimensions, and the fixed seed yields the same pixels on every run.
QString MediaTest::writePicture(const QString& name, const QSize& size, bool noise, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    if (noise) {
        QRandomGenerator random(42);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
    } else {
        // The gradient spans the full range: at width 80, x = 0 gives red 0 and x = 79 gives 79 *
        // 255 / 79 = 255. The lower bound of 1 avoids a division by zero for images one pixel wide
        // or high.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x * 255 / std::max(1, size.width() - 1), y * 255 / std::max(1, size.height() - 1), 90));
    }
    // 72 dots per inch: size in points equals size in pixels.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    const QString path = m_dir.filePath(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

QString MediaTest::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The counter is static and rises with every call, so no two pictures in a run share a file name.
MediaPicture* MediaTest::addPicture(Person* owner, const QSize& size)
{
    static int counter = 0;
    const QString path = writePicture(QStringLiteral("picture%1.png").arg(++counter), size);
    MediaPicture* picture = owner->createNewMediaPictureWithPath(path);
    EXPECT_NE(picture, nullptr);
    return picture;
}

// The fatal assertion leaves only this helper; the calling test goes on, so it should check what
// it looks up afterwards.
void MediaTest::open(const ManagedObject* record)
{
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(&m_controller, record));
    settle();
}

// Null when there is no pane or when the current one is not an EditRecordPane; subViewNamed()
// passes that null on.
FunctionPaneContainerView* MediaTest::containerView() const
{
    auto* p = dynamic_cast<EditRecordPane*>(pane());
    return p ? p->functionPaneContainerView() : nullptr;
}

BaseFunctionPaneContainerSubViewController* MediaTest::subViewNamed(const QString& name) const
{
    FunctionPaneContainerView* view = containerView();
    return view ? view->functionPaneSubViewControllerWithName(name) : nullptr;
}

// Climbs from the executable's directory to the first one holding CMakeCache.txt, or as far as
// cdUp() succeeds, and creates the output folder there.
QString MediaTest::artifactPath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    return dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name));
}

QImage MediaTest::shoot(QWidget* widget, const QString& name)
{
    settle();
    // Twice the widget's size with a pixel ratio of 2 keeps the layout and doubles the detail: a
    // 1000 x 760 window gives 2000 x 1520 pixels.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    // A new QImage holds undefined pixels, so the background is filled before anything is drawn on
    // it.
    image.fill(Qt::white);
    widget->render(&image);
    image.save(artifactPath(name));
    return image;
}

// Returns 0 for identical images and -1 for different sizes, so a caller testing only for a small
// value must rule out the negative one. Pixels (10, 200, 30) and (12, 190, 30) of equal alpha give
// 10, the largest single gap and not the sum.
int largestChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    // Both images are brought to the same 32-bit layout, since the rows below are read as QRgb
    // values and the inputs may differ in format.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            largest = std::max({largest, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                                std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return largest;
}
