/*
 * Searches persons, families and sources by the criteria typed into rows above a table and lists
 * the hits there. Choosing a mode rebuilds rows and columns in searchModeChanged and searches at
 * once, while a changed field is first stored in the pane's attributes and then searched after a
 * short delay. delayedValuesDidChange gathers the values, predicatesForMode makes one predicate
 * per entity, and objectsOfType tests cached objects against it in memory. matchReason later
 * explains a hit from the text of the last search. The row identifiers tie the rows, the stored
 * values and the predicates together and must agree in all three.
 */
#include "SearchPane.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "panes/ButtonBar.h"
#include "panes/ButtonBarButton.h"
#include "panes/DateCheckTextField.h"
#include "panes/Drawing_Additions.h"
#include "panes/PreferenceSavingArrayController.h"

#include "charts/CommonColorsHelper.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "model/BaseObject.h"
#include "model/DateParser.h"
#include "model/Label.h"
#include "model/ManagedObjectContext_ContextLabels.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectPredicateAccess.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

QString text(const char* key)
{
    return text(QString::fromLatin1(key));
}

// Text gives one line field, Dates two (index 0 the start, index 1 the end) and Label a popup
// menu.
enum class FieldKind { Text, Dates, Label };

struct RowSpec
{
    // Key of the row in allValues and prefix of its stored values: the end of "All_DateRange" is
    // stored as "All_DateRange_1".
    const char* identifier;
    const char* labelKey;
    FieldKind kind;
    // Read for text rows; date rows get fixed placeholders for start and end.
    const char* placeholderKey = nullptr;
};

// The order here is the order on screen, and searchModeChanged makes the first row bold.
// predicatesForMode names the same identifiers as literals, so an identifier changed here alone
// silently loses its criterion.
QList<RowSpec> rowsForMode(int mode)
{
    switch (mode) {
    case SearchPane::All:
        return {{"All_Text", "_SearchPane_SearchText", FieldKind::Text, "_SearchPane_NameTitle"},
                {"All_DateRange", "_SearchPane_DateRange", FieldKind::Dates},
                {"All_Label", "_SearchPane_Label", FieldKind::Label}};
    case SearchPane::Persons:
        return {{"Persons_Name", "_SearchPane_Name", FieldKind::Text},
                {"Persons_BirthDateRange", "_SearchPane_BirthDate", FieldKind::Dates},
                {"Persons_BirthPlace", "_SearchPane_BirthPlace", FieldKind::Text},
                {"Persons_DeathDateRange", "_SearchPane_DeathDate", FieldKind::Dates},
                {"Persons_DeathPlace", "_SearchPane_DeathPlace", FieldKind::Text},
                {"Persons_Label", "_SearchPane_Label", FieldKind::Label}};
    case SearchPane::Families:
        return {{"Families_Name", "_SearchPane_Name", FieldKind::Text},
                {"Families_MarriageDateRange", "_SearchPane_MarriageDate", FieldKind::Dates},
                {"Families_MarriagePlace", "_SearchPane_MarriagePlace", FieldKind::Text},
                {"Families_Label", "_SearchPane_Label", FieldKind::Label}};
    case SearchPane::Sources:
        return {{"Sources_Title", "_SearchPane_Title", FieldKind::Text},
                {"Sources_DateRange", "_SearchPane_DateRange", FieldKind::Dates},
                {"Sources_ReferenceNumber", "_SearchPane_ReferenceNumber", FieldKind::Text},
                {"Sources_Author", "_SearchPane_Author", FieldKind::Text},
                {"Sources_Place", "_SearchPane_Place", FieldKind::Text},
                {"Sources_Label", "_SearchPane_Label", FieldKind::Label}};
    default:
        return {};
    }
}

struct ColumnSpec
{
    // Must begin with "CREATED": removeCustomColumns recognizes the columns of a mode by this
    // prefix and would otherwise leave the column in the table when the mode changes.
    const char* identifier;
    const char* headerKey;
    // Takes the header text from the "Common" string table instead of "Localizable".
    bool commonTable;
    int width;
    // The value shown, which may differ from the one sorted by: a birth date appears as its text
    // but sorts by cached_birthDateAsDate, so the order follows time and not spelling.
    const char* valueKey;
    const char* sortKey; // none: not sortable
};

QList<ColumnSpec> columnsForMode(int mode)
{
    switch (mode) {
    case SearchPane::All:
        // Hits of all three kinds share this column, so both of its keys are asked of persons,
        // families and sources alike.
        return {{"CREATED - date", "_Common_Date", true, 125, "dateStringForSearching", "dateForSearching"}};
    case SearchPane::Persons:
        return {{"CREATED - birthDate", "_SearchPane_BirthDate", false, 125, "birthDate", "cached_birthDateAsDate"},
                {"CREATED - birthPlace", "_SearchPane_BirthPlace", false, 150, "birthLocation", nullptr},
                {"CREATED - deathDate", "_SearchPane_DeathDate", false, 125, "deathDate", "cached_deathDateAsDate"},
                {"CREATED - deathPlace", "_SearchPane_DeathPlace", false, 150, "deathLocation", nullptr}};
    case SearchPane::Families:
        return {{"CREATED - marriageDate", "_SearchPane_MarriageDate", false, 125, "marriageDate", "marriageDateAsDate"},
                {"CREATED - marriagePlace", "_SearchPane_MarriagePlace", false, 150, "marriageLocation", nullptr}};
    case SearchPane::Sources:
        return {{"CREATED - date", "_Common_Date", true, 125, "date", "dateAsDate"},
                {"CREATED - referenceNumber", "_SearchPane_ReferenceNumber", false, 125, "referenceNumber", nullptr},
                {"CREATED - author", "_SearchPane_Author", false, 125, "author", nullptr},
                {"CREATED - place", "_SearchPane_Place", false, 125, "place", nullptr}};
    default:
        return {};
    }
}

// A field's text; blanks alone count as nothing (they give no word and no valid clause).
QString filledText(const QVariantMap& values, const char* row, int index)
{
    // A missing row or index falls through to an empty string. Text with content comes back
    // untrimmed.
    const QString t = values.value(QString::fromLatin1(row)).toList().value(index).toString();
    return t.trimmed().isEmpty() ? QString() : t;
}

QDateTime filledDate(const QVariantMap& values, const char* row, int index)
{
    // An invalid date stands for "no limit"; dateClauses leaves out the clause for it.
    const QString t = filledText(values, row, index);
    return t.isEmpty() ? QDateTime() : DateParser::dateFromString(t);
}

