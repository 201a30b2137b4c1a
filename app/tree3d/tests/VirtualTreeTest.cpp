// The 3D tree's objects, graph, meshes and colours: no GL context needed.
#include "VirtualTreeFixture.h"
#include "charts/CommonColorsHelper.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "layers/Layer.h"
#include "model/CoreDataPackageController.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "model/CoreDataSyncedManagedObjectContext.h"

#include <QCoreApplication>

#include <QDate>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using VirtualTreeTest = VirtualTreeFixture;

// Drives one person box by hand through handle(t), which moves position, scale and colour a step
// towards their targets. Nothing else advances the box here, so each expected value follows from
// the steps the test makes.
TEST_F(VirtualTreeTest, BoxesGlideGrowAndFade)
{
    Person* anna = person(QStringLiteral("Anna"), QStringLiteral("Berg"), true);
    anna->setIsBookmarked(true);
    view.rebuild();
    VirtualTree_Person* b = box(anna);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->visible());
    // A rebuilt box starts hidden, as just checked. No layout runs in this test to show it, so it
    // is made visible by hand before any step.
    b->setVisible(true);

    // One glide step: the starting distance to the target along x, the time passed to handle(),
    // and the x the box should then have reached.
    struct Move
    {
        float gap;
        float t;
        float moved;
    };
    // 10 units at t 0.02 moves 1; a 2000-unit gap counts as 1000, so 100; within 0.05 nothing.
    for (const Move m : {Move{10, 0.02f, 1}, Move{2000, 0.02f, 100}, Move{0.04f, 0.5f, 0}}) {
        // Each row starts again at the origin, otherwise the distance covered by the previous row
        // would change this row's gap.
        b->setPosition({0, 0, 0});
        b->targetPosition() = {m.gap, 0, 0};
        // Both moving rows fit gap × 5 × t: 10 × 5 × 0.02 = 1 and 1000 × 5 × 0.02 = 100. The last
        // row would give 0.04 × 5 × 0.5 = 0.1, past its target, which is why tiny gaps must not
        // move at all.
        b->handle(m.t);
        EXPECT_NEAR(b->position().x, m.moved, 1e-3f) << m.gap;
    }

    // Bookmarked, highlighted and focused with enlarging on: 1.75.
    view.setEnlargeBookmarkedPersons(true);
    b->setHighlighted(true);
    b->setFocused(true);
    // Scale eases towards its target rather than jumping, so 200 steps of 0.05, ten units of time
    // in all, let it settle to within the 0.02 tolerance.
    for (int i = 0; i < 200; ++i)
        b->handle(0.05f);
    EXPECT_NEAR(b->scale().x, 1.75f, 0.02f);
    b->setFocused(false);
    b->setHighlighted(false);
    // The box has to shrink back step by step too. What remains is the size for a bookmark alone,
    // 1.5, so highlight and focus together had added 0.25.
    for (int i = 0; i < 200; ++i)
        b->handle(0.05f);
    EXPECT_NEAR(b->scale().x, 1.5f, 0.02f);
    EXPECT_EQ(b->rotation().y, 0);
    // Alpha is eased as well: after the 400 steps above a visible box is practically opaque.
    EXPECT_NEAR(b->colorForMeshsWithUnassignedColors().a, 1, 0.02f);
}

// Checks how tubes derive place, length, turn and alpha from the objects at their two ends. The
// family gives one partner tube between the parents and one child tube that ends on the partner
// tube, not on a person.
TEST_F(VirtualTreeTest, TubesFollowTheirEnds)
{
    Person* man = person(QStringLiteral("Hans"), QStringLiteral("Berg"));
    Person* woman = person(QStringLiteral("Grete"), QStringLiteral("Berg"), true);
    Person* child = person(QStringLiteral("Kurt"), QStringLiteral("Berg"));
    family(man, woman, {child});
    view.rebuild();
    ASSERT_EQ(view.nodes().size(), 1);
    VirtualTree_Node* node = view.nodes().first().get();
    node->buildConnectionsForBoxes();
    // Were the second call to build again, the count below would be 4 instead of 2.
    node->buildConnectionsForBoxes(); // once only
    ASSERT_EQ(node->connections().size(), 2);
    // The order in connections() matters here: the partner tube comes first, then the tube of the
    // one child.
    VirtualTree_Connection* partner = node->connections()[0];
    VirtualTree_Connection* childTube = node->connections()[1];
    EXPECT_EQ(partner->type(), 0);
    // A child tube hangs on another tube, so the partner tube must be brought up to date before
    // the child tube can take its end point from it.
    EXPECT_EQ(childTube->object2(), partner);

    // Hidden ends hide the tube.
    childTube->handle(0.1f);
    EXPECT_FALSE(childTube->visible());

    // All three boxes are shown at half alpha, so a tube's own alpha can be told apart both from
    // full opacity and from that of a single end.
    for (Person* p : {man, woman, child}) {
        box(p)->setVisible(true);
        box(p)->colorForMeshsWithUnassignedColors().a = 0.5f;
    }
    box(man)->setPosition({-1, 2, 0});
    box(woman)->setPosition({1, 2, 0});
    box(child)->setPosition({3, -2, 4});
    // Handled before the child tube, whose far end is this tube's position. In the other order the
    // child tube would be laid to a stale point.
    partner->handle(0.1f);
    // With 0.5 at both ends the tube gets 0.5 × 0.5 = 0.25, so it is fainter than either box while
    // they fade in.
    EXPECT_FLOAT_EQ(partner->colorForMeshsWithUnassignedColors().a, 0.25f);
    // The tube mesh runs from x = −1 to 1 and is 2 long, so the scale is half the distance between
    // the ends. The parents stand at x = −1 and 1, thus 2 / 2 = 1.
    EXPECT_FLOAT_EQ(partner->scale().x, 1);
    childTube->handle(0.1f);
    // From the child to the partner tube's middle (0, 2, 0): in the y–z plane at full length.
    const float length = std::sqrt(4.f * 4 + 4 * 4 + 3 * 3);
    // The differences are 3, 4 and 4, so the length is √41, about 6.4, and the scale about 3.2.
    // Doubling undoes the halving for the mesh's own length of 2.
    EXPECT_FLOAT_EQ(childTube->scale().x * 2, length);
    EXPECT_EQ(childTube->rotation().z, 90);
    // The tube sits at the midpoint of its ends: (3, −2, 4) and (0, 2, 0) give (1.5, 0, 2).
    EXPECT_EQ(childTube->position(), (GLEngineVertex{1.5f, 0, 2}));
    // Rotations are in degrees, while atan2 gives radians; 57.29578 is 180 / π. With these ends
    // the angle is −45.
    EXPECT_NEAR(childTube->rotation().x, std::atan2(-4.f, 4.f) * 57.29578f, 1e-3f);
}

