/*
 * Drives the sheet that exports a generated web site into a folder on disk. The base class binds
 * the form to the pane and runs the export: startExport() closes the sheet, asks
 * shouldStartExport(), then passes a WebSiteGeneration with a progress window to
 * generateWithWebSiteGeneration(). The hard disk dialog overrides those two hooks, and they must
 * run in that order, because the first records what stands at the target and the second acts on
 * that record. The settings live in the pane, which is held by a guarded pointer and can therefore
 * turn null.
 */
#include "publishing/HardDiskWebGenerationExportDialog.h"

#include "publishing/PublishingSupport.h"
#include "publishing/WebGenerationPane.h"

#include "panes/NibCache.h"
#include "panes/UIBindingsController.h"
#include "shell/ProgressWindow.h"

#include "foundation/StringTables.h"
#include "website/WebSiteGeneration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRandomGenerator>

#include "ui_HardDiskWebGenerationExportDialog.h"

const QString HardDiskWebGenerationExportDialog::LastSitePathKey = QStringLiteral("targetHardDiskLastSitePath");

namespace {

const QString kTargetPath = QStringLiteral("targetHardDiskPath");
const QString kOpenAfterExport = QStringLiteral("targetHardDiskOpenAfterExport");

QString text(const char* key)
{
    return PublishingSupport::localized(QString::fromLatin1(key));
}

// A name beside `target` that nothing uses yet.
QString siblingPath(const QString& target, const QString& purpose)
{
    const QFileInfo info(target);
    for (;;) {
        // For the target "/home/u/Website" and the purpose "new" this gives a name such as
        // "/home/u/.Website.new-0a1b2c3d", with eight hex digits padded by zeros. Staying in the
        // target's parent folder lets the caller finish with a rename instead of a copy.
        const QString candidate = info.dir().filePath(QStringLiteral(".%1.%2-%3")
                                                          .arg(info.fileName(), purpose)
                                                          .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
        // otherwise such a name would pass as unused.
        const QFileInfo probe(candidate);
        if (!probe.exists() && !probe.isSymLink())
            return candidate;
    }
}

} // namespace

BaseWebGenerationExportDialog::BaseWebGenerationExportDialog(WebGenerationPane* pane) : m_webGenerationPane(pane)
{
}

BaseWebGenerationExportDialog::~BaseWebGenerationExportDialog() = default;

void BaseWebGenerationExportDialog::nibDidLoad()
{
    QWidget* content = contentView();
    PublishingSupport::localizeWidgetTree(content);
    PublishingSupport::localizeWidgetTree(bottomBarContentView());
    if (content && m_webGenerationPane) {
        m_webGenerationPaneObjectController = new UIBindingsController(content, this);
        m_webGenerationPaneObjectController->setContent(m_webGenerationPane);
        m_webGenerationPaneObjectController->bindDynamicProperties();
    }
    if (auto* start = outlet<QPushButton>(QStringLiteral("startButton"))) {
        start->setDefault(true);
        connect(start, &QPushButton::clicked, this, &BaseWebGenerationExportDialog::startExport);
    }
    if (auto* cancel = outlet<QPushButton>(QStringLiteral("cancelButton"))) {
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        connect(cancel, &QPushButton::clicked, this, &BaseSheet::close);
    }
}

// Both virtual steps run after the sheet has closed. From setParent(nullptr) on no parent owns
// this object, so each way out has to call deleteLater() itself.
void BaseWebGenerationExportDialog::startExport()
{
    // A text field edited last is written when it loses focus: take it first.
    if (QWidget* focus = contentView() ? contentView()->focusWidget() : nullptr)
        focus->clearFocus();
    // Read before the sheet is detached and closed, because the progress window is built on it
    // further down.
    QWidget* window = windowForSheet();
    // The closed sheet is deleted by the event loop, which the progress window runs: this object
    // leaves it and stays until the export is over.
    setParent(nullptr);
    close();
    WebGenerationPane* pane = m_webGenerationPane.data();
    if (!pane || !shouldStartExport()) {
        deleteLater();
        return;
    }
    // Collected after the focus was cleared and the hook agreed, so the generator works with the
    // last edits.
    const QVariantMap properties = pane->webGenerationProperties();
    ProgressWindow progress(window ? window : PublishingSupport::windowForPane(pane));
    WebSiteGeneration generation(pane->managedObjectContext(), properties);
    generation.setProgress(&progress);
    generateWithWebSiteGeneration(generation);
    generation.setProgress(nullptr);
    progress.close();
    deleteLater();
}

void BaseWebGenerationExportDialog::generateWithWebSiteGeneration(WebSiteGeneration&)
{
}

HardDiskWebGenerationExportDialog::HardDiskWebGenerationExportDialog(WebGenerationPane* pane)
    : BaseWebGenerationExportDialog(pane)
{
    // Called here rather than in the base constructor: while the base is being constructed,
    // virtual calls do not reach this class's overrides such as nibName() and nibDidLoad().
    initSheet();
}

QString HardDiskWebGenerationExportDialog::titleForHeader() const
{
    return text("_HardDiskWebGenerationExportDialog_Title");
}

// Registers a factory under the same name that nibName() returns. It hands back two parentless
// widgets, the form and the button bar; the object names given to the buttons are the ones
// nibDidLoad() looks up as outlets, so both places must change together.
void HardDiskWebGenerationExportDialog::registerNib()
{
    NibCache::registerNib(QStringLiteral("HardDiskWebGenerationExportDialog"), [](QObject*) {
        auto* content = new QWidget;
        Ui::HardDiskWebGenerationExportDialog form;
        form.setupUi(content);
        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(content->width(), 44);
        auto* layout = new QHBoxLayout(bar);
        layout->setContentsMargins(12, 6, 12, 6);
        layout->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("_HardDiskWebGenerationExportDialog_CancelButton"), bar);
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* start = new QPushButton(QStringLiteral("_HardDiskWebGenerationExportDialog_ExportButton"), bar);
        start->setObjectName(QStringLiteral("startButton"));
        layout->addWidget(cancel);
        layout->addWidget(start);
        return QList<QObject*>{content, bar};
    });
}

