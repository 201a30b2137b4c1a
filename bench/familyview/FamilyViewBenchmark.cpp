// The family view on a generated family database of 100,000 persons (realistic names and birth
// dates), kinships shown, for 200 random persons at depths 3/3 and 2/2:
// - first view: a fresh view, from the rebuild timer to the committed layout;
// - re-rooting the shown view to a parent of its root;
// - a scrolling frame of the largest view sampled: the offset moved, the whole view painted
//   offscreen at device pixel ratio 2;
// - a frame of dragging that view (family nodes, lines and generation bands shown) by synthetic
//   mouse events: the move, one animation clock tick, the offscreen paint;
// - placeholders appearing around the root (the layout again) over the sample;
// - the CPU an idle, shown view uses while its root mark turns;
// - the largest depth (both ways) at which the slowest of the 20 largest trees builds within 1 s;
// - with online relatives: each sample person linked in turn to an online tree of 511 cached
//   records (nine generations of ancestors), a rebuild of the shown view against the same rebuild
//   without online records.
// Prints medians and 99th percentiles in milliseconds.
#include "BenchSupport.h"

#include "familyview/PersonContextView.h"
#include "familyview/PersonContextViewBasePerson.h"
#include "familyview/PersonContextViewFamilySearchInterface.h"
#include "familyview/PersonContextViewFamilySearchPerson.h"
#include "familyview/PersonContextViewGhostPerson.h"
#include "familyview/PersonContextViewLocalPerson.h"
#include "familyview/PersonContextViewLocalPersonOnlineFamilies.h"

#include "familysearch/FamilySearchCoordinator.h"

#include "layers/AnimationClock.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