// Covers the two cases that differ from a plain couple: a parent without a partner, whose children
// connect straight to his box, and a person with several marriages, whose partner tubes are bent.
TEST_F(VirtualTreeTest, NodesAndBentTubes)
{
    // A man alone with two children: two tubes at the man, no partner tube.
    Person* father = person(QStringLiteral("Abel"), QStringLiteral("Alt"));
    family(father, nullptr, {person(QStringLiteral("Ida"), QStringLiteral("Alt"), true),
                             person(QStringLiteral("Max"), QStringLiteral("Alt"))});
    // Three marriages.
    Person* often = person(QStringLiteral("Paul"), QStringLiteral("Aaron"));
    Person* wives[3] = {person(QStringLiteral("Eva"), QStringLiteral("Erst"), true),
                        person(QStringLiteral("Eva"), QStringLiteral("Zweit"), true),
                        person(QStringLiteral("Eva"), QStringLiteral("Dritt"), true)};
    // The families are made in the order of the array, and the flipped pattern checked at the end
    // depends on the order of the man's nodes.
    for (Person* wife : wives)
        family(often, wife, {});
    view.rebuild();

    VirtualTree_Person* fatherBox = box(father);
    ASSERT_EQ(fatherBox->nodesAsParent().size(), 1);
    VirtualTree_Node* alone = fatherBox->nodesAsParent().first();
    EXPECT_EQ(alone->womanBox(), fatherBox); // a single parent takes the woman slot
    EXPECT_EQ(alone->manBox(), nullptr);
    alone->buildConnectionsForBoxes();
    ASSERT_EQ(alone->connections().size(), 2);
    for (VirtualTree_Connection* tube : alone->connections()) {
        // Type 1 marks a tube that runs from a child to its parent's box; the partner tube in
        // TubesFollowTheirEnds has type 0.
        EXPECT_EQ(tube->type(), 1);
        EXPECT_EQ(tube->object2(), fatherBox);
    }

    VirtualTree_Person* oftenBox = box(often);
    ASSERT_EQ(oftenBox->nodesAsParent().size(), 3);
    QList<bool> flipped;
    for (VirtualTree_Node* node : oftenBox->nodesAsParent()) {
        node->buildConnectionsForBoxes();
        // With more than one marriage the node's first connection must be the bent kind. The cast
        // yields null for a straight tube, and the assertion then ends the test before flipped()
        // is called on it.
        auto* bent = dynamic_cast<VirtualTree_BendConnection*>(node->connections().first());
        ASSERT_NE(bent, nullptr);
        flipped << bent->flipped();
    }
    // Neighbouring marriages bend to opposite sides: the first and third are not flipped, the
    // second is.
    EXPECT_EQ(flipped, (QList<bool>{false, true, false}));
}

