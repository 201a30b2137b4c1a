/*
 * Builds the pane with the update settings and keeps its check boxes in step with the user
 * defaults. loadNib creates the widgets, connects the boxes to their click handlers and sets the
 * texts; update then copies the stored values into the widgets, and a click writes the new value
 * straight back. The settings live in the defaults under the keys of VTAutoUpdate. update passes
 * over widgets that do not exist yet, so loadNib has to come first.
 */
#include "VTAutoUpdatePrefPane.h"
#include "VTTexts.h"

#include "VTAutoUpdate.h"
#include "foundation/Format.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

using VTTexts::text;

// The moment in the locale's medium date and medium time (seconds included), in the system's zone;
// empty when the locale has no such format.
QString mediumDateAndTime(const QDateTime& moment)
{
    // The temporary byte array lives until the end of this statement, long enough for the
    // constructor to read a name such as de_DE.
    const icu::Locale locale(QLocale().name().toLatin1().constData());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
    if (!format)
        return {};
    // The format takes ownership of the zone object, so it must not be deleted here.
    format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString written;
    format->format(static_cast<UDate>(moment.toMSecsSinceEpoch()), written);
    // Both sides hold UTF-16 units. The length is passed because the buffer need not end in a
    // zero, and QString copies the text before written goes away.
    return QString(reinterpret_cast<const QChar*>(written.getBuffer()), written.length());
}

} // namespace

VTAutoUpdatePrefPane::VTAutoUpdatePrefPane()
{
    setPaneName(text("_AUTO_UP_UPDATE"));
    setNibName(QStringLiteral("VTAutoUpdatePrefPane.nib"));
    setIcon(updateIcon());
}

QImage VTAutoUpdatePrefPane::updateIcon()
{
    // Drawn at twice the toolbar size so it stays sharp on high-density screens.
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // 64 pixels at ratio 2 give 32 by 32 drawing units. The ratio is set before the painter opens,
    // so the circle from 1 to 31 leaves a margin of one unit.
    image.setDevicePixelRatio(2.0);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2f, 0x7d, 0xd1));
    p.drawEllipse(QRectF(1, 1, 30, 30));
    QPainterPath arrow;
    arrow.moveTo(16, 24);
    arrow.lineTo(8, 15);
    arrow.lineTo(13, 15);
    arrow.lineTo(13, 7);
    arrow.lineTo(19, 7);
    arrow.lineTo(19, 15);
    arrow.lineTo(24, 15);
    arrow.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    return image;
}

void VTAutoUpdatePrefPane::loadNib()
{
    VanPreferencePane::loadNib();
    // Built only when there is no view yet; a later call keeps the widgets and just refreshes the
    // texts below.
    if (!contentView()) {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("VTAutoUpdatePrefPane"));
        auto* layout = new QVBoxLayout(view);
        m_checkForUpdatesCheckBox = new QCheckBox(view);
        m_accpetsBetasCheckBox = new QCheckBox(view);
        m_sendAnonymousSystemProfileCheckBox = new QCheckBox(view);
        m_systemProfileInfoTextField = new QLabel(view);
        m_systemProfileInfoTextField->setWordWrap(true);
        m_systemProfileInfoTextField->setContentsMargins(22, 0, 0, 0);
        QFont small = m_systemProfileInfoTextField->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        m_systemProfileInfoTextField->setFont(small);
        m_lastUpdateCheckTextField = new QLabel(view);
        layout->addWidget(m_checkForUpdatesCheckBox);
        layout->addWidget(m_accpetsBetasCheckBox);
        layout->addWidget(m_sendAnonymousSystemProfileCheckBox);
        layout->addWidget(m_systemProfileInfoTextField);
        layout->addSpacing(12);
        layout->addWidget(m_lastUpdateCheckTextField);
        layout->addStretch(1);
        view->setMinimumWidth(460);
        // clicked reports the user's action but not setChecked, so update can fill the boxes
        // without writing settings back or moving the time of the profile question.
        connect(m_checkForUpdatesCheckBox, &QCheckBox::clicked, this, &VTAutoUpdatePrefPane::checkForUpdatesClicked);
        connect(m_accpetsBetasCheckBox, &QCheckBox::clicked, this, &VTAutoUpdatePrefPane::accpetsBetasClicked);
        connect(m_sendAnonymousSystemProfileCheckBox, &QCheckBox::clicked, this,
                &VTAutoUpdatePrefPane::sendAnonymousSystemProfileClicked);
        setContentView(view);
    }
    if (m_checkForUpdatesCheckBox)
        m_checkForUpdatesCheckBox->setText(text("_AUTO_UP_CHECK_FOR_UPDATES"));
    if (m_accpetsBetasCheckBox)
        m_accpetsBetasCheckBox->setText(text("_AUTO_UP_CHECK_FOR_BETAS"));
    if (m_sendAnonymousSystemProfileCheckBox)
        m_sendAnonymousSystemProfileCheckBox->setText(text("_AUTO_UP_INCLUDE_ANONYM_SYSTEMPROFIL"));
    if (m_systemProfileInfoTextField)
        m_systemProfileInfoTextField->setText(text("_AUTO_UP_SYSTEMPROFIL_INFO"));
}

