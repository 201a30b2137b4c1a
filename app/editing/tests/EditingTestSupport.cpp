/*
 * Gives each editing test its surroundings: a new package in a temporary folder, shown in a pane
 * window with an empty undo history. SetUp redirects temporary files and defaults before it opens
 * the package, and TearDown flushes the panes while the package is still open. Tests call settle()
 * between steps because part of the work is finished by the event loop. Process-wide state, such
 * as prepared answers, screen frames and the host pane's sub-view names, outlives a fixture and is
 * therefore reset in SetUp. TestHostPane takes its record key from the description and hands that
 * one record to its sub-views.
 */
#include "EditingTestSupport.h"

#include "editing/EditingSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/BaseMedia.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/NoteContainer.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "model/Place.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDir>

namespace {

class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        AppRegistration::registerAll();
        FunctionPaneClass::registerClass<StandInMediaPicturePane>(QStringLiteral("EditMediaPicturePane"));
        FunctionPaneClass::registerClass<StandInMediaPDFPane>(QStringLiteral("EditMediaPDFPane"));
    }
};
// The initializer runs before main, in time for googletest to call the environment's SetUp once
// ahead of the first test. googletest owns the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

// A Qt message handler is a plain function without a context argument, so it finds the living
// capture here. There is one slot, so two captures must not overlap.
EditingLogCapture* g_capture = nullptr;

} // namespace

EditingLogCapture::EditingLogCapture() : m_previous(qInstallMessageHandler(&EditingLogCapture::handler))
{
    g_capture = this;
}

EditingLogCapture::~EditingLogCapture()
{
    // The previous handler returns first; the pointer is cleared only when new messages no longer
    // come here.
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void EditingLogCapture::handler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // A message can arrive between the installation of the handler and the assignment in the
    // constructor; it is dropped. Captured lines are not passed on to the previous handler.
    if (g_capture)
        g_capture->m_lines.append(message);
}

void EditingTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // Every test starts without stored pane layouts and table orders.
    d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    // Event icons are cached from the defaults: none from an earlier test's.
    Event::resetEventIconCache();
    // Written after the storage folder has changed, so these values land in the test's own folder.
    d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
    d.setBool(true, QStringLiteral("showRemoveItemsWarning"));
    d.setInteger(0, QStringLiteral("editInsertedObjects"));
    for (const char* pane : {"EditPersonPaneV6", "EditFamilyPaneV3", "EditPersonEventPaneV4", "EditFamilyEventPaneV4", "EditPersonFactPane", "EditSourcePaneV3",
                             "EditMediaPicturePane", "EditMediaPDFPane", "EditPlacePane"}) {
        d.removeObjectForKey(QStringLiteral("%1_openFunctionPaneNames").arg(QLatin1String(pane)));
        d.removeObjectForKey(QStringLiteral("%1_availableFunctionPaneNames").arg(QLatin1String(pane)));
    }
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
    EditingSupport::setNextAnswers({});
    EditingSupport::resetQuestionsAsked();
    TestHostPane::subViews().clear();

    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("editing.gnrpkg"))));
    const auto error = m_package->open();
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    m_window.resize(1000, 760);
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    m_controller.addAsSubViewToContainerView(central);
    m_window.setPathPaneContainerController(&m_controller);
    m_window.show();
    settle();
    // Comes last so that nothing done above can be undone by a test. A fixture that adds records
    // of its own calls it again.
    startUndoHistory();
}

void EditingTest::TearDown()
{
    // The panes may still hold typed text, which needs the open context; the package is therefore
    // released only after the flush and the deferred deletions.
    m_controller.flushAllPanes();
    settle();
    BaseFloatingWidget::releaseClosedWidgets();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    EditingSupport::setNextAnswers({});
    m_package.reset();
    Paths::setTemporaryRootForTesting({});
}

UndoManager* EditingTest::undoManager() const
{
    return context()->undoManager();
}

void EditingTest::settle()
{
    // processEvents() alone does not deliver deferred deletions, so they are sent explicitly. The
    // second round takes the objects that were released while the events ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void EditingTest::startUndoHistory()
{
    // Changes still pending are processed first, so that their undo steps exist when the history
    // is emptied and do not turn up afterwards.
    context()->processPendingChanges();
    settle();
    undoManager()->removeAllActions();
}

Person* EditingTest::person(const QString& first, const QString& last)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    return p;
}

PersonEvent* EditingTest::event(Person* owner, int type, const QString& date)
{
    PersonEvent* e = owner->createNewPersonEvent();
    e->setType(type);
    if (!date.isEmpty())
        e->setDate(date);
    return e;
}

Place* EditingTest::place(const QString& name, const QString& state, const QString& country)
{
    return Place::createPlaceForPlaceName(name, state, country, context());
}

void EditingTest::open(const ManagedObject* record)
{
    // A failed assertion leaves only this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(EditingSupport::appendEditPaneForObject(&m_controller, record));
    settle();
}

int EditingTest::pathLength() const
{
    return m_controller.functionPaneDescriptionContainer()
               ? int(m_controller.functionPaneDescriptionContainer()->functionPaneDescriptions().size())
               : 0;
}

QImage EditingTest::shoot(const QString& name)
{
    settle();
    // Twice the pixels at a ratio of 2: a 1000 x 760 window gives a 2000 x 1520 image.
    QImage image(m_window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    m_window.render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    QDir().mkpath(dir.filePath(QStringLiteral("test-artifacts")));
    image.save(dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name)));
    return image;
}

// ---- Test host pane ----

TestHostPane::TestHostPane(const FunctionPaneDescriptionPtr& description)
    : EditRecordPane(description, description && description->localFunctionPaneAttributes().contains(QStringLiteral("mediaObject"))
                                      ? QStringLiteral("mediaObject")
                                  : description && description->localFunctionPaneAttributes().contains(QStringLiteral("placeObject"))
                                      ? QStringLiteral("placeObject")
                                      : QStringLiteral("sourceObject"))
{
}

QStringList& TestHostPane::subViews()
{
    static QStringList names;
    return names;
}

QVariantMap TestHostPane::paneDefaults() const
{
    return defaultsWithSubViews(subViews(), {});
}

bool TestHostPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    // One valid record under one of these keys is enough. The constructor prefers the keys in this
    // same order, with the source as its fallback.
    for (const char* key : {"mediaObject", "placeObject", "sourceObject"})
        if (isRecordValid(description, QString::fromLatin1(key)))
            return true;
    return false;
}

NoteContainer* TestHostPane::objectForNote() const
{
    return dynamic_cast<NoteContainer*>(record());
}

ManagedObject* TestHostPane::objectForPlace() const
{
    return record();
}

BaseMedia* TestHostPane::objectForMediaRelations() const
{
    return dynamic_cast<BaseMedia*>(record());
}

bool TestHostPane::canUseMediaRelationAssignments() const
{
    // The entity is checked as well as the key, because a media record of another entity also
    // arrives under "mediaObject".
    return recordKey() == QLatin1String("mediaObject") && record()
           && record()->entity()->name() == QLatin1String("MediaPicture");
}

#include "moc_EditingTestSupport.cpp"
