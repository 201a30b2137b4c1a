/*
 * Lets the user pick persons in a sheet, give each a rule for which relatives go along, and write
 * the result to a GEDCOM file. The picks live in two members that must change together: m_selected
 * holds the rows with their modes, and m_chosen holds the same persons for quick lookup. Both
 * tables are rebuilt from these after each add or remove. On export each row expands to its own
 * set of persons, the sets are merged without duplicates, and the merged list goes to the
 * exporter. Before that, a trial export finds letters the chosen character set cannot hold and the
 * user decides what happens.
 */
#include "shell/PartialGedcomExport.h"

#include "foundation/Error.h"
#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/StringTables.h"
#include "gedcom/GedcomExporter.h"
#include "model/Family.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/Predicate.h"
#include "panes/AppImages.h"
#include "panes/AquaSelectionTableView.h"
#include "shell/GedcomSavePanel.h"
#include "shell/MyDocumentController.h"
#include "shell/ProgressWindow.h"
#include "shell/SheetArrayController.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// A key's position is the mode number itself: the pop-up is filled in this order, its index is
// stored as the mode, and the mode column looks its text up by that number. Reordering the keys
// without the mode values would make the sheet show one rule and export by another.
constexpr const char* ModeKeys[] = {
    "_PartialGedcomExportSheet_ModeAlone",       "_PartialGedcomExportSheet_ModePartnersAndChildren",
    "_PartialGedcomExportSheet_ModeConnected",   "_PartialGedcomExportSheet_ModeAncestors",
    "_PartialGedcomExportSheet_ModeDescendants",
};

// The mode column edits with a pop-up of the five modes.
class ExportModeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // One editor serves every cell of the mode column. The current mode is not set here but in
    // setEditorData, which Qt calls once the editor exists.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* popUp = new QComboBox(parent);
        for (const char* key : ModeKeys)
            popUp->addItem(localized(key));
        // Commits as soon as an entry is picked; otherwise the new mode would reach the row only
        // when the editor loses focus or closes. The signal is not const while createEditor is,
        // hence the cast.
        connect(popUp, &QComboBox::activated, this, [this, popUp] {
            Q_EMIT const_cast<ExportModeDelegate*>(this)->commitData(popUp);
        });
        return popUp;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QComboBox*>(editor)->setCurrentIndex(index.data(Qt::EditRole).toInt());
    }
    // Hands the pop-up's index to the model, where the column setter installed in nibDidLoad
    // writes it into the matching row of m_selected.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentIndex(), Qt::EditRole);
    }
};

// Collects everyone reachable from start by repeating step, with a work list instead of recursion,
// so long family lines cannot exhaust the call stack. The start person is part of the result.
// Persons already in the set when the walk begins count as visited, and their relatives are not
// followed from there. A null start leaves the set unchanged.
template <class Step>
void walk(Person* start, QSet<Person*>& set, Step step)
{
    if (!start)
        return;
    QList<Person*> work{start};
    set.insert(start);
    while (!work.isEmpty()) {
        Person* person = work.takeLast();
        for (Person* next : step(person))
            if (next && !set.contains(next)) {
                // Marking a person when found, not when taken from the list, queues each one at
                // most once. If two cousins B and C have a child D, D is added through B and
                // skipped through C. This also ends the walk where families form a loop.
                set.insert(next);
                work.append(next);
            }
    }
}

} // namespace

// Follows every family of a person, whether as child or as parent, so the walk crosses marriages
// and can take in in-laws and their relatives too.
void PartialGedcomExportSelectedPerson::collectAllConnectedPersonsFromPerson(Person* person, QSet<Person*>& set)
{
    walk(person, set, [](Person* p) {
        QList<Person*> reached;
        for (Family* family : p->familiesWithPerson())
            reached += family->allPersonsInFamily();
        return reached;
    });
}

