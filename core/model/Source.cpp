#include "model/Source.h"

#include "model/DateParser.h"
#include "model/RecordSupport_p.h"
#include "model/SourceRelation.h"

#include "foundation/Format.h"
#include "objectstore/ManagedObjectContext.h"

namespace {
const QString kSourceRelations = QStringLiteral("sourceRelations");
const QString kCertainty = QStringLiteral("certainty");
} // namespace

QSet<QString> Source::syncedAttributeNames() const
{
    return MediaContainer::syncedAttributeNames()
        + QSet<QString>{QStringLiteral("abbreviation"), QStringLiteral("agency"), QStringLiteral("author"),
                        QStringLiteral("date"), QStringLiteral("place"), QStringLiteral("publication"),
                        QStringLiteral("referenceNumber"), QStringLiteral("referenceType"), QStringLiteral("text"),
                        QStringLiteral("title")};
}

QString Source::objectDescription() const
{
    return Format::stringWithFormat(
        RecordSupport::coreString(QStringLiteral("_ObjectDescription_Source"), QStringLiteral("ObjectDescriptions")),
        title().isNull() ? QString(QLatin1String("")) : title());
}

QString Source::objectIconFileName() const
{
    return QStringLiteral("Source.png");
}

QString Source::stringForSearching() const
{
    return title();
}

QString Source::dateStringForSearching() const
{
    return modelValue(QStringLiteral("date")).toString();
}

bool Source::isEmpty() const
{
    // A transcription or a single citation is data: removing the source would take them along.
    static const QStringList fields{QStringLiteral("abbreviation"), QStringLiteral("agency"), QStringLiteral("author"),
                                    QStringLiteral("date"), QStringLiteral("place"), QStringLiteral("publication"),
                                    QStringLiteral("referenceNumber"), QStringLiteral("referenceType"),
                                    QStringLiteral("title"), QStringLiteral("text")};
    for (const QString& field : fields)
        if (!RecordSupport::isEmptyText(modelValue(field)))
            return false;
    if (toManyCount(kSourceRelations) > 0)
        return false;
    return MediaContainer::isEmpty();
}

SourceRelation* Source::addObjectToSource(BaseObject* record)
{
    if (!record)
        return nullptr;
    for (ManagedObject* o : record->toMany(kSourceRelations)) {
        if (o->toOne(QStringLiteral("source")) == this)
            return dynamic_cast<SourceRelation*>(o);
    }
    auto* relation = dynamic_cast<SourceRelation*>(
        managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("SourceRelation")));
    if (!relation)
        return nullptr;
    relation->setToOne(this, QStringLiteral("source"));
    relation->setToOne(record, QStringLiteral("sourceContainer"));
    return relation;
}

void Source::removeObjectFromSource(BaseObject* record)
{
    if (!record)
        return;
    for (ManagedObject* o : toMany(kSourceRelations)) {
        if (o->toOne(QStringLiteral("sourceContainer")) == record)
            managedObjectContext()->deleteObject(o);
    }
}

int Source::objectsCountAsNumber() const
{
    return toManyCount(kSourceRelations);
}

QString Source::objectsCount() const
{
    return QString::number(objectsCountAsNumber());
}

QDateTime Source::dateAsDate() const
{
    return DateParser::dateFromString(modelValue(QStringLiteral("date")).toString());
}

QString Source::title() const
{
    return modelValue(QStringLiteral("title")).toString();
}

void Source::setNilValueForKey(const QString& key)
{
    if (key == kCertainty && entity()->attributeNamed(kCertainty)) {
        setModelValue(0, key);
        return;
    }
    setModelValue(QVariant(), key);
}

void Source::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Source");
    getter(c, QStringLiteral("objectsCountAsNumber"), &Source::objectsCountAsNumber);
    getter(c, QStringLiteral("objectsCount"), &Source::objectsCount);
    getter(c, QStringLiteral("dateAsDate"), &Source::dateAsDate);
}
