#pragma once

#include "charts/DiagramComparisonInfo.h"
#include "charts/DiagramObjectsContainerDelegateProtocol.h"
#include "charts/PrintSettings.h"

#include "plist/Archivable.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QSizeF>

#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

class BaseDiagramObject;
class Error;

// The chart document: its objects in insertion order, the print settings, change batching and the
// delegates that hear of changes. The container owns its objects; delegates are not owned.
// Used from one thread at a time.
class DiagramObjectsContainer : public Archivable
{
public:
    using ObjectList = std::vector<std::shared_ptr<BaseDiagramObject>>;
    // Objects a find must skip (the objects a build already used).
    using ExclusionSet = QSet<const BaseDiagramObject*>;

    DiagramObjectsContainer();
    ~DiagramObjectsContainer() override;
    DiagramObjectsContainer(const DiagramObjectsContainer&) = delete;
    DiagramObjectsContainer& operator=(const DiagramObjectsContainer&) = delete;

    // Objects
    void addDiagramObject(const std::shared_ptr<BaseDiagramObject>& object);
    void removeDiagramObject(BaseDiagramObject* object);
    void removeDiagramObject(BaseDiagramObject* object, bool andNotifiyDelegate);
    // Removes every object for which `shouldRemove` answers true in one pass, keeping the order of
    // the others (what removeDiagramObject does for each, without the per-object search).
    void removeDiagramObjectsIf(const std::function<bool(const BaseDiagramObject*)>& shouldRemove,
                                bool andNotifiyDelegate);
    [[nodiscard]] const ObjectList& objects() const { return m_objects; }
    [[nodiscard]] bool containsObject(const BaseDiagramObject* object) const;
    [[nodiscard]] std::shared_ptr<BaseDiagramObject> sharedObject(const BaseDiagramObject* object) const;
    // Sorted by z-position; equal positions keep their list order.
    [[nodiscard]] QList<BaseDiagramObject*> zOrderedObjects() const;

    // The first object in list order of exactly `type` that stands for `info` and is not excluded.
    // Answered from an index of (class, info), so that builds stay linear.
    [[nodiscard]] BaseDiagramObject* findDiagramObjectOfClass(std::type_index type, const DiagramComparisonInfo& forEqualComparisonInfo,
                                                              const ExclusionSet* notContainedInObjects = nullptr) const;
    template <class T>
    [[nodiscard]] T* findDiagramObjectOfClass(const DiagramComparisonInfo& info,
                                              const ExclusionSet* notContainedInObjects = nullptr) const
    {
        return static_cast<T*>(findDiagramObjectOfClass(std::type_index(typeid(T)), info, notContainedInObjects));
    }

    // Transactions
    void beginChanges();
    void endChanges();
    [[nodiscard]] qint16 beginTransactionCount() const { return m_beginTransactionCount; }
    void objectDidChange(BaseDiagramObject* object);
    void handleChangeForObject(BaseDiagramObject* object);

    // Delegates
    void addDelegate(DiagramObjectsContainerDelegateProtocol* delegate);
    void removeDelegate(DiagramObjectsContainerDelegateProtocol* delegate);
    [[nodiscard]] const QList<DiagramObjectsContainerDelegateProtocol*>& delegates() const { return m_delegates; }
    void callSelectorForAllDelegates(const std::function<void(DiagramObjectsContainerDelegateProtocol*)>& call);

    // Bounds, in chart coordinates (y up).
    [[nodiscard]] QRectF boundsForAllObjects() const;
    [[nodiscard]] QRectF boundsForAllObjectsWithZoomFactor(float zoom) const;
    void moveAllObjectsToBottomLeft();
    void centerAllObjects();

    // Pagination
    [[nodiscard]] QSizeF pageSizeWithoutMarginsIncludingScaling(bool includingScaling) const;
    [[nodiscard]] float perPageScalingFactor() const;
    [[nodiscard]] QRectF boundsForAllPages() const;
    [[nodiscard]] qint32 requiredPagesCount() const;
    [[nodiscard]] QRectF rectOfPageAtIndex(qint32 index) const;

    // Print settings
    [[nodiscard]] bool printToMultiplePages() const { return m_printToMultiplePages; }
    void setPrintToMultiplePages(bool multiple);
    [[nodiscard]] const std::optional<PrintSettings>& printInfo() const { return m_printInfo; }
    void setPrintInfo(const std::optional<PrintSettings>& printInfo);

    // Archive: the keyed archive of the chart (objects, print settings, multi-page flag). Decoding
    // takes only chart classes and their values and checks every element; bad data gives an error.
    [[nodiscard]] std::optional<QByteArray> data(Error* error = nullptr) const;
    [[nodiscard]] static std::shared_ptr<DiagramObjectsContainer> containerFromData(const QByteArray& data,
                                                                                    Error* error = nullptr);
    QString archiveClassName() const override { return QStringLiteral("DiagramObjectsContainer"); }
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    // Comparison-info index upkeep: an object calls this after its info changed.
    void objectComparisonInfoDidChange(BaseDiagramObject* object, const DiagramComparisonInfo& previousInfo);

private:
    struct IndexKey
    {
        std::type_index type;
        DiagramComparisonInfo info;
        bool operator==(const IndexKey&) const = default;
    };
    struct IndexKeyHash
    {
        std::size_t operator()(const IndexKey& key) const noexcept;
    };
    struct Grid
    {
        double ox, oy, pw, ph;
        qint32 columns, rows;
    };

    void indexInsert(BaseDiagramObject* object, const DiagramComparisonInfo& info);
    void indexRemove(BaseDiagramObject* object, const DiagramComparisonInfo& info);
    void detachObject(BaseDiagramObject* object, bool notify);
    [[nodiscard]] QRectF pageBase() const;
    [[nodiscard]] Grid pageGrid() const;
    [[nodiscard]] QRectF singlePageRect() const;
    [[nodiscard]] bool pagesInGrid() const { return m_printToMultiplePages && m_printInfo.has_value(); }
    void notifyChanged(const DiagramObjectSet& objects);

    ObjectList m_objects;
    QHash<const BaseDiagramObject*, quint64> m_sequence; // add order: list order without searching
    quint64 m_nextSequence = 0;
    std::unordered_map<IndexKey, std::vector<BaseDiagramObject*>, IndexKeyHash> m_index;

    QList<DiagramObjectsContainerDelegateProtocol*> m_delegates; // not owned
    QSet<const DiagramObjectsContainerDelegateProtocol*> m_delegateSet; // the same, for membership without a search
    qint16 m_beginTransactionCount = 0;
    // Pending changes while a transaction is open, in report order.
    std::optional<DiagramObjectSet> m_changedObjectsInTransaction;
    bool m_printToMultiplePages = false;
    std::optional<PrintSettings> m_printInfo;
};
