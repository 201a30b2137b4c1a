#include "PanesTestSupport.h"

#include "panes/BaseFunctionPaneController.h"
#include "panes/FunctionPaneDescriptionsContainer.h"

#include <QSignalSpy>

namespace {

using Path = FunctionPaneDescriptionsContainer::Path;

FunctionPaneDescriptionPtr named(const char* name)
{
    return FunctionPaneDescription::create(QString::fromLatin1(name), nullptr);
}

struct Fixture
{
    FunctionPaneDescriptionPtr R = named("R"), A = named("A"), B = named("B"), C = named("C");
    std::shared_ptr<FunctionPaneDescriptionsContainer> container =
        FunctionPaneDescriptionsContainer::containerWithRootFunctionPaneDescription(R);

    QString pathText(const Path& path) const
    {
        QStringList names;
        for (const auto& d : path)
            names << d->functionPaneName();
        return names.join(QLatin1Char(','));
    }
    QString historyText() const
    {
        QStringList snapshots;
        for (const Path& p : container->functionPaneDescriptionsHistory())
            snapshots << QLatin1Char('[') + pathText(p) + QLatin1Char(']');
        return snapshots.join(QLatin1Char(' '));
    }
};

} // namespace

// The worked example and the edge cases of the path history as one sequence of steps.
TEST(FunctionPaneDescriptionsContainer, HistoryStepsTable)
{
    Fixture f;
    auto& c = *f.container;
    QSignalSpy will(&c, &FunctionPaneDescriptionsContainer::functionPaneDescriptionsWillChange);
    QSignalSpy did(&c, &FunctionPaneDescriptionsContainer::functionPaneDescriptionsDidChange);

    struct Step
    {
        const char* what;
        std::function<void()> action;
        const char* path;
        const char* history;
        int index;
        bool canBack;
        bool canForward;
        int notices; // did-change notices of this step
    };
    const std::vector<Step> steps = {
        {"root only", [] {}, "R", "", -1, false, false, 0},
        {"remove last of a root-only path does nothing", [&] { c.removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(true); }, "R", "", -1, false, false, 0},
        {"back with an empty history does nothing", [&] { c.goBackInHistory(); }, "R", "", -1, false, false, 0},
        {"forward while live does nothing", [&] { c.goForwardInHistory(); }, "R", "", -1, false, false, 0},
        {"add A", [&] { c.addFunctionPaneDescription(f.A, true); }, "R,A", "[R]", -1, true, false, 1},
        {"add B", [&] { c.addFunctionPaneDescription(f.B, true); }, "R,A,B", "[R] [R,A]", -1, true, false, 1},
        {"truncate to the last index does nothing", [&] { c.removeFunctionPaneDescriptionsToIndex(2, true); }, "R,A,B", "[R] [R,A]", -1, true, false, 0},
        {"truncate beyond does nothing", [&] { c.removeFunctionPaneDescriptionsToIndex(7, true); }, "R,A,B", "[R] [R,A]", -1, true, false, 0},
        {"back from live snapshots the live path", [&] { c.goBackInHistory(); }, "R,A", "[R] [R,A] [R,A,B]", 1, true, true, 1},
        {"back", [&] { c.goBackInHistory(); }, "R", "[R] [R,A] [R,A,B]", 0, false, true, 1},
        {"back at the oldest does nothing", [&] { c.goBackInHistory(); }, "R", "[R] [R,A] [R,A,B]", 0, false, true, 0},
        {"forward", [&] { c.goForwardInHistory(); }, "R,A", "[R] [R,A] [R,A,B]", 1, true, true, 1},
        {"forward to the newest", [&] { c.goForwardInHistory(); }, "R,A,B", "[R] [R,A] [R,A,B]", 2, true, false, 1},
        {"forward at the newest does nothing", [&] { c.goForwardInHistory(); }, "R,A,B", "[R] [R,A] [R,A,B]", 2, true, false, 0},
        {"add C while browsing collapses and snapshots", [&] { c.addFunctionPaneDescription(f.C, true); }, "R,A,B,C", "[R] [R,A] [R,A,B]", -1, true, false, 1},
        {"close the last pane snapshots after the removal", [&] { c.removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(true); }, "R,A,B", "[R] [R,A] [R,A,B] [R,A,B]", -1, true, false, 1},
        {"first back after a close shows the same path", [&] { c.goBackInHistory(); }, "R,A,B", "[R] [R,A] [R,A,B] [R,A,B] [R,A,B]", 3, true, true, 1},
        {"back", [&] { c.goBackInHistory(); }, "R,A,B", "[R] [R,A] [R,A,B] [R,A,B] [R,A,B]", 2, true, true, 1},
        {"a change while browsing snapshot 2 keeps 2 plus one", [&] { c.replaceFunctionPaneWithFunctionPaneDescription(f.C, true); }, "R,A,C", "[R] [R,A] [R,A,B]", -1, true, false, 1},
        {"truncate to the root", [&] { c.removeFunctionPaneDescriptionsToIndex(0, true); }, "R", "[R] [R,A] [R,A,B] [R,A,C]", -1, true, false, 1},
        {"a change without snapshot", [&] { c.addFunctionPaneDescription(f.A, false); }, "R,A", "[R] [R,A] [R,A,B] [R,A,C]", -1, true, false, 1},
        {"replace at index 0", [&] { c.replaceFunctionPaneAtIndex(0, f.B, false); }, "B,A", "[R] [R,A] [R,A,B] [R,A,C]", -1, true, false, 1},
        {"remove at index 1", [&] { c.removeFunctionPaneAtIndex(1, false); }, "B", "[R] [R,A] [R,A,B] [R,A,C]", -1, true, false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const qsizetype willBefore = will.count(), didBefore = did.count();
        s.action();
        EXPECT_EQ(f.pathText(c.functionPaneDescriptions()), QString::fromLatin1(s.path));
        EXPECT_EQ(f.historyText(), QString::fromLatin1(s.history));
        EXPECT_EQ(c.currentIndexInHistory(), s.index);
        EXPECT_EQ(c.canGoBackInHistory(), s.canBack);
        EXPECT_EQ(c.canGoForwardInHistory(), s.canForward);
        EXPECT_EQ(did.count() - didBefore, s.notices);
        EXPECT_EQ(will.count() - willBefore, s.notices);
    }
}

TEST(FunctionPaneDescriptionsContainer, RootContainerHasOneEntryAndNoNotice)
{
    Fixture f;
    ASSERT_EQ(f.container->functionPaneDescriptions().size(), 1);
    EXPECT_EQ(f.container->functionPaneDescriptions().first(), f.R);
    EXPECT_TRUE(f.container->functionPaneDescriptionsHistory().isEmpty());
    EXPECT_EQ(f.container->currentIndexInHistory(), -1);
}

TEST(FunctionPaneDescriptionsContainer, RemovalIsByIdentity)
{
    Fixture f;
    // Same name and attributes, another object.
    auto twin = named("A");
    f.A->localFunctionPaneAttributes().insert(QStringLiteral("k"), 1);
    twin->localFunctionPaneAttributes().insert(QStringLiteral("k"), 1);
    f.container->addFunctionPaneDescription(f.A, false);
    f.container->addFunctionPaneDescription(twin, false);
    f.container->addFunctionPaneDescription(f.A, false);
    f.container->removeFunctionPaneDescription(f.A, true);
    ASSERT_EQ(f.container->functionPaneDescriptions().size(), 2);
    EXPECT_EQ(f.container->functionPaneDescriptions().at(1), twin);
    // Snapshots are shallow: they hold the very descriptions.
    EXPECT_EQ(f.container->functionPaneDescriptionsHistory().first().at(1), f.A);
}

TEST(FunctionPaneDescriptionsContainer, SnapshotsSeeLaterAttributeChanges)
{
    Fixture f;
    f.container->addFunctionPaneDescription(f.A, true);
    f.R->localFunctionPaneAttributes().insert(QStringLiteral("person"), QStringLiteral("x"));
    EXPECT_EQ(f.container->functionPaneDescriptionsHistory().first().first()->localFunctionPaneAttributes().value(
                  QStringLiteral("person")),
              QVariant(QStringLiteral("x")));
}

// A receiver that drops the last pane from inside the did-change notice (as the container
// controller does with an invalid pane) sees a complete state and may change the path again.
TEST(FunctionPaneDescriptionsContainer, PathChangeInsideANotice)
{
    Fixture f;
    auto& c = *f.container;
    int didCount = 0;
    QStringList seen;
    QObject::connect(&c, &FunctionPaneDescriptionsContainer::functionPaneDescriptionsDidChange, &c, [&] {
        ++didCount;
        seen << f.pathText(c.functionPaneDescriptions());
        if (c.lastFunctionPaneDescription() == f.B)
            c.removeLastFunctionPaneDescriptionAndTakeHistorySnapshot(false);
    });
    c.addFunctionPaneDescription(f.A, true);
    c.addFunctionPaneDescription(f.B, true);
    EXPECT_EQ(f.pathText(c.functionPaneDescriptions()), QStringLiteral("R,A"));
    EXPECT_EQ(didCount, 3);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("R,A"), QStringLiteral("R,A,B"), QStringLiteral("R,A")}));
    EXPECT_EQ(f.historyText(), QStringLiteral("[R] [R,A]"));
}

