#include "model/Note.h"

#include "model/NoteContainer.h"
#include "model/RecordSupport_p.h"

#include "foundation/Format.h"

namespace {
const QString kText = QStringLiteral("text");
}

QSet<QString> Note::syncedAttributeNames() const
{
    return BaseObject::syncedAttributeNames() + QSet<QString>{QStringLiteral("familySearchID"), kText};
}

QSet<QString> Note::syncedToOneRelationNames() const
{
    return BaseObject::syncedToOneRelationNames() + QSet<QString>{QStringLiteral("object")};
}

QSet<QString> Note::requiredAttributesAfterSyncing() const
{
    return BaseObject::requiredAttributesAfterSyncing() + QSet<QString>{QStringLiteral("object")};
}

QString Note::objectDescription() const
{
    const NoteContainer* owner = object();
    const QString format = RecordSupport::coreString(QStringLiteral("_ObjectDescription_Note"), QStringLiteral("ObjectDescriptions"));
    return Format::stringWithFormat(format, owner ? owner->objectDescription() : QString());
}

QString Note::objectIconFileName() const
{
    return QStringLiteral("Note.png");
}

QString Note::stringForSearching() const
{
    return text();
}

bool Note::isEmpty() const
{
    const QString t = text();
    if (!t.isEmpty() && t != placeholderText())
        return false;
    return BaseObject::isEmpty();
}

QVariant Note::objectEditFunctionPaneDescription() const
{
    const NoteContainer* owner = object();
    return owner ? owner->objectEditFunctionPaneDescription() : QVariant();
}

QString Note::text() const
{
    return modelValue(kText).toString();
}

QString Note::textWithoutLineBreaks() const
{
    const QVariant value = modelValue(kText);
    if (value.isNull())
        return {};
    QString t = value.toString();
    t.replace(u'\r', u';');
    t.replace(u'\n', u';');
    return t;
}

NoteContainer* Note::object() const
{
    return dynamic_cast<NoteContainer*>(toOne(QStringLiteral("object")));
}

QString Note::placeholderText()
{
    return RecordSupport::coreString(QStringLiteral("_Note_NewNoteText"), QStringLiteral("Notes"));
}

void Note::registerAccessors()
{
    RecordAccessors::getter(QStringLiteral("Note"), QStringLiteral("textWithoutLineBreaks"), &Note::textWithoutLineBreaks);
}
