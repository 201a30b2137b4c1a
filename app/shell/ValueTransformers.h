#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

// Named one-way value conversions that forms and bindings refer to by name.
namespace ValueTransformers {

using Function = std::function<QVariant(const QVariant&)>;

// Later registrations of a name replace earlier ones. Main thread only.
void setValueTransformer(const Function& transformer, const QString& forName);
[[nodiscard]] Function valueTransformerForName(const QString& name);
// Names in the order they were first registered.
[[nodiscard]] QStringList valueTransformerNames();

// The application's five: "MultiplyByFiveValueTransformer", "LocalizedStringForKeyValueTransformer",
// "NumberFromStringValueTransformer", "CoordinateLatitudeValueTransformer",
// "CoordinateLongitudeValueTransformer".
void registerApplicationValueTransformers();

} // namespace ValueTransformers
