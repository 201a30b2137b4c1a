/*
 * Reads contacts from a vCard file, lists them in a sheet with editable import and female flags,
 * and creates a database person for each contact flagged for import. While the sheet is set up,
 * the file is parsed into AdressBookPerson objects held by the dialog, and the table gets one row
 * map per object. Names and birthday are copied into the row, whereas the two flags stay in the
 * object and are reached through the row's stored index. The import button later walks the
 * objects, not the table rows.
 */
#include "shell/AdressBookImportDialog.h"

#include "foundation/StringTables.h"
#include "model/DateParser.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "panes/AquaSelectionTableView.h"
#include "shell/FileDialogs.h"
#include "shell/SheetArrayController.h"
#include "shell/VCardReader.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Shared by the whole process rather than by one dialog; while it is empty, chooseContactsFile
// opens the real file dialog.
std::function<QString()> g_fileChooser;

} // namespace

// Returns null only when both names are empty, so a contact with just a last name is kept. A valid
// birthday is turned into text at noon local time, an hour that stays clear of daylight-saving
// jumps around midnight; otherwise birthDay stays empty.
std::unique_ptr<AdressBookPerson> AdressBookPerson::fromContact(const VCardContact& contact)
{
    if (contact.firstName.isEmpty() && contact.lastName.isEmpty())
        return nullptr;
    auto row = std::make_unique<AdressBookPerson>();
    row->firstName = contact.firstName;
    row->lastName = contact.lastName;
    // A day without a year is no date of birth; none is made up.
    if (contact.birthday.isValid())
        row->birthDay = DateParser::stringFromDateInDefaultFormat(
            QDateTime(contact.birthday, QTime(12, 0), QTimeZone::systemTimeZone()));
    return row;
}

// Returns null if the new object is not a Person. An empty birthDay leaves the birth date unset
// instead of passing on an empty string.
ManagedObject* AdressBookPerson::createDatabasePersonInContext(ManagedObjectContext* context) const
{
    auto* person = dynamic_cast<Person*>(ContextPersons::createNewPerson(context));
    if (!person)
        return nullptr;
    person->setNameParts(firstName, lastName, {}, {}, {});
    person->setValue(isFemale, QStringLiteral("isFemale"));
    if (!birthDay.isEmpty())
        person->setBirthDate(birthDay);
    return person;
}

AdressBookImportDialog::AdressBookImportDialog(ManagedObjectContext* context, QString contactsFilePath)
    : m_context(context), m_path(std::move(contactsFilePath))
{
    initSheet();
}

AdressBookImportDialog::~AdressBookImportDialog() = default;

QString AdressBookImportDialog::titleForHeader() const
{
    return localized("_AdressBookImportDialog_HeaderTitle");
}

// Passing an empty function brings the real file dialog back.
void AdressBookImportDialog::setFileChooserForTesting(std::function<QString()> chooser)
{
    g_fileChooser = std::move(chooser);
}

QString AdressBookImportDialog::chooseContactsFile(QWidget* parent)
{
    if (g_fileChooser)
        return g_fileChooser();
    return FileDialogs::getOpenFileName(parent, localized("_AdressBookImportDialog_OpenPanelTitle"),
                                        localized("_AdressBookImportDialog_FileFilter") + QStringLiteral(" (*.vcf *.vcard *.VCF)"));
}