void VTAutoUpdatePrefPane::update()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The stored flag is the negative of the box: a stored false shows as checked, and
    // checkForUpdatesClicked inverts it again.
    if (m_checkForUpdatesCheckBox)
        m_checkForUpdatesCheckBox->setChecked(!defaults.boolForKey(VTAutoUpdate::DontCheckForUpdatesKey));
    if (m_accpetsBetasCheckBox)
        m_accpetsBetasCheckBox->setChecked(defaults.boolForKey(VTAutoUpdate::AcceptBetaUpdatesKey));
    if (m_sendAnonymousSystemProfileCheckBox)
        m_sendAnonymousSystemProfileCheckBox->setChecked(defaults.boolForKey(VTAutoUpdate::SendAnonymousSystemProfileKey));
    if (!m_lastUpdateCheckTextField)
        return;
    // A missing or unreadable date becomes an invalid QDateTime, which leads to the "never" text,
    // as does a locale without a format.
    const QDateTime last = defaults.objectForKey(VTAutoUpdate::LastUpdateCheckDateKey).toDateTime();
    const QString written = last.isValid() ? mediumDateAndTime(last) : QString();
    m_lastUpdateCheckTextField->setText(
        written.isEmpty() ? text("_AUTO_UP_NEVER")
                          : Format::stringWithFormat(QStringLiteral("%@ %@"), QVariantList{text("_AUTO_UP_LAST_CHECK"), written}));
}

void VTAutoUpdatePrefPane::checkForUpdatesClicked()
{
    UserDefaults::standardUserDefaults().setBool(!m_checkForUpdatesCheckBox->isChecked(), VTAutoUpdate::DontCheckForUpdatesKey);
}

void VTAutoUpdatePrefPane::accpetsBetasClicked()
{
    UserDefaults::standardUserDefaults().setBool(m_accpetsBetasCheckBox->isChecked(), VTAutoUpdate::AcceptBetaUpdatesKey);
}

// Ticking the box stores only the consent. Unticking also sets the profile time 15724800 seconds
// ahead, which is 182 days of 86400 seconds, just as the refusing button of the profile question
// does.
void VTAutoUpdatePrefPane::sendAnonymousSystemProfileClicked()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (m_sendAnonymousSystemProfileCheckBox->isChecked()) {
        defaults.setBool(true, VTAutoUpdate::SendAnonymousSystemProfileKey);
        return;
    }
    defaults.setBool(false, VTAutoUpdate::SendAnonymousSystemProfileKey);
    // The question returns after this time.
    defaults.setObject(QDateTime::currentDateTimeUtc().addSecs(VTAutoUpdate::ProfileQuestionDelay),
                       VTAutoUpdate::ProfileTimeKey);
}

#include "moc_VTAutoUpdatePrefPane.cpp"
