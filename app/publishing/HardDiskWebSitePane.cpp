/*
 * Exports the pane's site into a folder and, if the setting asks for it, opens the written
 * index.html. nibDidLoad() binds the view to the pane itself, so the form edits the same values
 * that changePath() and startExport() use. startExport() leaves the writing to
 * PublishingSupport::exportSite() and reports the outcome to the user.
 */
#include "publishing/HardDiskWebSitePane.h"

#include "publishing/PublishingSupport.h"
#include "publishing/WebSitePane.h"

#include "panes/AppImages.h"
#include "panes/UIBindingsController.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>

HardDiskWebSitePane::HardDiskWebSitePane(const FunctionPaneDescriptionPtr& description)
    : BaseFunctionPaneController(description)
{
}

HardDiskWebSitePane::~HardDiskWebSitePane() = default;

QString HardDiskWebSitePane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return PublishingSupport::localized(QStringLiteral("_HardDiskWebSitePaneName"));
}

QImage HardDiskWebSitePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    const QIcon icon = AppImages::iconNamed(QStringLiteral("HardDiskWebSiteListIcon.png"));
    // A missing icon gives a null image instead of a blank 32 by 32 one.
    return icon.isNull() ? QImage() : icon.pixmap(QSize(32, 32)).toImage();
}

// Supplies the defaults for the two export settings; other keys go to the base class. With the
// desktop at "/home/u/Schreibtisch" the path is "/home/u/Schreibtisch/Website", and with no
// desktop location it is "Website" in the home folder.
QVariant HardDiskWebSitePane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("exportPath")) {
        // The desktop folder by its XDG name: "~/Desktop" may be missing or named otherwise.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return QDir(desktop.isEmpty() ? QDir::homePath() : desktop).filePath(QStringLiteral("Website"));
    }
    if (key == QLatin1String("openInSafariAfterExport"))
        return true;
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

void HardDiskWebSitePane::nibDidLoad()
{
    BaseFunctionPaneController::nibDidLoad();
    QWidget* view = contentView();
    PublishingSupport::localizeWidgetTree(view);
    m_pathTextField = outlet<QLineEdit>(QStringLiteral("pathTextField"));
    if (view) {
        m_bindings = new UIBindingsController(view, this);
        // The pane is its own binding content, so the form reads and writes this object's values.
        m_bindings->setContent(this);
        m_bindings->bindDynamicProperties();
    }
    if (auto* button = outlet<QPushButton>(QStringLiteral("changePathButton")))
        connect(button, &QPushButton::clicked, this, &HardDiskWebSitePane::changePath);
    if (auto* button = outlet<QPushButton>(QStringLiteral("exportButton")))
        connect(button, &QPushButton::clicked, this, [this] { startExport(); });
}

void HardDiskWebSitePane::changePath()
{
    const QString path = PublishingSupport::chooseSavePath(PublishingSupport::windowForPane(this),
                                                           valueForKey(QStringLiteral("exportPath")).toString());
    if (path.isEmpty())
        return;
    setValue(path, QStringLiteral("exportPath"));
    // The value was set from code, so the bindings are told about the new path separately.
    if (m_bindings)
        m_bindings->contentValueChanged(QStringLiteral("exportPath"));
}

bool HardDiskWebSitePane::startExport()
{
    // The field is preferred to the setting because it also holds text that was typed but not yet
    // written back. The setting serves when there is no field.
    QString text = m_pathTextField ? m_pathTextField->text() : valueForKey(QStringLiteral("exportPath")).toString();
    const QString folder = QDir::cleanPath(PublishingSupport::expandTilde(text.trimmed()));
    if (text.trimmed().isEmpty()) {
        PublishingSupport::showAlert(PublishingSupport::windowForPane(this),
                                     PublishingSupport::localized(QStringLiteral("_HardDiskWebSitePane_NoPathMessage")), {});
        return false;
    }
    // A missing attribute ends up as an empty map.
    const QVariantMap description =
        functionPaneDescription()->localFunctionPaneAttributes().value(WebSitePane::WebSiteDescriptionKey).toMap();
    // A returned error means failure, an empty result success. The folder "/home/u/Site" is passed
    // as "/home/u/Site/".
    if (const auto error = PublishingSupport::exportSite(this, folder + QLatin1Char('/'), description)) {
        // A broken site is not opened.
        PublishingSupport::showExportError(this, *error);
        return false;
    }
    bool opened = false;
    // Reached only after a successful export; the result of opening goes into the closing message.
    if (valueForKey(QStringLiteral("openInSafariAfterExport")).toBool())
        opened = PublishingSupport::openURL(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("index.html"))));
    PublishingSupport::showExportFinished(PublishingSupport::windowForPane(this), folder, opened);
    return true;
}