QVariant filledLabel(const QVariantMap& values, const char* row)
{
    // The menu entry for "no label" carries no object, so it ends up as an invalid variant and
    // labelClause adds nothing.
    const QVariant v = values.value(QString::fromLatin1(row)).toList().value(0);
    return ManagedObject::fromVariant(v) ? v : QVariant();
}

// Collects clauses joined by " AND ", with their arguments.
struct Clauses
{
    // The format and its arguments must stay in step: the n-th "%@" of the whole text takes the
    // n-th argument, so each clause has to bring exactly as many as it has slots.
    QString format;
    QVariantList arguments;
    void add(const QString& clause, const QVariantList& args)
    {
        // Adding "a >= %@" and then "%@ IN labels" gives "a >= %@ AND %@ IN labels". A clause with
        // an OR inside must bring its own parentheses, or the AND would bind to just a part of it.
        if (!format.isEmpty())
            format += QStringLiteral(" AND ");
        format += clause;
        arguments += args;
    }
    [[nodiscard]] PredicatePtr predicate() const
    {
        // No criterion gives a null predicate, which objectsOfType answers with no hits. An empty
        // form therefore lists nothing instead of the whole database.
        if (format.isEmpty())
            return {};
        Error error;
        PredicatePtr p = Predicate::predicateWithFormat(format, arguments, &error);
        // A format that cannot be parsed is logged and also ends as null, so that entity shows no
        // hits.
        if (!p)
            qWarning().noquote() << "search predicate:" << error.toString();
        return p;
    }
};

// Appends the words to args behind what is already there. Calls must therefore come in the order
// in which their strings are later joined.
QString words(const QString& key, const QString& t, QVariantList& args)
{
    return SearchPane::buildSearchComponentsString(key, t, args);
}

void personNameClause(Clauses& c, const QString& t)
{
    // The text must contain at least one word, or the format would start with "( OR"; the callers
    // test for that.
    QVariantList args;
    const QString w = words(QStringLiteral("fullName"), t, args);
    // The whole text once for the other names and once for the notes. "Anna Berg" gives the
    // arguments Anna, Berg, "Anna Berg", "Anna Berg" for four slots. So the words may stand
    // anywhere in the full name, but must stand together in another name or a note.
    args << t << t;
    c.add(QStringLiteral("(") + w
              + QStringLiteral(" OR (ANY additionalNames.fullAdditionalName CONTAINS[cd] %@) OR (ANY notes.text CONTAINS[cd] %@))"),
          args);
}

void familyNameClause(Clauses& c, const QString& t, bool allMode)
{
    // The three calls follow the order man, woman, children in the format. Two words thus give six
    // arguments, and the whole text for the notes is the seventh. All words must be found within
    // one of the three names; a word from the man and one from the woman do not add up to a hit.
    QVariantList args;
    const QString man = words(QStringLiteral("man.fullName"), t, args);
    const QString woman = words(QStringLiteral("woman.fullName"), t, args);
    const QString children = words(QStringLiteral("stringWithAllChildNames"), t, args);
    args << t;
    // The two forms differ in their parentheses alone and select the same families, since
    // everything inside is joined by OR.
    if (allMode)
        c.add(QStringLiteral("((") + man + QStringLiteral(" OR ") + woman + QStringLiteral(" OR ") + children
                  + QStringLiteral(")  OR (ANY notes.text CONTAINS[cd] %@)) "),
              args);
    else
        c.add(QStringLiteral("(") + man + QStringLiteral(" OR ") + woman + QStringLiteral(" OR ") + children
                  + QStringLiteral(" OR (ANY notes.text CONTAINS[cd] %@)) "),
              args);
}

void sourceTitleClause(Clauses& c, const QString& t)
{
    // Same scheme as for persons: the words in any order in the title, or the whole text in one
    // piece in a note. The text must not be blank here either.
    QVariantList args;
    const QString w = words(QStringLiteral("title"), t, args);
    args << t;
    c.add(QStringLiteral("(") + w + QStringLiteral(" OR (ANY notes.text CONTAINS[cd] %@))"), args);
}

void wordClause(Clauses& c, const char* key, const QString& t)
{
    // Without this test an empty clause would be added and leave a bare " AND " in the format.
    if (t.isEmpty())
        return;
    QVariantList args;
    const QString w = words(QString::fromLatin1(key), t, args);
    c.add(w, args);
}

void dateClauses(Clauses& c, const char* key, const QDateTime& from, const QDateTime& to)
{
    // Both limits are inclusive and independent, so a start alone finds everything from that date
    // on.
    if (from.isValid())
        c.add(QString::fromLatin1(key) + QStringLiteral(" >= %@"), {from});
    if (to.isValid())
        c.add(QString::fromLatin1(key) + QStringLiteral(" <= %@"), {to});
}

void labelClause(Clauses& c, const QVariant& label)
{
    // The label is the argument on the left and the object's own labels are the collection
    // searched.
    if (label.isValid())
        c.add(QStringLiteral("%@ IN labels"), {label});
}

// Holds an entry's number in the labels menu, which is what gets stored. The label object itself
// sits under Qt::UserRole, so the two do not collide.
constexpr int TagRole = Qt::UserRole + 1;

} // namespace

// Row ---------------------------------------------------------------------------------------------

SearchPaneSearchOptionsViewRow::SearchPaneSearchOptionsViewRow(const QString& title, const QString& identifier,
                                                               SearchPane* delegate, bool isBold)
    : m_identifier(identifier), m_title(title), m_delegate(delegate), m_isBold(isBold)
{
    setObjectName(identifier);
    resize(500, 32);
    m_titleLabel = new QLabel(title, this);
    // The title ends at 140 and alignFields puts the first field at 150, which leaves a gap of 10.
    // Both numbers must change together.
    m_titleLabel->setGeometry(0, 8, 140, 16);
    m_titleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (isBold) {
        QFont f = m_titleLabel->font();
        f.setBold(true);
        m_titleLabel->setFont(f);
    }
}

QLineEdit* SearchPaneSearchOptionsViewRow::addTextField()
{
    auto* field = new QLineEdit(this);
    field->resize(50, 20);
    field->setClearButtonEnabled(true);
    if (m_isBold) {
        QFont f = field->font();
        f.setBold(true);
        field->setFont(f);
    }
    // textChanged also fires when setText is called by the program, which is why changed() has to
    // check m_reading.
    connect(field, &QLineEdit::textChanged, this, [this] { changed(); });
    m_valueFields.append(field);
    // The buddy stays the first field, even when a second one is added to the row.
    m_titleLabel->setBuddy(m_valueFields.constFirst());
    return field;
}

