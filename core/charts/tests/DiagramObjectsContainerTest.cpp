#include "charts/BaseDiagramFrameObject.h"
#include "charts/DiagramBoxObject.h"
#include "charts/DiagramObjectsContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Records its layer updates into a shared log.
class LoggingObject : public BaseDiagramFrameObject
{
public:
    explicit LoggingObject(QStringList* log = nullptr, const void* info = nullptr) : m_log(log), m_info(info) {}
    void updateLayerForZoomFactor(float zoom, bool changed) override
    {
        BaseDiagramFrameObject::updateLayerForZoomFactor(zoom, changed);
        if (m_log)
            m_log->append(QStringLiteral("layer"));
    }
    DiagramComparisonInfo comparisonInfo() const override { return DiagramComparisonInfo(m_info); }
    bool isObjectForEqualComparisonInfo(const DiagramComparisonInfo& info) const override
    {
        return m_info && info == comparisonInfo();
    }
    void touch() { setFrame(QRectF(frame().x() + 1, 0, 10, 10)); }

private:
    QStringList* m_log;
    const void* m_info;
};

class SubclassObject : public LoggingObject
{
public:
    using LoggingObject::LoggingObject;
};

class RecordingDelegate : public DiagramObjectsContainerDelegateProtocol
{
public:
    explicit RecordingDelegate(QStringList* log = nullptr) : m_log(log) {}
    void objectsPropertiesDidChange(const DiagramObjectSet& objects) override
    {
        passes.append(objects);
        if (m_log)
            m_log->append(QStringLiteral("delegate"));
        if (onChange)
            onChange(objects);
    }
    void objectWillBeDeleted(BaseDiagramObject* object) override { willDelete.append(object); }
    void objectHasBeenDeleted(BaseDiagramObject* object) override { deleted.append(object); }
    void printInfoDidChange() override { ++printInfoChanges; }

    QList<DiagramObjectSet> passes;
    QList<BaseDiagramObject*> willDelete;
    QList<BaseDiagramObject*> deleted;
    int printInfoChanges = 0;
    std::function<void(const DiagramObjectSet&)> onChange;

private:
    QStringList* m_log;
};

class DiagramObjectsContainerTest : public ::testing::Test
{
protected:
    std::shared_ptr<LoggingObject> add(QStringList* log = nullptr, const void* info = nullptr)
    {
        auto object = std::make_shared<LoggingObject>(log, info);
        container.addDiagramObject(object);
        return object;
    }
    DiagramObjectsContainer container;
};

} // namespace

TEST_F(DiagramObjectsContainerTest, NestedTransactionsDeliverOnePassAtTheOutermostEnd)
{
    RecordingDelegate delegate;
    auto object = add();
    container.addDelegate(&delegate);
    container.beginChanges();
    container.beginChanges();
    for (int i = 0; i < 10; ++i)
        object->touch();
    container.endChanges();
    EXPECT_TRUE(delegate.passes.isEmpty());
    container.endChanges();
    ASSERT_EQ(delegate.passes.size(), 1);
    EXPECT_EQ(delegate.passes[0], DiagramObjectSet{object.get()});
    EXPECT_EQ(container.beginTransactionCount(), 0);
}

TEST_F(DiagramObjectsContainerTest, ChangesMadeByADelegateComeInASecondPass)
{
    RecordingDelegate delegate;
    auto first = add();
    auto second = add();
    container.addDelegate(&delegate);
    delegate.onChange = [&](const DiagramObjectSet& objects) {
        if (objects.contains(first.get()))
            second->touch();
    };
    container.beginChanges();
    first->touch();
    container.endChanges();
    ASSERT_EQ(delegate.passes.size(), 2);
    EXPECT_EQ(delegate.passes[0], DiagramObjectSet{first.get()});
    EXPECT_EQ(delegate.passes[1], DiagramObjectSet{second.get()});
}

TEST_F(DiagramObjectsContainerTest, DelegatesComeBeforeLayersOutsideATransactionAndAfterThemAtItsEnd)
{
    QStringList log;
    RecordingDelegate delegate(&log);
    auto object = add(&log);
    container.addDelegate(&delegate);
    log.clear();
    object->touch();
    EXPECT_EQ(log, (QStringList{QStringLiteral("delegate"), QStringLiteral("layer")}));
    log.clear();
    container.beginChanges();
    object->touch();
    container.endChanges();
    EXPECT_EQ(log, (QStringList{QStringLiteral("layer"), QStringLiteral("delegate")}));
}

TEST_F(DiagramObjectsContainerTest, AnObjectRemovedInATransactionIsNeverReported)
{
    RecordingDelegate delegate;
    auto kept = add();
    auto removed = add();
    container.addDelegate(&delegate);
    container.beginChanges();
    kept->touch();
    removed->touch();
    container.removeDiagramObject(removed.get());
    container.endChanges();
    ASSERT_EQ(delegate.passes.size(), 1);
    EXPECT_EQ(delegate.passes[0], DiagramObjectSet{kept.get()});
    EXPECT_EQ(delegate.willDelete, QList<BaseDiagramObject*>{removed.get()});
    EXPECT_EQ(delegate.deleted, QList<BaseDiagramObject*>{removed.get()});
    EXPECT_EQ(removed->hostObjectsContainer(), nullptr);
}

