/*
 * Lets the user edit custom history events in a table and stores them as tab-separated text.
 * m_rows is the only copy of the data in memory: update() fills it from the file, the nested model
 * shows it, and setValue(), add() and remove() change it and set m_changed. Saving, leaving the
 * pane and destroying it all end in writeRows(), which writes only after update() has run and
 * something has changed. A successful write then has the shared history database rebuilt.
 */
#include "editing/PreferencePaneHistory.h"

#include "editing/EditingSupport.h"
#include "panes/AquaSelectionTableView.h"

#include "foundation/AtomicFileWriter.h"
#include "model/HistoryDatabase.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// The order is the column order of the table. The view setup and add() address the title as column
// 2, so they have to follow if the order changes. The names also form part of the header text
// keys.
const QStringList Keys{QStringLiteral("startDate"), QStringLiteral("endDate"), QStringLiteral("title"), QStringLiteral("link")};

} // namespace

// Holds no rows itself but reads those of the pane. The using declarations make the protected
// begin and end calls public, because the pane changes m_rows itself and has to announce each
// insertion and removal.
class PreferencePaneHistory::Model : public QAbstractTableModel
{
public:
    explicit Model(PreferencePaneHistory* pane) : QAbstractTableModel(pane), m_pane(pane) {}
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveRows;

    // The table is flat, so a valid parent, which is a cell, has no rows below it.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_pane->m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(Keys.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        // A key absent from the map gives an invalid value, which shows as a blank cell. That is
        // the case for the dates and link of a newly added row.
        return m_pane->m_rows.at(index.row()).toMap().value(Keys.at(index.column()));
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (!index.isValid() || role != Qt::EditRole)
            return false;
        // setValue() cleans the text, sets the change flag and emits dataChanged through
        // rowChanged(), so nothing more is emitted here.
        m_pane->setValue(index.row(), Keys.at(index.column()), value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= Keys.size())
            return QAbstractTableModel::headerData(section, orientation, role);
        // Column 2, for example, looks up "_PreferencePaneHistory_titleColumn".
        return EditingSupport::appString(QStringLiteral("_PreferencePaneHistory_%1Column").arg(Keys.at(section)));
    }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    void rowChanged(int row)
    {
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    }

private:
    PreferencePaneHistory* m_pane;
};

PreferencePaneHistory::PreferencePaneHistory() : m_model(new Model(this)) {}

PreferencePaneHistory::~PreferencePaneHistory()
{
    // The window is going: a failure can only be logged now.
    writeRows(false);
}

QAbstractTableModel* PreferencePaneHistory::model() const
{
    return m_model;
}

QString PreferencePaneHistory::filePath()
{
    return HistoryDatabase::expandedPath(HistoryDatabase::pathForCustomEventsCSVFile());
}

void PreferencePaneHistory::loadNib()
{
    VanPreferencePane::loadNib();
    // With content already in place, building it again would create a second set of widgets and
    // connections.
    if (contentView())
        return;
    auto* content = new QWidget;
    content->resize(600, 400);
    auto* layout = new QVBoxLayout(content);
    m_tableView = new AquaSelectionInfoTableView(content);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->verticalHeader()->hide();
    // The title column takes the width that the others leave over.
    m_tableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                 | QAbstractItemView::AnyKeyPressed);
    m_tableView->resizeColumnsToContents();
    layout->addWidget(m_tableView, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(EditingSupport::appString(QStringLiteral("_PreferencePaneHistory_AddButton")), content);
    add->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new QPushButton(EditingSupport::appString(QStringLiteral("_PreferencePaneHistory_RemoveButton")), content);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    auto* save = new QPushButton(EditingSupport::appString(QStringLiteral("_PreferencePaneHistory_SaveButton")), content);
    save->setObjectName(QStringLiteral("saveButton"));
    connect(add, &QPushButton::clicked, this, &PreferencePaneHistory::add);
    connect(m_removeButton, &QPushButton::clicked, this, &PreferencePaneHistory::remove);
    connect(save, &QPushButton::clicked, this, &PreferencePaneHistory::save);
    buttons->addWidget(add);
    buttons->addWidget(m_removeButton);
    buttons->addStretch(1);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    setContentView(content);
}

QVariantList PreferencePaneHistory::rowsFromText(const QString& text)
{
    QVariantList rows;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Exactly five fields make an event. The empty piece after the file's last line break has
        // one field and is dropped here too.
        if (fields.size() != 5)
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("startDate"), fields.at(0));
        row.insert(QStringLiteral("endDate"), fields.at(1));
        row.insert(QStringLiteral("title"), fields.at(2));
        // Field 3 is the category. It isn't kept, since textFromRows() writes the same category
        // name for each row.
        row.insert(QStringLiteral("link"), fields.at(4));
        rows << row;
    }
    return rows;
}

