#pragma once

#include "GLEngineMeshObject.h"

#include <QList>

#include <memory>

class Person;
class VirtualTree_3DView;
class VirtualTree_Node;

// What a tube can end at: a person box or another tube.
class VirtualTree_ConnectedObject : public GLEngineMeshObject
{
public:
    using GLEngineMeshObject::GLEngineMeshObject;
    [[nodiscard]] virtual GLEngineVertex connectionPointForConnectionType(int type, const GLEngineVertex& fromPoint) = 0;
    // Lit for the highlight of tubes between two marked ends.
    [[nodiscard]] virtual bool isHighlightedForConnections() const = 0;
    // The tube colours follow the view's setting; boxes ask the view.
    virtual void resetColor() = 0;
    virtual void resetMesh() = 0;
};

// A person of the 3D tree: glides to its target, grows to its size factor and fades to its colour.
class VirtualTree_Person : public VirtualTree_ConnectedObject
{
public:
    VirtualTree_Person(VirtualTree_3DView* view, Person* person, VirtualTree_Person* superBox);

    void handle(float t) override;
    void resetMesh() override;
    void resetColor() override;
    // Takes the person's picture out of the view's texture cache (the box is going).
    void releasePicture();
    [[nodiscard]] GLEngineVertex connectionPointForConnectionType(int, const GLEngineVertex&) override { return m_position; }
    [[nodiscard]] bool isHighlightedForConnections() const override { return m_highlighted || m_subHighlighted; }
    [[nodiscard]] GLEngineCube boundingBox() const;
    // Adds the vector to the targets of this box and its whole sub-box tree (positions follow).
    void moveObjectsAndSubBoxesBy(const GLEngineVertex* vector);

    void addNodeAsParent(VirtualTree_Node* node) { m_nodesAsParent.append(node); }
    void addNodeAsChild(VirtualTree_Node* node) { m_nodesAsChild.append(node); }
    void addSubBox(VirtualTree_Person* box) { m_subBoxes.append(box); }
    [[nodiscard]] const QList<VirtualTree_Node*>& nodesAsParent() const { return m_nodesAsParent; }
    [[nodiscard]] const QList<VirtualTree_Node*>& nodesAsChild() const { return m_nodesAsChild; }
    [[nodiscard]] const QList<VirtualTree_Person*>& subBoxes() const { return m_subBoxes; }
    [[nodiscard]] VirtualTree_Person* superBox() const { return m_superBox; }
    [[nodiscard]] Person* person() const { return m_person; }

    void setHighlighted(bool on) { m_highlighted = on; }
    [[nodiscard]] bool highlighted() const { return m_highlighted; }
    void setSubHighlighted(bool on) { m_subHighlighted = on; }
    [[nodiscard]] bool subHighlighted() const { return m_subHighlighted; }
    void setFocused(bool on) { m_focused = on; }
    [[nodiscard]] bool focused() const { return m_focused; }
    void setShouldBeAlignedAndMadeVisible(bool on) { m_shouldBeAlignedAndMadeVisible = on; }
    [[nodiscard]] bool shouldBeAlignedAndMadeVisible() const { return m_shouldBeAlignedAndMadeVisible; }
    void setGeneration(int generation) { m_generation = generation; }
    [[nodiscard]] int generation() const { return m_generation; }
    void setSize(const GLEngineVertex& size) { m_size = size; }
    [[nodiscard]] GLEngineVertex& targetPosition() { return *m_target; }
    void setTargetPosition(const GLEngineVertex* position) { *m_target = *position; }
    // The view keeps the targets of its boxes in one array in depth-first order of the sub-box trees,
    // so a box and its sub-boxes are one run there and a move is one pass over memory.
    void placeTarget(GLEngineVertex* slot, qsizetype subtreeSize, qsizetype index);
    // Back to a target of its own (the view's array goes).
    void detachTarget();
    // Place in the view's array, -1 before it is placed.
    [[nodiscard]] qsizetype layoutIndex() const { return m_layoutIndex; }
    [[nodiscard]] const GLEngineColor& personColor() const { return m_personColor; }
    [[nodiscard]] const GLEngineTexturePtr& textureForPersonPicture() const { return m_textureForPersonPicture; }

private:
    VirtualTree_3DView* m_treeView;
    Person* m_person;
    QList<VirtualTree_Node*> m_nodesAsParent;
    QList<VirtualTree_Node*> m_nodesAsChild;
    VirtualTree_Person* m_superBox;
    QList<VirtualTree_Person*> m_subBoxes;
    GLEngineColor m_personColor;
    bool m_highlighted = false;
    bool m_subHighlighted = false;
    bool m_focused = false;
    bool m_shouldBeAlignedAndMadeVisible = false;
    int m_generation = 0;
    GLEngineTexturePtr m_textureForPersonPicture;
    GLEngineVertex m_size{1, 1, 1};
    GLEngineVertex m_targetPosition;
    GLEngineVertex* m_target = &m_targetPosition;
    qsizetype m_subtreeSize = 0;
    qsizetype m_layoutIndex = -1;
};

