/*
 * Shows what an import could not bring over, and saves the same findings as a text file. The sheet
 * takes over the finished importer; prepareOpenWithManagedObjectContext then surveys the event
 * dates and fills one controller with the dropped lines and one with the unreadable dates.
 * openSheetIfNeccessary looks only at those two controllers and the format flag, so it has to come
 * after the filling. A limit to newly inserted events has to be set before the filling, as the
 * survey reads it there. The saved report asks the importer for its lines again and takes its
 * dates from the controller.
 */
#include "shell/GedcomImporterWarningSheet.h"

#include "foundation/AtomicFileWriter.h"
#include "foundation/StringTables.h"
#include "gedcom/GedcomImporter.h"
#include "model/DateParser.h"
#include "model/Event.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "panes/AquaSelectionTableView.h"
#include "shell/FileDialogs.h"
#include "shell/MyDocumentController.h"
#include "shell/SheetArrayController.h"

#include <QApplication>
#include <QHash>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

std::function<QString()> g_savePanel;

QString tagForDisplay(const GedcomImportReport::Group& group)
{
    return group.otherTags ? localized("_GedcomImporterWarningSheet_OtherTags") : group.tag;
}

// Counts only the lines that have no row: with 1200 lines of a tag and 1000 shown, the text speaks
// of 200. It is asked for only when count is above shown, so the number is at least 1.
QString moreLinesText(const GedcomImportReport::Group& group)
{
    return localized("_GedcomImporterWarningSheet_MoreLinesOfTag").arg(QLocale().toString(group.count - group.shown));
}

QString cutHeadline(const GedcomImportReport& report)
{
    return localized("_GedcomImporterWarningSheet_DroppedLinesCountHeadline")
        .arg(QLocale().toString(report.size()), QLocale().toString(GedcomImportReport::LinesShownPerTag));
}

void setUpTable(QTableView* table, SheetArrayController* controller, const char* emptyKey)
{
    if (!table)
        return;
    table->setModel(controller);
    // Must follow setModel: Qt gives the view a new selection model there, and refuses one that
    // belongs to another model. From here on the view and the controller share one selection.
    table->setSelectionModel(controller->selectionModel());
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(18);
    table->horizontalHeader()->setStretchLastSection(true);
    if (auto* info = qobject_cast<AquaSelectionInfoTableView*>(table))
        info->setEmptyListInformativeString(localized(emptyKey));
}

} // namespace

// initSheet runs here, once both members are set. Virtual calls made while BaseSheet is still
// being constructed would not reach the overrides of this class.
GedcomImporterWarningSheet::GedcomImporterWarningSheet(std::unique_ptr<GedcomImporter> importer, QWidget* windowForSheet)
    : m_importer(std::move(importer)), m_parentWindow(windowForSheet)
{
    initSheet();
}

// Defined here because the header only declares GedcomImporter, and the unique_ptr needs the full
// type to delete it.
GedcomImporterWarningSheet::~GedcomImporterWarningSheet() = default;

void GedcomImporterWarningSheet::setSavePanelForTesting(std::function<QString()> panel)
{
    g_savePanel = std::move(panel);
}

QString GedcomImporterWarningSheet::titleForHeader() const
{
    return localized("_GedcomImporterWarningSheet_HeaderTitle");
}