// A range needs two calls, and their order counts: the first field becomes index 0, the start, and
// the second index 1, the end.
QLineEdit* SearchPaneSearchOptionsViewRow::addDateField()
{
    // The date field marks a text it cannot read as a date; such a text adds no criterion.
    auto* field = new DateCheckTextField(this);
    field->setProperty("isDateField", true);
    field->resize(50, 20);
    connect(field, &QLineEdit::textChanged, this, [this] { changed(); });
    m_valueFields.append(field);
    m_titleLabel->setBuddy(m_valueFields.constFirst());
    return field;
}

// Not connected to changed() here; searchModeChanged does that once the menu is filled, using a
// signal that only a user's choice sends.
QComboBox* SearchPaneSearchOptionsViewRow::addPopupButton()
{
    auto* popup = new QComboBox(this);
    popup->resize(50, 24);
    m_valueFields.append(popup);
    m_titleLabel->setBuddy(m_valueFields.constFirst());
    return popup;
}

QVariantList SearchPaneSearchOptionsViewRow::fieldValues() const
{
    // Each widget adds exactly one entry, an invalid one if need be, so the positions match the
    // indexes that filledText and filledDate ask for. A popup gives the label object here, unlike
    // the number that is stored.
    QVariantList values;
    for (QWidget* w : m_valueFields) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            values.append(edit->text());
        else if (auto* popup = qobject_cast<QComboBox*>(w))
            values.append(popup->currentIndex() >= 0 ? popup->currentData() : QVariant());
        else
            values.append(QVariant());
    }
    return values;
}

void SearchPaneSearchOptionsViewRow::changed()
{
    // Restoring a field sends textChanged. Without this test, filling in the start of a date range
    // would store the whole row, with the end still empty, and wipe the stored end before it is
    // read.
    if (m_reading)
        return;
    // Stored at once and not after the delay, so the values survive even if the row is removed
    // before the search runs.
    setDefaultValuesToDelegate();
    if (m_delegate)
        m_delegate->valuesDidChange();
}

void SearchPaneSearchOptionsViewRow::setDefaultValuesToDelegate()
{
    if (!m_delegate)
        return;
    // Writes all fields of the row, not just the changed one. A popup is stored as its entry
    // number, with 0 for no choice.
    for (int i = 0; i < m_valueFields.size(); ++i) {
        QWidget* w = m_valueFields.at(i);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            m_delegate->storeFieldValue(edit->text(), m_identifier, i);
        else if (auto* popup = qobject_cast<QComboBox*>(w))
            m_delegate->storeFieldValue(popup->currentIndex() >= 0 ? popup->currentData(TagRole).toInt() : 0, m_identifier, i);
    }
}

void SearchPaneSearchOptionsViewRow::readDefaultValuesFromPreferences()
{
    if (!m_delegate)
        return;
    m_reading = true;
    for (int i = 0; i < m_valueFields.size(); ++i) {
        const QVariant stored = m_delegate->storedFieldValue(m_identifier, i);
        // Nothing was stored for this field yet, so it stays as it was built.
        if (!stored.isValid())
            continue;
        QWidget* w = m_valueFields.at(i);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText(stored.toString());
        else if (auto* popup = qobject_cast<QComboBox*>(w)) {
            // Entries are found by their number, not by their position, because the separator
            // shifts the positions. If there is no such entry, the present choice stays.
            const int index = popup->findData(stored.toInt(), TagRole);
            if (index >= 0)
                popup->setCurrentIndex(index);
        }
    }
    m_reading = false;
}

void SearchPaneSearchOptionsViewRow::alignFields()
{
    const int n = int(m_valueFields.size());
    if (n == 0)
        return;
    // The space right of the title is shared evenly. A row 520 wide has 370 left: one field gets
    // 360, while two get 175 each, at 150 and 335. The 10 taken off each share separate
    // neighbouring fields.
    const int share = (width() - 150) / n;
    for (int i = 0; i < n; ++i) {
        QWidget* w = m_valueFields.at(i);
        const int h = w->height();
        // The fields keep their own height and are centred in the row. The lower bound of 0 avoids
        // a negative width in a very narrow row.
        w->setGeometry(150 + share * i, (height() - h) / 2, std::max(0, share - 10), h);
    }
}

void SearchPaneSearchOptionsViewRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    alignFields();
}

// Options view --------------------------------------------------------------------------------------

SearchPaneSearchOptionsView::SearchPaneSearchOptionsView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("topView"));
    m_headerColorToken = UserDefaults::standardUserDefaults().observeKey(QStringLiteral("paneTabHeaderColor"), [this](const QVariant&) {
        // The colour helper caches what it read; a changed setting must be read again.
        CommonColorsHelper::resetColorCache();
        update();
    });
}

void SearchPaneSearchOptionsView::addRow(SearchPaneSearchOptionsViewRow* row)
{
    // The height needed so far is the top of the new row, so it is taken before the row joins
    // m_rows.
    const int y = requiredHeight();
    row->setParent(this);
    row->setGeometry(width() / 2 - 260, y, 520, 32);
    m_rows.append(row);
    row->show();
    row->alignFields();
    // The row must already have its fields when it is added, since restoring runs over the fields
    // present. A popup must be filled as well, or its stored entry cannot be found.
    row->readDefaultValuesFromPreferences();
}

void SearchPaneSearchOptionsView::removeRows()
{
    // Rows are hidden at once but deleted when control returns to the event loop, so a removed row
    // can still finish a signal it is handling. They leave m_rows right away, and allValues no
    // longer sees them.
    for (SearchPaneSearchOptionsViewRow* row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
}

QVariantMap SearchPaneSearchOptionsView::allValues() const
{
    QVariantMap values;
    for (const SearchPaneSearchOptionsViewRow* row : m_rows)
        values.insert(row->identifier(), row->fieldValues());
    return values;
}

// With a view 800 wide the rows start at 140, and the third one has its top at 60 + 64 = 124.
void SearchPaneSearchOptionsView::placeRows()
{
    // Centred, at fixed distances from the top.
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows.at(i)->setGeometry(width() / 2 - 260, 60 + 32 * i, 520, 32);
}

void SearchPaneSearchOptionsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The band is made in buildContentViewInCode with a width of 0 and gets its size here. It is
    // found by this object name among the direct children, so the name must be the same in both
    // places.
    if (auto* band = findChild<QWidget*>(QStringLiteral("searchModeBand"), Qt::FindDirectChildrenOnly))
        band->setGeometry(0, 0, width(), BandHeight);
    placeRows();
}

void SearchPaneSearchOptionsView::paintEvent(QPaintEvent*)
{
    // The band of the mode buttons wears the glossy fill of the pane headers, in their colour.
    QPainter p(this);
    DrawingAdditions::fillRectWithGradientBaseColor(&p, QRectF(0, 0, width(), BandHeight), DrawingAdditions::paneTabHeaderColor(),
                                                    0.1f, true, false, true);
}

