// The 3D tree's lights and a drawn fixture tree, read back from GL under a display.
#include "../VirtualTreeFixture.h"
#include "TestSupport.h"

#include "GLEngineGL.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLFunctions_2_1>
#include <QSet>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using VirtualTreeDisplayTest = VirtualTreeFixture;

// Shows tree views in a real window, draws frames under chosen settings, and checks the GL state,
// the pixels, the name labels or the draw counters. Every test fills the fixture's persons and
// settings first, because the scene is built from them in rebuild(). Time is advanced by calling
// handle() in fixed steps, so a picture does not depend on how fast the machine runs. The pixel
// comparisons draw the same scene twice with one drawing option changed, four tests going through
// drawnOnce(). GTEST_SKIP returns from the enclosing function, so the macro has to stand in the
// test body itself.
#define SKIP_WITHOUT_GL_DISPLAY()                                                                \
    if (QGuiApplication::platformName() != QLatin1String("xcb"))                                 \
    GTEST_SKIP() << "needs an X display with OpenGL (run under xvfb-run)"

} // namespace

TEST_F(VirtualTreeDisplayTest, LightingModesLeaveOnlyTheirLightsOn)
{
    SKIP_WITHOUT_GL_DISPLAY();
    view.resize(200, 150);
    view.show();
    // GL state can only be read with a current context, so the view is shown and exposed before
    // makeCurrent().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
    view.makeCurrent();
    QOpenGLFunctions_2_1* gl = GLEngineGL::functions();
    ASSERT_NE(gl, nullptr);
    // Character i of the string stands for light i: lights 0 and 1 on and the other three off read
    // "11000".
    auto lights = [&] {
        QString on;
        for (int i = 0; i <= 4; ++i)
            on += gl->glIsEnabled(GLenum(GL_LIGHT0 + i)) ? QLatin1Char('1') : QLatin1Char('0');
        return on;
    };
    struct Step
    {
        int mode;
        const char* expected;
    };
    // Mode 3 lights three; switching to 1 leaves only light 0; a mode outside 0–4 none.
    for (const Step step : {Step{3, "11100"}, Step{1, "10000"}, Step{4, "11000"}, Step{7, "00000"}}) {
        // The steps share one context, so each starts from the lights the step before left on.
        // Mode 1 therefore has to switch off lights 1 and 2 from mode 3, and mode 7 lights 0 and 1
        // from mode 4.
        settings.values.insert(QStringLiteral("LightingMode"), step.mode);
        view.setupLighting();
        EXPECT_EQ(lights(), QString::fromLatin1(step.expected)) << step.mode;
        // Lighting as a whole stays enabled even for mode 7, where no single light is on.
        EXPECT_TRUE(gl->glIsEnabled(GL_LIGHTING)) << step.mode;
    }
    view.doneCurrent();
}