TEST_F(DiagramObjectsContainerTest, AddingTwiceKeepsOneEntryAndReportsOnce)
{
    RecordingDelegate delegate;
    container.addDelegate(&delegate);
    auto object = std::make_shared<LoggingObject>();
    container.addDiagramObject(object);
    container.addDiagramObject(object);
    EXPECT_EQ(container.objects().size(), 1u);
    EXPECT_EQ(delegate.passes.size(), 1);
    EXPECT_EQ(object->hostObjectsContainer(), &container);
}

TEST_F(DiagramObjectsContainerTest, PrintSettingsNotifyOnlyOnChange)
{
    RecordingDelegate delegate;
    container.addDelegate(&delegate);
    PrintSettings settings;
    settings.imageablePageBounds = QRectF(0, 0, 500, 700);
    container.setPrintInfo(settings);
    container.setPrintInfo(settings);
    EXPECT_EQ(delegate.printInfoChanges, 1);
    container.setPrintToMultiplePages(false);
    EXPECT_EQ(delegate.printInfoChanges, 1);
    container.setPrintToMultiplePages(true);
    EXPECT_EQ(delegate.printInfoChanges, 2);
}

TEST_F(DiagramObjectsContainerTest, ADestroyedDelegateIsNeverCalled)
{
    auto object = add();
    auto survivor = std::make_unique<RecordingDelegate>();
    auto doomed = std::make_unique<RecordingDelegate>();
    container.addDelegate(survivor.get());
    container.addDelegate(doomed.get());
    // The first delegate destroys the second in the middle of a delivery.
    survivor->onChange = [&](const DiagramObjectSet&) { doomed.reset(); };
    object->touch();
    EXPECT_EQ(survivor->passes.size(), 1);
    EXPECT_EQ(container.delegates().size(), 1);
    object->touch();
    EXPECT_EQ(survivor->passes.size(), 2);
}

TEST_F(DiagramObjectsContainerTest, ZOrderIsStableForEqualPositions)
{
    auto a = add();
    auto b = add();
    auto c = add();
    a->setZPosition(10);
    c->setZPosition(-1);
    EXPECT_EQ(container.zOrderedObjects(), (QList<BaseDiagramObject*>{c.get(), b.get(), a.get()}));
}

TEST_F(DiagramObjectsContainerTest, FindIgnoresSubclasses)
{
    int person = 0;
    auto sub = std::make_shared<SubclassObject>(nullptr, &person);
    container.addDiagramObject(sub);
    EXPECT_EQ(container.findDiagramObjectOfClass<LoggingObject>(DiagramComparisonInfo(&person)), nullptr);
    EXPECT_EQ(container.findDiagramObjectOfClass<SubclassObject>(DiagramComparisonInfo(&person)), sub.get());
    auto exact = add(nullptr, &person);
    EXPECT_EQ(container.findDiagramObjectOfClass<LoggingObject>(DiagramComparisonInfo(&person)), exact.get());
    EXPECT_EQ(container.findDiagramObjectOfClass<LoggingObject>(DiagramComparisonInfo()), nullptr);
}

// The index must answer what a walk over the list in order answers, whatever was added, removed and excluded.
TEST_F(DiagramObjectsContainerTest, IndexAgreesWithALinearWalk)
{
    int infos[4];
    struct Step
    {
        char op;   // 'a' add LoggingObject, 's' add subclass, 'r' remove the n-th object
        int value; // info index, or the object position
    };
    const Step steps[] = {{'a', 0}, {'a', 1}, {'s', 0}, {'a', 0}, {'a', 2}, {'r', 0}, {'a', 0},
                          {'s', 1}, {'a', 1}, {'r', 2}, {'a', 3}, {'a', 0}, {'r', 4}, {'a', 2}};
    const auto linear = [this](const DiagramComparisonInfo& info, const DiagramObjectsContainer::ExclusionSet& excluded) {
        for (const auto& o : container.objects()) {
            if (typeid(*o) == typeid(LoggingObject) && o->isObjectForEqualComparisonInfo(info) && !excluded.contains(o.get()))
                return o.get();
        }
        return static_cast<BaseDiagramObject*>(nullptr);
    };
    for (const Step& step : steps) {
        if (step.op == 'a')
            container.addDiagramObject(std::make_shared<LoggingObject>(nullptr, &infos[step.value]));
        else if (step.op == 's')
            container.addDiagramObject(std::make_shared<SubclassObject>(nullptr, &infos[step.value]));
        else
            container.removeDiagramObject(container.objects()[std::size_t(step.value)].get());
        for (const auto& info : infos) {
            const DiagramComparisonInfo key(&info);
            DiagramObjectsContainer::ExclusionSet excluded;
            // Exclude found objects one after another until none is left.
            for (int round = 0; round < 6; ++round) {
                BaseDiagramObject* expected = linear(key, excluded);
                ASSERT_EQ(container.findDiagramObjectOfClass<LoggingObject>(key, &excluded), expected);
                if (!expected)
                    break;
                excluded.insert(expected);
            }
        }
    }
}

