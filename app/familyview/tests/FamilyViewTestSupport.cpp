/*
 * Sets up a temporary family package and a shown view for each test, and gives tests short helpers
 * to create people and families, lay out a tree and read card positions. Paths, language, colours
 * and the animation clock are process-wide, so they are set before the package and view exist, and
 * several are put back afterwards. A test creates its relatives first, then generates, and only
 * then asks for cards, because the lookups read the tree laid out last.
 */
#include "FamilyViewTestSupport.h"

#include "familyview/FamilyViewRegistration.h"

#include "panes/AppRegistration.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "layers/AnimationClock.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"

#include <QDir>

// The same hooks as the family view's registration sets.
void restoreRegisteredFamilyViewHooks()
{
    registerFamilyViewOnlineHooks();
}

// Switches to hand-driven time for the life of the object. The destructor restores the instant
// finishing that SetUp chose, not a saved earlier state, so instances should not be nested.
AnimationClockManual::AnimationClockManual()
{
    AnimationClock::setAnimationsFinishInstantly(false);
    AnimationClock::setUsesManualTime(true);
}

AnimationClockManual::~AnimationClockManual()
{
    AnimationClock::setUsesManualTime(false);
    AnimationClock::setAnimationsFinishInstantly(true);
}

void FamilyViewTest::SetUp()
{
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(m_dir.isValid());
    AppRegistration::registerAll();
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    CommonColorsHelper::setStandardColorsOverwritingExistingColors(true);
    CommonColorsHelper::resetColorCache();
    AnimationClock::setAnimationsFinishInstantly(true);
    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("family.gnrpkg"))));
    const auto error = m_package->open();
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    m_view = std::make_unique<PersonContextView>();
    m_view->resize(1200, 900);
    m_view->show();
}

void FamilyViewTest::TearDown()
{
    // The view goes first, while the package holding the people it shows is still open.
    m_view.reset();
    m_package.reset();
    AnimationClock::setAnimationsFinishInstantly(false);
    restoreRegisteredFamilyViewHooks();
    StringTables::setCurrentLanguage(QStringLiteral("en"));
    Paths::setTemporaryRootForTesting({});
}

Person* FamilyViewTest::person(const QString& first, const QString& last, bool female, const QString& birth)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    p->setIsFemale(female ? 1 : 0);
    if (!birth.isEmpty())
        p->setBirthDate(birth);
    return p;
}

// Either partner may be null for a lone parent. The marriage event exists only when a date is
// given, and that date orders several partners.
Family* FamilyViewTest::family(Person* man, Person* woman, const QList<Person*>& children, const QString& marriage)
{
    QList<ManagedObject*> kids(children.begin(), children.end());
    auto* f = dynamic_cast<Family*>(ContextFamily::createNewFamilyWithPersonAsMan(context(), man, woman, kids));
    if (!marriage.isEmpty()) {
        FamilyEvent* event = f->createNewFamilyEvent();
        event->setType(FamilyEvent::eventTypeForKey(QStringLiteral("_FamilyEvent_Marriage")));
        event->setDate(marriage);
    }
    return f;
}

void FamilyViewTest::generate(Person* root)
{
    m_view->generateForRootPerson(root);
    // Runs the pending layout now, so positions can be read as soon as this returns.
    m_view->flushPendingGenerate();
}

PersonContextViewBasePerson* FamilyViewTest::card(const Person* person) const
{
    return m_view->personContextViewPersonForPerson(const_cast<Person*>(person)->variant());
}

QPointF FamilyViewTest::at(const Person* person) const
{
    const PersonContextViewBasePerson* c = card(person);
    // A person without a card gets a far-off point, so an equality check fails with a readable
    // value instead of dereferencing null.
    return c ? c->cardPosition() : QPointF(-99999, -99999);
}
