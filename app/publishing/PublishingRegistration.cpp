// The publishing panes, their forms and the functions list's publish rows.
#include "publishing/BookPane.h"
#include "publishing/BurnWebSitePane.h"
#include "publishing/DotMacWebSitePane.h"
#include "publishing/GNRWebSitePanes.h"
#include "publishing/HardDiskWebGenerationExportDialog.h"
#include "publishing/HardDiskWebSitePane.h"
#include "publishing/WebGenerationPane.h"
#include "publishing/WebGenerationPane_Themes.h"
#include "publishing/WebSitePane.h"

#include "panes/AppRegistration.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/NibCache.h"

#include "ui_BookPane_Pages.h"
#include "ui_BookPane_Preview.h"
#include "ui_BurnWebSitePane.h"
#include "ui_DotMacSuccessWebSitePane.h"
#include "ui_DotMacWebSitePane.h"
#include "ui_GNRLoginWebSitePane.h"
#include "ui_GNRRegisterWebSitePane.h"
#include "ui_GNRManageWebSitePane.h"
#include "ui_GNRWebSitePane.h"
#include "ui_GNRSuccessWebSitePane.h"
#include "ui_HardDiskWebSitePane.h"
#include "ui_WebGenerationPane_BottomBar.h"
#include "ui_WebGenerationPane_Diagrams.h"
#include "ui_WebGenerationPane_General.h"
#include "ui_WebGenerationPane_Other.h"
#include "ui_WebGenerationPane_StartPage.h"
#include "ui_WebGenerationPane_Themes.h"
#include "ui_WebSitePane.h"

namespace {

// Fills the registries with the publishing forms, panes and sub-views. The string given with a
// form repeats the name of its Ui class, and WebGenerationPane.cpp spells the same strings again
// as sub-view names, so a rename has to be made in both places.
void registerPublishing()
{
    NibCache::registerForm<Ui::WebSitePane>(QStringLiteral("WebSitePane"));
    NibCache::registerForm<Ui::HardDiskWebSitePane>(QStringLiteral("HardDiskWebSitePane"));
    NibCache::registerForm<Ui::BurnWebSitePane>(QStringLiteral("BurnWebSitePane"));
    NibCache::registerForm<Ui::DotMacWebSitePane>(QStringLiteral("DotMacWebSitePane"));
    NibCache::registerForm<Ui::DotMacSuccessWebSitePane>(QStringLiteral("DotMacSuccessWebSitePane"));
    NibCache::registerForm<Ui::GNRLoginWebSitePane>(QStringLiteral("GNRLoginWebSitePane"));
    NibCache::registerForm<Ui::GNRRegisterWebSitePane>(QStringLiteral("GNRRegisterWebSitePane"));
    NibCache::registerForm<Ui::GNRManageWebSitePane>(QStringLiteral("GNRManageWebSitePane"));
    NibCache::registerForm<Ui::GNRWebSitePane>(QStringLiteral("GNRWebSitePane"));
    NibCache::registerForm<Ui::GNRSuccessWebSitePane>(QStringLiteral("GNRSuccessWebSitePane"));
    NibCache::registerForm<Ui::BookPane_Pages>(QStringLiteral("BookPane_Pages"));
    NibCache::registerForm<Ui::BookPane_Preview>(QStringLiteral("BookPane_Preview"));
    // The book pane's view is the frame of its two parts.
    NibCache::registerNib(QStringLiteral("BookPane"), [](QObject* owner) {
        // An owner that is not a BookPane gets an empty list, and no view is built for it.
        auto* pane = qobject_cast<BookPane*>(owner);
        if (!pane)
            return QList<QObject*>{};
        // The frame is built in code because it has no content of its own; 800 x 600 is only its
        // starting size.
        auto* view = new FunctionPaneContainerView(QRectF(0, 0, 800, 600));
        view->setObjectName(QStringLiteral("contentView"));
        // Links both ways: the view learns its pane and the pane its container view.
        view->setFunctionPaneController(pane);
        pane->setContainerView(view);
        return QList<QObject*>{view};
    });

    // Whole panes go to FunctionPaneClass; the parts shown inside a pane's container view go to
    // SubViewClass further down.
    FunctionPaneClass::registerClass<WebSitePane>();
    FunctionPaneClass::registerClass<HardDiskWebSitePane>();
    FunctionPaneClass::registerClass<BurnWebSitePane>();
    FunctionPaneClass::registerClass<DotMacWebSitePane>();
    FunctionPaneClass::registerClass<DotMacSuccessWebSitePane>();
    FunctionPaneClass::registerClass<GNRLoginWebSitePane>();
    FunctionPaneClass::registerClass<GNRRegisterWebSitePane>();
    FunctionPaneClass::registerClass<GNRManageWebSitePane>();
    FunctionPaneClass::registerClass<GNRWebSitePane>();
    FunctionPaneClass::registerClass<GNRSuccessWebSitePane>();
    FunctionPaneClass::registerClass<BookPane>();
    SubViewClass::registerClass<BookPane_Pages>();
    SubViewClass::registerClass<BookPane_Preview>();

    // The template site generator pane; no functions-list row opens it.
    NibCache::registerForm<Ui::WebGenerationPane_General>(QStringLiteral("WebGenerationPane_General"));
    NibCache::registerForm<Ui::WebGenerationPane_Themes>(QStringLiteral("WebGenerationPane_Themes"));
    NibCache::registerForm<Ui::WebGenerationPane_StartPage>(QStringLiteral("WebGenerationPane_StartPage"));
    NibCache::registerForm<Ui::WebGenerationPane_Diagrams>(QStringLiteral("WebGenerationPane_Diagrams"));
    NibCache::registerForm<Ui::WebGenerationPane_Other>(QStringLiteral("WebGenerationPane_Other"));
    // The second type argument is the widget class that paints the bar's grey background and edge
    // shadows; the other forms are registered with their Ui type alone.
    NibCache::registerForm<Ui::WebGenerationPane_BottomBar, WebGenerationPane_BottomBarBackgroundView>(
        QStringLiteral("WebGenerationPane_BottomBar"));
    // The dialog registers its own form; WebGenerationPane_BottomBar::exportToHardDisk is what
    // creates it.
    HardDiskWebGenerationExportDialog::registerNib();
    // No form or nib is registered here under the plain name "WebGenerationPane", since that pane
    // makes its frame in buildContentViewInCode.
    FunctionPaneClass::registerClass<WebGenerationPane>();
    // These six sub-views are the ones WebGenerationPane::classDefaultValueForKey lists as
    // available and open by default; a new one needs its form, its class and an entry in that
    // list.
    SubViewClass::registerClass<WebGenerationPane_General>();
    SubViewClass::registerClass<WebGenerationPane_Themes>();
    SubViewClass::registerClass<WebGenerationPane_StartPage>();
    SubViewClass::registerClass<WebGenerationPane_Diagrams>();
    SubViewClass::registerClass<WebGenerationPane_Other>();
    SubViewClass::registerClass<WebGenerationPane_BottomBar>();
}

} // namespace

// registerPublishing has internal linkage and this line is its one use: without it the function
// would not run and none of the registrations above would happen.
GENORRA_APP_REGISTRATION("publishing", registerPublishing)
