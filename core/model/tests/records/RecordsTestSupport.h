/*
 * Gives record tests a package opened in a temporary directory, with short ways to insert and
 * count objects in it. SetUp sets the temporary root and the defaults before it builds and opens
 * the controller, so both are in place by then. The helpers reach the context through that
 * controller, so they can be used only between a successful SetUp and TearDown.
 */
#pragma once

#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "objectstore/UndoManager.h"

#include <QDir>
#include <QTemporaryDir>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

// A fresh package per test, with its context, and the name and age settings at known values.
class RecordsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
        setDefault(QStringLiteral("databaseNameFormat"), 0);
        setDefault(QStringLiteral("databaseNameFormatForSorting"), 1);
        setDefault(QStringLiteral("databaseNameFormatForSortingIncludesPrefix"), 0);
        setDefault(QStringLiteral("maxPersonAge"), 90);
        m_controller = std::make_unique<CoreDataPackageController>(
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("test.gnrpkg"))));
        const auto error = m_controller->open();
        // A fatal failure here only leaves this function; gtest then skips the test body but still
        // runs TearDown.
        ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    }
    void TearDown() override
    {
        // The controller goes first, while its directory and the temporary root are still in
        // place.
        m_controller.reset();
        Paths::setTemporaryRootForTesting({});
    }

    static void setDefault(const QString& key, qint64 value) { UserDefaults::standardUserDefaults().setInteger(value, key); }

    CoreDataSyncedManagedObjectContext* context() const { return m_controller->managedObjectContext(); }

    template <class T>
    T* insert(const char* entity)
    {
        auto* object = dynamic_cast<T*>(context()->insertNewObjectForEntityForName(QString::fromUtf8(entity)));
        // A wrong type is reported without ending the test, so the caller can still receive null.
        EXPECT_NE(object, nullptr) << entity;
        return object;
    }

    // Objects of an entity that are still alive (inserted or saved, not deleted).
    qint64 liveCount(const char* entity) const
    {
        context()->processPendingChanges();
        return context()->countForFetchRequest(FetchRequest(QString::fromUtf8(entity)));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
};