// A tube between partners (type 0) or from a child to its parents (type 1).
class VirtualTree_Connection : public VirtualTree_ConnectedObject
{
public:
    VirtualTree_Connection(VirtualTree_ConnectedObject* object1, VirtualTree_ConnectedObject* object2, int type,
                           VirtualTree_3DView* view);

    void handle(float t) override;
    void resetMesh() override;
    void resetColor() override;
    [[nodiscard]] GLEngineVertex connectionPointForConnectionType(int type, const GLEngineVertex& fromPoint) override;
    [[nodiscard]] bool isHighlightedForConnections() const override;
    [[nodiscard]] static bool checkObjectHighlighted(const VirtualTree_ConnectedObject* object);

    [[nodiscard]] VirtualTree_ConnectedObject* object1() const { return m_object1; }
    [[nodiscard]] VirtualTree_ConnectedObject* object2() const { return m_object2; }
    [[nodiscard]] int type() const { return m_type; }
    [[nodiscard]] const GLEngineColor& targetColor() const { return m_targetColor; }

protected:
    VirtualTree_3DView* m_treeView;
    VirtualTree_ConnectedObject* m_object1;
    VirtualTree_ConnectedObject* m_object2;
    GLEngineVertex m_lastPosition1;
    GLEngineVertex m_lastPosition2;
    int m_type;
    GLEngineColor m_targetColor;
    bool m_hasGeometry = false;
};

// The roof-shaped partner tube of persons with several partnerships.
class VirtualTree_BendConnection : public VirtualTree_Connection
{
public:
    VirtualTree_BendConnection(VirtualTree_ConnectedObject* object1, VirtualTree_ConnectedObject* object2, int type,
                               VirtualTree_3DView* view);

    void handle(float t) override;
    void resetMesh() override;
    [[nodiscard]] GLEngineVertex connectionPointForConnectionType(int type, const GLEngineVertex& fromPoint) override;
    void setFlipped(bool flipped) { m_flipped = flipped; }
    [[nodiscard]] bool flipped() const { return m_flipped; }

private:
    bool m_flipped = false;
};

// A family: the couple, its children and the tubes between them.
class VirtualTree_Node
{
public:
    explicit VirtualTree_Node(VirtualTree_3DView* view) : m_view(view) {}

    void setManBox(VirtualTree_Person* box) { m_manBox = box; }
    [[nodiscard]] VirtualTree_Person* manBox() const { return m_manBox; }
    void setWomanBox(VirtualTree_Person* box) { m_womanBox = box; }
    [[nodiscard]] VirtualTree_Person* womanBox() const { return m_womanBox; }
    void addChildBox(VirtualTree_Person* box) { m_childBoxes.append(box); }
    [[nodiscard]] const QList<VirtualTree_Person*>& childBoxes() const { return m_childBoxes; }
    void setSuperBox(VirtualTree_Person* box) { m_superBox = box; }
    [[nodiscard]] VirtualTree_Person* superBox() const { return m_superBox; }
    [[nodiscard]] VirtualTree_3DView* view() const { return m_view; }
    [[nodiscard]] const QList<VirtualTree_Connection*>& connections() const { return m_connections; }
    [[nodiscard]] bool hasConnections() const { return m_hasConnections; }

    [[nodiscard]] VirtualTree_Person* getOtherParentForPerson(const VirtualTree_Person* box) const;
    // The tubes stay in the view's object list; the view removes them.
    void removeAllPersonsAndConnections();
    // Once per node: the partner tube (bent for persons with several partnerships) and one child
    // tube per child, added to the view hidden until their first frame.
    void buildConnectionsForBoxes();
    // The same in two steps: making the tubes touches nothing the frames read (only the view's
    // shared meshes, under its tube mesh lock), so a layout makes them before it takes the engine
    // locks and only adds them while it holds them.
    [[nodiscard]] QList<std::shared_ptr<VirtualTree_Connection>> makeConnections() const;
    void addConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes);
    // addConnections in its two halves: the node's own list (which frames do not read, so it can
    // grow before the engine locks are taken), then the colours and the view's object list.
    void recordConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes);
    void showConnections(const QList<std::shared_ptr<VirtualTree_Connection>>& tubes);

private:
    VirtualTree_Person* m_manBox = nullptr;
    VirtualTree_Person* m_womanBox = nullptr;
    VirtualTree_Person* m_superBox = nullptr;
    QList<VirtualTree_Person*> m_childBoxes;
    QList<VirtualTree_Connection*> m_connections;
    bool m_hasConnections = false;
    VirtualTree_3DView* m_view;
};