// Pane ------------------------------------------------------------------------------------------------

SearchPane::SearchPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

SearchPane::~SearchPane()
{
    // Both callbacks use members of the pane, which are destroyed before the QObject base would
    // cut the connections.
    if (m_topBarAnimation)
        m_topBarAnimation->stop();
    if (m_timerForDelayedSearch)
        m_timerForDelayedSearch->stop();
}

QString SearchPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_SearchPaneName");
}

QImage SearchPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("SearchListIcon.png")).pixmap(32, 32).toImage();
}

QWidget* SearchPane::buildContentViewInCode()
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contentView"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new SearchPaneSearchOptionsView(content);
    m_topView = top;
    top->setFixedHeight(60);
    auto* matrix = new QButtonGroup(content);
    m_searchModeMatrix = matrix;
    auto* bandWidget = new QWidget(top);
    bandWidget->setGeometry(0, 0, 0, SearchPaneSearchOptionsView::BandHeight);
    auto* bandLayout = new QHBoxLayout(bandWidget);
    bandLayout->addStretch();
    // The position of a title becomes the id of its button and thus the search mode, so the order
    // must follow the numbering of the modes.
    const char* titles[] = {"_SearchPane_ModeAll", "_SearchPane_ModePersons", "_SearchPane_ModeFamilies", "_SearchPane_ModeSources"};
    for (int tag = 0; tag < 4; ++tag) {
        auto* button = new QRadioButton(text(titles[tag]), bandWidget);
        button->setObjectName(QStringLiteral("searchMode%1").arg(tag));
        matrix->addButton(button, tag);
        bandLayout->addWidget(button);
    }
    bandLayout->addStretch();
    bandWidget->setObjectName(QStringLiteral("searchModeBand"));
    // idClicked reports clicks of the user and not setChecked, so code that checks a button has to
    // call searchModeChanged itself.
    connect(matrix, &QButtonGroup::idClicked, this, [this] { searchModeChanged(); });
    layout->addWidget(top);
    auto* table = new AquaSelectionInfoTableView(content);
    table->setObjectName(QStringLiteral("listTableView"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->setSortingEnabled(true);
    m_listTableView = table;
    layout->addWidget(table, 1);
    return content;
}

void SearchPane::nibDidLoad()
{
    // A search still waiting would otherwise run while the controller it fills is being replaced.
    if (m_timerForDelayedSearch)
        m_timerForDelayedSearch->stop();
    BaseFunctionPaneController::nibDidLoad();
    auto* controller = new PreferenceSavingArrayController(this);
    m_arrayController = controller;
    using Column = PreferenceSavingArrayController::Column;
    Column label;
    label.keyPath = QStringLiteral("labels");
    label.sortable = false;
    // Runs for each cell as the table asks for it. An object without a label image gives no
    // decoration, and the empty display text keeps the cell free of words.
    label.data = [](const QVariant& object, int role) -> QVariant {
        auto* record = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(object));
        if (role == Qt::DecorationRole && record) {
            const QImage image = record->labelImage();
            return image.isNull() ? QVariant() : QVariant(image);
        }
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    Column icon;
    icon.keyPath = QStringLiteral("icon");
    icon.sortable = false;
    icon.data = [](const QVariant& object, int role) -> QVariant {
        auto* record = dynamic_cast<BaseObject*>(ManagedObject::fromVariant(object));
        if (role == Qt::DecorationRole && record) {
            const QImage image = record->objectIcon();
            return image.isNull() ? QVariant() : QVariant(image);
        }
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    };
    Column name;
    name.keyPath = QStringLiteral("objectDescription");
    name.title = text("_SearchPane_Column_Name");
    // A hit found through another name or a note says so.
    Column reason;
    reason.keyPath = QStringLiteral("matchReason");
    reason.title = text("_SearchPane_Column_FoundIn");
    reason.sortable = false;
    // Reasons are worked out when the table asks for a cell and not during the search, so a long
    // list of hits does not wait for them.
    reason.data = [this](const QVariant& object, int role) -> QVariant {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        return matchReason(ManagedObject::fromVariant(object));
    };
    // The positions are relied on elsewhere: 2 is the name column that stretches and takes the
    // current cell, and the columns of a mode start at 4.
    controller->setColumns({label, icon, name, reason});
    controller->setHeaderIcon(0, AppImages::iconNamed(QStringLiteral("LabelTableHeader.png")));
    controller->setHeaderIcon(1, AppImages::iconNamed(QStringLiteral("PersonEventTableHeader.png")));
    // Runs parallel to the controller's columns, one identifier for each in the same order.
    // removeCustomColumns pairs them by index.
    m_columnIdentifiers = {QStringLiteral("label"), QStringLiteral("icon"), QStringLiteral("objectDescription"),
                           QStringLiteral("matchReason")};
    // Panes with different follow-up panes keep separate table settings. Without a follow-up pane
    // the key is "(null)_SearchPane_ArrayControllerPreferences_V2"; a change to this text abandons
    // settings stored under the old key.
    controller->setKeyForSavingUserDefaults(
        QStringLiteral("%1_%2_ArrayControllerPreferences_V2")
            .arg(functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("followUpPaneClassName")).toString().isEmpty()
                     ? QStringLiteral("(null)")
                     : functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("followUpPaneClassName")).toString(),
                 QStringLiteral("SearchPane")));
    // Only a default: a sort order already there once the key is set is left alone.
    if (controller->sortDescriptors().isEmpty())
        controller->setSortDescriptors({SortDescriptor(QStringLiteral("objectDescription"), true,
                                                       SortDescriptor::Selector::LocalizedCaseInsensitiveCompare)});
    controller->setContent({});
    if (m_listTableView) {
        m_listTableView->setModel(controller);
        // Must follow setModel, which gives the view a new selection model of its own. The table
        // and the controller would then have different selections.
        m_listTableView->setSelectionModel(controller->selectionModel());
        m_listTableView->setDoubleAction([this] { edit(true); });
        m_listTableView->installEventFilter(this);
        m_listTableView->horizontalHeader()->resizeSection(0, 22);
        m_listTableView->horizontalHeader()->resizeSection(1, 22);
        m_listTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        m_listTableView->horizontalHeader()->resizeSection(3, 240);
    }
    // Inserted, deleted or invalidated objects make the cached lists outdated. Mere changes do
    // not, since the lists hold the objects themselves and a predicate reads their values when it
    // is evaluated. The search is not run again here.
    if (ManagedObjectContext* context = managedObjectContext())
        m_contextObserver = NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContext::ObjectsDidChangeNotification, context, [this](const Notification& n) {
                if (!n.userInfo.value(ManagedObjectContext::InsertedObjectsKey).toList().isEmpty()
                    || !n.userInfo.value(ManagedObjectContext::DeletedObjectsKey).toList().isEmpty()
                    || n.userInfo.value(ManagedObjectContext::InvalidatedAllObjectsKey).toBool())
                    dropCachedObjects();
            });
    // Checking the button does not send idClicked, so the rows are not built by this.
    if (m_searchModeMatrix)
        if (QAbstractButton* b = m_searchModeMatrix->button(searchMode()))
            b->setChecked(true);
    // Rows, mode columns and the first search come after this method has returned. Until then the
    // options view has no rows. With the pane as context the call is dropped if the pane is gone
    // by then.
    QTimer::singleShot(0, this, [this] { searchModeChanged(); });
}

