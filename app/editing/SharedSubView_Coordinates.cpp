/*
 * Shows and edits the latitude and longitude of the host pane's place through two text fields,
 * readable labels, bar buttons, a search widget and a globe viewer. The place is asked of the host
 * anew through place(), and showValues brings fields, labels and buttons in line with it. Typed
 * text travels through PendingEdits to writeField, which stores it in the Coordinate. One observer
 * watches which coordinate the place has, and observePlace ties two more to that coordinate's
 * values, so it has to run again when the coordinate is replaced.
 */
#include "editing/SharedSubView_Coordinates.h"

#include "panes/PendingEdits.h"

#include "editing/CoordinatesSelectionWidget.h"
#include "editing/EditingHosts.h"
#include "editing/EditingSupport.h"

#include "panes/ButtonBar.h"
#include "panes/GeometryText.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "model/Coordinate.h"
#include "model/Place.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <cfloat>
#include <cmath>

SharedSubView_Coordinates::SharedSubView_Coordinates(FunctionPaneContainerView* containerView)
    : SharedRecordSubView(containerView)
{
}

SharedSubView_Coordinates::~SharedSubView_Coordinates()
{
    // The widget's commit action captures this sub-view, so the widget is closed before the
    // sub-view goes. It is null when there was no place at the time the content was built.
    if (m_coordinatesSelectionWidget)
        m_coordinatesSelectionWidget->close();
}

QString SharedSubView_Coordinates::subViewDisplayName()
{
    return EditingSupport::appString(QStringLiteral("_SharedSubViews_CoordinatesSubViewName"));
}

QVariant SharedSubView_Coordinates::defaultValueForKeyOfClass(const QString& key)
{
    // Minimum and maximum share the height 144, so only the width can grow, from 385 up to
    // FLT_MAX, which stands for no limit.
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(385, 144));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), 144));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// Null when the pane does not implement CoordinatesSubViewHost, has no place, or holds one that is
// no longer a live record. Callers ask again each time and test for null instead of keeping the
// pointer.
Place* SharedSubView_Coordinates::place() const
{
    auto* h = host<CoordinatesSubViewHost>();
    Place* p = h ? h->placeForCoordinate() : nullptr;
    return EditingSupport::isLiveRecord(p) ? p : nullptr;
}

QString SharedSubView_Coordinates::textForDegrees(double degrees)
{
    // Six fixed places are trimmed from the right while a point remains: "52.520000" becomes
    // "52.52", and "100.000000" becomes "100", whose own zeros stay because the point is gone by
    // then.
    QString text = QString::number(degrees, 'f', 6);
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0", which
    // is shown as "0".
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QWidget* SharedSubView_Coordinates::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(8, 8, 8, 8);
    m_latitudeField = new QLineEdit;
    m_latitudeField->setObjectName(QStringLiteral("latitude"));
    m_longitudeField = new QLineEdit;
    m_longitudeField->setObjectName(QStringLiteral("longitude"));
    m_latitudeText = new QLabel;
    m_latitudeText->setTextFormat(Qt::PlainText);
    m_longitudeText = new QLabel;
    m_longitudeText->setTextFormat(Qt::PlainText);
    grid->addWidget(new QLabel(EditingSupport::appString(QStringLiteral("_SharedSubViews_Coordinates_LatitudeLabel"))), 0, 0);
    grid->addWidget(m_latitudeField, 0, 1);
    grid->addWidget(m_latitudeText, 0, 2);
    grid->addWidget(new QLabel(EditingSupport::appString(QStringLiteral("_SharedSubViews_Coordinates_LongitudeLabel"))), 1, 0);
    grid->addWidget(m_longitudeField, 1, 1);
    grid->addWidget(m_longitudeText, 1, 2);
    // The field and the readable text share the spare width. The empty row 2 takes the spare
    // height, which keeps both lines at the top.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);
    // A field writes only what the user typed: a value shown and left alone is never stored again.
    PendingEdits::shared().track(m_latitudeField, managedObjectContext(),
                                 [this] { writeField(true, m_latitudeField->text()); }, [this] { showValues(); });
    PendingEdits::shared().track(m_longitudeField, managedObjectContext(),
                                 [this] { writeField(false, m_longitudeField->text()); }, [this] { showValues(); });

    // The search widget and the observer of the place are made only if there is a place now.
    // Without one, searchCoordinates later finds no widget and does nothing.
    if (Place* p = place()) {
        m_coordinatesSelectionWidget =
            std::make_shared<CoordinatesSelectionWidget>(p->place(), p->country(), managedObjectContext());
        m_coordinatesSelectionWidget->setCommitTarget(this);
        m_coordinatesSelectionWidget->setCommitAction([this](BaseFloatingWidget*) { coordinatesSelectionWidgetDidCommit(); });
        // Fires when the place gets, loses or swaps its coordinate, undo included. The value
        // observers must move to the new object before the values are shown, or later changes to
        // it would go unnoticed.
        m_tokens.push_back(p->observeValueForKey(QStringLiteral("coordinate"), [this](ManagedObject*, const QString&) {
            observePlace();
            showValues();
        }));
    }
    setFirstKeyView(m_latitudeField);
    setLastKeyView(m_longitudeField);
    observePlace();
    showValues();
    return content;
}

