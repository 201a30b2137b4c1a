/*
 * Checks that scaling one image to several sizes in a single call gives the same pixels as scaling
 * to each size alone, whichever thread asks. Reference images come from the single-size function
 * and are compared with the batch results from the test's thread, from a pool thread and from many
 * plain threads at once. A separate test pins down the helper that moves work to Qt's global pool:
 * it blocks until the work is done, and it runs the work directly when already on a pool thread.
 */
#include "VTImagesHelper.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <TestSupport.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds a test image whose four channels each follow a different pattern, alpha included, so a
// shifted, swapped or wrongly blended pixel shows up in a comparison.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 7) % 256, (y * 3) % 256, (x * y) % 256, (x + y) % 256));
    }
    return image;
}

// Several sizes at once give what scaling to each alone gives, for pictures Qt scales in parts
// and for small ones, from threads of Qt's pool and others.
TEST(ScaledImages, SeveralSizesAtOnceAsEachAlone)
{
    for (const QImage& image : {picture(640, 480), picture(90, 70), QImage()}) {
        // The fractional size is rounded to whole pixels, 33.4 x 20.6 to 33 x 21. The size without
        // width yields a null image that keeps its place in the list, so results still match sizes
        // by index.
        const QList<QSizeF> sizes = {QSizeF(512, 384), QSizeF(192, 144), QSizeF(33.4, 20.6), QSizeF(0, 10)};
        QList<QImage> expected;
        for (const QSizeF& size : sizes)
            expected.append(VTImagesHelper::createScaledImageRefFromImageRef(image, size));
        EXPECT_EQ(VTImagesHelper::createScaledImageRefsFromImageRef(image, sizes), expected);
        QList<QImage> inPool;
        QThreadPool::globalInstance()->start([&] { inPool = VTImagesHelper::createScaledImageRefsFromImageRef(image, sizes); });
        // The task writes to a local captured by reference, so it has to finish before the result
        // is read and the local goes away.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(inPool, expected);
        if (!image.isNull()) {
            EXPECT_EQ(expected.at(0).size(), QSize(512, 384));
            EXPECT_EQ(expected.at(2).size(), QSize(33, 21));
        }
        EXPECT_TRUE(expected.at(3).isNull());
    }
    EXPECT_TRUE(VTImagesHelper::createScaledImageRefsFromImageRef(picture(640, 480), {}).isEmpty());
}

TEST(ScaledImages, WorkRunsOnAThreadOfQtsPoolAndIsWaitedFor)
{
    QThread* ran = nullptr;
    bool inPool = false;
    VTImagesHelper::runOnImageThread([&] {
        // The delay makes a missing wait visible: if the call returned early, the checks below
        // would still find the initial values.
        QThread::msleep(20);
        ran = QThread::currentThread();
        inPool = QThreadPool::globalInstance()->contains(ran);
    });
    EXPECT_TRUE(inPool);
    EXPECT_NE(ran, QThread::currentThread());
    // Called on a thread of the pool, the work runs there at once.
    bool sameThread = false;
    // Running nested work in place matters: if pool threads queued such work and waited for it, a
    // fully occupied pool would wait for itself.
    QThreadPool::globalInstance()->start([&] {
        QThread* outer = QThread::currentThread();
        VTImagesHelper::runOnImageThread([&] { sameThread = QThread::currentThread() == outer; });
    });
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(sameThread);
}

TEST(ScaledImages, ManyThreadsAtOnce)
{
    const QImage image = picture(640, 480);
    const QList<QSizeF> sizes = {QSizeF(512, 384), QSizeF(192, 144)};
    const QList<QImage> expected = {VTImagesHelper::createScaledImageRefFromImageRef(image, sizes.at(0)),
                                    VTImagesHelper::createScaledImageRefFromImageRef(image, sizes.at(1))};
    std::atomic<int> same{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        // These threads are not part of the pool, so their requests compete for it. Matches are
        // counted in an atomic and checked once after the joins: 12 threads with 5 rounds each
        // must give 60.
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                if (VTImagesHelper::createScaledImageRefsFromImageRef(image, sizes) == expected)
                    ++same;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(same.load(), 12 * 5);
}

} // namespace
