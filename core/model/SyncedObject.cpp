#include "model/SyncedObject.h"

#include "foundation/StringTables.h"
#include "model/CoreDataPackageController.h"
#include "model/CoreDataSyncedManagedObjectContext.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <array>
#include <random>

const QString SyncedObject::TypeConflictInfoKey = QStringLiteral("TypeConflictInfoKey");
const QString SyncedObject::PropertyNameConflictInfoKey = QStringLiteral("PropertyNameConflictInfoKey");
const QString SyncedObject::ObjectIDConflictInfoKey = QStringLiteral("ObjectIDConflictInfoKey");
const QString SyncedObject::DescriptionConflictInfoKey = QStringLiteral("DescriptionConflictInfoKey");
const QString SyncedObject::ServerStateConflictInfoKey = QStringLiteral("ServerStateConflictInfoKey");
const QString SyncedObject::ClientStateConflictInfoKey = QStringLiteral("ClientStateConflictInfoKey");

// The synchronised property names of one entity, made once from its class's lists.
struct SyncedObject::SyncInfo
{
    QSet<QString> attributes;
    QSet<QString> toOnes;
    QSet<QString> toManys;
    QSet<QString> all;
};

namespace {

// Entity name -> tables. Only ever added to, so handed-out pointers stay valid.
QMutex s_tablesLock;
QHash<QString, const void*>& syncTables()
{
    static QHash<QString, const void*> tables;
    return tables;
}

// The identifier an object inserted on this thread takes instead of a new one.
thread_local QString t_insertingGlobalID;
thread_local bool t_hasInsertingGlobalID = false;

// A time-ordered (version 7) UUID in upper case: the time, then 72 random bits that keep it unique
// between machines. Identifiers made one after another rise, so the store's index of them grows at
// its end instead of taking each new one somewhere in the middle, which at a million records of an
// import costs seconds. Every object takes one, so the random bits come from a per-thread generator
// seeded once from the system instead of a system call or instruction per object.
QString newGlobalID()
{
    thread_local std::mt19937_64 generator = [] {
        std::array<quint32, 16> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        std::seed_seq sequence(seed.begin(), seed.end());
        return std::mt19937_64(sequence);
    }();
    // The milliseconds and a 12-bit count within them; the count starts low, leaving room to count up.
    thread_local quint64 previous = 0;
    const quint64 now = quint64(QDateTime::currentMSecsSinceEpoch()) & 0xFFFF'FFFF'FFFFu;
    quint64 stamp = (now << 12) | (generator() & 0x3FF);
    // Within the same millisecond, or when the clock went back, the count goes on (into the
    // milliseconds when it runs over): one thread's identifiers always rise.
    if (stamp <= previous)
        stamp = previous + 1;
    previous = stamp;
    const quint64 high = ((stamp >> 12) << 16) | 0x7000 | (stamp & 0xFFF);   // version 7
    quint64 low = generator();
    low = (low & ~(quint64(0xC) << 60)) | (quint64(0x8) << 60); // RFC 4122 variant
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    // The groups 8-4-4-4-12, most significant digit first.
    auto put = [&out](quint64 word, int count) {
        for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
            *out++ = digits[(word >> shift) & 0xF];
    };
    put(high >> 32, 8);
    *out++ = u'-';
    put(high >> 16, 4);
    *out++ = u'-';
    put(high, 4);
    *out++ = u'-';
    put(low >> 48, 4);
    *out++ = u'-';
    put(low, 12);
    return text;
}

QSet<ManagedObject*> objectSet(const QVariant& value)
{
    QSet<ManagedObject*> set;
    for (const QVariant& v : value.toList()) {
        if (ManagedObject* o = ManagedObject::fromVariant(v))
            set.insert(o);
    }
    return set;
}

} // namespace

SyncedObject::SyncedObject(const EntityDescription* entity, ManagedObjectContext* context)
    : ManagedObject(entity, context)
{
}

