/*
 * Turns a file URL into an open document and keeps the list of open documents and recent paths in
 * step. A URL is first matched against the open documents, then sent by its extension either to
 * the database road, which may convert an older file, or to the GEDCOM road, which imports into a
 * new package. Both roads end by building a MyDocument and handing it to adoptDocument, which owns
 * it in m_documents until removeDocument takes it out. New packages are made under a temporary
 * name and renamed into place, so a failed conversion or import leaves the user's existing files
 * where they were. A null result with no error set means the user cancelled, and callers show
 * nothing then.
 */
#include "shell/MyDocumentController.h"

#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"
#include "gedcom/GedcomImporter.h"
#include "shell/GedcomImporterWarningSheet.h"
#include "model/CoreDataModelHelper.h"
#include "model/CoreDataPackageController.h"
#include "model/DatabaseConverter.h"
#include "panes/AppImages.h"
#include "shell/FileDialogs.h"
#include "shell/MyDocument.h"
#include "shell/ProgressWindow.h"
#include "shell/StartupWindowController.h"
#include "panes/PlainTextWidgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

QString commonText(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Common"));
}

// Gives one absolute spelling of a path, with "." and ".." resolved, so that paths can be compared
// as strings. Symbolic links are not followed; documentForURL handles those in its second pass.
QString cleanPath(const QUrl& url)
{
    return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
}

QImage documentIcon()
{
    return AppImages::iconNamed(QStringLiteral("DocIcon.png")).pixmap(64, 64).toImage();
}

} // namespace

