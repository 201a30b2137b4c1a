/*
 * Implements four maintenance sheets over a database: re-rendering event dates in one format,
 * removing empty records, swapping partners entered in the wrong roles, and changing the case of
 * name parts. Each sheet has a registered builder that creates its widgets under object names, and
 * nibDidLoad later finds them by those names and connects the buttons. The finding and changing is
 * done by functions that take the context as a parameter, while the sheet methods run them through
 * withProgress, keep the result in members and show it. The empty-entries and partner sheets
 * search as soon as they open and act on that stored list when confirmed; the other two start work
 * from a button. Each changing function wraps its edits in an UndoGroup and calls
 * processPendingChanges before the group closes.
 */
#include "DatabaseMaintenanceDialogs.h"

#include "panes/DateCheckTextField.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/NibCache.h"
#include "shell/ProgressWindow.h"

#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "model/DateParser.h"
#include "model/Event.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/EntityDescription.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/ManagedObjectModel.h"
#include "objectstore/UndoManager.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Looks keys up in the Localizable table, where this code's own sheet texts are found; words
// shared with other windows go through commonText.
QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

// Lets string literals be passed directly. Keys are read as Latin-1, so they must stay within that
// range; keys put together at run time use the QString overload.
QString text(const char* key)
{
    return text(QString::fromLatin1(key));
}

// Button titles such as Close and Cancel come from the Common table, not from Localizable; a key
// looked up in the wrong one of the two tables would miss its text.
QString commonText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Common"));
}

// Answers the records of one entity, narrowed by the predicate when it isn't empty. A null context
// and a failed fetch both give an empty list, so callers need no error path, but they can't tell a
// failure from a search without matches.
QList<ManagedObject*> fetchAll(ManagedObjectContext* context, const QString& entity, const QString& predicate = {})
{
    if (!context)
        return {};
    FetchRequest request(entity);
    if (!predicate.isEmpty())
        request.setPredicate(Predicate::predicateWithFormat(predicate));
    Error error;
    QList<ManagedObject*> found = context->executeFetchRequest(request, &error);
    return error.isNull() ? found : QList<ManagedObject*>();
}

// One undo step for a tool's whole change.
class UndoGroup
{
public:
    // Accepts a null context, and a context without an undo manager; the group then does nothing,
    // and the tool's changes are made without a grouped undo step.
    explicit UndoGroup(ManagedObjectContext* context) : m_undo(context ? context->undoManager() : nullptr)
    {
        if (m_undo)
            m_undo->beginUndoGrouping();
    }
    // Ends the group on every way out of the scope, early returns included. Since locals are
    // destroyed last, whatever the function does before returning, such as processPendingChanges,
    // still falls inside the group.
    ~UndoGroup()
    {
        if (m_undo)
            m_undo->endUndoGrouping();
    }
    // A copy would end the same group a second time in its destructor and upset the nesting of the
    // undo manager.
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    // Not owned. It is null when there is nothing to group, and otherwise must outlive this
    // object, because the destructor still calls it.
    UndoManager* m_undo;
};

// A form of a dialog: the content with its widgets and a bottom bar with the buttons, by object name.
QList<QObject*> form(QWidget* content, const QList<std::pair<const char*, QString>>& buttons)
{
    // The names set here and on the buttons are the link to the dialogs: a widget renamed on one
    // side only is no longer found by outlet().
    content->setObjectName(QStringLiteral("contentView"));
    // Created without a parent, like the content widget passed in. Both are handed over in the
    // returned list, so whoever receives it has to take ownership.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomBarContentView"));
    auto* row = new QHBoxLayout(bar);
    // The stretch comes before the buttons and so pushes them to the right edge, in the order the
    // caller lists them; the last one listed stands outermost.
    row->addStretch();
    for (const auto& [name, title] : buttons) {
        auto* b = new QPushButton(title, bar);
        b->setObjectName(QString::fromLatin1(name));
        row->addWidget(b);
    }
    // A form that was never shown has no size of its own; the sheet is made from these.
    content->resize(520, 320);
    bar->resize(520, 44);
    return {content, bar};
}