SyncedObject::~SyncedObject() = default;

SyncedObject* SyncedObject::insertWithGlobalID(const EntityDescription* entity, const QString& globalID,
                                               ManagedObjectContext* context)
{
    t_insertingGlobalID = globalID;
    t_hasInsertingGlobalID = true;
    ManagedObject* object = context->insertNewObject(entity);
    t_hasInsertingGlobalID = false;
    t_insertingGlobalID.clear();
    return dynamic_cast<SyncedObject*>(object);
}

QSet<QString> SyncedObject::syncedAttributeNames() const
{
    return {};
}

QSet<QString> SyncedObject::syncedToOneRelationNames() const
{
    return {};
}

QSet<QString> SyncedObject::syncedToManyRelationNames() const
{
    return {};
}

QSet<QString> SyncedObject::requiredAttributesAfterSyncing() const
{
    return {QStringLiteral("globalID")};
}

QVariantList SyncedObject::similarityComparisonDictionariesForProperties() const
{
    return {};
}

QStringList SyncedObject::fileIdentifiersToRemoveAfterDeleteObject() const
{
    QStringList identifiers;
    for (const AttributeDescription* attribute : entity()->attributes()) {
        if (!attribute->name().endsWith(QLatin1String("FileIdentifier")))
            continue;
        const QString identifier = primitiveValueForKey(attribute->name()).toString();
        if (!identifier.isEmpty())
            identifiers.append(identifier);
    }
    return identifiers;
}

bool SyncedObject::setChangeDateToNow()
{
    if (!entity()->attributeNamed(QStringLiteral("changeDate")))
        return false;
    setValue(QDateTime::currentDateTimeUtc(), QStringLiteral("changeDate"));
    return true;
}

QString SyncedObject::globalID() const
{
    return primitiveValueForKey(QStringLiteral("globalID")).toString();
}

CoreDataSyncedManagedObjectContext* SyncedObject::syncedContext() const
{
    return qobject_cast<CoreDataSyncedManagedObjectContext*>(managedObjectContext());
}

CoreDataPackageController* SyncedObject::coreDataPackageController() const
{
    const auto* context = qobject_cast<CoreDataPackageManagedObjectContext*>(managedObjectContext());
    return context ? context->coreDataPackageController() : nullptr;
}

void SyncedObject::awakeFromInsert()
{
    ManagedObject::awakeFromInsert();
    // Stored without notifications: the identity is part of the insertion, not a change.
    setPrimitiveValue(t_hasInsertingGlobalID ? t_insertingGlobalID : newGlobalID(), QStringLiteral("globalID"));
    if (CoreDataSyncedManagedObjectContext* context = syncedContext())
        context->logInsertedObject(this);
}

const SyncedObject::SyncInfo& SyncedObject::syncInfo()
{
    if (m_cachedSyncInfo)
        return *m_cachedSyncInfo;
    const QString name = entity()->name();
    {
        QMutexLocker lock(&s_tablesLock);
        if (const void* known = syncTables().value(name)) {
            m_cachedSyncInfo = static_cast<const SyncInfo*>(known);
            return *m_cachedSyncInfo;
        }
    }
    auto* info = new SyncInfo; // process-wide, never freed
    info->attributes = syncedAttributeNames();
    info->toOnes = syncedToOneRelationNames();
    info->toManys = syncedToManyRelationNames();
    info->all = info->attributes + info->toOnes + info->toManys;
    QMutexLocker lock(&s_tablesLock);
    if (const void* known = syncTables().value(name)) {
        delete info;
        m_cachedSyncInfo = static_cast<const SyncInfo*>(known);
    } else {
        syncTables().insert(name, info);
        m_cachedSyncInfo = info;
    }
    return *m_cachedSyncInfo;
}

bool SyncedObject::shouldLogChanges()
{
    const CoreDataSyncedManagedObjectContext* context = syncedContext();
    if (!context || !context->loggingRequired())
        return false;
    syncInfo();
    return true;
}

