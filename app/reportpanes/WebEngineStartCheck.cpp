/*
 * Works out whether the web engine would refuse to start and builds the widgets shown in its
 * place. Both reason functions go through reasonInWordsOf(), which prefers a reason set by a test
 * and otherwise feeds the real user id, environment and arguments to refusesToStart(). That
 * function reads nothing but its parameters. The switches and the drawing backend are likewise
 * computed from parameters, and useProgramSwitches() alone writes to the environment.
 */
#include "reportpanes/WebEngineStartCheck.h"

#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/ReportViewInterface.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include <unistd.h>

namespace {

// No value means the real check runs; a value that is an empty string means the engine can start,
// whoever the user is.
std::optional<QString>& reasonSeam()
{
    static std::optional<QString> reason;
    return reason;
}

void showReason(QWidget* host, const QString& reason)
{
    host->setObjectName(QStringLiteral("webEngineRefused"));
    auto* layout = new QVBoxLayout(host);
    auto* label = new QLabel(reason, host);
    label->setObjectName(QStringLiteral("webEngineRefusedReason"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMaximumWidth(520);
    // Placed without an alignment flag: a layout gives an aligned label its one-line height, which
    // cut the reason after three lines.
    auto* row = new QHBoxLayout;
    // The label has the only stretch factor, so it grows first, up to its 520 pixels; the width
    // left over goes to the two stretches and keeps it centred.
    row->addStretch();
    row->addWidget(label, 1);
    row->addStretch();
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
}

QString reasonInWordsOf(const char* key)
{
    if (reasonSeam())
        return *reasonSeam();
    // QCoreApplication::arguments() needs an application object. Before there is one, user and
    // environment alone decide.
    const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
    if (!WebEngineStartCheck::refusesToStart(unsigned(geteuid()), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                                             qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), arguments))
        return {};
    return ReportPanesSupport::appString(QString::fromLatin1(key));
}

// Keeps the provider and page layout it is given, so that reading them back works as with a real
// view, and drops the HTML.
class RefusedReportView : public QWidget, public ReportViewInterface
{
public:
    RefusedReportView(const QString& reason, QWidget* parent) : QWidget(parent) { showReason(this, reason); }

    QWidget* widget() override { return this; }
    void setHTMLString(const QString&, ReportViewDataProviderPtr provider) override { m_provider = std::move(provider); }
    // The callback runs before this returns, so a caller waiting for the page is still answered.
    void htmlString(HTMLResult result) override
    {
        if (result)
            result(QString());
    }
    [[nodiscard]] ReportViewDataProviderPtr dataProvider() const override { return m_provider; }
    [[nodiscard]] bool hasValidHTMLString() const override { return false; }
    void setUserEditable(bool) override {}
    [[nodiscard]] bool userEditable() const override { return false; }
    void setPageLayout(const QPageLayout& layout) override { m_layout = layout; }
    [[nodiscard]] QPageLayout pageLayout() const override { return m_layout; }
    // Reports failure at once, without touching the printer.
    void print(std::shared_ptr<QPrinter>, std::function<void(bool ok)> finished) override
    {
        if (finished)
            finished(false);
    }
    void execCommand(const QString&, const QString&) override {}
    void setSelectionFont(const QFont&) override {}

private:
    ReportViewDataProviderPtr m_provider;
    QPageLayout m_layout;
};

} // namespace

namespace WebEngineStartCheck {

QByteArray chromiumFlagsWithProgramSwitches(const QByteArray& chromiumFlags)
{
    // Each switch with the value it is started with, unless the user's own flags name it.
    static const std::pair<QByteArray, QByteArray> programSwitches[] = {
        {QByteArrayLiteral("--renderer-process-limit"), QByteArrayLiteral("=1")},
        {QByteArrayLiteral("--no-unsandboxed-zygote"), QByteArray()},
    };
    QByteArray flags = chromiumFlags.trimmed();
    // Split before the loop appends anything, so it holds the user's flags only.
    const QList<QByteArray> users = flags.split(' ');
    for (const auto& [name, value] : programSwitches) {
        // Matches the bare name or the name followed by '='. Given "--renderer-process-limit=4",
        // the first switch is skipped and the result is "--renderer-process-limit=4
        // --no-unsandboxed-zygote". Empty flags give both switches with the limit 1, and a second
        // pass over that result adds nothing.
        const bool named = std::any_of(users.begin(), users.end(), [&name](const QByteArray& flag) {
            return flag == name || flag.startsWith(name + '=');
        });
        if (named)
            continue;
        if (!flags.isEmpty())
            flags += ' ';
        flags += name + value;
    }
    return flags;
}

QByteArray quickBackendForWebViews(const QByteArray& quickBackend)
{
    // A value of blanks counts as unset; any other is returned trimmed.
    const QByteArray chosen = quickBackend.trimmed();
    return chosen.isEmpty() ? QByteArray("software") : chosen;
}

void useProgramSwitches()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlagsWithProgramSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

ReportViewInterface* makeRefusedReportView(const QString& reason, QWidget* parent)
{
    return new RefusedReportView(reason, parent);
}

QWidget* makeRefusedNotice(const QString& reason, QWidget* parent)
{
    auto* notice = new QWidget(parent);
    showReason(notice, reason);
    return notice;
}


bool refusesToStart(unsigned effectiveUserId, const QByteArray& disableSandbox, const QByteArray& chromiumFlags,
                    const QStringList& arguments)
{
    if (effectiveUserId != 0)
        return false;
    // Unset, blank and "0" all leave the sandbox on, so the check goes on; "1" or any other text
    // switches it off and the engine may start.
    const QByteArray disabled = disableSandbox.trimmed();
    if (!disabled.isEmpty() && disabled != "0")
        return false;
    // The switch must stand as a whole word, in either place.
    if (chromiumFlags.split(' ').contains("--no-sandbox") || arguments.contains(QStringLiteral("--no-sandbox")))
        return false;
    return true;
}

QString reasonItCannotStart()
{
    return reasonInWordsOf("_ReportView_WebEngineRefusesRoot");
}

QString reasonPagesCannotBeShown()
{
    return reasonInWordsOf("_WebView_WebEngineRefusesRoot");
}

void setReasonForTesting(std::optional<QString> reason)
{
    reasonSeam() = std::move(reason);
}

} // namespace WebEngineStartCheck