// Fetches the widgets by name and sets up the controllers. The tables get their models later, in
// prepareOpenWithManagedObjectContext.
void GedcomImporterWarningSheet::nibDidLoad()
{
    m_droppedLinesTableView = outlet<QTableView>(QStringLiteral("droppedLinesTableView"));
    m_invalidDatesTableView = outlet<QTableView>(QStringLiteral("invalidDatesTableView"));
    m_warningView = outlet<QWidget>(QStringLiteral("moreThanOneDateUsedWarningView"));
    m_saveButton = outlet<QPushButton>(QStringLiteral("saveDroppedLinesAsTXTButton"));

    m_droppedLinesController = new SheetArrayController(this);
    // The first entry of a column is the key of its value in the row maps that
    // prepareOpenWithManagedObjectContext builds, so a key must be changed in both places.
    m_droppedLinesController->setColumns({
        {QStringLiteral("lineNumber"), localized("_GedcomImporterWarningSheet_LineColumn"), {}, SortDescriptor::Selector::Compare, false},
        {QStringLiteral("tagString"), localized("_GedcomImporterWarningSheet_TagColumn"), {}, SortDescriptor::Selector::Compare, false},
        {QStringLiteral("allSuperTagsForUserDisplay"), localized("_GedcomImporterWarningSheet_SuperTagsColumn"), {},
         SortDescriptor::Selector::Compare, false},
        {QStringLiteral("content"), localized("_GedcomImporterWarningSheet_ContentColumn"), {}, SortDescriptor::Selector::Compare, false},
        {QStringLiteral("reason"), localized("_GedcomImporterWarningSheet_ReasonColumn"), {}, SortDescriptor::Selector::Compare, false},
    });
    m_invalidDatesController = new SheetArrayController(this);
    m_invalidDatesController->setColumns({
        {QStringLiteral("date"), localized("_GedcomImporterWarningSheet_DateColumn"), {}, SortDescriptor::Selector::Compare, false},
        {QStringLiteral("objectDescription"), localized("_GedcomImporterWarningSheet_EventColumn"), {},
         SortDescriptor::Selector::Compare, false},
    });
    m_droppedLinesController->setContent({});
    m_invalidDatesController->setContent({});

    if (auto* label = outlet<QLabel>(QStringLiteral("droppedLinesHeadline")))
        label->setText(localized("_GedcomImporterWarningSheet_DroppedLinesHeadline"));
    if (auto* label = outlet<QLabel>(QStringLiteral("invalidDatesHeadline")))
        label->setText(localized("_GedcomImporterWarningSheet_InvalidDatesHeadline"));
    if (auto* label = outlet<QLabel>(QStringLiteral("warningText")))
        label->setText(localized("_GedcomImporterWarningSheet_MoreThanOneDateFormatWarning"));
    if (auto* label = outlet<QLabel>(QStringLiteral("warningIcon")))
        label->setPixmap(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    if (m_saveButton) {
        m_saveButton->setText(localized("_GedcomImporterWarningSheet_SaveDroppedLinesButton"));
        connect(m_saveButton, &QPushButton::clicked, this, &GedcomImporterWarningSheet::saveDroppedLines);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("closeButton"))) {
        button->setText(localized("_GedcomImporterWarningSheet_CloseButton"));
        connect(button, &QPushButton::clicked, this, &GedcomImporterWarningSheet::commitSheet);
    }
}

// Replaces the results of an earlier survey. The settings made by setSurveyOnlyInsertedEvents are
// read at this moment, so a later change has no effect until the dates are collected again.
void GedcomImporterWarningSheet::collectDatesInManagedObjectContext(ManagedObjectContext* context)
{
    DateSurvey survey = surveyDatesInManagedObjectContext(context, m_onlyInsertedEvents, m_insertedBefore);
    m_moreThanOneFormatUsed = survey.moreThanOneFormatUsed;
    m_invalidDatesController->setContent(survey.invalidDates);
}

// Each event with a date goes one of two ways: an unreadable date becomes a row of invalidDates, a
// readable one is asked for its format. If the formats found are d MMM yyyy, d MMMM yyyy and
// dd.MM.yyyy, the second is reduced to the first and the third sets moreThanOneFormatUsed. A null
// context gives an empty result.
GedcomImporterWarningSheet::DateSurvey GedcomImporterWarningSheet::surveyDatesInManagedObjectContext(ManagedObjectContext* context,
                                                                                                      bool onlyInsertedEvents,
                                                                                                      const QSet<const ManagedObject*>& insertedBefore)
{
    DateSurvey survey;
    bool& moreThanOne = survey.moreThanOneFormatUsed;
    QString firstFormat;
    QVariantList& invalid = survey.invalidDates;
    QHash<QString, QString> fullFormatOfDate; // empty: no full date
    FetchRequest request(QStringLiteral("Event"));
    request.setIncludesSubentities(true);
    request.setPredicate(Predicate::predicateWithFormat(QStringLiteral("date != NULL")));
    // Every event's date is read: loaded with the fetch, not one by one.
    request.setReturnsObjectsAsFaults(false);
    QList<ManagedObject*> events;
    // The list of inserted objects is not limited to events, hence the cast. Dates are not tested
    // here; events without one drop out in the loop below.
    if (onlyInsertedEvents && context) {
        for (ManagedObject* object : context->insertedObjects())
            if (dynamic_cast<Event*>(object) && !insertedBefore.contains(object))
                events.append(object);
    } else if (context) {
        events = context->executeFetchRequest(request);
    }
    for (ManagedObject* object : events) {
        auto* event = dynamic_cast<Event*>(object);
        if (!event)
            continue;
        const QString date = event->date();
        // Needed for both sources: inserted events were not filtered by date at all, and the
        // predicate only rules out NULL, not an empty text.
        if (date.isEmpty())
            continue;
        // After a second format is found the loop goes on, without parsing, because later events
        // can still have unreadable dates.
        if (event->hasValidDate()) {
            // Only full dates say which format was used; one second format is enough to warn.
            if (moreThanOne)
                continue;
            // Dates repeat across a database: each text is asked once.
            auto known = fullFormatOfDate.constFind(date);
            if (known == fullFormatOfDate.constEnd()) {
                QString format;
                if (!DateParser::dateFromString(date, true, &format).isValid())
                    format.clear();
                // Month names short or long ("MAY" reads as both) are one way of writing a date:
                // only another order or other separators can confuse day and month.
                format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
                // An empty format is stored too, so a text that is not a full date is parsed only
                // once.
                known = fullFormatOfDate.insert(date, format);
            }
            const QString& format = *known;
            if (format.isEmpty())
                continue;
            if (firstFormat.isEmpty())
                firstFormat = format;
            else if (format != firstFormat)
                moreThanOne = true;
        } else {
            // Not reduced to distinct texts: two events with the same unreadable date give two
            // rows, each with its own description.
            invalid.append(QVariantMap{{QStringLiteral("date"), date},
                                       {QStringLiteral("objectDescription"), event->objectDescription()}});
        }
    }
    return survey;
}

