#pragma once

#include "foundation/Paths.h"
#include "objectstore/ManagedObject.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The attribute `key` of an imported record as text; empty for no record.
inline QString text(const ManagedObject* object, const char* key)
{
    return object ? object->value(QString::fromLatin1(key)).toString() : QString();
}

// Each import test gets its own folder for packages and files, and its own private temporary folder.
class GedcomImportFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
        Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    }
    void TearDown() override { Paths::setTemporaryRootForTesting({}); }

    // Writes `data` to `name` in the test folder; the path, or an empty one when it could not be written.
    QString writeFile(const QString& name, const QByteArray& data) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        return path;
    }

    QTemporaryDir m_dir;
};
