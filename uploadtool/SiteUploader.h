#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <optional>

class QIODevice;

// The upload program's logic: copies a site folder to "/Web/Sites/<site name>" on a WebDAV web
// disk and reports progress on standard output as ";"-terminated tokens:
//   ACCOUNT<member>;  FILE<i>/<n>;  WARNING<text>;
// ";" and "%" inside a field travel as "%3B" and "%25".
//
// The new site is uploaded into a staging folder beside the old one and moved over it only when
// every transfer succeeded, so a failed run leaves the published site as it was.
class SiteUploader
{
public:
    enum ExitCode {
        Succeeded = 0,
        BadArguments = 1,     // argument count, a fourth argument other than "-", or a bad site name
        AccountRefused = 2,   // no account, or the web disk refused it
        TransferFailed = 3,   // some file did not arrive; the old site is unchanged
        Unreachable = 4,      // no answer, no WebDAV, no usable address, or an answer past its deadline
        Cancelled = 5,        // asked to stop (SIGTERM); the old site is unchanged
    };

    // What the two-argument form and the address come from.
    struct Settings
    {
        QUrl webDiskAddress;
        QString storedAccountName;
        std::optional<QByteArray> storedAccountPassword;
    };
    using SettingsProvider = std::function<Settings()>;

    // Settings keys shared with the application (user defaults and keyring).
    static const QString WebDiskAddressKey;       // "webDiskAddress"
    static const QString StoredAccountNameKey;    // "webDiskAccountName"
    static const QString StoredAccountSecretKey;  // keyring: "webDiskAccountPassword"

    // `output` gets the tokens; `input` the password of the four-argument form.
    SiteUploader(QIODevice* output, QIODevice* input, SettingsProvider settings);

    // Arguments without the program name: folder, site name[, account name, "-"].
    [[nodiscard]] int run(const QStringList& arguments);

    // One path segment: not empty, "." or "..", no "/", "\" or control characters.
    [[nodiscard]] static bool isValidSiteName(const QString& name);
    [[nodiscard]] static QByteArray escapeField(const QString& text);
    // Only the part before the first "@".
    [[nodiscard]] static QString memberNameForAccount(const QString& account);

    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    // The deadline of each request without a body; uploads get more by their size.
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    // The whole upload ends within the request deadline, its bytes at the slowest acceptable rate,
    // and this much for each request.
    static constexpr int DefaultRequestAllowanceMs = 5000;
    void setRequestAllowanceMs(int ms) { m_requestAllowanceMs = ms; }
    // Once true, the run stops at the next moment it can, removes what it staged and ends Cancelled.
    void setCancelFlag(const std::atomic<bool>* flag) { m_cancel = flag; }

private:
    void write(const QByteArray& token);

    QIODevice* m_output;
    QIODevice* m_input;
    SettingsProvider m_settings;
    int m_timeoutMs = 60000;
    int m_deadlineMs = 120000;
    int m_requestAllowanceMs = DefaultRequestAllowanceMs;
    const std::atomic<bool>* m_cancel = nullptr;
};
