/*
 * Finds a person on outside web sites and brings facts from the page found back into that person.
 * The selection in the person list fills the parameter fields; the search button or Return has the
 * chosen engine turn them into an address, which the browser sub view loads. Text selected in the
 * page opens a menu whose entries write to the person selected in the list and then refill the
 * fields. The sub views keep no pointers to each other: they meet through the pane, which looks
 * them up by name in its container view and may get null. The selected person and the last address
 * are kept in the pane description's local attributes.
 */
#include "WebSearchPane.h"

#include "lists/BaseSearchEngine.h"

#include "editing/EditingSupport.h"
#include "panes/AppImages.h"
#include "panes/AppRegistration.h"
#include "panes/GeometryText.h"
#include "reportpanes/WebEngineStartCheck.h"

#include "foundation/StringTables.h"
#include "model/DateParser.h"
#include "model/Note.h"
#include "model/Person.h"
#include "objectstore/ManagedObjectContext.h"
#include "objectstore/UndoManager.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QWebEngineHistory>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

#include <limits>

namespace {

// These names serve twice: as lookup names in the container view and as prefixes of the layout
// keys answered by classDefaultValueForKey. The first two are also spelled like the sub view
// classes registered below, so a renamed class needs its constant changed too.
const QString kParameters = QStringLiteral("WebSearchPane_SearchParameters");
const QString kWebView = QStringLiteral("WebSearchPane_WebView");
const QString kPersonList = QStringLiteral("SharedSubView_PersonList");
// Holds the person's variant rather than a pointer. The same key is written into this pane's own
// description and into that of the EditPersonPane it opens.
const QString kPersonKey = QStringLiteral("personObject");
const QString kLastUsedURL = QStringLiteral("lastUsedURL");

QString text(const QString& key)
{
    return StringTables::localizedString(key, QStringLiteral("Localizable"));
}

QString text(const char* key)
{
    return text(QString::fromLatin1(key));
}

// Compares exactly, so callers lower-case the scheme first.
bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// Pages may load only web resources: no files, no report pages, no other schemes.
class WebSearchRequestInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (!isWebScheme(scheme) && scheme != QLatin1String("data") && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

// A private browsing profile: nothing is kept on disk, and the program's own schemes are unknown to it.
QWebEngineProfile* browsingProfile()
{
    // One profile serves all browsers of the program, so they share cookies while it runs. It
    // belongs to the application object; the QPointer turns null when that deletes it, so no
    // dangling pointer is handed out.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // The constructor that takes only a parent makes an off-the-record profile. The one that
        // also takes a storage name would write cookies and cache to disk.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        // The profile does not take ownership of its interceptor, so the interceptor is made its
        // child to live exactly as long.
        profile->setUrlRequestInterceptor(new WebSearchRequestInterceptor(profile));
    }
    return profile;
}

// Replaces the page's own menu by ours while text is selected; no menu without a selection.
class WebSearchBrowser : public QWebEngineView
{
public:
    WebSearchBrowser(WebSearchPane_WebView* owner, QWidget* parent) : QWebEngineView(parent), m_owner(owner)
    {
        // The page is a child of the view and goes with it, while the profile stays with the
        // application. A page must be gone before its profile is deleted.
        setPage(new QWebEnginePage(browsingProfile(), this));
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The selection is read once, before the menu opens. Each item carries its own text, so a
        // selection that changes while the menu is up does not alter what gets written.
        const QList<WebSearchPane_WebView::MenuItem> items = WebSearchPane_WebView::menuItemsForSelection(selectedText());
        if (items.isEmpty())
            return;
        QMenu menu(this);
        for (const WebSearchPane_WebView::MenuItem& item : items) {
            if (item.titleKey.isEmpty()) {
                menu.addSeparator();
                continue;
            }
            // The menu runs its own event loop below, during which the sub view may be deleted;
            // the guarded copy makes the action do nothing then.
            QPointer<WebSearchPane_WebView> owner = m_owner;
            menu.addAction(text(item.titleKey), this, [owner, item] {
                if (owner)
                    owner->performAction(item.action, item.text);
            });
        }
        menu.exec(event->globalPos());
    }

private:
    QPointer<WebSearchPane_WebView> m_owner;
};

void registerWebSearch()
{
    FunctionPaneClass::registerClass<WebSearchPane>();
    SubViewClass::registerClass<WebSearchPane_SearchParameters>();
    SubViewClass::registerClass<WebSearchPane_WebView>();
}

} // namespace