// Steps only from a child to the parents, so brothers and sisters of the ancestors stay out.
void PartialGedcomExportSelectedPerson::collectAllAncestorPersonsFromPerson(Person* person, QSet<Person*>& set)
{
    walk(person, set, [](Person* p) {
        QList<Person*> reached;
        for (Family* family : p->familiesWithPersonAsChild())
            reached += family->allParentsInFamily();
        return reached;
    });
}

// Steps only from a parent to the children. The partners with whom those children were had are not
// added, unless they are descendants themselves.
void PartialGedcomExportSelectedPerson::collectAllDescendantPersonsFromPerson(Person* person, QSet<Person*>& set)
{
    walk(person, set, [](Person* p) {
        QList<Person*> reached;
        for (Family* family : p->familiesWithPersonAsParent())
            reached += family->allChildsInFamily();
        return reached;
    });
}

// Turns one row into persons according to its mode. The order of the result is unspecified for the
// modes that gather into a set.
QList<Person*> PartialGedcomExportSelectedPerson::personsToExport() const
{
    QSet<Person*> set;
    switch (m_exportMode) {
    case Alone:
        return {m_person};
    case WithPartnersAndChildren:
        set.insert(m_person);
        // One step only, and only through families where the person is a parent: partners and
        // children come along, but the person's own parents, siblings and grandchildren do not.
        for (Family* family : m_person->familiesWithPersonAsParent())
            for (Person* p : family->allPersonsInFamily())
                set.insert(p);
        break;
    case Connected:
        collectAllConnectedPersonsFromPerson(m_person, set);
        break;
    case Ancestors:
        collectAllAncestorPersonsFromPerson(m_person, set);
        break;
    case Descendants:
        collectAllDescendantPersonsFromPerson(m_person, set);
        break;
    // The mode is set from a plain integer, so a number outside the five modes can arrive here;
    // such a row contributes nobody.
    default:
        return {};
    }
    // The walks skip null entries themselves, but the loop for partners and children inserts
    // whatever the family lists.
    set.remove(nullptr);
    return set.values();
}

PartialGedcomExport::PartialGedcomExport(ManagedObjectContext* context) : m_context(context)
{
    initSheet();
}

PartialGedcomExport::~PartialGedcomExport() = default;

QString PartialGedcomExport::titleForHeader() const
{
    return localized("_PartialGedcomExportSheet_HeaderTitle");
}

