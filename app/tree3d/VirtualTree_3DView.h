#pragma once

#include "GLEngineMeshView.h"
#include "VirtualTree_Objects.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QThread>

#include <atomic>
#include <functional>
#include <vector>
#include <memory>
#include <mutex>

class ErrorBadgeLayer;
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
    void setParentsDistance(float distance) { m_parentsDistance = distance; }
    [[nodiscard]] float parentsDistance() const { return m_parentsDistance; }
    void setChildsDistance(float distance) { m_childsDistance = distance; }
    [[nodiscard]] float childsDistance() const { return m_childsDistance; }
    void setAlignmentMode(int mode) { m_alignmentMode = mode; }
    [[nodiscard]] int alignmentMode() const { return m_alignmentMode; }
    [[nodiscard]] bool showPersonPictures() const { return m_showPersonPictures; }
    // Read by every box and tube each frame.
    [[nodiscard]] const bool* enlargeBookmarkedPersonsPointer() const { return &m_enlargeBookmarkedPersons; }
    [[nodiscard]] const int* connectionsColorPointer() const { return &m_connectionsColor; }
    void setEnlargeBookmarkedPersons(bool on) { m_enlargeBookmarkedPersons = on; }

    // Throws the graph away and builds it anew from the database; every box invisible and unmarked.
    void rebuild();
    void resetTargetPositions();
    void resetObjectMeshs();
    void resetObjectColors();
    [[nodiscard]] VirtualTree_Person* personBoxForPerson(const Person* person) const;

    [[nodiscard]] const QList<std::shared_ptr<VirtualTree_Node>>& nodes() const { return m_nodes; }
    [[nodiscard]] const QList<VirtualTree_Person*>& startBoxes() const { return m_startBoxes; }
    [[nodiscard]] const QDateTime& firstBirthDate() const { return m_firstBirthDate; }
    [[nodiscard]] const QDateTime& lastBirthDate() const { return m_lastBirthDate; }
    [[nodiscard]] Layer* errorBadgeLayer() const;

    // Layout: a thread places the boxes of every marked tree; the boxes glide there.
    // Notices run on the main thread, and never after the view has gone.
    void setAlignmentNotifications(std::function<void()> start, std::function<void()> end);
    void startThreadedAlign();
    // Returns once no layout runs; the flag stays set until the next start.
    void stopThreadedAlign();
    [[nodiscard]] bool isAlignmentStopRequested() const { return m_forceAlignmentThreadToStop.load(); }
    void alignForBox(VirtualTree_Person* box);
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

    // Meshes and colours.
    void buildSharedMeshDatas();
    [[nodiscard]] GLEngineColor colorForBox(const VirtualTree_Person* box) const;
    [[nodiscard]] static GLEngineMeshDataPtr buildConnectionMeshData(float radius, bool bent);
    [[nodiscard]] static GLEngineMeshDataPtr buildPictureBoxMeshData();
    static const GLEngineColor FallbackColor;

private:
    void clearGraph();
    void notify(bool start);
    void moveLocked(VirtualTree_Person* box, const GLEngineVertex& vector);
    void setVisibleLocked(VirtualTree_Person* box);
    void measureRequiredXSpaceForBox(VirtualTree_Person* box, std::vector<float>& map, int startY, bool rightSide);
    void measureRequiredMultipleMarriageXSpaceForBox(VirtualTree_Person* box, std::vector<float>& map, int startY,
                                                     bool rightSide, QSet<VirtualTree_Person*>& visited);
    void measureRequiredZSpaceForBox(VirtualTree_Person* box, std::vector<float>& map, int startX, int startY,
                                     bool negativeSide, QSet<VirtualTree_Person*>& visited);
    void buildObjectGraph();
    VirtualTree_Person* generatePersonBox(Person* person, VirtualTree_Person* superBox);
    void generateSubboxesForPersonBox(VirtualTree_Person* box);
    [[nodiscard]] int integerSetting(const char* key) const;
    [[nodiscard]] double floatSetting(const char* key) const;
    [[nodiscard]] bool boolSetting(const char* key) const;

    VirtualTree_3DViewSettings* m_settings = nullptr;
    QList<std::shared_ptr<VirtualTree_Node>> m_nodes;
    QList<VirtualTree_Person*> m_startBoxes;
    QHash<const Person*, VirtualTree_Person*> m_boxForPerson;
    QHash<const Person*, bool> m_usedPersons;
    QDateTime m_firstBirthDate;
    QDateTime m_lastBirthDate;
    bool m_enlargeBookmarkedPersons = false;
    int m_connectionsColor = 0;
    float m_parentsDistance = 0;
    float m_childsDistance = 0;
    bool m_showPersonPictures = false;
    int m_alignmentMode = 0;
    std::shared_ptr<Layer> m_errorBadgeLayer;

    // Layout. The stop flag is read by the layout thread while the main thread sets it.
    std::mutex m_alignmentThreadRunningLock;
    std::atomic<bool> m_forceAlignmentThreadToStop{false};
    std::function<void()> m_alignmentStart;
    std::function<void()> m_alignmentEnd;
    std::unique_ptr<QThread> m_alignThread;
    // Scratch maps of this view's layout (one layout per view runs at a time).
    std::vector<float> m_parentsManMap, m_parentsWomanMap, m_marriageManMap, m_marriageWomanMap;
    std::vector<float> m_zxyTemplate, m_zxyEarlier, m_zxyCurrent;
};