GENORRA_APP_REGISTRATION("websearch", registerWebSearch)

// Pane ------------------------------------------------------------------------------------------------

WebSearchPane::WebSearchPane(const FunctionPaneDescriptionPtr& description) : BaseFunctionPaneController(description) {}

WebSearchPane::~WebSearchPane() = default;

QString WebSearchPane::displayNameWithDescription(const FunctionPaneDescription*)
{
    return text("_TopLevelList_WebSearchPaneName");
}

QImage WebSearchPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return AppImages::iconNamed(QStringLiteral("WebSearchListIcon.png")).pixmap(32, 32).toImage();
}

QStringList WebSearchPane::searchEngineClassNames()
{
    return BaseSearchEngine::searchEngineClassNames();
}

// The layout keys are put together from the sub view name, so
// "WebSearchPane_WebView_layoutGridPath" gives "L/R;0.5;H". A sub view added to the name list
// needs its own branch here, or its layout key falls through to the base class.
QVariant WebSearchPane::classDefaultValueForKey(const QString& key) const
{
    if (key == QLatin1String("openFunctionPaneNames") || key == QLatin1String("availableFunctionPaneNames"))
        return QStringList{kParameters, kWebView, kPersonList};
    if (key == kParameters + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L;0.75;V");
    if (key == kWebView + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("L/R;0.5;H");
    if (key == kPersonList + QStringLiteral("_layoutGridPath"))
        return QStringLiteral("R");
    return BaseFunctionPaneController::classDefaultValueForKey(key);
}

// Sets m_containerView, on which the sub view lookups below depend: until this has run, and again
// once the view is deleted, they return null.
QWidget* WebSearchPane::buildContentViewInCode()
{
    auto* view = new FunctionPaneContainerView(QRectF(0, 0, 600, 400));
    view->setObjectName(QStringLiteral("contentView"));
    view->setFunctionPaneController(this);
    m_containerView = view;
    return view;
}

// Null also when the container holds no sub view of that name or one of another class, so callers
// check the result on each use.
WebSearchPane_SearchParameters* WebSearchPane::searchParameters() const
{
    return m_containerView ? dynamic_cast<WebSearchPane_SearchParameters*>(m_containerView->functionPaneSubViewControllerWithName(kParameters))
                           : nullptr;
}

WebSearchPane_WebView* WebSearchPane::webViewSubView() const
{
    return m_containerView ? dynamic_cast<WebSearchPane_WebView*>(m_containerView->functionPaneSubViewControllerWithName(kWebView)) : nullptr;
}

// Returned as a plain QObject because the list's class is not known here; currentlySelectedPerson
// casts it to the list interface.
QObject* WebSearchPane::personList() const
{
    return m_containerView ? m_containerView->functionPaneSubViewControllerWithName(kPersonList) : nullptr;
}

// Reads back what personListDidSelectPerson stored, or what the opener of the pane put into the
// description beforehand. An object that is not a Person gives null.
Person* WebSearchPane::personToSelectInitiallyForPersonList(QObject*)
{
    return dynamic_cast<Person*>(ManagedObject::fromVariant(functionPaneDescription()->localFunctionPaneAttributes().value(kPersonKey)));
}

// A null person means that nothing is selected: the fields are emptied and the stored key is
// removed, so the earlier person is not offered as the initial selection again.
void WebSearchPane::personListDidSelectPerson(Person* person)
{
    if (WebSearchPane_SearchParameters* parameters = searchParameters())
        parameters->fillInfoFromPerson(person);
    if (person)
        functionPaneDescription()->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    else
        functionPaneDescription()->localFunctionPaneAttributes().remove(kPersonKey);
}

void WebSearchPane::personListDidClickEditButtonForPerson(Person* person)
{
    PathPaneContainerController* controller = pathPaneContainerController();
    if (!person || !controller)
        return;
    // The new description uses this pane's object context, so the edit pane works on the same
    // objects as the list.
    auto description = FunctionPaneDescription::create(QStringLiteral("EditPersonPane"), managedObjectContext());
    description->localFunctionPaneAttributes().insert(kPersonKey, person->variant());
    controller->appendFunctionPaneWithFunctionPaneDescription(description);
}

// Parameters ------------------------------------------------------------------------------------------

WebSearchPane_SearchParameters::WebSearchPane_SearchParameters(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

WebSearchPane_SearchParameters::~WebSearchPane_SearchParameters() = default;

QString WebSearchPane_SearchParameters::subViewDisplayName()
{
    return text("_WebSearchPane_SearchParametersName");
}

QVariant WebSearchPane_SearchParameters::defaultValueForKeyOfClass(const QString& key)
{
    // A position in the popup, repeated as the fallback in buildContentViewInCode; change both
    // together. An engine inserted ahead of it changes which one is chosen by default.
    if (key == QLatin1String("selectedSearchEngineIndex"))
        return 5;
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 160));
    // With the minimum of 200 by 160 above, this fixes the height at 160 and lets the width grow
    // from 200 without a practical limit.
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(std::numeric_limits<float>::max()), 160));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* WebSearchPane_SearchParameters::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* top = new QHBoxLayout;
    auto* popup = new QComboBox(content);
    popup->setObjectName(QStringLiteral("searchEnginesPopUpButton"));
    m_searchEnginesPopUpButton = popup;
    top->addWidget(popup, 1);
    auto* search = new QPushButton(text("_WebSearchPane_SearchButton"), content);
    search->setObjectName(QStringLiteral("searchButton"));
    search->setDefault(true);
    top->addWidget(search);
    layout->addLayout(top);
    auto* grid = new QGridLayout;
    // One row for each field. The key names the value in the search dictionary and, with "Field"
    // added, the widget: "birthDate" gives "birthDateField". The label sits in the given column
    // and the edit in the next, so lastName takes columns 4 and 5 of row 0.
    const struct
    {
        const char* key;
        const char* label;
        int row, column;
    } fields[] = {{"firstName", "_WebSearchPane_FirstName", 0, 0},   {"nameMiddle", "_WebSearchPane_MiddleName", 0, 2},
                  {"lastName", "_WebSearchPane_LastName", 0, 4},     {"birthDate", "_WebSearchPane_BirthDate", 1, 0},
                  {"birthPlace", "_WebSearchPane_BirthPlace", 1, 2}, {"deathDate", "_WebSearchPane_DeathDate", 2, 0},
                  {"deathPlace", "_WebSearchPane_DeathPlace", 2, 2}};
    for (const auto& f : fields) {
        auto* edit = new QLineEdit(content);
        edit->setObjectName(QString::fromLatin1(f.key) + QStringLiteral("Field"));
        auto* label = new QLabel(text(f.label), content);
        label->setBuddy(edit);
        grid->addWidget(label, f.row, f.column, Qt::AlignRight);
        grid->addWidget(edit, f.row, f.column + 1);
        connect(edit, &QLineEdit::returnPressed, this, [this] { searchNow(); });
        m_fields.append({QString::fromLatin1(f.key), edit});
    }
    layout->addLayout(grid);
    layout->addStretch();

    const QStringList names = WebSearchPane::searchEngineClassNames();
    for (int tag = 0; tag < names.size(); ++tag) {
        // A name without an engine is skipped, so popup positions can differ from positions in the
        // name list: if the name at 2 is skipped, the one at 3 lands at 2. The class name is
        // therefore stored as item data, and the current engine is found by that.
        const BaseSearchEngine* engine = BaseSearchEngine::engineForClassName(names.at(tag));
        if (!engine)
            continue;
        popup->addItem(engine->icon(), engine->name(), names.at(tag));
    }
    // The stored position may come from a longer engine list. With 8 entries, a stored 9 or -1 is
    // replaced by 5, while 7 is kept.
    const int stored = valueForKey(QStringLiteral("selectedSearchEngineIndex")).toInt();
    popup->setCurrentIndex(stored >= 0 && stored < popup->count() ? stored : 5);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so
    // filling the popup above triggers nothing.
    connect(popup, &QComboBox::activated, this, [this] { searchEngineChanged(); });
    connect(search, &QPushButton::clicked, this, [this] { searchNow(); });
    // Called by hand because setting the index sent no signal. It needs m_fields filled and the
    // popup set; it enables the fields to suit the engine and stores the position, which also
    // replaces one that was out of range.
    searchEngineChanged();
    return content;
}

