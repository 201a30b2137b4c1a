/*
 * Finds the pin or place under the pointer, writes its text into a rich text document and keeps
 * the opacity and position of the sheet that shows it. objectAtCursorPosition turns a pointer
 * position into a Pick, and check takes that Pick together with the time step: it moves the
 * selected flag from the old object to the new one, replaces the document and advances fade and
 * slide. An empty Pick is a normal input and starts the fade out. sheetOrigin keeps no state and
 * only turns a projected point and two sizes into a corner.
 */
#include "MapChartInformationSheet.h"

#include "MapChartCamera.h"

#include "MapChartPin.h"
#include "MapChartPlace.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/Family.h"
#include "model/FamilyEvent.h"
#include "model/Person.h"
#include "model/PersonEvent.h"

#include <QColor>
#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

enum class Style { Title, TitleBesideIcon, Date, Normal, Small };

// Styles differ in size, weight and vertical alignment alone: the family stays the application's
// default font, and the colour is white for each of them.
QTextCharFormat format(Style style)
{
    QTextCharFormat f;
    QFont font;
    switch (style) {
    case Style::Title:
    case Style::TitleBesideIcon:
        font.setBold(true);
        font.setPointSizeF(12);
        break;
    case Style::Date:
        font.setBold(true);
        font.setPointSizeF(10);
        break;
    case Style::Normal:
        font.setPointSizeF(10);
        break;
    case Style::Small:
        font.setPointSizeF(8);
        break;
    }
    f.setFont(font);
    f.setForeground(QColor(Qt::white));
    // Centres the name on its line, matching the alignment of the 14 x 14 icon that textForPin
    // inserts before it.
    if (style == Style::TitleBesideIcon)
        f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return f;
}

void append(QTextCursor& cursor, const QString& text, Style style)
{
    // Line breaks end a paragraph in the document; "\r" in the sheet's text is one.
    const QStringList lines = text.split(QLatin1Char('\r'));
    // Breaks fall between the parts: "a\rb" gives two parts and one break, while "\r\r" gives
    // three empty parts, so two breaks and no text. The new block gets the style's format too, so
    // that an empty line has that style's height.
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), format(style));
        if (!lines[i].isEmpty())
            cursor.insertText(lines[i], format(style));
    }
}

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

} // namespace

MapChartInformationSheet::MapChartInformationSheet() = default;
MapChartInformationSheet::~MapChartInformationSheet() = default;

// Hides the sheet at once, without the fade that check makes. Text, text version and positions
// stay as they were.
void MapChartInformationSheet::clear()
{
    if (m_current)
        m_current->setSelected(false);
    m_current.reset();
    m_alpha = 0;
}

bool MapChartInformationSheet::isInHitRectangle(const QPointF& point, const GLEngineVertex& screen)
{
    // Minimum edges inside, maximum edges outside.
    return screen.x >= point.x() - 5 && screen.x < point.x() + 5 && screen.y >= point.y() - 5 && screen.y < point.y() + 5;
}

MapChartInformationSheet::Pick MapChartInformationSheet::objectAtCursorPosition(
    const QPointF& point, const QList<std::shared_ptr<MapChartPin>>& pins,
    const QList<std::shared_ptr<MapChartPlace>>& places, float distance, const Projector& project, const FacingTest& facing)
{
    // The camera keeps its defaults apart from the distance, so its flat status is 0 and the pins
    // are asked for their place on the globe.
    MapChartCamera globe;
    globe.currentDistance = distance;
    return objectAtCursorPosition(point, pins, places, globe, project, facing);
}

MapChartInformationSheet::Pick MapChartInformationSheet::objectAtCursorPosition(
    const QPointF& point, const QList<std::shared_ptr<MapChartPin>>& pins,
    const QList<std::shared_ptr<MapChartPlace>>& places, const MapChartCamera& camera, const Projector& project,
    const FacingTest& facing)
{
    // The first hit in list order wins, even if a later pin lies closer to the pointer. The facing
    // test runs on the scene point before it is projected, because a point on the far side can
    // project to the same spot.
    for (const auto& pin : pins) {
        const GLEngineVertex v = pin->position(camera);
        if (facing(v) && isInHitRectangle(point, project(v)))
            return {pin, v};
    }
    for (const auto& place : places) {
        const GLEngineVertex v = place->vertex();
        if (facing(v) && isInHitRectangle(point, project(v)))
            return {place, v};
    }
    // A null object tells check that nothing is under the pointer.
    return {};
}

void MapChartInformationSheet::check(float dt, const Pick& pick)
{
    const std::shared_ptr<MapChartSelectable> previous = m_current;
    // In the frame in which the object changes, the opacity stays as it is; it grows from the next
    // frame on, when the same object is picked again.
    if (pick.object && pick.object != m_current) {
        m_current = pick.object;
        if (auto* pin = dynamic_cast<MapChartPin*>(m_current.get())) {
            pin->setSelected(true);
            m_text = textForPin(*pin);
        } else if (auto* place = dynamic_cast<MapChartPlace*>(m_current.get())) {
            place->setSelected(true);
            m_text = textForPlace(*place);
        }
        ++m_textVersion;
        m_targetPosition = pick.position;
    } else if (pick.object) {
        m_alpha += dt * 3.0f;
    } else {
        // The object is let go at once but m_text stays, so the sheet still has its words while it
        // fades. Coming back to the same object then counts as a new one: its text is built again
        // and the version grows.
        m_alpha -= dt * 2.0f;
        m_current.reset();
    }
    m_alpha = std::clamp(m_alpha, 0.0f, 1.0f);
    // The local copy keeps the old object alive after m_current has let go of it, so its flag can
    // still be taken back here.
    if (previous && previous != m_current)
        previous->setSelected(false);
    // Each step covers the share dt * 10 of the way that is left: with dt = 0.02 a distance of 1
    // shrinks to 0.8, then to 0.64.
    m_currentPosition.x += (m_targetPosition.x - m_currentPosition.x) * dt * 10.0f;
    m_currentPosition.y += (m_targetPosition.y - m_currentPosition.y) * dt * 10.0f;
    m_currentPosition.z += (m_targetPosition.z - m_currentPosition.z) * dt * 10.0f;
}

