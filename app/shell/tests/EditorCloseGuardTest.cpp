/*
 * Checks that closing a document first asks an open diagram editor about its unsaved chart, and
 * that each answer has its effect. One test opens editors on a real document and queues an answer
 * before each close attempt, since the prompt comes up during that attempt. Cancel keeps both
 * open, save puts a SavedChart into the document's context, and discard lets the last document go.
 */
#include "ShellTestSupport.h"

#include "chartpanes/DiagramEditWindowController.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "charts/DiagramObjectsContainer.h"
#include "charts/DiagramTextObject.h"
#include "objectstore/FetchRequest.h"
#include "objectstore/ManagedObjectContext.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

// An editor window holds work the database does not have yet: closing the document asks it first.
class EditorCloseGuardTest : public DocumentControllerTest
{
protected:
    static std::shared_ptr<DiagramObjectsContainer> chart()
    {
        auto container = std::make_shared<DiagramObjectsContainer>();
        auto text = std::make_shared<DiagramTextObject>();
        text->setFrame(QRectF(0, 0, 100, 40));
        text->setText(QStringLiteral("Smith family"));
        container->addDiagramObject(text);
        return container;
    }
    // Answers the editor's prompt once it is up.
    static void answerPrompt(QPointer<DiagramEditWindowController> editor, const std::function<void(CustomSaveSheetController*)>& answer)
    {
        // The zero timer fires only when events are processed, so the answer has to be queued
        // before the call that raises the prompt. If the editor is gone or shows no sheet by then,
        // the answer is dropped and the later expectations fail.
        QTimer::singleShot(0, [editor, answer] {
            if (editor && editor->saveSheet())
                answer(editor->saveSheet());
        });
    }
};

TEST_F(EditorCloseGuardTest, CancelInTheEditorKeepsTheDocumentDiscardLetsItCloseSaveStoresFirst)
{
    MyDocument* document = m_controller->openUntitledDocumentAndDisplay();
    ASSERT_NE(document, nullptr);
    QPointer<DiagramEditWindowController> editor = DiagramEditWindowController::openEditor(document, chart());
    ASSERT_FALSE(editor.isNull());

    answerPrompt(editor, [](CustomSaveSheetController* sheet) { sheet->cancelChanges(); });
    EXPECT_FALSE(document->canCloseDocument());
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.isNull());
    EXPECT_TRUE(editor->window()->isVisible());

    // Save from the prompt the document raised: the chart is in the database before it closes.
    answerPrompt(editor, [](CustomSaveSheetController* sheet) {
        sheet->saveNameField()->setText(QStringLiteral("Smiths"));
        sheet->saveChanges();
    });
    EXPECT_TRUE(document->canCloseDocument());
    FetchRequest request(QStringLiteral("SavedChart"));
    const QList<ManagedObject*> charts = document->managedObjectContext()->executeFetchRequest(request);
    ASSERT_EQ(charts.size(), 1);
    EXPECT_EQ(charts.first()->value(QStringLiteral("title")).toString(), QStringLiteral("Smiths"));
    // The QPointer turns null only when the editor is destroyed, and a deferred delete waits for
    // its event. Sending it here makes the check independent of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());

    // A second editor, discarded: the document closes.
    editor = DiagramEditWindowController::openEditor(document, chart());
    answerPrompt(editor, [](CustomSaveSheetController* sheet) { sheet->discardChanges(); });
    // This time the request comes through the window, as a user's would, so the document must also
    // leave the controller's list.
    document->window()->close();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
    EXPECT_TRUE(m_controller->documents().empty());
}
