/*
 * Publishes a site through a separate upload program and afterwards shows its address. startExport
 * checks the account, exports into a fresh temporary folder and hands over to startUpload, which
 * opens the progress sheet and starts the program. Its output flows through readToolOutput and
 * handleToken into the progress members; toolFinished then cleans up and turns the exit code into
 * an Outcome for finish. A non-null m_process marks a run in progress, and m_cancelling outranks
 * whatever the program reports. On success finish appends the second pane, which builds the
 * address from the attributes it is handed.
 */
#include "publishing/DotMacWebSitePane.h"

#include "publishing/PublishingSecrets.h"
#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "panes/AppImages.h"
#include "panes/UIBindingsController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/Format.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "sync/SyncDeviceIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

using PublishingSupport::localized;

Q_LOGGING_CATEGORY(lcWebDisk, "genorra.publishing.webdisk")

const QString DotMacWebSitePane::WebDiskAddressKey = QStringLiteral("webDiskAddress");
const QString DotMacWebSitePane::WebDiskPublicHostKey = QStringLiteral("webDiskPublicHost");
const QString DotMacWebSitePane::StoredAccountNameKey = QStringLiteral("webDiskAccountName");
// This key and the next name entries of the PublishingSecrets store, not user defaults.
// isSharedKey leaves them out, so the bindings do not route them to the settings.
const QString DotMacWebSitePane::StoredAccountSecretKey = QStringLiteral("webDiskAccountPassword");
const QString DotMacWebSitePane::OtherAccountSecretKey = QStringLiteral("DotMacWebSitePane_otherAccountPassword");

namespace {

// An empty path means no override, so setting an empty one brings back the normal lookup in
// toolPath.
QString& toolPathOverride()
{
    static QString path;
    return path;
}

// Settings every pane and the upload program share, outside the pane's own names.
bool isSharedKey(const QString& key)
{
    return key == DotMacWebSitePane::WebDiskAddressKey || key == DotMacWebSitePane::WebDiskPublicHostKey
           || key == DotMacWebSitePane::StoredAccountNameKey;
}

QImage listIcon()
{
    // A missing picture gives a null QImage. Both panes of this file use this icon in the list.
    const QIcon icon = AppImages::iconNamed(QStringLiteral("MobileMeWebSiteListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

} // namespace

DotMacWebSitePane::DotMacWebSitePane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description)
{
}

DotMacWebSitePane::~DotMacWebSitePane()
{
    // Disconnecting first keeps toolFinished from running on a half-destroyed pane. The program is
    // ended, with up to five seconds to go, before its folder is removed, because it reads the
    // exported site from there.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    closeProgressSheet();
    removeTemporaryFolder();
}

QString DotMacWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_DotMacWebSitePaneName"));
}

QImage DotMacWebSitePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return listIcon();
}

QVariant DotMacWebSitePane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("siteName"))
        return localized(QStringLiteral("_DotMacWebSitePane_DefaultSiteName"));
    // 0 selects the stored account: startExport then skips its account check and startUpload
    // passes no account name.
    if (key == QLatin1String("useOtherAccount"))
        return 0;
    if (key == QLatin1String("otherAccountName"))
        return QString();
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

QString DotMacWebSitePane::toolPath()
{
    // Order of choice: the override, an executable in ../libexec/genorra, then the program beside
    // the application. The last path is returned unchecked; if nothing is there, the start fails
    // and the run ends as ToolFailed.
    if (!toolPathOverride().isEmpty())
        return toolPathOverride();
    const QDir dir(QCoreApplication::applicationDirPath());
    const QString installed = dir.filePath(QStringLiteral("../libexec/genorra/SiteUploadTool"));
    if (QFileInfo(installed).isExecutable())
        return QDir::cleanPath(installed);
    return dir.filePath(QStringLiteral("SiteUploadTool"));
}

void DotMacWebSitePane::setToolPathForTesting(const QString& path)
{
    toolPathOverride() = path;
}