std::unique_ptr<QTextDocument> MapChartInformationSheet::textForPin(const MapChartPin& pin)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    // A copy, so sorting leaves the pin's own order alone.
    QList<Event*> events = pin.events();
    // Undated events first, then by date.
    std::stable_sort(events.begin(), events.end(), [](const Event* a, const Event* b) {
        const QDateTime da = a->dateAsDate();
        const QDateTime db = b->dateAsDate();
        if (da.isValid() != db.isValid())
            return !da.isValid();
        // Two undated events compare as equal, which the sort needs for a consistent order; being
        // stable, it then keeps them in the pin's order.
        return da.isValid() && da < db;
    });
    bool empty = true;
    int iconNumber = 0;
    // The limit of ten applies after sorting, so undated events take their share first: 4 undated
    // and 20 dated ones give the 4 and the 6 earliest.
    for (qsizetype index = 0; index < std::min<qsizetype>(events.size(), 10); ++index) {
        const Event* event = events[index];
        if (!empty)
            append(cursor, QStringLiteral("\r\r"), Style::Normal);
        empty = false;
        if (const auto* personEvent = dynamic_cast<const PersonEvent*>(event)) {
            if (Person* person = personEvent->person()) {
                const QImage icon = person->genderIcon();
                if (!icon.isNull()) {
                    // The document finds an image by its name, so each icon gets its own number; a
                    // shared name would make all of them show the same picture.
                    const QUrl name(QStringLiteral("sheet-icon:%1").arg(iconNumber++));
                    document->addResource(QTextDocument::ImageResource, name, icon);
                    QTextImageFormat image;
                    image.setName(name.toString());
                    image.setWidth(14);
                    image.setHeight(14);
                    image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                    cursor.insertImage(image);
                    cursor.insertText(QStringLiteral(" "), format(Style::TitleBesideIcon));
                }
                append(cursor, person->fullName(), Style::TitleBesideIcon);
                append(cursor, QStringLiteral("\r"), Style::Normal);
            }
        } else if (const auto* familyEvent = dynamic_cast<const FamilyEvent*>(event)) {
            if (Family* family = familyEvent->family()) {
                bool wroteMan = false;
                if (Person* man = family->man()) {
                    append(cursor, man->fullName(), Style::Title);
                    wroteMan = true;
                }
                if (Person* woman = family->woman()) {
                    // The ampersand stands only between two names; a family with one known partner
                    // shows that name alone.
                    if (wroteMan)
                        append(cursor, QStringLiteral(" & "), Style::Normal);
                    append(cursor, woman->fullName(), Style::Title);
                }
                append(cursor, QStringLiteral("\r"), Style::Normal);
            }
        }
        const QString date = event->date();
        if (!date.isEmpty())
            append(cursor, date + QStringLiteral("  "), Style::Date);
        const QString location = event->locationString();
        if (!location.isEmpty())
            append(cursor, location + QStringLiteral("  "), Style::Normal);
        append(cursor, event->localizedEventTypeString(), Style::Normal);
        // Only events of a person add their description, in small type on a line of its own.
        if (dynamic_cast<const PersonEvent*>(event)) {
            const QString description = event->value(QStringLiteral("userDescription")).toString();
            if (!description.isEmpty()) {
                append(cursor, QStringLiteral("\r"), Style::Small);
                append(cursor, description, Style::Small);
            }
        }
    }
    return document;
}

std::unique_ptr<QTextDocument> MapChartInformationSheet::textForPlace(const MapChartPlace& place)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    QTextCursor cursor(document.get());
    append(cursor, place.name(), Style::Title);
    append(cursor, QStringLiteral("\r"), Style::Normal);
    append(cursor,
           Format::stringWithFormat(localized("_MapChartPane_PopuplationInformationSheetString"), {QVariant(place.population())}),
           Style::Normal);
    return document;
}

QPointF MapChartInformationSheet::sheetOrigin(const GLEngineVertex& screen, const QSizeF& sheet, const QSizeF& frame)
{
    // In a frame of 800 x 600 a sheet of 200 x 100 for the point (400, 300) starts at x = 400 -
    // 100 = 300 and y = 600 - 300 + 20 = 320.
    double x = std::floor(screen.x) - sheet.width() / 2.0;
    double y = std::floor(frame.height() - screen.y) + 20.0;
    x = std::max(5.0, x);
    y = std::max(5.0, y);
    // For a point at x = 780 the same sheet would start at 680 and end at 880, beyond 790, so it
    // moves back to 800 - 200 - 10 = 590. These limits come last and therefore win over the left
    // and top ones when the sheet hardly fits.
    if (x + sheet.width() > frame.width() - 10.0)
        x = frame.width() - sheet.width() - 10.0;
    if (y + sheet.height() > frame.height() - 10.0)
        y = frame.height() - sheet.height() - 10.0;
    return {x, y};
}
