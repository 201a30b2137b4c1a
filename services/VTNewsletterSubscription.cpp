#include "VTNewsletterSubscription.h"
#include "VTTexts.h"

#include "Data_VTPostAdditions.h"
#include "foundation/StringTables.h"
#include "foundation/UserDefaults.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <pwd.h>
#include <unistd.h>

const QString VTNewsletterSubscription::HasSubscribedKey = QStringLiteral("hasSubscribedToNewsletter");
const QString VTNewsletterSubscription::EndpointKey = QStringLiteral("newsletterSubscriptionURL");
const QString VTNewsletterSubscription::SubscribePath = QStringLiteral("/_newsletter/subscribe");

namespace {

using VTTexts::text;

// Neither sends nor keeps cookies.
class NoCookieJar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The spinning progress indicator: twelve spokes, drawn at any pixel ratio; hidden while stopped.
class SpinningIndicator : public QWidget
{
public:
    explicit SpinningIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(24, 24);
        m_timer->setInterval(80);
        QObject::connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 12;
            update();
        });
        hide();
    }
    void startAnimation()
    {
        show();
        m_timer->start();
    }
    void stopAnimation()
    {
        m_timer->stop();
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 12; ++i) {
            const int age = (m_step - i + 12) % 12;
            QColor c = palette().color(QPalette::WindowText);
            c.setAlphaF(1.0 - age / 13.0);
            p.setPen(QPen(c, 2.0, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(0, -5), QPointF(0, -10));
            p.rotate(30);
        }
    }

private:
    QTimer* m_timer;
    int m_step = 0;
};

} // namespace

bool VTNewsletterSubscription::hasAlreadySubscribedToNewsletter()
{
    return UserDefaults::standardUserDefaults().boolForKey(HasSubscribedKey);
}

QUrl VTNewsletterSubscription::newsletterEndpoint()
{
    const QString setting = UserDefaults::standardUserDefaults().stringForKey(EndpointKey).trimmed();
    if (setting.isEmpty())
        return {};
    QUrl url(setting, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return {};
    // Names and e-mail addresses travel only encrypted; plain HTTP serves the local test server.
    const QString scheme = url.scheme().toLower();
    const bool safe = scheme == QLatin1String("https")
                      || (scheme == QLatin1String("http") && url.host() == QLatin1String("127.0.0.1"));
    if (!safe)
        return {};
    url.setPath(SubscribePath);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

bool VTNewsletterSubscription::isNewsletterAvailable()
{
    return newsletterEndpoint().isValid();
}

QPair<QString, QString> VTNewsletterSubscription::splitFullName(const QString& fullName)
{
    const QString name = fullName.simplified();
    const qsizetype blank = name.lastIndexOf(QLatin1Char(' '));
    if (blank < 0)
        return {name, QString()};
    return {name.left(blank), name.mid(blank + 1)};
}

QPair<QString, QString> VTNewsletterSubscription::ownName()
{
    passwd pw{};
    passwd* result = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) != 0 || !result || !pw.pw_gecos)
        return {};
    // The full name is the first comma-separated field of GECOS.
    const QString gecos = QString::fromLocal8Bit(pw.pw_gecos).section(QLatin1Char(','), 0, 0);
    return splitFullName(gecos);
}

VTNewsletterSubscription::VTNewsletterSubscription(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_network->setCookieJar(new NoCookieJar(m_network));
    createGUI();
}

VTNewsletterSubscription::~VTNewsletterSubscription()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    delete m_window.data();
}