// The name is needed only for labels whose text is replaced later, such as the search result;
// fixed explanations go without one.
QLabel* wrappedLabel(const QString& t, QWidget* parent, const char* name = nullptr)
{
    auto* label = new QLabel(t, parent);
    label->setWordWrap(true);
    // Plain text keeps Qt from guessing at rich text, so characters such as "<" or "&" in a
    // translation or a result show as written.
    label->setTextFormat(Qt::PlainText);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// Failed date ---------------------------------------------------------------------------------------

QString FailedDate::date() const
{
    // An entry without an event reads as an empty text, which lets the table code use it without a
    // check of its own.
    return m_object ? m_object->date() : QString();
}

// The event may have been deleted after the search put it in the list, so a late edit in the table
// is dropped instead of being written to a deleted record.
void FailedDate::setDate(const QString& date)
{
    if (m_object && !m_object->isDeleted())
        m_object->setDate(date);
}

QString FailedDate::objectDescription() const
{
    return m_object ? m_object->objectDescription() : QString();
}

// Answers a picture only while the current text can't be parsed, and a null image otherwise. It
// reads the date anew on each call, so calling it after setDate tells whether the correction
// worked.
QImage FailedDate::warningSign() const
{
    if (!m_object || DateParser::dateFromString(date()).isValid())
        return {};
    return AppImages::iconNamed(QStringLiteral("AlertIcon.png")).pixmap(16, 16).toImage();
}

// Base ------------------------------------------------------------------------------------------------

void DatabaseMaintenanceBaseDialog::withProgress(const QString& headlineKey,
                                                 const std::function<void(ProgressWindowProtocol*)>& work)
{
    // Without a visible sheet there is no window to open the progress on, so the work runs
    // directly and gets a null pointer. Every work function passed here must therefore accept
    // null.
    if (!sheet() || !sheet()->isVisible()) {
        work(nullptr);
        return;
    }
    // The window lives on the stack and the work runs to its end before this method returns. That
    // is why callers may capture their locals by reference in the work function.
    ProgressWindow progress(sheet());
    progress.setHeadlineTextString(text(headlineKey));
    progress.setProgress(-1);
    progress.open();
    work(&progress);
    progress.close();
}

// Date formats ----------------------------------------------------------------------------------------

DatabaseMaintenanceDateFormats::DatabaseMaintenanceDateFormats(ManagedObjectContext* context)
    : DatabaseMaintenanceBaseDialog(context)
{
    // Called from this constructor, not left to the base one: while a base constructor runs,
    // virtual calls don't yet reach the overrides of this class.
    initSheet();
}

QString DatabaseMaintenanceDateFormats::titleForHeader() const
{
    return text("_DatabaseMaintenanceDateFormats_HeaderTitle");
}

// Registers a builder that creates the widgets but connects nothing. It captures no dialog and
// ignores its argument, so the wiring has to wait for nibDidLoad, where the dialog exists.
void DatabaseMaintenanceDateFormats::registerNib()
{
    NibCache::registerNib(QStringLiteral("DatabaseMaintenanceDateFormats"), [](QObject*) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceDateFormats_FindInformative"), content));
        auto* find = new QPushButton(text("_DatabaseMaintenanceDateFormats_FindButton"), content);
        find->setObjectName(QStringLiteral("searchNotInterpretedDatesButton"));
        layout->addWidget(find, 0, Qt::AlignLeft);
        layout->addSpacing(16);
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceDateFormats_AdjustInformative"), content));
        auto* popup = new QComboBox(content);
        popup->setObjectName(QStringLiteral("newDateFormatPopup"));
        layout->addWidget(popup);
        auto* adjust = new QPushButton(text("_DatabaseMaintenanceDateFormats_AdjustButton"), content);
        adjust->setObjectName(QStringLiteral("adjustDateFormatButton"));
        layout->addWidget(adjust, 0, Qt::AlignLeft);
        layout->addStretch();
        return form(content, {{"closeButton", commonText("_Common_CloseButton")}});
    });
}

QComboBox* DatabaseMaintenanceDateFormats::newDateFormatPopup() const
{
    return outlet<QComboBox>(QStringLiteral("newDateFormatPopup"));
}

// Keeps only formats that name day, month and year, since adjustDates renders complete dates. The
// test is case-sensitive: "dd.MM.yyyy" passes, while "MM/yyyy" has no "d" and is left out.
QStringList DatabaseMaintenanceDateFormats::possibleDateFormats()
{
    QStringList formats;
    for (const QVariant& entry : DateParser::dateFormats()) {
        const QString format = entry.toMap().value(QStringLiteral("formatString")).toString();
        if (format.contains(QLatin1Char('d')) && format.contains(QLatin1Char('M')) && format.contains(QLatin1Char('y')))
            formats.append(format);
    }
    return formats;
}