TEST_F(VirtualTreeDisplayTest, FixtureTreeIsDrawn)
{
    SKIP_WITHOUT_GL_DISPLAY();
    Person* grandpa = person(QStringLiteral("Gustav"), QStringLiteral("Alt"));
    Person* grandma = person(QStringLiteral("Greta"), QStringLiteral("Alt"), true);
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Neu"), true);
    // Fritz is a child here and a parent in the next family, which joins both families into one
    // tree of three generations and seven persons.
    family(grandpa, grandma, {father, person(QStringLiteral("Tina"), QStringLiteral("Alt"), true)});
    family(father, mother, {person(QStringLiteral("Karl"), QStringLiteral("Alt")), person(QStringLiteral("Kira"), QStringLiteral("Alt"), true)});
    settings.values.insert(QStringLiteral("boxModel"), 0);
    // Without birth dates: the fallback red of the birth-date colours.
    settings.values.insert(QStringLiteral("personColor"), 1);
    settings.values.insert(QStringLiteral("parentsDistance"), 8.0);
    settings.values.insert(QStringLiteral("childsDistance"), 10.0);
    settings.values.insert(QStringLiteral("BackgroundMode"), 2);
    view.setParentsDistance(8);
    view.setChildsDistance(10);
    view.resize(640, 400);
    view.rebuild();
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, TestSupport::HangGuardMs));
    bool laidOut = false;
    // Set before revealAllTrees(), so that a layout that finishes early is not missed.
    view.setAlignmentNotifications({}, [&] { laidOut = true; });
    view.revealAllTrees();
    QElapsedTimer waited;
    waited.start();
    // The layout reports back while events are processed. Each pass is limited to 50 ms, so the
    // time limit is looked at regularly and a layout that never ends fails the assertion below
    // instead of hanging the test.
    while (!laidOut && waited.elapsed() < TestSupport::HangGuardMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(laidOut);
    view.focusOnMeshObject(nullptr);
    view.setTargetDistance(25);
    // 150 steps of 0.05 add up to 7.5 units of view time, run without waiting, to let the camera
    // reach its target distance before the picture is taken.
    for (int i = 0; i < 150; ++i)
        view.handle(0.05f);
    const QImage image = view.grabFramebuffer();
    QDir().mkpath(QStringLiteral("test-artifacts"));
    image.save(QStringLiteral("test-artifacts/tree3d_fixture@%1x.png").arg(view.devicePixelRatioF()));
    // Dark background (mode 2) with red boxes on it.
    int red = 0;
    // Every second pixel in both directions is sampled, a quarter of the picture: 320 x 200
    // samples for 640 x 400 pixels.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor c(image.pixel(x, y));
            // Red must be bright and more than twice each other channel: (180, 60, 60) counts,
            // (180, 100, 60) does not, and greys or white never do.
            if (c.red() > 100 && c.red() > 2 * c.green() && c.red() > 2 * c.blue())
                ++red;
        }
    EXPECT_GT(red, 30);
    // A pixel near the lower left corner, taken as background. value() is the largest of the three
    // channels, so below 60 means that all of them are dark.
    EXPECT_LT(QColor(image.pixel(2, image.height() - 3)).value(), 60);

    // Near enough to read, every box carries its name below it, drawn in white; names never overlap.
    const QList<VirtualTree_3DView::NameLabel> labels = view.nameLabels();
    QStringList names;
    // Label rectangles are in the view's logical units and the grabbed image is in device pixels:
    // at ratio 2, a label top of 100 is image row 200.
    const qreal ratio = view.devicePixelRatioF();
    for (const auto& label : labels) {
        names.append(label.text);
        int white = 0;
        for (int y = int(label.rect.top() * ratio); y < int(label.rect.bottom() * ratio); ++y)
            for (int x = int(label.rect.left() * ratio); x < int(label.rect.right() * ratio); ++x)
                white += QColor(image.pixel(x, y)).value() > 220 ? 1 : 0;
        EXPECT_GT(white, 5) << label.text.toStdString();
        // Labels are told apart by address, not by text, so two labels with the same name in the
        // same place would still be caught as overlapping.
        for (const auto& other : labels)
            EXPECT_TRUE(&other == &label || !other.rect.intersects(label.rect));
    }
    // Crowded boxes give way to the nearer one's name (the bubble names them on the pointer).
    const QStringList all{u"Fritz Alt"_s, u"Greta Alt"_s, u"Gustav Alt"_s, u"Karl Alt"_s, u"Kira Alt"_s, u"Maria Neu"_s, u"Tina Alt"_s};
    // Up to two of the seven names may be missing, since crowded ones give way.
    EXPECT_GE(names.size(), 5);
    for (const QString& name : std::as_const(names))
        EXPECT_TRUE(all.contains(name)) << name.toStdString();
    // A set drops duplicates, so a name shown twice makes it smaller than the list: six labels
    // with one repeated give a set of five.
    EXPECT_EQ(QSet<QString>(names.cbegin(), names.cend()).size(), names.size());
    // From far away the boxes are too small to name.
    view.setTargetDistance(400);
    // The same 7.5 units of view time again, now for the way from distance 25 out to 400.
    for (int i = 0; i < 150; ++i)
        view.handle(0.05f);
    (void)view.grabFramebuffer();
    EXPECT_TRUE(view.nameLabels().isEmpty());
}