// The order matters: the array controller must exist before the contacts are collected, because
// collecting fills it, and collecting must precede the table setup, which picks its empty-list
// text from m_loadError. Outlets that are not found are skipped.
void AdressBookImportDialog::nibDidLoad()
{
    m_personsList = outlet<QTableView>(QStringLiteral("personsList"));
    m_personsArrayController = new SheetArrayController(this);
    const auto row = [this](const QVariant& object) -> AdressBookPerson* {
        // The position in m_persons comes from the row itself, so sorting the table cannot pair a
        // row with the wrong person. A missing index becomes -1 and yields null.
        const qsizetype index = object.toMap().value(QStringLiteral("index"), -1).toLongLong();
        return index >= 0 && index < qsizetype(m_persons.size()) ? m_persons[size_t(index)].get() : nullptr;
    };
    // Builds a getter for one bool member. It answers only for the edit role and gives an empty
    // value for other roles or an unknown row.
    const auto flag = [row](bool AdressBookPerson::*member) {
        return [row, member](const QVariant& object, int role) -> QVariant {
            if (role != Qt::EditRole)
                return {};
            AdressBookPerson* person = row(object);
            return person ? QVariant(person->*member) : QVariant();
        };
    };
    // The matching setter writes straight into the AdressBookPerson, where importPersons reads it;
    // false means no person was found for the row.
    const auto setFlag = [row](bool AdressBookPerson::*member) {
        return [row, member](const QVariant& object, const QVariant& value) {
            AdressBookPerson* person = row(object);
            if (!person)
                return false;
            person->*member = value.toBool();
            return true;
        };
    };
    PreferenceSavingArrayController::Column importColumn{{}, localized("_AdressBookImportDialog_ImportColumn"), flag(&AdressBookPerson::import),
                                                         SortDescriptor::Selector::Compare, false};
    PreferenceSavingArrayController::Column femaleColumn{{}, localized("_AdressBookImportDialog_FemaleColumn"),
                                                         flag(&AdressBookPerson::isFemale), SortDescriptor::Selector::Compare, false};
    m_personsArrayController->setColumns({
        importColumn,
        {QStringLiteral("firstName"), localized("_AdressBookImportDialog_FirstNameColumn"), {}},
        {QStringLiteral("lastName"), localized("_AdressBookImportDialog_LastNameColumn"), {}},
        femaleColumn,
        {QStringLiteral("birthDay"), localized("_AdressBookImportDialog_BirthDayColumn"), {}, SortDescriptor::Selector::Compare, false},
    });
    // Columns 0 and 3 are positions in the list given to setColumns above, so reordering that list
    // means changing these numbers too.
    m_personsArrayController->setColumnSetter(0, setFlag(&AdressBookPerson::import), true);
    m_personsArrayController->setColumnSetter(3, setFlag(&AdressBookPerson::isFemale), true);
    m_personsArrayController->setSortDescriptors({SortDescriptor(QStringLiteral("firstName"), true)});
    collectPersonsFromAdressBook();
    if (m_personsList) {
        m_personsList->setModel(m_personsArrayController);
        // Must follow setModel, since Qt installs a fresh selection model there and expects this
        // one to belong to the same model.
        m_personsList->setSelectionModel(m_personsArrayController->selectionModel());
        m_personsList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_personsList->verticalHeader()->hide();
        m_personsList->verticalHeader()->setDefaultSectionSize(18);
        m_personsList->horizontalHeader()->setStretchLastSection(true);
        m_personsList->resizeColumnsToContents();
        if (auto* info = qobject_cast<AquaSelectionInfoTableView*>(m_personsList))
            info->setEmptyListInformativeString(m_loadError.isEmpty() ? localized("_AdressBookImportDialog_NoContacts")
                                                                      : m_loadError);
    }
    if (auto* label = outlet<QLabel>(QStringLiteral("explanation")))
        label->setText(localized("_AdressBookImportDialog_Explanation"));
    if (auto* button = outlet<QPushButton>(QStringLiteral("cancelButton"))) {
        button->setText(localized("_AdressBookImportDialog_CancelButton"));
        connect(button, &QPushButton::clicked, this, &AdressBookImportDialog::close);
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("importButton"))) {
        button->setText(localized("_AdressBookImportDialog_ImportButton"));
        connect(button, &QPushButton::clicked, this, &AdressBookImportDialog::importPersons);
    }
}

void AdressBookImportDialog::collectPersonsFromAdressBook()
{
    m_persons.clear();
    m_loadError.clear();
    QList<VCardContact> contacts;
    QString reason;
    // An empty path is no error: nothing is read and the list stays empty. Both arguments go into
    // a single arg call, so a percent sequence within the path is not taken for a placeholder.
    if (!m_path.isEmpty() && !VCardReader::readFile(m_path, &contacts, &reason))
        m_loadError = localized("_AdressBookImportDialog_FileUnreadable").arg(m_path, reason);
    QVariantList rows;
    for (const VCardContact& contact : std::as_const(contacts)) {
        std::unique_ptr<AdressBookPerson> person = AdressBookPerson::fromContact(contact);
        if (!person)
            continue;
        // The index is the size before the push below, so skipped contacts leave no gaps: with a
        // nameless contact between two named ones, the rows get 0 and 1.
        rows.append(QVariantMap{{QStringLiteral("index"), qlonglong(m_persons.size())},
                                {QStringLiteral("firstName"), person->firstName},
                                {QStringLiteral("lastName"), person->lastName},
                                {QStringLiteral("birthDay"), person->birthDay}});
        // Moving empties the local pointer, so this has to come after the row has copied its
        // fields.
        m_persons.push_back(std::move(person));
    }
    m_personsArrayController->setContent(rows);
}

// Goes through m_persons in file order, whatever the table's sorting, and processes pending
// changes once after the loop. Without a context nothing is created and the sheet just closes.
void AdressBookImportDialog::importPersons()
{
    if (m_context) {
        for (const auto& person : m_persons)
            if (person->import)
                person->createDatabasePersonInContext(m_context);
        m_context->processPendingChanges();
    }
    close();
}