// Wires the sheet in a fixed order: both controllers get their columns and content first, then the
// tables are attached to them, and the buttons come last. Each control is checked before use, so a
// layout that lacks one still loads.
void PartialGedcomExport::nibDidLoad()
{
    m_availablePersonsTableView = outlet<QTableView>(QStringLiteral("availablePersonsTableView"));
    m_selectedPersonsTableView = outlet<QTableView>(QStringLiteral("selectedPersonsTableView"));
    m_searchField = outlet<QLineEdit>(QStringLiteral("availablePersonsSearchField"));

    PreferenceSavingArrayController::Column gender;
    gender.title = localized("_PartialGedcomExportSheet_GenderColumn");
    gender.sortable = false;
    gender.data = [](const QVariant& object, int role) -> QVariant {
        if (role == Qt::DecorationRole)
            if (auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(object)))
                return person->genderIcon();
        return {};
    };
    PreferenceSavingArrayController::Column name;
    name.keyPath = QStringLiteral("cached_fullName");
    name.title = localized("_PartialGedcomExportSheet_NameColumn");
    PreferenceSavingArrayController::Column birth;
    birth.keyPath = QStringLiteral("cached_birthDate");
    birth.title = localized("_PartialGedcomExportSheet_BirthColumn");
    birth.sortable = false;

    m_availablePersonsController = new SheetArrayController(this);
    m_availablePersonsController->setColumns({gender, name, birth});
    // The store sorts all persons once; later the list keeps that order.
    m_availablePersonsController->setEntityName(QStringLiteral("Person"));
    m_availablePersonsController->setManagedObjectContext(m_context);
    m_availablePersonsController->setSortDescriptors({SortDescriptor(QStringLiteral("cached_fullName"), true)});
    m_availablePersonsController->fetch();
    // Keeps the sorted result as the master list. refreshAvailableList filters it again after each
    // change, so a person who is removed from the selection returns to the old place.
    for (const QVariant& object : m_availablePersonsController->arrangedObjects())
        if (ManagedObject* person = ManagedObject::fromVariant(object))
            m_allPersons.append(person);
    // From here on the order comes from m_allPersons, so the controller no longer has to sort the
    // names each time the content is replaced.
    m_availablePersonsController->setSortDescriptors({});
    refreshAvailableList();

    PreferenceSavingArrayController::Column mode;
    mode.keyPath = QString();
    mode.title = localized("_PartialGedcomExportSheet_ModeColumn");
    mode.sortable = false;
    // The mode belongs to the row in m_selected and not to the person object, so the column has no
    // key path and finds its row by person. That match is unambiguous because m_chosen keeps a
    // person from being added twice.
    mode.data = [this](const QVariant& object, int role) -> QVariant {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        const ManagedObject* person = ManagedObject::fromVariant(object);
        for (const PartialGedcomExportSelectedPerson& row : std::as_const(m_selected))
            if (row.person() == person) {
                const int m = row.exportMode();
                // The editor needs the number to select its entry, while the display needs the
                // text; a number without a key shows as empty text.
                if (role == Qt::EditRole)
                    return m;
                return m >= 0 && m < int(std::size(ModeKeys)) ? localized(ModeKeys[m]) : QString();
            }
        return {};
    };
    m_selectedPersonsController = new SheetArrayController(this);
    m_selectedPersonsController->setColumns({gender, name, mode});
    // Column 2 is the mode in the list {gender, name, mode}. The same number is used for the
    // delegate below, so inserting a column before it means changing both.
    m_selectedPersonsController->setColumnSetter(2, [this](const QVariant& object, const QVariant& value) {
        const ManagedObject* person = ManagedObject::fromVariant(object);
        for (PartialGedcomExportSelectedPerson& row : m_selected)
            if (row.person() == person) {
                row.setExportMode(value.toInt());
                return true;
            }
        return false;
    });
    refreshSelectedList();

    for (auto [table, controller] : {std::pair{m_availablePersonsTableView, m_availablePersonsController},
                                     std::pair{m_selectedPersonsTableView, m_selectedPersonsController}}) {
        if (!table)
            continue;
        table->setModel(controller);
        // Must follow setModel, which gives the view a fresh selection model of its own. Sharing
        // the controller's one is what lets the add and remove actions read the rows selected in
        // the table.
        table->setSelectionModel(controller->selectionModel());
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->verticalHeader()->hide();
        table->verticalHeader()->setDefaultSectionSize(18);
        table->horizontalHeader()->setStretchLastSection(true);
        table->setColumnWidth(0, 22);
        table->setColumnWidth(1, 180);
    }
    if (m_selectedPersonsTableView) {
        m_selectedPersonsTableView->setItemDelegateForColumn(2, new ExportModeDelegate(m_selectedPersonsTableView));
        // With all triggers on, a simple click or a change of the current cell is enough to open
        // the mode pop-up.
        m_selectedPersonsTableView->setEditTriggers(QAbstractItemView::AllEditTriggers);
        if (auto* info = qobject_cast<AquaSelectionInfoTableView*>(m_selectedPersonsTableView))
            info->setEmptyListInformativeString(localized("_PartialGedcomExportSheet_SelectedPersonsTableViewEmptyInformationString"));
    }
    if (m_availablePersonsTableView) {
        m_availablePersonsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (auto* table = qobject_cast<AquaSelectionTableView*>(m_availablePersonsTableView))
            table->setDoubleAction([this] { addToSelectedPersons(); });
    }
    if (m_searchField) {
        m_searchField->setPlaceholderText(localized("_PartialGedcomExportSheet_SearchPlaceholder"));
        connect(m_searchField, &QLineEdit::textChanged, this, &PartialGedcomExport::searchStringChanged);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("addButton"))) {
        button->setToolTip(localized("_PartialGedcomExportSheet_AddButtonToolTip"));
        connect(button, &QPushButton::clicked, this, &PartialGedcomExport::addToSelectedPersons);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("removeButton"))) {
        button->setToolTip(localized("_PartialGedcomExportSheet_RemoveButtonToolTip"));
        connect(button, &QPushButton::clicked, this, &PartialGedcomExport::removeFromSelectedPersons);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("cancelButton"))) {
        button->setText(localized("_PartialGedcomExportSheet_CancelButton"));
        connect(button, &QPushButton::clicked, this, &PartialGedcomExport::close);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("exportButton"))) {
        button->setText(localized("_PartialGedcomExportSheet_ExportButton"));
        connect(button, &QPushButton::clicked, this, &PartialGedcomExport::exportGedcom);
    }
}