namespace {

// The fixture's trees laid out, turned and drawn once from that far away, without the frame timer.
QImage drawnOnce(VirtualTree_3DView& v, float distance = 6)
{
    // Settings and drawing options must be in place before the call, as the scene is rebuilt here.
    v.setParentsDistance(3);
    v.setChildsDistance(4);
    v.resize(480, 320);
    v.rebuild();
    v.show();
    // The ASSERT macros return void and cannot be used in a function with a result. A failure
    // comes back as a null image instead, which the callers test for.
    if (!QTest::qWaitForWindowExposed(&v, TestSupport::HangGuardMs))
        return QImage();
    // An activated window starts its frame timer again.
    v.frameTimer()->stopTimer();
    bool laidOut = false;
    v.setAlignmentNotifications({}, [&] { laidOut = true; });
    v.revealAllTrees();
    QElapsedTimer waited;
    waited.start();
    while (!laidOut && waited.elapsed() < TestSupport::HangGuardMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // Stopped after every pass, because the events just handled may have started it again. A
        // running timer would move the scene by real time, and two views would no longer show the
        // same moment.
        v.frameTimer()->stopTimer();
    }
    // The callback refers to the local laidOut, so it is removed before either return below can
    // end that variable's life.
    v.setAlignmentNotifications({}, {});
    if (!laidOut)
        return QImage();
    v.focusOnMeshObject(nullptr);
    v.setTargetDistance(distance);
    v.setTargetRotation({20, 35, 0});
    // The same number and size of steps for every view, so that two views started alike end with
    // the same camera.
    for (int i = 0; i < 150; ++i)
        v.handle(0.05f);
    return v.grabFramebuffer();
}

} // namespace

TEST_F(VirtualTreeDisplayTest, MeshesKeptBoundDrawTheSamePixels)
{
    SKIP_WITHOUT_GL_DISPLAY();
    // Brothers one after the other draw the same figure; the tubes all draw one mesh.
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Neu"), true);
    family(father, mother,
           {person(QStringLiteral("Karl"), QStringLiteral("Alt")), person(QStringLiteral("Kurt"), QStringLiteral("Alt")),
            person(QStringLiteral("Kira"), QStringLiteral("Alt"), true)});
    settings.values.insert(QStringLiteral("boxModel"), 3);
    settings.values.insert(QStringLiteral("personColor"), 6);
    settings.values.insert(QStringLiteral("LightingMode"), 4);
    settings.values.insert(QStringLiteral("BackgroundMode"), 2);
    // A second view on the same settings object and the same persons; only the option set below
    // differs.
    TestTreeView apart;
    apart.setSettings(&settings);
    apart.setKeepsMeshesBound(false);
    const QImage bound = drawnOnce(view);
    const QImage separate = drawnOnce(apart);
    ASSERT_FALSE(bound.isNull());
    ASSERT_FALSE(separate.isNull());
    // Both pictures are read with the same coordinates below, so their sizes have to match first.
    ASSERT_EQ(bound.size(), separate.size());
    QDir().mkpath(QStringLiteral("test-artifacts"));
    bound.save(QStringLiteral("test-artifacts/tree3d_meshes_kept_bound@%1x.png").arg(view.devicePixelRatioF()));
    int differing = 0, drawnPixels = 0;
    for (int y = 0; y < bound.height(); ++y)
        for (int x = 0; x < bound.width(); ++x) {
            differing += bound.pixel(x, y) != separate.pixel(x, y) ? 1 : 0;
            // A pixel unlike the first one of its row counts as drawn. This needs the left edge of
            // the picture to stay free of figures.
            drawnPixels += bound.pixel(x, y) != bound.pixel(0, y) ? 1 : 0;
        }
    // More than one pixel in a hundred, 1,536 of 480 x 320, must be drawn. Without this, two empty
    // pictures would pass as equal.
    EXPECT_GT(drawnPixels, bound.width() * bound.height() / 100) << "too little of the figures in view";
    // No tolerance here: keeping a mesh bound changes which GL calls are made, not the numbers
    // that are drawn.
    EXPECT_EQ(differing, 0);
}

