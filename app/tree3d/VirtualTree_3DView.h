#pragma once

#include "GLEngineInput.h"
#include "GLEngineMeshView.h"
#include "VirtualTree_Objects.h"

#include <QDateTime>
#include <QHash>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class BubbleLayer;
class ErrorBadgeLayer;
class Event;
class Layer;
class ManagedObjectContext;
class Person;

// What the 3D tree view reads from its host pane: its settings by key and its database.
class VirtualTree_3DViewSettings
{
public:
    virtual ~VirtualTree_3DViewSettings() = default;
    [[nodiscard]] virtual int integerForKey(const QString& key) const = 0;
    [[nodiscard]] virtual double floatForKey(const QString& key) const = 0;
    [[nodiscard]] virtual bool boolForKey(const QString& key) const = 0;
    [[nodiscard]] virtual ManagedObjectContext* managedObjectContext() const = 0;
};

// Told of the pointer's box: hover changes (with the previous box) and clicks.
class VirtualTree_3DViewDelegate
{
public:
    virtual ~VirtualTree_3DViewDelegate() = default;
    virtual void boxHovered(VirtualTree_Person* box, VirtualTree_Person* previousBox) = 0;
    virtual void boxClicked(VirtualTree_Person* box) = 0;
    virtual void boxDoubleClicked(VirtualTree_Person* box) = 0;
};

// The 3D family tree: every person of the database once as a box, families as nodes joined by
// tubes, unrelated families as trees side by side.
class VirtualTree_3DView : public GLEngineMeshView
{
    Q_OBJECT
public:
    explicit VirtualTree_3DView(QWidget* parent = nullptr);
    ~VirtualTree_3DView() override;

    [[nodiscard]] bool useCALayerOverlay() const override { return true; }

    void setSettings(VirtualTree_3DViewSettings* settings) { m_settings = settings; }
    [[nodiscard]] VirtualTree_3DViewSettings* settings() const { return m_settings; }
    virtual void setParentsDistance(float distance) { m_parentsDistance = distance; }
    [[nodiscard]] float parentsDistance() const { return m_parentsDistance; }
    virtual void setChildsDistance(float distance) { m_childsDistance = distance; }
    [[nodiscard]] float childsDistance() const { return m_childsDistance; }
    virtual void setAlignmentMode(int mode) { m_alignmentMode = mode; }
    [[nodiscard]] int alignmentMode() const { return m_alignmentMode; }
    [[nodiscard]] bool showPersonPictures() const { return m_showPersonPictures; }
    // Read by every box and tube each frame.
    [[nodiscard]] const bool* enlargeBookmarkedPersonsPointer() const { return &m_enlargeBookmarkedPersons; }
    [[nodiscard]] const int* connectionsColorPointer() const { return &m_connectionsColor; }
    void setEnlargeBookmarkedPersons(bool on) { m_enlargeBookmarkedPersons = on; }

    // Throws the graph away and builds it anew from the database; every box invisible and unmarked.
    virtual void rebuild();
    virtual void resetTargetPositions();
    virtual void resetObjectMeshs();
    virtual void resetObjectColors();
    [[nodiscard]] VirtualTree_Person* personBoxForPerson(const Person* person) const;

    [[nodiscard]] const QList<std::shared_ptr<VirtualTree_Node>>& nodes() const { return m_nodes; }
    [[nodiscard]] const QList<VirtualTree_Person*>& startBoxes() const { return m_startBoxes; }
    [[nodiscard]] const QDateTime& firstBirthDate() const { return m_firstBirthDate; }
    [[nodiscard]] const QDateTime& lastBirthDate() const { return m_lastBirthDate; }
    [[nodiscard]] Layer* errorBadgeLayer() const;