// Shows the master list minus the chosen persons. The lookup in m_chosen is a hash lookup, so the
// cost grows with the number of persons and not with persons times selected rows.
void PartialGedcomExport::refreshAvailableList()
{
    QVariantList available;
    available.reserve(m_allPersons.size());
    for (ManagedObject* person : std::as_const(m_allPersons))
        if (!m_chosen.contains(person))
            available.append(person->variant());
    m_availablePersonsController->setContent(available);
}

void PartialGedcomExport::refreshSelectedList()
{
    QVariantList rows;
    rows.reserve(m_selected.size());
    for (const PartialGedcomExportSelectedPerson& row : std::as_const(m_selected))
        rows.append(static_cast<ManagedObject*>(row.person())->variant());
    m_selectedPersonsController->setContent(rows);
}

// Narrows only what the available table shows; m_allPersons and the selection stay as they are.
// Clearing the field removes the filter altogether. The typed text is passed as an argument and is
// not pasted into the format string, so quotes or percent signs in it are not read as predicate
// syntax.
void PartialGedcomExport::searchStringChanged(const QString& text)
{
    if (text.isEmpty())
        m_availablePersonsController->setFilterPredicate(nullptr);
    else
        m_availablePersonsController->setFilterPredicate(
            Predicate::predicateWithFormat(QStringLiteral("cached_fullName CONTAINS[cd] %@"), {text}));
}

void PartialGedcomExport::addToSelectedPersons()
{
    // Taken as a copy before anything changes, because the refreshes below replace the content
    // that the selection refers to.
    const QVariantList picked = m_availablePersonsController->selectedObjects();
    if (picked.isEmpty())
        return;
    for (const QVariant& object : picked) {
        auto* person = dynamic_cast<Person*>(ManagedObject::fromVariant(object));
        // Guards the one-row-per-person rule on which the mode column and its setter depend.
        if (!person || m_chosen.contains(person))
            continue;
        m_chosen.insert(person);
        m_selected.append(PartialGedcomExportSelectedPerson(person));
    }
    refreshAvailableList();
    refreshSelectedList();
}

void PartialGedcomExport::removeFromSelectedPersons()
{
    const QVariantList picked = m_selectedPersonsController->selectedObjects();
    if (picked.isEmpty())
        return;
    // Gathers the persons first, so that the same set drives both removals. Leaving one in
    // m_chosen would keep that person out of the available table although no row holds them any
    // more.
    QSet<const ManagedObject*> removing;
    for (const QVariant& object : picked)
        removing.insert(ManagedObject::fromVariant(object));
    m_selected.removeIf([&](const PartialGedcomExportSelectedPerson& row) { return removing.contains(row.person()); });
    for (const ManagedObject* person : std::as_const(removing))
        m_chosen.remove(person);
    refreshAvailableList();
    refreshSelectedList();
}

// The row counts in the order in which persons were added, which is the order of m_selected. An
// index out of range is ignored.
void PartialGedcomExport::setExportModeForRow(int row, int mode)
{
    if (row < 0 || row >= m_selected.size())
        return;
    m_selected[row].setExportMode(mode);
}