// Null for an unknown key, before the view is built, or after the edit has been deleted.
QLineEdit* WebSearchPane_SearchParameters::field(const QString& key) const
{
    for (const auto& [k, edit] : m_fields)
        if (k == key)
            return edit.data();
    return nullptr;
}

const BaseSearchEngine* WebSearchPane_SearchParameters::currentSearchEngineClass() const
{
    return m_searchEnginesPopUpButton ? BaseSearchEngine::engineForClassName(m_searchEnginesPopUpButton->currentData().toString())
                                      : nullptr;
}

// Only dates and places depend on the engine; the three name fields are missing from the table and
// stay enabled. Without an engine, neither the fields nor the stored position change.
void WebSearchPane_SearchParameters::searchEngineChanged()
{
    const BaseSearchEngine* engine = currentSearchEngineClass();
    if (!engine)
        return;
    // A disabled field keeps its text, which still goes into the search.
    const std::pair<const char*, bool> abilities[] = {{"birthDate", engine->canHandleBirthDate()},
                                                      {"birthPlace", engine->canHandleBirthPlace()},
                                                      {"deathDate", engine->canHandleDeathDate()},
                                                      {"deathPlace", engine->canHandleDeathPlace()}};
    for (const auto& [key, enabled] : abilities)
        if (QLineEdit* f = field(QString::fromLatin1(key)))
            f->setEnabled(enabled);
    // The position is stored, not the class name, so the same number stands for another engine
    // once the order of the list changes.
    setValue(m_searchEnginesPopUpButton->currentIndex(), QStringLiteral("selectedSearchEngineIndex"));
}

