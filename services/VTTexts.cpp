#include "VTTexts.h"

#include "foundation/StringTables.h"

#include <QGuiApplication>

namespace VTTexts {

QString text(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"),
                                         QStringLiteral("VantoroMacCore"));
}

QString displayName()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("Genorra") : name;
}

} // namespace VTTexts
