// The print dialog's file: named after what is printed, in the folder the user last chose a PDF in.
#include "ShellTestSupport.h"

#include "shell/FileDialogs.h"

#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>

TEST_F(ShellTest, ThePrintDialogProposesAFileNamedAfterTheReportInTheLastFolderOfAPdf)
{
    QTemporaryDir pdfs;
    QTemporaryDir other;
    ASSERT_TRUE(pdfs.isValid() && other.isValid());
    // Before any PDF: the last folder of any file dialog.
    FileDialogs::noteChosenPath(QDir(other.path()).filePath(QStringLiteral("family.ged")));
    EXPECT_EQ(MyDocument::proposedPrintFile(QStringLiteral("Person Report")),
              QDir(other.path()).filePath(QStringLiteral("Person Report.pdf")));
    FileDialogs::noteChosenPath(QDir(pdfs.path()).filePath(QStringLiteral("earlier.pdf")), QStringLiteral("pdf"));
    FileDialogs::noteChosenPath(QDir(other.path()).filePath(QStringLiteral("family.ged")));

    struct Case
    {
        const char* title;
        const char* file;
    };
    const Case cases[] = {
        {"Person Report", "Person Report.pdf"},
        {"Kinship / Cousins", "Kinship - Cousins.pdf"}, // one file, not a folder
        {"", "Print.pdf"},
        {"..", "Print...pdf"}, // never the folder above
    };
    for (const Case& c : cases)
        EXPECT_EQ(MyDocument::proposedPrintFile(QString::fromUtf8(c.title)), QDir(pdfs.path()).filePath(QString::fromUtf8(c.file)))
            << c.title;

    // The dialog shows it, and the printer stays the user's own until the user picks the file.
    QPrinter printer;
    QPrintDialog dialog(&printer);
    MyDocument::proposePrintFile(dialog, QStringLiteral("Person Report"));
    auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(file, nullptr) << "the print dialog has no file field by that name any more";
    EXPECT_EQ(file->text(), QDir(pdfs.path()).filePath(QStringLiteral("Person Report.pdf")));
    EXPECT_TRUE(printer.outputFileName().isEmpty());
}
