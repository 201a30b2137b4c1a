#pragma once

#include "shell/BaseSheet.h"

#include <QPointer>
#include <QSet>
#include <QVariantList>

#include <functional>
#include <memory>

class GedcomImporter;
class GedcomImporterLine;
class ManagedObject;
class ManagedObjectContext;
class QPushButton;
class QTableView;
class SheetArrayController;

// Tells the user, once, what a GEDCOM import into a new database did not bring across cleanly: the
// lines the importer dropped, the event dates that cannot be read, and whether the full dates were
// written in more than one format. Nothing to tell: never shown.
class GedcomImporterWarningSheet : public BaseSheet
{
    Q_OBJECT
public:
    // Takes the finished importer (its dropped lines are what the sheet lists).
    GedcomImporterWarningSheet(std::unique_ptr<GedcomImporter> importer, QWidget* windowForSheet);
    ~GedcomImporterWarningSheet() override;

    QString nibName() const override { return QStringLiteral("GedcomImporterWarningSheet"); }
    QString titleForHeader() const override;
    bool isResizable() const override { return true; }
    QSizeF minSheetSize() const override { return {650, 600}; }

    void setWindowForSheet(QWidget* window) { m_parentWindow = window; }
    // Fills the sheet from the new database.
    void prepareOpenWithManagedObjectContext(ManagedObjectContext* context);
    // True when it opened; a sheet with nothing to tell deletes itself instead.
    bool openSheetIfNeccessary();
    void collectDatesInManagedObjectContext(ManagedObjectContext* context);
    // For a file added to an open database: only the dates of what the import made (the context's
    // unsaved new events) are surveyed, not those the database held before, nor those an earlier
    // import left unsaved (`insertedBefore`).
    void setSurveyOnlyInsertedEvents(bool only, QSet<const ManagedObject*> insertedBefore = {})
    {
        m_onlyInsertedEvents = only;
        m_insertedBefore = std::move(insertedBefore);
    }
    // The survey itself: the unreadable dates ({"date", "objectDescription"}) and whether the full
    // dates use more than one format.
    struct DateSurvey
    {
        QVariantList invalidDates;
        bool moreThanOneFormatUsed = false;
    };
    [[nodiscard]] static DateSurvey surveyDatesInManagedObjectContext(ManagedObjectContext* context,
                                                                      bool onlyInsertedEvents = false,
                                                                      const QSet<const ManagedObject*>& insertedBefore = {});

    void commitSheet();
    void cancelSheet();
    // Asks for a text file and writes the report to it; a failure is shown.
    void saveDroppedLines();
    [[nodiscard]] static QString stringForDroppedLines(const QList<GedcomImporterLine*>& lines);
    // The text file: the dropped lines and the unreadable dates, each under its headline.
    [[nodiscard]] QString reportText() const;
    // Writes the report to `path` in one step; false (and `errorText`) on failure.
    bool writeDroppedLinesToPath(const QString& path, QString* errorText = nullptr) const;

    [[nodiscard]] bool moreThanOneFormatUsed() const { return m_moreThanOneFormatUsed; }
    [[nodiscard]] const QVariantList& invalidDates() const;
    [[nodiscard]] SheetArrayController* droppedLinesController() const { return m_droppedLinesController; }
    [[nodiscard]] SheetArrayController* invalidDatesController() const { return m_invalidDatesController; }
    [[nodiscard]] QWidget* moreThanOneDateUsedWarningView() const { return m_warningView; }
    [[nodiscard]] QPushButton* saveDroppedLinesAsTXTButton() const { return m_saveButton; }

    // Tests choose the file instead of the save panel (empty: cancelled).
    static void setSavePanelForTesting(std::function<QString()> panel);

private:
    void nibDidLoad() override;

    std::unique_ptr<GedcomImporter> m_importer;
    QPointer<QWidget> m_parentWindow;
    SheetArrayController* m_droppedLinesController = nullptr;
    bool m_onlyInsertedEvents = false;
    QSet<const ManagedObject*> m_insertedBefore;
    SheetArrayController* m_invalidDatesController = nullptr;
    QTableView* m_droppedLinesTableView = nullptr;
    QTableView* m_invalidDatesTableView = nullptr;
    QWidget* m_warningView = nullptr;
    QPushButton* m_saveButton = nullptr;
    bool m_moreThanOneFormatUsed = false;
};