void SearchPane::populateBottomButtonBar(ButtonBar* bar)
{
    BaseFunctionPaneController::populateBottomButtonBar(bar);
    m_editButton = EditingSupport::addBarButton(bar, QStringLiteral("EditButton.png"), QStringLiteral("_SearchPane_EditButtonToolTip"),
                                                [this] { edit(); }, true, 40);
    m_editButton->setEnabled(false);
    // The button follows the selection from here on. Without a controller there is nothing to
    // follow, and it stays disabled.
    if (m_arrayController)
        connect(m_arrayController, &PreferenceSavingArrayController::selectedObjectsChanged, m_editButton,
                [this] { m_editButton->setEnabled(m_arrayController->canRemove()); });
    auto* count = new QLabel;
    count->setObjectName(QStringLiteral("foundEntriesCountTextField"));
    count->setFixedSize(200, 18);
    m_foundEntriesCountTextField = count;
    bar->addView(count, false, false);
}

QWidget* SearchPane::firstResponderAfterNibDidLoad()
{
    // Rows appear only with the first searchModeChanged, so before that the choice is left to the
    // base class.
    if (m_topView && !m_topView->rows().isEmpty() && !m_topView->rows().constFirst()->valueFields().isEmpty())
        return m_topView->rows().constFirst()->valueFields().constFirst();
    return BaseFunctionPaneController::firstResponderAfterNibDidLoad();
}

int SearchPane::searchMode() const
{
    // A pane that has no mode stored gives 0, the first of the mode buttons.
    return valueForKey(QStringLiteral("searchMode")).toInt();
}

void SearchPane::setSearchMode(int mode)
{
    // The button must be checked first, because searchModeChanged takes the mode from it. A mode
    // without a button leaves the present one in force.
    if (m_searchModeMatrix)
        if (QAbstractButton* b = m_searchModeMatrix->button(mode))
            b->setChecked(true);
    searchModeChanged();
}

QVariant SearchPane::storedFieldValue(const QString& rowIdentifier, int index) const
{
    // The start of a birth date range is found under "Persons_BirthDateRange_0". The values belong
    // to the pane description and not to the row, so they are there again when the user returns to
    // a mode.
    return functionPaneDescription()->localFunctionPaneAttributes().value(QStringLiteral("%1_%2").arg(rowIdentifier).arg(index));
}

void SearchPane::storeFieldValue(const QVariant& value, const QString& rowIdentifier, int index)
{
    functionPaneDescription()->localFunctionPaneAttributes().insert(QStringLiteral("%1_%2").arg(rowIdentifier).arg(index), value);
}

void SearchPane::fillLabelsMenu(QComboBox* popup)
{
    popup->clear();
    popup->addItem(text("_SearchPane_NoLabel"));
    // The entry for no label has number 0 and no object; changed() and the predicates both depend
    // on that.
    popup->setItemData(0, 0, TagRole);
    popup->insertSeparator(1);
    QList<Label*> labels;
    for (ManagedObject* o : ContextLabels::allLabelsInContext(managedObjectContext()))
        if (auto* l = dynamic_cast<Label*>(o))
            labels.append(l);
    // Sorted by the rules of the user's language; labels with equal titles keep the order in which
    // they were fetched.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const Label* a, const Label* b) { return a->title().localeAwareCompare(b->title()) < 0; });
    for (int i = 0; i < labels.size(); ++i) {
        popup->addItem(labels.at(i)->title(), labels.at(i)->variant());
        // Numbers start at 1 behind the entry for no label. The separator takes a position but no
        // number, so the third label has number 3 at position 4.
        popup->setItemData(popup->count() - 1, i + 1, TagRole);
    }
    popup->setCurrentIndex(0);
}

void SearchPane::removeCustomColumns()
{
    if (!m_arrayController)
        return;
    QList<PreferenceSavingArrayController::Column> kept;
    QStringList ids;
    const QList<PreferenceSavingArrayController::Column> columns = m_arrayController->columns();
    for (int i = 0; i < columns.size(); ++i) {
        // A column without an identifier gives an empty string here and is kept.
        if (m_columnIdentifiers.value(i).startsWith(QLatin1String("CREATED")))
            continue;
        kept.append(columns.at(i));
        ids.append(m_columnIdentifiers.value(i));
    }
    m_columnIdentifiers = ids;
    m_arrayController->setColumns(kept);
}

void SearchPane::addColumnsForMode(int mode)
{
    if (!m_arrayController)
        return;
    // Appends to the columns present, so removeCustomColumns must have run before, or the columns
    // of two modes would pile up.
    QList<PreferenceSavingArrayController::Column> columns = m_arrayController->columns();
    QList<std::pair<int, int>> widths;
    for (const ColumnSpec& spec : columnsForMode(mode)) {
        PreferenceSavingArrayController::Column c;
        // The controller sorts by this key path, while the text shown comes from the data function
        // below. A column without a sort key uses its value key and cannot be sorted.
        c.keyPath = QString::fromLatin1(spec.sortKey ? spec.sortKey : spec.valueKey);
        c.title = spec.commonTable ? StringTables::localizedString(QString::fromLatin1(spec.headerKey), QStringLiteral("Common"))
                                   : text(spec.headerKey);
        c.sortable = spec.sortKey != nullptr;
        c.selector = SortDescriptor::Selector::Compare;
        const QString valueKey = QString::fromLatin1(spec.valueKey);
        // The key is captured by value, because the function is called long after the loop and its
        // spec are gone.
        c.data = [valueKey](const QVariant& object, int role) -> QVariant {
            if (role != Qt::DisplayRole)
                return {};
            const ManagedObjectPredicateAccess a;
            const QVariant v = a.valueForKey(object, valueKey);
            return v.isNull() ? QVariant(QString()) : QVariant(v.toString());
        };
        // Taken before the append, so it is the index the new column will have. For persons this
        // gives columns 4 to 7 with widths 125, 150, 125 and 150.
        widths.append({int(columns.size()), spec.width});
        columns.append(c);
        m_columnIdentifiers.append(QString::fromLatin1(spec.identifier));
    }
    m_arrayController->setColumns(columns);
    // Sizes can be set only now that the controller has the new columns, as a header section must
    // exist before it is resized.
    if (m_listTableView) {
        QHeaderView* header = m_listTableView->horizontalHeader();
        for (const auto& [column, width] : widths) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
            header->resizeSection(column, width);
        }
        header->setSectionResizeMode(2, QHeaderView::Stretch);
    }
}