TEST(FunctionPaneDescriptionsContainer, BadArgumentsAreRefusedWithAWarning)
{
    Fixture f;
    QSignalSpy did(f.container.get(), &FunctionPaneDescriptionsContainer::functionPaneDescriptionsDidChange);
    LogCapture log;
    f.container->addFunctionPaneDescription(nullptr, true);
    f.container->removeFunctionPaneAtIndex(3, true);
    f.container->removeFunctionPaneAtIndex(-1, true);
    f.container->replaceFunctionPaneAtIndex(1, f.A, true);
    f.container->replaceFunctionPaneWithFunctionPaneDescription(nullptr, true);
    f.container->removeFunctionPaneDescriptionsToIndex(-2, true);
    auto empty = std::make_shared<FunctionPaneDescriptionsContainer>();
    empty->replaceFunctionPaneWithFunctionPaneDescription(f.A, true);
    EXPECT_EQ(did.count(), 0);
    EXPECT_EQ(log.lines().size(), 7);
    EXPECT_EQ(f.container->functionPaneDescriptions().size(), 1);
    EXPECT_TRUE(f.container->functionPaneDescriptionsHistory().isEmpty());
    EXPECT_TRUE(empty->functionPaneDescriptions().isEmpty());
}

namespace {

class RegistryTestPane : public BaseFunctionPaneController
{
public:
    using BaseFunctionPaneController::BaseFunctionPaneController;
    static QString displayNameWithDescription(const FunctionPaneDescription* d)
    {
        return QStringLiteral("Person %1").arg(d->localFunctionPaneAttributes().value(QStringLiteral("name")).toString());
    }
    static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* d)
    {
        return d->localFunctionPaneAttributes().contains(QStringLiteral("name"));
    }
};

} // namespace