void SyncedObject::willChangeValueForKey(const QString& key)
{
    willChangeValueForSyncedProperty(key);
    ManagedObject::willChangeValueForKey(key);
}

void SyncedObject::didChangeValueForKey(const QString& key)
{
    ManagedObject::didChangeValueForKey(key);
    didChangeValueForSyncedProperty(key);
}

void SyncedObject::willChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects)
{
    willChangeValueForSyncedProperty(key);
    ManagedObject::willChangeValueForKey(key, mutation, objects);
}

void SyncedObject::didChangeValueForKey(const QString& key, SetMutation mutation, const QList<ManagedObject*>& objects)
{
    ManagedObject::didChangeValueForKey(key, mutation, objects);
    didChangeValueForSyncedProperty(key);
}

void SyncedObject::logChangeOfSyncedAttribute(const QString& key)
{
    if (CoreDataSyncedManagedObjectContext* context = syncedContext())
        context->logChangedObjectAttribute(this, key);
}

void SyncedObject::willChangeValueForSyncedProperty(const QString& key)
{
    if (!shouldLogChanges() || !syncInfo().all.contains(key))
        return;
    // To-many values come as a list, which is already a copy of the set.
    if (!m_willChangeValueStack)
        m_willChangeValueStack = std::make_unique<std::vector<QVariant>>();
    m_willChangeValueStack->push_back(modelValue(key));
}

void SyncedObject::didChangeValueForSyncedProperty(const QString& key)
{
    if (!shouldLogChanges())
        return;
    const SyncInfo& info = syncInfo();
    if (!info.all.contains(key))
        return;
    QVariant oldValue;
    if (m_willChangeValueStack && !m_willChangeValueStack->empty()) {
        oldValue = std::move(m_willChangeValueStack->back());
        m_willChangeValueStack->pop_back();
        if (m_willChangeValueStack->empty())
            m_willChangeValueStack.reset();
    }
    CoreDataSyncedManagedObjectContext* context = syncedContext();
    if (info.attributes.contains(key)) {
        context->logChangedObjectAttribute(this, key);
    } else if (info.toOnes.contains(key)) {
        context->logChangedObjectRelation(this, key);
    } else {
        const QVariantList oldList = oldValue.toList();
        const QVariantList newList = modelValue(key).toList();
        const QSet<ManagedObject*> oldSet = objectSet(oldList);
        const QSet<ManagedObject*> newSet = objectSet(newList);
        // In list order, so the log repeats in the same order.
        for (const QVariant& v : oldList) {
            ManagedObject* o = ManagedObject::fromVariant(v);
            if (o && !newSet.contains(o))
                context->logChangedObjectRelationByRemovingObject(this, key, o);
        }
        for (const QVariant& v : newList) {
            ManagedObject* o = ManagedObject::fromVariant(v);
            if (o && !oldSet.contains(o))
                context->logChangedObjectRelationByAddingObject(this, key, o);
        }
    }
}

bool SyncedObject::hasEqualData(SyncedObject*)
{
    return true;
}

bool SyncedObject::mergeWithObject(SyncedObject*, SyncConflictDelegate*, Error*)
{
    return true;
}

bool SyncedObject::mergeKey(const QString&, SyncedObject*)
{
    return false;
}

bool SyncedObject::shouldBeDeletedAfterSyncing(QSet<SyncedObject*>*, ManagedObjectContext*)
{
    // Per thread, as the merge runs on its own thread.
    static thread_local QHash<QString, QSet<QString>> requiredByEntity;
    const QString cacheKey = QStringLiteral("requiredAttributesAfterSyncingFor%1").arg(entity()->name());
    auto it = requiredByEntity.find(cacheKey);
    if (it == requiredByEntity.end())
        it = requiredByEntity.insert(cacheKey, requiredAttributesAfterSyncing());
    for (const QString& key : std::as_const(it.value())) {
        const QVariant value = modelValue(key);
        if (!value.isValid() || value.isNull())
            return true;
        if (value.typeId() == QMetaType::QVariantList && value.toList().isEmpty())
            return true;
        if (value.typeId() == qMetaTypeId<ManagedObject*>() && !ManagedObject::fromVariant(value))
            return true;
    }
    return false;
}

