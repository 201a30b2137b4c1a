#pragma once

#include <QObject>
#include <QPair>
#include <QDialog>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QPushButton;
class QWidget;

// Told about the sign-up sheet. Each operation answers whether this delegate handles it.
class VTNewsletterSubscriptionDelegate
{
public:
    virtual ~VTNewsletterSubscriptionDelegate() = default;
    // After a successful sign-up, before the sheet closes.
    virtual bool didSubscribeToNewsletter() { return false; }
    // Whenever the sheet closes, also after success.
    virtual bool didCancelNewsletterSheet() { return false; }
};

// The newsletter sign-up sheet: first name, last name, e-mail address and language, posted as a
// multipart form to the newsletter endpoint. The endpoint is the setting "newsletterSubscriptionURL"
// (HTTPS, or HTTP to 127.0.0.1 only); while it is unset or unusable the sign-up is not offered.
// Redirects are not followed and no cookies are kept.
class VTNewsletterSubscription : public QObject
{
    Q_OBJECT
public:
    static const QString HasSubscribedKey; // "hasSubscribedToNewsletter"
    static const QString EndpointKey;      // "newsletterSubscriptionURL"
    static const QString SubscribePath;    // "/_newsletter/subscribe"

    [[nodiscard]] static bool hasAlreadySubscribedToNewsletter();
    // Whether the start window shows the newsletter button: an endpoint is configured and usable.
    [[nodiscard]] static bool isNewsletterAvailable();
    // The full address posted to; empty when the setting is unset or not a safe address.
    [[nodiscard]] static QUrl newsletterEndpoint();

    // Builds the window (hidden). `parent` owns this object when given.
    explicit VTNewsletterSubscription(QObject* parent = nullptr);
    ~VTNewsletterSubscription() override;

    // Shows the window as a window-modal sheet on `parentWindow`. From then on the object keeps
    // itself alive and is deleted once the sheet has closed; do not delete it yourself.
    void openAsSheet(QWidget* parentWindow);
    // Not owned; must outlive the sheet or be cleared.
    void setDelegate(VTNewsletterSubscriptionDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] QDialog* window() const { return m_window.data(); }

    // The actions of the two buttons.
    void ok();
    void cancel();

    [[nodiscard]] bool isSending() const { return m_reply != nullptr; }
    // The failure alert while it is shown.
    [[nodiscard]] QMessageBox* failureAlert() const { return m_alert; }

    // The account's full name split at its last blank: (first names, last name).
    [[nodiscard]] static QPair<QString, QString> splitFullName(const QString& fullName);
    // The closest thing to the user's own card: the account's full name (GECOS field).
    [[nodiscard]] static QPair<QString, QString> ownName();

    void setTimeoutForTesting(int milliseconds) { m_timeoutMs = milliseconds; }
    // The boundary of the next request (a new unique one when unset).
    void setBoundaryForTesting(const QString& boundary) { m_fixedBoundary = boundary; }

Q_SIGNALS:
    // The request ended: success, or failure with the alert shown.
    void requestFinished(bool success);

private:
    void createGUI();
    void requestDidFinish();
    void fail();
    void setBusy(bool busy);

    QPointer<QDialog> m_window; // owned (deleted in the destructor unless its parent window went first)
    bool m_isOpenAsSheet = false;
    QLabel* m_descriptionTextField = nullptr;
    QLineEdit* m_firstNameTextField = nullptr;
    QLineEdit* m_lastNameTextField = nullptr;
    QLineEdit* m_eMailAddressTextField = nullptr;
    QComboBox* m_languageSelectionPopUp = nullptr;
    QLabel* m_labelFirstNameTextField = nullptr;
    QLabel* m_labelLastNameTextField = nullptr;
    QLabel* m_labelEMailAddressTextField = nullptr;
    QLabel* m_labelLanguageSelectionPopUp = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QWidget* m_indicator = nullptr;
    QNetworkAccessManager* m_network = nullptr; // child
    QPointer<QNetworkReply> m_reply;
    QPointer<QMessageBox> m_alert;
    VTNewsletterSubscriptionDelegate* m_delegate = nullptr; // not owned
    int m_timeoutMs = 30000;
    QString m_fixedBoundary;
    bool m_closed = false;
};
