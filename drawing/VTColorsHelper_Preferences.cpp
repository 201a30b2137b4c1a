/*
 * Stores a colour under a preferences key as a QDataStream blob and reads it back. Both directions
 * convert to calibrated RGB, and both must set the same stream version, or colours already stored
 * may stop being readable.
 */
#include "VTColorsHelper.h"

#include "foundation/UserDefaults.h"

#include <QDataStream>
#include <QIODevice>

QColor VTColorsHelper::plattformColorForNameFromPreferences(const QString& name)
{
    const QByteArray data = UserDefaults::standardUserDefaults().dataForKey(name);
    if (data.isEmpty())
        return {};
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_0);
    QColor color;
    stream >> color;
    if (stream.status() != QDataStream::Ok || !color.isValid())
        return {};
    return calibratedRGBColor(color);
}

void VTColorsHelper::setPlattformColor(const QColor& color, const QString& name)
{
    // An invalid colour removes the entry instead of storing a blob that the reader would reject.
    if (!color.isValid()) {
        UserDefaults::standardUserDefaults().removeObjectForKey(name);
        return;
    }
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_0);
    stream << calibratedRGBColor(color);
    UserDefaults::standardUserDefaults().setObject(data, name);
}
