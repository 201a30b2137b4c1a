#pragma once

#include <QDialog>
#include <QTableWidget>

#include "shell/BaseSheet.h"

#include <QImage>
#include <QList>
#include <QPointer>

class Event;
class Family;
class ManagedObject;
class ManagedObjectContext;
class ProgressWindowProtocol;
class QComboBox;
class QDialog;
class QLabel;
class QPushButton;
class QTableWidget;

// An event whose date text cannot be read, as the failed-dates list shows and edits it.
class FailedDate
{
public:
    explicit FailedDate(Event* object) : m_object(object) {}
    [[nodiscard]] Event* object() const { return m_object; }
    [[nodiscard]] QString date() const;
    // Writes through the event, which reads the text again.
    void setDate(const QString& date);
    [[nodiscard]] QString objectDescription() const;
    // The alert sign while the text is no date, else none.
    [[nodiscard]] QImage warningSign() const;

private:
    Event* m_object;
};

// The base of the maintenance tools: a window-modal sheet working on one database. Each tool's change
// is one undo step, and long work shows the progress window.
class DatabaseMaintenanceBaseDialog : public BaseSheet
{
    Q_OBJECT
public:
    [[nodiscard]] ManagedObjectContext* context() const { return m_context.data(); }

protected:
    explicit DatabaseMaintenanceBaseDialog(ManagedObjectContext* context) : m_context(context) {}
    // Runs `work` with a progress window on the sheet (none while the sheet is not shown).
    void withProgress(const QString& headlineKey, const std::function<void(ProgressWindowProtocol*)>& work);

private:
    QPointer<ManagedObjectContext> m_context;
};

// Finds date texts that cannot be read, and rewrites every date into one format.
class DatabaseMaintenanceDateFormats : public DatabaseMaintenanceBaseDialog
{
    Q_OBJECT
public:
    struct Counts
    {
        int changed = 0;
        int alreadyInFormat = 0;
        int partial = 0;
        int unreadable = 0;
    };

    explicit DatabaseMaintenanceDateFormats(ManagedObjectContext* context);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("DatabaseMaintenanceDateFormats"); }
    [[nodiscard]] QString titleForHeader() const override;
    void nibDidLoad() override;

    void searchNotInterpretedDates();
    void closeFailedDatesDialog();
    void adjustDateFormat();

    // The user's date formats that have a day, a month and a year.
    [[nodiscard]] static QStringList possibleDateFormats();
    [[nodiscard]] static QList<FailedDate> findFailedDates(ManagedObjectContext* context);
    // Rewrites every full date into `format` (prefix kept); partial and unreadable texts stay. One undo step.
    static Counts adjustDates(ManagedObjectContext* context, const QString& format, ProgressWindowProtocol* progress = nullptr);

    [[nodiscard]] const QStringList& newDateFormatPossibleDateFormats() const { return m_possibleFormats; }
    [[nodiscard]] QComboBox* newDateFormatPopup() const;
    [[nodiscard]] QDialog* failedDatesDialog() const { return m_failedDatesDialog.data(); }
    [[nodiscard]] QTableWidget* failedDatesTable() const { return m_failedDatesTable.data(); }
    [[nodiscard]] const QList<FailedDate>& failedDates() const { return m_failedDates; }
    [[nodiscard]] const Counts& lastCounts() const { return m_lastCounts; }

    static void registerNib();

private:
    void fillFailedDatesTable();

    QStringList m_possibleFormats;
    QList<FailedDate> m_failedDates;
    QPointer<QDialog> m_failedDatesDialog;
    QPointer<QTableWidget> m_failedDatesTable;
    Counts m_lastCounts;
};

// Lists the records without content and removes them all.
class DatabaseMaintenanceEmptyEntries : public DatabaseMaintenanceBaseDialog
{
    Q_OBJECT
public:
    explicit DatabaseMaintenanceEmptyEntries(ManagedObjectContext* context);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("DatabaseMaintenanceEmptyEntries"); }
    [[nodiscard]] QString titleForHeader() const override;
    void nibDidLoad() override;
    bool openAsSheetModalForWindow(QWidget* parentWindow) override;

    // Every record of every kind that is empty by its kind's rule; entity by entity, in batches.
    [[nodiscard]] static QList<ManagedObject*> findEmptyEntries(ManagedObjectContext* context, ProgressWindowProtocol* progress = nullptr);
    // Deletes them as one undo step.
    static void removeEntries(ManagedObjectContext* context, const QList<ManagedObject*>& entries);
    void removeEmptyEntries();

    [[nodiscard]] const QList<ManagedObject*>& unusedEntries() const { return m_unusedEntries; }
    [[nodiscard]] QPushButton* removeButton() const;
    [[nodiscard]] QLabel* informativeText() const;

    static void registerNib();

private:
    QList<ManagedObject*> m_unusedEntries;
};

// Swaps the partners of families whose man is female and whose woman is not.
class DatabaseMaintenanceFamilyGenderSwitch : public DatabaseMaintenanceBaseDialog
{
    Q_OBJECT
public:
    explicit DatabaseMaintenanceFamilyGenderSwitch(ManagedObjectContext* context);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("DatabaseMaintenanceFamilyGenderSwitch"); }
    [[nodiscard]] QString titleForHeader() const override;
    void nibDidLoad() override;
    bool openAsSheetModalForWindow(QWidget* parentWindow) override;

    [[nodiscard]] static QList<Family*> findGenderSwitchedFamilies(ManagedObjectContext* context);
    static void switchPartners(ManagedObjectContext* context, const QList<Family*>& families);
    void switchFamilies();

    [[nodiscard]] const QList<Family*>& genderSwitchedFamilies() const { return m_genderSwitchedFamilies; }
    [[nodiscard]] QPushButton* switchButton() const;
    [[nodiscard]] QLabel* explanationText() const;

    static void registerNib();

private:
    QList<Family*> m_genderSwitchedFamilies;
};

// Changes the letter case of the name parts of persons and further names.
class DatabaseMaintenanceNameFormats : public DatabaseMaintenanceBaseDialog
{
    Q_OBJECT
public:
    enum Format { Unchanged = 0, Capitalized = 1, Uppercase = 2, Lowercase = 3 };
    struct Counts
    {
        int changed = 0;
        int unchanged = 0;
    };

    explicit DatabaseMaintenanceNameFormats(ManagedObjectContext* context);
    [[nodiscard]] QString nibName() const override { return QStringLiteral("DatabaseMaintenanceNameFormats"); }
    [[nodiscard]] QString titleForHeader() const override;
    void nibDidLoad() override;

    void adjustNameFormat();
    // Applies the format to the value of `key`; true when a changed value was stored.
    static bool adjustValue(const QString& key, int format, ManagedObject* object);
    [[nodiscard]] static QString convert(const QString& value, int format);
    // Tags for firstName, lastName, nameMiddle, namePrefix, nameSuffix. One undo step.
    static Counts adjustNames(ManagedObjectContext* context, const QList<int>& formats, ProgressWindowProtocol* progress = nullptr);

    [[nodiscard]] QComboBox* popupForKey(const QString& key) const;
    [[nodiscard]] const Counts& lastCounts() const { return m_lastCounts; }

    static void registerNib();

private:
    Counts m_lastCounts;
};