namespace ShellOpening {

// Seams for tests: the conversion question and the GEDCOM save panel.
std::function<bool(const QString& informative)> g_conversionQuestion;
std::function<QString(const QString& proposedPath)> g_gedcomSavePanel;

// "<folder>/<name>.gnrpkg", else "<name> 2.gnrpkg", "<name> 3.gnrpkg", ...: the first free one.
QString firstFreePackagePath(const QString& folder, const QString& name)
{
    // The extra isSymLink() test matters for a link whose target is gone: exists() follows the
    // link and says false, yet the name is taken and a rename onto it would not be clean.
    QString candidate = QDir(folder).filePath(name + QStringLiteral(".gnrpkg"));
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QDir(folder).filePath(QStringLiteral("%1 %2.gnrpkg").arg(name).arg(n));
    return candidate;
}

// Whether the start of the file reads as GEDCOM lines: a first line "0 HEAD", or at least a level-0
// record line, in one of the encodings the importer reads.
bool looksLikeGedcomFile(const QString& path)
{
    // The first line that isn't blank decides alone; later lines are not looked at. Folders and
    // files that cannot be opened count as not GEDCOM.
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return false;
    // The first 4096 bytes are enough to reach the first line, and a large file is not read twice
    // in full.
    QByteArray head = file.read(4096);
    QString text;
    if (head.startsWith("\xEF\xBB\xBF")) {
        // Three bytes of UTF-8 byte-order mark are cut off, since the record pattern must match
        // from the very start of the line.
        text = QString::fromUtf8(head.mid(3));
    } else if (head.startsWith("\xFF\xFE") || (head.size() > 1 && head.at(0) != 0 && head.at(1) == 0)) {
        // Little-endian UTF-16 is also recognised without a mark: "0 " is then the bytes 30 00 20
        // 00, so the second byte is zero and the first is not. The mark is skipped only when it is
        // there.
        const qsizetype skip = head.startsWith("\xFF\xFE") ? 2 : 0;
        // Clearing the lowest bit keeps whole 16-bit units: 7 remaining bytes give 6, so a cut-off
        // last character is dropped.
        const QByteArray body = head.mid(skip, (head.size() - skip) & ~qsizetype(1));
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    } else if (head.startsWith("\xFE\xFF") || (head.size() > 1 && head.at(0) == 0 && head.at(1) != 0)) {
        const qsizetype skip = head.startsWith("\xFE\xFF") ? 2 : 0;
        QByteArray body = head.mid(skip, (head.size() - skip) & ~qsizetype(1));
        // Big-endian pairs are swapped in place, so 00 30 becomes 30 00 and the text can be read
        // as in the branch above.
        for (qsizetype i = 0; i + 1 < body.size(); i += 2)
            std::swap(body[i], body[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    } else {
        // A zero byte here fits neither UTF-16 pattern, so the content is taken as binary and
        // refused.
        if (head.contains('\0'))
            return false;
        // Latin-1 maps each byte to a character and cannot fail. That is good enough for other
        // 8-bit encodings too, because the pattern below looks for ASCII at the start of the line.
        text = QString::fromLatin1(head);
    }
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Matches level 0, an optional identifier between @ signs, then a tag: "0 HEAD" and "0
        // @I1@ INDI" pass, while "1 NAME" and "0HEAD" do not.
        static const QRegularExpression recordLine(QStringLiteral("^0\\s+(@[^@]+@\\s+)?[A-Za-z_][A-Za-z0-9_]*(\\s|$)"));
        return recordLine.match(trimmed).hasMatch();
    }
    return false;
}

// A store that cannot be read is told about as the user's database, with what they can do; the
// store's own words (naming files inside the package) go to the details.
Error damagedDatabaseError(const QString& packagePath, const Error& failure)
{
    // Two failures count as damage: the corrupt-file code, and the missing version, which is
    // recognised by its localized text. That comparison holds only while both sides read the same
    // string from the same table.
    const bool damaged = (failure.domain() == Error::CocoaDomain && failure.code() == Error::FileReadCorruptFile)
        || failure.localizedDescription()
               == StringTables::localizedString(QStringLiteral("_Error_NoDatabaseVersionFound"), QStringLiteral("Errors"));
    // Other failures, such as a database in use, keep their own message.
    if (!damaged)
        return failure;
    Error error(QStringLiteral("Genorra"), 1007,
                localized("_MyDocumentController_DamagedDatabaseMessage").arg(QFileInfo(packagePath).completeBaseName()));
    error.setUserInfoValue(QStringLiteral("NSLocalizedRecoverySuggestion"), localized("_MyDocumentController_DamagedDatabaseInformative"));
    error.setUserInfoValue(Error::FilePathKey, packagePath);
    // The original description and, where there is one, its "reason" are joined by a line break,
    // so the technical cause is not lost when the message is replaced.
    QString details = failure.localizedDescription();
    if (const QString reason = failure.userInfo().value(QStringLiteral("reason")).toString(); !reason.isEmpty())
        details += QLatin1Char('\n') + reason;
    error.setUserInfoValue(QStringLiteral("NSUnderlyingError"), details);
    return error;
}

// Whether a file holds nothing but white space (and perhaps a byte-order mark).
bool isEmptyFile(const QString& path)
{
    // A folder, a file that cannot be opened and a file above 64 KB all give false. False
    // therefore means "not known to be empty", and the checks after it must still cope with such
    // paths.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() > 64 * 1024)
        return false;
    // For the bytes FF FE 20 00 0A 00 this first trim removes nothing, as the last byte is zero.
    // Cutting the mark and the zeros leaves 20 0A, which the trim in the return statement removes,
    // so the file counts as empty.
    QByteArray bytes = file.readAll().trimmed();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.mid(3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // UTF-16 white space leaves its zero bytes behind.
        bytes = bytes.mid(2);
        bytes.replace('\0', QByteArray());
    }
    return bytes.trimmed().isEmpty();
}

// Why a new package cannot be made in `folder` (the system's words), or an empty string when it can.
QString reasonFolderCannotTakeNewPackage(const QString& folder)
{
    // Making a folder and removing it again tests what will really be done, so a read-only volume
    // or a missing folder is found as well as missing permissions. The random part keeps the probe
    // from meeting an existing name.
    const QString probe = folder + QStringLiteral("/.genorra-probe-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QByteArray encoded = QFile::encodeName(probe);
    if (::mkdir(encoded.constData(), 0700) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    ::rmdir(encoded.constData());
    return {};
}

// The path proposed for importing a GEDCOM file: its name without extension, in the folder of the
// user's databases; beside the GEDCOM file while no database folder is known yet.
QString proposedPackagePathForGedcomFile(const QString& gedcomPath)
{
    const QFileInfo info(gedcomPath);
    // Only the last extension goes: "Smith.family.ged" gives "Smith.family", and "Smith" stays as
    // it is.
    const QString name = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString databases = FileDialogs::databaseFolder();
    return firstFreePackagePath(databases.isEmpty() ? info.absolutePath() : databases, name);
}

} // namespace ShellOpening

using namespace ShellOpening;

// Finds the open document for a URL, or null. Untitled documents have an empty URL and are passed
// over in both loops. The callers rely on this to keep one package from being opened or
// overwritten while a window uses it.
MyDocument* MyDocumentController::documentForURL(const QUrl& url) const
{
    if (url.isEmpty())
        return nullptr;
    const QString path = cleanPath(url);
    // Plain path comparison comes first, so the package controllers are asked only when no path
    // matches.
    for (const auto& document : m_documents)
        if (!document->fileURL().isEmpty() && cleanPath(document->fileURL()) == path)
            return document.get();
    // The same package by another path (a link to it, a second name): one package, one window.
    const QUrl cleaned = QUrl::fromLocalFile(path);
    for (const auto& document : m_documents)
        if (!document->fileURL().isEmpty() && document->coreDataPackageController()
            && document->coreDataPackageController()->isPackageAtURL(cleaned))
            return document.get();
    return nullptr;
}

ManagedObjectContext* MyDocumentController::managedObjectContextForOpenDatabaseAtURL(const QUrl& url) const
{
    MyDocument* document = documentForURL(url);
    return document ? document->managedObjectContext() : nullptr;
}

// The common end of each opening road: takes ownership, shows the windows if asked, closes the
// start window and announces the change. The returned pointer is borrowed and valid until
// removeDocument.
MyDocument* MyDocumentController::adoptDocument(std::unique_ptr<MyDocument> document, bool display)
{
    MyDocument* raw = document.get();
    // Stored before the windows show and the signal goes out, so that code reached from either
    // finds the document in documents().
    m_documents.push_back(std::move(document));
    // Remembers that launch itself already brought up a document, for the launch steps that run
    // later.
    if (!m_didFinishLaunching)
        m_openedDocumentDuringLaunch = true;
    if (display)
        raw->showWindows();
    if (m_startupWindowController)
        m_startupWindowController->close();
    Q_EMIT documentsChanged();
    return raw;
}

MyDocument* MyDocumentController::openUntitledDocumentAndDisplay(std::optional<Error>* error)
{
    std::unique_ptr<MyDocument> document = MyDocument::makeUntitledDocument(error);
    if (!document)
        return nullptr;
    return adoptDocument(std::move(document), true);
}

void MyDocumentController::newDocument()
{
    std::optional<Error> error;
    if (!openUntitledDocumentAndDisplay(&error) && error)
        presentError(*error, QApplication::activeWindow());
}

void MyDocumentController::openDocument(QWidget* parent)
{
    const QString path = FileDialogs::runOpenPanel(parent, localized("_MyDocumentController_OpenPanelTitle"));
    if (!path.isEmpty())
        openDocumentAndReportErrors(QUrl::fromLocalFile(path));
}

// Differs from openDocument in the panel it shows. What happens to the chosen file is still
// decided by its extension, not by which menu item was used.
void MyDocumentController::importGedcomFile(QWidget* parent)
{
    const QString path = FileDialogs::runGedcomOpenPanel(parent, localized("_MyDocumentController_ImportPanelTitle"));
    if (!path.isEmpty())
        openDocumentAndReportErrors(QUrl::fromLocalFile(path));
}

// Opens with display on and shows an error if one was set. A cancelled question or save panel
// returns null without an error and stays silent.
MyDocument* MyDocumentController::openDocumentAndReportErrors(const QUrl& url)
{
    std::optional<Error> error;
    MyDocument* document = openDocumentWithContentsOfURL(url, true, &error);
    if (!document && error) {
        // Looked up after the attempt, because opening may have closed or reopened the start
        // window in the meantime.
        QWidget* parent = QApplication::activeWindow();
        presentError(*error, parent);
    }
    return document;
}

MyDocument* MyDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, std::optional<Error>* error)
{
    // Cleared first, so that an old error in the caller's variable is not taken for a failure when
    // the user merely cancels.
    if (error)
        error->reset();
    // An open database comes to the front; it is never opened twice.
    if (MyDocument* open = documentForURL(url)) {
        if (display)
            open->showWindows();
        return open;
    }
    const QString path = cleanPath(url);
    const QString extension = QFileInfo(path).suffix();
    // Whatever has another extension, or none, goes to the GEDCOM road, which checks the content
    // itself.
    if (extension == QLatin1String("gnr") || extension == QLatin1String("gnrsql") || extension == QLatin1String("gnrpkg")) {
        // The two older formats are single files, so a folder or a missing path is refused here. A
        // .gnrpkg is a folder and would fail the isFile() test; its problems come out when the
        // document is made.
        if (extension != QLatin1String("gnrpkg") && !QFileInfo(path).isFile()) {
            if (error)
                *error = Error(QStringLiteral("Genorra"), 1001, localized("_MyDocumentController_FileNotReadable").arg(path));
            return nullptr;
        }
        return openDatabaseAtPath(path, display, error);
    }
    return openGedcomFileAtPath(path, display, error);
}

// Opens a package directly, or converts an older database first and opens the result. A version of
// zero or more asks for conversion; a negative one lets a .gnrpkg go straight to opening and
// refuses the other formats.
MyDocument* MyDocumentController::openDatabaseAtPath(const QString& path, bool display, std::optional<Error>* error)
{
    QString packagePath = path;
    const int version = DatabaseConverter::checkIfDatabaseAtPathNeedsMigration(path);
    const QString extension = QFileInfo(path).suffix();
    if (version < 0 && extension != QLatin1String("gnrpkg")) {
        // An older single file whose version cannot be read is not a package either.
        if (error)
            *error = Error(QStringLiteral("Genorra"), 1001, localized("_MyDocumentController_FileNotReadable").arg(path));
        return nullptr;
    }
    if (version >= 0) {
        // Tested before the question, so the user is not asked to convert something this program
        // cannot read.
        if (version > CoreDataModelHelper::currentDatabaseVersion()) {
            if (error)
                *error = Error(QStringLiteral("Genorra"), 1000,
                               localized("_DatabaseMigration_CreatedWithNewerVersionInformativeText"));
            return nullptr;
        }
        QString informative = localized("_DatabaseMigration_InformativeText");
        const QString changes = DatabaseConverter::changesStringForConversionFromVersion(version);
        if (!changes.isEmpty())
            informative += QStringLiteral("\n\n") + localized("_DatabaseMigration_ChangesInfo") + QStringLiteral("\n") + changes;
        bool agreed = false;
        if (g_conversionQuestion) {
            agreed = g_conversionQuestion(informative);
        } else {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Genorra"), localized("_DatabaseMigration_MessageText"),
                            QMessageBox::NoButton, QApplication::activeWindow());
            PlainTextWidgets::setMessage(box, localized("_DatabaseMigration_MessageText"), informative);
            QPushButton* ok = box.addButton(commonText("_Common_OKButton"), QMessageBox::AcceptRole);
            box.addButton(commonText("_Common_CancelButton"), QMessageBox::RejectRole);
            box.exec();
            // Anything but the OK button, closing the box included, counts as no.
            agreed = box.clickedButton() == static_cast<QAbstractButton*>(ok);
        }
        // Returns with the error still empty, which callers read as cancelled.
        if (!agreed)
            return nullptr;

        ProgressWindow progress;
        progress.setProgress(-1);
        progress.setIcon(documentIcon());
        progress.setHeadlineTextString(localized("_MyDocument_MigratingGNRDatabaseProgressHeadline"));
        progress.setInformativeTextString(QFileInfo(path).completeBaseName());
        progress.setProgressTextUnderIndicator(localized("_MyDocument_MigratingGNRDatabaseProgressProgressText"));
        progress.open();
        // The conversion writes to a separate place, so the original file stays where it is if it
        // fails.
        const QString intermediate = DatabaseConverter::randomIntermediateTargetPathForMigration();
        DatabaseConverter converter;
        if (auto failure = converter.convertDatabaseAtPath(path, version, intermediate)) {
            if (error)
                *error = failure;
            return nullptr;
        }
        // The new package goes into place first; only then is the old file moved to the backups.
        packagePath = firstFreePackagePath(QFileInfo(path).absolutePath(), QFileInfo(path).completeBaseName());
        if (!QDir().rename(intermediate, packagePath)) {
            // Another file system: the package stays where the conversion put it.
            if (error)
                *error = Error(QStringLiteral("Genorra"), 1002,
                               localized("_MyDocumentController_ConvertedPackageNotMoved").arg(intermediate));
            return nullptr;
        }
        // A failure here is only logged: the new package is already in place and can be opened,
        // and the old file merely stays beside it.
        if (auto failure = DatabaseConverter::moveFileToBackupLocation(path))
            qWarning("The converted database %s was not moved to the backups: %s", qUtf8Printable(path),
                     qUtf8Printable(failure->toString()));
    }
    std::unique_ptr<MyDocument> document = MyDocument::makeDocumentWithContentsOfURL(QUrl::fromLocalFile(packagePath), error);
    if (!document) {
        // The error is rewritten only if the caller passed a variable and something was stored in
        // it.
        if (error && *error)
            *error = damagedDatabaseError(packagePath, **error);
        return nullptr;
    }
    return adoptDocument(std::move(document), display);
}

// Checks the file, asks where the database should go, imports into a hidden staging package, swaps
// that into place and opens it. Each way out without a document calls showStart(), because the
// start window is closed at the beginning.
MyDocument* MyDocumentController::openGedcomFileAtPath(const QString& path, bool display, std::optional<Error>* error)
{
    if (m_startupWindowController)
        m_startupWindowController->close();
    // The start window comes back only when no database is open to go back to.
    const auto showStart = [this] {
        if (m_documents.empty())
            startupWindowController()->open();
    };
    // A file that cannot be read, or is no GEDCOM, is refused before the user names a database for it;
    // a pipe or device before anything opens it, since opening or reading it may never end.
    if (auto refusal = QFileInfo(path).isDir() ? std::nullopt : GedcomImporter::refusalForFileAtPath(path)) {
        if (error)
            *error = std::move(refusal);
        showStart();
        return nullptr;
    }
    // The temporary QFile closes again at the end of the condition; the point is to report an
    // unreadable file as such, before the content checks would call it not GEDCOM.
    if (QFileInfo(path).isFile() && !QFile(path).open(QIODevice::ReadOnly)) {
        if (error)
            *error = Error(GedcomImporter::ErrorDomain, GedcomImporter::FileNotReadable,
                           StringTables::localizedString(QStringLiteral("_GedcomImporter_Error_FileNotReadable"),
                                                         QStringLiteral("GedcomImporter"), QStringLiteral("GenorraCore")),
                           {{Error::FilePathKey, path}});
        showStart();
        return nullptr;
    }
    // Must come before the GEDCOM check, which also fails for an empty file and would give the
    // less helpful message.
    if (isEmptyFile(path)) {
        if (error)
            *error = Error(GedcomImporter::ErrorDomain, GedcomImporter::FileEmpty,
                           localized("_MyDocumentController_EmptyFileMessage").arg(QFileInfo(path).fileName()),
                           {{QStringLiteral("NSLocalizedRecoverySuggestion"), localized("_MyDocumentController_EmptyFileInformative")},
                            {Error::FilePathKey, path}});
        showStart();
        return nullptr;
    }
    if (!looksLikeGedcomFile(path)) {
        if (error)
            *error = Error(QStringLiteral("Genorra"), 1006, localized("_MyDocumentController_NotGedcomMessage").arg(QFileInfo(path).fileName()),
                           {{QStringLiteral("NSLocalizedRecoverySuggestion"), localized("_MyDocumentController_NotGedcomInformative")},
                            {Error::FilePathKey, path}});
        showStart();
        return nullptr;
    }
    QString proposal = proposedPackagePathForGedcomFile(path);
    QString target;
    // A folder that cannot take the new database is named with the reason, and the user chooses again.
    for (;;) {
        // The loop ends in two ways: an empty path means cancelled and returns null without an
        // error, and a folder that passes the probe leads on to the import. Otherwise the reason
        // is shown and the panel opens again.
        if (g_gedcomSavePanel) {
            target = g_gedcomSavePanel(proposal);
        } else {
            target = FileDialogs::runPackageSavePanel(QApplication::activeWindow(), localized("_GedcomImporter_SavePanelTitle"),
                                                      proposal, localized("_GedcomImporter_SavePanelExplanation"));
        }
        if (target.isEmpty()) {
            showStart();
            return nullptr;
        }
        // A typed "Smith" becomes "Smith.gnrpkg". The extension matters later, since
        // openDocumentWithContentsOfURL picks the road by it.
        if (!target.endsWith(QLatin1String(".gnrpkg")))
            target += QStringLiteral(".gnrpkg");
        target = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
        const QString folder = QFileInfo(target).absolutePath();
        const QString reason = reasonFolderCannotTakeNewPackage(folder);
        if (reason.isEmpty()) {
            // Noted only after the probe succeeded, so a folder that cannot be written to is not
            // remembered as a choice.
            FileDialogs::noteChosenPath(target, FileDialogs::DatabaseKind);
            break;
        }
        presentError(Error(QStringLiteral("Genorra"), 1008, localized("_MyDocumentController_FolderNotWritableMessage").arg(folder),
                           {{QStringLiteral("NSLocalizedRecoverySuggestion"),
                             localized("_MyDocumentController_FolderNotWritableInformative").arg(reason)},
                            {Error::FilePathKey, folder}}),
                     QApplication::activeWindow());
        // The rejected path becomes the next proposal, so the name the user typed is kept.
        proposal = target;
    }
    // Asks for open documents and also for a package controller held without one, since replacing
    // the package would pull the files away from whoever uses it.
    if (documentForURL(QUrl::fromLocalFile(target)) || CoreDataPackageController::getPackageControllerForURL(QUrl::fromLocalFile(target))) {
        if (error)
            *error = CoreDataPackageController::errorWithDescription(QStringLiteral("_Error_DatabaseInUse"));
        showStart();
        return nullptr;
    }

    // Imported beside the target under a new name; the target is replaced only once the import worked.
    const QString staging = QFileInfo(target).absolutePath() + QStringLiteral("/.") + QFileInfo(target).completeBaseName() +
                            QStringLiteral("-import-") + QUuid::createUuid().toString(QUuid::Id128).left(12) +
                            QStringLiteral(".gnrpkg");
    std::optional<Error> failure;
    std::unique_ptr<GedcomImporter> importer;
    {
        // The block ends the progress window before any error or document window appears.
        ProgressWindow progress;
        progress.setProgress(-1);
        progress.setIcon(documentIcon());
        progress.setHeadlineTextString(localized("_MyDocumentController_ImportingGedcomProgressHeadline"));
        progress.setInformativeTextString(QFileInfo(path).fileName());
        progress.open();
        failure = GedcomImporter::importFileIntoNewPackage(path, QUrl::fromLocalFile(staging), &progress, &importer);
    }
    if (failure) {
        // Removes what a failed import left behind; the target has not been touched yet.
        QDir(staging).removeRecursively();
        // Importer errors other than these two pass through unchanged. Errors from any other
        // domain are reworded below, with the original text kept as the underlying error.
        if (failure->domain() == GedcomImporter::ErrorDomain
            && (failure->code() == GedcomImporter::NoRecords || failure->code() == GedcomImporter::NothingImported)) {
            // Where the file had records, the importer's words say which.
            const QString informative = failure->code() == GedcomImporter::NothingImported
                                            ? failure->localizedDescription()
                                            : localized("_MyDocumentController_NoGEDCOMDataImportedInformative");
            failure = Error(QStringLiteral("Gedcom Import"), 1, localized("_MyDocumentController_NoGEDCOMDataImportedHeadline"),
                            {{QStringLiteral("NSLocalizedRecoverySuggestion"), informative}});
        } else if (failure->domain() != GedcomImporter::ErrorDomain) {
            // The package could not be made or written: the user knows the folder, not our working name in it.
            Error named(QStringLiteral("Genorra"), 1009,
                        localized("_MyDocumentController_ImportNotSavedMessage").arg(QFileInfo(target).absolutePath()));
            named.setUserInfoValue(QStringLiteral("NSUnderlyingError"), failure->localizedDescription());
            named.setUserInfoValue(Error::FilePathKey, target);
            failure = named;
        }
        if (error)
            *error = failure;
        showStart();
        return nullptr;
    }
    // QDir::rename does not overwrite, so an existing target is first moved aside, for example to
    // "Smith.gnrpkg.replaced-1a2b3c4d". It is deleted only once the new package has its name; if
    // the second rename fails, the old one is moved back.
    if (QFileInfo::exists(target)) {
        const QString old = target + QStringLiteral(".replaced-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        if (!QDir().rename(target, old)) {
            QDir(staging).removeRecursively();
            if (error)
                *error = Error(QStringLiteral("Genorra"), 1003, localized("_MyDocumentController_TargetNotReplaced").arg(target));
            showStart();
            return nullptr;
        }
        if (!QDir().rename(staging, target)) {
            QDir().rename(old, target);
            QDir(staging).removeRecursively();
            if (error)
                *error = Error(QStringLiteral("Genorra"), 1003, localized("_MyDocumentController_TargetNotReplaced").arg(target));
            showStart();
            return nullptr;
        }
        QDir(old).removeRecursively();
    } else if (!QDir().rename(staging, target)) {
        QDir(staging).removeRecursively();
        if (error)
            *error = Error(QStringLiteral("Genorra"), 1003, localized("_MyDocumentController_TargetNotReplaced").arg(target));
        showStart();
        return nullptr;
    }
    // From here on the imported package stays on disk even if opening it fails.
    std::unique_ptr<MyDocument> document = MyDocument::makeDocumentWithContentsOfURL(QUrl::fromLocalFile(target), error);
    if (!document) {
        showStart();
        return nullptr;
    }
    // Has to be set before adoptDocument, which shows the windows. The importer moves into the
    // sheet, because its warnings are still needed after this method returns.
    if (importer)
        document->setGedcomImporterWarningSheetToPresentAfterOpen(new GedcomImporterWarningSheet(std::move(importer), nullptr));
    return adoptDocument(std::move(document), display);
}

// Closes and destroys one document; a pointer that is not in the list does nothing. The caller's
// pointer is dangling afterwards.
void MyDocumentController::removeDocument(MyDocument* document)
{
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        if (it->get() != document)
            continue;
        // Taken out of the list before closing, so code that runs during close() no longer finds
        // it there. The erase invalidates the iterator, which is why the loop must end with the
        // return below.
        std::unique_ptr<MyDocument> ending = std::move(*it);
        m_documents.erase(it);
        // The database just worked in heads the recent lists, however long ago it was opened.
        noteNewRecentDocumentURL(ending->fileURL());
        ending->close();
        // Destroyed before the signal, so listeners see neither the list entry nor the object.
        ending.reset();
        Q_EMIT documentsChanged();
        return;
    }
}

