/*
 * Computes where the boxes of the trees belong and shifts their target positions there, normally
 * on a worker thread while frames go on being drawn. align takes the start boxes one by one and
 * runs three passes for each: parents, several marriages, then children in depth. The passes visit
 * families through walkNodes, compare the outlines of neighbouring branches in maps, and shift a
 * whole branch with moveLocked. Changes to the scene are made under SceneLock in short holds, so
 * frames can come in between. A shared stop flag ends the work early, and stopThreadedAlign must
 * have returned before marks or targets are changed from elsewhere.
 */
#include "VirtualTree_3DView.h"

#include "GLEngineGeometryUtils.h"

#include <QMetaObject>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <sys/resource.h>
#include <limits>
#include <thread>

namespace {

// One row per generation. The measured box is put in row 392, so its branch has room for 392 rows
// below and 391 above.
constexpr int XMapRows = 784;
constexpr int XMapMiddle = 392;
// A square of 196 by 196 cells over x and y, with the measured box in cell 98, 98.
constexpr int ZMapSide = 196;
constexpr int ZMapMiddle = 98;
// Stands for a cell no box has reached; it is compared exactly.
constexpr float Empty = 1024.0f;
constexpr unsigned AlignStackSize = 4145152;

// A left or earlier branch keeps its largest value and the neighbour its smallest, so the two maps
// hold the outlines that face each other.
void updateCell(float& cell, float value, bool largerSide)
{
    if (cell == Empty)
        cell = value;
    else
        cell = largerSide ? std::max(cell, value) : std::min(cell, value);
}

// The largest (left − right) over rows both maps reach; never below 0.
float compareMaps(const std::vector<float>& left, const std::vector<float>& right)
{
    // Left values 3 and 5 against right values 1 and 2 give 2 and 3, so the result is 3. Starting
    // at 0 means that neighbours with room to spare are not drawn together.
    float result = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        // A row reached by just one side cannot collide.
        if (left[i] != Empty && right[i] != Empty)
            result = std::max(result, left[i] - right[i]);
    }
    return result;
}

// A missing box counts as unmarked, so callers may pass an absent partner.
bool isMarked(const VirtualTree_Person* box)
{
    return box && box->shouldBeAlignedAndMadeVisible();
}

// A depth-first walk over nodes, in the order a recursion takes, on an explicit stack. Each node's
// plan is a list of segments: an action, then the nodes to walk into, one after the other.
struct Segment
{
    // Either part may be empty. The calls are asked for after the action has run, so they see what
    // it changed.
    std::function<void()> action;
    std::function<QList<VirtualTree_Node*>()> calls;
};

// Each family is entered at most once in a walk, so loops between families end by themselves. The
// stack lives on the heap, and long chains of relatives do not use up the thread's own stack. Once
// stop is set no further family is entered and the open frames are dropped.
void walkNodes(VirtualTree_Node* start, const std::atomic<bool>& stop,
               const std::function<QList<Segment>(VirtualTree_Node*)>& plan)
{
    struct Frame
    {
        QList<Segment> segments;
        // Raised before use, so the first step takes segment 0.
        qsizetype segment = -1;
        QList<VirtualTree_Node*> calls;
        qsizetype call = 0;
    };
    QSet<VirtualTree_Node*> visited;
    QList<Frame> stack;
    auto enter = [&](VirtualTree_Node* node) {
        if (stop.load() || !node || visited.contains(node))
            return;
        // Marked on entering, before its relatives are looked at, so they cannot lead back into
        // it.
        visited.insert(node);
        Frame frame;
        frame.segments = plan(node);
        stack.append(std::move(frame));
    };
    enter(start);
    while (!stack.isEmpty()) {
        Frame& frame = stack.last();
        if (frame.call < frame.calls.size()) {
            // The index moves on and the node is copied before enter runs: enter appends to the
            // stack, which may relocate the frame this reference points to.
            VirtualTree_Node* next = frame.calls[frame.call++];
            enter(next);
            continue;
        }
        // The stop flag is looked at between segments, so an action that has begun is finished.
        if (stop.load() || ++frame.segment >= frame.segments.size()) {
            stack.removeLast();
            continue;
        }
        const Segment& segment = frame.segments[frame.segment];
        if (segment.action)
            segment.action();
        frame.calls = segment.calls ? segment.calls() : QList<VirtualTree_Node*>{};
        frame.call = 0;
    }
}

// exceptNode leaves out the family itself. walkNodes would skip it anyway, having marked it on
// entry.
QList<VirtualTree_Node*> partnerNodesOfMarkedParents(VirtualTree_Node* node, bool exceptNode)
{
    QList<VirtualTree_Node*> nodes;
    for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()}) {
        if (!isMarked(parent))
            continue;
        for (VirtualTree_Node* n : parent->nodesAsParent())
            if (!exceptNode || n != node)
                nodes.append(n);
    }
    return nodes;
}

