#include "model/Label.h"

#include "model/RecordSupport_p.h"

#include "VTCGContextCreationHelper.h"
#include "VTColorsHelper.h"
#include "VTImagesHelper.h"

#include <cstdlib>

namespace {
const QString kTitle = QStringLiteral("title");
const QString kColor = QStringLiteral("colorComponentsString");
} // namespace

QSet<QString> Label::syncedAttributeNames() const
{
    return SyncedObject::syncedAttributeNames() + QSet<QString>{kColor, kTitle};
}

QSet<QString> Label::syncedToManyRelationNames() const
{
    return SyncedObject::syncedToManyRelationNames() + QSet<QString>{QStringLiteral("objects")};
}

void Label::awakeFromInsert()
{
    SyncedObject::awakeFromInsert();
    setPrimitiveValue(RecordSupport::coreString(QStringLiteral("_Label_DefaultTitle"), QStringLiteral("Labels")), kTitle);
    logChangeOfSyncedAttribute(kTitle);
    // Components k/255 with k < 255: never quite 1.0, always opaque.
    const int r1 = std::rand(); // NOLINT(cert-msc30-c): a pleasant colour, not a secret
    const int r2 = std::rand();
    const int r3 = std::rand();
    const float red = float(r3 % 255) / 255.0f;
    const float green = float(r2 % 255) / 255.0f;
    const float blue = float(r1 % 255) / 255.0f;
    const QString components = QString::asprintf("%f;%f;%f;1.0", double(red), double(green), double(blue));
    setModelValue(components, kColor);
}

QStringList Label::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == QLatin1String("icon"))
        return {kColor};
    return SyncedObject::keyPathsForValuesAffectingValueForKey(key);
}

QString Label::title() const
{
    return modelValue(kTitle).toString();
}

QColor Label::labelColor() const
{
    return VTColorsHelper::plattformColorFromString(modelValue(kColor).toString());
}

void Label::setLabelColor(const QColor& color)
{
    setModelValue(VTColorsHelper::stringFromPlattformColor(color), kColor);
}

int Label::compare(const Label* other) const
{
    const int c = QString::compare(title(), other ? other->title() : QString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QImage Label::iconCGImageRef() const
{
    const QImage mask = VTImagesHelper::createImageRefFromFileName(QStringLiteral("images/LabelColorMask.png"));
    const QImage underlay = VTImagesHelper::createImageRefFromFileName(QStringLiteral("images/LabelUnderlay.png"));
    if (mask.isNull())
        return {};
    const QRectF rect(0, 0, mask.width(), mask.height());

    // The mask's shape takes the label colour.
    auto tinted = VTCGContextCreationHelper::beginCGContextWithSize(rect.size());
    tinted->painter()->drawImage(rect, mask);
    tinted->painter()->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    VTColorsHelper::setPlattformColorInCurrentContext(labelColor());
    tinted->painter()->fillRect(rect, tinted->painter()->brush());
    const QImage tag = VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(tinted));

    auto context = VTCGContextCreationHelper::beginCGContextWithSize(rect.size());
    if (!underlay.isNull())
        context->painter()->drawImage(rect, underlay);
    context->painter()->drawImage(rect, tag);
    return VTCGContextCreationHelper::releaseCGContextAndCreateImage(std::move(context));
}

QImage Label::icon() const
{
    return VTImagesHelper::platformImageFromCGImage(iconCGImageRef());
}

void Label::registerAccessors()
{
    using namespace RecordAccessors;
    const QString c = QStringLiteral("Label");
    getter(c, QStringLiteral("labelColor"), &Label::labelColor);
    getter(c, QStringLiteral("icon"), &Label::icon);
}
