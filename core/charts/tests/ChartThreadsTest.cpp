#include "charts/DiagramBitmapRenderer.h"
#include "charts/DiagramObjectsContainer.h"
#include "charts/HourglassDiagramGenerator.h"

#include "model/ChildRelation.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Family.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include "foundation/Paths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

struct Pictures
{
    QImage bitmap;
    QImage fromPng; // the PNG path, its bands compressed on the shared encoder threads
};

// One family database and its hourglass chart, made and drawn entirely on the calling thread, as
// the sync merge does on its worker.
Pictures hourglassPicture(const QString& folder)
{
    CoreDataPackageController controller(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("threads.gnrpkg"))));
    if (controller.open())
        return {};
    ManagedObjectContext* context = controller.managedObjectContext();
    const auto person = [context](const QString& name, bool female, const QString& born) {
        auto* p = dynamic_cast<Person*>(context->insertNewObjectForEntityForName(QStringLiteral("Person")));
        p->setNameParts(name, QStringLiteral("Faden"), {}, {}, {});
        p->setIsFemale(QVariant(female));
        p->setBirthDate(born);
        return p;
    };
    const auto family = [context](Person* man, Person* woman, std::initializer_list<Person*> children) {
        auto* f = dynamic_cast<Family*>(context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        f->setToOne(man, QStringLiteral("man"));
        f->setToOne(woman, QStringLiteral("woman"));
        for (Person* c : children)
            f->addChildToFamily(c);
        return f;
    };
    Person* root = person(QStringLiteral("Mitte"), false, QStringLiteral("1950"));
    Person* father = person(QStringLiteral("Vater"), false, QStringLiteral("1920"));
    Person* mother = person(QStringLiteral("Mutter"), true, QStringLiteral("1925"));
    Person* wife = person(QStringLiteral("Frau"), true, QStringLiteral("1952"));
    family(father, mother, {root});
    family(person(QStringLiteral("Opa"), false, QStringLiteral("1890")), person(QStringLiteral("Oma"), true, QStringLiteral("1895")),
           {father});
    family(root, wife, {person(QStringLiteral("Kind"), false, QStringLiteral("1980")), person(QStringLiteral("Tochter"), true, QStringLiteral("1982"))});

    auto container = std::make_shared<DiagramObjectsContainer>();
    HourglassDiagramGenerator generator;
    generator.setPerson(root);
    generator.setParentGenerations(3);
    generator.setChildGenerations(3);
    if (generator.buildDiagramInObjectsContainer(container.get()))
        return {};
    DiagramBitmapRenderer renderer(container);
    renderer.setScalingFactorForImage(2.0f);
    Pictures pictures{renderer.generateImage(),
                      QImage::fromData(renderer.generatePNGData(nullptr, 4), "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied)};
    (void)controller.close();
    return pictures;
}

} // namespace

TEST(ChartThreads, ChartsBuiltOnTwoThreadsAtOnceLookLikeSingleRuns)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(dir.filePath(QStringLiteral("tmp")));
    for (const char* name : {"single", "main", "worker"})
        QDir().mkpath(dir.filePath(QString::fromLatin1(name)));
    const Pictures single = hourglassPicture(dir.filePath(QStringLiteral("single")));
    ASSERT_FALSE(single.bitmap.isNull());
    EXPECT_EQ(single.fromPng, single.bitmap);

    Pictures fromWorker;
    std::thread worker([&] { fromWorker = hourglassPicture(dir.filePath(QStringLiteral("worker"))); });
    const Pictures fromMain = hourglassPicture(dir.filePath(QStringLiteral("main")));
    worker.join();
    Paths::setTemporaryRootForTesting({});
    EXPECT_EQ(fromMain.bitmap, single.bitmap);
    EXPECT_EQ(fromWorker.bitmap, single.bitmap);
    EXPECT_EQ(fromMain.fromPng, single.bitmap);
    EXPECT_EQ(fromWorker.fromPng, single.bitmap);
}
