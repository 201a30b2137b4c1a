// Runs whole GEDCOM imports of arbitrary bytes into a database in memory: decoding, the line tree and
// every record importer (persons, families, events, dates, places, sources, notes, media, labels).
#include "FuzzInput.h"
#include "gedcom/GedcomImporter.h"

#include "foundation/Paths.h"
#include "model/CoreDataModelHelper.h"
#include "model/SyncedObject.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/PersistentStoreCoordinator.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (fuzzInputTooLarge(size, 256 * 1024))
        return 0;
    static const QString folder = Paths::newTemporaryFolder(QStringLiteral("gedcom-import-fuzz"));
    static const auto model = [] {
        auto m = CoreDataModelHelper::mainCurrentDatabaseModel();
        if (m)
            SyncedObject::registerForModel(*m);
        return m;
    }();
    if (folder.isEmpty() || !model)
        return 0;
    const QString path = QDir(folder).filePath(QStringLiteral("input.ged"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    if (!coordinator->addPersistentStore(PersistentStoreCoordinator::InMemoryStoreType, {}))
        return 0;
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(coordinator);
    {
        GedcomImporter importer(&context);
        importer.setMediaSearchFolders({});
        (void)importer.importFileAtPath(path);
        (void)importer.anyDataImported();
        (void)importer.droppedLines().size();
    }
    QFile::remove(path);
    return 0;
}