void HardDiskWebGenerationExportDialog::nibDidLoad()
{
    BaseWebGenerationExportDialog::nibDidLoad();
    if (auto* change = outlet<QPushButton>(QStringLiteral("changePathButton")))
        connect(change, &QPushButton::clicked, this, &HardDiskWebGenerationExportDialog::changePath);
}

void HardDiskWebGenerationExportDialog::changePath()
{
    WebGenerationPane* pane = webGenerationPane();
    if (!pane)
        return;
    // An empty path means nothing was chosen, and the setting stays as it was.
    const QString path = PublishingSupport::chooseSavePath(sheet(), QString());
    if (path.isEmpty())
        return;
    pane->setValue(path, kTargetPath);
    if (UIBindingsController* controller = webGenerationPaneObjectController())
        controller->contentValueChanged(kTargetPath);
}

// Turns the setting into one absolute, normalized path, or an empty string when the pane is gone
// or the text is blank. A relative "Sites/family/" becomes "/home/u/Sites/family". Dropping the
// trailing slash matters: fileName() would be empty with it, and the comparison with the
// remembered path would not match.
QString HardDiskWebGenerationExportDialog::targetPath() const
{
    WebGenerationPane* pane = webGenerationPane();
    const QString text = pane ? pane->valueForKey(kTargetPath).toString().trimmed() : QString();
    return text.isEmpty() ? QString() : QDir::cleanPath(QDir(QDir::homePath()).absoluteFilePath(PublishingSupport::expandTilde(text)));
}

// Shows the alert on the pane's window, since the sheet is already closed whenever the two export
// steps call this.
void HardDiskWebGenerationExportDialog::fail(const QString& informative)
{
    WebGenerationPane* pane = webGenerationPane();
    PublishingSupport::showAlert(PublishingSupport::windowForPane(pane), text("_WebGenerationPane_ExportFailedMessage"),
                                 informative);
}

