#pragma once

#include "foundation/UserDefaults.h"
#include "panes/AppRegistration.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each test starts with empty settings of its own and the application's registrations made.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppRegistration::registerAll();
        ASSERT_TRUE(m_settings.isValid());
        UserDefaults::standardUserDefaults().setStorageFolderForTesting(m_settings.path());
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    QTemporaryDir m_settings;
};