bool SyncedObject::checkAfterSyncingWithClientContext(ManagedObjectContext*, Error*, SyncConflictDelegate*)
{
    return true;
}

bool SyncedObject::finishedSyncing(ManagedObjectContext*, Error*)
{
    return true;
}

qint64 SyncedObject::priorityForSortingBeforeCheckingForConflicts() const
{
    return 0;
}

QString SyncedObject::pathForResourceFileWithID(const QString& fileIdentifier) const
{
    CoreDataPackageController* controller = coreDataPackageController();
    if (!controller)
        return {};
    return controller->urlForFileIdentifier(fileIdentifier).toLocalFile();
}

QString SyncedObject::encapsulateHtmlAroundConflictState(const QString& fragment)
{
    static const QString head = QStringLiteral(
        "<html><head><style type=\"text/css\">\n"
        "body { margin: 0; padding: 0; }\n"
        "* { color: #aaa; font-family: 'Lucida Grande'; font-size: 13px; -moz-user-select: none; "
        "-khtml-user-select: none; -webkit-user-select: none; user-select: none; cursor: default; }\n"
        "img { opacity: 0.5; }\n"
        "div.p { padding: 8px; }\n"
        "div.h { color: #ccc; padding-left: 8px; padding-right: 8px; padding-top: 5px; font-weight: bold; "
        "font-size: smaller; }\n"
        "div.b { color: #000; background: #fee; padding: 5px; border-radius: 10px; border: 1px solid #f55; }\n"
        "b { color: #000; background: #fee; padding: 5px; border-radius: 10px; border: 1px solid #f55; "
        "display: inline-block; }\n"
        "b img { opacity: 1.0; }\n"
        ".page { margin: 0; padding: 7px; }\n"
        ".page > .inner { }\n"
        ".indent-level-0 { }\n"
        ".indent-level-1 { background: #f7f7f7; border-radius: 4px; border: 2px solid #888; margin: 5px; }\n"
        ".indent-level-2 + .indent-level-2 { border-top: 1px solid #aaa; }\n"
        ".indent-level-3 { border-top: 1px dashed #aaa; }\n"
        ".indent-level-4 { }\n.indent-level-5 { }\n.indent-level-6 { }\n.indent-level-7 { }\n"
        "</style><script type=\"text/javascript\">\n"
        "function ScrollToElement(element) {\n"
        "  var y = 0;\n"
        "  for (var e = element; e; e = e.offsetParent) y += e.offsetTop;\n"
        "  window.scrollTo(0, Math.max(0, y - (window.innerHeight + 100)));\n"
        "}\n"
        "function getElementsByClass(name) {\n"
        "  var found = [];\n"
        "  var all = document.getElementsByTagName('*');\n"
        "  for (var i = 0; i < all.length; i++) {\n"
        "    var classes = (all[i].className || '').split(' ');\n"
        "    for (var j = 0; j < classes.length; j++) if (classes[j] == name) { found.push(all[i]); break; }\n"
        "  }\n"
        "  return found;\n"
        "}\n"
        "function ScrollToConflictedElements() {\n"
        "  var marked = getElementsByClass('b');\n"
        "  if (marked.length > 0) { ScrollToElement(marked[0]); return; }\n"
        "  var bold = document.getElementsByTagName('b');\n"
        "  if (bold.length > 0) ScrollToElement(bold[0]);\n"
        "}\n"
        "window.setTimeout(\"ScrollToConflictedElements()\", 1);\n"
        "</script></head><body><div class=\"page\"><div class=\"inner\">");
    return head + fragment + QStringLiteral("</div></div></body></html>");
}

