#pragma once

#include "reportpanes/ReportViewInterface.h"

#include "shell/CustomSaveSheetController.h"

#include "foundation/NotificationCenter.h"
#include "objectstore/ManagedObjectID.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QMainWindow>
#include <QPointer>

class ManagedObjectContext;
class MyDocument;
class SavedReport;

// A window in which the user edits the text of a saved report, with font and colour panels, prints
// it and saves it as HTML. The window never closes directly: closing asks Save, Discard or Cancel.
//
// The editor belongs to its document (as a QObject child) and deletes itself once its window has
// closed. An editor made for a new record (deletesSavedChartIfDiscarded) removes that record again
// unless Save ran, also when it goes without the prompt (its document closing).
class ReportEditorWindowController : public QObject, public CustomSaveSheetDelegate
{
    Q_OBJECT
public:
    ReportEditorWindowController(const QString& htmlString, SavedReport* savedReport, MyDocument* document);
    ~ReportEditorWindowController() override;

    // Made by the document's newReportEditorForHTMLString (the shell hook); shows its window.
    static ReportEditorWindowController* openEditor(MyDocument* document, const QString& html, ManagedObject* savedReport);

    void setDeletesSavedChartIfDiscarded(bool deletes) { m_deletesSavedChartIfDiscarded = deletes; }
    [[nodiscard]] bool deletesSavedChartIfDiscarded() const { return m_deletesSavedChartIfDiscarded; }
    [[nodiscard]] SavedReport* savedReport() const;
    [[nodiscard]] ReportViewInterface* reportView() const { return m_reportView; }
    [[nodiscard]] QMainWindow* window() const { return m_window.get(); }
    [[nodiscard]] CustomSaveSheetController* saveSheet() const { return m_saveSheet.data(); }
    [[nodiscard]] QWidget* objectForPrinting() const;

    void showWindow();
    // The close button's question (the prompt); the window stays open until Save or Discard.
    void windowShouldClose();
    // Asked by the document before it closes: true once the editor has closed (saved or discarded).
    bool closeForDocument();
    bool saveChanges() override;
    bool discardChanges() override;

    // Toolbar actions.
    void openFontPanel();
    void openColorPanel();
    void print();
    void saveAsHTML();
    void printInfoChanged();

    [[nodiscard]] QFontDialog* fontPanel() const { return m_fontPanel.data(); }
    [[nodiscard]] QColorDialog* colorPanel() const { return m_colorPanel.data(); }

Q_SIGNALS:
    // After Save has written the record.
    void reportSaved();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeWindowForGood();
    void windowTitleChanged();

    QPointer<MyDocument> m_document;
    QPointer<ManagedObjectContext> m_context;
    ManagedObjectID m_savedReportID;
    std::unique_ptr<QMainWindow> m_window;
    ReportViewInterface* m_reportView = nullptr; // its widget is the window's central widget
    QPointer<CustomSaveSheetController> m_saveSheet;
    QPointer<QFontDialog> m_fontPanel;
    QPointer<QColorDialog> m_colorPanel;
    ObserverToken m_printInfoToken;
    bool m_deletesSavedChartIfDiscarded = false;
    bool m_saved = false;
    bool m_saveRequested = false;
    bool m_closing = false;
};
