#include "ReportPanesTestSupport.h"

#include "reportpanes/ReportPanesSupport.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "panes/AppRegistration.h"
#include "panes/BaseFloatingWidget.h"
#include "panes/BaseFunctionPaneController.h"
#include "shell/ProgressWindow.h"

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "model/Family.h"
#include "model/ManagedObjectContext_ContextFamily.h"
#include "model/ManagedObjectContext_ContextPersons.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace {

class RegistrationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { AppRegistration::registerAll(); }
};
// The call is made while statics are initialised, ahead of RUN_ALL_TESTS; gtest then owns the
// environment and sets it up once, before the first test.
[[maybe_unused]] ::testing::Environment* const g_registration =
    ::testing::AddGlobalTestEnvironment(new RegistrationEnvironment);

} // namespace

void FakeReportView::setMakingReport(bool making)
{
    if (making) {
        m_makings << QStringLiteral("making");
        // The hook is taken out before it runs, so it fires once and cannot re-enter itself if it
        // starts another making.
        if (const auto hook = std::exchange(whileMaking, nullptr))
            hook();
    } else
        m_makings << (ProgressWindow::isAnyProgressWindowOpen() ? QStringLiteral("made with progress") : QStringLiteral("made"));
}

void FakeReportView::setHTMLString(const QString& html, ReportViewDataProviderPtr provider)
{
    m_html = html;
    m_provider = std::move(provider);
    ++m_loads;
}

void FakeReportView::htmlString(HTMLResult result)
{
    QPointer<FakeReportView> self(this);
    // The page is read when the timer fires, so the caller also gets changes made after the call.
    // A view destroyed before then gives no answer.
    QTimer::singleShot(0, this, [self, result] {
        if (self)
            result(self->m_html);
    });
}

void FakeReportView::execCommand(const QString& command, const QString& value)
{
    if (m_editable)
        m_commands.append(command + QLatin1Char(':') + value);
}

void FakeReportView::setSelectionFont(const QFont& font)
{
    if (m_editable)
        m_commands.append(QStringLiteral("font:") + font.toString());
}

QList<QPointer<FakeReportView>>& FakeReportView::made()
{
    // With QPointer a destroyed view leaves a null entry rather than a dangling pointer.
    static QList<QPointer<FakeReportView>> views;
    return views;
}

void ReportPanesTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    QDir().mkpath(m_dir.filePath(QStringLiteral("tmp")));
    Paths::setTemporaryRootForTesting(m_dir.filePath(QStringLiteral("tmp")));
    UserDefaults& d = UserDefaults::standardUserDefaults();
    // Settings of earlier tests must not leak into this one.
    QDir().mkpath(m_dir.filePath(QStringLiteral("defaults")));
    d.setStorageFolderForTesting(m_dir.filePath(QStringLiteral("defaults")));
    d.setInteger(0, QStringLiteral("animateFloatingWidgets"));
    BaseFloatingWidget::setScreenFramesForTesting(QList<QRectF>{QRectF(0, 0, 4000, 3000)});
    FakeReportView::made().clear();
    ReportViewInterface::setFactory([](QWidget* parent) {
        auto* view = new FakeReportView(parent);
        FakeReportView::made().append(view);
        return static_cast<ReportViewInterface*>(view);
    });
    ReportPanesSupport::setErrorSinkForTesting(
        [this](const QString& message, const QString&) { m_errors.append(message); });
    ReportPanesSupport::setSavePanelForTesting([this](QWidget*, const QString&) {
        ++m_savePanels;
        return m_nextSavePath;
    });

    m_package = std::make_unique<CoreDataPackageController>(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("reports.gnrpkg"))));
    const auto error = m_package->open();
    ASSERT_FALSE(error) << error->localizedDescription().toStdString();
    m_window.resize(1100, 760);
    auto* central = new QWidget;
    m_window.setCentralWidget(central);
    m_controller.addAsSubViewToContainerView(central);
    m_window.setPathPaneContainerController(&m_controller);
    m_window.show();
    settle();
}

void ReportPanesTest::TearDown()
{
    // The panes go first, while the package and its context still exist; the package is released
    // further down.
    m_controller.flushAllPanes();
    settle();
    BaseFloatingWidget::releaseClosedWidgets();
    BaseFloatingWidget::setScreenFramesForTesting(std::nullopt);
    ReportViewInterface::setFactory({});
    WebEngineStartCheck::setReasonForTesting(std::nullopt);
    ReportPanesSupport::setErrorSinkForTesting({});
    ReportPanesSupport::setSavePanelForTesting({});
    m_package.reset();
    Paths::setTemporaryRootForTesting({});
}

void ReportPanesTest::settle()
{
    for (int i = 0; i < 3; ++i) {
        // processEvents() called outside a running event loop does not deliver deferred deletes,
        // so they are sent by hand. Three rounds let a deletion requested in one round happen in
        // the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

Person* ReportPanesTest::person(const QString& first, const QString& last, bool female)
{
    auto* p = dynamic_cast<Person*>(ContextPersons::createNewPerson(context()));
    p->setFirstName(first);
    p->setLastName(last);
    p->setValue(female, QStringLiteral("isFemale"));
    return p;
}

Family* ReportPanesTest::family(Person* man, Person* woman)
{
    auto* f = dynamic_cast<Family*>(ContextFamily::createNewFamily(context()));
    // A null partner stores an invalid QVariant, which leaves that side of the family empty.
    f->setValue(man ? man->variant() : QVariant(), QStringLiteral("man"));
    f->setValue(woman ? woman->variant() : QVariant(), QStringLiteral("woman"));
    return f;
}

BaseFunctionPaneController* ReportPanesTest::open(const QString& paneName, const QVariantMap& attributes)
{
    FunctionPaneDescriptionPtr description = FunctionPaneDescription::create(paneName, context());
    // The attributes go in before the description is appended, because the pane is built from it.
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        description->localFunctionPaneAttributes().insert(it.key(), it.value());
    m_controller.appendFunctionPaneWithFunctionPaneDescription(description);
    settle();
    return pane();
}

QImage ReportPanesTest::shoot(QWidget* widget, const QString& name)
{
    settle();
    // Twice the pixels at a ratio of 2: a 400 by 300 widget gives an 800 by 600 image, drawn at
    // its normal layout.
    QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget->render(&image);
    QDir dir(QCoreApplication::applicationDirPath());
    // Climbs from the test program to the folder holding CMakeCache.txt; without one, cdUp() fails
    // at the root and the climb ends there.
    while (!dir.exists(QStringLiteral("CMakeCache.txt")) && dir.cdUp()) {
    }
    const QString path = dir.filePath(QStringLiteral("test-artifacts/%1.png").arg(name));
    QDir().mkpath(QFileInfo(path).path());
    image.save(path);
    return image;
}

#include "moc_ReportPanesTestSupport.cpp"
