/*
 * Gives the list tests a running environment: registered pane classes, a fresh package in a
 * temporary folder and a shown window whose container holds the panes under test. SetUp first
 * redirects the shared static state (paths, defaults, screen frames, queued answers), then opens
 * the package and shows the window; TearDown closes the panes before the package goes. Helpers
 * insert records without saving them, and a list opened through the helper sees them because
 * pending changes are processed first.
 */
#include "ListsTestSupport.h"

#include "ListsRegistration.h"

#include "editing/EditingSupport.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "model/PersonEvent.h"
#include "objectstore/UndoManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

namespace {

class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        AppRegistration::registerAll();
        FunctionPaneClass::registerClass<EditPersonPane>();
    }
};
// Runs during static initialization, so the environment is known before the tests start.
// GoogleTest takes ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

} // namespace

void ListsTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // The folder is switched before the values below are written, so they land in this test's own
    // storage.
    d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
    d.setBool(true, QStringLiteral("showRemoveItemsWarning"));
    d.setBool(true, QStringLiteral("showHelpTextInEmptyList"));
    d.setInteger(0, QStringLiteral("editInsertedObjects"));
    d.setInteger(90, QStringLiteral("maxPersonAge"));
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
    // Answers and the question count are static and outlive a test; clearing them keeps one test's
    // leftovers from answering the next one's questions.
    EditingSupport::setNextAnswers({});
    EditingSupport::resetQuestionsAsked();
    PersonListPane::setFamilySearchLoginQuery([](ManagedObjectContext*) { return false; });

    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("lists.gnrpkg"))));
    const auto error = m_package->open();
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();

    m_window.resize(1100, 700);
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    m_controller.addAsSubViewToContainerView(central);
    m_window.setPathPaneContainerController(&m_controller);
    m_window.show();
    settle();
}

void ListsTest::TearDown()
{
    // The panes work on the package's context, so they are closed and their deferred deletions
    // delivered before m_package is reset.
    m_controller.flushAllPanes();
    settle();
    BaseFloatingWidget::releaseClosedWidgets();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    EditingSupport::setNextAnswers({});
    PersonListPane::setFamilySearchLoginQuery({});
    installPersonMergeHandlers();
    m_package.reset();
    Paths::setTemporaryRootForTesting({});
}

// Deferred deletions are asked for explicitly on both sides of processEvents: the first call
// clears what is already waiting, the last one what the handlers posted meanwhile.
void ListsTest::settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Person* ListsTest::person(const QString& first, const QString& last, bool female)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    p->setIsFemale(female);
    return p;
}

// A null partner is left unset, so family(nullptr, nullptr) gives a family without members.
// Children are added in the order given.
Family* ListsTest::family(Person* man, Person* woman, const QList<Person*>& children)
{
    auto* f = dynamic_cast<Family*>(context()->insertNewObjectForEntityForName(QStringLiteral("Family")));
    if (man)
        f->setToOne(man, QStringLiteral("man"));
    if (woman)
        f->setToOne(woman, QStringLiteral("woman"));
    for (Person* child : children)
        f->addChildToFamily(child);
    return f;
}

void ListsTest::birth(Person* p, const QString& date)
{
    p->setBirthDate(date);
}

void ListsTest::death(Person* p, const QString& date)
{
    p->setDeathDate(date);
}

FunctionPaneDescriptionPtr ListsTest::personListDescription() const
{
    auto description = FunctionPaneDescription::create(QStringLiteral("PersonListPane"), context());
    QVariantMap& attributes = description->localFunctionPaneAttributes();
    attributes.insert(QStringLiteral("followUpPaneClassName"), QStringLiteral("EditPersonPane"));
    attributes.insert(QStringLiteral("emptyListInformativeString"), QStringLiteral("No persons yet"));
    attributes.insert(QStringLiteral("editButtonToolTip"), QStringLiteral("Edit"));
    return description;
}

// Returns null when the pane that ends up current is not a PersonListPane. An empty description is
// replaced by the default one.
PersonListPane* ListsTest::openPersonList(FunctionPaneDescriptionPtr description)
{
    context()->processPendingChanges();
    if (!description)
        description = personListDescription();
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    return personList();
}

PersonListPane* ListsTest::personList() const
{
    return dynamic_cast<PersonListPane*>(m_controller.currentPaneController());
}

QStringList ListsTest::rowNames() const
{
    QStringList names;
    if (PersonListPane* pane = personList())
        for (ManagedObject* o : pane->arrayController()->arrangedObjects())
            names.append(dynamic_cast<Person*>(o)->fullName());
    return names;
}

// Needs a person list as the current pane. The text is set in one go, without key events.
void ListsTest::type(const QString& text)
{
    personList()->searchField()->setText(text);
}

// Draws at double density, so a window of 1100 x 700 gives an image of 2200 x 1400 pixels.
QImage ListsTest::shoot(const QString& name)
{
    settle();
    QImage image(m_window.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    m_window.render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the executable to the folder holding CMakeCache.txt; at the file system root
    // cdUp fails and ends the loop.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    const QString path = dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name));
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
    return image;
}

#include "moc_ListsTestSupport.cpp"