void VTNewsletterSubscription::createGUI()
{
    if (m_window)
        return;
    m_window = new QDialog;
    m_window->setObjectName(QStringLiteral("newsletterSubscriptionWindow"));
    m_window->setWindowTitle(text("_NewsletterSubscription_WindowTitle"));
    m_window->setMinimumSize(500, 260);

    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(24, 20, 24, 16);

    m_descriptionTextField = new QLabel(text("_NewsletterSubscription_DescriptionLabel"), m_window);
    m_descriptionTextField->setObjectName(QStringLiteral("descriptionTextField"));
    m_descriptionTextField->setWordWrap(true);
    QFont small = m_descriptionTextField->font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    m_descriptionTextField->setFont(small);
    layout->addWidget(m_descriptionTextField);
    layout->addSpacing(8);

    auto* form = new QGridLayout;
    form->setColumnMinimumWidth(0, 170);
    form->setColumnStretch(1, 1);
    const QPair<QString, QString> name = ownName();
    auto addRow = [&](int row, const char* labelKey, QLabel*& label, QWidget* field, const char* objectName) {
        label = new QLabel(text(labelKey), m_window);
        label->setBuddy(field);
        field->setObjectName(QString::fromLatin1(objectName));
        form->addWidget(label, row, 0);
        form->addWidget(field, row, 1);
    };
    m_firstNameTextField = new QLineEdit(name.first, m_window);
    m_lastNameTextField = new QLineEdit(name.second, m_window);
    m_eMailAddressTextField = new QLineEdit(m_window); // no card holds an address here
    m_languageSelectionPopUp = new QComboBox(m_window);
    m_languageSelectionPopUp->addItem(text("_ENGLISH"), 0);
    m_languageSelectionPopUp->addItem(text("_GERMAN"), 1);
    m_languageSelectionPopUp->setCurrentIndex(QLocale().name().endsWith(QLatin1String("DE")) ? 1 : 0);
    addRow(0, "_NewsletterSubscription_FirstNameLabel", m_labelFirstNameTextField, m_firstNameTextField,
           "firstNameTextField");
    addRow(1, "_NewsletterSubscription_LastNameLabel", m_labelLastNameTextField, m_lastNameTextField,
           "lastNameTextField");
    addRow(2, "_NewsletterSubscription_EmailLabel", m_labelEMailAddressTextField, m_eMailAddressTextField,
           "eMailAddressTextField");
    addRow(3, "_NewsletterSubscription_LanguageSelectionLabel", m_labelLanguageSelectionPopUp,
           m_languageSelectionPopUp, "languageSelectionPopUp");
    layout->addLayout(form);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    m_indicator = new SpinningIndicator(m_window);
    m_indicator->setObjectName(QStringLiteral("indicator"));
    buttons->addWidget(m_indicator);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(text("_CANCEL"), m_window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setMinimumWidth(120);
    m_cancelButton->setAutoDefault(false);
    m_okButton = new QPushButton(text("_NewsletterSubscription_SubscribeButton"), m_window);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setMinimumWidth(150);
    m_okButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);

    connect(m_okButton, &QPushButton::clicked, this, &VTNewsletterSubscription::ok);
    connect(m_cancelButton, &QPushButton::clicked, this, &VTNewsletterSubscription::cancel);
    // Escape and the window's close button end the sheet like Cancel.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (!m_closed)
            cancel();
    });
    m_window->resize(500, 260);
}

void VTNewsletterSubscription::openAsSheet(QWidget* parentWindow)
{
    m_isOpenAsSheet = true;
    setParent(nullptr); // from now on the sheet's life decides ours
    if (parentWindow)
        m_window->setParent(parentWindow->window(), Qt::Sheet | Qt::Dialog);
    m_window->setWindowModality(Qt::WindowModal);
    m_closed = false;
    m_window->show();
    m_firstNameTextField->setFocus();
}

void VTNewsletterSubscription::setBusy(bool busy)
{
    m_okButton->setEnabled(!busy);
    m_cancelButton->setEnabled(!busy);
    auto* indicator = static_cast<SpinningIndicator*>(m_indicator);
    if (busy)
        indicator->startAnimation();
    else
        indicator->stopAnimation();
}

void VTNewsletterSubscription::ok()
{
    if (m_reply)
        return;
    const QUrl endpoint = newsletterEndpoint();
    setBusy(true);
    if (!endpoint.isValid()) {
        fail();
        return;
    }
    QString boundary = m_fixedBoundary;
    if (boundary.isEmpty())
        boundary = QUuid::createUuid().toString(QUuid::WithoutBraces);

    const QString bundleName = QCoreApplication::applicationName();
    const Data_VTPostAdditions::FormFields fields = {
        {QStringLiteral("firstname"), m_firstNameTextField->text()},
        {QStringLiteral("lastname"), m_lastNameTextField->text()},
        {QStringLiteral("email"), m_eMailAddressTextField->text()},
        {QStringLiteral("source"), QStringLiteral("InAppNewsletter-%1").arg(bundleName)},
        {QStringLiteral("lng"), m_languageSelectionPopUp->currentData().toInt() == 1 ? QStringLiteral("de")
                                                                                   : QStringLiteral("en")},
    };
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("multipart/form-data; boundary=%1").arg(boundary));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_network->post(request, Data_VTPostAdditions::dataForPOSTWithDictionary(fields, boundary));
    connect(m_reply, &QNetworkReply::finished, this, &VTNewsletterSubscription::requestDidFinish);
}

void VTNewsletterSubscription::requestDidFinish()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    if (code != 200 && code != 302) {
        fail();
        return;
    }
    UserDefaults::standardUserDefaults().setBool(true, HasSubscribedKey);
    setBusy(false);
    Q_EMIT requestFinished(true);
    if (m_delegate)
        m_delegate->didSubscribeToNewsletter();
    cancel();
}

void VTNewsletterSubscription::fail()
{
    setBusy(false);
    m_alert = new QMessageBox(QMessageBox::Warning, QString(), text("_NewsletterSubscription_SubscriptionFailedMessage"),
                              QMessageBox::Ok, m_window);
    m_alert->setObjectName(QStringLiteral("subscriptionFailedAlert"));
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->setInformativeText(text("_NewsletterSubscription_SubscriptionFailedInformative"));
    m_alert->setWindowModality(Qt::WindowModal);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    m_alert->open();
    Q_EMIT requestFinished(false);
}

void VTNewsletterSubscription::cancel()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_window)
        m_window->done(QDialog::Rejected);
    if (m_delegate)
        m_delegate->didCancelNewsletterSheet();
    if (m_isOpenAsSheet) {
        m_isOpenAsSheet = false;
        deleteLater();
    }
}

#include "moc_VTNewsletterSubscription.cpp"