// An edit that has been deleted still yields its key with an empty text, so the set of keys stays
// whole once the view is built. Before that the map is empty.
QVariantMap WebSearchPane_SearchParameters::searchDictionary() const
{
    QVariantMap info;
    for (const auto& [key, edit] : m_fields)
        info.insert(key, edit ? edit->text() : QString());
    return info;
}

// Does nothing without an engine, a pane or a browser sub view. The result of loadURL is not
// looked at: if the address is refused, the page on show simply stays.
void WebSearchPane_SearchParameters::searchNow()
{
    const BaseSearchEngine* engine = currentSearchEngineClass();
    auto* pane = dynamic_cast<WebSearchPane*>(functionPane());
    if (!engine || !pane)
        return;
    if (WebSearchPane_WebView* browser = pane->webViewSubView())
        browser->loadURL(engine->urlForSearchInformation(searchDictionary()));
}

// Overwrites all seven fields, including text typed by hand, and empties them for a null person.
// No search starts, because setText does not send returnPressed.
void WebSearchPane_SearchParameters::fillInfoFromPerson(Person* person)
{
    const auto set = [this](const char* key, const QString& value) {
        if (QLineEdit* f = field(QString::fromLatin1(key)))
            f->setText(value);
    };
    set("firstName", person ? person->value(QStringLiteral("firstName")).toString() : QString());
    set("nameMiddle", person ? person->value(QStringLiteral("nameMiddle")).toString() : QString());
    set("lastName", person ? person->value(QStringLiteral("lastName")).toString() : QString());
    set("birthDate", person ? person->birthDate() : QString());
    set("birthPlace", person ? person->birthPlace() : QString());
    set("deathDate", person ? person->deathDate() : QString());
    set("deathPlace", person ? person->deathPlace() : QString());
}

// Browser ---------------------------------------------------------------------------------------------

WebSearchPane_WebView::WebSearchPane_WebView(FunctionPaneContainerView* containerView)
    : BaseFunctionPaneContainerSubViewController(containerView)
{
}

WebSearchPane_WebView::~WebSearchPane_WebView()
{
    if (m_webView) {
        // Signals are cut before stopping: stop() can report a running load as finished, which
        // would call webViewDidFinishLoad on an object already being destroyed.
        m_webView->disconnect(this);
        m_webView->stop();
    }
}

QString WebSearchPane_WebView::subViewDisplayName()
{
    return text("_WebSearchPane_WebViewName");
}

QVariant WebSearchPane_WebView::defaultValueForKeyOfClass(const QString& key)
{
    constexpr double unbounded = double(std::numeric_limits<float>::max());
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, 100));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(unbounded, unbounded));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