QStringList SearchPane::columnIdentifiers() const
{
    return m_columnIdentifiers;
}

void SearchPane::searchModeChanged()
{
    // With no button checked the id is -1 and the stored mode is used.
    const int mode = m_searchModeMatrix && m_searchModeMatrix->checkedId() >= 0 ? m_searchModeMatrix->checkedId() : searchMode();
    // Stored before anything else, because the search at the end reads the mode from there. It is
    // kept even if there is no view to rebuild.
    setValue(mode, QStringLiteral("searchMode"));
    if (!m_topView)
        return;
    // Old rows and columns go before new ones are added. The values typed so far are not lost, as
    // each change was already stored.
    m_topView->removeRows();
    removeCustomColumns();
    bool first = true;
    for (const RowSpec& spec : rowsForMode(mode)) {
        auto* row = new SearchPaneSearchOptionsViewRow(text(spec.labelKey) + QLatin1Char(':'), QString::fromLatin1(spec.identifier),
                                                       this, first);
        first = false;
        switch (spec.kind) {
        case FieldKind::Text:
            if (QLineEdit* f = row->addTextField(); spec.placeholderKey)
                f->setPlaceholderText(text(spec.placeholderKey));
            break;
        case FieldKind::Dates:
            row->addDateField()->setPlaceholderText(text("_SearchPane_DateRangeFrom"));
            row->addDateField()->setPlaceholderText(text("_SearchPane_DateRangeTo"));
            break;
        case FieldKind::Label: {
            QComboBox* popup = row->addPopupButton();
            // Filled before addRow, which restores the stored choice and needs the entries for
            // that. Neither step starts a search, as activated is sent for a user's choice alone.
            fillLabelsMenu(popup);
            connect(popup, &QComboBox::activated, row, [row] { row->changed(); });
            break;
        }
        }
        m_topView->addRow(row);
    }
    addColumnsForMode(mode);
    buildKeyViewChain();
    resizeTopViewToHeight(m_topView->requiredHeight() + 8);
    // Runs at once with the restored values; the delay is meant for typing.
    delayedValuesDidChange();
}

void SearchPane::buildKeyViewChain()
{
    if (!m_topView)
        return;
    QList<QWidget*> fields;
    for (SearchPaneSearchOptionsViewRow* row : m_topView->rows())
        fields += row->valueFields();
    // Links each field to the next across the rows. This has to come after addRow, since a tab
    // order can be set only between widgets of the same window.
    for (int i = 0; i + 1 < fields.size(); ++i)
        QWidget::setTabOrder(fields.at(i), fields.at(i + 1));
    // From the last criterion Tab goes on to the hits, not out to the window's toolbar.
    if (!fields.isEmpty() && m_listTableView)
        QWidget::setTabOrder(fields.constLast(), m_listTableView);
    // Lets eventFilter see the arrow key in line fields. Popups are left out, because there the
    // arrow changes the choice.
    for (QWidget* field : std::as_const(fields))
        if (qobject_cast<QLineEdit*>(field))
            field->installEventFilter(this);
    // A hidden pane must not take the focus from the widget the user is working in.
    if (!fields.isEmpty() && m_topView->isVisible())
        fields.constFirst()->setFocus();
}

bool SearchPane::eventFilter(QObject* watched, QEvent* event)
{
    // Down in a criterion field goes to the hits, as in a search field with a list below it.
    if (event->type() == QEvent::KeyPress && m_listTableView && qobject_cast<QLineEdit*>(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            focusHits();
            // The key ends here and the field does not see it. With Ctrl, Alt or Shift held it
            // goes on as usual.
            return true;
        }
    }
    // Reached by Tab, the list starts on its first hit, so Return opens what the user sees first.
    if (event->type() == QEvent::FocusIn && watched == m_listTableView && m_arrayController) {
        // A click into the list brings its own selection, and an existing selection is kept, so
        // only an empty one reached by the keyboard is changed.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && m_arrayController->rowCount() > 0
            && m_arrayController->selectionIndexes().isEmpty()) {
            m_arrayController->setSelectionIndexes({0});
            // The selected row and the current cell are separate things. Keys move from the
            // current cell, so it is set to the name column of the same row.
            m_listTableView->setCurrentIndex(m_arrayController->index(0, 2));
        }
    }
    // The focus event is passed on even after the selection was set, so the table still handles
    // it.
    return BaseFunctionPaneController::eventFilter(watched, event);
}

void SearchPane::focusHits()
{
    if (!m_listTableView || !m_arrayController)
        return;
    // A pending search runs first, so the list shows what was just typed.
    if (m_timerForDelayedSearch && m_timerForDelayedSearch->isActive()) {
        m_timerForDelayedSearch->stop();
        delayedValuesDidChange();
    }
    // The Tab reason lets eventFilter select the first hit. The test below does the same for a
    // list that already had the focus and gets no such event.
    m_listTableView->setFocus(Qt::TabFocusReason);
    if (m_arrayController->rowCount() > 0 && m_arrayController->selectionIndexes().isEmpty()) {
        m_arrayController->setSelectionIndexes({0});
        m_listTableView->setCurrentIndex(m_arrayController->index(0, 2));
    }
}

void SearchPane::resizeTopViewToHeight(int height)
{
    // An animation stopped before its end does not send finished, so it would not be deleted by
    // its own handler.
    if (m_topBarAnimation) {
        m_topBarAnimation->stop();
        m_topBarAnimation->deleteLater();
    }
    if (!m_topView)
        return;
    // Nothing would be seen of a movement, so a hidden view gets its final height directly.
    if (!m_topView->isVisible()) {
        m_topView->setFixedHeight(height);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    m_topBarAnimation = animation;
    animation->setDuration(300);
    // Starts at the present height, so a quick second change of mode goes on from where the
    // stopped movement left the view.
    animation->setStartValue(m_topView->height());
    animation->setEndValue(height);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (m_topView)
            m_topView->setFixedHeight(v.toInt());
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation, height] {
        if (m_topView)
            m_topView->setFixedHeight(height);
        animation->deleteLater();
    });
    animation->start();
}