const QVariantList& GedcomImporterWarningSheet::invalidDates() const
{
    return m_invalidDatesController->content();
}

// The dates come first, because the warning view and the save button depend on what the survey
// found. The dropped lines are then gathered into one list and handed over at once. Without an
// importer only the dates are filled in.
void GedcomImporterWarningSheet::prepareOpenWithManagedObjectContext(ManagedObjectContext* context)
{
    setUpTable(m_droppedLinesTableView, m_droppedLinesController, "_GedcomImporterWarningSheet_EmptyDroppedLinesTableViewInfo");
    setUpTable(m_invalidDatesTableView, m_invalidDatesController, "_GedcomImporterWarningSheet_EmptyInvalidDatesTableViewInfo");
    collectDatesInManagedObjectContext(context);
    if (m_warningView)
        m_warningView->setVisible(m_moreThanOneFormatUsed);
    QVariantList lines;
    if (m_importer) {
        // The report keeps the first lines of each tag: a few thousand rows at most, however long the file.
        const QList<GedcomImporterLine*> dropped = m_importer->droppedLines();
        lines.reserve(dropped.size());
        // A line number of 0 or less becomes an empty value, so the row does not claim a place in
        // the file.
        for (GedcomImporterLine* line : dropped)
            lines.append(QVariantMap{{QStringLiteral("lineNumber"), line->lineNumber() > 0 ? QVariant(line->lineNumber()) : QVariant()},
                                     {QStringLiteral("tagString"), line->tagString()},
                                     {QStringLiteral("allSuperTagsForUserDisplay"), line->allSuperTagsForUserDisplay()},
                                     {QStringLiteral("content"), line->content()},
                                     {QStringLiteral("reason"), m_importer->droppedLineReason(line)}});
        // The rest of each tag is counted in a row of its own.
        for (const GedcomImportReport::Group& group : m_importer->droppedLinesReport().groups())
            if (group.count > group.shown)
                lines.append(QVariantMap{{QStringLiteral("lineNumber"), QVariant()},
                                         {QStringLiteral("tagString"), tagForDisplay(group)},
                                         {QStringLiteral("allSuperTagsForUserDisplay"), QString()},
                                         {QStringLiteral("content"), moreLinesText(group)},
                                         {QStringLiteral("reason"), QString()}});
        if (m_importer->droppedLinesReport().isCut())
            if (auto* label = outlet<QLabel>(QStringLiteral("droppedLinesHeadline")))
                label->setText(cutHeadline(m_importer->droppedLinesReport()));
    }
    m_droppedLinesController->setContent(lines);
    // The file holds the unreadable dates as well, so they alone are worth saving too.
    if (m_saveButton)
        m_saveButton->setEnabled(!lines.isEmpty() || !m_invalidDatesController->content().isEmpty());
    // Has to follow setContent, since the widths are measured on the rows present at this moment.
    for (QTableView* table : {m_droppedLinesTableView, m_invalidDatesTableView})
        if (table)
            table->resizeColumnsToContents();
}

// One dropped line, one unreadable date or a second date format is enough to show the sheet.
bool GedcomImporterWarningSheet::openSheetIfNeccessary()
{
    if (m_droppedLinesController->content().isEmpty() && m_invalidDatesController->content().isEmpty()
        && !m_moreThanOneFormatUsed) {
        // Deletion waits for the event loop, so this call can still return; the caller must not
        // keep its pointer after that.
        deleteLater();
        return false;
    }
    return openAsSheetModalForWindow(m_parentWindow);
}

// Committing and cancelling do the same: the sheet only reports, so there is nothing to apply or
// take back.
void GedcomImporterWarningSheet::commitSheet()
{
    close();
}

void GedcomImporterWarningSheet::cancelSheet()
{
    close();
}