// The controls are made and stored before the check whether pages can be shown. Where they cannot,
// the accessors still return the controls, but m_webView stays null and no load signals are
// connected, which is why the other methods test it.
QWidget* WebSearchPane_WebView::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    auto* back = new QToolButton(content);
    back->setObjectName(QStringLiteral("backButton"));
    back->setArrowType(Qt::LeftArrow);
    back->setToolTip(text("_WebSearchPane_WebView_Back"));
    auto* forward = new QToolButton(content);
    forward->setObjectName(QStringLiteral("forwardButton"));
    forward->setArrowType(Qt::RightArrow);
    forward->setToolTip(text("_WebSearchPane_WebView_Forward"));
    auto* address = new QLineEdit(content);
    address->setObjectName(QStringLiteral("addressTextField"));
    auto* progress = new QProgressBar(content);
    progress->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range makes the bar a busy indicator without a percentage; it is only shown and
    // hidden, never advanced.
    progress->setRange(0, 0);
    progress->setMaximumWidth(80);
    progress->setTextVisible(false);
    progress->hide();
    bar->addWidget(back);
    bar->addWidget(forward);
    bar->addWidget(address, 1);
    bar->addWidget(progress);
    layout->addLayout(bar);
    m_backButton = back;
    m_forwardButton = forward;
    m_addressTextField = address;
    m_progressIndicator = progress;
    // Starting the engine where it refuses would end the program: its place says why instead.
    if (const QString reason = WebEngineStartCheck::reasonPagesCannotBeShown(); !reason.isEmpty()) {
        layout->addWidget(WebEngineStartCheck::makeRefusedNotice(reason, content), 1);
        // The casts give the braced list a single element type, without which the loop would not
        // compile.
        for (QWidget* control : {static_cast<QWidget*>(back), static_cast<QWidget*>(forward), static_cast<QWidget*>(address)})
            control->setEnabled(false);
        return content;
    }
    auto* browser = new WebSearchBrowser(this, content);
    browser->setObjectName(QStringLiteral("webView"));
    layout->addWidget(browser, 1);
    m_webView = browser;
    connect(back, &QToolButton::clicked, browser, &QWebEngineView::back);
    connect(forward, &QToolButton::clicked, browser, &QWebEngineView::forward);
    connect(address, &QLineEdit::returnPressed, this, [this, address] {
        QString typed = address->text().trimmed();
        if (!typed.isEmpty() && QUrl(typed).scheme().isEmpty())
            typed.prepend(QStringLiteral("https://"));
        loadURL(typed);
    });
    connect(browser, &QWebEngineView::loadStarted, this, [this] { webViewDidStartLoad(); });
    // The success flag of the signal is dropped, so a failed load also hides the progress bar and
    // updates the buttons.
    connect(browser, &QWebEngineView::loadFinished, this, [this] { webViewDidFinishLoad(); });
    if (auto* pane = functionPane()) {
        const QString last = pane->functionPaneDescription()->localFunctionPaneAttributes().value(kLastUsedURL).toString();
        // Queued so that the load begins only after this method has returned its widget. With this
        // object as the context, the call is dropped if the sub view is deleted first.
        if (!last.isEmpty())
            QMetaObject::invokeMethod(this, [this, last] { loadURL(last); }, Qt::QueuedConnection);
    }
    return content;
}

QUrl WebSearchPane_WebView::urlForAddress(const QString& address)
{
    // The engines escape every value, so their addresses are taken as they are written. An address
    // typed or kept from before may hold blanks or other letters: those are escaped, not refused.
    QUrl url = QUrl::fromEncoded(address.toUtf8(), QUrl::StrictMode);
    if (!url.isValid())
        url = QUrl(address, QUrl::TolerantMode);
    if (!url.isValid() || !isWebScheme(url.scheme().toLower()) || url.host().isEmpty())
        return {};
    return url;
}

// True means that the address was accepted, not that the page loaded. A refused address leaves
// both the page and the remembered address untouched.
bool WebSearchPane_WebView::loadURL(const QString& address)
{
    const QUrl url = urlForAddress(address);
    if (url.isEmpty())
        return false;
    if (m_webView)
        m_webView->load(url);
    // The text is kept as it was given, so loading it again goes through the same conversion.
    // Links followed inside a page do not pass through here and leave lastUsedURL alone.
    if (auto* pane = functionPane())
        pane->functionPaneDescription()->localFunctionPaneAttributes().insert(kLastUsedURL, address);
    return true;
}

void WebSearchPane_WebView::webViewDidStartLoad()
{
    if (m_addressTextField && m_webView)
        m_addressTextField->setText(m_webView->url().toString(QUrl::FullyEncoded));
    if (m_progressIndicator)
        m_progressIndicator->show();
}

void WebSearchPane_WebView::webViewDidFinishLoad()
{
    if (m_progressIndicator)
        m_progressIndicator->hide();
    // Written again at the end because a redirect may have changed the address since the start.
    if (m_addressTextField && m_webView)
        m_addressTextField->setText(m_webView->url().toString(QUrl::FullyEncoded));
    // The history is looked at only here, so until the first load ends both buttons keep the
    // enabled state they were created with.
    if (m_backButton && m_webView)
        m_backButton->setEnabled(m_webView->history()->canGoBack());
    if (m_forwardButton && m_webView)
        m_forwardButton->setEnabled(m_webView->history()->canGoForward());
}