bool HardDiskWebGenerationExportDialog::shouldStartExport()
{
    WebGenerationPane* pane = webGenerationPane();
    const QString target = targetPath();
    if (target.isEmpty()) {
        fail(text("_HardDiskWebGenerationExportDialog_NoPathInformative"));
        return false;
    }
    const QFileInfo info(target);
    // A dangling link counts as existing too, although exists() alone would say false.
    m_targetExists = info.exists() || info.isSymLink();
    // Only a real folder whose path equals the one stored after the last successful export counts
    // as the pane's own. Just one path is remembered: after exporting to A and then to B, a new
    // export to A asks for confirmation again.
    m_targetIsOurs = m_targetExists && info.isDir() && !info.isSymLink()
        && pane->valueForKey(LastSitePathKey).toString() == target;
    if (!m_targetExists || m_targetIsOurs)
        return true;
    // Something this pane did not write: the user decides, and it goes to the trash, not away.
    return PublishingSupport::askConfirmation(
        PublishingSupport::windowForPane(pane), text("_HardDiskWebGenerationExportDialog_ReplaceMessage").arg(info.fileName()),
        text("_HardDiskWebGenerationExportDialog_ReplaceInformative").arg(target),
        text("_HardDiskWebGenerationExportDialog_ReplaceButton"),
        StringTables::localizedString(QStringLiteral("_Common_CancelButton"), QStringLiteral("Common")));
}

// Relies on m_targetExists and m_targetIsOurs from shouldStartExport(); the target is not examined
// again after the site has been generated. Until the generator succeeds, the target stays
// untouched.
void HardDiskWebGenerationExportDialog::generateWithWebSiteGeneration(WebSiteGeneration& generation)
{
    WebGenerationPane* pane = webGenerationPane();
    const QString target = targetPath();
    if (!pane || target.isEmpty())
        return;
    const QString staging = siblingPath(target, QStringLiteral("new"));
    Error error;
    if (!generation.generateAtPath(staging, &error)) {
        // The generator can fail before it has created the folder, so its presence is checked
        // first.
        if (QFileInfo(staging).isDir())
            QDir(staging).removeRecursively();
        fail(error.localizedDescription());
        return;
    }
    if (m_targetExists) {
        if (m_targetIsOurs) {
            // QDir::rename() does not replace something that exists, so the old site first steps
            // aside under a temporary name. It is deleted only once the new one is in place.
            const QString old = siblingPath(target, QStringLiteral("old"));
            if (!QDir().rename(target, old)) {
                QDir(staging).removeRecursively();
                fail(text("_HardDiskWebGenerationExportDialog_ReplaceFailedInformative").arg(target));
                return;
            }
            if (!QDir().rename(staging, target)) {
                // Puts the previous site back under its own name, so that a failed swap does not
                // leave the target path empty.
                QDir().rename(old, target);
                QDir(staging).removeRecursively();
                fail(text("_HardDiskWebGenerationExportDialog_ReplaceFailedInformative").arg(target));
                return;
            }
            QDir(old).removeRecursively();
        } else {
            // The trash comes before the rename because the target name has to be free. If it
            // fails, the target is left standing and only the staging folder is removed.
            if (!QFile::moveToTrash(target)) {
                QDir(staging).removeRecursively();
                fail(text("_HardDiskWebGenerationExportDialog_TrashFailedInformative").arg(target));
                return;
            }
            if (!QDir().rename(staging, target)) {
                QDir(staging).removeRecursively();
                fail(text("_HardDiskWebGenerationExportDialog_ReplaceFailedInformative").arg(target));
                return;
            }
        }
    } else if (!QDir().rename(staging, target)) {
        QDir(staging).removeRecursively();
        fail(text("_HardDiskWebGenerationExportDialog_ReplaceFailedInformative").arg(target));
        return;
    }
    // Stored only after every step succeeded, and in the cleaned form that shouldStartExport()
    // compares with. The next export to the same path then replaces the folder without asking.
    pane->setValue(target, LastSitePathKey);
    bool opened = false;
    if (pane->valueForKey(kOpenAfterExport).toBool())
        opened = PublishingSupport::openURL(QUrl::fromLocalFile(QDir(target).filePath(QStringLiteral("index.html"))));
    PublishingSupport::showExportFinished(PublishingSupport::windowForPane(pane), target, opened);
}