// Merges the rows in their order, keeping a person's first appearance. If A is exported alone and
// B, A's partner, with partners and children, A appears once, from the first row.
QList<ManagedObject*> PartialGedcomExport::personsToExport() const
{
    QList<ManagedObject*> persons;
    QSet<const ManagedObject*> seen;
    for (const PartialGedcomExportSelectedPerson& row : m_selected)
        for (Person* person : row.personsToExport())
            if (!seen.contains(person)) {
                seen.insert(person);
                persons.append(person);
            }
    return persons;
}

namespace {

// Shared by all sheets in the process. While it is empty, confirmCharacterSet shows its message
// box.
PartialGedcomExport::CharacterSetQuestion g_characterSetQuestion;

} // namespace

void PartialGedcomExport::setCharacterSetQuestionForTesting(CharacterSetQuestion question)
{
    g_characterSetQuestion = std::move(question);
}

// Lists the records whose text the given character set cannot hold. A null persons pointer checks
// the whole document. The list is also empty when the trial text could not be produced or read,
// and confirmCharacterSet then asks nothing.
QList<GedcomExporter::UnwritableRecord> PartialGedcomExport::recordsNotWritable(ManagedObjectContext* context,
                                                                                const QList<ManagedObject*>* persons,
                                                                                quint64 encoding, bool convertDates)
{
    // Both are Unicode encodings and can hold any letter, so the trial export is spared.
    if (encoding == GedcomExporter::EncodingUTF8 || encoding == GedcomExporter::EncodingUTF16)
        return {};
    // The same records as the export, written once in UTF-8 (without media) into a private folder:
    // what that text holds is what the chosen set must hold.
    QTemporaryDir folder(Paths::privateTemporaryFolder() + QStringLiteral("/gedcom-check-XXXXXX"));
    if (!folder.isValid())
        return {};
    const QString path = folder.filePath(QStringLiteral("check.ged"));
    {
        GedcomExporter exporter(path, context);
        exporter.setEncoding(GedcomExporter::EncodingUTF8);
        // Converted dates can contain other letters than the dates as typed, so the trial must use
        // the same setting as the real export.
        exporter.setConvertDatesToGEDCOMStandard(convertDates);
        exporter.setMediaPictureExportMode(2);
        if (persons)
            exporter.setPersonsArray(*persons);
        else
            exporter.useAllSources();
        if (exporter.exportGedcom())
            return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return GedcomExporter::recordsNotWritableIn(QString::fromUtf8(file.readAll()), encoding);
}

// Returns the encoding to write with, or nothing if the user cancels. The answer can differ from
// the choice in the panel, so callers must use the returned value and not ask the panel again.
std::optional<quint64> PartialGedcomExport::confirmCharacterSet(ManagedObjectContext* context, const QList<ManagedObject*>* persons,
                                                                const GedcomSavePanel& panel, QWidget* parent)
{
    const quint64 encoding = panel.encoding();
    const QList<GedcomExporter::UnwritableRecord> records =
        recordsNotWritable(context, persons, encoding, panel.convertDatesToGEDCOMStandard());
    if (records.isEmpty())
        return encoding;
    const QString setName = panel.fileFormatPopUp() ? panel.fileFormatPopUp()->currentText() : GedcomExporter::charValueForEncoding(encoding);
    QStringList lines;
    for (const GedcomExporter::UnwritableRecord& record : records) {
        QStringList characters;
        // Goes by code points, so a letter outside the basic plane is listed once and not as two
        // surrogates. The hexadecimal number is padded to four digits: ł has the value 0x142 and
        // is shown as "ł (U+0142)", while a five-digit value stays as it is.
        for (char32_t c : record.characters.toUcs4())
            characters << QString::fromUcs4(&c, 1) + QStringLiteral(" (U+%1)").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, u'0'));
        lines << (record.name.isEmpty() ? record.record : record.name) + QStringLiteral(": ") + characters.join(QStringLiteral(", "));
    }
    CharacterSetAnswer answer = UseUTF8;
    if (g_characterSetQuestion) {
        answer = g_characterSetQuestion(lines);
    } else {
        // Keeps the box at a readable height. With 15 records, 12 are listed, the line below
        // counts the other 3, and the detailed text holds all 15.
        constexpr qsizetype shown = 12;
        QString text = Format::stringWithFormat(localized("_GedcomExport_CharacterSetQuestion_Text"), setName) + QStringLiteral("\n\n")
                       + lines.mid(0, shown).join(u'\n');
        if (lines.size() > shown)
            text += u'\n' + Format::stringWithFormat(localized("_GedcomExport_CharacterSetQuestion_More"), int(lines.size() - shown));
        QMessageBox box(QMessageBox::Warning, Format::stringWithFormat(localized("_GedcomExport_CharacterSetQuestion_Title"), setName),
                        text, QMessageBox::NoButton, parent);
        box.setDetailedText(lines.join(u'\n'));
        QPushButton* utf8 = box.addButton(localized("_GedcomExport_CharacterSetQuestion_UseUTF8"), QMessageBox::AcceptRole);
        QPushButton* replace = box.addButton(localized("_GedcomExport_CharacterSetQuestion_Replace"), QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(utf8);
        box.setEscapeButton(cancel);
        box.exec();
        // Whatever is not one of the first two buttons counts as cancelling, so closing the box
        // never starts an export.
        answer = box.clickedButton() == utf8 ? UseUTF8 : box.clickedButton() == replace ? Replace : Cancel;
    }
    switch (answer) {
    case UseUTF8: return quint64(GedcomExporter::EncodingUTF8);
    case Replace: return encoding;
    case Cancel: break;
    }
    return std::nullopt;
}

