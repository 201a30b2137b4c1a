/*
 * Exports the web site into a temporary folder, lets the user pick a drive, and runs an external
 * program that writes the folder to disc. Control goes from burn() through the modal set-up dialog
 * to setupPanelDidEnd(), which starts the progress dialog and its child process; the dialog's
 * burnFinished signal then leads to burnProgressPanelDidFinish(). The burn folder path is the
 * shared state: while it is set, a burn counts as running and further calls to burn() return at
 * once. Each path that ends a burn must therefore go through cleanUp().
 */
#include "publishing/BurnWebSitePane.h"

#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "panes/AppImages.h"
#include "panes/UIBindingsController.h"

#include "foundation/Paths.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

using PublishingSupport::localized;

// ---- BurnSetupDialog ----

BurnSetupDialog::BurnSetupDialog(const QList<DiscBurning::Drive>& drives, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BurnSetupDialog"));
    setWindowTitle(localized(QStringLiteral("_BurnSetupDialog_Title")));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(drives.isEmpty() ? localized(QStringLiteral("_BurnSetupDialog_NoDrives"))
                                              : localized(QStringLiteral("_BurnSetupDialog_ChooseDrive")),
                             this);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_drivesView = new QListWidget(this);
    m_drivesView->setMinimumSize(360, 120);
    for (const DiscBurning::Drive& drive : drives) {
        // A drive titled "Writer" at "/dev/sr0" is listed as "Writer (/dev/sr0)"; without a title
        // the address stands alone.
        auto* item = new QListWidgetItem(drive.title.isEmpty() ? drive.address
                                                               : QStringLiteral("%1 (%2)").arg(drive.title, drive.address),
                                         m_drivesView);
        // The bare address is kept beside the display text, so selectedDriveAddress() never has to
        // parse the row.
        item->setData(Qt::UserRole, drive.address);
    }
    if (m_drivesView->count() > 0)
        m_drivesView->setCurrentRow(0);
    layout->addWidget(m_drivesView);
    auto* buttons = new QDialogButtonBox(this);
    m_burnButton = buttons->addButton(localized(QStringLiteral("_BurnSetupDialog_Burn")), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    m_burnButton->setDefault(true);
    // The first row was selected before the selection signal is connected below, so the button's
    // initial state has to be set by hand.
    m_burnButton->setEnabled(m_drivesView->count() > 0);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A Ctrl-click can deselect the only chosen row, and Burn must then be disabled again.
    connect(m_drivesView, &QListWidget::itemSelectionChanged, this,
            [this] { m_burnButton->setEnabled(!selectedDriveAddress().isEmpty()); });
    layout->addWidget(buttons);
}

QString BurnSetupDialog::selectedDriveAddress() const
{
    const QList<QListWidgetItem*> selected = m_drivesView->selectedItems();
    return selected.isEmpty() ? QString() : selected.constFirst()->data(Qt::UserRole).toString();
}

// ---- BurnProgressDialog ----

BurnProgressDialog::BurnProgressDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("BurnProgressDialog"));
    setWindowTitle(localized(QStringLiteral("_BurnProgressDialog_Title")));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_statusLabel = new QLabel(localized(QStringLiteral("_BurnProgressDialog_Preparing")), this);
    layout->addWidget(m_statusLabel);
    m_indicator = new QProgressBar(this);
    // An empty range makes the bar show a busy state until the first progress line brings a real
    // percentage.
    m_indicator->setRange(0, 0);
    m_indicator->setMinimumWidth(360);
    layout->addWidget(m_indicator);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    m_cancelButton = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::rejected, this, &BurnProgressDialog::cancel);
    layout->addWidget(buttons);
}

BurnProgressDialog::~BurnProgressDialog()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Disconnect first: waitForFinished() can emit finished, which would otherwise call back
        // into a dialog being destroyed. The wait is limited to five seconds.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