void DotMacWebSitePane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    QWidget* view = contentView();
    PublishingSupport::localizeWidgetTree(view);
    if (view) {
        m_bindings = new UIBindingsController(view, this);
        m_bindings->setContentAccess(
            [this](const QString& key) -> QVariant {
                // Shared keys are read from and written to the user defaults, where the upload
                // program finds them too; other keys stay values of this pane. The write branch
                // below must make the same split, or a field would show one place and change the
                // other.
                if (isSharedKey(key))
                    return UserDefaults::standardUserDefaults().stringForKey(key);
                return valueForKey(key);
            },
            [this](const QVariant& value, const QString& key) {
                if (isSharedKey(key))
                    UserDefaults::standardUserDefaults().setObject(value.toString().trimmed(), key);
                else
                    setValue(value, key);
            });
        m_bindings->bindDynamicProperties();
        connect(this, &PreferenceSavingPaneController::valueDidChangeForKey, m_bindings.data(),
                &UIBindingsController::contentValueChanged);
    }
    // Passwords go to the keyring as typed, never into the settings.
    m_otherPasswordField = outlet<QLineEdit>(QStringLiteral("otherAccountPasswordField"));
    m_storedPasswordField = outlet<QLineEdit>(QStringLiteral("storedAccountPasswordField"));
    for (QLineEdit* field : {m_otherPasswordField.data(), m_storedPasswordField.data()}) {
        if (!field)
            continue;
        // Both fields get the same treatment and differ in their key alone. A field missing from
        // the form is skipped.
        field->setEchoMode(QLineEdit::Password);
        const QString key = field == m_otherPasswordField ? OtherAccountSecretKey : StoredAccountSecretKey;
        // Filled before the connection below is made, so loading a password does not write it
        // back.
        if (const auto secret = PublishingSecrets::store().readSecret(key))
            field->setText(QString::fromUtf8(*secret));
        // key and field are captured by value because both belong to the loop and are gone when
        // the signal arrives.
        connect(field, &QLineEdit::editingFinished, this, [this, key, field] { storeSecret(key, field); });
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("startButton")))
        connect(button, &QPushButton::clicked, this, [this] { startExport(); });
}

void DotMacWebSitePane::storeSecret(const QString& key, QLineEdit* field)
{
    if (!field)
        return;
    // An emptied field is stored as an empty secret, which startExport later treats like a missing
    // one.
    if (!PublishingSecrets::store().writeSecret(key, field->text().toUtf8()))
        PublishingSupport::showAlert(PublishingSupport::windowForPane(this),
                                     localized(QStringLiteral("_DotMacWebSitePane_KeyringMessage")),
                                     localized(QStringLiteral("_DotMacWebSitePane_KeyringInformative")));
}

void DotMacWebSitePane::removeTemporaryFolder()
{
    // The check matters: a QDir made from an empty string means the current directory, and
    // removeRecursively() would delete that. Clearing the path afterwards makes a second call
    // harmless.
    if (m_temporaryFolder.isEmpty())
        return;
    QDir(m_temporaryFolder).removeRecursively();
    m_temporaryFolder.clear();
}

