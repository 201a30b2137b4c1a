#include "model/ManagedObjectContext_ContextLabels.h"

#include "model/ManagedObjectContext_ContextOperations_p.h"
#include "foundation/StringTables.h"

#ifdef GENORRA_HAVE_VANTORO
#include "VTColorsHelper.h"
#endif

using namespace ContextOperations;

namespace {
const QString LabelEntity = QStringLiteral("Label");
} // namespace

namespace ContextLabels {

ManagedObject* createNewLabel(ManagedObjectContext* context)
{
    return context->insertNewObjectForEntityForName(LabelEntity);
}

ManagedObject* labelWithTitle(ManagedObjectContext* context, const QString& title)
{
    if (title.isEmpty())
        return nullptr;
    FetchRequest request(LabelEntity);
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("title == %@"), {title}));
    Error error;
    const QList<ManagedObject*> found = context->executeFetchRequest(request, &error);
    return error.isNull() && !found.isEmpty() ? found.last() : nullptr;
}

void removeAllLabels(ManagedObjectContext* context)
{
    for (ManagedObject* label : fetchAll(context, LabelEntity))
        context->deleteObject(label);
}

void addStandardLabels(ManagedObjectContext* context)
{
    if (fetchAny(context, LabelEntity))
        return;
    const struct {
        const char* titleKey;
        QColor color;
    } standard[] = {
        {"_Label_StandardLabels_ImportantTitle", QColor::fromRgbF(0, 0, 1)},
        {"_Label_StandardLabels_IncompleteTitle", QColor::fromRgbF(1, 0, 0)},
        {"_Label_StandardLabels_NoteworthyTitle", QColor::fromRgbF(0, 1, 0)},
    };
    for (const auto& entry : standard) {
        ManagedObject* label = createNewLabel(context);
        label->setValue(StringTables::localizedString(QString::fromLatin1(entry.titleKey), QStringLiteral("Labels"),
                                                      QStringLiteral("GenorraCore")),
                        QStringLiteral("title"));
#ifdef GENORRA_HAVE_VANTORO
        const QString colorText = VTColorsHelper::stringFromPlattformColor(entry.color);
#else
        // The stored colour text form: "r;g;b" with "%f" components.
        const QString colorText = QString::asprintf("%f;%f;%f", entry.color.redF(), entry.color.greenF(), entry.color.blueF());
#endif
        label->setValue(colorText, QStringLiteral("colorComponentsString"));
    }
}

QList<ManagedObject*> allLabelsInContext(ManagedObjectContext* context)
{
    return fetchAll(context, LabelEntity);
}

} // namespace ContextLabels
