#include "charts/BaseDiagramGenerator.h"

#include "charts/BaseDiagramObject.h"
#include "charts/DiagramClassRegistry.h"

#include "model/Person.h"
#include "reports/KinshipAnalyser.h"
#include "reports/KinshipAnalyserPersonDictObject.h"
#include "reports/KinshipLocalizer.h"

#include "foundation/StringTables.h"

BaseDiagramGenerator::BaseDiagramGenerator() = default;

BaseDiagramGenerator::~BaseDiagramGenerator() = default;

Error BaseDiagramGenerator::genericNotEnoughDataError()
{
    QString text = StringTables::localizedString(QStringLiteral("_BaseDiagramGenerator_GenericNotEnoughDataErrorDescription"),
                                                 QStringLiteral("BaseDiagramGenerator"), QStringLiteral("GenorraCore"));
    if (text == QLatin1String("_BaseDiagramGenerator_GenericNotEnoughDataErrorDescription"))
        text.clear();
    return Error(QStringLiteral("Genorra_DiagramGenerator"), 1001, text);
}

std::optional<Error> BaseDiagramGenerator::innerBuildDiagramInObjectsContainer(DiagramObjectsContainer*)
{
    return Error(QStringLiteral("called buildDiagramInObjectsContainer to base class"), 0);
}

QSet<QString> BaseDiagramGenerator::usedDiagramObjectClassNames() const
{
    return diagramClassNamesInUse();
}

std::optional<Error> BaseDiagramGenerator::buildDiagramInObjectsContainer(DiagramObjectsContainer* container)
{
    if (!container)
        return genericNotEnoughDataError();
    ensureConfigurationDefaults();
    container->beginChanges();
    m_usedObjects.clear();
    m_kinshipAnalyser.reset();
    m_kinshipDictionary.reset();
    m_kinshipLocalizer.reset();
    if (m_showKinships) {
        if (Person* person = personForKinshipAnalyzer()) {
            m_kinshipAnalyser = std::make_unique<KinshipAnalyser>();
            m_kinshipLocalizer = std::make_unique<KinshipLocalizer>(StringTables::currentLanguage());
            configureKinshipAnalyzer();
            if (const auto relations = m_kinshipAnalyser->kinshipDictOfPerson(person, true))
                m_kinshipDictionary = std::make_unique<KinshipPersonKeyDict>(m_kinshipAnalyser->convertToPersonKeyKinshipDict(*relations));
        }
    }
    startNewAutoreleasePoolDrainingSessionWithThreshold(autoreleasePoolDrainingThreshold());
    std::optional<Error> result = innerBuildDiagramInObjectsContainer(container);
    endAutoreleasePoolDrainingSession();
    removeObjectsNotUsedInObjectsContainer(container);
    m_usedObjects.clear();
    container->endChanges();
    return result;
}

void BaseDiagramGenerator::addToUsedObjects(BaseDiagramObject* object)
{
    if (object)
        m_usedObjects.insert(object);
}

void BaseDiagramGenerator::removeObjectsNotUsedInObjectsContainer(DiagramObjectsContainer* container)
{
    container->removeDiagramObjectsIf([this](const BaseDiagramObject* object) { return !m_usedObjects.contains(object); },
                                      false);
}

// ---- Batch release ----

void BaseDiagramGenerator::startNewAutoreleasePoolDrainingSessionWithThreshold(qint32 threshold)
{
    if (m_drainingThreshold > 0 && m_batchReleaseHook)
        m_batchReleaseHook();
    m_drainingThreshold = threshold;
    m_drainingCalls = 0;
}

void BaseDiagramGenerator::drainAutoreleasePoolIfNecessary()
{
    ++m_drainingCalls;
    if (m_drainingCalls > m_drainingThreshold) {
        ++m_batchReleaseCount;
        if (m_batchReleaseHook)
            m_batchReleaseHook();
        m_drainingCalls = 0;
    }
}

void BaseDiagramGenerator::endAutoreleasePoolDrainingSession()
{
    if (m_batchReleaseHook)
        m_batchReleaseHook();
    m_drainingThreshold = 0;
    m_drainingCalls = 0;
}

// ---- Configurations ----

void BaseDiagramGenerator::ensureConfigurationDefaults() const
{
    if (m_configurationsMade)
        return;
    m_configurationsMade = true;
    const_cast<BaseDiagramGenerator*>(this)->restoreDiagramObjectConfigurationDefaults();
}

const BaseDiagramGenerator::ConfigurationDictionaries& BaseDiagramGenerator::diagramObjectConfigurationDictionaries() const
{
    ensureConfigurationDefaults();
    return m_configurations;
}

QVariantMap BaseDiagramGenerator::diagramObjectConfigurationForKey(const QString& key) const
{
    ensureConfigurationDefaults();
    return m_configurations.value(key);
}

void BaseDiagramGenerator::setDiagramObjectConfigurationValue(const QString& key, const QString& name, const QVariant& value)
{
    ensureConfigurationDefaults();
    const auto it = m_configurations.find(key);
    if (it == m_configurations.end() || !it->contains(name))
        return;
    it->insert(name, value);
}

void BaseDiagramGenerator::restoreDiagramObjectConfigurationDefaults()
{
    m_configurationsMade = true;
    m_configurations.clear();
    for (const QString& className : usedDiagramObjectClassNames()) {
        for (const QString& key : DiagramClassRegistry::usedDiagramObjectConfigurationKeys(className))
            m_configurations.insert(key, DiagramClassRegistry::defaultDiagramObjectConfigurationForKey(className, key));
    }
    if (m_configurationChanged)
        m_configurationChanged();
}

void BaseDiagramGenerator::mergeObjectConfigurationToCurrent(const ConfigurationDictionaries& dictionaries)
{
    ensureConfigurationDefaults();
    for (auto it = dictionaries.cbegin(); it != dictionaries.cend(); ++it) {
        const auto current = m_configurations.find(it.key());
        if (current == m_configurations.end())
            continue;
        for (auto setting = it->cbegin(); setting != it->cend(); ++setting) {
            if (current->contains(setting.key()))
                current->insert(setting.key(), setting.value());
        }
    }
    if (m_configurationChanged)
        m_configurationChanged();
}

void BaseDiagramGenerator::mergeObjectConfigurationToCurrent(const QVariantMap& dictionaries)
{
    ConfigurationDictionaries converted;
    for (auto it = dictionaries.cbegin(); it != dictionaries.cend(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap)
            converted.insert(it.key(), it->toMap());
    }
    mergeObjectConfigurationToCurrent(converted);
}

QSet<QString> BaseDiagramGenerator::allDiagramObjectConfigurationKeys() const
{
    QSet<QString> keys;
    for (const QString& className : usedDiagramObjectClassNames())
        keys.unite(DiagramClassRegistry::usedDiagramObjectConfigurationKeys(className));
    return keys;
}

// ---- Relations ----

QString BaseDiagramGenerator::localizedKinshipStringForPerson(const Person* person) const
{
    if (!person || !m_kinshipDictionary || !m_kinshipLocalizer)
        return {};
    const auto it = m_kinshipDictionary->persons.constFind(person->objectIDString());
    if (it == m_kinshipDictionary->persons.constEnd())
        return {};
    // Several relations of one person read as a list, each once, in one order on every build.
    QStringList names;
    for (const auto& entry : *it) {
        const QString name = m_kinshipLocalizer->localizedStringForKinshipKey(entry->kinshipKey());
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    names.sort();
    return names.join(QStringLiteral(", "));
}