// Asks the list on each call instead of remembering a person, so a menu action writes to whoever
// is selected when it is chosen, not when the menu opened.
Person* WebSearchPane_WebView::currentlySelectedPerson() const
{
    auto* pane = dynamic_cast<WebSearchPane*>(functionPane());
    auto* list = pane ? dynamic_cast<SharedSubView_PersonListInterface*>(pane->personList()) : nullptr;
    return list ? list->selectedPerson() : nullptr;
}

// Each item carries the exact text to be written. Plain text gives 8 entries, two of them
// separators; a date adds a separator and two date items, which makes 11.
QList<WebSearchPane_WebView::MenuItem> WebSearchPane_WebView::menuItemsForSelection(const QString& selection)
{
    if (selection.isEmpty())
        return {};
    QList<MenuItem> items{{QStringLiteral("_WebSearchPane_WebView_SetAsFirstName"), Action::FirstName, selection},
                          {QStringLiteral("_WebSearchPane_WebView_SetAsMiddleName"), Action::MiddleName, selection},
                          {QStringLiteral("_WebSearchPane_WebView_SetAsLastName"), Action::LastName, selection}};
    if (DateParser::dateFromString(selection).isValid()) {
        // Only the date items take the reformatted date; the name, place and note items keep the
        // selection as it stands in the page.
        const QString date = DateParser::reformatDateStringToDefaultFormat(selection);
        items.append({QString(), Action::None, QString()});
        items.append({QStringLiteral("_WebSearchPane_WebView_SetAsBirthDate"), Action::BirthDate, date});
        items.append({QStringLiteral("_WebSearchPane_WebView_SetAsDeathDate"), Action::DeathDate, date});
    }
    items.append({QString(), Action::None, QString()});
    items.append({QStringLiteral("_WebSearchPane_WebView_SetAsBirthPlace"), Action::BirthPlace, selection});
    items.append({QStringLiteral("_WebSearchPane_WebView_SetAsDeathPlace"), Action::DeathPlace, selection});
    items.append({QString(), Action::None, QString()});
    items.append({QStringLiteral("_WebSearchPane_WebView_AddAsNote"), Action::Note, selection});
    return items;
}

// Without a selected person, or with one already deleted, nothing is written, but the fields are
// still refilled at the end; a null person empties them.
void WebSearchPane_WebView::performAction(Action action, const QString& value)
{
    Person* person = currentlySelectedPerson();
    auto* pane = dynamic_cast<WebSearchPane*>(functionPane());
    if (person && !person->isDeleted() && action != Action::None) {
        ManagedObjectContext* context = person->managedObjectContext();
        UndoManager* undo = context ? context->undoManager() : nullptr;
        // Every path through the switch has to reach endUndoGrouping below. The cases leave by
        // break, never by return, because an early return would leave the group open.
        if (undo)
            undo->beginUndoGrouping();
        switch (action) {
        case Action::FirstName:
            person->setValue(value, QStringLiteral("firstName"));
            break;
        case Action::MiddleName:
            person->setValue(value, QStringLiteral("nameMiddle"));
            break;
        case Action::LastName:
            person->setValue(value, QStringLiteral("lastName"));
            break;
        case Action::BirthDate:
            person->setBirthDate(value);
            break;
        case Action::DeathDate:
            person->setDeathDate(value);
            break;
        case Action::BirthPlace:
            person->setBirthPlace(value);
            break;
        case Action::DeathPlace:
            person->setDeathPlace(value);
            break;
        case Action::Note:
            // If no note is created, nothing is written and the group is still closed as usual.
            if (Note* note = person->createNote())
                note->setValue(value, QStringLiteral("text"));
            break;
        case Action::None:
            break;
        }
        // Pending changes are processed while the undo group is still open, so that they belong to
        // this one step.
        if (context)
            context->processPendingChanges();
        if (undo)
            undo->endUndoGrouping();
    }
    // The fields are read afresh from the person, so the next search uses the fact just taken
    // over; text typed into them by hand is replaced.
    if (pane && pane->searchParameters())
        pane->searchParameters()->fillInfoFromPerson(person);
}

#include "moc_WebSearchPane.cpp"