void BurnProgressDialog::start(const QStringList& arguments)
{
    m_process = new QProcess(this);
    // Merging the channels lets readOutput() receive progress and problem messages from a single
    // stream.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    connect(m_process, &QProcess::readyRead, this, &BurnProgressDialog::readOutput);
    connect(m_process, &QProcess::finished, this, &BurnProgressDialog::processFinished);
    // QProcess does not emit finished when the program fails to start, so that case is passed on
    // here. Other errors are ignored, as a crash also emits finished.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processFinished(-1, QProcess::CrashExit);
    });
    m_process->start(DiscBurning::program(), arguments);
}

void BurnProgressDialog::readOutput()
{
    // Output arrives in arbitrary chunks. Only complete lines are decoded, and the remainder waits
    // for the next call: "ab\ncd" handles "ab" and keeps "cd". This also keeps a multi-byte
    // character from being split.
    m_pending += m_process->readAll();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (const auto percent = DiscBurning::progressFromLine(line)) {
            // The bar counts tenths of a percent, so 42 percent becomes 420 of 1000. Setting the
            // range also ends the busy state.
            m_indicator->setRange(0, 1000);
            m_indicator->setValue(int(*percent * 10));
            m_statusLabel->setText(localized(QStringLiteral("_BurnProgressDialog_Writing")));
        } else if (line.contains(QLatin1String(": FAILURE :")) || line.contains(QLatin1String(": SORRY :"))
                   || line.contains(QLatin1String(": FATAL :"))) {
            // Keeps everything from the third field on: "xorriso : FAILURE : No medium : retry" is
            // stored as "No medium : retry".
            m_problems.append(line.section(QLatin1String(" : "), 2));
        }
    }
}

void BurnProgressDialog::cancel()
{
    if (m_finished)
        return;
    // Set before the kill, because processFinished() reads it when the child's end is reported.
    // With no running child, nothing would report an end, so it is called directly.
    m_cancelled = true;
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
    else
        processFinished(-1, QProcess::CrashExit);
}

void BurnProgressDialog::processFinished(int exitCode, QProcess::ExitStatus status)
{
    // A failed start, a normal end and a cancel all arrive here; the flag lets only the first
    // through, so burnFinished is emitted at most once.
    if (m_finished)
        return;
    m_finished = true;
    // Picks up output still buffered at exit, so that late problem lines get into the error text.
    if (m_process)
        readOutput();
    // A cancel outranks the exit code: a child that ended with 0 after Cancel still does not count
    // as a success.
    const bool succeeded = !m_cancelled && status == QProcess::NormalExit && exitCode == 0;
    QString error = m_problems.join(QLatin1Char('\n'));
    if (!succeeded && error.isEmpty() && m_process && m_process->error() == QProcess::FailedToStart)
        error = localized(QStringLiteral("_BurnProgressDialog_ProgramMissing"));
    // Hidden before the signal, since the receiver may put up an alert.
    hide();
    Q_EMIT burnFinished(succeeded, m_cancelled, error);
}

// ---- BurnWebSitePane ----

BurnWebSitePane::BurnWebSitePane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description)
{
}

BurnWebSitePane::~BurnWebSitePane()
{
    // The order matters. Disconnecting stops a late burnFinished, deleting the dialog ends the
    // child that reads the burn folder, and only then is the folder removed. The dialog's parent
    // is the window, so it would not go away with the pane.
    if (m_progressDialog) {
        m_progressDialog->disconnect(this);
        delete m_progressDialog;
    }
    cleanUp();
}

QString BurnWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return localized(QStringLiteral("_BurnWebSitePaneName"));
}

QImage BurnWebSitePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("BurnListIcon.png"));
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

QVariant BurnWebSitePane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("cdName"))
        return localized(QStringLiteral("_BurnWebSitePane_DefaultCDName"));
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

void BurnWebSitePane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    QWidget* view = contentView();
    PublishingSupport::localizeWidgetTree(view);
    if (view) {
        m_bindings = new UIBindingsController(view, this);
        m_bindings->setContent(this);
        m_bindings->bindDynamicProperties();
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("burnButton")))
        connect(button, &QPushButton::clicked, this, &BurnWebSitePane::burn);
}

