#pragma once

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewBasePerson.h"

#include "layers/AnimationClock.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class Family;
class ManagedObjectContext;
class Person;

// The test program registers the application's classes once, as the program does; a test that swaps
// one of the view's process-wide hooks puts the registered ones back with this, so that later tests
// see what the program sees.
void restoreRegisteredFamilyViewHooks();

// Animations that run on a clock the test moves (AnimationClock::advanceTime) while it lives.
class AnimationClockManual
{
public:
    AnimationClockManual();
    ~AnimationClockManual();
    AnimationClockManual(const AnimationClockManual&) = delete;
    AnimationClockManual& operator=(const AnimationClockManual&) = delete;
};

// A fresh family package and a shown family view per test; animations end at once.
class FamilyViewTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] ManagedObjectContext* context() const { return m_package->managedObjectContext(); }
    Person* person(const QString& first, const QString& last = {}, bool female = false, const QString& birth = {});
    Person* woman(const QString& first, const QString& last = {}, const QString& birth = {})
    {
        return person(first, last, true, birth);
    }
    Family* family(Person* man, Person* woman, const QList<Person*>& children = {}, const QString& marriage = {});
    // Rebuilds around the person now.
    void generate(Person* root);
    [[nodiscard]] PersonContextViewBasePerson* card(const Person* person) const;
    [[nodiscard]] QPointF at(const Person* person) const;

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_package;
    std::unique_ptr<PersonContextView> m_view;
};