QList<VirtualTree_Node*> childNodesOfMarkedParents(VirtualTree_Node* node)
{
    QList<VirtualTree_Node*> nodes;
    for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()})
        if (isMarked(parent))
            nodes.append(parent->nodesAsChild());
    return nodes;
}

QList<VirtualTree_Node*> partnerNodesOfMarkedChildren(VirtualTree_Node* node)
{
    QList<VirtualTree_Node*> nodes;
    for (VirtualTree_Person* child : node->childBoxes())
        if (isMarked(child))
            nodes.append(child->nodesAsParent());
    return nodes;
}

// The family the box is a child in comes before the ones it heads. A box without either gives
// null, and walkNodes then does nothing.
VirtualTree_Node* firstNodeOf(VirtualTree_Person* box)
{
    if (!box->nodesAsChild().isEmpty())
        return box->nodesAsChild().first();
    if (!box->nodesAsParent().isEmpty())
        return box->nodesAsParent().first();
    return nullptr;
}

// Set beside the wall time, this shows whether a long hold was spent working or waiting.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The monotonic clock is not affected when the system time is set.
qint64 wallNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

namespace {

// Before the layout takes the locks again, a frame that waits for them goes first.
VirtualTree_3DView* afterWaitingFrames(VirtualTree_3DView* view)
{
    // Spins without holding either lock, so the waiting frame can take them.
    while (view->isFrameWaitingForLock())
        std::this_thread::yield();
    return view;
}

} // namespace

// Holds the handle and the draw lock for as long as the object lives. With timing on it also notes
// clocks and fault counters, which the destructor turns into one entry per section.
VirtualTree_3DView::SceneLock::SceneLock(VirtualTree_3DView* view, const char* section)
    : m_view(afterWaitingFrames(view)), m_section(section), m_handle(view->handleLock()), m_draw(view->drawLock())
{
    if (view->m_lockHoldTiming.load(std::memory_order_relaxed)) {
        view->m_heldSection.store(section, std::memory_order_release);
        view->m_holdSerial.fetch_add(1, std::memory_order_acq_rel);
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        m_startMinorFaults = usage.ru_minflt;
        m_startMajorFaults = usage.ru_majflt;
        m_startInvoluntarySwitches = usage.ru_nivcsw;
        // The clocks are read last, so collecting the counters does not count towards the hold.
        m_startNs = wallNs();
        m_startCpuNs = threadCpuNs();
    }
}

VirtualTree_3DView::SceneLock::~SceneLock()
{
    // A start still negative means that timing was off when this hold began.
    if (m_startNs < 0)
        return;
    // Read before the bookkeeping, so the processor time leaves it out while the wall time below
    // includes it.
    const double cpuMs = double(threadCpuNs() - m_startCpuNs) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    m_view->m_heldSection.store(nullptr, std::memory_order_release);
    const long minorFaults = usage.ru_minflt - m_startMinorFaults;
    std::vector<LockHold>& holds = m_view->m_lockHolds;
    auto it = std::find_if(holds.begin(), holds.end(), [this](const LockHold& h) { return h.section == m_section; });
    if (it == holds.end()) {
        holds.push_back({m_section});
        // Appending may relocate the vector, so the iterator is taken anew.
        it = holds.end() - 1;
    }
    // The bookkeeping counts too: the locks are let go only after it.
    const qint64 endNs = wallNs();
    const double ms = double(endNs - m_startNs) / 1e6;
    ++it->holds;
    it->totalMs += ms;
    it->totalMinorFaults += minorFaults;
    // The figures of the longest hold are replaced together, so they describe one and the same
    // hold.
    if (ms > it->longestMs) {
        it->longestMs = ms;
        it->longestCpuMs = cpuMs;
        it->longestMinorFaults = minorFaults;
        it->longestMajorFaults = usage.ru_majflt - m_startMajorFaults;
        it->longestInvoluntarySwitches = usage.ru_nivcsw - m_startInvoluntarySwitches;
    }
    m_view->m_lastHoldEndNs.store(endNs, std::memory_order_release);
}

void VirtualTree_3DView::setLockHoldTiming(bool on)
{
    // With both locks taken, no hold can be writing its entry while the list is emptied.
    std::lock_guard handle(handleLock());
    std::lock_guard draw(drawLock());
    m_lockHolds.clear();
    // Room for sixteen sections in advance, so adding an entry during a hold need not allocate.
    m_lockHolds.reserve(16);
    m_lockHoldTiming = on;
}

std::vector<VirtualTree_3DView::LockHold> VirtualTree_3DView::lockHolds() const
{
    // A copy is sorted; the kept list stays in the order in which sections first appeared.
    std::vector<LockHold> holds = m_lockHolds;
    std::sort(holds.begin(), holds.end(), [](const LockHold& a, const LockHold& b) { return a.longestMs > b.longestMs; });
    return holds;
}

