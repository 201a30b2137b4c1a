/*
 * Gives package tests a folder that vanishes with the test, points the program's temporary files
 * into it, and offers short helpers for paths and whole-file reads and writes.
 */
#pragma once

#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// Each test gets its own folder for packages and its own private temporary folder.
class PackageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    }
    // Reset while m_dir still exists, so the path setting does not outlast the folder.
    void TearDown() override { Paths::setTemporaryRootForTesting({}); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QUrl packageURL(const QString& name) const { return QUrl::fromLocalFile(path(name + QStringLiteral(".gnrpkg"))); }
    static bool writeFile(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
    }
    // A file that cannot be opened reads as empty, just like an empty one.
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};