bool DotMacWebSitePane::startExport()
{
    // One run at a time: a second start would overwrite m_temporaryFolder and m_process while the
    // first still needs them. This return sends no uploadDidEnd, since the running upload will
    // send its own.
    if (m_process)
        return false;
    QWidget* window = PublishingSupport::windowForPane(this);
    // Losing focus makes a line edit emit editingFinished, and through that storeSecret runs. It
    // has to happen before the password is read below, or the check would see the previous one.
    if (QWidget* focus = contentView() ? contentView()->focusWidget() : nullptr)
        focus->clearFocus(); // a field still being typed in
    if (valueForKey(QStringLiteral("useOtherAccount")).toInt() != 0) {
        const bool noName = valueForKey(QStringLiteral("otherAccountName")).toString().trimmed().isEmpty();
        const auto password = PublishingSecrets::store().readSecret(OtherAccountSecretKey);
        // A blank name, an unreadable secret and an empty secret are all refused here, before time
        // is spent on an export.
        if (noName || !password || password->isEmpty()) {
            PublishingSupport::showAlert(window, localized(QStringLiteral("_DotMacWebSitePane_NoOtherAccountMessage")),
                                         localized(QStringLiteral("_DotMacWebSitePane_NoOtherAccountInformative")));
            Q_EMIT uploadDidEnd(Outcome::Refused);
            return false;
        }
    }
    // A private folder of this run, not a fixed "/tmp" path another user could prepare.
    m_temporaryFolder = Paths::newTemporaryFolder(QStringLiteral("WebDiskExport"));
    if (m_temporaryFolder.isEmpty()) {
        PublishingSupport::showAlert(window, localized(QStringLiteral("_WebSitePane_ExportFailedMessage")),
                                     localized(QStringLiteral("_BurnWebSitePane_NoBurnFolder")));
        Q_EMIT uploadDidEnd(Outcome::ExportFailed);
        return false;
    }
    // The site goes into a subfolder of the private folder. The export gets the path with a
    // trailing slash, the upload program without one.
    const QString folder = QDir(m_temporaryFolder).filePath(QStringLiteral("Site"));
    const QVariantMap description =
        functionPaneDescription()->localFunctionPaneAttributes().value(WebSitePane::WebSiteDescriptionKey).toMap();
    if (const auto error = PublishingSupport::exportSite(this, folder + QLatin1Char('/'), description)) {
        // Nothing is uploaded from a broken export.
        removeTemporaryFolder();
        PublishingSupport::showExportError(this, *error);
        Q_EMIT uploadDidEnd(Outcome::ExportFailed);
        return false;
    }
    return startUpload(folder);
}

bool DotMacWebSitePane::startUpload(const QString& folder)
{
    // The argument list is folder and site name for the stored account, or folder, site name,
    // account name and "-" for another one. The "-" stands in the password's place; the password
    // itself follows on standard input.
    QStringList arguments{folder, valueForKey(QStringLiteral("siteName")).toString()};
    QByteArray password;
    if (valueForKey(QStringLiteral("useOtherAccount")).toInt() != 0) {
        arguments << valueForKey(QStringLiteral("otherAccountName")).toString().trimmed() << QStringLiteral("-");
        password = PublishingSecrets::store().readSecret(OtherAccountSecretKey).value_or(QByteArray());
    }
    // State of the previous run is wiped before the new program can send anything. A leftover
    // m_accountName would let an exit code 0 without an ACCOUNT token pass as success.
    m_pending.clear();
    m_accountName.clear();
    m_failedFiles.clear();
    m_lastProgress = 0;
    m_lastInformativeText.clear();

    m_cancelling = false;
    // Opened before the program starts, because a failed start may call toolFinished straight
    // away, and that is what closes the sheet.
    openProgressSheet();

    m_process = new QProcess(this);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { readToolOutput(m_process->readAllStandardOutput()); });
    connect(m_process, &QProcess::finished, this, &DotMacWebSitePane::toolFinished);
    // QProcess sends no finished signal when the start fails, so that case is passed on by hand. A
    // crash does send finished, and handling it here as well would be redundant.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            toolFinished(-1, QProcess::CrashExit);
    });
    m_process->start(toolPath(), arguments);
    // m_process is null here if the start failed at once and toolFinished has already run.
    if (m_process) {
        // The password travels on standard input only: never an argument others can read.
        m_process->write(password);
        // Closing the channel gives the program its end of input once the written bytes are out.
        // With the stored account nothing was written, and the program sees an empty input.
        m_process->closeWriteChannel();
    }
    // True even if the program could not be started; that result arrives through uploadDidEnd.
    return true;
}