void VirtualTree_3DView::setAlignmentNotifications(std::function<void()> start, std::function<void()> end)
{
    m_alignmentStart = std::move(start);
    m_alignmentEnd = std::move(end);
}

void VirtualTree_3DView::notify(bool start)
{
    // Queued to the view: a view that is gone gets nothing.
    QMetaObject::invokeMethod(
        this,
        [this, start] {
            // Chosen when the notice is delivered, on the view's thread, so a callback replaced in
            // the meantime is called in its new form.
            const std::function<void()>& notice = start ? m_alignmentStart : m_alignmentEnd;
            if (notice)
                notice();
        },
        Qt::QueuedConnection);
}

// Shifts a box together with its sub-box tree. That tree is one run in m_targets, beginning at the
// box's layout index and as long as its entry in m_subtreeSizes, so no tree has to be walked.
void VirtualTree_3DView::moveLocked(VirtualTree_Person* box, const GLEngineVertex& vector, const char* section)
{
    if (!box)
        return;
    const qsizetype first = box->layoutIndex();
    // A box without a place in the target array is moved through its own objects, in a single
    // hold.
    if (first < 0) {
        SceneLock lock(this, section);
        box->moveObjectsAndSubBoxesBy(&vector);
        return;
    }
    // The sub-box tree of a box near a tree's root holds nearly the whole tree: it moves in slices,
    // each its own short hold, so a frame never waits for all of it. A frame between two slices
    // sees targets that are partly moved, which gliding boxes do not show. A move once begun is
    // finished, stop or not: a half-moved tree would stay wrong.
    const qsizetype end = first + m_subtreeSizes[size_t(first)];
    // With first 40, a size of 250 and a slice of 100, three holds cover 40 to 139, 140 to 239 and
    // 240 to 289.
    for (qsizetype from = first; from < end; from += m_moveSlice) {
        SceneLock lock(this, section);
        for (qsizetype i = from, last = std::min(end, from + m_moveSlice); i < last; ++i) {
            GLEngineVertex& t = m_targets[size_t(i)];
            t = {t.x + vector.x, t.y + vector.y, t.z + vector.z};
        }
    }
}

void VirtualTree_3DView::setMoveSlice(qsizetype targets)
{
    // At least 1, because moveLocked advances by this amount and would not end with 0.
    m_moveSlice = std::max<qsizetype>(1, targets);
}

void VirtualTree_3DView::setVisibleLocked(VirtualTree_Person* box)
{
    SceneLock lock(this, "showing a box");
    box->setVisible(true);
}

// Waits for an earlier layout to run to its end rather than cutting it short; whoever wants it cut
// short calls stopThreadedAlign first.
void VirtualTree_3DView::startThreadedAlign()
{
    m_forceAlignmentThreadToStop = false;
    if (m_alignThread) {
        m_alignThread->wait();
        m_alignThread.reset();
    }
    m_alignThread.reset(QThread::create([this] { align(); }));
    // Has an effect only before the thread starts.
    m_alignThread->setStackSize(AlignStackSize);
    m_alignThread->start();
}

// Returns when no layout is running any more. The flag stays set afterwards, so whoever lays out
// next has to clear it.
void VirtualTree_3DView::stopThreadedAlign()
{
    m_forceAlignmentThreadToStop = true;
    {
        // align holds this lock for its whole run, so taking it also waits for a layout that does
        // not belong to m_alignThread.
        std::lock_guard wait(m_alignmentThreadRunningLock);
    }
    if (m_alignThread) {
        m_alignThread->wait();
        m_alignThread.reset();
    }
}

// Lays out the trees side by side along x. Each one is moved to the right edge of the one before,
// laid out, measured and then shifted so that m_parentsDistance lies between them.
void VirtualTree_3DView::align()
{
    std::lock_guard running(m_alignmentThreadRunningLock);
    notify(true);
    float minX = 0, maxX = 0;
    for (qsizetype i = 0; i < m_startBoxes.size(); ++i) {
        if (m_forceAlignmentThreadToStop)
            break;
        VirtualTree_Person* start = m_startBoxes[i];
        // Moved before its layout, because its final width is not known until then.
        if (i > 0)
            moveLocked(start, {maxX, 0, 0}, "moving a tree beside the previous one");
        alignForBox(start);
        const GLEngineCube size = measureSizeOfBoxAndAllSubBoxes(start);
        const float previousMax = maxX;
        minX = size.start.x;
        maxX = size.end.x;
        if (m_forceAlignmentThreadToStop)
            break;
        if (i > 0) {
            // A previous edge at 10, a tree beginning at 7 and a distance of 2 give a shift of 5,
            // so the tree begins at 12.
            const float delta = previousMax - minX + m_parentsDistance;
            moveLocked(start, {delta, 0, 0}, "moving a tree beside the previous one");
            if (m_forceAlignmentThreadToStop)
                break;
            minX += delta;
            maxX += delta;
        }
    }
    // Sent after an early stop as well, so each start notice is followed by an end notice.
    notify(false);
}

