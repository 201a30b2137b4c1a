#pragma once

#include "foundation/UserDefaults.h"
#include "shell/MyDocumentController.h"

#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class BaseFunctionPaneController;
class ManagedObject;
class MyDocument;
class QWidget;

// Real documents in a temporary folder with their own settings and temporary root; alerts, the
// save panel and the opener of finished sites answered by the test.
class PublishingTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    static void settle();
    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

    // A new document saved as "<name>.gnrpkg"; `saved` false leaves it untitled.
    MyDocument* newDocument(const QString& name, bool saved = true);
    // Adds a person and a saved chart or two so that a site has pages.
    static void fillFixture(MyDocument* document, int charts = 0);
    static ManagedObject* addChart(MyDocument* document, const QString& title);
    // Appends the pane to the document's path.
    BaseFunctionPaneController* open(MyDocument* document, const QString& paneName, const QVariantMap& attributes = {});
    static BaseFunctionPaneController* current(MyDocument* document);
    // The attributes the functions list gives the folder, disc and web disk rows.
    static QVariantMap siteAttributes(const QString& followUp);
    // Files below a folder, relative and sorted.
    static QStringList fileList(const QString& folder);
    QImage shoot(QWidget* widget, const QString& name);

    QTemporaryDir m_dir;
    std::unique_ptr<MyDocumentController> m_controller;
    QStringList m_alerts; // message, newline, informative text
    QList<QUrl> m_opened;
    QStringList m_notices; // finished exports: message, newline, informative text
    QString m_nextSavePath;
};
