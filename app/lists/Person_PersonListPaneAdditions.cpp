/*
 * Formats a person's age for a list cell and, when the person is not living, adds a small icon
 * that is drawn once and then shared.
 */
#include "Person_PersonListPaneAdditions.h"

#include "model/Event.h"
#include "model/Person.h"

#include <QPainter>

#include <cmath>

namespace PersonListPaneAdditions {

namespace {

QImage deathIcon()
{
    // 16 × 16 points, drawn at twice the pixels so it stays sharp on fine screens.
    static const QImage icon = [] {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        const QImage source = Event::iconForEventKey(QStringLiteral("_PersonEvent_Death"));
        if (!source.isNull()) {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Source mode replaces the transparent pixels, alpha included, instead of blending
            // over them.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QRectF(0, 0, 16, 16), source);
        }
        return image;
    }();
    return icon;
}

} // namespace

std::optional<AgeString> personListPaneAgeString(const Person* person)
{
    if (!person)
        return std::nullopt;
    const double age = person->getPersonAgeIfBirthAndDeathEventPresent();
    // NaN needs its own test: NaN < 0 is false, so it would otherwise end up in the text.
    if (std::isnan(age) || age < 0)
        return std::nullopt;
    AgeString result;
    if (!person->isLiving())
        result.icon = deathIcon();
    // asprintf ignores the locale, so the separator is a point everywhere: 71.96 gives "72.0".
    result.text = QString::asprintf("%.1f", age);
    return result;
}

} // namespace PersonListPaneAdditions