void VirtualTree_3DView::alignOnThisThread()
{
    m_forceAlignmentThreadToStop = false;
    align();
}

// The order matters: marriages are spaced by the outlines that the parents pass has left, and the
// depth maps are indexed by x and y, which therefore have to be settled before children are moved
// in z.
void VirtualTree_3DView::alignForBox(VirtualTree_Person* box)
{
    alignParentsForBox(box);
    alignMarriagesForBox(box);
    alignChildrenForBox(box);
}

void VirtualTree_3DView::alignParentsForBox(VirtualTree_Person* box)
{
    // Goes into the parents' other marriages and their own parents first, aligns this family next
    // and goes down to the children's families last. The branches above are thus spaced before the
    // distance between the two parents is measured.
    walkNodes(firstNodeOf(box), m_forceAlignmentThreadToStop, [this](VirtualTree_Node* node) {
        return QList<Segment>{
            {{}, [node] { return partnerNodesOfMarkedParents(node, true) + childNodesOfMarkedParents(node); }},
            {[this, node] { alignParentsInNode(node); }, [node] { return partnerNodesOfMarkedChildren(node); }},
        };
    });
}

void VirtualTree_3DView::alignMarriagesForBox(VirtualTree_Person* box)
{
    // Shared by the plans of all families in this walk, so a person who heads several families is
    // spaced once.
    auto visitedBoxes = std::make_shared<QSet<VirtualTree_Person*>>();
    walkNodes(firstNodeOf(box), m_forceAlignmentThreadToStop, [this, visitedBoxes](VirtualTree_Node* node) {
        return QList<Segment>{
            {{}, [node] { return partnerNodesOfMarkedChildren(node); }},
            {[this, node, visitedBoxes] {
                 for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()}) {
                     if (parent && !visitedBoxes->contains(parent)) {
                         visitedBoxes->insert(parent);
                         alignMultipleMarriagesForBox(parent);
                     }
                 }
             },
             [node] { return partnerNodesOfMarkedParents(node, true) + childNodesOfMarkedParents(node); }},
        };
    });
}

void VirtualTree_3DView::alignChildrenForBox(VirtualTree_Person* box)
{
    // The start box shows at once, before the first family is reached.
    setVisibleLocked(box);
    // The depth measurements read the marks of the tree over and over: one copy in the order of
    // the target array rather than a visit to every box each time. Nothing marks boxes during a layout.
    // The whole tree: the walk may start anywhere in it (a reveal starts at the focused box).
    VirtualTree_Person* root = box;
    while (root->superBox())
        root = root->superBox();
    const qsizetype first = root->layoutIndex();
    // A tree without a place in the target array has no run to copy, and markedAt then asks the
    // boxes.
    m_marksCopied = first >= 0;
    if (m_marksCopied) {
        // Sized for the boxes of the whole view, but just this tree's run is filled, so the copy
        // holds good for this tree alone.
        m_marked.resize(size_t(m_boxes.size()));
        for (qsizetype i = first, end = first + m_subtreeSizes[size_t(first)]; i < end; ++i)
            m_marked[size_t(i)] = isMarked(m_boxes[i]) ? 1 : 0;
    }
    // The families of the children come first, so a branch has its depth before this family
    // measures it. Then this family is aligned, then the walk turns to the parents' side. The
    // children are shown last, when that part has been walked.
    walkNodes(firstNodeOf(box), m_forceAlignmentThreadToStop, [this](VirtualTree_Node* node) {
        return QList<Segment>{
            {{}, [node] { return partnerNodesOfMarkedChildren(node); }},
            {[this, node] { alignChildrenInNode(node); },
             [node] { return childNodesOfMarkedParents(node) + partnerNodesOfMarkedParents(node, false); }},
            {[this, node] {
                 SceneLock lock(this, "showing a family's children");
                 for (VirtualTree_Person* child : node->childBoxes())
                     if (isMarked(child))
                         child->setVisible(true);
             },
             {}},
        };
    });
    // Marks may change once the layout is over, so later questions go to the boxes again.
    m_marksCopied = false;
}