void DotMacWebSitePane::openProgressSheet()
{
    closeProgressSheet();
    QWidget* window = PublishingSupport::windowForPane(this);
    auto* sheet = new QDialog(window, window ? Qt::Sheet : Qt::Dialog);
    sheet->setObjectName(QStringLiteral("uploadProgressSheet"));
    sheet->setWindowTitle(localized(QStringLiteral("_DotMacWebSitePane_ProgressWindowHeadlineUpload")));
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto* outer = new QHBoxLayout(sheet);
    outer->setContentsMargins(20, 16, 20, 16);
    outer->setSpacing(16);
    auto* icon = new QLabel(sheet);
    icon->setObjectName(QStringLiteral("iconView"));
    icon->setFixedSize(64, 64);
    icon->setScaledContents(true);
    // Drawn at twice the size it is shown at, so that it stays sharp on high-density screens.
    icon->setPixmap(AppImages::iconNamed(QStringLiteral("LargeDotMacIcon.png")).pixmap(QSize(128, 128)));
    outer->addWidget(icon, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* headline = new QLabel(localized(QStringLiteral("_DotMacWebSitePane_ProgressWindowHeadlineUpload")), sheet);
    headline->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(headline);
    m_progressText = new QLabel(sheet);
    m_progressText->setObjectName(QStringLiteral("informativeText"));
    m_progressText->setWordWrap(true);
    column->addWidget(m_progressText);
    m_progressBar = new QProgressBar(sheet);
    m_progressBar->setObjectName(QStringLiteral("indicator"));
    m_progressBar->setRange(0, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(320);
    column->addWidget(m_progressBar);
    // With ActionRole a click does not reject the dialog, so the button reaches cancelUpload
    // without hiding the sheet first.
    auto* buttons = new QDialogButtonBox(sheet);
    m_cancelButton = buttons->addButton(localized(QStringLiteral("_DotMacWebSitePane_CancelUploadButton")),
                                        QDialogButtonBox::ActionRole);
    m_cancelButton->setObjectName(QStringLiteral("cancelUploadButton"));
    connect(m_cancelButton, &QPushButton::clicked, this, &DotMacWebSitePane::cancelUpload);
    column->addWidget(buttons);
    outer->addLayout(column);
    // Escape and closing the sheet stop the upload like Cancel; the sheet stays until the program ends.
    connect(sheet, &QDialog::rejected, this, [this] {
        // A rejected dialog is already hidden, so it is shown again while the program is still
        // winding down. A repeated Escape does no harm, because cancelUpload ignores a second
        // call.
        if (m_progressSheet && m_process)
            m_progressSheet->show();
        cancelUpload();
    });
    m_progressSheet = sheet;
    sheet->adjustSize();
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
    m_cancelButton->setFocus();
}

void DotMacWebSitePane::closeProgressSheet()
{
    // The member is cleared and the signals are cut before hiding, so that closing cannot come
    // back as a cancel. deleteLater() is used because this may run while the sheet is still
    // handling an event.
    if (QDialog* sheet = m_progressSheet.data()) {
        m_progressSheet.clear();
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}

void DotMacWebSitePane::cancelUpload()
{
    // Nothing to stop, or already stopping. m_cancelling stays set until the next startUpload and
    // tells toolFinished to report Cancelled.
    if (!m_process || m_cancelling)
        return;
    m_cancelling = true;
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    if (m_progressText)
        m_progressText->setText(localized(QStringLiteral("_DotMacWebSitePane_ProgressWindowCancelling")));
    // A polite request first, so that the program can tidy up; the kill follows after KillAfterMs,
    // 15 seconds.
    m_process->terminate();
    // With m_process as context the timer is dropped when the process object goes, so a late kill
    // cannot hit a later run.
    QTimer::singleShot(KillAfterMs, m_process, [process = QPointer<QProcess>(m_process)] {
        if (process && process->state() != QProcess::NotRunning)
            process->kill();
    });
}

void DotMacWebSitePane::readToolOutput(const QByteArray& bytes)
{
    // Only complete tokens are taken; the rest waits for the next read.
    m_pending += bytes;
    // Tokens end with ';'. From "FILE3/12;ACC" the token "FILE3/12" is handled and "ACC" stays in
    // m_pending. Splitting comes before percent-decoding, so a ';' sent as "%3B" inside a token
    // does not end it, and a UTF-8 character is not decoded in halves.
    qsizetype end;
    while ((end = m_pending.indexOf(';')) >= 0) {
        const QByteArray piece = m_pending.left(end);
        m_pending.remove(0, end + 1);
        handleToken(QString::fromUtf8(QByteArray::fromPercentEncoding(piece)));
    }
}

void DotMacWebSitePane::handleToken(const QString& token)
{
    if (token.startsWith(QLatin1String("FILE"))) {
        const QStringList parts = token.mid(4).split(QLatin1Char('/'));
        if (parts.size() != 2)
            return;
        bool indexOk = false;
        bool totalOk = false;
        const qint64 index = parts[0].toLongLong(&indexOk);
        const qint64 total = parts[1].toLongLong(&totalOk);
        // A malformed count is dropped without touching the progress, and total <= 0 would
        // otherwise lead to a division by zero below.
        if (!indexOk || !totalOk || total <= 0 || index < 0)
            return;
        m_lastInformativeText =
            Format::stringWithFormat(localized(QStringLiteral("_DotMacWebSitePane_ProgressWindowInformativeUpload")), index, total);
        // "FILE3/12" gives 25. For "FILE2/3" it is 66.67, and adding 0.5 before the cut to int
        // shows 67 on the bar. An index above the total can push m_lastProgress past 100, while
        // the bar is clamped.
        m_lastProgress = float(double(index) / double(total) * 100.0);
        // After a cancel the text keeps saying so, though the bar still follows late tokens.
        if (m_progressText && !m_cancelling)
            m_progressText->setText(m_lastInformativeText);
        if (m_progressBar)
            m_progressBar->setValue(qBound(0, int(m_lastProgress + 0.5f), 100));
    } else if (token.startsWith(QLatin1String("ACCOUNT"))) {
        // The name that follows ACCOUNT is the account the site went to. toolFinished needs it for
        // a success, and it becomes part of the published address.
        m_accountName = token.mid(7);
    } else if (token.startsWith(QLatin1String("WARNING"))) {
        qCWarning(lcWebDisk).noquote() << token;
        // The spelling has to match the program's output letter for letter. What follows it is
        // collected as a file name for the TransferFailed alert.
        const QString failure = QStringLiteral("WARNING File not successfull: ");
        if (token.startsWith(failure))
            m_failedFiles.append(token.mid(failure.size()));
    }
}

void DotMacWebSitePane::toolFinished(int exitCode, QProcess::ExitStatus status)
{
    // Null once the end has been handled, so a second report of the same end does nothing.
    if (!m_process)
        return;
    // Takes output that arrived with the end of the program; the ACCOUNT token may be among it.
    // This and the error query have to come before the process is let go.
    readToolOutput(m_process->readAllStandardOutput());
    const bool started = m_process->error() != QProcess::FailedToStart;
    m_process->disconnect(this);
    m_process->deleteLater();
    // Cleared before finish, so that whoever receives uploadDidEnd finds isUploading() false.
    // deleteLater() above is needed because this is usually called from a signal of that very
    // process.
    m_process = nullptr;
    closeProgressSheet();
    removeTemporaryFolder();

    // However the program ended after a cancel (tidied up, killed, or before it could listen).
    if (m_cancelling)
        return finish(Outcome::Cancelled);
    // The exit code means something only after a normal exit, so failed starts and crashes are
    // sorted out before the switch.
    if (!started || status != QProcess::NormalExit)
        return finish(Outcome::ToolFailed);
    switch (exitCode) {
    case 0:
        // Exit code 0 without an account name is not taken as success, because the address could
        // not be built without it.
        return finish(m_accountName.isEmpty() ? Outcome::InvalidAccount : Outcome::Succeeded);
    case 1:
        return finish(Outcome::BadArguments);
    case 2:
        return finish(Outcome::InvalidAccount);
    case 3:
        return finish(Outcome::TransferFailed);
    case 4:
        return finish(Outcome::Unreachable);
    default:
        return finish(Outcome::ToolFailed);
    }
}

void DotMacWebSitePane::finish(Outcome outcome)
{
    QWidget* window = PublishingSupport::windowForPane(this);
    const auto alert = [&](const char* message, const QString& informative) {
        PublishingSupport::showAlert(window, localized(QString::fromLatin1(message)), informative);
    };
    switch (outcome) {
    case Outcome::Succeeded: {
        // The success pane gets the account name reported by the program, not the one typed in,
        // along with the site name. The signal goes out before the pane is appended.
        FunctionPaneDescriptionPtr next =
            FunctionPaneDescription::create(QStringLiteral("DotMacSuccessWebSitePane"), managedObjectContext());
        next->localFunctionPaneAttributes().insert(QStringLiteral("dotMacName"), m_accountName);
        next->localFunctionPaneAttributes().insert(QStringLiteral("siteName"), valueForKey(QStringLiteral("siteName")));
        Q_EMIT uploadDidEnd(outcome);
        if (PathPaneContainerController* controller = pathPaneContainerController())
            controller->appendFunctionPaneWithFunctionPaneDescription(next);
        return;
    }
    case Outcome::InvalidAccount:
        alert("_DotMacWebSitePane_InvalidUserOrPasswordMessage",
              localized(QStringLiteral("_DotMacWebSitePane_InvalidUserOrPasswordInformative")));
        break;
    case Outcome::BadArguments:
        alert("_DotMacWebSitePane_BadSiteNameMessage", localized(QStringLiteral("_DotMacWebSitePane_BadSiteNameInformative")));
        break;
    case Outcome::TransferFailed:
        alert("_DotMacWebSitePane_TransferFailedMessage",
              Format::stringWithFormat(localized(QStringLiteral("_DotMacWebSitePane_TransferFailedInformative")),
                                       m_failedFiles.join(QLatin1Char('\n'))));
        break;
    case Outcome::Unreachable:
        alert("_DotMacWebSitePane_UnreachableMessage", localized(QStringLiteral("_DotMacWebSitePane_UnreachableInformative")));
        break;
    case Outcome::ToolFailed:
        alert("_DotMacWebSitePane_ToolFailedMessage", localized(QStringLiteral("_DotMacWebSitePane_ToolFailedInformative")));
        break;
    // No alert here: startExport shows its own for Refused and ExportFailed, and a cancel was the
    // user's choice.
    case Outcome::Refused:
    case Outcome::ExportFailed:
    case Outcome::Cancelled:
        break;
    }
    Q_EMIT uploadDidEnd(outcome);
}

// ---- DotMacSuccessWebSitePane ----

DotMacSuccessWebSitePane::DotMacSuccessWebSitePane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
}

QString DotMacSuccessWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_DotMacSuccessWebSitePaneName"));
}

QImage DotMacSuccessWebSitePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return listIcon();
}

