#pragma once

#include "charts/DiagramObjectConfigurationSource.h"
#include "charts/DiagramObjectsContainer.h"

#include "foundation/Error.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class BaseDiagramObject;
class KinshipAnalyser;
class KinshipLocalizer;
class Person;
struct KinshipPersonKeyDict;

// Base of every chart generator: the build frame (one change transaction, relation labels, reuse of
// the objects of the previous build, removal of the rest), batch release and the per-class object
// configurations that the user edits in a chart pane.
class BaseDiagramGenerator : public DiagramObjectConfigurationSource
{
public:
    using ConfigurationDictionaries = QHash<QString, QVariantMap>;

    BaseDiagramGenerator();
    ~BaseDiagramGenerator() override;
    BaseDiagramGenerator(const BaseDiagramGenerator&) = delete;
    BaseDiagramGenerator& operator=(const BaseDiagramGenerator&) = delete;

    // Builds the chart into `container`; an error when the chart's data is missing. The container's
    // transaction depth is the same afterwards, also on failure.
    [[nodiscard]] std::optional<Error> buildDiagramInObjectsContainer(DiagramObjectsContainer* container);

    // For subclasses.
    [[nodiscard]] virtual std::optional<Error> innerBuildDiagramInObjectsContainer(DiagramObjectsContainer* container);
    [[nodiscard]] virtual QSet<QString> usedDiagramObjectClassNames() const;
    [[nodiscard]] virtual BaseDiagramObject* rootObject() const { return nullptr; }
    [[nodiscard]] virtual Person* personForKinshipAnalyzer() const { return nullptr; }
    virtual void configureKinshipAnalyzer() {}

    void addToUsedObjects(BaseDiagramObject* object);
    [[nodiscard]] const DiagramObjectsContainer::ExclusionSet& usedObjectsWhileInnerGenerate() const { return m_usedObjects; }
    void removeObjectsNotUsedInObjectsContainer(DiagramObjectsContainer* container);
    [[nodiscard]] static QSet<QString> diagramClassNamesInUse() { return {}; }

    [[nodiscard]] bool showKinships() const { return m_showKinships; }
    void setShowKinships(bool show) { m_showKinships = show; }

    // Batch release: every `threshold` + 1 steps the hook runs (what a generator frees meanwhile).
    void startNewAutoreleasePoolDrainingSessionWithThreshold(qint32 threshold);
    void drainAutoreleasePoolIfNecessary();
    void endAutoreleasePoolDrainingSession();
    [[nodiscard]] virtual qint32 autoreleasePoolDrainingThreshold() const { return 64; }
    void setBatchReleaseHook(std::function<void()> hook) { m_batchReleaseHook = std::move(hook); }
    [[nodiscard]] int batchReleaseCount() const { return m_batchReleaseCount; }

    // Object configurations: configuration key -> setting name -> value.
    [[nodiscard]] const ConfigurationDictionaries& diagramObjectConfigurationDictionaries() const;
    QVariantMap diagramObjectConfigurationForKey(const QString& key) const override;
    // Sets one known setting (the chart panes' option views); unknown keys and names are ignored.
    void setDiagramObjectConfigurationValue(const QString& key, const QString& name, const QVariant& value);
    void mergeObjectConfigurationToCurrent(const ConfigurationDictionaries& dictionaries);
    // The same from the pane setting's stored form (a dictionary of dictionaries).
    void mergeObjectConfigurationToCurrent(const QVariantMap& dictionaries);
    void restoreDiagramObjectConfigurationDefaults();
    [[nodiscard]] QSet<QString> allDiagramObjectConfigurationKeys() const;
    // Told after the configurations changed as a whole (merge, defaults).
    void setConfigurationChangeHandler(std::function<void()> handler) { m_configurationChanged = std::move(handler); }

    // Relation labels of the last build.
    [[nodiscard]] KinshipAnalyser* kinshipAnalyser() const { return m_kinshipAnalyser.get(); }
    [[nodiscard]] const KinshipPersonKeyDict* kinshipDictionary() const { return m_kinshipDictionary.get(); }
    [[nodiscard]] KinshipLocalizer* kinshipLocalizer() const { return m_kinshipLocalizer.get(); }
    QString localizedKinshipStringForPerson(const Person* person) const override;

    [[nodiscard]] static Error genericNotEnoughDataError();

private:
    void ensureConfigurationDefaults() const;

    DiagramObjectsContainer::ExclusionSet m_usedObjects;
    mutable ConfigurationDictionaries m_configurations;
    mutable bool m_configurationsMade = false;
    bool m_showKinships = true;
    std::unique_ptr<KinshipAnalyser> m_kinshipAnalyser;
    std::unique_ptr<KinshipPersonKeyDict> m_kinshipDictionary;
    std::unique_ptr<KinshipLocalizer> m_kinshipLocalizer;
    qint32 m_drainingThreshold = 0;
    qint32 m_drainingCalls = 0;
    int m_batchReleaseCount = 0;
    std::function<void()> m_batchReleaseHook;
    std::function<void()> m_configurationChanged;
};
