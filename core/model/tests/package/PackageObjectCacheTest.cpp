/*
 * Checks the controller's in-memory object cache: how many entries it holds, which ones go first
 * when it is trimmed, and how the keys of images are formed. Entries leave in the order they were
 * added, and images share the limit with other objects. Nothing is opened or saved.
 */
#include "model/CoreDataPackageController.h"

#include "PackageTestSupport.h"

namespace {

using ObjectCacheTest = PackageTest;

TEST_F(ObjectCacheTest, keepsTheNewest64Entries)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    controller.addCGImageRefToCache(image, QStringLiteral("pictures/thumb.jpg"));
    // The image is the first entry and the loop adds 63 more, i = 1 to 63, which fills the cache
    // to exactly 64.
    for (int i = 1; i < 64; ++i)
        controller.addObjectToCache(i, QStringLiteral("key%1").arg(i));
    EXPECT_EQ(controller.cachedObjectCount(), 64);
    EXPECT_EQ(controller.cgImageRefFromCacheForIdentifier(QStringLiteral("pictures/thumb.jpg")), image);

    // The 65th entry pushes out the oldest, the image. It was read just before, so a lookup does
    // not make an entry newer.
    controller.addObjectToCache(64, QStringLiteral("key64"));
    EXPECT_EQ(controller.cachedObjectCount(), 64);
    EXPECT_TRUE(controller.cgImageRefFromCacheForIdentifier(QStringLiteral("pictures/thumb.jpg")).isNull());
    EXPECT_EQ(controller.objectFromCacheForIdentifier(QStringLiteral("key1")).toInt(), 1);
    EXPECT_EQ(controller.objectFromCacheForIdentifier(QStringLiteral("key64")).toInt(), 64);
}

TEST_F(ObjectCacheTest, reAddingAKeyReplacesItsObjectAndTrimmingDropsBothOccurrences)
{
    CoreDataPackageController controller(packageURL(QStringLiteral("a")));
    controller.addObjectToCache(1, QStringLiteral("a"));
    controller.addObjectToCache(2, QStringLiteral("b"));
    controller.addObjectToCache(3, QStringLiteral("a"));
    EXPECT_EQ(controller.objectFromCacheForIdentifier(QStringLiteral("a")).toInt(), 3);
    // Keys were added in the order a, b, a. Trimming to 2 leaves just "b", not two entries.
    controller.purgeObjectCacheTillLevel(2);
    // The oldest key was "a": its entry goes and with it its later occurrence.
    EXPECT_FALSE(controller.objectFromCacheForIdentifier(QStringLiteral("a")).isValid());
    EXPECT_EQ(controller.objectFromCacheForIdentifier(QStringLiteral("b")).toInt(), 2);
    // An entry with a null key is not stored, so the count stays at 1 for "b".
    controller.addObjectToCache(4, QString());
    EXPECT_EQ(controller.cachedObjectCount(), 1);
    controller.purgeObjectCache();
    EXPECT_EQ(controller.cachedObjectCount(), 0);
}

TEST(ObjectCacheKeys, imageKeysArePrefixedOnce)
{
    EXPECT_EQ(CoreDataPackageController::cgImageRefIdentifierForIdentifier(QStringLiteral("x")), QStringLiteral("cgImageRef_x"));
    EXPECT_EQ(CoreDataPackageController::cgImageRefIdentifierForIdentifier(QStringLiteral("cgImageRef_x")),
              QStringLiteral("cgImageRef_x"));
    // A null identifier stays null and does not become the bare prefix, which would be one key
    // shared by all images without an identifier.
    EXPECT_TRUE(CoreDataPackageController::cgImageRefIdentifierForIdentifier(QString()).isNull());
}

} // namespace