    // Layout: a thread places the boxes of every marked tree; the boxes glide there.
    // Notices run on the main thread, and never after the view has gone.
    void setAlignmentNotifications(std::function<void()> start, std::function<void()> end);
    virtual void startThreadedAlign();
    // Returns once no layout runs; the flag stays set until the next start.
    virtual void stopThreadedAlign();
    [[nodiscard]] bool isAlignmentStopRequested() const { return m_forceAlignmentThreadToStop.load(); }
    // The three passes over one tree (tests hold the layout between them).
    virtual void alignForBox(VirtualTree_Person* box);
    void alignParentsForBox(VirtualTree_Person* box);
    void alignMarriagesForBox(VirtualTree_Person* box);
    void alignChildrenForBox(VirtualTree_Person* box);
    [[nodiscard]] GLEngineCube measureSizeOfBoxAndAllSubBoxes(VirtualTree_Person* box) const;
    void alignParentsInNode(VirtualTree_Node* node);
    [[nodiscard]] float xDistanceBetweenParents(VirtualTree_Person* left, VirtualTree_Person* right);
    void alignMultipleMarriagesForBox(VirtualTree_Person* box);
    [[nodiscard]] float xDistanceBetweenMultipleMarriage(VirtualTree_Person* left, VirtualTree_Person* right,
                                                         VirtualTree_Person* ignoringBox);
    void alignChildrenInNode(VirtualTree_Node* node);
    // The layout body; alignOnThisThread clears the stop flag first and runs it on the caller's thread.
    void align();
    void alignOnThisThread();

    // How long the sections that change the scene held the two engine locks, which is how long a
    // frame can stall behind them. Off unless turned on (the layout benchmark); off, a section pays
    // one flag test.
    struct LockHold
    {
        const char* section = nullptr;
        long long holds = 0;
        double longestMs = 0;
        // Thread CPU time of the longest hold: much less than its wall time means the holder was
        // descheduled inside the section rather than working.
        double longestCpuMs = 0;
        // Page faults and involuntary context switches of the holder during the longest hold: a
        // hold that is long on the CPU but short in its work is the holder faulting memory in; one
        // long in wall time alone is the holder being descheduled.
        long longestMinorFaults = 0;
        long longestMajorFaults = 0;
        long longestInvoluntarySwitches = 0;
        double totalMs = 0;
        long totalMinorFaults = 0;
    };
    // The section holding the engine locks now (null when none) and how many holds have begun, so a
    // long wait for the locks can be traced to its holder. Kept only while hold timing is on.
    struct HoldInProgress
    {
        const char* section = nullptr;
        long long serial = 0;
        // When the last hold ended (CLOCK_MONOTONIC, ns).
        qint64 lastEndNs = 0;
    };
    [[nodiscard]] HoldInProgress holdInProgress() const
    {
        return {m_heldSection.load(std::memory_order_acquire), m_holdSerial.load(std::memory_order_acquire),
                m_lastHoldEndNs.load(std::memory_order_acquire)};
    }
    void setLockHoldTiming(bool on);
    // How many targets one hold of the engine locks moves at most.
    void setMoveSlice(qsizetype targets);
    // One entry per section, the longest first. Read it while no layout runs.
    [[nodiscard]] std::vector<LockHold> lockHolds() const;
    class SceneLock;