TEST_F(DiagramObjectsContainerTest, BoundsAndRealignment)
{
    EXPECT_EQ(container.boundsForAllObjects(), QRectF());
    auto a = add();
    a->setFrame(QRectF(-10, 20, 30, 40));
    auto b = add();
    b->setFrame(QRectF(50, -5, 10, 10));
    EXPECT_EQ(container.boundsForAllObjects(), QRectF(-10, -5, 70, 65));
    EXPECT_EQ(container.boundsForAllObjectsWithZoomFactor(2.0f), QRectF(-20, -10, 140, 130));
    container.moveAllObjectsToBottomLeft();
    EXPECT_EQ(container.boundsForAllObjects(), QRectF(0, -65, 70, 65));
    container.centerAllObjects();
    EXPECT_EQ(container.boundsForAllObjects(), QRectF(-35, -32.5, 70, 65));
}

// ---- Pagination ----

namespace {

PrintSettings pageOf(double width, double height, float scaling = 1.0f)
{
    PrintSettings settings;
    settings.imageablePageBounds = QRectF(18, 18, width, height);
    settings.scalingFactor = scaling;
    return settings;
}

} // namespace

TEST_F(DiagramObjectsContainerTest, PagesFormAGridAlignedToThePageSize)
{
    add()->setFrame(QRectF(-120, 10, 1000, 1400));
    container.setPrintInfo(pageOf(500, 700));
    container.setPrintToMultiplePages(true);
    EXPECT_EQ(container.requiredPagesCount(), 9);
    EXPECT_EQ(container.rectOfPageAtIndex(0), QRectF(-500, 1400, 500, 700));
    EXPECT_EQ(container.rectOfPageAtIndex(4), QRectF(0, 700, 500, 700));
    EXPECT_EQ(container.rectOfPageAtIndex(8), QRectF(500, 0, 500, 700));
    EXPECT_EQ(container.boundsForAllPages(), QRectF(-500, 0, 1500, 2100));
    EXPECT_FLOAT_EQ(container.perPageScalingFactor(), 1.0f);
}

TEST_F(DiagramObjectsContainerTest, ScalingEnlargesThePageInChartSpace)
{
    add()->setFrame(QRectF(0, 0, 1000, 700));
    container.setPrintInfo(pageOf(500, 700, 0.5f));
    container.setPrintToMultiplePages(true);
    EXPECT_EQ(container.pageSizeWithoutMarginsIncludingScaling(true), QSizeF(1000, 1400));
    EXPECT_EQ(container.requiredPagesCount(), 1);
    EXPECT_FLOAT_EQ(container.perPageScalingFactor(), 0.5f);
}

TEST_F(DiagramObjectsContainerTest, AnEmptyContainerPrintsA200PointSquare)
{
    container.setPrintInfo(pageOf(500, 700));
    container.setPrintToMultiplePages(true);
    EXPECT_EQ(container.requiredPagesCount(), 1);
    EXPECT_EQ(container.rectOfPageAtIndex(0), QRectF(0, 0, 500, 700));
}

TEST_F(DiagramObjectsContainerTest, ASinglePageIsAnchoredLeftAndTop)
{
    add()->setFrame(QRectF(10, 20, 1000, 700));
    EXPECT_EQ(container.rectOfPageAtIndex(0), QRectF(10, 20, 1000, 700)); // no print settings: the chart
    container.setPrintInfo(pageOf(500, 700));
    EXPECT_EQ(container.requiredPagesCount(), 1);
    // Twice as wide as the paper's proportion: a page of twice the paper, surplus below.
    EXPECT_EQ(container.rectOfPageAtIndex(3), QRectF(10, 20 - 700, 1000, 1400));
    EXPECT_EQ(container.boundsForAllPages(), QRectF(10, -680, 1000, 1400));
    EXPECT_FLOAT_EQ(container.perPageScalingFactor(), 0.5f);
}

TEST_F(DiagramObjectsContainerTest, DegenerateChartsAndScalingFactorsStillGiveAPage)
{
    // A zero-width chart on a page boundary.
    add()->setFrame(QRectF(500, 0, 0, 100));
    container.setPrintInfo(pageOf(500, 700));
    container.setPrintToMultiplePages(true);
    EXPECT_EQ(container.requiredPagesCount(), 1);
    EXPECT_EQ(container.rectOfPageAtIndex(0), QRectF(500, 0, 500, 700));

    for (float factor : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        container.setPrintInfo(pageOf(500, 700, factor));
        EXPECT_EQ(container.pageSizeWithoutMarginsIncludingScaling(true), QSizeF(500, 700)) << factor;
        EXPECT_EQ(container.requiredPagesCount(), 1) << factor;
        EXPECT_FLOAT_EQ(container.perPageScalingFactor(), 1.0f) << factor;
    }
}