// A line NOTE under INDI with the content abc gives "NOTE (INDI) -- abc"; without content the text
// ends after the bracket and a space. reportText splits the result at line feeds and matches the
// pieces by position, so each line has to add exactly one line feed.
QString GedcomImporterWarningSheet::stringForDroppedLines(const QList<GedcomImporterLine*>& lines)
{
    QString text;
    for (const GedcomImporterLine* line : lines) {
        text += line->tagString();
        text += QStringLiteral(" (%1) ").arg(line->allSuperTagsForUserDisplay());
        if (line->hasContent())
            text += QStringLiteral("-- %1").arg(line->content());
        // A text file for people on this system: line feeds.
        text += QLatin1Char('\n');
    }
    return text;
}

// Builds up to three parts: the dropped lines, the counts per tag when the report is cut, and the
// unreadable dates. A part with nothing to say is left out.
QString GedcomImporterWarningSheet::reportText() const
{
    // The file tells what the sheet shows: the dropped lines and the events whose dates cannot be
    // read, each list under its headline.
    QString text;
    const QList<GedcomImporterLine*> lines = m_importer ? m_importer->droppedLines() : QList<GedcomImporterLine*>();
    // True only with an importer, which is why the parts that depend on it use m_importer without
    // another test.
    const bool cut = m_importer && m_importer->droppedLinesReport().isCut();
    if (!lines.isEmpty()) {
        text += (cut ? cutHeadline(m_importer->droppedLinesReport()) : localized("_GedcomImporterWarningSheet_DroppedLinesHeadline"))
                + QLatin1Char('\n');
        // Each line with where to find it in the file and why it was not used, when that is known.
        const QStringList texts = stringForDroppedLines(lines).split(QLatin1Char('\n'));
        // Counts over lines, not texts: two lines end in two line feeds and split into three
        // pieces, the last one empty.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const GedcomImporterLine* line = lines.at(i);
            if (line->lineNumber() > 0)
                text += localized("_GedcomImporterWarningSheet_LineNumberFormat").arg(line->lineNumber());
            text += texts.value(i);
            if (const QString reason = m_importer->droppedLineReason(line); !reason.isEmpty())
                text += QStringLiteral(" [%1]").arg(reason);
            text += QLatin1Char('\n');
        }
    }
    if (cut) {
        // How many lines each tag had, the listed ones included.
        text += QLatin1Char('\n') + localized("_GedcomImporterWarningSheet_TagCountsHeadline") + QLatin1Char('\n');
        for (const GedcomImportReport::Group& group : m_importer->droppedLinesReport().groups())
            text += QStringLiteral("%1: %2\n").arg(tagForDisplay(group), QLocale().toString(group.count));
    }
    const QVariantList& dates = invalidDates();
    if (!dates.isEmpty()) {
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += localized("_GedcomImporterWarningSheet_InvalidDatesHeadline") + QLatin1Char('\n');
        for (const QVariant& record : dates) {
            const QVariantMap map = record.toMap();
            // Both values go in with one arg call, so a percent sign and digit inside the date are
            // not taken for a placeholder. A row reads like 31 FEB 1890 (Birth).
            text += QStringLiteral("%1 (%2)\n").arg(map.value(QStringLiteral("date")).toString(),
                                                    map.value(QStringLiteral("objectDescription")).toString());
        }
    }
    return text;
}

// The report is built anew and written as UTF-8. errorText may be null and is set only on failure,
// so a caller must go by the return value.
bool GedcomImporterWarningSheet::writeDroppedLinesToPath(const QString& path, QString* errorText) const
{
    const QByteArray bytes = reportText().toUtf8();
    if (const auto failure = AtomicFileWriter::writeFile(path, bytes)) {
        if (errorText)
            *errorText = failure->localizedDescription();
        return false;
    }
    return true;
}

void GedcomImporterWarningSheet::saveDroppedLines()
{
    QString path;
    if (g_savePanel) {
        path = g_savePanel();
    } else {
        QFileDialog dialog(sheet(), localized("_GedcomImporterWarningSheet_SaveDroppedLinesButton"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("*.txt"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        FileDialogs::rememberFolders(&dialog);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return;
    // The dialog adds its default suffix only to a name without one, and g_savePanel bypasses the
    // dialog. So report.log becomes report.log.txt here, while REPORT.TXT stays as it is.
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        path += QStringLiteral(".txt");
    QString reason;
    if (writeDroppedLinesToPath(path, &reason))
        return;
    // The message names the path, and the writer's own text goes along as the recovery suggestion.
    if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
        controller->presentError(Error(QStringLiteral("Genorra"), 1005,
                                       localized("_GedcomImporterWarningSheet_SaveFailed").arg(path),
                                       {{QStringLiteral("NSLocalizedRecoverySuggestion"), reason}}),
                                 sheet());
}