    // Pointer: the box under it after every frame, its relatives marked, the name bubble.
    void setDelegate(VirtualTree_3DViewDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] VirtualTree_3DViewDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] VirtualTree_Person* objectUnderMouse() const { return m_objectUnderMouse; }
    void checkObjectUnderMouse();
    // The nearest visible box whose box grown by 0.25 the pointer's ray enters, at a point of the view
    // (points, y from the bottom); equal depths keep the earlier object.
    [[nodiscard]] VirtualTree_Person* pickBoxAtPoint(const QPointF& pointFromBottom);
    void subHighlightboxesForBox(VirtualTree_Person* box, int generations);
    virtual void revealAllTrees();
    virtual void revealSubTreeForBox(VirtualTree_Person* box, int levels);
    void setShouldBeAlignedAndMadeVisibleForBox(VirtualTree_Person* box, int level, QSet<VirtualTree_Person*>& boxesToShow);
    void updateNameLayer();
    [[nodiscard]] BubbleLayer* nameLayer() const { return m_nameLayer.get(); }
    [[nodiscard]] static std::shared_ptr<Layer> layerForEvent(const Event* event, int width);
    // The top line of an event's two lines in the bubble.
    [[nodiscard]] static QString eventTitleLine(const Event* event);

    // The names under the boxes near enough to read, as last drawn: nearest first, none over another
    // or outside the view, at most MaxNameLabels (the hovered box's bubble tells the rest).
    struct NameLabel
    {
        const VirtualTree_Person* box = nullptr;
        QString text;
        QRectF rect; // view points, y down
        float opacity = 1;
    };
    [[nodiscard]] QList<NameLabel> nameLabels() const;
    static constexpr int MaxNameLabels = 250;
    // Boxes smaller than this on screen (points high) are too far away to be named.
    static constexpr double MinimumNamedBoxHeight = 6;
    [[nodiscard]] static QFont nameLabelFont();
    [[nodiscard]] bool paintsOverScene() const override { return true; }
    void paintOverScene(QPainter& painter) override;

    // Drawing, lighting and the key-driven animation.
    void draw() override;
    [[nodiscard]] float perspectiveFarDistance() const override { return 450.0f; }
    [[nodiscard]] GLEngineColor backgroundStartColor() const override;
    [[nodiscard]] GLEngineColor backgroundEndColor() const override;
    // The fog colour of a frame: the two background colours half and half, opaque.
    [[nodiscard]] GLEngineColor fogColor() const;
    void setupLighting() override;
    void handle(float t) override;
    [[nodiscard]] double currentAmbientLightTime() const { return m_currentAmbientLightTime; }
    [[nodiscard]] const GLEngineInput::KeySpeeds& keySpeeds() const { return m_keySpeeds; }
    // Counts the window as the key window: the active one, or the full-screen one.
    [[nodiscard]] virtual bool isInKeyWindow() const;

    // Meshes and colours.
    void buildSharedMeshDatas();
    // The shared mesh of that name without a texture, made once per build of the shared meshes.
    [[nodiscard]] GLEngineMeshPtr plainMeshNamed(const QString& name) const;
    // The shared meshes draw each distinct vertex once, through indices (on by default); off, every
    // triangle's own corners, as the models hold them. Takes effect with the next meshes.
    void setSharesIdenticalVertices(bool on) { m_sharesIdenticalVertices = on; }
    [[nodiscard]] GLEngineColor colorForBox(const VirtualTree_Person* box) const;
    [[nodiscard]] static GLEngineMeshDataPtr buildConnectionMeshData(float radius, bool bent);
    // The coarser levels of a box model: its vertices merged on coarser and coarser grids. (Tubes
    // keep their six corners: with three, their lit side turns visibly darker even where they are
    // thinner than a pixel.)
    static void addCoarserLevels(GLEngineMeshData& model);
    [[nodiscard]] static GLEngineMeshDataPtr buildPictureBoxMeshData();
    static const GLEngineColor FallbackColor;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Empties the graph. The old boxes, tubes and families are freed on a thread of their own
    // unless freeHere is set.
    void clearGraph(bool freeHere = false);
    void recursiveSubHighlightBoxesInNodeAndSubnodes(VirtualTree_Node* node, VirtualTree_Node* ignoreNode, int levelsLeft);
    void notify(bool start);
    void moveLocked(VirtualTree_Person* box, const GLEngineVertex& vector,
                    const char* section = "moving a box and its sub-boxes");
    void setVisibleLocked(VirtualTree_Person* box);
    void measureRequiredXSpaceForBox(VirtualTree_Person* box, std::vector<float>& map, int startY, bool rightSide);
    void measureRequiredMultipleMarriageXSpaceForBox(VirtualTree_Person* box, std::vector<float>& map, int startY,
                                                     bool rightSide, QSet<VirtualTree_Person*>& visited);
    // A depth map that knows the cells it set, so that clearing and comparing cost what was recorded.
    struct DepthMap
    {
        std::vector<float> cells;
        std::vector<int> touched;
        void clear();
        void update(int cell, float value, bool largerSide);
    };
    [[nodiscard]] static float compareDepthMaps(const DepthMap& earlier, const DepthMap& current);
    // Where a measurement's map is centred, and which side of the map rule it takes.
    struct DepthWindow
    {
        int startX;
        int startY;
        bool negativeSide;
    };
    [[nodiscard]] bool markedAt(qsizetype index) const;
    // Records the box at that place of the target array if it is marked and inside the map, and
    // says whether it did.
    bool recordDepth(qsizetype index, DepthMap& map, const DepthWindow& window) const;
    // What a child of a family reaches beyond the family: its sub-box tree, cut at boxes that are not
    // marked or fall outside the map.
    void measureRequiredZSpaceForSubBoxes(VirtualTree_Person* box, DepthMap& map, const DepthWindow& window);
    // The same for the family's super box, which also reaches up through the family it came from.
    void measureRequiredZSpaceForSuperBox(VirtualTree_Node* node, DepthMap& map, const DepthWindow& window);
    void placeTargets();
    void buildObjectGraph();
    VirtualTree_Person* generatePersonBox(Person* person, VirtualTree_Person* superBox);
    void generateSubboxesForPersonBox(VirtualTree_Person* box);
    // What the box colours depend on besides the person.
    struct ColorRule
    {
        int mode = 0;
        bool darkerWhenDead = false;
        double maxPersonAge = 0;
    };
    [[nodiscard]] ColorRule colorRule() const;
    [[nodiscard]] int integerSetting(const char* key) const;
    [[nodiscard]] double floatSetting(const char* key) const;
    [[nodiscard]] bool boolSetting(const char* key) const;

    VirtualTree_3DViewSettings* m_settings = nullptr;
    QList<std::shared_ptr<VirtualTree_Node>> m_nodes;
    QList<VirtualTree_Person*> m_startBoxes;
    QHash<const Person*, VirtualTree_Person*> m_boxForPerson;
    // Read once while every box takes its colour.
    std::optional<ColorRule> m_colorRuleOfPass;
    QDateTime m_firstBirthDate;
    QDateTime m_lastBirthDate;
    bool m_enlargeBookmarkedPersons = false;
    int m_connectionsColor = 0;
    float m_parentsDistance = 0;
    float m_childsDistance = 0;
    bool m_showPersonPictures = false;
    bool m_sharesIdenticalVertices = true;
    int m_alignmentMode = 0;
    std::shared_ptr<Layer> m_errorBadgeLayer;
    VirtualTree_3DViewDelegate* m_delegate = nullptr;
    VirtualTree_Person* m_objectUnderMouse = nullptr;
    std::shared_ptr<BubbleLayer> m_nameLayer;
    double m_currentAmbientLightTime = 0;
    GLEngineInput::KeySpeeds m_keySpeeds;
    QPointF m_lastDragPosition;

    // Layout. The stop flag is read by the layout thread while the main thread sets it.
    std::mutex m_alignmentThreadRunningLock;
    std::atomic<bool> m_forceAlignmentThreadToStop{false};
    std::function<void()> m_alignmentStart;
    std::function<void()> m_alignmentEnd;
    std::unique_ptr<QThread> m_alignThread;
    std::atomic<bool> m_lockHoldTiming{false};
    qsizetype m_moveSlice = 8192;
    // Written while the engine locks are held.
    std::vector<LockHold> m_lockHolds;
    std::atomic<const char*> m_heldSection{nullptr};
    std::atomic<long long> m_holdSerial{0};
    std::atomic<qint64> m_lastHoldEndNs{0};
    // Held while the shared meshes are rebuilt and while the layout makes tubes from them.
    std::mutex m_tubeMeshLock;
    // Frees the last graph thrown away.
    std::thread m_freeingThread;
    // The settings the shared meshes were last built with: the models come from the program's own
    // resources, so the same settings give the same meshes.
    struct SharedMeshKey
    {
        int boxModel = -1;
        float radius = 0;
        bool pictures = false;
        bool sharesVertices = false;
        bool operator==(const SharedMeshKey&) const = default;
    };
    std::optional<SharedMeshKey> m_sharedMeshKey;
    // One mesh per shared mesh data, without a texture: every box and tube without a picture draws
    // one of these (they are never changed once made).
    QList<GLEngineMeshPtr> m_plainMeshes;
    // Scratch maps of this view's layout (one layout per view runs at a time).
    std::vector<float> m_parentsManMap, m_parentsWomanMap, m_marriageManMap, m_marriageWomanMap;
    DepthMap m_zxyEarlier, m_zxyCurrent;
    // The marks of the tree being laid out, in the order of the target array.
    std::vector<char> m_marked;
    bool m_marksCopied = false;
    // Every box in depth-first order of the sub-box trees, and their targets in the same order.
    QList<VirtualTree_Person*> m_boxes;
    std::vector<GLEngineVertex> m_targets;
    std::vector<qsizetype> m_subtreeSizes;
};

// Both engine locks, taken as a worker must (handle, then draw), for one named section that changes
// the scene. Times the hold when the view's hold timing is on.
class VirtualTree_3DView::SceneLock
{
public:
    SceneLock(VirtualTree_3DView* view, const char* section);
    ~SceneLock();
    SceneLock(const SceneLock&) = delete;
    SceneLock& operator=(const SceneLock&) = delete;

private:
    VirtualTree_3DView* m_view;
    const char* m_section;
    std::lock_guard<std::mutex> m_handle;
    std::lock_guard<std::mutex> m_draw;
    qint64 m_startNs = -1;
    qint64 m_startCpuNs = 0;
    long m_startMinorFaults = 0;
    long m_startMajorFaults = 0;
    long m_startInvoluntarySwitches = 0;
};