void SearchPane::valuesDidChange()
{
    if (!m_timerForDelayedSearch) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(100);
        connect(timer, &QTimer::timeout, this, [this] { delayedValuesDidChange(); });
        m_timerForDelayedSearch = timer;
    }
    // Starting a running timer begins its 100 ms anew. Keys typed at 0, 60 and 120 ms thus lead to
    // one search at 220 ms.
    m_timerForDelayedSearch->start();
}

QString SearchPane::buildSearchComponentsString(const QString& key, const QString& text, QVariantList& arguments)
{
    QString result;
    // "Anna Berg" with the key fullName gives "(fullName CONTAINS[cd] %@ AND fullName CONTAINS[cd]
    // %@)" and appends Anna and Berg. Repeated blanks make no empty words. Text without a word
    // gives an empty string, not "()", which callers can test for.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        result += result.size() <= 1 ? QStringLiteral("(") : QStringLiteral(" AND ");
        result += key + QStringLiteral(" CONTAINS[cd] %@");
        arguments.append(word);
    }
    if (!result.isEmpty())
        result += QLatin1Char(')');
    return result;
}

// Depends on its arguments alone. A pair with a null predicate means that nothing was asked of
// that entity, and an unknown mode gives no pairs.
QList<std::pair<QString, PredicatePtr>> SearchPane::predicatesForMode(int mode, const QVariantMap& v)
{
    const QString person = QStringLiteral("Person");
    const QString family = QStringLiteral("Family");
    const QString source = QStringLiteral("Source");
    switch (mode) {
    case All: {
        const QString t = filledText(v, "All_Text", 0);
        const QDateTime from = filledDate(v, "All_DateRange", 0);
        const QDateTime to = filledDate(v, "All_DateRange", 1);
        const QVariant label = filledLabel(v, "All_Label");
        // One set of clauses per entity, since the same criterion needs different keys in each.
        // The hits later come in the order persons, families, sources.
        Clauses p, f, s;
        if (!t.isEmpty()) {
            personNameClause(p, t);
            familyNameClause(f, t, true);
            sourceTitleClause(s, t);
        }
        // For persons the general date range means the birth date; death dates play no part in
        // this mode.
        dateClauses(p, "cached_birthDateAsDate", from, to);
        // Both partners' birth dates must lie in the range.
        if (from.isValid())
            f.add(QStringLiteral("man.cached_birthDateAsDate >= %@ AND woman.cached_birthDateAsDate >= %@"), {from, from});
        if (to.isValid())
            f.add(QStringLiteral("man.cached_birthDateAsDate <= %@ AND woman.cached_birthDateAsDate <= %@"), {to, to});
        dateClauses(s, "dateAsDate", from, to);
        labelClause(p, label);
        labelClause(f, label);
        labelClause(s, label);
        return {{person, p.predicate()}, {family, f.predicate()}, {source, s.predicate()}};
    }
    case Persons: {
        // Filled criteria are joined by AND. The name "Berg" with a start date finds persons who
        // meet both, while an empty row sets no condition.
        Clauses p;
        if (const QString t = filledText(v, "Persons_Name", 0); !t.isEmpty())
            personNameClause(p, t);
        dateClauses(p, "cached_birthDateAsDate", filledDate(v, "Persons_BirthDateRange", 0), filledDate(v, "Persons_BirthDateRange", 1));
        wordClause(p, "birthPlace", filledText(v, "Persons_BirthPlace", 0));
        dateClauses(p, "cached_deathDateAsDate", filledDate(v, "Persons_DeathDateRange", 0), filledDate(v, "Persons_DeathDateRange", 1));
        wordClause(p, "deathPlace", filledText(v, "Persons_DeathPlace", 0));
        labelClause(p, filledLabel(v, "Persons_Label"));
        return {{person, p.predicate()}};
    }
    case Families: {
        Clauses f;
        if (const QString t = filledText(v, "Families_Name", 0); !t.isEmpty())
            familyNameClause(f, t, false);
        // Here the range applies to the marriage date, unlike the mode for everything, where it
        // applies to the partners' birth dates.
        dateClauses(f, "marriageDateAsDate", filledDate(v, "Families_MarriageDateRange", 0), filledDate(v, "Families_MarriageDateRange", 1));
        wordClause(f, "marriagePlace", filledText(v, "Families_MarriagePlace", 0));
        labelClause(f, filledLabel(v, "Families_Label"));
        return {{family, f.predicate()}};
    }
    case Sources: {
        Clauses s;
        if (const QString t = filledText(v, "Sources_Title", 0); !t.isEmpty())
            sourceTitleClause(s, t);
        wordClause(s, "referenceNumber", filledText(v, "Sources_ReferenceNumber", 0));
        wordClause(s, "place", filledText(v, "Sources_Place", 0));
        wordClause(s, "author", filledText(v, "Sources_Author", 0));
        dateClauses(s, "dateAsDate", filledDate(v, "Sources_DateRange", 0), filledDate(v, "Sources_DateRange", 1));
        labelClause(s, filledLabel(v, "Sources_Label"));
        return {{source, s.predicate()}};
    }
    default:
        return {};
    }
}

void SearchPane::dropCachedObjects()
{
    // The next search fetches each entity afresh.
    m_objectsByEntity.clear();
}

QList<ManagedObject*> SearchPane::objectsOfType(const QString& entityName, const PredicatePtr& predicate)
{
    // Leaves before any fetch, so an entity without criteria costs nothing.
    if (!predicate || !managedObjectContext())
        return {};
    auto it = m_objectsByEntity.find(entityName);
    // The first search for an entity fetches all its objects without a filter; later searches
    // reuse that list until dropCachedObjects. A failed fetch counts as an empty list.
    if (it == m_objectsByEntity.end()) {
        FetchRequest request(entityName);
        Error error;
        QList<ManagedObject*> all = managedObjectContext()->executeFetchRequest(request, &error);
        it = m_objectsByEntity.insert(entityName, error.isNull() ? all : QList<ManagedObject*>());
    }
    const ManagedObjectPredicateAccess access;
    // The cached list may still hold an object that has since been marked as deleted, so that is
    // tested before the predicate.
    QList<ManagedObject*> hits;
    for (ManagedObject* o : std::as_const(*it))
        if (!o->isDeleted() && predicate->evaluateWithObject(o->variant(), access))
            hits.append(o);
    return hits;
}