// Ties the value observers to the place's current coordinate. It can be called repeatedly, since
// each call replaces the two tokens of the one before.
void SharedSubView_Coordinates::observePlace()
{
    // Emptied before the lookup, so that no token of a former coordinate is kept when the place
    // has none now.
    m_latitudeToken = {};
    m_longitudeToken = {};
    Place* p = place();
    Coordinate* c = p ? p->coordinate() : nullptr;
    if (!c)
        return;
    m_latitudeToken = c->observeValueForKey(QStringLiteral("latitude"), [this](ManagedObject*, const QString&) { showValues(); });
    m_longitudeToken = c->observeValueForKey(QStringLiteral("longitude"), [this](ManagedObject*, const QString&) { showValues(); });
}

// Brings the fields, labels and buttons in line with the model. Both buildContentViewInCode and
// populateBottomButtonBar call it, so labels and buttons are tested for null: one half may not
// exist yet.
void SharedSubView_Coordinates::showValues()
{
    Place* p = place();
    Coordinate* c = p ? p->coordinate() : nullptr;
    const bool has = c != nullptr;
    auto show = [](QLineEdit* field, const QString& text) { PendingEdits::shared().show(field, text); };
    show(m_latitudeField, has ? textForDegrees(c->latitude()) : QString());
    show(m_longitudeField, has ? textForDegrees(c->longitude()) : QString());
    if (m_latitudeField)
        m_latitudeField->setEnabled(has);
    if (m_longitudeField)
        m_longitudeField->setEnabled(has);
    if (m_latitudeText)
        m_latitudeText->setText(has ? Coordinate::userReadableLatitude(float(c->latitude())) : QString());
    if (m_longitudeText)
        m_longitudeText->setText(has ? Coordinate::userReadableLongitude(float(c->longitude())) : QString());
    // Adding needs a place without a coordinate, while removing and the globe viewer need a
    // coordinate. Searching needs only a place, because its commit replaces whatever coordinate is
    // there.
    if (m_addButton)
        m_addButton->setEnabled(p && !has);
    if (m_removeButton)
        m_removeButton->setEnabled(has);
    if (m_showInGoogleEarthButton)
        m_showInGoogleEarthButton->setEnabled(has);
    if (m_searchCoordinatesButton)
        m_searchCoordinatesButton->setEnabled(p != nullptr);
}