bool MyDocumentController::closeAllDocuments()
{
    // Ask about every changed one first; a cancel keeps all open.
    for (const auto& document : m_documents)
        if (!document->canCloseDocument())
            return false;
    // Works from the back. As each removal moves its path to the head of the recent list,
    // documents A, B, C end up there in the order A, B, C.
    while (!m_documents.empty())
        removeDocument(m_documents.back().get());
    return true;
}

QStringList MyDocumentController::recentDocumentPaths() const
{
    QStringList paths;
    // Drops empty, relative and repeated entries but keeps the stored order. Files are not checked
    // for existence, so a path on an unplugged drive stays listed.
    for (const QVariant& value : UserDefaults::standardUserDefaults().arrayForKey(RecentDocumentsKey)) {
        const QString path = value.toString();
        if (!path.isEmpty() && QFileInfo(path).isAbsolute() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

void MyDocumentController::noteNewRecentDocumentURL(const QUrl& url)
{
    if (url.isEmpty() || !url.isLocalFile())
        return;
    const QString path = cleanPath(url);
    QStringList paths = recentDocumentPaths();
    // Already at the head, so the settings are not written again.
    if (!paths.isEmpty() && paths.constFirst() == path)
        return;
    // Removing before prepending moves a known path instead of doubling it. With ten other paths
    // stored, a new one makes eleven and the last, least recently used, drops out.
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > MaximumRecentDocuments)
        paths.removeLast();
    QVariantList list;
    for (const QString& p : paths)
        list.append(p);
    UserDefaults::standardUserDefaults().setObject(list, RecentDocumentsKey);
}

void MyDocumentController::clearRecentDocuments()
{
    UserDefaults::standardUserDefaults().removeObjectForKey(RecentDocumentsKey);
}

// Applies to the whole process until set again; an empty function brings the real message box
// back.
void MyDocumentController::setConversionQuestionForTesting(std::function<bool(const QString&)> question)
{
    g_conversionQuestion = std::move(question);
}

void MyDocumentController::setGedcomSavePanelForTesting(std::function<QString(const QString&)> panel)
{
    g_gedcomSavePanel = std::move(panel);
}

QString MyDocumentController::proposedPackagePathForGedcomFile(const QString& gedcomPath)
{
    // The namespace must be named: unqualified, the call would find this method itself and recurse
    // without end.
    return ShellOpening::proposedPackagePathForGedcomFile(gedcomPath);
}