// Builds the list of formats first, then the popup from it, since each popup entry stores its
// position in m_possibleFormats. Changing the list afterwards without refilling the popup would
// make the entries point at other formats.
void DatabaseMaintenanceDateFormats::nibDidLoad()
{
    m_possibleFormats = possibleDateFormats();
    // The form most dates of this database already use comes first: adjusting to it changes least.
    const QString databaseForm = DateWritingForm::formOfDatabase(context());
    // Taken out before being put in front, so the database's own form appears once, even if it was
    // further down the list. It is added even when possibleDateFormats did not offer it.
    m_possibleFormats.removeAll(databaseForm);
    m_possibleFormats.prepend(databaseForm);
    if (QComboBox* popup = newDateFormatPopup()) {
        popup->clear();
        // Noon keeps the sample on today's date even if rendering shifts the time by some hours;
        // midnight could slip to the day before.
        const QDateTime today = QDateTime(QDate::currentDate(), QTime(12, 0));
        // Each entry shows the pattern and, in brackets, today's date written in it. The index
        // stored as item data is what adjustDateFormat reads back.
        for (int i = 0; i < m_possibleFormats.size(); ++i)
            popup->addItem(::Format::stringWithFormat(QStringLiteral("%@  (%@)"),
                                                    QVariantList{m_possibleFormats.at(i),
                                                                 DateWritingForm::stringFromDate(today, m_possibleFormats.at(i))}),
                           i);
    }
    if (auto* b = outlet<QPushButton>(QStringLiteral("searchNotInterpretedDatesButton")))
        connect(b, &QPushButton::clicked, this, [this] { searchNotInterpretedDates(); });
    if (auto* b = outlet<QPushButton>(QStringLiteral("adjustDateFormatButton"))) {
        b->setEnabled(!m_possibleFormats.isEmpty());
        connect(b, &QPushButton::clicked, this, [this] { adjustDateFormat(); });
    }
    if (auto* b = outlet<QPushButton>(QStringLiteral("closeButton")))
        connect(b, &QPushButton::clicked, this, [this] { close(); });
}

// Collects events whose date text is present but not understood. Events without any date are kept
// out by the predicate, since a missing date is no failure to interpret one.
QList<FailedDate> DatabaseMaintenanceDateFormats::findFailedDates(ManagedObjectContext* context)
{
    QList<FailedDate> failed;
    for (ManagedObject* o : fetchAll(context, QStringLiteral("Event"), QStringLiteral("date != NULL")))
        if (auto* e = dynamic_cast<Event*>(o); e && !e->isDeleted() && !e->hasValidDate())
            failed.append(FailedDate(e));
    return failed;
}

