// For the restart tests: opens the package given as the first argument as the program does, adds a
// person with the first name given as the second, selects the person list, saves, writes "saved" on
// its output and then waits to be killed. An open that fails writes "error: <message>" and exits 2.
#include "foundation/UserDefaults.h"
#include "panes/AppRegistration.h"
#include "shell/MainWindowFunctionsList.h"
#include "shell/MainWindowFunctionsListCategory.h"
#include "shell/MyDocument.h"
#include "shell/MyDocumentController.h"

#include "objectstore/ManagedObjectContext.h"

#include <QApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Genorra"));
    QApplication::setOrganizationName(QStringLiteral("Genorra"));
    AppRegistration::registerAll();
    MyDocumentController controller;
    controller.awakeFromNib();
    controller.setErrorPresenterForTesting([](const Error& error, QWidget*) {
        std::printf("error: %s\n", qUtf8Printable(error.localizedDescription()));
        std::fflush(stdout);
    });
    std::optional<Error> error;
    MyDocument* document = controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])), true, &error);
    if (!document) {
        std::printf("error: %s\n", error ? qUtf8Printable(error->localizedDescription()) : "none");
        return 2;
    }
    if (MainWindowFunctionsList* functions = document->functionsList())
        if (MainWindowFunctionsListCategory* edit = functions->categoryForIdentifier(QStringLiteral("editCategory")))
            functions->setSelectedItem(edit->itemForFunctionIdentifier(QStringLiteral("EditPersons")), edit);
    UserDefaults::standardUserDefaults().synchronize();
    ManagedObject* person = document->managedObjectContext()->insertNewObjectForEntityForName(QStringLiteral("Person"));
    person->setValue(QString::fromLocal8Bit(argv[2]), QStringLiteral("firstName"));
    if (!document->saveDocument())
        return 3;
    std::printf("saved\n");
    std::fflush(stdout);
    return QApplication::exec();
}