namespace {

using namespace BenchSupport;

// Measures the family view's speed on a generated database and prints each group's figures as it
// goes. Small helpers build or rebuild a view and return milliseconds; main picks a random sample
// of persons once and passes it through the groups in order. The first group, at depth 3, also
// finds the largest tree and the sizes that the scrolling, dragging and depth groups need. The
// online group comes last, since it installs factories for the whole view class; CachedOnlineTree
// takes the place of the online service there and answers from memory.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // 200 sorted values give index 100 for p 0.5 and 198 for p 0.99. The upper bound matters for p
    // 1, where the product equals the count, one past the last index.
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The flush runs the rebuild that generateForRootPerson leaves pending, so the time covers the
// layout without waiting for a timer. Serves a new view as well as moving a built one to another
// root.
double buildMs(PersonContextView& view, Person* root)
{
    QElapsedTimer timer;
    timer.start();
    view.generateForRootPerson(root);
    view.flushPendingGenerate();
    return msSince(timer);
}

// Gives a view that is set up but has no root yet. The final flush uses up a rebuild the setters
// may have left pending, so that it is not counted in the caller's first buildMs.
std::unique_ptr<PersonContextView> makeView(int depth)
{
    auto view = std::make_unique<PersonContextView>();
    view->resize(1600, 1000);
    view->setShowPersonKinships(true);
    view->setMaxParentLevel(depth);
    view->setMaxChildLevel(depth);
    view->flushPendingGenerate();
    return view;
}

// The event loop waiting for events (timers, animation frames, paints) as in the application.
void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Processor time of all threads of the process, so over a span it can exceed the wall time.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Every record already cached: an online ancestor tree, id "O<n>" with parents "O<2n+1>" and "O<2n+2>".
class CachedOnlineTree : public PersonContextViewFamilySearchInterface
{
public:
    // Fills all records up front, numbered like a binary heap. A count of the form 2^k - 1 gives
    // full generations: 511 makes nine, the oldest with 256 persons. The coordinator is not owned.
    explicit CachedOnlineTree(FamilySearchCoordinator* coordinator, int records) : m_coordinator(coordinator)
    {
        for (int n = 0; n < records; ++n) {
            const QString id = QStringLiteral("O%1").arg(n);
            // Even numbers above 0 are women and odd ones men, in step with manid and womanid
            // below. Each generation is born 25 years earlier: record 0 in 1950, 1 and 2 in 1925,
            // 510 in 1750, since log2(511) is cut to 8.
            QVariantMap record{{QStringLiteral("id"), id},
                               {QStringLiteral("fullName"), QStringLiteral("Online %1").arg(n)},
                               {QStringLiteral("isFemale"), n % 2 == 0 && n > 0},
                               {QStringLiteral("birthDateForDisplay"), QStringLiteral("%1").arg(1950 - 25 * int(std::log2(n + 1)))}};
            QVariantList asChild;
            // The family is added if both parents exist. With 511 records number 254 has the
            // parents 509 and 510, while 255 to 510 have none.
            if (2 * n + 2 < records)
                asChild.append(QVariantMap{{QStringLiteral("manid"), QStringLiteral("O%1").arg(2 * n + 1)},
                                           {QStringLiteral("womanid"), QStringLiteral("O%1").arg(2 * n + 2)},
                                           {QStringLiteral("childids"), QVariantList{id}}});
            record.insert(QStringLiteral("familiesAsChild"), asChild);
            QVariantList asParent;
            // Record 0 is the root and has no child. For 5 and 6 alike the child comes out as 2
            // and the man as 5, so both partners describe the same family, which is also the one
            // in the child's familiesAsChild.
            if (n > 0) {
                const int child = (n - 1) / 2;
                const int man = 2 * child + 1;
                asParent.append(QVariantMap{{QStringLiteral("manid"), QStringLiteral("O%1").arg(man)},
                                            {QStringLiteral("womanid"), QStringLiteral("O%1").arg(man + 1)},
                                            {QStringLiteral("childids"), QVariantList{QStringLiteral("O%1").arg(child)}}});
            }
            record.insert(QStringLiteral("familiesAsParent"), asParent);
            m_records.insert(id, record);
        }
    }
    bool isLoggedIn() const override { return true; }
    FamilySearchCoordinator* coordinator() const override { return m_coordinator; }
    QVariantMap personDictionaryForID(const QString& identifier) const override { return m_records.value(identifier); }
    // The queries do nothing: the records are complete from the start, so no late answer from here
    // can set off a rebuild during a measurement.
    void queryFamilySearchForInfoForPersonID(const QString&) override {}
    void setQueryFullPersonRecords(bool) override {}
    void removeCurrentQuery() override {}

private:
    FamilySearchCoordinator* m_coordinator;
    QHash<QString, QVariantMap> m_records;
};

// Lays out the view again with the root it already has, unlike buildMs, so the view must have been
// built before.
double rebuildMs(PersonContextView& view)
{
    QElapsedTimer timer;
    timer.start();
    view.regenerate();
    view.flushPendingGenerate();
    return msSince(timer);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The first argument sets the number of persons, at least 1,000; text that is no number counts
    // as 0 and gives 1,000 as well.
    const int persons = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    NetworkOptions options;
    options.realisticNames = true;
    QElapsedTimer setup;
    setup.start();
    auto controller = generateAndReopenNetworkPackage(dir.path(), persons, std::max(20, persons / 500), options);
    std::printf("database: %d persons generated and reopened in %.1f s\n", persons, seconds(setup));
    ManagedObjectContext* context = controller->managedObjectContext();
    const QList<ManagedObjectID> ids = context->executeFetchRequestForObjectIDs(FetchRequest(QStringLiteral("Person")));
    // The fixed seed makes the sample repeatable. The picks are independent, so a person can occur
    // twice.
    std::mt19937 rng(7);
    std::uniform_int_distribution<qsizetype> pick(0, ids.size() - 1);
    QList<Person*> sample;
    for (int i = 0; i < 200; ++i)
        sample.append(static_cast<Person*>(context->objectWithID(ids[pick(rng)])));

    Person* largest = nullptr;
    qsizetype largestCards = -1;
    QList<std::pair<qsizetype, Person*>> sizes;
    for (int depth : {3, 2}) {
        std::vector<double> first, reroot;
        qsizetype cards = 0;
        for (Person* person : std::as_const(sample)) {
            auto view = makeView(depth);
            first.push_back(buildMs(*view, person));
            // The cards must be counted before the re-rooting below, which replaces them with
            // those of the parent's tree.
            cards += view->persons().size();
            if (depth == 3) {
                sizes.append({view->persons().size(), person});
                if (view->persons().size() > largestCards) {
                    largestCards = view->persons().size();
                    largest = person;
                }
            }
            // The father comes first, the mother if he is missing. Persons with neither are left
            // out, so this list can be shorter than the sample.
            if (Person* parent = person->representativeFather() ? person->representativeFather() : person->representativeMother())
                reroot.push_back(buildMs(*view, parent));
        }
        std::printf("depth %d/%d: first view median %.1f ms, p99 %.1f ms (%.0f cards on average); "
                    "re-rooting to a parent median %.1f ms, p99 %.1f ms (%zu persons with parents)\n",
                    depth, depth, percentile(first, 0.5), percentile(first, 0.99), double(cards) / sample.size(),
                    percentile(reroot, 0.5), percentile(reroot, 0.99), reroot.size());
    }

    // Scrolling frames of the largest view, painted offscreen at ratio 2.
    {
        auto view = makeView(3);
        buildMs(*view, largest);
        view->show();
        QCoreApplication::processEvents();
        QImage canvas(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        std::vector<double> frames, cpu;
        // The steps swing back and forth, 60 frames each way across (180 in all) and 40 each way
        // vertically (80 in all). They cancel out after 240 frames, which keeps the view near its
        // cards.
        for (int f = 0; f < 600; ++f) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuSeconds();
            view->setScrollOffset(view->scrollOffset() + QPointF(f % 120 < 60 ? 3 : -3, f % 80 < 40 ? 2 : -2));
            QPainter painter(&canvas);
            view->render(&painter);
            painter.end();
            frames.push_back(msSince(timer));
            cpu.push_back((cpuSeconds() - cpuStart) * 1000.0);
        }
        std::printf("scrolling frame (%lld cards, 1600 x 1000 at ratio 2): median %.2f ms, p99 %.2f ms; "
                    "CPU (all threads) median %.2f ms, p99 %.2f ms\n",
                    qlonglong(view->persons().size()), percentile(frames, 0.5), percentile(frames, 0.99), percentile(cpu, 0.5),
                    percentile(cpu, 0.99));

        // Idle: the view shown with its turning root mark, the event loop running for 5 s.
        const double cpuStart = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        runEventLoopFor(5000);
        // Processor seconds over wall seconds: 0.1 s used in 5 s gives 2 %.
        const double idle = (cpuSeconds() - cpuStart) / seconds(wall) * 100.0;
        std::printf("idle shown view: %.1f %% of one core\n", idle);
        view->hide();
        const double hiddenStart = cpuSeconds();
        wall.restart();
        runEventLoopFor(2000);
        std::printf("idle hidden view: %.1f %% of one core\n", (cpuSeconds() - hiddenStart) / seconds(wall) * 100.0);
    }

    // Dragging the largest view with nodes, lines and bands.
    {
        auto view = makeView(3);
        view->setGenerationBandMode(1);
        buildMs(*view, largest);
        view->show();
        QCoreApplication::processEvents();
        // From here the animation clock is moved by advanceTime. The switch is global, so it is
        // undone after the button release, before the later groups run.
        AnimationClock::setUsesManualTime(true);
        QImage canvas(view->size() * 2, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(2);
        // A press on the empty canvas.
        QPointF grip(-1, -1);
        // Tries points 7 apart, row by row, until one has no element under it; a negative x means
        // none has been found yet. elementAtPoint counts y from the bottom and mouse events from
        // the top, hence height minus y: 5 becomes 995 in a view 1,000 high.
        for (int y = 5; y < view->height() && grip.x() < 0; y += 7)
            for (int x = 5; x < view->width() && grip.x() < 0; x += 7)
                if (!view->elementAtPoint(QPointF(x, view->height() - y)))
                    grip = QPointF(x, y);
        // sendEvent handles the event before it returns, so the work of a move falls inside the
        // timed frame; a posted event would wait for the loop.
        auto send = [&](QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(view.get(), &event);
        };
        send(QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        std::vector<double> frames, cpu;
        QPointF at = grip;
        for (int f = 0; f < 600; ++f) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = cpuSeconds();
            // The pointer swings between the grip and 120 to its right and 40 below it, so the
            // drag goes on without running away from the view.
            at += QPointF(f % 120 < 60 ? 2 : -2, f % 80 < 40 ? 1 : -1);
            send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
            // One step at 60 frames per second, whatever the frame really took, so each frame
            // animates by the same amount.
            AnimationClock::advanceTime(1.0 / 60);
            QPainter painter(&canvas);
            view->render(&painter);
            painter.end();
            frames.push_back(msSince(timer));
            cpu.push_back((cpuSeconds() - cpuStart) * 1000.0);
        }
        send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        AnimationClock::setUsesManualTime(false);
        std::printf("dragging frame (%lld cards, %lld family nodes, bands on): median %.2f ms, p99 %.2f ms; "
                    "CPU (all threads) median %.2f ms, p99 %.2f ms\n",
                    qlonglong(view->persons().size()), qlonglong(view->connectionNodes().size()), percentile(frames, 0.5),
                    percentile(frames, 0.99), percentile(cpu, 0.5), percentile(cpu, 0.99));
    }

    // Placeholders appearing around the root: the whole layout runs again.
    {
        std::vector<double> appear;
        for (Person* person : std::as_const(sample)) {
            auto view = makeView(3);
            PersonContextViewDelegate delegate;
            delegate.didClickOnGhost = [](PersonContextViewGhostPerson*) {};
            view->setDelegate(delegate);
            buildMs(*view, person);
            QElapsedTimer timer;
            timer.start();
            view->addGhostPersonsIfNecessary();
            appear.push_back(msSince(timer));
        }
        std::printf("placeholders appearing: median %.2f ms, p99 %.2f ms\n", percentile(appear, 0.5), percentile(appear, 0.99));
    }

    // The deepest setting at which the slowest of the 20 largest trees still builds within a second.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // The list was filled at depth 3 and is not ranked again for greater depths. Like the sample,
    // it can name a person twice.
    sizes = sizes.mid(0, 20);
    int deepest = 0;
    // Stops at the first depth whose slowest build takes over 1,000 ms; deepest then holds the one
    // before it. It stays 0 if depth 3 is already too slow, and 40 is the most that can be
    // reported.
    for (int depth = 3; depth <= 40; ++depth) {
        double worst = 0;
        qsizetype worstCards = 0;
        for (const auto& [count, person] : std::as_const(sizes)) {
            auto view = makeView(depth);
            const double ms = buildMs(*view, person);
            if (ms > worst) {
                worst = ms;
                worstCards = view->persons().size();
            }
        }
        std::printf("depth %d: slowest first view %.0f ms (%lld cards)\n", depth, worst, qlonglong(worstCards));
        if (worst > 1000)
            break;
        deepest = depth;
    }
    std::printf("largest depth within 1 s: %d\n", deepest);

    // Online relatives: the same rebuild with and without 511 cached online records.
    {
        FamilySearchCoordinator coordinator;
        coordinator.setSession(QStringLiteral("bench"), QStringLiteral("bench"));
        static constexpr int kRecords = 511;
        // Set for the class, not for one view, so it must be in place before the extended views
        // are built.
        PersonContextView::setFamilySearchInterfaceFactory([](FamilySearchCoordinator* c, PersonContextView*) -> std::unique_ptr<PersonContextViewFamilySearchInterface> {
            return std::make_unique<CachedOnlineTree>(c, kRecords);
        });
        PersonContextView::setOnlineCardFactory([](const QString& id, PersonContextView* v) -> PersonContextView::CardPtr {
            return PersonContextViewFamilySearchPerson::create(id, v);
        });
        PersonContextViewLocalPerson::setOnlineFamiliesMerger(&PersonContextViewLocalPersonOnlineFamilies::mergedFamilies);
        std::vector<double> local, online;
        qsizetype localCards = 0, onlineCards = 0;
        for (Person* person : std::as_const(sample)) {
            // Built and timed before the person gets an online id, which makes it the local half
            // of the pair. Both halves compare rebuilds, so the first build of a new view does not
            // enter the ratio.
            auto plain = makeView(3);
            buildMs(*plain, person);
            local.push_back(rebuildMs(*plain));
            localCards += plain->persons().size();

            // Links the person to the root of the cached tree; the other records are its
            // ancestors.
            person->setFamilySearchID(QStringLiteral("O0"));
            auto extended = makeView(3);
            PersonContextViewDelegate delegate;
            delegate.familySearchCoordinator = [&coordinator] { return &coordinator; };
            extended->setDelegate(delegate);
            extended->setExtentTreeWithFamilySearchIfAvailable(1);
            buildMs(*extended, person);
            online.push_back(rebuildMs(*extended));
            onlineCards += extended->persons().size();
            // Unlinks the person again, so that the next one is measured without this link and a
            // repeated person starts out local once more.
            person->setFamilySearchID(QString());
        }
        // The lower bound of 0.001 ms keeps the ratio from dividing by zero.
        std::printf("online relatives (%d cached records, depth 3/3): rebuild median %.1f ms, p99 %.1f ms (%.0f cards on average); "
                    "local only median %.1f ms, p99 %.1f ms (%.0f cards); ratio of medians %.2f\n",
                    kRecords, percentile(online, 0.5), percentile(online, 0.99), double(onlineCards) / sample.size(),
                    percentile(local, 0.5), percentile(local, 0.99), double(localCards) / sample.size(),
                    percentile(online, 0.5) / std::max(0.001, percentile(local, 0.5)));
    }
    return 0;
}
