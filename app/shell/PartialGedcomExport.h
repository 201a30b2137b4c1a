#pragma once

#include "shell/BaseSheet.h"

#include "gedcom/GedcomExporter.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class Error;
class GedcomSavePanel;
class ManagedObject;
class ManagedObjectContext;
class Person;
class QLineEdit;
class QTableView;
class SheetArrayController;

// One chosen person of a partial export and how far the export reaches from it.
class PartialGedcomExportSelectedPerson
{
public:
    enum Mode { Alone = 0, WithPartnersAndChildren = 1, Connected = 2, Ancestors = 3, Descendants = 4 };

    explicit PartialGedcomExportSelectedPerson(Person* person) : m_person(person) {}

    [[nodiscard]] Person* person() const { return m_person; }
    [[nodiscard]] int exportMode() const { return m_exportMode; }
    void setExportMode(int mode) { m_exportMode = mode; }
    // No order; an unknown mode exports nobody.
    [[nodiscard]] QList<Person*> personsToExport() const;

    // Each adds the person and what it reaches to `set`, walking a work list (no recursion, so any
    // depth of tree is safe); the set stops cycles.
    static void collectAllConnectedPersonsFromPerson(Person* person, QSet<Person*>& set);
    static void collectAllAncestorPersonsFromPerson(Person* person, QSet<Person*>& set);
    static void collectAllDescendantPersonsFromPerson(Person* person, QSet<Person*>& set);

private:
    Person* m_person; // the context owns it
    int m_exportMode = Alone;
};

// The sheet in which the user moves persons into a list of chosen ones, gives each an export mode,
// and exports their union as a GEDCOM file with the save panel's choices.
class PartialGedcomExport : public BaseSheet
{
    Q_OBJECT
public:
    explicit PartialGedcomExport(ManagedObjectContext* context);
    ~PartialGedcomExport() override;

    QString nibName() const override { return QStringLiteral("PartialGedcomExportSheet"); }
    QString titleForHeader() const override;
    bool isResizable() const override { return true; }

    void searchStringChanged(const QString& text);
    void addToSelectedPersons();
    void removeFromSelectedPersons();
    // Asks where and how, then writes; a cancelled panel leaves the sheet open.
    void exportGedcom();

    // The union of every row's persons, each once, in the order first reached.
    [[nodiscard]] QList<ManagedObject*> personsToExport() const;
    [[nodiscard]] const QList<PartialGedcomExportSelectedPerson>& selectedPersons() const { return m_selected; }
    void setExportModeForRow(int row, int mode);

    [[nodiscard]] SheetArrayController* availablePersonsController() const { return m_availablePersonsController; }
    [[nodiscard]] SheetArrayController* selectedPersonsController() const { return m_selectedPersonsController; }
    [[nodiscard]] QLineEdit* availablePersonsSearchField() const { return m_searchField; }

    // Writes the chosen persons to `path` with the panel's choices; the exporter's error, if any.
    // First asks when the chosen character set cannot hold every character (nothing is written when
    // the user cancels, which is no error).
    static std::optional<Error> exportPersons(ManagedObjectContext* context, const QString& path, const GedcomSavePanel& panel,
                                              const QList<ManagedObject*>* persons, QWidget* progressParent);

    // The records the export would write with characters `encoding` lacks (none for UTF-8 and UTF-16).
    [[nodiscard]] static QList<GedcomExporter::UnwritableRecord> recordsNotWritable(ManagedObjectContext* context,
                                                                                   const QList<ManagedObject*>* persons,
                                                                                   quint64 encoding, bool convertDates);
    // The set to write in: the panel's, UTF-8 when the user takes it instead, none when cancelled.
    [[nodiscard]] static std::optional<quint64> confirmCharacterSet(ManagedObjectContext* context,
                                                                    const QList<ManagedObject*>* persons,
                                                                    const GedcomSavePanel& panel, QWidget* parent);
    enum CharacterSetAnswer { UseUTF8, Replace, Cancel };
    // Tests answer in place of the user; they receive the lines the question lists ("name: characters").
    using CharacterSetQuestion = std::function<CharacterSetAnswer(const QStringList& lines)>;
    static void setCharacterSetQuestionForTesting(CharacterSetQuestion question);

private:
    void nibDidLoad() override;
    void refreshSelectedList();
    void refreshAvailableList();

    QPointer<ManagedObjectContext> m_context;
    SheetArrayController* m_availablePersonsController = nullptr;
    SheetArrayController* m_selectedPersonsController = nullptr;
    QTableView* m_availablePersonsTableView = nullptr;
    QTableView* m_selectedPersonsTableView = nullptr;
    QLineEdit* m_searchField = nullptr;
    QList<ManagedObject*> m_allPersons;
    QList<PartialGedcomExportSelectedPerson> m_selected;
    QSet<const ManagedObject*> m_chosen;
};