// The bounds of a unit cube around each target, so a lone box at the origin reaches from -0.5 to
// 0.5. Sub-boxes count whether marked or not.
GLEngineCube VirtualTree_3DView::measureSizeOfBoxAndAllSubBoxes(VirtualTree_Person* box) const
{
    auto around = [](const GLEngineVertex& p) {
        return GLEngineCube{{p.x - 0.5f, p.y - 0.5f, p.z - 0.5f}, {p.x + 0.5f, p.y + 0.5f, p.z + 0.5f}};
    };
    GLEngineCube cube = around(box->targetPosition());
    QList<VirtualTree_Person*> pending{box};
    while (!pending.isEmpty()) {
        VirtualTree_Person* next = pending.takeLast();
        const GLEngineCube own = around(next->targetPosition());
        GLEngineGeometryUtils::unionCube(&cube, &own);
        pending.append(next->subBoxes());
    }
    return cube;
}

// Parents.

void VirtualTree_3DView::measureRequiredXSpaceForBox(VirtualTree_Person* root, std::vector<float>& map, int startY,
                                                     bool rightSide)
{
    // Ancestors only, at most 64 levels: a plain walk in the same order.
    struct Item
    {
        VirtualTree_Person* box;
        int level;
    };
    QList<Item> pending{{root, 0}};
    while (!pending.isEmpty()) {
        const Item item = pending.takeLast();
        // Ends the walk after 64 generations, and empties the list without further work once a
        // stop is asked for.
        if (m_forceAlignmentThreadToStop || item.level >= 64)
            continue;
        const float y = item.box->targetPosition().y / m_childsDistance;
        // A root three generations up gives startY 389, and 389 + 3 puts it in the middle row 392.
        // Both branches are thus compared relative to their own root.
        const int row = int(float(startY) + y);
        if (row < 0 || row >= XMapRows) {
            qWarning("Beyond X Map Parents map Y:%d startY:%d posY:%f max:%d", row, startY, double(y), XMapRows);
            // Leaves out this box and the ancestors that would be reached through it.
            continue;
        }
        updateCell(map[size_t(row)], item.box->targetPosition().x, rightSide);
        QList<Item> next;
        for (VirtualTree_Node* node : item.box->nodesAsChild()) {
            // Just the first child leads up to the parents, so their space is counted with one of
            // the siblings and not with each.
            if (node->childBoxes().isEmpty() || node->childBoxes().first() != item.box)
                continue;
            for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()})
                if (isMarked(parent))
                    next.append({parent, item.level + 1});
        }
        std::reverse(next.begin(), next.end());
        pending.append(next);
    }
}

// How far apart the two have to stand: the largest overlap of their ancestors plus the usual
// distance. An overlap of 3 and a distance of 2 give 5. With one of them missing there is nothing
// to separate, and the result is 0.
float VirtualTree_3DView::xDistanceBetweenParents(VirtualTree_Person* left, VirtualTree_Person* right)
{
    if (m_forceAlignmentThreadToStop || !left || !right)
        return 0;
    m_parentsManMap.assign(XMapRows, Empty);
    m_parentsWomanMap.assign(XMapRows, Empty);
    measureRequiredXSpaceForBox(left, m_parentsManMap, int(XMapMiddle - left->targetPosition().y / m_childsDistance), true);
    measureRequiredXSpaceForBox(right, m_parentsWomanMap, int(XMapMiddle - right->targetPosition().y / m_childsDistance),
                                false);
    return compareMaps(m_parentsManMap, m_parentsWomanMap) + m_parentsDistance;
}

void VirtualTree_3DView::alignParentsInNode(VirtualTree_Node* node)
{
    if (m_forceAlignmentThreadToStop)
        return;
    VirtualTree_Person* man = node->manBox();
    VirtualTree_Person* woman = node->womanBox();
    VirtualTree_Person* superBox = node->superBox();
    const float cd = m_childsDistance;
    // Neither parent is the super box, so the parents hang on a child and are the ones to move:
    // half the distance to each side and one generation along y.
    if (man != superBox && woman != superBox) {
        const float d = xDistanceBetweenParents(man, woman);
        // Mode 0 moves both by +cd and mode 1 both by -cd. In other modes the man stays at the
        // child's height and the woman moves by +cd.
        const float manDy = m_alignmentMode == 0 ? cd : m_alignmentMode == 1 ? -cd : 0;
        const float womanDy = m_alignmentMode == 1 ? -cd : cd;
        if (man)
            moveLocked(man, {-d / 2, manDy, 0});
        if (woman)
            moveLocked(woman, {d / 2, womanDy, 0});
        return;
    }
    const float d = xDistanceBetweenParents(man, woman);
    // One parent is the super box and stays where it is, so the children go halfway towards the
    // other. With the man as super box and d 4, the children move by 2 and the woman by 4.
    const float dx = superBox == man ? d / 2 : -d / 2;
    // The opposite sign to the case above, since here the children move away from the parents.
    const float dy = m_alignmentMode == 0 ? -cd : m_alignmentMode == 1 ? cd : 0;
    for (VirtualTree_Person* child : node->childBoxes())
        moveLocked(child, {dx, dy, 0}, "moving children under their parents");
    if (superBox == man && woman)
        moveLocked(woman, {d, 0, 0});
    else if (superBox == woman && man)
        moveLocked(man, {-d, 0, 0});
}

