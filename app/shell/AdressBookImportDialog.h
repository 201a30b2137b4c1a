#pragma once

#include "shell/BaseSheet.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ManagedObject;
class ManagedObjectContext;
class QTableView;
class SheetArrayController;
struct VCardContact;

// One card of the contacts file, as a row of the import dialog.
class AdressBookPerson
{
public:
    // Null for a card without first and last name (a company alone).
    [[nodiscard]] static std::unique_ptr<AdressBookPerson> fromContact(const VCardContact& contact);

    bool import = false;
    QString firstName;
    QString lastName;
    bool isFemale = false;
    // The birthday in the date-picker format; null without a birthday that has a year.
    QString birthDay;

    ManagedObject* createDatabasePersonInContext(ManagedObjectContext* context) const;
};

// Lists the cards of a contacts (vCard) file; the ticked ones become persons of the database.
class AdressBookImportDialog : public BaseSheet
{
    Q_OBJECT
public:
    // Reads the file once; an unreadable file leaves the list empty with `loadError()` set.
    AdressBookImportDialog(ManagedObjectContext* context, QString contactsFilePath);
    ~AdressBookImportDialog() override;

    QString nibName() const override { return QStringLiteral("AdressBookImportDialog"); }
    QString titleForHeader() const override;
    bool isResizable() const override { return true; }

    void collectPersonsFromAdressBook();
    // Creates the ticked persons, in file order, then closes.
    void importPersons();

    [[nodiscard]] const std::vector<std::unique_ptr<AdressBookPerson>>& persons() const { return m_persons; }
    [[nodiscard]] SheetArrayController* personsArrayController() const { return m_personsArrayController; }
    [[nodiscard]] const QString& loadError() const { return m_loadError; }

    // Asks for a contacts file; empty when cancelled. Tests answer instead.
    static QString chooseContactsFile(QWidget* parent);
    static void setFileChooserForTesting(std::function<QString()> chooser);

private:
    void nibDidLoad() override;

    QPointer<ManagedObjectContext> m_context;
    QString m_path;
    QString m_loadError;
    QTableView* m_personsList = nullptr;
    SheetArrayController* m_personsArrayController = nullptr;
    std::vector<std::unique_ptr<AdressBookPerson>> m_persons;
};