// Writes the file and returns the exporter's error, if there was one. A null persons pointer means
// all sources, which is different from a pointer to an empty list.
std::optional<Error> PartialGedcomExport::exportPersons(ManagedObjectContext* context, const QString& path,
                                                        const GedcomSavePanel& panel, const QList<ManagedObject*>* persons,
                                                        QWidget* progressParent)
{
    // A set that lacks some of the letters is not used without the user's word.
    const std::optional<quint64> encoding = confirmCharacterSet(context, persons, panel, progressParent);
    // Cancelling is not an error, so the caller gets the same empty result as after a successful
    // export and has nothing to present.
    if (!encoding)
        return std::nullopt;
    // Opened only after the question has been answered, so the two windows never compete. It is
    // declared before the exporter, which holds a pointer to it, and is therefore destroyed after
    // it.
    ProgressWindow progress(progressParent);
    progress.setProgress(-1);
    progress.setIcon(AppImages::iconNamed(QStringLiteral("DocIcon.png")).pixmap(64, 64).toImage());
    progress.setHeadlineTextString(localized("_MyDocument_ExportingGedcomProgressHeadline"));
    progress.setInformativeTextString(QFileInfo(path).fileName());
    progress.open();
    GedcomExporter exporter(path, context);
    exporter.setProgressWindow(&progress);
    exporter.setEncoding(*encoding);
    exporter.setConvertDatesToGEDCOMStandard(panel.convertDatesToGEDCOMStandard());
    exporter.setMediaPictureExportMode(panel.mediaPicturesMode());
    if (persons)
        exporter.setPersonsArray(*persons);
    else
        exporter.useAllSources();
    std::optional<Error> error = exporter.exportGedcom();
    progress.close();
    return error;
}

// Runs the save panel first and expands the rows only once a path is known. Cancelling the panel
// leaves the sheet open with its selection intact.
void PartialGedcomExport::exportGedcom()
{
    GedcomSavePanel panel(sheet());
    const QString path = panel.runModal();
    if (path.isEmpty() || !m_context)
        return;
    const QList<ManagedObject*> persons = personsToExport();
    if (auto error = exportPersons(m_context, path, panel, &persons, sheet())) {
        // The error is shown on the window behind the sheet, since the sheet itself closes right
        // afterwards whether or not the export succeeded.
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController())
            controller->presentError(*error, windowForSheet());
    }
    close();
}
