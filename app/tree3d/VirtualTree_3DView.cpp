/*
 * Builds the scene of a 3D family tree from the database: one box per person, nodes that join
 * parents to children, and a handful of meshes that the objects share. A full rebuild stops the
 * layout thread, drops the old graph, makes the shared meshes, fetches the persons and walks their
 * relations outward, and then lists the boxes depth first, with targets and subtree sizes under
 * the same indexes. Changes of mesh or colour settings take shorter routes that keep the boxes.
 * The layout thread works on the same objects and meshes, so it is either stopped first or held
 * off by locks.
 */
#include "VirtualTree_3DView.h"

#include "GLEngineMesh.h"
#include "charts/CommonColorsHelper.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/BadgeLayers.h"
#include "panes/BubbleLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Stands in where a colour mode needs a birth date or an age and the person has no usable one.
const GLEngineColor VirtualTree_3DView::FallbackColor{0.8f, 0.3f, 0.3f, 1.0f};

namespace {

GLEngineColor toColor(const QColor& color)
{
    const QColor c = color.toRgb();
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

const QString ModelFolder = QStringLiteral("3D Models/Zoraro3RAzada/");

} // namespace

VirtualTree_3DView::VirtualTree_3DView(QWidget* parent) : GLEngineMeshView(parent)
{
    m_camera.maxTargetDistance = 300.0f;
    m_camera.animationSpeed = 2.0f;
    initCARendererIfNecessary();
}

VirtualTree_3DView::~VirtualTree_3DView()
{
    // The layout thread reads the boxes: it ends before they go.
    stopThreadedAlign();
    // Passing true frees everything on this thread, so no new freeing thread is started while the
    // view is going away.
    clearGraph(true);
    if (m_freeingThread.joinable())
        m_freeingThread.join();
}

// Without a settings object the three readers answer 0, 0.0 and false, so a view can be built
// before it is given its settings.
int VirtualTree_3DView::integerSetting(const char* key) const
{
    return m_settings ? m_settings->integerForKey(QString::fromLatin1(key)) : 0;
}

double VirtualTree_3DView::floatSetting(const char* key) const
{
    return m_settings ? m_settings->floatForKey(QString::fromLatin1(key)) : 0.0;
}

bool VirtualTree_3DView::boolSetting(const char* key) const
{
    return m_settings && m_settings->boolForKey(QString::fromLatin1(key));
}

Layer* VirtualTree_3DView::errorBadgeLayer() const
{
    return m_errorBadgeLayer.get();
}

// Takes the graph apart and hands its containers to one object that can be freed elsewhere. The
// layout must have stopped before the call, as it reads the boxes, and unless freeHere is set the
// GL context should be current for the pictures.
void VirtualTree_3DView::clearGraph(bool freeHere)
{
    // Holds what is slow to free. The shared pointers own nodes and objects; the hash has only
    // plain pointers, but with many persons its own storage takes time too.
    struct OldGraph
    {
        QList<std::shared_ptr<VirtualTree_Node>> nodes;
        QList<GLEngineMeshObjectPtr> objects;
        QHash<const Person*, VirtualTree_Person*> boxForPerson;
    };
    auto old = std::make_unique<OldGraph>();
    for (const auto& node : std::as_const(m_nodes))
        node->removeAllPersonsAndConnections();
    old->nodes = std::exchange(m_nodes, {});
    for (VirtualTree_Person* box : std::as_const(m_boxes)) {
        // Boxes were given addresses inside m_targets, so they let go of them before that vector
        // is emptied below.
        box->detachTarget();
        // Pictures are GL textures in the view's cache: they go here, where the context is (a view
        // that is going takes its cache along).
        if (!freeHere)
            box->releasePicture();
    }
    m_boxes.clear();
    m_targets = {};
    m_subtreeSizes = {};
    m_marked = {};
    m_marksCopied = false;
    m_focusedObject.reset();
    // The boxes go: nothing may point at them any more (a delegate told of the old box would use it).
    m_objectUnderMouse = nullptr;
    if (m_nameLayer) {
        m_nameLayer->close();
        m_nameLayer.reset();
    }
    old->objects = std::exchange(m_meshObjects, {});
    m_startBoxes.clear();
    old->boxForPerson = std::exchange(m_boxForPerson, {});
    // Assigning to a std::thread that is still joinable ends the program, so the freeing of the
    // previous graph is waited for before a new thread can take its place.
    if (m_freeingThread.joinable())
        m_freeingThread.join();
    // Small graphs are not worth a thread: 999 objects are freed right here, 1000 go to the thread
    // below.
    if (freeHere || old->objects.size() < 1000) {
        old.reset();
        return;
    }
    // A hundred thousand boxes take a good part of a rebuild to free. Nothing in them touches GL or
    // the database as it goes (the shared meshes' buffers are the view's, the pictures went above).
    m_freeingThread = std::thread([old = std::move(old)]() mutable { old.reset(); });
}

// Makes everything anew from the database. The order matters: the layout ends before its boxes go,
// the old graph goes before the new one is filled in, and the shared meshes exist before boxes are
// made.
void VirtualTree_3DView::rebuild()
{
    stopThreadedAlign();
    // Before the view has a GL context there is nothing to make current, and the graph is built
    // all the same.
    const bool current = context() != nullptr;
    if (current)
        makeCurrent();
    clearGraph();
    buildSharedMeshDatas();
    buildObjectGraph();
    if (current)
        doneCurrent();
    resetTiming();

    // The old badge goes on each rebuild, so a tree that has gained its first person no longer
    // shows it.
    if (m_errorBadgeLayer) {
        m_errorBadgeLayer->removeFromSuperlayer();
        m_errorBadgeLayer.reset();
    }
    // No start box means that no person was fetched, either because the database is empty or
    // because there are no settings or no object context to ask.
    if (m_startBoxes.isEmpty() && rootLayer()) {
        ErrorBadgeLayer* badge = ErrorBadgeLayer::showErrorBadgeWithString(
            StringTables::localizedString(QStringLiteral("_VirtualTreeChartPane_NoPersonsPresent"),
                                          QStringLiteral("Localizable")),
            rootLayer(), Qt::white);
        if (badge)
            m_errorBadgeLayer = badge->shared_from_this();
    }
    update();
}

// Fetches the persons in name order, finds the range of their birth dates, makes the boxes and
// nodes, and finishes with targets, reserved room and colours. Colours come last because they
// depend on the birth range and on the generations set during the walk.
void VirtualTree_3DView::buildObjectGraph()
{
    m_startBoxes.clear();
    QList<Person*> persons;
    if (ManagedObjectContext* context = m_settings ? m_settings->managedObjectContext() : nullptr) {
        FetchRequest request(QStringLiteral("Person"));
        request.setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullNameForSorting"))});
        for (ManagedObject* object : context->executeFetchRequest(request)) {
            if (auto* person = dynamic_cast<Person*>(object))
                persons.append(person);
        }
    }
    // By the comparisons below, m_firstBirthDate ends as the latest birth and m_lastBirthDate as
    // the earliest. colorForBox counts on this direction: the seconds from last to first must not
    // be negative.
    m_firstBirthDate = {};
    m_lastBirthDate = {};
    for (const Person* person : std::as_const(persons)) {
        const QDateTime birth = person->birthDateAsDate();
        if (!birth.isValid())
            continue;
        if (!m_firstBirthDate.isValid() || birth > m_firstBirthDate)
            m_firstBirthDate = birth;
        if (!m_lastBirthDate.isValid() || birth < m_lastBirthDate)
            m_lastBirthDate = birth;
    }
    // Every person gets one box: room for all of them at once.
    m_boxForPerson.reserve(persons.size());
    m_meshObjects.reserve(persons.size());
    for (Person* person : std::as_const(persons)) {
        // The walk from an earlier person may have reached this one already. With A married to B
        // and C unrelated, A becomes a start box, B is skipped here and C becomes the second start
        // box, so there is one start box per connected group.
        if (m_boxForPerson.contains(person))
            continue;
        VirtualTree_Person* box = generatePersonBox(person, nullptr);
        generateSubboxesForPersonBox(box);
        m_startBoxes.append(box);
    }
    placeTargets();
    // Room for every tube the layout may add, so the list the frames read never grows (and copies
    // itself) while the layout holds the engine locks.
    qsizetype tubes = 0;
    // One tube for the node itself and one for each child: a node with three children counts four.
    for (const auto& node : std::as_const(m_nodes))
        tubes += 1 + node->childBoxes().size();
    const qsizetype objects = m_meshObjects.size();
    // Shrinking a QList keeps its capacity. With 500 objects and 300 possible tubes the list grows
    // to 800 and goes back to 500, leaving room for 300 appends without a reallocation.
    m_meshObjects.resize(objects + tubes); // touched once here, not on first use under the locks
    m_meshObjects.resize(objects);
    resetObjectColors();
}

// Flattens the trees under the start boxes into m_boxes, parents before their sub-boxes, and gives
// each box its slot in m_targets, its index and the size of its subtree. A box at index i with
// size n thus has its whole subtree at i to i + n - 1.
void VirtualTree_3DView::placeTargets()
{
    m_boxes.clear();
    QList<VirtualTree_Person*> pending;
    // Pushed in reverse because the list is used as a stack: the first start box is then taken
    // first. The sub-boxes below are handled the same way.
    for (auto it = m_startBoxes.crbegin(); it != m_startBoxes.crend(); ++it)
        pending.append(*it);
    while (!pending.isEmpty()) {
        VirtualTree_Person* box = pending.takeLast();
        m_boxes.append(box);
        const QList<VirtualTree_Person*>& subBoxes = box->subBoxes();
        for (auto it = subBoxes.crbegin(); it != subBoxes.crend(); ++it)
            pending.append(*it);
    }
    // The boxes keep addresses into this vector, so it must not be resized until they are detached
    // or placed again.
    m_targets.assign(size_t(m_boxes.size()), GLEngineVertex{});
    // This first pass is for the indexes, which the size count below reads through layoutIndex();
    // the size of 1 is provisional.
    for (qsizetype i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->placeTarget(&m_targets[size_t(i)], 1, i);
    // Sizes from the leaves up: in depth-first order a sub-box always comes after its super box.
    std::vector<qsizetype>& sizes = m_subtreeSizes;
    // Each box starts by counting itself. For A with sub-boxes B and D, and C under B, the order
    // is A, B, C, D; going backwards D adds 1 to A, C adds 1 to B and B adds 2 to A, which gives
    // 4, 2, 1, 1.
    sizes.assign(size_t(m_boxes.size()), 1);
    for (qsizetype i = m_boxes.size() - 1; i >= 0; --i)
        if (const VirtualTree_Person* super = m_boxes[i]->superBox())
            sizes[size_t(super->layoutIndex())] += sizes[size_t(i)];
    // Places each box a second time at the same slot and index, now with its true subtree size.
    for (qsizetype i = 0; i < m_boxes.size(); ++i)
        m_boxes[i]->placeTarget(&m_targets[size_t(i)], sizes[size_t(i)], i);
}

// Returns null both for no person and for a person who has a box already, so callers read null as
// nothing new to visit. This is what ends the walk when relations run in circles. The caller sets
// the generation.
VirtualTree_Person* VirtualTree_3DView::generatePersonBox(Person* person, VirtualTree_Person* superBox)
{
    if (!person)
        return nullptr;
    // One look-up both tells whether the person has a box and keeps the place for the new one.
    VirtualTree_Person*& slot = m_boxForPerson[person];
    if (slot)
        return nullptr;
    // The slot is a reference into the hash and another insertion could invalidate it, so nothing
    // between the look-up and the assignment may add to m_boxForPerson.
    auto box = std::make_shared<VirtualTree_Person>(this, person, superBox);
    addMeshObject(box);
    slot = box.get();
    return box.get();
}

// Visits everyone related to the root. Each frame works through one person's families, first those
// where the person is a partner, then those where the person is a child; the new boxes of a family
// are visited completely before the next family is opened.
void VirtualTree_3DView::generateSubboxesForPersonBox(VirtualTree_Person* root)
{
    // Depth first, in the order a recursion would take, on an explicit stack: a connected database
    // can be tens of thousands of relations deep.
    struct Frame
    {
        VirtualTree_Person* box = nullptr;
        int stage = 0; // 0: families as partner, 1: families as child, 2: done
        QList<Family*> families;
        qsizetype familyIndex = 0;
        // Boxes made for the family just handled. Entries can be null, for instance a partner who
        // already had a box, and are passed over when their turn comes.
        QList<VirtualTree_Person*> toVisit;
        qsizetype visitIndex = 0;
    };
    // Opens a frame with the person's own families ordered by the woman's full name. A family
    // without a woman compares as an empty name and so comes first; equal names keep their given
    // order.
    auto framesFor = [](VirtualTree_Person* box) {
        Frame frame;
        frame.box = box;
        frame.families = box->person()->familiesWithPersonAsParent();
        std::stable_sort(frame.families.begin(), frame.families.end(), [](const Family* a, const Family* b) {
            const Person* wa = a->woman();
            const Person* wb = b->woman();
            return QString::compare(wa ? wa->fullName() : QString(), wb ? wb->fullName() : QString()) < 0;
        });
        return frame;
    };
    QList<Frame> stack{framesFor(root)};
    while (!stack.isEmpty()) {
        Frame& frame = stack.last();
        if (frame.visitIndex < frame.toVisit.size()) {
            // The index moves on before the push, since appending can reallocate the stack and
            // leave the frame reference dangling. That is also why the loop starts over right
            // after it.
            VirtualTree_Person* next = frame.toVisit[frame.visitIndex++];
            if (next)
                stack.append(framesFor(next));
            continue;
        }
        frame.toVisit.clear();
        frame.visitIndex = 0;
        VirtualTree_Person* box = frame.box;
        Person* person = box->person();
        if (frame.stage == 0) {
            if (frame.familyIndex >= frame.families.size()) {
                // Partner families are done: the same frame is reused for the families the person
                // was born into.
                frame.stage = 1;
                frame.families = person->familiesWithPersonAsChild();
                frame.familyIndex = 0;
                continue;
            }
            Family* family = frame.families[frame.familyIndex++];
            Person* partner = family->partnerForPerson(person);
            VirtualTree_Person* partnerBox = partner ? generatePersonBox(partner, box) : nullptr;
            if (partnerBox)
                partnerBox->setGeneration(box->generation());
            QList<VirtualTree_Person*> childBoxes;
            for (Person* child : family->allChildsInFamily()) {
                if (VirtualTree_Person* childBox = generatePersonBox(child, box)) {
                    childBox->setGeneration(box->generation() + 1);
                    childBoxes.append(childBox);
                }
            }
            // A family yields a node only if it brought a new box. When the walk later reaches the
            // partner, the same family turns up again, but partner and children all have boxes by
            // then, so no second node is made.
            if (!childBoxes.isEmpty() || partnerBox) {
                auto node = std::make_shared<VirtualTree_Node>(this);
                node->setSuperBox(box);
                m_nodes.append(node);
                box->addNodeAsParent(node.get());
                // A single parent, or a partner who is not a woman, leaves this box the woman slot.
                if (partner && partner->isFemale()) {
                    // The test above asks for the partner, not the partner's new box: this box
                    // takes the man slot even when the woman was boxed earlier, and the woman slot
                    // then stays unset.
                    node->setManBox(box);
                    if (partnerBox)
                        node->setWomanBox(partnerBox);
                } else {
                    node->setWomanBox(box);
                    if (partnerBox)
                        node->setManBox(partnerBox);
                }
                if (partnerBox)
                    partnerBox->addNodeAsParent(node.get());
                for (VirtualTree_Person* childBox : std::as_const(childBoxes)) {
                    node->addChildBox(childBox);
                    childBox->addNodeAsChild(node.get());
                }
            }
            // The partner goes first, so all of the partner's further relations are walked before
            // the children's.
            frame.toVisit.append(partnerBox);
            frame.toVisit.append(childBoxes);
            continue;
        }
        if (frame.stage == 1) {
            if (frame.familyIndex >= frame.families.size()) {
                stack.removeLast();
                continue;
            }
            Family* family = frame.families[frame.familyIndex++];
            if (!family->man() && !family->woman())
                continue;
            VirtualTree_Person* manBox = generatePersonBox(family->man(), box);
            VirtualTree_Person* womanBox = generatePersonBox(family->woman(), box);
            // Both parents are boxed already or not recorded. This is the usual case for a child
            // reached from its parents, whose family has its node by then.
            if (!manBox && !womanBox)
                continue;
            auto node = std::make_shared<VirtualTree_Node>(this);
            node->setSuperBox(box);
            m_nodes.append(node);
            // Handles man and woman alike, skipping a parent without a new box. Parents lie one
            // generation below the child's number, as children lie one above.
            for (auto [parentBox, man] : {std::pair{manBox, true}, std::pair{womanBox, false}}) {
                if (!parentBox)
                    continue;
                if (man)
                    node->setManBox(parentBox);
                else
                    node->setWomanBox(parentBox);
                parentBox->addNodeAsParent(node.get());
                parentBox->setGeneration(box->generation() - 1);
            }
            node->addChildBox(box);
            box->addNodeAsChild(node.get());
            QList<Person*> siblings = family->allChildsInFamily();
            // The person was added to the node just above and would otherwise be listed twice.
            siblings.removeAll(person);
            std::stable_sort(siblings.begin(), siblings.end(), [](const Person* a, const Person* b) {
                return QString::compare(a->valueForKeyPath(QStringLiteral("cached_fullNameForSorting")).toString(),
                                        b->valueForKeyPath(QStringLiteral("cached_fullNameForSorting")).toString())
                    < 0;
            });
            QList<VirtualTree_Person*> siblingBoxes;
            for (Person* sibling : std::as_const(siblings)) {
                // The super box is this person, not a parent: it records from where the walk
                // reached a box, not descent. Since the siblings get their boxes now, the parents'
                // own frames find nothing new in this family.
                if (VirtualTree_Person* siblingBox = generatePersonBox(sibling, box)) {
                    node->addChildBox(siblingBox);
                    siblingBox->addNodeAsChild(node.get());
                    siblingBox->setGeneration(box->generation());
                    siblingBoxes.append(siblingBox);
                }
            }
            frame.toVisit = {manBox, womanBox};
            frame.toVisit.append(siblingBoxes);
            continue;
        }
        stack.removeLast();
    }
}

// Null, with a warning in the log, is the answer for a person without a box, so callers have to
// check it.
VirtualTree_Person* VirtualTree_3DView::personBoxForPerson(const Person* person) const
{
    if (VirtualTree_Person* box = m_boxForPerson.value(person))
        return box;
    qWarning("Person Box for Person %s not found", person ? qUtf8Printable(person->fullName()) : "(null)");
    return nullptr;
}

// Zeroes the targets and hides the boxes, but leaves the order, indexes and subtree sizes from
// placeTargets as they are.
void VirtualTree_3DView::resetTargetPositions()
{
    for (VirtualTree_Person* box : std::as_const(m_boxes)) {
        box->targetPosition() = {};
        box->setVisible(false);
    }
}

void VirtualTree_3DView::resetObjectMeshs()
{
    // A running layout makes tubes from the shared meshes and adds objects: it waits meanwhile.
    std::lock_guard meshes(m_tubeMeshLock);
    // Taken after the mesh lock. Code that needs both must keep this order, or two threads could
    // wait for each other forever.
    SceneLock lock(this, "new meshes");
    const bool current = context() != nullptr;
    if (current)
        makeCurrent();
    // Returns early when no mesh setting has changed; otherwise it deletes the old buffers, which
    // is why the context is made current first.
    buildSharedMeshDatas();
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        if (auto* connected = dynamic_cast<VirtualTree_ConnectedObject*>(object.get()))
            connected->resetMesh();
    }
    if (current)
        doneCurrent();
}

void VirtualTree_3DView::resetObjectColors()
{
    // A running layout adds tubes and colours them from the setting.
    SceneLock lock(this, "new tube colours");
    m_connectionsColor = integerSetting("connectionsColor");
    // The settings once for every box, not once per box.
    m_colorRuleOfPass = colorRule();
    for (const GLEngineMeshObjectPtr& object : std::as_const(m_meshObjects)) {
        if (auto* connected = dynamic_cast<VirtualTree_ConnectedObject*>(object.get()))
            connected->resetColor();
    }
    // Dropped again after the pass, so a later colour request for a single box reads the settings
    // as they are then.
    m_colorRuleOfPass.reset();
}

// Makes the meshes that the objects share, unless the settings they depend on are the same as last
// time. Callers make the GL context current when there is one, since old buffers are deleted here.
void VirtualTree_3DView::buildSharedMeshDatas()
{
    m_showPersonPictures = boolSetting("showPersonPictures");
    const int boxModel = integerSetting("boxModel");
    // The setting is in hundredths: a thickness of 150 gives a radius of 1.5.
    const float radius = float(floatSetting("connectionsThickness")) / 100.0f;
    const SharedMeshKey key{boxModel, radius, m_showPersonPictures, m_sharesIdenticalVertices};
    // The check for an empty list forces the first build even if the key happens to equal its
    // initial value.
    if (m_sharedMeshKey == key && !m_sharedMeshDataObjects.isEmpty())
        return;
    m_sharedMeshKey = key;
    for (const GLEngineMeshDataPtr& shared : std::as_const(m_sharedMeshDataObjects))
        shared->deleteVBO();
    m_sharedMeshDataObjects.clear();
    m_plainMeshes.clear();

    // One row per box model, the man's file first and the woman's second: model 1 gives men a
    // rounded cube and women a sphere.
    static const char* const models[6][2] = {
        {"Rounded Cube.3ds", "Rounded Cube.3ds"}, {"Rounded Cube.3ds", "Sphere.3ds"},
        {"Sphere.3ds", "Sphere.3ds"},             {"Figure Man.3ds", "Figure Woman.3ds"},
        {"Rings.3ds", "Rings.3ds"},               {"Symbol Man.3ds", "Symbol Woman.3ds"},
    };
    // A model number outside 0 to 5 adds no man or woman mesh, so look-ups by those names must
    // cope with finding none.
    if (boxModel >= 0 && boxModel < 6) {
        GLEngineMeshDataPtr man = GLEngineMesh::meshDataFrom3DSFileInResources(ModelFolder + QLatin1String(models[boxModel][0]));
        man->setName(QStringLiteral("ManBoxMeshData"));
        addSharedMeshData(man);
        GLEngineMeshDataPtr woman =
            GLEngineMesh::meshDataFrom3DSFileInResources(ModelFolder + QLatin1String(models[boxModel][1]));
        woman->setName(QStringLiteral("WomanBoxMeshData"));
        addSharedMeshData(woman);
    }
    addSharedMeshData(buildPictureBoxMeshData());
    addSharedMeshData(buildConnectionMeshData(radius, false));
    addSharedMeshData(buildConnectionMeshData(radius, true));
    // Thousands of boxes draw these each frame; a software renderer pays for every corner it lights.
    if (m_sharesIdenticalVertices)
        for (const GLEngineMeshDataPtr& shared : std::as_const(m_sharedMeshDataObjects))
            shared->shareIdenticalVertices();
    // Most boxes are far away: a few pixels tall there, and drawn with a few dozen triangles.
    for (const char* name : {"ManBoxMeshData", "WomanBoxMeshData"})
        if (GLEngineMeshDataPtr model = meshDataForName(QLatin1String(name)))
            addCoarserLevels(*model);
    for (const GLEngineMeshDataPtr& shared : std::as_const(m_sharedMeshDataObjects))
        m_plainMeshes.append(std::make_shared<GLEngineMesh>(shared));
}

// A linear search is enough, as there are at most five shared meshes. Null means that no mesh has
// the name.
GLEngineMeshPtr VirtualTree_3DView::plainMeshNamed(const QString& name) const
{
    for (const GLEngineMeshPtr& mesh : m_plainMeshes)
        if (mesh->meshData()->name() == name)
            return mesh;
    return nullptr;
}

// A cube of side 1 around the origin. Each face has its own corners, so that it gets a flat normal
// and shows the whole picture; on the four upright faces v is 0 at the top and 1 at the bottom.
GLEngineMeshDataPtr VirtualTree_3DView::buildPictureBoxMeshData()
{
    auto data = std::make_shared<GLEngineMeshData>(QStringLiteral("BoxForPicture"));
    struct Face
    {
        GLEngineVertex normal;
        GLEngineVertex corners[4];
        float uv[4][2];
    };
    constexpr float h = 0.5f;
    const Face faces[6] = {
        {{0, 0, 1}, {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {{0, 0, -1}, {{h, h, -h}, {h, -h, -h}, {-h, -h, -h}, {-h, h, -h}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{1, 0, 0}, {{h, h, h}, {h, -h, h}, {h, -h, -h}, {h, h, -h}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {{-1, 0, 0}, {{-h, -h, -h}, {-h, -h, h}, {-h, h, h}, {-h, h, -h}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {{0, 1, 0}, {{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}}, {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {{0, -1, 0}, {{h, -h, h}, {-h, -h, h}, {-h, -h, -h}, {h, -h, -h}}, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
    };
    data->beginChangingData();
    for (const Face& face : faces) {
        // Two triangles per face, 0-1-2 and 2-3-0, counter-clockwise seen from outside; six faces
        // make 36 vertices.
        for (const int corner : {0, 1, 2, 2, 3, 0}) {
            data->addVertex(&face.corners[corner]);
            data->addNormal(&face.normal);
            data->addTextureCoordinate(face.uv[corner]);
        }
    }
    data->endChangingData();
    return data;
}

void VirtualTree_3DView::addCoarserLevels(GLEngineMeshData& model)
{
    const GLEngineCube box = model.boundingBox();
    const float extent = std::max({box.end.x - box.start.x, box.end.y - box.start.y, box.end.z - box.start.z});
    // Grids of 24, 12 and 6 cubes across the model; a grid too coarse to leave a triangle is no level.
    for (const float cubes : {24.0f, 12.0f, 6.0f}) {
        // For a model 48 units across, the cells are 2, 4 and 8 units wide.
        const float cell = extent / cubes;
        GLEngineMeshDataPtr coarse = model.clusteredCopy(cell);
        // A level must have fewer triangles than the full model to be worth drawing; the
        // comparison is with the model, not with the level before.
        if (!coarse || coarse->triangleCount() == 0 || coarse->triangleCount() >= model.triangleCount())
            continue;
        model.addCoarserLevel({cell, cell, cell}, std::move(coarse));
    }
}

// Makes a six-sided tube of radius r along the x axis from -1 to 1, open at both ends. The
// straight one has three segments, the bent one two, with its middle ring raised.
GLEngineMeshDataPtr VirtualTree_3DView::buildConnectionMeshData(float r, bool bent)
{
    auto data = std::make_shared<GLEngineMeshData>(bent ? QStringLiteral("BendConnectionMeshData")
                                                        : QStringLiteral("ConnectionMeshData"));
    GLEngineVertex ring[6];
    GLEngineVertex normals[6];
    for (int i = 0; i < 6; ++i) {
        // The divisor turns degrees into radians. Corner 1 lies at 60 degrees, so a radius of 2
        // puts it at y = 1.73 and z = 1.
        const double a = i * 60 / 57.29577951308232;
        const double n = (i * 60 + 1.5) / 57.29577951308232;
        ring[i] = {0, float(r * std::sin(a)), float(r * std::cos(a))};
        normals[i] = {0, float(r * std::sin(n)), float(r * std::cos(n))};
    }
    const int segments = bent ? 2 : 3;
    // Called with even k only. Straight rings lie at -1, -1/3, 1/3 and 1, bent ones at -1, 0 and
    // 1. Adjoining segments compute their common ring from the same k, so they meet without a gap.
    auto xAt = [&](int k) { return bent ? float(k) / 2.0f - 1.0f : float(k) / 3.0f - 1.0f; };
    data->beginChangingData();
    for (int s = 0; s < segments; ++s) {
        const float x0 = xAt(2 * s);
        const float x1 = xAt(2 * s + 2);
        auto vertex = [&](float x, int i) {
            GLEngineVertex v{x, ring[i].y, ring[i].z};
            // The exact comparison holds because the middle ring is computed as 2 / 2 - 1, which
            // is exactly 0.
            if (bent && x == 0.0f)
                v.z += 40.0f;
            data->addVertex(&v);
            data->addNormal(&normals[i]);
        };
        for (int i = 0; i < 6; ++i) {
            // Wraps from corner 5 to corner 0, which closes the tube. Each side takes two
            // triangles, giving 108 vertices for the straight tube and 72 for the bent one.
            const int j = (i + 1) % 6;
            vertex(x0, i);
            vertex(x1, i);
            vertex(x0, j);
            vertex(x0, j);
            vertex(x1, i);
            vertex(x1, j);
        }
    }
    data->endChangingData();
    return data;
}

// The settings that decide box colours, read together so that a pass over all boxes can reuse
// them. The maximum age comes from the user defaults and is looked up only for mode 4, the one
// mode that uses it.
VirtualTree_3DView::ColorRule VirtualTree_3DView::colorRule() const
{
    const int mode = integerSetting("personColor");
    return {mode, integerSetting("showDeadPersonsDarker") != 0,
            mode == 4 ? UserDefaults::standardUserDefaults().doubleForKey(QStringLiteral("maxPersonAge")) : 0.0};
}

// Picks the colour by mode and then darkens it for the dead if that is set. During
// resetObjectColors the stored rule is used; at other times each call reads the settings.
GLEngineColor VirtualTree_3DView::colorForBox(const VirtualTree_Person* box) const
{
    const Person* person = box->person();
    if (!person)
        return {};
    const ColorRule rule = m_colorRuleOfPass ? *m_colorRuleOfPass : colorRule();
    auto genderColor = [person] {
        return toColor(person->isFemale() ? CommonColorsHelper::womanColor() : CommonColorsHelper::manColor());
    };
    GLEngineColor color;
    switch (rule.mode) {
    case 0:
        color = genderColor();
        break;
    case 1: {
        const QDateTime birth = person->birthDateAsDate();
        if (!birth.isValid() || !m_firstBirthDate.isValid() || !m_lastBirthDate.isValid()) {
            color = FallbackColor;
            break;
        }
        // Runs from the earliest to the latest birth. The earliest gives t = 0 and blue, the
        // latest t = 1 and yellow; a birth halfway between gives an even grey of 0.5.
        const double range = double(m_lastBirthDate.secsTo(m_firstBirthDate));
        // Equal birth dates everywhere: no range to spread over.
        const float t = range > 0 ? float(double(m_lastBirthDate.secsTo(birth)) / range) : 0.0f;
        color = {t, t, 1 - t, 1};
        break;
    }
    case 2:
        color = person->labelColor().isValid() ? toColor(person->labelColor()) : genderColor();
        break;
    case 3:
        color = {0, 0, 0, 0};
        break;
    case 4: {
        bool capped = false;
        const double age = person->getPersonsAge(&capped);
        const double max = rule.maxPersonAge;
        // Written as negations so that a value that is not a number also ends in the fallback
        // colour, as does an age reported as capped.
        if (!(age > 0) || capped || !(max > 0)) {
            color = FallbackColor;
            break;
        }
        // With a maximum of 100, an age of 25 gives q = 0.25 and the colour 0.75, 0.75, 0.25: the
        // young are yellowish, the old blue.
        const float q = float(age / max);
        color = {1 - q, 1 - q, q, 1};
        break;
    }
    case 5:
        color = {1, 1, 1, 1};
        break;
    case 6:
        // Generations are relative to the start box of the group, so unrelated groups are each
        // counted from their own start.
        color = toColor(CommonColorsHelper::colorForHierarchicalLevel(box->generation()));
        break;
    case 7:
        // Differs from mode 2 only for persons without a label colour, who are white here instead
        // of getting the gender colour.
        color = person->labelColor().isValid() ? toColor(person->labelColor()) : GLEngineColor{1, 1, 1, 1};
        break;
    default:
        color = {0, 0, 0, 0};
        break;
    }
    // Applies to every mode, the fallback colour included. White becomes a grey of 0.35, and alpha
    // is kept so that a box does not turn more transparent.
    if (rule.darkerWhenDead && !person->isLiving())
        color = {color.r * 0.35f, color.g * 0.35f, color.b * 0.35f, color.a};
    return color;
}

#include "moc_VirtualTree_3DView.cpp"