// Follows rebuild() from an empty context to one with two unrelated families, and checks that each
// person gets a single box even when several family lines lead to them.
TEST_F(VirtualTreeTest, GraphOfTrees)
{
    // With no persons there is nothing to start a tree from, and the view shows an error badge in
    // its root layer instead. The rebuild with persons further down has to take it away again.
    view.rebuild();
    EXPECT_TRUE(view.startBoxes().isEmpty());
    ASSERT_NE(view.errorBadgeLayer(), nullptr);
    EXPECT_EQ(view.errorBadgeLayer()->superlayer(), view.rootLayer());

    // Two families, with a cousin marriage in the first: one box per person, two trees, each
    // rooted at its first sort name.
    Person* grandpa = person(QStringLiteral("Gustav"), QStringLiteral("Mann"));
    Person* grandma = person(QStringLiteral("Gerda"), QStringLiteral("Mann"), true);
    Person* son1 = person(QStringLiteral("Sven"), QStringLiteral("Mann"));
    Person* son2 = person(QStringLiteral("Stefan"), QStringLiteral("Mann"));
    Person* wife1 = person(QStringLiteral("Wilma"), QStringLiteral("Ort"), true);
    Person* wife2 = person(QStringLiteral("Waltraud"), QStringLiteral("Ort"), true);
    Person* cousin1 = person(QStringLiteral("Carl"), QStringLiteral("Mann"));
    Person* cousin2 = person(QStringLiteral("Clara"), QStringLiteral("Mann"), true);
    Person* grandchild = person(QStringLiteral("Bert"), QStringLiteral("Mann"));
    family(grandpa, grandma, {son1, son2});
    family(son1, wife1, {cousin1});
    family(son2, wife2, {cousin2});
    // This marriage closes a loop: from the grandchild, the grandparents can be reached both
    // through Carl and Sven and through Clara and Stefan. A graph walk that did not remember
    // visited persons would place them twice.
    family(cousin1, cousin2, {grandchild});
    Person* other = person(QStringLiteral("Olaf"), QStringLiteral("Zander"));
    Person* otherWife = person(QStringLiteral("Olga"), QStringLiteral("Zander"), true);
    family(other, otherWife, {});
    view.rebuild();

    EXPECT_EQ(view.errorBadgeLayer(), nullptr);
    ASSERT_EQ(view.startBoxes().size(), 2);
    // The root is the first person by sort name, not the oldest one. Bert is the youngest here, so
    // the tree grows from him towards his ancestors.
    EXPECT_EQ(view.startBoxes()[0]->person(), grandchild); // "Mann, Bert"
    EXPECT_EQ(view.startBoxes()[1]->person(), other);      // "Zander, Olaf"
    int boxes = 0;
    for (const auto& object : view.meshObjects())
        boxes += dynamic_cast<VirtualTree_Person*>(object.get()) ? 1 : 0;
    // Nine persons in the first family and two in the second. Gustav and Gerda count once although
    // two lines lead to them.
    EXPECT_EQ(boxes, 11);

    // Generations from the root: parents −1, grandparents −2, an uncle −2 + 1.
    EXPECT_EQ(box(grandchild)->generation(), 0);
    EXPECT_EQ(box(cousin1)->generation(), -1);
    EXPECT_EQ(box(son1)->generation(), -2);
    EXPECT_EQ(box(grandpa)->generation(), -3);
    // Both ways to Stefan agree: as Clara's father he is −1 − 1 = −2, and as Gustav's son −3 + 1 =
    // −2. His wife shares his generation.
    EXPECT_EQ(box(son2)->generation(), -2);
    EXPECT_EQ(box(wife2)->generation(), -2);

    // The cousins' second parental line meets boxes placed elsewhere: grandpa's family is reached
    // once, so son2's family as a child adds no second node for grandpa.
    int grandpaNodes = 0;
    for (const auto& node : view.nodes())
        grandpaNodes += node->manBox() == box(grandpa) ? 1 : 0;
    EXPECT_EQ(grandpaNodes, 1);
    // Asking for the box of no person is allowed and gives null.
    EXPECT_EQ(view.personBoxForPerson(nullptr), nullptr);
}

// Checks which parent ends up in which slot of a node when sex alone cannot decide, and that
// generations count up towards descendants and down towards ancestors.
TEST_F(VirtualTreeTest, SlotsAndGenerations)
{
    // Two women: the one whose partner is female takes the man slot.
    Person* ada = person(QStringLiteral("Ada"), QStringLiteral("A"), true);
    Person* bea = person(QStringLiteral("Bea"), QStringLiteral("B"), true);
    Person* kid = person(QStringLiteral("Kim"), QStringLiteral("B"));
    Person* grandkid = person(QStringLiteral("Kai"), QStringLiteral("B"));
    Person* sibling = person(QStringLiteral("Lea"), QStringLiteral("A"), true);
    Person* siblingPartner = person(QStringLiteral("Leo"), QStringLiteral("C"));
    Person* parent = person(QStringLiteral("Pia"), QStringLiteral("A"), true);
    family(nullptr, parent, {ada, sibling});
    family(siblingPartner, sibling, {});
    family(nullptr, ada, {}); // no partner, no child: no node
    // The family starts with only its child, and the two women are then put into its relations
    // directly, Ada as "man" and Bea as "woman". The node's slots have to follow these relations.
    auto* couple = family(nullptr, nullptr, {kid});
    couple->setToOne(ada, QStringLiteral("man"));
    couple->setToOne(bea, QStringLiteral("woman"));
    family(kid, nullptr, {grandkid});
    view.rebuild();

    ASSERT_EQ(view.startBoxes().first()->person(), ada);
    // Ada's node is found through the child and not by index, so the test does not depend on how
    // many nodes she has or in which order.
    VirtualTree_Node* both = nullptr;
    for (VirtualTree_Node* node : box(ada)->nodesAsParent())
        if (node->childBoxes().contains(box(kid)))
            both = node;
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->manBox(), box(ada));
    EXPECT_EQ(both->womanBox(), box(bea));
    // Kim is one generation below Ada and Kai one below Kim, so 2. Upwards the sign turns: Pia is
    // −1, and her other daughter Lea is −1 + 1 = 0, as is Lea's partner.
    EXPECT_EQ(box(grandkid)->generation(), 2);
    EXPECT_EQ(box(parent)->generation(), -1);
    EXPECT_EQ(box(sibling)->generation(), 0);
    EXPECT_EQ(box(siblingPartner)->generation(), 0);
}

