/*
 * Gives a publishing test a document controller, settings and a temporary root inside one
 * temporary folder, and turns alerts, notices, opened addresses and the save panel into members
 * that a test reads or sets. SetUp installs these hooks before it creates the controller, and
 * TearDown destroys the controller before it removes them, so whatever runs during that
 * destruction still meets the hooks. A test builds a document with newDocument, fills it and puts
 * panes on its path with open. Both newDocument and open end with settle, so posted events and
 * deferred deletions are worked off before the caller looks at the result.
 */
#include "PublishingTestSupport.h"

#include "publishing/PublishingSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFunctionPaneController.h"
#include "panes/PathPaneContainerController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "foundation/Paths.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QTest>

void PublishingTest::SetUp()
{
    AppRegistration::registerAll();
    // A failure here leaves SetUp before a hook is installed. GoogleTest then skips the test body
    // but still calls TearDown, which copes with an empty m_controller.
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("defaults")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    defaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    // The hooks capture this fixture, and GoogleTest makes a new fixture for each test. TearDown
    // therefore has to replace them with empty functions.
    PublishingSupport::setAlertSinkForTesting(
        [this](const QString& message, const QString& informative) { m_alerts.append(message + QLatin1Char('\n') + informative); });
    PublishingSupport::setURLOpenerForTesting([this](const QUrl& url) { m_opened.append(url); });
    PublishingSupport::setNoticeSinkForTesting(
        [this](const QString& message, const QString& informative) { m_notices.append(message + QLatin1Char('\n') + informative); });
    // m_nextSavePath is read when the panel is asked for, so a test may set it at a later point;
    // until then the answer is an empty path.
    PublishingSupport::setSavePanelForTesting([this](QWidget*, const QString&) { return m_nextSavePath; });
    m_controller = std::make_unique<MyDocumentController>();
    m_controller->awakeFromNib();
    m_controller->setErrorPresenterForTesting([](const Error&, QWidget*) {});
    MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
}

void PublishingTest::TearDown()
{
    m_controller.reset();
    settle();
    MyDocument::setCloseQuestionForTesting({});
    PublishingSupport::setAlertSinkForTesting({});
    PublishingSupport::setURLOpenerForTesting({});
    PublishingSupport::setNoticeSinkForTesting({});
    PublishingSupport::setSavePanelForTesting({});
    Paths::setTemporaryRootForTesting({});
}

void PublishingTest::settle()
{
    // A handler may post further events or deletions, hence several rounds. DeferredDelete events
    // are sent explicitly because processEvents() alone leaves them waiting when no event loop is
    // running.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

MyDocument* PublishingTest::newDocument(const QString& name, bool saved)
{
    std::optional<Error> error;
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay(&error);
    EXPECT_NE(document, nullptr) << (error ? error->toString().toStdString() : std::string());
    if (!document)
        return nullptr;
    document->window()->resize(1200, 820);
    if (saved) {
        const QUrl url = QUrl::fromLocalFile(m_dir.filePath(name + QStringLiteral(".gnrpkg")));
        EXPECT_TRUE(document->saveToURL(url, MyDocument::SaveOperation::SaveAs, &error))
            << (error ? error->toString().toStdString() : std::string());
    }
    settle();
    return document;
}

void PublishingTest::fillFixture(MyDocument* document, int charts)
{
    ManagedObjectContext* context = document->managedObjectContext();
    auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    person->setFirstName(QStringLiteral("Ada"));
    person->setLastName(QStringLiteral("Lindqvist"));
    for (int i = 1; i <= charts; ++i)
        addChart(document, QStringLiteral("Chart %1").arg(i));
    context->processPendingChanges();
}

ManagedObject* PublishingTest::addChart(MyDocument* document, const QString& title)
{
    ManagedObject* chart = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("SavedChart"));
    chart->setValue(title, QStringLiteral("title"));
    return chart;
}

BaseFunctionPaneController* PublishingTest::open(MyDocument* document, const QString& paneName, const QVariantMap& attributes)
{
    FunctionPaneDescriptionPtr description = FunctionPaneDescription::create(paneName, document->managedObjectContext());
    // The attributes go into the description before it is appended, so they are there when the
    // path takes it up.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        description->localFunctionPaneAttributes().insert(it.key(), it.value());
    document->pathPaneContainerController()->appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    return current(document);
}

BaseFunctionPaneController* PublishingTest::current(MyDocument* document)
{
    return document->pathPaneContainerController()->currentPaneController();
}

QVariantMap PublishingTest::siteAttributes(const QString& followUp)
{
    return {{QStringLiteral("followUpPaneClassName"), followUp},
            {QStringLiteral("nameForPathPane"), QStringLiteral("_HardDiskWebSitePane_WebSitePaneName")}};
}

QStringList PublishingTest::fileList(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

QImage PublishingTest::shoot(QWidget* widget, const QString& name)
{
    settle();
    // Twice the size at a device pixel ratio of 2: a widget of 700 by 360 gives an image of 1400
    // by 720 pixels.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget->render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the test program's folder to the first one holding CMakeCache.txt, the top of
    // the build tree. The loop also ends when cdUp() can go no higher.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    image.save(dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name)));
    return image;
}
