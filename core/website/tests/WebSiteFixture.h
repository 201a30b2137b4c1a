#pragma once

#include "website/WebSiteGeneration.h"

#include "model/ProgressWindowProtocol.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class CoreDataPackageController;
class ManagedObjectContext;

namespace WebSiteTest {

// Writes `text` (UTF-8) to `path`, making its folders.
void writeFile(const QString& path, const QByteArray& text);
QByteArray readFile(const QString& path);
// Every file below `folder`, as site paths ("/persons/index.html"), sorted.
QStringList filesBelow(const QString& folder);

// A progress display that remembers what it was told.
class RecordingProgress : public ProgressWindowProtocol
{
public:
    void setHeadlineTextString(const QString&) override {}
    void setInformativeTextString(const QString&) override {}
    void setIcon(const QImage&) override {}
    void setProgress(float progress) override { values.append(progress); }
    [[nodiscard]] float progress() const override { return values.isEmpty() ? 0.0f : values.last(); }
    void setProgressTextUnderIndicator(const QString&) override {}
    void open() override { ++opened; }
    void close() override { ++closed; }

    QList<float> values;
    int opened = 0;
    int closed = 0;
};

// A template tree on disk with one layout "L" and the themes L/T1/T2/T3 (only T3 is a leaf) and the
// leaf "Other" beside T1. `files` maps paths below the tree to contents and is written on top.
QString makeTemplateTree(const QString& folder, const QMap<QString, QByteArray>& files = {});

// A family package in a temporary folder, open, for the page tests.
class Package
{
public:
    Package();
    ~Package();
    [[nodiscard]] ManagedObjectContext* context() const;
    [[nodiscard]] bool isValid() const { return m_controller != nullptr; }
    [[nodiscard]] QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<CoreDataPackageController> m_controller;
};

// The records the page tests publish (see the .cpp for the full list).
void fillFixtureDatabase(ManagedObjectContext* context, int savedCharts = 10);

} // namespace WebSiteTest