// Several marriages.

void VirtualTree_3DView::measureRequiredMultipleMarriageXSpaceForBox(VirtualTree_Person* root, std::vector<float>& map,
                                                                     int startY, bool rightSide,
                                                                     QSet<VirtualTree_Person*>& visited)
{
    struct Item
    {
        VirtualTree_Person* box;
        int level;
    };
    // Marked when taken from the stack, children pushed in reverse: the order of a recursion.
    QList<Item> pending{{root, 0}};
    while (!pending.isEmpty()) {
        const Item item = pending.takeLast();
        VirtualTree_Person* box = item.box;
        // Parents count one level up, partners the same and children one down. Since the walk goes
        // both ways, the visited set is what keeps it from running in circles.
        if (m_forceAlignmentThreadToStop || item.level < -63 || item.level > 63 || visited.contains(box))
            continue;
        visited.insert(box);
        const float y = box->targetPosition().y / m_childsDistance;
        const int row = int(float(startY) + y);
        if (row < 0 || row >= XMapRows) {
            qWarning("Beyond X Map Parents map Y:%d startY:%d posY:%f max:%d", row, startY, double(y), XMapRows);
            continue;
        }
        // alignMultipleMarriagesForBox moves children by half of what it moves the partner. An
        // overlap of 1.5 below the start level therefore asks for a shift of 3, which the doubled
        // x produces.
        const float x = item.level < 0 ? box->targetPosition().x * 2 : box->targetPosition().x;
        updateCell(map[size_t(row)], x, rightSide);
        QList<Item> next;
        for (VirtualTree_Node* node : box->nodesAsChild()) {
            if (node->childBoxes().isEmpty() || node->childBoxes().first() != box)
                continue;
            for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()})
                if (isMarked(parent))
                    next.append({parent, item.level + 1});
        }
        for (VirtualTree_Node* node : box->nodesAsParent()) {
            for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()})
                if (parent != box && isMarked(parent))
                    next.append({parent, item.level});
            if (!node->childBoxes().isEmpty() && isMarked(node->childBoxes().first()))
                next.append({node->childBoxes().first(), item.level - 1});
        }
        std::reverse(next.begin(), next.end());
        pending.append(next);
    }
}

float VirtualTree_3DView::xDistanceBetweenMultipleMarriage(VirtualTree_Person* left, VirtualTree_Person* right,
                                                           VirtualTree_Person* ignoringBox)
{
    if (m_forceAlignmentThreadToStop || !left || !right)
        return 0;
    m_marriageManMap.assign(XMapRows, Empty);
    m_marriageWomanMap.assign(XMapRows, Empty);
    // The shared person counts as visited from the start, so neither walk passes through it into
    // the other marriage.
    QSet<VirtualTree_Person*> leftVisited{ignoringBox};
    QSet<VirtualTree_Person*> rightVisited{ignoringBox};
    measureRequiredMultipleMarriageXSpaceForBox(left, m_marriageManMap,
                                                int(XMapMiddle - left->targetPosition().y / m_childsDistance), true,
                                                leftVisited);
    measureRequiredMultipleMarriageXSpaceForBox(right, m_marriageWomanMap,
                                                int(XMapMiddle - right->targetPosition().y / m_childsDistance), false,
                                                rightVisited);
    return compareMaps(m_marriageManMap, m_marriageWomanMap) + m_parentsDistance;
}

// Sets the partners of one person in a row, each measured against the one before, in the order of
// the person's families.
void VirtualTree_3DView::alignMultipleMarriagesForBox(VirtualTree_Person* box)
{
    if (box->nodesAsParent().size() <= 1)
        return;
    // In the first round this is the box itself, which the measurement skips as ignored. Its map
    // stays empty, and the first partner moves by m_parentsDistance.
    VirtualTree_Person* previous = box;
    for (VirtualTree_Node* node : box->nodesAsParent()) {
        if (m_forceAlignmentThreadToStop)
            return;
        // A family that hangs on another box is not placed from here.
        if (node->superBox() != box)
            continue;
        VirtualTree_Person* other = node->getOtherParentForPerson(box);
        if (previous && other) {
            float dx = 0;
            // A man's partners line up to the right, a woman's to the left. In the second case the
            // new partner is the left one, so the arguments trade places and the result is
            // negated.
            if (node->manBox() == box)
                dx = xDistanceBetweenMultipleMarriage(previous, other, box);
            else if (node->womanBox() == box)
                dx = -xDistanceBetweenMultipleMarriage(other, previous, box);
            moveLocked(other, {dx, 0, 0});
            // Half the shift keeps the children between the two partners.
            for (VirtualTree_Person* child : node->childBoxes())
                moveLocked(child, {dx / 2, 0, 0}, "moving children between partners");
        }
        previous = other;
    }
}