QString BurnWebSitePane::htmlFolderPath() const
{
    // With no burn folder the result is empty; joining "HTML" to an empty path would give one
    // relative to the working directory.
    return m_burnFolderPath.isEmpty() ? QString() : QDir(m_burnFolderPath).filePath(QStringLiteral("HTML"));
}

void BurnWebSitePane::burn()
{
    if (!m_burnFolderPath.isEmpty()) // a burn is running
        return;
    QWidget* window = PublishingSupport::windowForPane(this);
    // Losing the focus makes a line edit finish its editing, before setupPanelDidEnd() reads the
    // disc name.
    if (QWidget* focus = contentView() ? contentView()->focusWidget() : nullptr)
        focus->clearFocus(); // a name still being typed
    // A unique private folder, not a fixed place another run or user could share.
    m_burnFolderPath = Paths::newTemporaryFolder(QStringLiteral("Burn"));
    if (m_burnFolderPath.isEmpty()) {
        PublishingSupport::showAlert(window, localized(QStringLiteral("_BurnWebSitePane_BurnFailedMessage")),
                                     localized(QStringLiteral("_BurnWebSitePane_NoBurnFolder")));
        return;
    }
    const QVariantMap description =
        functionPaneDescription()->localFunctionPaneAttributes().value(WebSitePane::WebSiteDescriptionKey).toMap();
    if (const auto error = PublishingSupport::exportSite(this, htmlFolderPath() + QLatin1Char('/'), description)) {
        // A broken site is not burned.
        cleanUp();
        PublishingSupport::showExportError(this, *error);
        return;
    }
    // exec() runs its own event loop, but the burn folder path is already set, so another click on
    // the burn button does nothing meanwhile.
    BurnSetupDialog setup(DiscBurning::availableDrives(), window);
    const int returnCode = setup.exec() == QDialog::Accepted ? 1 : 0;
    setupPanelDidEnd(returnCode, setup.selectedDriveAddress());
}

void BurnWebSitePane::setupPanelDidEnd(int returnCode, const QString& driveAddress)
{
    // Acceptance without a drive address is treated like a cancel.
    if (returnCode != 1 || driveAddress.isEmpty()) {
        cleanUp();
        return;
    }
    auto* progress = new BurnProgressDialog(PublishingSupport::windowForPane(this));
    m_progressDialog = progress;
    // Connected before start(), so that even an immediate failure to start reaches the pane.
    connect(progress, &BurnProgressDialog::burnFinished, this, &BurnWebSitePane::burnProgressPanelDidFinish);
    progress->show();
    progress->start(DiscBurning::burnArguments(driveAddress, valueForKey(QStringLiteral("cdName")).toString(),
                                               htmlFolderPath()));
}

void BurnWebSitePane::burnProgressPanelDidFinish(bool succeeded, bool cancelled, const QString& error)
{
    if (m_progressDialog)
        m_progressDialog->deleteLater();
    // Cleaning up before the alert and the signal means the folder is gone and a new burn may
    // begin by the time either is seen.
    cleanUp();
    // A cancel raises no alert, yet burnDidEnd(false) still follows.
    if (!succeeded && !cancelled)
        PublishingSupport::showAlert(PublishingSupport::windowForPane(this),
                                     localized(QStringLiteral("_BurnWebSitePane_BurnFailedMessage")),
                                     error.isEmpty() ? localized(QStringLiteral("_BurnWebSitePane_BurnFailedInformative")) : error);
    Q_EMIT burnDidEnd(succeeded);
}

void BurnWebSitePane::cleanUp()
{
    // Makes repeated calls harmless, and is essential for the removal below: QDir with an empty
    // path means the current directory.
    if (m_burnFolderPath.isEmpty())
        return;
    QDir(m_burnFolderPath).removeRecursively();
    m_burnFolderPath.clear();
}