TEST_F(VirtualTreeDisplayTest, SharedVerticesDrawTheSamePixels)
{
    SKIP_WITHOUT_GL_DISPLAY();
    // Figures lit from the front and the back, so that every corner's normal shows, in fog. Those
    // lights stand still, and the frames below are the only ones: both views see the same scene.
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Neu"), true);
    family(father, mother, {person(QStringLiteral("Karl"), QStringLiteral("Alt")), person(QStringLiteral("Kira"), QStringLiteral("Alt"), true)});
    settings.values.insert(QStringLiteral("boxModel"), 3);
    settings.values.insert(QStringLiteral("personColor"), 5);
    settings.values.insert(QStringLiteral("LightingMode"), 4);
    settings.values.insert(QStringLiteral("BackgroundMode"), 2);
    TestTreeView unshared;
    unshared.setSettings(&settings);
    unshared.setSharesIdenticalVertices(false);
    const QImage shared = drawnOnce(view);
    const QImage plain = drawnOnce(unshared);
    ASSERT_FALSE(shared.isNull());
    ASSERT_FALSE(plain.isNull());
    ASSERT_EQ(shared.size(), plain.size());
    QDir().mkpath(QStringLiteral("test-artifacts"));
    shared.save(QStringLiteral("test-artifacts/tree3d_shared_vertices@%1x.png").arg(view.devicePixelRatioF()));
    plain.save(QStringLiteral("test-artifacts/tree3d_unshared_vertices@%1x.png").arg(view.devicePixelRatioF()));

    // The figures really went through indices in one view and not in the other.
    const GLEngineMeshDataPtr man = view.meshDataForName(QStringLiteral("ManBoxMeshData"));
    const GLEngineMeshDataPtr plainMan = unshared.meshDataForName(QStringLiteral("ManBoxMeshData"));
    ASSERT_TRUE(man && plainMan);
    EXPECT_TRUE(man->isIndexed());
    EXPECT_FALSE(plainMan->isIndexed());
    // The indexed mesh must still draw as many corners as the plain one stores. A square of two
    // triangles, for example, draws six corners from four stored vertices.
    EXPECT_EQ(man->drawnVertexCount(), plainMan->vertexCount());
    // Sharing has to leave less than a third of the vertices: of 1,000 plain ones, 333 pass and
    // 334 do not.
    EXPECT_LT(man->vertexCount() * 3, plainMan->vertexCount());

    int figurePixels = 0, differing = 0, worst = 0;
    for (int y = 0; y < shared.height(); ++y) {
        // The background is a vertical gradient: a pixel unlike its row's first one is a figure or a tube.
        const QColor background = shared.pixelColor(0, y);
        for (int x = 0; x < shared.width(); ++x) {
            const QColor a = shared.pixelColor(x, y);
            const QColor b = plain.pixelColor(x, y);
            // The largest difference of the three channels. Up to 2 is accepted as rounding: (100,
            // 50, 50) against (102, 50, 49) gives 2 and is not counted.
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            worst = std::max(worst, d);
            differing += d > 2 ? 1 : 0;
            // Here the channel differences are added up, so 10 + 10 + 11 = 31 is just enough to
            // count as figure.
            const int fromBackground = std::abs(a.red() - background.red()) + std::abs(a.green() - background.green())
                + std::abs(a.blue() - background.blue());
            figurePixels += fromBackground > 30 ? 1 : 0;
        }
    }
    EXPECT_GT(figurePixels, shared.width() * shared.height() / 100) << "too little of the figures in view";
    EXPECT_EQ(differing, 0) << "worst difference " << worst;
}