QByteArray PreferencePaneHistory::textFromRows(const QVariantList& rows)
{
    QString text;
    for (const QVariant& value : rows) {
        const QVariantMap row = value.toMap();
        // A missing value becomes an empty string, so every row still gives four tabs and five
        // fields, which is what rowsFromText() accepts.
        text += cleanedField(row.value(QStringLiteral("startDate")).toString()) + QLatin1Char('\t')
                + cleanedField(row.value(QStringLiteral("endDate")).toString()) + QLatin1Char('\t')
                + cleanedField(row.value(QStringLiteral("title")).toString()) + QLatin1Char('\t')
                + HistoryDatabase::CustomCategoryName + QLatin1Char('\t')
                + cleanedField(row.value(QStringLiteral("link")).toString()) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QString PreferencePaneHistory::cleanedField(const QString& value)
{
    // A tab or line break would split the line and lose the event at the next reading.
    QString cleaned = value;
    // Each character is replaced one for one, so the length stays the same: a carriage return
    // followed by a line feed becomes two blanks.
    for (QChar& c : cleaned)
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028)
            || c == QChar(0x2029))
            c = QLatin1Char(' ');
    return cleaned;
}

void PreferencePaneHistory::update()
{
    // Filled only on success. A file that can't be opened leaves it empty, and the pane then shows
    // an empty list.
    QVariantList rows;
    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray data = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The conversion to QString is what runs the decoder, so hasError() has a meaningful
        // answer only after this line.
        const QString text = decoder.decode(data);
        // Not UTF-8: the list stays empty (and the file is kept until the user changes something).
        if (!decoder.hasError())
            rows = rowsFromText(text);
    }
    m_rows = rows;
    // Set even when no file could be read, so that the first events entered into an empty list can
    // be written.
    m_loaded = true;
    // The rows now mirror what was read, and edits not yet saved have been replaced. Whoever wants
    // to keep them has to save before calling update().
    m_changed = false;
    m_model->reset();
}

QVariantList PreferencePaneHistory::rows() const
{
    return m_rows;
}

void PreferencePaneHistory::setValue(int row, const QString& key, const QString& value)
{
    if (row < 0 || row >= m_rows.size() || !Keys.contains(key))
        return;
    QVariantMap map = m_rows.at(row).toMap();
    const QString cleaned = cleanedField(value);
    // Unchanged text must not set m_changed, or merely opening and closing an editor would cause a
    // write. The contains() test tells a missing key from an empty value, as both read as an empty
    // string.
    if (map.value(key).toString() == cleaned && map.contains(key))
        return;
    map.insert(key, cleaned);
    m_rows[row] = map;
    m_changed = true;
    m_model->rowChanged(row);
}

void PreferencePaneHistory::add()
{
    QVariantMap row;
    // Only the title is set. The other fields stay absent until edited and are written as empty
    // ones.
    row.insert(QStringLiteral("title"), EditingSupport::commonString(QStringLiteral("_Common_UnnamedTitle")));
    const int at = int(m_rows.size());
    // Qt requires the announcement before the data changes. The new row goes to the end, so its
    // index is the old size.
    m_model->beginInsertRows({}, at, at);
    m_rows << row;
    m_model->endInsertRows();
    m_changed = true;
    if (m_tableView) {
        m_tableView->selectRow(at);
        m_tableView->scrollTo(m_model->index(at, 2));
    }
}

void PreferencePaneHistory::remove()
{
    if (!m_tableView || !m_tableView->selectionModel())
        return;
    QList<int> selected;
    for (const QModelIndex& index : m_tableView->selectionModel()->selectedRows())
        selected << index.row();
    // Removed from the bottom up, so that the remaining indexes stay right. With rows 1 and 3
    // selected, 3 goes first and 1 is still row 1; the other way round, row 3 would have moved to
    // 2.
    std::sort(selected.begin(), selected.end(), std::greater<int>());
    for (int row : selected) {
        m_model->beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        m_model->endRemoveRows();
        // Set inside the loop, so that a click with nothing selected doesn't count as a change.
        m_changed = true;
    }
}

void PreferencePaneHistory::save()
{
    paneWillBeRemoved();
}

void PreferencePaneHistory::paneWillBeRemoved()
{
    writeRows(true);
}

// The open editor has to be committed before the flags are tested, because that commit reaches
// setValue() through the model and may be the very change that sets m_changed.
void PreferencePaneHistory::writeRows(bool reportFailure)
{
    // A field still being typed counts: moving the current cell commits the open editor.
    if (m_tableView && m_tableView->currentIndex().isValid())
        m_tableView->setCurrentIndex(QModelIndex());
    // Only what the user saw and changed is written: a pane never shown must not empty the file.
    if (!m_loaded || !m_changed)
        return;
    if (const std::optional<Error> error = AtomicFileWriter::writeFile(filePath(), textFromRows(m_rows))) {
        m_lastError = error->localizedDescription();
        qWarning("PreferencePaneHistory: could not write \"%s\": %s", qUtf8Printable(filePath()), qUtf8Printable(m_lastError));
        if (reportFailure)
            EditingSupport::inform(contentView(), EditingSupport::appString(QStringLiteral("_PreferencePaneHistory_WriteFailedMessage")),
                                   m_lastError);
        // m_changed stays true after a failure, so the next save or the closing of the pane tries
        // again.
        return;
    }
    m_lastError.clear();
    m_changed = false;
    // Comes after the write, so that the rebuild finds the new file. Without a shared database,
    // the saved file is all there is to do.
    if (HistoryDatabase* db = HistoryDatabase::sharedHistoryDatabase())
        db->collectFilesAndRebuildDatabase(false);
}