// Stores the text of one field; `latitude` picks which. PendingEdits calls it through the
// callbacks given in buildContentViewInCode.
void SharedSubView_Coordinates::writeField(bool latitude, const QString& text)
{
    Place* p = place();
    Coordinate* c = p ? p->coordinate() : nullptr;
    // The edited mark is cleared before the early returns, so the field does not stay marked as
    // edited when nothing gets stored.
    if (QLineEdit* field = latitude ? m_latitudeField.data() : m_longitudeField.data())
        field->setModified(false);
    if (!c)
        return;
    double value = CoordinatesSelectionWidget::floatValueForCoordinateString(text);
    // Out-of-range degrees are no place on earth.
    value = std::clamp(value, latitude ? -90.0 : -180.0, latitude ? 90.0 : 180.0);
    const double current = latitude ? c->latitude() : c->longitude();
    // Compared as shown, to six places, so retyping the visible text leaves the model alone. A
    // stored 52.5200004 shows as "52.52"; entering 52.52 keeps the finer value and makes no change
    // to undo. showValues then puts the standard text back, for example "90" after a latitude of
    // 95 was clamped to a stored 90.
    if (textForDegrees(value) == textForDegrees(current)) {
        showValues();
        return;
    }
    if (latitude)
        c->setLatitude(value);
    else
        c->setLongitude(value);
    // The parts the value is stored in name no step of their own.
    if (ManagedObjectContext* context = managedObjectContext(); context && context->undoManager())
        context->undoManager()->setActionName(Format::stringWithFormat(
            EditingSupport::appString(QStringLiteral("_UndoAction_Change")),
            EditingSupport::appString(latitude ? QStringLiteral("_UndoAction_Key_Latitude") : QStringLiteral("_UndoAction_Key_Longitude"))));
    showValues();
}

// Has PendingEdits commit the fields it tracks, whose write callbacks lead to writeField. A field
// that is already destroyed is skipped.
void SharedSubView_Coordinates::commitFields()
{
    for (QLineEdit* field : {m_latitudeField.data(), m_longitudeField.data()})
        if (field)
            PendingEdits::shared().commit(field);
}

void SharedSubView_Coordinates::populateBottomButtonBar()
{
    SharedRecordSubView::populateBottomButtonBar();
    m_addButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("AddButton.png"), QString(),
                                               [this] { addCoordinate(); }, false);
    m_removeButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("RemoveButton.png"), QString(),
                                                  [this] { removeCoordinate(); }, false);
    // The lambda reads m_searchCoordinatesButton on the click, not here, so it gets the finished
    // button as the anchor for the widget.
    m_searchCoordinatesButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("SearchButton.png"), QString(),
                                                             [this] { searchCoordinates(m_searchCoordinatesButton); }, false);
    m_showInGoogleEarthButton = EditingSupport::addBarButton(bottomButtonBar(), QStringLiteral("GoogleEarth.png"), QString(),
                                                             [this] { showInGoogleEarth(); }, true);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_searchCoordinatesButton->setObjectName(QStringLiteral("searchCoordinatesButton"));
    m_showInGoogleEarthButton->setObjectName(QStringLiteral("showInGoogleEarthButton"));
    // The buttons are new and do not reflect the place yet; this sets which of them are enabled.
    showValues();
}

void SharedSubView_Coordinates::addCoordinate()
{
    // Nothing is refreshed here. The change of the place's "coordinate" key reaches the observer
    // set up in buildContentViewInCode, which rebinds and redraws. The same holds for
    // removeCoordinate.
    if (Place* p = place())
        p->createCoordinate();
}

void SharedSubView_Coordinates::removeCoordinate()
{
    if (Place* p = place())
        p->removeCoordinate();
}

void SharedSubView_Coordinates::searchCoordinates(QWidget* sender)
{
    Place* p = place();
    if (!p || !m_coordinatesSelectionWidget)
        return;
    // The names were given to the widget when it was built and may have been edited since, so they
    // are set again on each opening.
    m_coordinatesSelectionWidget->setPlaceName(p->place());
    m_coordinatesSelectionWidget->setCountryName(p->country());
    m_coordinatesSelectionWidget->showAttachedToView(sender ? sender : contentView(), 0);
}