QVariantMap SyncedObject::conflictInfo(const QString& key, SyncedObject* withObject)
{
    if (auto own = conflictInfoForKey(key, withObject))
        return *own;
    QVariantMap info;
    info.insert(DescriptionConflictInfoKey, conflictDescriptionForKey(key, withObject));
    info.insert(ServerStateConflictInfoKey,
                encapsulateHtmlAroundConflictState(descriptionOfConflictWithObject(this, key, {}, {}, {}, 0)));
    if (withObject) {
        info.insert(ClientStateConflictInfoKey,
                    encapsulateHtmlAroundConflictState(
                        withObject->descriptionOfConflictWithObject(withObject, key, {}, {}, {}, 0)));
    }
    return info;
}

QVariantMap SyncedObject::relationConflictInfoForKey(const QString& key, SyncedObject* withObject)
{
    return conflictInfo(key, withObject);
}

QVariantMap SyncedObject::attributeConflictInfoForKey(const QString& key, SyncedObject* withObject)
{
    return conflictInfo(key, withObject);
}

QString SyncedObject::descriptionOfConflictWithObject(SyncedObject* object, const QString& conflictKey,
                                                      const QStringList&, const QStringList&,
                                                      const QList<SyncedObject*>&, qint64)
{
    if (object == this) {
        const QString own = conflictStateForKey(conflictKey);
        if (!own.isNull())
            return own;
    }
    return QStringLiteral("<div class=\"p\">%1</div>")
        .arg(StringTables::localizedString(QStringLiteral("_ConflictState_NoDetails"),
                                           QStringLiteral("LocalizedGNRCoreSync"), QStringLiteral("GenorraCore")));
}

QString SyncedObject::conflictDescriptionForKey(const QString& key, SyncedObject* withObject)
{
    const QString own = conflictDescriptionOverrideForKey(key, withObject);
    if (!own.isNull())
        return own;
    const QString table = QStringLiteral("LocalizedGNRCoreSync");
    const QString bundle = QStringLiteral("GenorraCore");
    const QString entityName = entity()->name();
    const QString upperKey = key.isEmpty() ? key : key.left(1).toUpper() + key.mid(1);
    const QStringList candidates{QStringLiteral("_ConflictDescriptionFor%1On%2").arg(entityName, upperKey),
                                 QStringLiteral("_ConflictDescriptionFor%1").arg(entityName),
                                 QStringLiteral("_ConflictDescription")};
    const QString language = StringTables::currentLanguage();
    for (const QString& candidate : candidates) {
        if (StringTables::hasKey(candidate, table, bundle, language)
            || StringTables::hasKey(candidate, table, bundle, QStringLiteral("en")))
            return StringTables::localizedString(candidate, table, bundle);
    }
    return QStringLiteral("DESCRIPTION STRING NOT FOUND");
}

QString SyncedObject::conflictStateForKey(const QString&)
{
    return {};
}

std::optional<QVariantMap> SyncedObject::conflictInfoForKey(const QString&, SyncedObject*)
{
    return std::nullopt;
}

QString SyncedObject::conflictDescriptionOverrideForKey(const QString&, SyncedObject*)
{
    return {};
}

void SyncedObject::registerForModel(const ManagedObjectModel& model)
{
    const EntityDescription* root = model.entityNamed(QStringLiteral("SyncedObject"));
    if (!root)
        return;
    for (const EntityDescription* entity : root->selfAndAllSubentities()) {
        if (!ManagedObject::isClassRegistered(entity->managedObjectClassName()))
            ManagedObject::registerClass<SyncedObject>(entity->managedObjectClassName());
    }
}

namespace SyncedObjectConflictIndention {

QString indentWithLevel(const QString& text, qint64 level)
{
    if (level == NotFound || text.isEmpty())
        return text;
    return QStringLiteral("<div class=\"indent-level-%1\">%2</div>").arg(level).arg(text);
}

} // namespace SyncedObjectConflictIndention