TEST_F(VirtualTreeDisplayTest, CoarserFiguresFarAwayLookTheSame)
{
    SKIP_WITHOUT_GL_DISPLAY();
    // Three generations of figures, lit from the front and the back, in fog.
    QList<Person*> parents{person(QStringLiteral("Fritz"), QStringLiteral("Alt")),
                           person(QStringLiteral("Maria"), QStringLiteral("Neu"), true)};
    // Each pass gives the current couple four children; the first child and a new partner become
    // the next couple. After the first pass that is K0 G0 with P0 Ein.
    for (int generation = 0; generation < 3; ++generation) {
        QList<Person*> children;
        for (int i = 0; i < 4; ++i)
            children.append(person(QStringLiteral("K%1").arg(i), QStringLiteral("G%1").arg(generation), i % 2 == 1));
        family(parents[0], parents[1], {children[0], children[1], children[2], children[3]});
        parents = {children[0], person(QStringLiteral("P%1").arg(generation), QStringLiteral("Ein"), true)};
    }
    settings.values.insert(QStringLiteral("boxModel"), 3);
    settings.values.insert(QStringLiteral("personColor"), 6);
    settings.values.insert(QStringLiteral("LightingMode"), 4);
    settings.values.insert(QStringLiteral("BackgroundMode"), 2);
    const float tolerance = GLEngineMeshView::DefaultDetailTolerance;
    // Tolerance 0 turns the coarser levels off, as used for the full picture below. A default of 0
    // would compare the full picture with itself.
    ASSERT_GT(tolerance, 0);

    struct Case
    {
        const char* name;
        float distance;
    };
    // Close up every figure is drawn in full; farther away with fewer corners. The level follows the
    // pixels: at twice the pixel ratio, twice as far.
    for (const Case test : {Case{"near", 6}, Case{"far", 45}}) {
        SCOPED_TRACE(test.name);
        // Set in every pass, because the pass before left it at 0.
        view.setDetailTolerance(tolerance);
        const QImage coarse = test.distance == 6 ? drawnOnce(view)
                                                 : drawnOnce(view, test.distance * float(view.devicePixelRatioF()));
        // Read before the next grab, since the counts are those of the last frame drawn.
        const GLEngineMeshView::DrawnCounts coarseCounts = view.lastDrawnCounts();
        view.setDetailTolerance(0);
        // No handle() call and no event processing lies between the two grabs and the frame timer
        // is stopped, so the camera stands still and only the level of detail differs.
        const QImage full = view.grabFramebuffer();
        const GLEngineMeshView::DrawnCounts fullCounts = view.lastDrawnCounts();
        ASSERT_FALSE(coarse.isNull());
        ASSERT_EQ(coarse.size(), full.size());
        QDir().mkpath(QStringLiteral("test-artifacts"));
        const QString ratio = QString::number(view.devicePixelRatioF());
        coarse.save(QStringLiteral("test-artifacts/tree3d_detail_%1_on@%2x.png").arg(QLatin1String(test.name), ratio));
        full.save(QStringLiteral("test-artifacts/tree3d_detail_%1_off@%2x.png").arg(QLatin1String(test.name), ratio));

        // Detail may cost corners but not whole objects.
        EXPECT_EQ(coarseCounts.objects, fullCounts.objects);
        int drawn = 0, differing = 0;
        for (int y = 0; y < full.height(); ++y) {
            const QColor background = full.pixelColor(0, y);
            for (int x = 0; x < full.width(); ++x) {
                const QColor a = full.pixelColor(x, y);
                const QColor b = coarse.pixelColor(x, y);
                differing += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                       std::abs(a.blue() - b.blue())})
                        > 32
                    ? 1
                    : 0;
                drawn += std::abs(a.red() - background.red()) + std::abs(a.green() - background.green())
                        + std::abs(a.blue() - background.blue())
                    > 30;
            }
        }
        EXPECT_GT(drawn, 100) << "too little of the figures in view";
        if (test.distance == 6) {
            // Close up, the tolerance must not have chosen a coarser level at all.
            EXPECT_EQ(coarseCounts.corners, fullCounts.corners);
            EXPECT_EQ(differing, 0);
        } else {
            // Far away, fewer than two thirds of the corners may be left: with 60,000 in full, at
            // most 39,999.
            EXPECT_LT(coarseCounts.corners * 3, fullCounts.corners * 2);
            // A figure a few pixels tall may change a pixel at its rim, no more.
            EXPECT_LT(differing * 20, drawn) << differing << " of " << drawn;
        }
    }
}

TEST_F(VirtualTreeDisplayTest, DrawCallClockCountsTheMeshDraws)
{
    SKIP_WITHOUT_GL_DISPLAY();
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("Alt"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("Neu"), true);
    family(father, mother, {person(QStringLiteral("Karl"), QStringLiteral("Alt"))});
    settings.values.insert(QStringLiteral("boxModel"), 3);
    // Building and settling the scene comes first, so the frames grabbed below all draw the same
    // objects.
    ASSERT_FALSE(drawnOnce(view).isNull());
    // Off, nothing is counted; on, every mesh drawn is one draw call with time of its own.
    GLEngineDrawCallClock::resetThread();
    (void)view.grabFramebuffer();
    EXPECT_EQ(GLEngineDrawCallClock::threadDrawCalls(), 0);
    GLEngineDrawCallClock::setEnabled(true);
    (void)view.grabFramebuffer();
    GLEngineDrawCallClock::setEnabled(false);
    // The view's own count of drawn objects is the expected number, independent of the clock under
    // test.
    const qint64 calls = view.lastDrawnCounts().objects;
    EXPECT_EQ(GLEngineDrawCallClock::threadDrawCalls(), calls);
    EXPECT_EQ(GLEngineDrawCallClock::threadTimedDrawCalls(), calls);
    EXPECT_GT(GLEngineDrawCallClock::threadNanoseconds(), 0);
    // Timing every second call times half of them, the first included.
    GLEngineDrawCallClock::resetThread();
    // The counters add up over frames, so they were reset just before; otherwise the calls of the
    // last frame would be counted too.
    GLEngineDrawCallClock::setEnabled(true, 2);
    (void)view.grabFramebuffer();
    GLEngineDrawCallClock::setEnabled(false);
    EXPECT_EQ(GLEngineDrawCallClock::threadDrawCalls(), calls);
    // Rounded up because the first call is timed: of five calls the first, third and fifth are,
    // which is (5 + 1) / 2 = 3.
    EXPECT_EQ(GLEngineDrawCallClock::threadTimedDrawCalls(), (calls + 1) / 2);
}
