/*
 * Gives each test its own store and context under a known language, and puts the earlier language
 * back when the test is over.
 */
#pragma once

#include "model/CoreDataModelHelper.h"

#include "foundation/StringTables.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <gtest/gtest.h>

#include <memory>

// A family database in memory with English strings, fresh for every test of the report fixtures.
class ReportDatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The language is set for the whole process, so it is remembered before the change and
        // restored in TearDown().
        m_savedLanguage = StringTables::currentLanguage();
        StringTables::setCurrentLanguage(QStringLiteral("en"));
        m_coordinator = std::make_shared<PersistentStoreCoordinator>(CoreDataModelHelper::mainCurrentDatabaseModel());
        // A failure ends SetUp() here with no context made; TearDown() still runs and copes with
        // the null pointers.
        ASSERT_TRUE(m_coordinator->addPersistentStore(PersistentStoreCoordinator::InMemoryStoreType, {}));
        m_context = std::make_unique<ManagedObjectContext>();
        m_context->setPersistentStoreCoordinator(m_coordinator);
    }
    void TearDown() override
    {
        // The context goes before the coordinator it works on.
        m_context.reset();
        m_coordinator.reset();
        StringTables::setCurrentLanguage(m_savedLanguage);
    }

    ManagedObjectContext* context() const { return m_context.get(); }

private:
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<ManagedObjectContext> m_context;
    QString m_savedLanguage;
};
