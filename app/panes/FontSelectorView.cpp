#include "panes/FontSelectorView.h"

#include "panes/BaseOptionsAndFontsFunctionPaneController.h"

#include "foundation/StringTables.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QPushButton>

namespace {

// "Helvetica" and other names stand for a face fontconfig picks; the panel lists real families.
QFont resolvedFont(const QFont& font)
{
    QFont resolved = font;
    resolved.setFamily(QFontInfo(font).family());
    return resolved;
}

} // namespace

FontSelectorView::FontSelectorView(QWidget* parent) : QWidget(parent), m_fontNameTextField(new QLabel(this))
{
    m_fontNameTextField->setObjectName(QStringLiteral("fontNameTextField"));
    m_fontNameTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* choose = new QPushButton(
        StringTables::localizedString(QStringLiteral("_FontSelectorView_ChooseFont"), QStringLiteral("Localizable")), this);
    choose->setObjectName(QStringLiteral("openFontPanelButton"));
    auto* reset = new QPushButton(
        StringTables::localizedString(QStringLiteral("_FontSelectorView_ResetFont"), QStringLiteral("Localizable")), this);
    reset->setObjectName(QStringLiteral("resetFontButton"));
    connect(choose, &QPushButton::clicked, this, [this] { openFontPanel(); });
    connect(reset, &QPushButton::clicked, this, [this] { resetFont(); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_fontNameTextField, 1);
    layout->addWidget(choose);
    layout->addWidget(reset);
}

FontSelectorView::~FontSelectorView()
{
    delete m_fontPanel.data();
}

void FontSelectorView::setFunctionPaneController(BaseOptionsAndFontsFunctionPaneController* controller)
{
    m_functionPaneController = controller;
    updateFontName();
}

void FontSelectorView::awakeFromNib()
{
    if (m_awake)
        return;
    m_awake = true;
    if (m_functionPaneController)
        if (QWidget* main = m_functionPaneController->mainContentView())
            m_fontChangedObserver = NotificationCenter::defaultCenter().addObserver(
                QStringLiteral("fontChangedForView"), main, [this](const Notification& n) {
                    const QVariant font = n.userInfo.value(QStringLiteral("font"));
                    if (font.canConvert<QFont>())
                        fontChanged(font.value<QFont>());
                });
    updateFontName();
}

void FontSelectorView::openFontPanel()
{
    if (!m_fontPanel) {
        m_fontPanel = new QFontDialog;
        m_fontPanel->setAttribute(Qt::WA_DeleteOnClose, false);
        m_fontPanel->setOption(QFontDialog::NoButtons, true);
        m_fontPanel->setModal(false);
        connect(m_fontPanel, &QFontDialog::currentFontChanged, this, [this](const QFont& font) {
            if (m_fontPanel && m_fontPanel->isVisible())
                fontChanged(font);
        });
    }
    // The panel starts from the pane's current font, as the system resolves it.
    if (m_functionPaneController) {
        const QSignalBlocker block(m_fontPanel);
        m_fontPanel->setCurrentFont(resolvedFont(m_functionPaneController->normalFont()));
    }
    m_fontPanel->show();
    m_fontPanel->raise();
    m_fontPanel->activateWindow();
}

void FontSelectorView::resetFont()
{
    if (!m_functionPaneController)
        return;
    m_functionPaneController->resetCachedFontAttributes();
    m_functionPaneController->setValue(BaseOptionsAndFontsFunctionPaneController::baseFont().toString(),
                                       QStringLiteral("baseFontData"));
    if (m_fontPanel) {
        const QSignalBlocker block(m_fontPanel);
        m_fontPanel->setCurrentFont(resolvedFont(m_functionPaneController->normalFont()));
    }
    updateFontName();
}

void FontSelectorView::fontChanged(const QFont& font)
{
    if (!m_functionPaneController)
        return;
    m_functionPaneController->resetCachedFontAttributes();
    m_functionPaneController->setValue(font.toString(), QStringLiteral("baseFontData"));
    updateFontName();
}

void FontSelectorView::updateFontName()
{
    if (!m_functionPaneController) {
        m_fontNameTextField->clear();
        return;
    }
    const QFont font = m_functionPaneController->normalFont();
    m_fontNameTextField->setText(QStringLiteral("%1 (%2)").arg(font.family()).arg(int(font.pointSizeF())));
}
