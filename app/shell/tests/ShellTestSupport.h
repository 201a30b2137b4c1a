#pragma once

#include "foundation/UserDefaults.h"
#include "panes/AppRegistration.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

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

// A document controller of the test's own, its errors swallowed; closing a changed document does not
// ask (Don't Save).
class DocumentControllerTest : public ShellTest
{
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        m_controller = std::make_unique<MyDocumentController>();
        m_controller->awakeFromNib();
        m_controller->setErrorPresenterForTesting([](const Error&, QWidget*) {});
        MyDocument::setCloseQuestionForTesting([](MyDocument*) { return MyDocument::CloseAnswer::DontSave; });
    }
    void TearDown() override
    {
        MyDocument::setCloseQuestionForTesting({});
        m_controller.reset();
        ShellTest::TearDown();
    }

    std::unique_ptr<MyDocumentController> m_controller;
};