TEST(FunctionPaneDescription, ClassesResolveOnlyThroughTheRegistry)
{
    FunctionPaneClass::registerClass<RegistryTestPane>(QStringLiteral("RegistryTestPane"));
    auto d = named("RegistryTestPane");
    d->localFunctionPaneAttributes().insert(QStringLiteral("name"), QStringLiteral("Ann"));

    const FunctionPaneClass* c = d->functionPaneClassForDescription();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(FunctionPaneClass::displayName(c, d.get()), QStringLiteral("Person Ann"));
    EXPECT_TRUE(FunctionPaneClass::isPaneValid(c, d.get()));
    EXPECT_FALSE(FunctionPaneClass::displayLoadingScreen(c));
    auto pane = FunctionPaneDescription::functionPaneForDescription(d);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->functionPaneDescription(), d);

    // A name no folder registered: the line once per lookup, no pane, and the class questions decline.
    auto missing = named("NoSuchPane");
    LogCapture log;
    EXPECT_EQ(missing->functionPaneClassForDescription(), nullptr);
    EXPECT_FALSE(FunctionPaneDescription::functionPaneForDescription(missing));
    EXPECT_EQ(log.count(QStringLiteral("No Function Pane for Pane Name NoSuchPane")), 2);
    EXPECT_FALSE(FunctionPaneClass::isPaneValid(nullptr, missing.get()));
    EXPECT_TRUE(FunctionPaneClass::displayName(nullptr, missing.get()).isNull());

    // A pane that keeps the base's name hook.
    FunctionPaneClass::registerClass<BaseFunctionPaneController>(QStringLiteral("PlainPane"));
    EXPECT_EQ(FunctionPaneClass::displayName(FunctionPaneClass::classNamed(QStringLiteral("PlainPane")), d.get()),
              QStringLiteral("No Display Name has been set"));
}

TEST(FunctionPaneDescription, TravelsInAVariant)
{
    auto d = named("X");
    const QVariant v = FunctionPaneDescription::toVariant(d);
    EXPECT_EQ(FunctionPaneDescription::fromVariant(v), d);
    EXPECT_EQ(FunctionPaneDescription::fromVariant(QVariant(3)), nullptr);
    EXPECT_FALSE(FunctionPaneDescription::toVariant(nullptr).isValid());
}
