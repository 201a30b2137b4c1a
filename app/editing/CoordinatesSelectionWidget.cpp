/*
 * Lets the user look up a place by name and country and pick one of the coordinates found. Edits
 * in the two fields, or the setters, lead to searchFieldChanged, which empties the list, cancels
 * the running lookup and starts a new one with this widget as delegate. The answer arrives in
 * foundCoordinates, is turned into rows in m_places and drawn by showRows. The selection is read
 * back by row number, so m_places and the table model have to change together. Coordinate texts
 * pass through one locale-independent number reader at the end, both for display and for the
 * result.
 */
#include "editing/CoordinatesSelectionWidget.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"

#include "foundation/Format.h"
#include "model/Coordinate.h"
#include "objectstore/ManagedObjectContext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <charconv>

namespace {

// The timer restarts with each edit, so the lookup begins half a second after the last keystroke
// and not once per letter.
constexpr int TypingPauseMs = 500;

// The order has to match the header labels set in the constructor; showRows uses the names as
// indexes into its list of cells. ColumnCount stays last, as it gives the number of columns.
enum Column { SourceIconColumn, NameColumn, StateColumn, CountryColumn, PopulationColumn, LatitudeColumn,
              LongitudeColumn, ColumnCount };

} // namespace

// Builds the whole content up front, so the fields exist before nibDidLoad or a setter writes to
// them. The names are only stored here; no lookup starts until one of those runs.
CoordinatesSelectionWidget::CoordinatesSelectionWidget(const QString& placeName, const QString& countryName,
                                                       ManagedObjectContext* context, QObject* parent)
    : BaseFloatingWidget(parent),
      m_originalPlaceName(placeName),
      m_originalCountryName(countryName),
      m_findCoordinatesWrapper(new FindCoordinatesWrapper(context, this)),
      m_context(context),
      m_model(new QStandardItemModel(0, ColumnCount, this)),
      m_typingTimer(new QTimer(this))
{
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(TypingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, &CoordinatesSelectionWidget::searchFieldChanged);

    // The first label is empty because nibDidLoad replaces that header with an icon.
    m_model->setHorizontalHeaderLabels(
        {QString(), EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_NameColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_StateColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_CountryColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_PopulationColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_LatitudeColumn")),
         EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_LongitudeColumn"))});

    m_content = new QWidget;
    m_content->resize(800, 350);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(4, 4, 4, 4);
    auto* fields = new QHBoxLayout;
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setPlaceholderText(EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_PlacePlaceholder")));
    m_countrySearchField = new QLineEdit;
    m_countrySearchField->setObjectName(QStringLiteral("countrySearchField"));
    m_countrySearchField->setClearButtonEnabled(true);
    m_countrySearchField->setPlaceholderText(
        EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_CountryPlaceholder")));
    m_indicator = new QProgressBar;
    m_indicator->setObjectName(QStringLiteral("indicator"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage, as the length of a
    // lookup is unknown.
    m_indicator->setRange(0, 0);
    m_indicator->setMaximumWidth(60);
    m_indicator->setTextVisible(false);
    fields->addWidget(m_searchField, 3);
    fields->addWidget(m_countrySearchField, 2);
    fields->addWidget(m_indicator);
    m_messageText = new QLabel;
    m_messageText->setObjectName(QStringLiteral("messageText"));
    // The message can contain the country name as typed; plain text shows any markup in it
    // literally.
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setWordWrap(true);

    auto* table = new AquaSelectionTableView;
    table->setObjectName(QStringLiteral("tableView"));
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // A double click on a row commits; one beside the rows changes nothing.
    table->setDoubleAction([this] {
        if (!selectedRow().isEmpty())
            commit();
    });
    m_tableView = table;

    column->addLayout(fields);
    column->addWidget(m_messageText);
    column->addWidget(table, 1);

    // textEdited fires for the user's edits but not for setText, so the setters can fill the
    // fields without starting the timer and then search themselves.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A cleared field empties the list at once; typing waits for a pause.
        if (text.trimmed().isEmpty())
            searchFieldChanged();
        else
            m_typingTimer->start();
    });
    // Clearing the country also waits for the pause, since the place name alone is still enough
    // for a lookup.
    connect(m_countrySearchField, &QLineEdit::textEdited, m_typingTimer, qOverload<>(&QTimer::start));
    // Return searches at once; searchFieldChanged stops the pending timer, so the same text is not
    // looked up a second time.
    connect(m_searchField, &QLineEdit::returnPressed, this, &CoordinatesSelectionWidget::searchFieldChanged);
    connect(m_countrySearchField, &QLineEdit::returnPressed, this, &CoordinatesSelectionWidget::searchFieldChanged);
    m_searchField->installEventFilter(this);
    m_countrySearchField->installEventFilter(this);
    setContentView(m_content);
}

CoordinatesSelectionWidget::~CoordinatesSelectionWidget()
{
    // This object is the delegate of the lookup, so a running one is cancelled before the members
    // it would write to are gone.
    m_findCoordinatesWrapper->cancelFindCoordinates();
}

QString CoordinatesSelectionWidget::title() const
{
    return EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_Title"));
}

void CoordinatesSelectionWidget::nibDidLoad()
{
    BaseFloatingWidget::nibDidLoad();
    m_indicator->hide();
    m_model->setHorizontalHeaderItem(SourceIconColumn, new QStandardItem(
        AppImages::iconNamed(QStringLiteral("CoordinatesWidgetSourceHeaderIcon.png")), QString()));
    m_tableView->horizontalHeader()->resizeSection(SourceIconColumn, 24);
    // The country goes in before the place, because the search started below reads both fields. A
    // country without a place name is shown but starts nothing.
    if (!m_originalCountryName.isNull())
        m_countrySearchField->setText(m_originalCountryName);
    if (!m_originalPlaceName.isNull()) {
        m_searchField->setText(m_originalPlaceName);
        searchFieldChanged();
    }
    m_searchField->setFocus(Qt::OtherFocusReason);
}

// The name is stored before createNibAndWindow because nibDidLoad copies the stored names into the
// fields. The search then runs at once, without the typing pause.
void CoordinatesSelectionWidget::setPlaceName(const QString& placeName)
{
    if (placeName.isNull())
        return;
    m_originalPlaceName = placeName;
    createNibAndWindow();
    m_searchField->setText(placeName);
    searchFieldChanged();
}

// Works like setPlaceName, but the search it triggers ends early while the place field is blank.
// Setting country and place one after the other is therefore fine: the second call cancels the
// first lookup.
void CoordinatesSelectionWidget::setCountryName(const QString& countryName)
{
    if (countryName.isNull())
        return;
    m_originalCountryName = countryName;
    createNibAndWindow();
    m_countrySearchField->setText(countryName);
    searchFieldChanged();
}

void CoordinatesSelectionWidget::setPlaceNameIgnoringCommaSeperator(const QString& placeName)
{
    // Keeps the part before the first comma: "Berlin, Brandenburg, Germany" becomes "Berlin", and
    // a text without a comma stays whole. Null is passed on as null, so setPlaceName still ignores
    // it.
    setPlaceName(placeName.isNull() ? placeName : placeName.section(QLatin1Char(','), 0, 0));
}

void CoordinatesSelectionWidget::setCountryNameIgnoringCommaSeperator(const QString& countryName)
{
    setCountryName(countryName.isNull() ? countryName : countryName.section(QLatin1Char(','), 0, 0));
}

// Every search goes through here, whether from the timer, Return, a cleared field or a setter. The
// old rows disappear before the new lookup starts, so a coordinate of the previous name cannot be
// chosen while waiting.
void CoordinatesSelectionWidget::searchFieldChanged()
{
    m_typingTimer->stop();
    m_places.clear();
    showRows();
    m_messageText->clear();
    // Only the latest search may fill the list, also when the field was just cleared.
    m_findCoordinatesWrapper->cancelFindCoordinates();
    // Blanks alone count as no name. The busy indicator is hidden here because the cancelled
    // lookup may have left it on.
    if (m_searchField->text().trimmed().isEmpty()) {
        m_indicator->hide();
        return;
    }
    m_indicator->show();
    m_findCoordinatesWrapper->findCoordinatesForPlaceName(m_searchField->text(), m_countrySearchField->text(), this, 0);
}

void CoordinatesSelectionWidget::showAttachedToView(QWidget* view, int andAlignment)
{
    // The same size as the content gets in the constructor.
    BaseFloatingWidget::showAttachedToView(view, QSizeF(800, 350), andAlignment);
}

QVariantMap CoordinatesSelectionWidget::rowForCandidate(const QVariantMap& candidate)
{
    QVariantMap row = candidate;
    const qint64 population = candidate.value(QStringLiteral("population")).toLongLong();
    // A missing or unreadable population converts to 0 and gets no "populationNumber" key, so
    // showRows leaves the cell blank instead of printing a zero.
    if (population >= 1)
        row.insert(QStringLiteral("populationNumber"), population);
    row.insert(QStringLiteral("sourceIcon"), candidate.value(QStringLiteral("isFromLocalDatabase")).toBool()
                                                 ? QStringLiteral("CoordinatesWidgetFromDatabase.png")
                                                 : QStringLiteral("CoordinatesWidgetFromGenorra.png"));
    return row;
}

// Replaces the list with the answer of the lookup. The rows are shown even if the country was not
// matched; the message then names that country. With an empty country name there is nothing to
// match, so no warning appears.
void CoordinatesSelectionWidget::foundCoordinates(const QVariantList& places, const QString& forPlaceName,
                                                  const QString& forCountryName, bool didMatchCountryName)
{
    Q_UNUSED(forPlaceName);
    m_places.clear();
    for (const QVariant& candidate : places)
        m_places.append(rowForCandidate(candidate.toMap()));
    showRows();
    m_indicator->hide();
    if (!forCountryName.isEmpty() && !didMatchCountryName)
        m_messageText->setText(Format::stringWithFormat(
            EditingSupport::appString(QStringLiteral("_CoordinatesSelectionWidget_CountryNameNotMatchedWarningText")),
            forCountryName));
    else
        m_messageText->clear();
}

void CoordinatesSelectionWidget::showRows()
{
    // Setting the row count to zero keeps the header items, which clearing the model would remove
    // as well.
    m_model->setRowCount(0);
    for (const QVariant& value : std::as_const(m_places)) {
        const QVariantMap row = value.toMap();
        QList<QStandardItem*> items;
        // Each column gets an item, even one that stays blank, so the indexes below are valid and
        // no cell can be edited. appendRow hands the items to the model.
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QStandardItem;
            item->setEditable(false);
            items.append(item);
        }
        items[SourceIconColumn]->setIcon(AppImages::iconNamed(row.value(QStringLiteral("sourceIcon")).toString()));
        items[NameColumn]->setText(row.value(QStringLiteral("name")).toString());
        items[StateColumn]->setText(row.value(QStringLiteral("state")).toString());
        items[CountryColumn]->setText(row.value(QStringLiteral("country")).toString());
        if (row.contains(QStringLiteral("populationNumber"))) {
            // Grouped by the user's locale and set to the right, so numbers of different length
            // line up.
            items[PopulationColumn]->setText(QLocale().toString(row.value(QStringLiteral("populationNumber")).toLongLong()));
            items[PopulationColumn]->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        // The source text is read by the same function that supplies the selected coordinate, so
        // the table shows the value that will be returned. Text without a leading number appears
        // as coordinate 0.
        items[LatitudeColumn]->setText(Coordinate::userReadableLatitude(
            float(floatValueForCoordinateString(row.value(QStringLiteral("latitude")).toString()))));
        items[LongitudeColumn]->setText(Coordinate::userReadableLongitude(
            float(floatValueForCoordinateString(row.value(QStringLiteral("longitude")).toString()))));
        m_model->appendRow(items);
    }
    // An empty list keeps the widths it had, so the columns do not shrink between two searches.
    if (!m_places.isEmpty())
        m_tableView->resizeColumnsToContents();
}

// Translates the table's row number directly into an index of m_places, which holds as long as the
// view shows the rows in model order. Gives an empty map without a table, a selection or a
// matching entry.
QVariantMap CoordinatesSelectionWidget::selectedRow() const
{
    if (!m_tableView || !m_tableView->selectionModel())
        return {};
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    const int row = rows.first().row();
    return row >= 0 && row < m_places.size() ? m_places.at(row).toMap() : QVariantMap();
}

double CoordinatesSelectionWidget::selectedLatitude() const
{
    const QVariantMap row = selectedRow();
    return row.isEmpty() ? 0.0 : floatValueForCoordinateString(row.value(QStringLiteral("latitude")).toString());
}

double CoordinatesSelectionWidget::selectedLongitude() const
{
    const QVariantMap row = selectedRow();
    return row.isEmpty() ? 0.0 : floatValueForCoordinateString(row.value(QStringLiteral("longitude")).toString());
}

// Down in either field moves into the list and selects the first row unless one is selected
// already. Returning true keeps the key from the field; with an empty list the key takes its
// normal way.
bool CoordinatesSelectionWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Down && m_tableView
        && m_model->rowCount() > 0) {
        m_tableView->setFocus(Qt::TabFocusReason);
        if (m_tableView->selectionModel()->selectedRows().isEmpty())
            m_tableView->selectRow(0);
        return true;
    }
    return BaseFloatingWidget::eventFilter(watched, event);
}

namespace {

// The leading decimal number of a coordinate text as plain ASCII ("-12.5e3"), empty when none.
std::string leadingNumberText(const QString& text)
{
    // Our own scanner over ASCII: the C library's readers follow the locale and accept "inf", "nan"
    // and hexadecimal numbers, none of which is a coordinate.
    const QByteArray bytes = text.toUtf8();
    // For " +12,5N" the blank and the plus are skipped, the comma becomes a point and reading
    // stops at N, which gives "12.5". The signs are rewritten because std::from_chars takes
    // neither a leading plus nor a comma.
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
        ++p;
    std::string number;
    if (p < end && (*p == '+' || *p == '-')) {
        if (*p == '-')
            number.push_back('-');
        ++p;
    }
    // Counts digits on both sides of the mark, so ".5" is a number while "-" or "." alone is not.
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        number.push_back(*p++);
        ++digits;
    }
    // Just one mark is taken, and there is no grouping of thousands: "1.234,5" reads as "1.234".
    if (p < end && (*p == '.' || *p == ',')) {
        ++p;
        number.push_back('.');
        while (p < end && *p >= '0' && *p <= '9') {
            number.push_back(*p++);
            ++digits;
        }
    }
    if (digits == 0)
        return {};
    // The exponent is built separately and added only once a digit follows. "5E3" becomes "5e3",
    // while in "12east" the e is dropped and "12" remains.
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        std::string exponent = "e";
        if (q < end && (*q == '+' || *q == '-')) {
            if (*q == '-')
                exponent.push_back('-');
            ++q;
        }
        if (q < end && *q >= '0' && *q <= '9') {
            while (q < end && *q >= '0' && *q <= '9')
                exponent.push_back(*q++);
            number += exponent;
        }
    }
    // "12." ends up as "12".
    if (!number.empty() && number.back() == '.')
        number.pop_back();
    return number;
}

// Converts the prepared text without regard to the locale. "1e50" exceeds the range of float and
// gives 0 there, but is a valid double. Empty text gives 0 as well.
template <class T>
T parsed(const std::string& number)
{
    T value = 0;
    if (number.empty())
        return 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Too large or too small for the type: no coordinate.
    return result.ec == std::errc() ? value : T(0);
}

} // namespace

// Rounds to single precision before widening: "12.1" comes back as about 12.1000004, so it should
// not be compared for equality with the double reading.
double CoordinatesSelectionWidget::floatValueForCoordinateString(const QString& text)
{
    return double(parsed<float>(leadingNumberText(text)));
}

double CoordinatesSelectionWidget::leadingNumberOfCoordinateString(const QString& text)
{
    return parsed<double>(leadingNumberText(text));
}