QString DotMacSuccessWebSitePane::addressFor(const QString& publicHost, const QString& member, const QString& siteName)
{
    // For the host "host/", the member "a b" and the site "My Site" this gives
    // "host/a%20b/My%20Site/index.html". Trailing slashes are dropped so that none is doubled, and
    // a '/' inside a name becomes "%2F" and cannot add a path level.
    QString host = publicHost.trimmed();
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    return host + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(member)) + QLatin1Char('/')
           + QString::fromLatin1(QUrl::toPercentEncoding(siteName)) + QStringLiteral("/index.html");
}

void DotMacSuccessWebSitePane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    PublishingSupport::localizeWidgetTree(contentView());
    m_internetAdress = outlet<QLineEdit>(QStringLiteral("internetAdress"));
    // These two attributes were put in by DotMacWebSitePane::finish; the host comes from the
    // settings at the time the pane loads.
    const QVariantMap& attributes = functionPaneDescription()->localFunctionPaneAttributes();
    if (m_internetAdress)
        m_internetAdress->setText(addressFor(UserDefaults::standardUserDefaults().stringForKey(DotMacWebSitePane::WebDiskPublicHostKey),
                                             attributes.value(QStringLiteral("dotMacName")).toString(),
                                             attributes.value(QStringLiteral("siteName")).toString()));
    if (auto* button = outlet<QPushButton>(QStringLiteral("openButton")))
        connect(button, &QPushButton::clicked, this, [this] { openInWebBrowser(); });
}

bool DotMacSuccessWebSitePane::openInWebBrowser()
{
    // Uses the text now in the field. fromUserInput completes an address typed without a scheme,
    // and it can also yield a file address, which the scheme check below turns away.
    const QUrl url = QUrl::fromUserInput(m_internetAdress ? m_internetAdress->text().trimmed() : QString());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return PublishingSupport::openURL(url);
}