void SearchPane::delayedValuesDidChange()
{
    // searchModeChanged and focusHits call this directly. A timer still running would repeat the
    // same search a moment later.
    if (m_timerForDelayedSearch)
        m_timerForDelayedSearch->stop();
    if (!m_topView || !m_arrayController)
        return;
    const int mode = searchMode();
    const QVariantMap values = m_topView->allValues();
    // Indexed by the search mode, so the order must match the modes. It names the row in each mode
    // whose text matchReason explains.
    static const char* const nameRows[] = {"All_Text", "Persons_Name", "Families_Name", "Sources_Title"};
    m_searchedText = mode >= 0 && mode < 4 ? filledText(values, nameRows[mode], 0) : QString();
    // The text and the emptied reasons must be in place before setContent, because the table may
    // ask for the reasons of the new rows as soon as they arrive.
    m_reasons.clear();
    QVariantList hits;
    for (const auto& [entity, predicate] : predicatesForMode(mode, values))
        for (ManagedObject* o : objectsOfType(entity, predicate))
            hits.append(o->variant());
    m_arrayController->setContent(hits);
    if (m_foundEntriesCountTextField)
        m_foundEntriesCountTextField->setText(Format::stringWithFormat(text("_SearchPane_CountString"), QVariantList{int(hits.size())}));
}

namespace {

bool matches(const QVariant& object, const QString& format, const QVariantList& arguments)
{
    // Tests one object without a fetch; a format that cannot be parsed counts as no match.
    Error error;
    const PredicatePtr predicate = Predicate::predicateWithFormat(format, arguments, &error);
    return predicate && predicate->evaluateWithObject(object, ManagedObjectPredicateAccess());
}

// The first of the keys that holds every word of the text (empty: none).
QString keyMatchingWords(const QVariant& object, const QStringList& keys, const QString& t)
{
    // The order of the keys decides between several matches: if both partners of a family hold the
    // words, the man is reported.
    for (const QString& key : keys) {
        QVariantList arguments;
        const QString format = SearchPane::buildSearchComponentsString(key, t, arguments);
        if (!format.isEmpty() && matches(object, format, arguments))
            return key;
    }
    return {};
}

// A line of the note around the found text.
QString excerpt(const QString& note, const QString& t)
{
    // Line breaks and repeated blanks become single blanks, so the excerpt fits on one line.
    QString flat = note.simplified();
    // The text may not occur in one piece, for instance when its words were found in another
    // order. The result is then -1 and the excerpt starts at the beginning.
    const qsizetype at = qMax<qsizetype>(0, flat.indexOf(t.trimmed(), 0, Qt::CaseInsensitive));
    // Shows up to 30 characters before the match and 90 in all. A match at 100 gives characters 70
    // to 159, with an ellipsis in front and another behind if the note has more than 160.
    const qsizetype from = qMax<qsizetype>(0, at - 30);
    QString part = flat.mid(from, 90);
    if (from > 0)
        part.prepend(QChar(0x2026));
    if (from + 90 < flat.size())
        part.append(QChar(0x2026));
    return part;
}

} // namespace

QString SearchPane::matchReason(ManagedObject* object) const
{
    // A search by date or label alone has no text to explain, so the column stays empty.
    if (!object || m_searchedText.isEmpty())
        return {};
    // Kept per object until the next search, since the table asks for the same cell again and
    // again.
    if (auto found = m_reasons.constFind(object); found != m_reasons.constEnd())
        return *found;
    const QVariant variant = object->variant();
    const QString entity = object->entity() ? object->entity()->name() : QString();
    QString reason;
    // The keys repeat those of the name clauses for each entity. If a clause gains a key, it is
    // needed here too, or its hits would get no reason.
    QStringList nameKeys;
    if (entity == QLatin1String("Person"))
        nameKeys = {QStringLiteral("fullName")};
    else if (entity == QLatin1String("Family"))
        nameKeys = {QStringLiteral("man.fullName"), QStringLiteral("woman.fullName"), QStringLiteral("stringWithAllChildNames")};
    else if (entity == QLatin1String("Source"))
        nameKeys = {QStringLiteral("title")};
    const QString t = m_searchedText;
    const ManagedObjectPredicateAccess access;
    // Empty if no name holds all the words. A key with a dot leads to a partner: "woman.fullName"
    // is cut to "woman", that object is read, and its full name appears in the reason.
    const QString nameKey = nameKeys.isEmpty() ? QString() : keyMatchingWords(variant, nameKeys, t);
    // A hit by its name says so too: an empty column reads as a fault.
    if (nameKey == QLatin1String("fullName"))
        reason = text("_SearchPane_FoundInName");
    else if (nameKey == QLatin1String("title"))
        reason = text("_SearchPane_FoundInTitle");
    else if (nameKey == QLatin1String("stringWithAllChildNames"))
        reason = text("_SearchPane_FoundInChildren").arg(excerpt(access.valueForKey(variant, nameKey).toString(), t));
    else if (!nameKey.isEmpty())
        reason = text("_SearchPane_FoundInPartner")
                     .arg(access.valueForKey(access.valueForKey(variant, nameKey.section(QLatin1Char('.'), 0, 0)),
                                             QStringLiteral("fullName"))
                              .toString());
    // The name did not match, so the hit comes from another name or a note. Both are tested with
    // the whole text, just as the search did it, and another name takes precedence over a note.
    if (!nameKeys.isEmpty() && nameKey.isEmpty()) {
        if (entity == QLatin1String("Person"))
            for (const QVariant& other : access.valueForKey(variant, QStringLiteral("additionalNames")).toList())
                if (matches(other, QStringLiteral("fullAdditionalName CONTAINS[cd] %@"), {t})) {
                    reason = text("_SearchPane_FoundInOtherName")
                                 .arg(access.valueForKey(other, QStringLiteral("fullAdditionalName")).toString());
                    break;
                }
        // Families and sources come straight here, as they have no other names to test. The first
        // matching note is the one shown.
        if (reason.isEmpty())
            for (const QVariant& note : access.valueForKey(variant, QStringLiteral("notes")).toList())
                if (matches(note, QStringLiteral("text CONTAINS[cd] %@"), {t})) {
                    reason = text("_SearchPane_FoundInNote").arg(excerpt(access.valueForKey(note, QStringLiteral("text")).toString(), t));
                    break;
                }
    }
    // An empty reason is kept as well, so the tests are not repeated for it.
    m_reasons.insert(object, reason);
    return reason;
}

void SearchPane::edit(bool fromTable)
{
    if (!m_arrayController)
        return;
    const QVariantList selected = m_arrayController->selectedObjects();
    // With several hits selected nothing opens, although the button may be enabled.
    if (selected.size() != 1)
        return;
    (void)fromTable; // the table sends only double clicks on a row
    EditingSupport::appendEditPaneForObject(pathPaneContainerController(), ManagedObject::fromVariant(selected.constFirst()));
}