// Children in depth.

void VirtualTree_3DView::DepthMap::clear()
{
    // The cells are created on first use. After that just the touched ones are reset, which spares
    // rewriting 38416 cells for each child.
    if (cells.empty())
        cells.assign(size_t(ZMapSide * ZMapSide), Empty);
    for (const int cell : touched)
        cells[size_t(cell)] = Empty;
    touched.clear();
}

void VirtualTree_3DView::DepthMap::update(int cell, float value, bool largerSide)
{
    float& c = cells[size_t(cell)];
    // A cell is listed when it is first set, so clear and compareDepthMaps can rely on the list
    // without duplicates.
    if (c == Empty && value != Empty)
        touched.push_back(cell);
    updateCell(c, value, largerSide);
}

float VirtualTree_3DView::compareDepthMaps(const DepthMap& earlier, const DepthMap& current)
{
    // Every cell set in the current map is in its list; the largest difference does not depend on the order.
    float result = 0;
    for (const int cell : current.touched) {
        const float e = earlier.cells[size_t(cell)];
        const float c = current.cells[size_t(cell)];
        // Cells that just one branch covers cannot collide. The rest give how far the current
        // branch has to move along z to reach the earlier one's front.
        if (e != Empty && c != Empty)
            result = std::max(result, e - c);
    }
    return result;
}

bool VirtualTree_3DView::markedAt(qsizetype index) const
{
    return m_marksCopied ? m_marked[size_t(index)] != 0 : isMarked(m_boxes[index]);
}

// False means that the box is unmarked or outside the map. Callers then cut off the whole branch
// below it.
bool VirtualTree_3DView::recordDepth(qsizetype index, DepthMap& map, const DepthWindow& window) const
{
    if (!markedAt(index))
        return false;
    const GLEngineVertex p = m_targets[size_t(index)];
    // Rounded down, also for negative positions: with a distance of 4 and startY 98, y -5 gives
    // 96.75 and so row 96.
    const int row = int(std::floor(float(window.startY) + p.y / m_childsDistance));
    const int column = int(std::floor(float(window.startX) + p.x / m_parentsDistance));
    if (row < 0 || row >= ZMapSide || column < 0 || column >= ZMapSide) {
        qWarning("Beyond map StartX %d StartY %d x %d y %d posX %f posY %f", window.startX, window.startY, column, row,
                 double(p.x / m_parentsDistance), double(p.y / m_childsDistance));
        return false;
    }
    map.update(row * ZMapSide + column, p.z, !window.negativeSide);
    return true;
}

void VirtualTree_3DView::measureRequiredZSpaceForSubBoxes(VirtualTree_Person* root, DepthMap& map,
                                                          const DepthWindow& window)
{
    // The walk through the relations of a box that was generated in the family being measured leads
    // only to the boxes generated from it, and from those on to theirs: its sub-box tree, cut below
    // every box that is not marked or falls outside the map. That is one run of the target array.
    const qsizetype first = root->layoutIndex();
    const qsizetype end = first + m_subtreeSizes[size_t(first)];
    for (qsizetype i = first; i < end;) {
        if (m_forceAlignmentThreadToStop.load(std::memory_order_relaxed))
            return;
        // A recorded box is followed by its first sub-box, the next index. Otherwise its whole
        // tree is jumped over: at index 50 with size 7 the walk goes on at 57.
        i += recordDepth(i, map, window) ? 1 : m_subtreeSizes[size_t(i)];
    }
}

namespace {

bool isMember(const VirtualTree_Node* node, const VirtualTree_Person* box)
{
    return node->manBox() == box || node->womanBox() == box || node->childBoxes().contains(box);
}

// The family a box was generated in: the one of its super box's families it belongs to.
const VirtualTree_Node* generatingNode(const VirtualTree_Person* box)
{
    // A box and its super box share this family, whichever side of it each stands on.
    for (const QList<VirtualTree_Node*>* nodes : {&box->nodesAsChild(), &box->nodesAsParent()})
        for (const VirtualTree_Node* node : *nodes)
            if (node->superBox() == box->superBox())
                return node;
    return nullptr;
}

} // namespace