// Searches anew on every click and replaces the stored list before the table is touched. With
// nothing found it only informs; otherwise the result dialog is created once and refilled on later
// searches.
void DatabaseMaintenanceDateFormats::searchNotInterpretedDates()
{
    // The work ignores its progress argument because the search is one call without steps to
    // report.
    withProgress(QStringLiteral("_DatabaseMaintenanceDateFormats_SearchingHeadline"),
                 [this](ProgressWindowProtocol*) { m_failedDates = findFailedDates(context()); });
    if (m_failedDates.isEmpty()) {
        EditingSupport::inform(sheet(), text("_DatabaseMaintenanceDateFormats_NoFailedDatesFoundHeadline"),
                               text("_DatabaseMaintenanceDateFormats_NoFailedDatesFoundInformative"),
                               {}, QMessageBox::Information);
        return;
    }
    // Built on first use and kept, so the connections below are made once. Making them on every
    // search would run the handlers several times for one edit.
    if (!m_failedDatesDialog) {
        auto* dialog = new QDialog(sheet());
        dialog->setObjectName(QStringLiteral("failedDatesDialog"));
        dialog->setWindowTitle(text("_DatabaseMaintenanceDateFormats_FailedDatesTitle"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->resize(560, 380);
        auto* layout = new QVBoxLayout(dialog);
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceDateFormats_FailedDatesInformative"), dialog));
        auto* table = new QTableWidget(dialog);
        table->setObjectName(QStringLiteral("failedDatesTable"));
        table->setTabKeyNavigation(false); // Tab leaves the table, as in every list
        table->setColumnCount(3);
        table->setHorizontalHeaderLabels({QString(), text("_DatabaseMaintenanceDateFormats_Column_Record"),
                                          text("_DatabaseMaintenanceDateFormats_Column_Date")});
        table->verticalHeader()->hide();
        table->horizontalHeader()->setStretchLastSection(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        layout->addWidget(table);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
        connect(buttons, &QDialogButtonBox::rejected, this, [this] { closeFailedDatesDialog(); });
        layout->addWidget(buttons);
        // Corrected texts go into the event at once; the sign follows.
        connect(table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
            // Only the date column is edited by the user. Setting the sign's icon further down
            // raises itemChanged again for column 0, and this test ends that second call; the row
            // test keeps the index inside m_failedDates.
            if (item->column() != 2 || item->row() >= m_failedDates.size())
                return;
            FailedDate& failed = m_failedDates[item->row()];
            // An edit that leaves the text as it was writes nothing, so the event isn't marked as
            // changed without need.
            if (failed.date() == item->text())
                return;
            failed.setDate(item->text());
            // Runs after setDate, because warningSign parses the stored text. An empty icon clears
            // the sign once the date is readable; the row itself stays in the table until the next
            // search.
            if (QTableWidgetItem* sign = m_failedDatesTable->item(item->row(), 0)) {
                const QImage image = failed.warningSign();
                sign->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
            }
        });
        m_failedDatesDialog = dialog;
        m_failedDatesTable = table;
    }
    fillFailedDatesTable();
    m_failedDatesDialog->show();
}

// Row n shows m_failedDates at n, and the itemChanged handler relies on that to find the event.
// Reordering the table or the list alone would send corrections to the wrong event.
void DatabaseMaintenanceDateFormats::fillFailedDatesTable()
{
    QTableWidget* table = m_failedDatesTable.data();
    if (!table)
        return;
    // Filling cells would otherwise raise itemChanged for each of them and run the handler meant
    // for the user's edits.
    const QSignalBlocker block(table);
    table->setRowCount(int(m_failedDates.size()));
    for (int row = 0; row < m_failedDates.size(); ++row) {
        const FailedDate& failed = m_failedDates.at(row);
        auto* sign = new QTableWidgetItem;
        // Neither selectable nor editable. The description below can be selected but not edited,
        // and the date keeps the default flags, so it is the one column that takes input.
        sign->setFlags(Qt::ItemIsEnabled);
        const QImage image = failed.warningSign();
        if (!image.isNull())
            sign->setIcon(QIcon(QPixmap::fromImage(image)));
        table->setItem(row, 0, sign);
        auto* description = new QTableWidgetItem(failed.objectDescription());
        description->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table->setItem(row, 1, description);
        table->setItem(row, 2, new QTableWidgetItem(failed.date()));
    }
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
}

// Only hides the dialog, so that the next search can reuse it together with its table and
// connections.
void DatabaseMaintenanceDateFormats::closeFailedDatesDialog()
{
    if (m_failedDatesDialog)
        m_failedDatesDialog->hide();
}

// Rewrites each complete date in the given format and sorts every remaining event into exactly one
// of four counts, so their sum is the number of events with a date that weren't deleted. A null
// context or an empty format changes nothing and answers zero counts. The progress may be null.
DatabaseMaintenanceDateFormats::Counts DatabaseMaintenanceDateFormats::adjustDates(ManagedObjectContext* context,
                                                                                 const QString& format,
                                                                                 ProgressWindowProtocol* progress)
{
    Counts counts;
    if (!context || format.isEmpty())
        return counts;
    const QList<ManagedObject*> events = fetchAll(context, QStringLiteral("Event"), QStringLiteral("date != NULL"));
    UndoGroup group(context);
    for (qsizetype i = 0; i < events.size(); ++i) {
        // Reported once per 500 events to keep the window from slowing the loop. With 1200 events
        // the steps are 0, 500 and 1000, giving about 0, 42 and 83 percent.
        if (progress && i % 500 == 0)
            progress->setProgress(float(100.0 * double(i) / double(events.size())));
        auto* event = dynamic_cast<Event*>(events.at(i));
        if (!event || event->isDeleted())
            continue;
        // The original text is kept for three uses: splitting off the prefix, comparing with the
        // new text, and the second, looser parse that tells partial dates from unreadable ones.
        const QString original = event->date();
        const QString prefix = DateParser::getPrefixFromDateString(original);
        const QDateTime full = DateParser::dateFromString(original, true);
        const QString rendered = full.isValid() ? DateWritingForm::stringFromDate(full, format) : QString();
        // A range holds a second date that one rendered date would drop; it stays as written.
        if (!rendered.isEmpty() && !DateParser::isDateRangePrefix(prefix)) {
            // The prefix isn't part of the rendered date and would be lost without this. A text
            // with prefix P whose date renders as R becomes "P R", with one blank between them.
            const QString updated = prefix.isEmpty() ? rendered : prefix + QLatin1Char(' ') + rendered;
            // Comparing first avoids writing an identical text, so a second run with the same
            // format can count dates as already in format without touching their events.
            if (updated == original) {
                ++counts.alreadyInFormat;
            } else {
                event->setDate(updated);
                ++counts.changed;
            }
        } else if (DateParser::dateFromString(original, false).isValid()) {
            ++counts.partial;
        } else {
            ++counts.unreadable;
        }
    }
    // Called while the undo group is still open, so that anything recorded at this point belongs
    // to the same undo step as the edits.
    context->processPendingChanges();
    return counts;
}

void DatabaseMaintenanceDateFormats::adjustDateFormat()
{
    QComboBox* popup = newDateFormatPopup();
    const int tag = popup ? popup->currentData().toInt() : -1;
    // Without a popup the tag is -1 and nothing happens. The upper bound guards the lookup in
    // m_possibleFormats below.
    if (tag < 0 || tag >= m_possibleFormats.size())
        return;
    const QString format = m_possibleFormats.at(tag);
    withProgress(QStringLiteral("_DatabaseMaintenanceDateFormats_AdjustingHeadline"),
                 [&](ProgressWindowProtocol* progress) { m_lastCounts = adjustDates(context(), format, progress); });
    // The counts fill the placeholders of the localized text by position, so their order here and
    // in every translation has to agree. The sheet stays open afterwards, ready for another
    // format.
    EditingSupport::inform(sheet(), text("_DatabaseMaintenanceDateFormats_AdjustDatesCompletedHeadline"),
                           ::Format::stringWithFormat(text("_DatabaseMaintenanceDateFormats_AdjustDatesCompletedInformative"),
                                                    QVariantList{m_lastCounts.changed, m_lastCounts.alreadyInFormat,
                                                                 m_lastCounts.partial, m_lastCounts.unreadable}),
                           {}, QMessageBox::Information);
}

// Empty entries ---------------------------------------------------------------------------------------

DatabaseMaintenanceEmptyEntries::DatabaseMaintenanceEmptyEntries(ManagedObjectContext* context)
    : DatabaseMaintenanceBaseDialog(context)
{
    initSheet();
}

QString DatabaseMaintenanceEmptyEntries::titleForHeader() const
{
    return text("_DatabaseMaintenanceEmptyEntries_HeaderTitle");
}

void DatabaseMaintenanceEmptyEntries::registerNib()
{
    NibCache::registerNib(QStringLiteral("DatabaseMaintenanceEmptyEntries"), [](QObject*) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        // The label starts with the searching text and the table starts hidden, because the sheet
        // is on screen before the search has run. openAsSheetModalForWindow replaces the text and
        // shows the table if there are rows.
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceEmptyEntries_Searching"), content, "informativeText"));
        auto* table = new QTableWidget(content);
        table->setObjectName(QStringLiteral("unusedEntriesTableView"));
        table->setTabKeyNavigation(false); // Tab leaves the table, as in every list
        table->setColumnCount(1);
        table->setHorizontalHeaderLabels({text("_DatabaseMaintenanceEmptyEntries_Column_Record")});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->hide();
        layout->addWidget(table);
        return form(content, {{"cancelButton", commonText("_Common_CancelButton")},
                              {"removeButton", text("_DatabaseMaintenanceEmptyEntries_RemoveButton")}});
    });
}

QPushButton* DatabaseMaintenanceEmptyEntries::removeButton() const
{
    return outlet<QPushButton>(QStringLiteral("removeButton"));
}

QLabel* DatabaseMaintenanceEmptyEntries::informativeText() const
{
    return outlet<QLabel>(QStringLiteral("informativeText"));
}

void DatabaseMaintenanceEmptyEntries::nibDidLoad()
{
    if (QPushButton* b = removeButton()) {
        // Stays disabled until the search has found something; openAsSheetModalForWindow sets the
        // final state.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this] { removeEmptyEntries(); });
    }
    if (auto* b = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(b, &QPushButton::clicked, this, [this] { close(); });
}

// Goes through the concrete entities below BaseObject and collects the records that report
// themselves empty. Without a context, a model or that entity the answer is empty. The result
// holds plain pointers that the caller doesn't own.
QList<ManagedObject*> DatabaseMaintenanceEmptyEntries::findEmptyEntries(ManagedObjectContext* context,
                                                                         ProgressWindowProtocol* progress)
{
    QList<ManagedObject*> found;
    const ManagedObjectModel* model = context ? context->managedObjectModel() : nullptr;
    const EntityDescription* base = model ? model->entityNamed(QStringLiteral("BaseObject")) : nullptr;
    if (!base)
        return found;
    const QList<const EntityDescription*> entities = base->concreteEntities(true);
    constexpr int BatchSize = 2000;
    for (qsizetype e = 0; e < entities.size(); ++e) {
        // Progress moves by entity, not by record: with four entities it reads 0, 25, 50 and 75
        // percent, however many records each one holds.
        if (progress)
            progress->setProgress(float(100.0 * double(e) / double(entities.size())));
        // Reads one entity in pages to keep each fetch small. With 4500 records the offsets are 0,
        // 2000 and 4000, and the last page of 500 ends the loop; with exactly 4000 a third, empty
        // page ends it.
        for (int offset = 0;; offset += BatchSize) {
            FetchRequest request(entities.at(e)->name());
            // Each entity of the list is fetched on its own; with subentities included, a record
            // could turn up again under its parent entity and be listed twice.
            request.setIncludesSubentities(false);
            request.setFetchOffset(offset);
            request.setFetchLimit(BatchSize);
            Error error;
            const QList<ManagedObject*> batch = context->executeFetchRequest(request, &error);
            // Ends the paging of this entity only. What was found so far is kept, and the outer
            // loop goes on with the next entity.
            if (!error.isNull())
                break;
            for (ManagedObject* o : batch)
                if (auto* record = dynamic_cast<BaseObject*>(o); record && !record->isDeleted() && record->isEmpty())
                    found.append(record);
            if (batch.size() < BatchSize)
                break;
        }
    }
    return found;
}

// Deletes the given records as one undo step. Null and already deleted entries are skipped, so a
// list gathered earlier can be passed in as it is.
void DatabaseMaintenanceEmptyEntries::removeEntries(ManagedObjectContext* context, const QList<ManagedObject*>& entries)
{
    if (!context)
        return;
    UndoGroup group(context);
    for (ManagedObject* o : entries)
        if (o && !o->isDeleted()) // deleting one may already have taken another along
            context->deleteObject(o);
    context->processPendingChanges();
}

// The base opens the sheet first, since withProgress shows its window only on a visible sheet; if
// opening fails, no search is made. The list found here is the one removeEmptyEntries deletes
// later, so what the user sees in the table is what goes.
bool DatabaseMaintenanceEmptyEntries::openAsSheetModalForWindow(QWidget* parentWindow)
{
    if (!DatabaseMaintenanceBaseDialog::openAsSheetModalForWindow(parentWindow))
        return false;
    withProgress(QStringLiteral("_DatabaseMaintenanceEmptyEntries_SearchingHeadline"),
                 [this](ProgressWindowProtocol* progress) { m_unusedEntries = findEmptyEntries(context(), progress); });
    if (auto* table = outlet<QTableWidget>(QStringLiteral("unusedEntriesTableView"))) {
        table->setRowCount(int(m_unusedEntries.size()));
        for (int row = 0; row < m_unusedEntries.size(); ++row) {
            auto* record = dynamic_cast<BaseObject*>(m_unusedEntries.at(row));
            auto* item = new QTableWidgetItem(record ? record->objectDescription() : QString());
            // A record without a picture gets no icon, only its description. A row is made for
            // each entry, so the table length matches the number given in the text.
            if (record && !record->objectIcon().isNull())
                item->setIcon(QIcon(QPixmap::fromImage(record->objectIcon())));
            table->setItem(row, 0, item);
        }
        table->setVisible(!m_unusedEntries.isEmpty());
    }
    if (QLabel* info = informativeText())
        info->setText(m_unusedEntries.isEmpty()
                          ? text("_DatabaseMaintenanceEmptyEntries_NoEmptyEntriesFoundInformative")
                          : ::Format::stringWithFormat(text("_DatabaseMaintenanceEmptyEntries_EmptyEntriesFoundInformative"),
                                                     QVariantList{int(m_unusedEntries.size())}));
    if (QPushButton* b = removeButton())
        b->setEnabled(!m_unusedEntries.isEmpty());
    return true;
}

void DatabaseMaintenanceEmptyEntries::removeEmptyEntries()
{
    removeEntries(context(), m_unusedEntries);
    // The entries now point at deleted records, so the list is dropped before the sheet closes.
    m_unusedEntries.clear();
    close();
}

// Partner switch --------------------------------------------------------------------------------------

DatabaseMaintenanceFamilyGenderSwitch::DatabaseMaintenanceFamilyGenderSwitch(ManagedObjectContext* context)
    : DatabaseMaintenanceBaseDialog(context)
{
    initSheet();
}

QString DatabaseMaintenanceFamilyGenderSwitch::titleForHeader() const
{
    return text("_DatabaseMaintenanceFamilyGenderSwitch_HeaderTitle");
}

void DatabaseMaintenanceFamilyGenderSwitch::registerNib()
{
    NibCache::registerNib(QStringLiteral("DatabaseMaintenanceFamilyGenderSwitch"), [](QObject*) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceFamilyGenderSwitch_Searching"), content, "explanationText"));
        layout->addStretch();
        return form(content, {{"cancelButton", commonText("_Common_CancelButton")},
                              {"switchButton", text("_DatabaseMaintenanceFamilyGenderSwitch_SwitchButton")}});
    });
}

QPushButton* DatabaseMaintenanceFamilyGenderSwitch::switchButton() const
{
    return outlet<QPushButton>(QStringLiteral("switchButton"));
}

QLabel* DatabaseMaintenanceFamilyGenderSwitch::explanationText() const
{
    return outlet<QLabel>(QStringLiteral("explanationText"));
}

void DatabaseMaintenanceFamilyGenderSwitch::nibDidLoad()
{
    if (QPushButton* b = switchButton()) {
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, [this] { switchFamilies(); });
    }
    if (auto* b = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(b, &QPushButton::clicked, this, [this] { close(); });
}

// A family counts as switched when the partner stored as man is female and the one stored as woman
// is not. Families lacking a partner, and those with two women, don't match and are left alone.
QList<Family*> DatabaseMaintenanceFamilyGenderSwitch::findGenderSwitchedFamilies(ManagedObjectContext* context)
{
    QList<Family*> families;
    for (ManagedObject* o : fetchAll(context, QStringLiteral("Family"))) {
        auto* f = dynamic_cast<Family*>(o);
        if (!f || f->isDeleted())
            continue;
        Person* man = f->man();
        Person* woman = f->woman();
        if (man && woman && man->isFemale() && !woman->isFemale())
            families.append(f);
    }
    return families;
}

// Exchanges the two partners of each family in one undo step. The genders aren't tested again
// here, so passing the same families twice would put them back as they were.
void DatabaseMaintenanceFamilyGenderSwitch::switchPartners(ManagedObjectContext* context, const QList<Family*>& families)
{
    UndoGroup group(context);
    for (Family* f : families) {
        if (!f || f->isDeleted())
            continue;
        // Both partners are read before either is set. After the first assignment man() would
        // answer the former woman, and the second would then store her in both places.
        Person* oldMan = f->man();
        Person* oldWoman = f->woman();
        f->setToOne(oldWoman, QStringLiteral("man"));
        f->setToOne(oldMan, QStringLiteral("woman"));
    }
    if (context)
        context->processPendingChanges();
}

// Follows the same order as the empty-entries sheet: open, search, then set text and button. Only
// the number of families is shown, and the switch button is enabled when it isn't zero.
bool DatabaseMaintenanceFamilyGenderSwitch::openAsSheetModalForWindow(QWidget* parentWindow)
{
    if (!DatabaseMaintenanceBaseDialog::openAsSheetModalForWindow(parentWindow))
        return false;
    withProgress(QStringLiteral("_DatabaseMaintenanceFamilyGenderSwitch_SearchingHeadline"),
                 [this](ProgressWindowProtocol*) { m_genderSwitchedFamilies = findGenderSwitchedFamilies(context()); });
    if (QLabel* label = explanationText())
        label->setText(m_genderSwitchedFamilies.isEmpty()
                           ? text("_DatabaseMaintenanceFamilyGenderSwitch_NoFamiliesFound")
                           : ::Format::stringWithFormat(text("_DatabaseMaintenanceFamilyGenderSwitch_FamiliesFound"),
                                                      QVariantList{int(m_genderSwitchedFamilies.size())}));
    if (QPushButton* b = switchButton())
        b->setEnabled(!m_genderSwitchedFamilies.isEmpty());
    return true;
}

void DatabaseMaintenanceFamilyGenderSwitch::switchFamilies()
{
    switchPartners(context(), m_genderSwitchedFamilies);
    close();
}

// Name formats ----------------------------------------------------------------------------------------

namespace {

// The order of these keys is a contract: adjustNameFormat builds its list of formats in it, and
// adjustNames reads that list by position. Moving a key changes which name part a caller's format
// applies to.
const QStringList& nameKeys()
{
    static const QStringList keys{QStringLiteral("firstName"), QStringLiteral("lastName"), QStringLiteral("nameMiddle"),
                                  QStringLiteral("namePrefix"), QStringLiteral("nameSuffix")};
    return keys;
}

} // namespace

DatabaseMaintenanceNameFormats::DatabaseMaintenanceNameFormats(ManagedObjectContext* context)
    : DatabaseMaintenanceBaseDialog(context)
{
    initSheet();
}

QString DatabaseMaintenanceNameFormats::titleForHeader() const
{
    return text("_DatabaseMaintenanceNameFormats_HeaderTitle");
}

void DatabaseMaintenanceNameFormats::registerNib()
{
    NibCache::registerNib(QStringLiteral("DatabaseMaintenanceNameFormats"), [](QObject*) {
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(wrappedLabel(text("_DatabaseMaintenanceNameFormats_Informative"), content));
        auto* grid = new QFormLayout;
        for (const QString& key : nameKeys()) {
            auto* popup = new QComboBox(content);
            // The key plus "Popup" is the object name that popupForKey asks for, so both places
            // must build it in the same way.
            popup->setObjectName(key + QStringLiteral("Popup"));
            // The format travels as item data, not as the position in the popup, so the entries
            // can be reordered without changing what they do.
            popup->addItem(text("_DatabaseMaintenanceNameFormats_Unchanged"), int(Unchanged));
            popup->addItem(text("_DatabaseMaintenanceNameFormats_Capitalized"), int(Capitalized));
            popup->addItem(text("_DatabaseMaintenanceNameFormats_Uppercase"), int(Uppercase));
            popup->addItem(text("_DatabaseMaintenanceNameFormats_Lowercase"), int(Lowercase));
            grid->addRow(text(QStringLiteral("_DatabaseMaintenanceNameFormats_Key_") + key), popup);
        }
        layout->addLayout(grid);
        layout->addStretch();
        return form(content, {{"cancelButton", commonText("_Common_CancelButton")},
                              {"adjustButton", text("_DatabaseMaintenanceNameFormats_AdjustButton")}});
    });
}

QComboBox* DatabaseMaintenanceNameFormats::popupForKey(const QString& key) const
{
    return outlet<QComboBox>(key + QStringLiteral("Popup"));
}

void DatabaseMaintenanceNameFormats::nibDidLoad()
{
    if (auto* b = outlet<QPushButton>(QStringLiteral("adjustButton")))
        connect(b, &QPushButton::clicked, this, [this] { adjustNameFormat(); });
    if (auto* b = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(b, &QPushButton::clicked, this, [this] { close(); });
}

// Converts one text and leaves it alone for Unchanged and any unknown number. Capitalized lowers
// everything and then raises the first letter after each space: "anna-maria VON BERG" becomes
// "Anna-maria Von Berg", as a hyphen doesn't start a word.
QString DatabaseMaintenanceNameFormats::convert(const QString& value, int format)
{
    switch (format) {
    case Capitalized: {
        QString result = value.toLower();
        bool wordStart = true;
        for (QChar& c : result) {
            if (c.isSpace()) {
                wordStart = true;
            } else if (wordStart) {
                c = c.toUpper();
                wordStart = false;
            }
        }
        return result;
    }
    case Uppercase:
        return value.toUpper();
    case Lowercase:
        return value.toLower();
    default:
        return value;
    }
}

// Answers whether the record was really written. A null value stays null instead of turning into
// an empty text, and a text already in the wanted form isn't set again, so it counts as unchanged.
bool DatabaseMaintenanceNameFormats::adjustValue(const QString& key, int format, ManagedObject* object)
{
    const QVariant old = object->value(key);
    if (old.isNull())
        return false;
    const QString converted = convert(old.toString(), format);
    if (converted == old.toString())
        return false;
    object->setValue(converted, key);
    return true;
}

// Applies the formats to persons and to additional names in one undo step, which works because
// both are read and written through the same five keys. The counts are per record, not per name
// part: a person with three parts changed adds one to changed.
DatabaseMaintenanceNameFormats::Counts DatabaseMaintenanceNameFormats::adjustNames(ManagedObjectContext* context,
                                                                                 const QList<int>& formats,
                                                                                 ProgressWindowProtocol* progress)
{
    Counts counts;
    const QList<ManagedObject*> records =
        fetchAll(context, QStringLiteral("Person")) + fetchAll(context, QStringLiteral("AdditionalName"));
    UndoGroup group(context);
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (progress && i % 500 == 0)
            progress->setProgress(float(100.0 * double(i) / double(records.size())));
        ManagedObject* record = records.at(i);
        if (record->isDeleted())
            continue;
        bool changed = false;
        // adjustValue has to stand before "|| changed". The other way round, the first change
        // would cut the expression short and the remaining name parts would never be converted. A
        // list of formats shorter than the keys leaves the missing parts unchanged.
        for (int k = 0; k < nameKeys().size(); ++k)
            changed = adjustValue(nameKeys().at(k), formats.value(k, Unchanged), record) || changed;
        ++(changed ? counts.changed : counts.unchanged);
    }
    if (context)
        context->processPendingChanges();
    return counts;
}

// Collects one format per key, with Unchanged for a popup that isn't found so that the positions
// still line up with nameKeys. Then it runs the change, reports the counts and closes the sheet.
void DatabaseMaintenanceNameFormats::adjustNameFormat()
{
    QList<int> formats;
    for (const QString& key : nameKeys())
        formats.append(popupForKey(key) ? popupForKey(key)->currentData().toInt() : int(Unchanged));
    withProgress(QStringLiteral("_DatabaseMaintenanceNameFormats_AdjustingHeadline"),
                 [&](ProgressWindowProtocol* progress) { m_lastCounts = adjustNames(context(), formats, progress); });
    EditingSupport::inform(sheet(), text("_DatabaseMaintenanceNameFormats_AdjustNamesCompletedHeadline"),
                           ::Format::stringWithFormat(text("_DatabaseMaintenanceNameFormats_AdjustNamesCompletedInformative"),
                                                    QVariantList{m_lastCounts.changed, m_lastCounts.unchanged}),
                           {}, QMessageBox::Information);
    close();
}