void SharedSubView_Coordinates::showInGoogleEarth()
{
    Place* p = place();
    if (Coordinate* c = p ? p->coordinate() : nullptr)
        CoordinateGoogleEarth::showInGoogleEarthWithWindowForErrorMessage(c, contentView() ? contentView()->window() : nullptr);
}

// Runs when the user accepts a point in the search widget. The place's coordinate is replaced by a
// new one rather than changed, so the path is the same whether or not there was one before.
void SharedSubView_Coordinates::coordinatesSelectionWidgetDidCommit()
{
    Place* p = place();
    if (!p || !m_coordinatesSelectionWidget)
        return;
    // Both values are taken from the widget before the place is changed, because the removal and
    // creation below already set off observers.
    const double latitude = m_coordinatesSelectionWidget->selectedLatitude();
    const double longitude = m_coordinatesSelectionWidget->selectedLongitude();
    p->removeCoordinate();
    Coordinate* c = p->createCoordinate();
    if (!c)
        return;
    c->setLatitude(latitude);
    c->setLongitude(longitude);
    // The new coordinate has both values by now. Rebinding again is harmless if the place's
    // observer has already done so.
    observePlace();
    showValues();
}

void SharedSubView_Coordinates::subViewWillBeRemoved()
{
    // Typed text is written first, while the observers are still held and before the base does its
    // own removal work.
    commitFields();
    if (m_coordinatesSelectionWidget)
        m_coordinatesSelectionWidget->close();
    m_latitudeToken = {};
    m_longitudeToken = {};
    SharedRecordSubView::subViewWillBeRemoved();
}

namespace CoordinateGoogleEarth {

// Returns whether the viewer was started. A null coordinate gives false without an alert; the
// other failures share one message.
bool showInGoogleEarthWithWindowForErrorMessage(Coordinate* coordinate, QWidget* window)
{
    if (!coordinate)
        return false;
    QString program;
    // The names are tried in order and the first one found on the search path is used. If none is
    // found, `program` ends up empty and the alert below is shown.
    for (const char* name : {"google-earth-pro", "googleearth", "google-earth"}) {
        program = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!program.isEmpty())
            break;
    }
    bool started = false;
    if (!program.isEmpty()) {
        // The viewer opens a KML view of the point: 1500 m above it, looking straight down.
        const QString folder = Paths::privateTemporaryFolder();
        // A fresh UUID gives each call its own file, so a viewer still reading an earlier one is
        // not disturbed.
        const QString path = QDir(folder).filePath(
            QStringLiteral("coordinate-%1.kml").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        // QString::number writes a decimal point whatever the user's locale, as KML requires. Six
        // places are about 0.1 m on the ground.
        const QString lat = QString::number(coordinate->latitude(), 'f', 6);
        const QString lon = QString::number(coordinate->longitude(), 'f', 6);
        // KML puts longitude before latitude, so %1 is the longitude and %2 the latitude. Swapping
        // the arguments would move the point.
        const QString kml = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "<Placemark><LookAt><longitude>%1</longitude><latitude>%2</latitude><range>1500</range><tilt>0</tilt>"
            "<heading>44.555839278798</heading></LookAt><Point><coordinates>%1,%2,0</coordinates></Point></Placemark>\n</kml>\n")
                                .arg(lon, lat);
        if (!folder.isEmpty() && !AtomicFileWriter::writeFile(path, kml.toUtf8()))
            started = QProcess::startDetached(program, {path});
    }
    if (!started)
        EditingSupport::inform(window, EditingSupport::appString(QStringLiteral("_Coordinate_NoGoogleEarthFoundMessage")),
                               EditingSupport::appString(QStringLiteral("_Coordinate_NoGoogleEarthFoundInformative")));
    return started;
}

} // namespace CoordinateGoogleEarth