TEST_F(VirtualTreeTest, SharedMeshes)
{
    // Model 6 has no box meshes, so the lookup for the man's box gives null, while the tubes and
    // the picture cube are still built.
    settings.values[QStringLiteral("boxModel")] = 6;
    // The thickness is divided by 100 to give the tube's radius: 50 becomes the 0.5 expected
    // below.
    settings.values[QStringLiteral("connectionsThickness")] = 50.0;
    view.buildSharedMeshDatas();
    EXPECT_EQ(view.meshDataForName(QStringLiteral("ManBoxMeshData")), nullptr);
    const GLEngineMeshDataPtr tube = view.meshDataForName(QStringLiteral("ConnectionMeshData"));
    const GLEngineMeshDataPtr bent = view.meshDataForName(QStringLiteral("BendConnectionMeshData"));
    const GLEngineMeshDataPtr picture = view.meshDataForName(QStringLiteral("BoxForPicture"));
    ASSERT_TRUE(tube && bent && picture);
    EXPECT_EQ(tube->drawnVertexCount(), 108);
    EXPECT_EQ(bent->drawnVertexCount(), 72);
    // Radius 0.5 around x; the first ring point at (y, z) = (0, r).
    EXPECT_EQ(tube->vertexAt(0), (GLEngineVertex{-1, 0, 0.5f}));
    EXPECT_NEAR(tube->boundingBox().end.z, 0.5f, 1e-6f);
    // The same radius adds to the bend's own reach along z: 40 + 0.5 = 40.5.
    EXPECT_NEAR(bent->boundingBox().end.z, 40.5f, 1e-5f);
    EXPECT_EQ(tube->textureCoordinateData().size(), 0);

    // The picture cube: 36 vertices; its front face shows the picture upright from outside.
    ASSERT_EQ(picture->drawnVertexCount(), 36);
    // The coordinates are raw bytes holding two floats per vertex, so vertex i has its pair at
    // uv[2i] and uv[2i + 1]. Vertex 2 is therefore read from uv[4] and uv[5].
    const auto* uv = reinterpret_cast<const float*>(picture->textureCoordinateData().constData());
    EXPECT_EQ(picture->vertexAt(0), (GLEngineVertex{-0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(uv[0], 0);
    EXPECT_EQ(uv[1], 1); // bottom left shows the picture's last row
    EXPECT_EQ(picture->vertexAt(2), (GLEngineVertex{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(uv[4], 1);
    EXPECT_EQ(uv[5], 0);

    // Box models load from the resources; a missing or damaged model gives empty meshes, no harm.
    settings.values[QStringLiteral("boxModel")] = 1;
    view.buildSharedMeshDatas();
    ASSERT_NE(view.meshDataForName(QStringLiteral("ManBoxMeshData")), nullptr);
    ASSERT_NE(view.meshDataForName(QStringLiteral("WomanBoxMeshData")), nullptr);
    EXPECT_NE(view.meshDataForName(QStringLiteral("ManBoxMeshData")),
              view.meshDataForName(QStringLiteral("WomanBoxMeshData")));
    // Every model reads back about one unit in size, y up.
    for (int model = 0; model < 6; ++model) {
        settings.values[QStringLiteral("boxModel")] = model;
        view.buildSharedMeshDatas();
        for (const char* name : {"ManBoxMeshData", "WomanBoxMeshData"}) {
            const GLEngineMeshDataPtr data = view.meshDataForName(QString::fromLatin1(name));
            ASSERT_NE(data, nullptr);
            EXPECT_GT(data->vertexCount(), 100) << model << name;
            const GLEngineCube bounds = data->boundingBox();
            // The height may lie between 0.65 and 1.35. Box meshes are drawn at a common scale, so
            // a model outside this range would look wrong beside the distances used by the layout.
            EXPECT_NEAR(bounds.end.y - bounds.start.y, 1.0f, 0.35f) << model << name;
            EXPECT_LE(bounds.end.x - bounds.start.x, 1.2f) << model << name;
        }
    }
}

// Checks the reduced versions of each box mesh: their order, their bounds and which one levelFor()
// picks. Tubes have no such versions.
TEST_F(VirtualTreeTest, SharedMeshesHaveCoarserLevels)
{
    // True if the inner cube lies within the outer one on all six sides, with 1e-5 of leeway for
    // rounding.
    auto inside = [](const GLEngineCube& inner, const GLEngineCube& outer) {
        const float e = 1e-5f;
        return inner.start.x >= outer.start.x - e && inner.start.y >= outer.start.y - e && inner.start.z >= outer.start.z - e
            && inner.end.x <= outer.end.x + e && inner.end.y <= outer.end.y + e && inner.end.z <= outer.end.z + e;
    };
    // Every model: coarser and coarser, never outside the full model (culling tests its box).
    for (int model = 0; model < 6; ++model) {
        settings.values[QStringLiteral("boxModel")] = model;
        view.buildSharedMeshDatas();
        for (const char* name : {"ManBoxMeshData", "WomanBoxMeshData"}) {
            const GLEngineMeshDataPtr data = view.meshDataForName(QString::fromLatin1(name));
            ASSERT_NE(data, nullptr);
            ASSERT_GE(data->coarserLevels().size(), 2u) << model << name;
            // Triangles and error carry the previous level's values through the loop, starting
            // with the full model and an error of 0. Each level must thus be strictly smaller and
            // strictly less exact than the one before it.
            int triangles = data->triangleCount();
            float error = 0;
            for (const GLEngineMeshData::DetailLevel& level : data->coarserLevels()) {
                EXPECT_LT(level.data->triangleCount(), triangles) << model << name;
                EXPECT_GT(level.data->triangleCount(), 0) << model << name;
                EXPECT_GT(level.error.x, error) << model << name;
                EXPECT_TRUE(inside(level.data->boundingBox(), data->boundingBox())) << model << name;
                triangles = level.data->triangleCount();
                error = level.error.x;
            }
            // Far enough away the coarsest is drawn; close up the model itself.
            EXPECT_EQ(&data->levelFor({1, 1, 1}, 1, 0.5f), data->coarserLevels().back().data.get());
            EXPECT_EQ(&data->levelFor({1, 1, 1}, 100, 0.5f), data.get());
        }
    }
    // Tubes keep their one mesh.
    for (const char* name : {"ConnectionMeshData", "BendConnectionMeshData"}) {
        const GLEngineMeshDataPtr tube = view.meshDataForName(QString::fromLatin1(name));
        ASSERT_NE(tube, nullptr);
        EXPECT_TRUE(tube->coarserLevels().empty()) << name;
    }
}

// Shared meshes must survive a rebuild with unchanged settings and be replaced when a setting they
// depend on changes. Persons' boxes refer to the shared mesh data, so they have to follow in both
// cases.
TEST_F(VirtualTreeTest, RebuildsKeepTheSharedMeshesWhileTheirSettingsStay)
{
    // Enough persons that the old graph is freed on a thread of its own.
    QList<Person*> persons;
    // Even numbers are women and odd ones men. The checks below rely on it: persons 1 and 3 share
    // the man's mesh, and person 0 has the woman's.
    for (int i = 0; i < 1200; ++i)
        persons.append(person(QStringLiteral("P%1").arg(i), QStringLiteral("Many"), i % 2 == 0));
    family(persons[1], persons[0], {persons[2], persons[3]});
    settings.values[QStringLiteral("boxModel")] = 3;
    view.rebuild();
    // Kept to compare with what the view hands out later: the same pointer means reused, another
    // one means built anew.
    const GLEngineMeshDataPtr man = view.meshDataForName(QStringLiteral("ManBoxMeshData"));
    const GLEngineMeshDataPtr tube = view.meshDataForName(QStringLiteral("ConnectionMeshData"));
    ASSERT_TRUE(man && tube);
    // Boxes without a picture draw one mesh of their model, not a copy each.
    ASSERT_EQ(box(persons[1])->meshs().size(), 1);
    EXPECT_EQ(box(persons[1])->meshs().first(), box(persons[3])->meshs().first());
    EXPECT_EQ(box(persons[1])->meshs().first()->meshData(), man);
    EXPECT_EQ(box(persons[0])->meshs().first()->meshData(), view.meshDataForName(QStringLiteral("WomanBoxMeshData")));

    view.rebuild();
    EXPECT_EQ(view.meshDataForName(QStringLiteral("ManBoxMeshData")), man);
    EXPECT_EQ(view.meshDataForName(QStringLiteral("ConnectionMeshData")), tube);
    // The new graph is whole while the old one is freed.
    EXPECT_EQ(view.meshObjects().size(), 1200);
    ASSERT_NE(box(persons[2]), nullptr);
    EXPECT_EQ(box(persons[2])->nodesAsChild().size(), 1);
    EXPECT_EQ(box(persons[2])->person(), persons[2]);

    // Another thickness or model makes them anew, and the boxes and tubes take the new ones.
    settings.values[QStringLiteral("connectionsThickness")] = 50.0;
    settings.values[QStringLiteral("boxModel")] = 1;
    // Swaps the meshes without a rebuild, so the boxes stay the same and only what they draw
    // changes.
    view.resetObjectMeshs();
    const GLEngineMeshDataPtr thinner = view.meshDataForName(QStringLiteral("ConnectionMeshData"));
    ASSERT_NE(thinner, nullptr);
    EXPECT_NE(thinner, tube);
    EXPECT_NEAR(thinner->boundingBox().end.z, 0.5f, 1e-6f);
    EXPECT_NE(view.meshDataForName(QStringLiteral("ManBoxMeshData")), man);
    EXPECT_EQ(box(persons[1])->meshs().first()->meshData(), view.meshDataForName(QStringLiteral("ManBoxMeshData")));
}

// Goes through the values of personColor for boxes coloured one at a time, then checks darkening
// for the dead, the pass over all boxes and the case of a single birth date.
TEST_F(VirtualTreeTest, BoxColours)
{
    Person* early = person(QStringLiteral("Erna"), QStringLiteral("Alt"), true, QStringLiteral("1800"));
    Person* late = person(QStringLiteral("Lutz"), QStringLiteral("Jung"), false, QStringLiteral("1900"));
    Person* undated = person(QStringLiteral("Udo"), QStringLiteral("Ohne"));
    view.rebuild();
    // Sets the mode and asks for one box's colour. The mode stays set afterwards, so code that
    // needs another one must set it again.
    auto colour = [&](int mode, const Person* p) {
        settings.values[QStringLiteral("personColor")] = mode;
        return view.colorForBox(box(p));
    };
    auto rgba = [](const QColor& c) {
        return GLEngineColor{float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
    };
    struct Case
    {
        int mode;
        const Person* person;
        GLEngineColor expected;
    };
    // Mode 1 places the birth date between the earliest and the latest one as t from 0 to 1 and
    // colours it (t, t, 1 − t). 1800 gives t = 0 and blue, 1900 gives t = 1 and yellow; without a
    // date there is no t, hence the fallback colour.
    const Case cases[] = {
        {0, early, rgba(CommonColorsHelper::womanColor())},
        {0, late, rgba(CommonColorsHelper::manColor())},
        {1, early, {0, 0, 1, 1}},
        {1, late, {1, 1, 0, 1}},
        {1, undated, VirtualTree_3DView::FallbackColor},
        {2, late, rgba(CommonColorsHelper::manColor())},
        {3, late, {0, 0, 0, 0}},
        {4, undated, VirtualTree_3DView::FallbackColor},
        {5, late, {1, 1, 1, 1}},
        {6, late, rgba(CommonColorsHelper::colorForHierarchicalLevel(box(late)->generation()))},
        {7, late, {1, 1, 1, 1}},
        {8, late, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const GLEngineColor got = colour(c.mode, c.person);
        EXPECT_NEAR(got.r, c.expected.r, 1e-4f) << c.mode;
        EXPECT_NEAR(got.g, c.expected.g, 1e-4f) << c.mode;
        EXPECT_NEAR(got.b, c.expected.b, 1e-4f) << c.mode;
        EXPECT_NEAR(got.a, c.expected.a, 1e-4f) << c.mode;
    }

    // Dead persons darker: ×0.35 on red, green and blue.
    settings.values[QStringLiteral("showDeadPersonsDarker")] = 1;
    early->setDeathDate(QStringLiteral("1870"));
    // Mode 5 is plain white, so the factor can be read straight from the result: 1 × 0.35. Alpha
    // is left out of the darkening.
    const GLEngineColor dark = colour(5, early);
    EXPECT_NEAR(dark.r, 0.35f, 1e-4f);
    EXPECT_NEAR(dark.a, 1.0f, 1e-4f);
    // A pass over every box reads the settings once and gives each box the colour it gets alone.
    settings.values[QStringLiteral("personColor")] = 1;
    view.resetObjectColors();
    for (const Person* p : {early, late, undated})
        EXPECT_EQ(box(p)->personColor(), view.colorForBox(box(p))) << qPrintable(p->fullName());
    // Erna has the earliest birth date, so her blue is 1, and being dead brings it down to 0.35.
    // Both rules must therefore apply in the pass over all boxes too.
    EXPECT_NEAR(box(early)->personColor().b, 0.35f, 1e-4f);
    settings.values[QStringLiteral("showDeadPersonsDarker")] = 0;

    // Equal birth dates everywhere: t = 0.
    view.rebuild();
    Person* twin = person(QStringLiteral("Tina"), QStringLiteral("Gleich"), true, QStringLiteral("1850"));
    (void)twin;
    // With both gone, Tina has the only birth date, so earliest and latest are equal and the range
    // is zero. Dividing by it would give no usable t; it has to count as 0, which is blue.
    settings.context->deleteObject(early);
    settings.context->deleteObject(late);
    view.rebuild();
    const GLEngineColor same = colour(1, twin);
    EXPECT_NEAR(same.b, 1.0f, 1e-4f);
    EXPECT_NEAR(same.r, 0.0f, 1e-4f);
}

// Mode 4 colours the living by age as a share of maxPersonAge. With t = age / maximum the colour
// is (1 − t, 1 − t, t).
TEST_F(VirtualTreeTest, AgeColourOfLivingPersons)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The maximum age is read from the defaults shared by the whole process, not from the test's
    // own settings, so the earlier value is kept and put back at the end.
    const QVariant savedMaximum = defaults.objectForKey(QStringLiteral("maxPersonAge"));
    defaults.setObject(90.0, QStringLiteral("maxPersonAge"));
    // Birth dates are counted back from today, so the ages, and with them the expected colours,
    // stay the same whenever the test runs.
    const auto bornYearsAgo = [](int years) {
        return QDate::currentDate().addYears(-years).toString(QStringLiteral("dd.MM.yyyy"));
    };
    Person* middle = person(QStringLiteral("Mia"), QStringLiteral("Mitte"), true, bornYearsAgo(45));
    Person* young = person(QStringLiteral("Yara"), QStringLiteral("Jung"), true, bornYearsAgo(9));
    Person* ancient = person(QStringLiteral("Alma"), QStringLiteral("Uralt"), true, bornYearsAgo(120));
    Person* undated = person(QStringLiteral("Udo"), QStringLiteral("Ohne"));
    view.rebuild();
    settings.values[QStringLiteral("personColor")] = 4;
    struct Case
    {
        const Person* person;
        GLEngineColor expected;
    };
    // Young yellow, old blue; older than the maximum (capped) and undated: the fallback colour.
    const Case cases[] = {
        {middle, {0.5f, 0.5f, 0.5f, 1}},
        {young, {0.9f, 0.9f, 0.1f, 1}},
        {ancient, VirtualTree_3DView::FallbackColor},
        {undated, VirtualTree_3DView::FallbackColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.person->fullName()));
        ASSERT_NE(box(c.person), nullptr);
        const GLEngineColor got = view.colorForBox(box(c.person));
        // 2e-3 of 90 years is about two months, which leaves room for leap days in turning dates
        // into years.
        EXPECT_NEAR(got.r, c.expected.r, 2e-3f);
        EXPECT_NEAR(got.g, c.expected.g, 2e-3f);
        EXPECT_NEAR(got.b, c.expected.b, 2e-3f);
        EXPECT_NEAR(got.a, c.expected.a, 1e-4f);
    }
    // An invalid value means that nothing was stored before. The key is then removed, so later
    // readers see it as unset again.
    if (savedMaximum.isValid())
        defaults.setObject(savedMaximum, QStringLiteral("maxPersonAge"));
    else
        defaults.removeObjectForKey(QStringLiteral("maxPersonAge"));
}

// Layout.

namespace {

// Flags every person box for the next layout; objects of other types fail the cast and are passed
// over. The flag sits on the box, so it must be set again after rebuild(), which makes new boxes.
void markAll(VirtualTree_3DView& view)
{
    for (const auto& object : view.meshObjects())
        if (auto* b = dynamic_cast<VirtualTree_Person*>(object.get()))
            b->setShouldBeAlignedAndMadeVisible(true);
}

} // namespace

// The basic layout around the root child: parents above, a sister behind. The checks read
// targetPosition(), since a box only glides there later through handle().
TEST_F(VirtualTreeTest, LayoutOfCouplesParentsAndSiblings)
{
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    Person* child = person(QStringLiteral("Carl"), QStringLiteral("A"));
    Person* father = person(QStringLiteral("Fritz"), QStringLiteral("B"));
    Person* mother = person(QStringLiteral("Maria"), QStringLiteral("B"), true);
    Person* sister = person(QStringLiteral("Sara"), QStringLiteral("B"), true);
    family(father, mother, {child, sister});
    view.rebuild();
    markAll(view);
    ASSERT_EQ(view.startBoxes().first()->person(), child);
    // Lays out on the calling thread, so the targets can be read as soon as it returns.
    view.alignOnThisThread();

    struct Expect
    {
        const Person* person;
        GLEngineVertex target;
    };
    // Mode 0: the parents a generation up, parentsDistance apart over their child; the sister 2.0
    // behind.
    for (const Expect& e : {Expect{child, {0, 0, 0}}, Expect{father, {-1.5f, 4, 0}}, Expect{mother, {1.5f, 4, 0}},
                            Expect{sister, {0, 0, 2}}}) {
        // The child is the root at the origin. Its parents stand at half the distance of 3 to each
        // side, so x = ∓1.5, and 4 higher.
        EXPECT_EQ(box(e.person)->targetPosition(), e.target) << qPrintable(e.person->fullName());
        EXPECT_TRUE(box(e.person)->visible());
    }

    // Mode 1 mirrors.
    view.resetTargetPositions();
    markAll(view);
    view.setAlignmentMode(1);
    view.alignOnThisThread();
    // Only y changes its sign; left and right stay as they were.
    EXPECT_EQ(box(father)->targetPosition(), (GLEngineVertex{-1.5f, -4, 0}));
    EXPECT_EQ(box(mother)->targetPosition(), (GLEngineVertex{1.5f, -4, 0}));
}

TEST_F(VirtualTreeTest, LayoutOfSiblingsWithASecondMarriage)
{
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    Person* child = person(QStringLiteral("Carl"), QStringLiteral("A"));
    Person* brother = person(QStringLiteral("Dirk"), QStringLiteral("B"));
    Person* sister = person(QStringLiteral("Sara"), QStringLiteral("B"), true);
    // The parents are not checked themselves. They are needed to make the three children siblings.
    family(person(QStringLiteral("Fritz"), QStringLiteral("B")), person(QStringLiteral("Maria"), QStringLiteral("B"), true),
           {child, brother, sister});
    Person* firstWife = person(QStringLiteral("Wanda"), QStringLiteral("C"), true);
    Person* secondWife = person(QStringLiteral("Wilma"), QStringLiteral("D"), true);
    family(brother, firstWife, {});
    family(brother, secondWife, {});
    view.rebuild();
    markAll(view);
    ASSERT_EQ(view.startBoxes().first()->person(), child);
    view.alignOnThisThread();

    // The brother with two marriages stands 2.0 + 6.0 behind; the sister after him 6.0 more beyond
    // the brother's reach (8) and the gap of 2.0. His wives stand beside him, the first a further
    // parentsDistance out, the second beyond her.
    EXPECT_EQ(box(brother)->targetPosition(), (GLEngineVertex{0, 0, 8}));
    EXPECT_EQ(box(sister)->targetPosition(), (GLEngineVertex{0, 0, 16}));
    // The first wife stands 3 + 3 = 6 to the side and the second 6 + 3 = 9, both at the brother's
    // own depth of 8.
    EXPECT_EQ(box(firstWife)->targetPosition(), (GLEngineVertex{6, 0, 8}));
    EXPECT_EQ(box(secondWife)->targetPosition(), (GLEngineVertex{9, 0, 8}));
}

// Checks the distance two partners need so that their ancestors do not run into each other.
// Targets are set by hand, which makes the expected numbers independent of the layout.
TEST_F(VirtualTreeTest, LayoutDistanceForOverlappingAncestors)
{
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    Person* left = person(QStringLiteral("Lars"), QStringLiteral("A"));
    Person* right = person(QStringLiteral("Rita"), QStringLiteral("A"), true);
    Person* leftParent = person(QStringLiteral("Lutz"), QStringLiteral("A"));
    Person* rightParent = person(QStringLiteral("Ruth"), QStringLiteral("A"), true);
    family(leftParent, nullptr, {left});
    family(nullptr, rightParent, {right});
    view.rebuild();
    markAll(view);
    view.alignOnThisThread(); // clears the rebuild's stop; the positions are then set by hand
    for (auto [p, at] : {std::pair{left, GLEngineVertex{0, 0, 0}}, std::pair{right, GLEngineVertex{0, 0, 0}},
                         std::pair{leftParent, GLEngineVertex{5, 4, 0}}, std::pair{rightParent, GLEngineVertex{0, 4, 0}}})
        box(p)->targetPosition() = at;
    // The left line reaches 5 further right one generation up: 5 + parentsDistance.
    EXPECT_FLOAT_EQ(view.xDistanceBetweenParents(box(left), box(right)), 8);
    // With the sides swapped, the ancestors' row would ask for only 0 − 5 + 3 = −2, while the
    // partners' own row asks for 0 − 0 + 3 = 3. The largest demand of any row counts.
    EXPECT_FLOAT_EQ(view.xDistanceBetweenParents(box(right), box(left)), 3);
    EXPECT_EQ(view.xDistanceBetweenParents(box(left), nullptr), 0);
}

TEST_F(VirtualTreeTest, LayoutOfTreesAndMarriages)
{
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    Person* lone = person(QStringLiteral("Zoe"), QStringLiteral("Z"), true);
    Person* often = person(QStringLiteral("Adam"), QStringLiteral("A"));
    Person* wives[3] = {person(QStringLiteral("Eva"), QStringLiteral("B"), true),
                        person(QStringLiteral("Eva"), QStringLiteral("C"), true),
                        person(QStringLiteral("Eva"), QStringLiteral("D"), true)};
    Person* kids[3] = {person(QStringLiteral("Kai"), QStringLiteral("B")), person(QStringLiteral("Kai"), QStringLiteral("C")),
                       person(QStringLiteral("Kai"), QStringLiteral("D"))};
    // Each marriage has its own child, so every child must end up between the man and that
    // particular wife.
    for (int i = 0; i < 3; ++i)
        family(often, wives[i], {kids[i]});
    Person* single = person(QStringLiteral("Mia"), QStringLiteral("M"), true);
    view.rebuild();
    markAll(view);
    ASSERT_EQ(view.startBoxes().size(), 3);
    view.alignOnThisThread();

    // Each wife beyond the previous one's relatives; each child half way.
    const float x0 = box(often)->targetPosition().x;
    float previous = x0;
    for (int i = 0; i < 3; ++i) {
        const float x = box(wives[i])->targetPosition().x;
        // A wife must be at least about parentsDistance, 3, beyond the one before her; 2.9 allows
        // for rounding.
        EXPECT_GT(x, previous + 2.9f) << i;
        previous = x;
        EXPECT_NEAR(box(kids[i])->targetPosition().x, (x0 + x) / 2, 1e-4f) << i;
        EXPECT_EQ(box(kids[i])->targetPosition().y, -4) << i;
    }
    EXPECT_FLOAT_EQ(box(wives[0])->targetPosition().x - x0, 3 + 3);

    // Trees side by side, parentsDistance apart on their box cubes; the lone persons only shifted.
    const GLEngineCube first = view.measureSizeOfBoxAndAllSubBoxes(view.startBoxes()[0]);
    const GLEngineCube second = view.measureSizeOfBoxAndAllSubBoxes(view.startBoxes()[1]);
    const GLEngineCube third = view.measureSizeOfBoxAndAllSubBoxes(view.startBoxes()[2]);
    // The gap is measured between the outer edges of the trees, from one cube's end to the next
    // one's start, and not between the root persons.
    EXPECT_FLOAT_EQ(second.start.x - first.end.x, 3);
    EXPECT_FLOAT_EQ(third.start.x - second.end.x, 3);
    EXPECT_EQ(box(single)->targetPosition().y, 0);
    EXPECT_EQ(box(lone)->targetPosition().z, 0);
    EXPECT_TRUE(box(lone)->visible());
}

// Each threaded layout must give exactly one start and one end notice, whether it runs to its end,
// is stopped early or has nothing to do.
TEST_F(VirtualTreeTest, LayoutThreadNoticesAndStop)
{
    view.setParentsDistance(3);
    view.setChildsDistance(4);
    int starts = 0, ends = 0;
    view.setAlignmentNotifications([&] { ++starts; }, [&] { ++ends; });
    // No trees: both notices.
    view.rebuild();
    view.startThreadedAlign();
    view.stopThreadedAlign();
    // Notices reach the callbacks through the event queue, so they are counted only after the
    // queue has been run.
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);

    // A deep chain: every generation's child marries the next; laid out on the thread.
    Person* previous = person(QStringLiteral("P0"), QStringLiteral("Chain"));
    for (int i = 1; i < 2000; ++i) {
        Person* spouse = person(QStringLiteral("S%1").arg(i), QStringLiteral("Chain"), true);
        Person* child = person(QStringLiteral("P%1").arg(i), QStringLiteral("Chain"));
        family(previous, spouse, {child});
        previous = child;
    }
    view.rebuild();
    markAll(view);
    view.startThreadedAlign();
    // The thread may have got anywhere in the chain by now, so no position is checked here, only
    // that the notices still come in pairs.
    view.stopThreadedAlign();
    view.stopThreadedAlign(); // returns at once
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 2);
    view.startThreadedAlign();
    view.stopThreadedAlign();
    // A stopped layout can leave some targets set and others not. Clearing and marking again gives
    // the full run below a fresh start.
    view.resetTargetPositions();
    markAll(view);
    view.alignOnThisThread(); // to the end
    // P0 sorts first and is the root at y = 0. The last child is 1999 generations further down,
    // each 4 lower, so −7996.
    EXPECT_EQ(box(previous)->targetPosition().y, -4.0f * 1999);
}

// Does without the fixture because the view has to be destroyed in the middle of the test, while
// its settings and data live on.
TEST(VirtualTreeLayoutLifetime, ViewDestroyedMidLayout)
{
    // Declared before the package, so it is destroyed after it and the folder is still there while
    // the package closes.
    QTemporaryDir dir;
    CoreDataPackageController package(QUrl::fromLocalFile(dir.filePath(QStringLiteral("t.gnrpkg"))));
    ASSERT_FALSE(package.open());
    FakeSettings settings;
    settings.context = package.managedObjectContext();
    auto* previous = dynamic_cast<Person*>(ContextPersons::createNewPerson(settings.context));
    for (int i = 0; i < 500; ++i) {
        auto* child = dynamic_cast<Person*>(ContextPersons::createNewPerson(settings.context));
        auto* f = dynamic_cast<Family*>(settings.context->insertNewObjectForEntityForName(QStringLiteral("Family")));
        f->setToOne(previous, QStringLiteral("man"));
        // Each child becomes the father in the next family. The 500 families form one deep line,
        // which gives the layout thread enough work to be still busy when the view goes.
        f->addChildToFamily(child);
        previous = child;
    }
    // Lives outside the inner block, because the callback holds a reference to it and it is read
    // after the view is gone.
    bool ended = false;
    {
        VirtualTree_3DView view;
        view.setSettings(&settings);
        view.setParentsDistance(3);
        view.setChildsDistance(4);
        view.setAlignmentNotifications({}, [&ended] { ended = true; });
        view.rebuild();
        markAll(view);
        // The block ends right after the start, with no stop call, so the view's destruction
        // itself has to deal with the running thread.
        view.startThreadedAlign();
    }
    // The notice queued to the view died with it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
}
