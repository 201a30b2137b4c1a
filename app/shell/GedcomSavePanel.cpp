/*
 * Asks where to save a GEDCOM file and how to write it. The constructor adds three pop-ups to Qt's
 * own save dialog, and runModal shows it and returns the path, or an empty text when cancelled.
 * Each choice is carried by the number stored with the menu item, not by its title. encoding reads
 * its pop-up on demand, while the date and picture choices are copied into members by signals, so
 * the choices stay with the panel after runModal returns.
 */
#include "shell/GedcomSavePanel.h"

#include "foundation/StringTables.h"
#include "shell/FileDialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString localized(const char* key)
{
    return StringTables::localizedString(QString::fromLatin1(key), QStringLiteral("Localizable"));
}

// Takes the place of exec in runModal while set. It is given the panel, so it can work the pop-ups
// before it returns a path.
GedcomSavePanel::Answer g_answer;

} // namespace

GedcomSavePanel::GedcomSavePanel(QWidget* parent) : QFileDialog(parent)
{
    // The choices live in the panel itself, which the platform's own dialog cannot hold.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    FileDialogs::rememberFolders(this, QStringLiteral("gedcom"));
    setNameFilter(localized("_MyDocument_GedcomFilter") + QStringLiteral(" (*.ged)"));

    auto* accessory = new QWidget(this);
    accessory->setObjectName(QStringLiteral("accessoryView"));
    auto* column = new QVBoxLayout(accessory);
    column->setContentsMargins(0, 6, 0, 0);
    auto* form = new QFormLayout;
    m_fileFormatPopUp = new QComboBox(accessory);
    m_fileFormatPopUp->setObjectName(QStringLiteral("fileFormatPopUp"));
    // The number is what encoding returns: with the second entry chosen, 10. The order here is the
    // order in the menu, and the first entry is the one selected at the start.
    const std::pair<const char*, int> formats[] = {
        {"_GedcomSavePanel_UGEDMenuItem", 4},
        {"_GedcomSavePanel_UGED16MenuItem", 10},
        {"_GedcomSavePanel_GEDAsciiMenuItem", 1},
        {"_GedcomSavePanel_GEDMacOSRomanMenuItem", 30},
        {"_GedcomSavePanel_GEDWindowsLatin1MenuItem", 5},
    };
    for (const auto& [key, tag] : formats)
        m_fileFormatPopUp->addItem(localized(key), tag);
    m_dateFormatPopUp = new QComboBox(accessory);
    m_dateFormatPopUp->setObjectName(QStringLiteral("dateFormatPopUp"));
    m_dateFormatPopUp->addItem(localized("_GedcomSavePanel_DateFormat_UseSourceMenuItem"), 0);
    m_dateFormatPopUp->addItem(localized("_GedcomSavePanel_DateFormat_UseGEDCOMStandardMenuItem"), 1);
    m_mediaPicturesPopUp = new QComboBox(accessory);
    m_mediaPicturesPopUp->setObjectName(QStringLiteral("mediaPicturesPopUp"));
    m_mediaPicturesPopUp->addItem(localized("_GedcomSavePanel_MediaPicturesMode_UsePNG"), 0);
    m_mediaPicturesPopUp->addItem(localized("_GedcomSavePanel_MediaPicturesMode_UseJPG"), 1);
    m_mediaPicturesPopUp->addItem(localized("_GedcomSavePanel_MediaPicturesMode_UseNone"), 2);
    form->addRow(localized("_GedcomSavePanel_FileFormatString"), m_fileFormatPopUp);
    form->addRow(localized("_GedcomSavePanel_DateFormatString"), m_dateFormatPopUp);
    form->addRow(localized("_GedcomSavePanel_MediaPicturesModeString"), m_mediaPicturesPopUp);
    column->addLayout(form);
    auto* explanation = new QLabel(localized("_GedcomSavePanel_FileFormatExplanation"), accessory);
    explanation->setWordWrap(true);
    QFont small = explanation->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    explanation->setFont(small);
    column->addWidget(explanation);
    // rowCount is one past the last row, so the pop-ups get a new row below the dialog's own
    // widgets, across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout())
        layout()->addWidget(accessory);

    connect(m_fileFormatPopUp, &QComboBox::activated, this, &GedcomSavePanel::fileFormatChanged);
    // Connected after the items are added, so the first selection does not reach these slots.
    // Until another entry is picked the members keep their starting values, which therefore have
    // to match the first entries.
    connect(m_dateFormatPopUp, &QComboBox::currentIndexChanged, this, &GedcomSavePanel::dateFormatChanged);
    connect(m_mediaPicturesPopUp, &QComboBox::currentIndexChanged, this, &GedcomSavePanel::mediaPicturesModeChanged);
    // activated comes only from the user, so the suffix for a panel left untouched is set by this
    // call.
    fileFormatChanged();
}

GedcomSavePanel::~GedcomSavePanel() = default;

void GedcomSavePanel::setAnswerForTesting(Answer answer)
{
    g_answer = std::move(answer);
}

quint64 GedcomSavePanel::encoding() const
{
    return m_fileFormatPopUp->currentData().toULongLong();
}

void GedcomSavePanel::fileFormatChanged()
{
    // Whatever the character set, the file is a ".ged" file.
    setDefaultSuffix(QStringLiteral("ged"));
}

void GedcomSavePanel::dateFormatChanged()
{
    m_convertDatesToGEDCOMStandard = m_dateFormatPopUp->currentData().toInt() == 1;
}

void GedcomSavePanel::mediaPicturesModeChanged()
{
    m_mediaPicturesMode = m_mediaPicturesPopUp->currentData().toInt();
}

QString GedcomSavePanel::runModal()
{
    QString path;
    if (g_answer) {
        path = g_answer(this);
    } else if (exec() == QDialog::Accepted && !selectedFiles().isEmpty()) {
        path = selectedFiles().constFirst();
    }
    if (path.isEmpty())
        return {};
    // Catches names with another suffix and paths from g_answer: tree.txt becomes tree.txt.ged,
    // while TREE.GED stays.
    if (!path.endsWith(QLatin1String(".ged"), Qt::CaseInsensitive))
        path += QStringLiteral(".ged");
    FileDialogs::noteChosenPath(path, QStringLiteral("gedcom"));
    return path;
}