void VirtualTree_3DView::measureRequiredZSpaceForSuperBox(VirtualTree_Node* node, DepthMap& map,
                                                          const DepthWindow& window)
{
    // The walk from a family's super box, not back into the family: the super box's other sub-box
    // trees, then up the chain of super boxes for as long as each box may enter the family it was
    // generated in (as a partner or its first child), taking along the sub-box trees hanging off it.
    VirtualTree_Person* box = node->superBox();
    if (!recordDepth(box->layoutIndex(), map, window))
        return;
    const VirtualTree_Node* done = node;
    while (true) {
        // Members of the family just left are skipped, because their space is measured on its own
        // or was taken along one step earlier.
        for (VirtualTree_Person* sub : box->subBoxes())
            if (!isMember(done, sub))
                measureRequiredZSpaceForSubBoxes(sub, map, window);
        VirtualTree_Person* super = box->superBox();
        const VirtualTree_Node* generating = super ? generatingNode(box) : nullptr;
        if (!generating || m_forceAlignmentThreadToStop.load(std::memory_order_relaxed))
            return;
        // The same rule as in the x measurement: a later sibling does not lead into the family, so
        // the chain ends there.
        const bool entersIt = generating->manBox() == box || generating->womanBox() == box
            || (!generating->childBoxes().isEmpty() && generating->childBoxes().first() == box);
        if (!entersIt)
            return;
        for (VirtualTree_Person* member : {generating->manBox(), generating->womanBox()})
            if (member && member != box && member != super)
                measureRequiredZSpaceForSubBoxes(member, map, window);
        for (VirtualTree_Person* member : generating->childBoxes())
            if (member != box && member != super)
                measureRequiredZSpaceForSubBoxes(member, map, window);
        // An unmarked super box, or one outside the map, ends the climb, and what hangs beyond it
        // is not counted.
        if (!recordDepth(super->layoutIndex(), map, window))
            return;
        done = generating;
        box = super;
    }
}

// First brings the family's tubes and parents into view, then separates its children along z. Each
// child is moved behind the outline of those before it, together with its whole branch.
void VirtualTree_3DView::alignChildrenInNode(VirtualTree_Node* node)
{
    if (m_forceAlignmentThreadToStop)
        return;
    {
        QList<std::shared_ptr<VirtualTree_Connection>> tubes;
        {
            // The tubes are built under their own lock before the scene is locked, so frames do
            // not wait for that work.
            std::lock_guard meshes(m_tubeMeshLock);
            tubes = node->makeConnections();
        }
        if (!node->hasConnections())
            node->recordConnections(tubes);
        SceneLock lock(this, "adding a family's tubes");
        // Tubes and parents appear in the same hold, so no frame shows one without the other.
        node->showConnections(tubes);
        for (VirtualTree_Person* parent : {node->manBox(), node->womanBox()})
            if (isMarked(parent))
                parent->setVisible(true);
    }
    const QList<VirtualTree_Person*>& children = node->childBoxes();
    if (children.isEmpty())
        return;
    // Cleared once per family, since it gathers the outlines of the children one after another.
    // The current map is cleared for each child.
    m_zxyEarlier.clear();
    // When the parents hang on a child, the loop begins with the second child and the first stays
    // as it is.
    const qsizetype first = node->manBox() != node->superBox() && node->womanBox() != node->superBox() ? 1 : 0;
    bool previousSeveral = false;
    for (qsizetype i = first; i < children.size(); ++i) {
        if (m_forceAlignmentThreadToStop)
            return;
        VirtualTree_Person* child = children[i];
        bool several = false;
        if (child->nodesAsParent().size() > 1) {
            VirtualTree_Node* firstNode = child->nodesAsParent().first();
            // Counts as several when the child has more than one family and its partner in the
            // first one is marked.
            several = isMarked(firstNode->getOtherParentForPerson(child));
        }
        if (isMarked(child))
            setVisibleLocked(child);
        if (i > 0) {
            m_zxyCurrent.clear();
            VirtualTree_Person* previous = children[i - 1];
            auto windowOf = [this](VirtualTree_Person* box, bool negativeSide) {
                // Shifts the map so that the box falls into its middle: x 6 with a distance of 3
                // gives 96, and 96 + 2 is column 98.
                return DepthWindow{int(ZMapMiddle - box->targetPosition().x / m_parentsDistance),
                                   int(ZMapMiddle - box->targetPosition().y / m_childsDistance), negativeSide};
            };
            // Only the super box stands in this family without having been generated in it.
            if (previous == node->superBox())
                measureRequiredZSpaceForSuperBox(node, m_zxyEarlier, windowOf(previous, false));
            else
                measureRequiredZSpaceForSubBoxes(previous, m_zxyEarlier, windowOf(previous, false));
            measureRequiredZSpaceForSubBoxes(child, m_zxyCurrent, windowOf(child, true));
            // An overlap of 3 gives 5. A child with several marriages next to another such child
            // gets 6 more for each of the two, which makes 17.
            float dz = compareDepthMaps(m_zxyEarlier, m_zxyCurrent) + 2.0f;
            if (previousSeveral)
                dz += 6.0f;
            if (several)
                dz += 6.0f;
            // Moved before the next round, which measures this child as previous and needs its new
            // depth.
            moveLocked(child, {0, 0, dz});
        }
        previousSeveral = several;
    }
}
