#include "panes/FunctionPaneDescription.h"

#include "panes/BaseFunctionPaneController.h"

#include "objectstore/ManagedObjectContext.h"
#include "foundation/DisplayText.h"

#include <QDebug>
#include <QHash>

#include <deque>
#include <memory>

namespace {

struct PaneClasses
{
    // Entries are never freed, so pointers handed out stay valid after a re-registration.
    std::deque<FunctionPaneClass> storage;
    QHash<QString, const FunctionPaneClass*> byName;
};

PaneClasses& paneClasses()
{
    static PaneClasses classes;
    return classes;
}

} // namespace

FunctionPaneDescription::FunctionPaneDescription(const QString& functionPaneName,
                                                 ManagedObjectContext* andManagedObjectContext)
    : m_functionPaneName(functionPaneName), m_context(andManagedObjectContext)
{
}

std::shared_ptr<FunctionPaneDescription> FunctionPaneDescription::create(const QString& functionPaneName,
                                                                         ManagedObjectContext* context)
{
    return std::make_shared<FunctionPaneDescription>(functionPaneName, context);
}

const FunctionPaneClass* FunctionPaneDescription::functionPaneClassForDescription() const
{
    const FunctionPaneClass* c = FunctionPaneClass::classNamed(m_functionPaneName);
    if (!c)
        qWarning().noquote() << QStringLiteral("No Function Pane for Pane Name %1").arg(m_functionPaneName);
    return c;
}

std::unique_ptr<BaseFunctionPaneController>
FunctionPaneDescription::functionPaneForDescription(const std::shared_ptr<FunctionPaneDescription>& self)
{
    if (!self)
        return nullptr;
    const FunctionPaneClass* c = self->functionPaneClassForDescription();
    if (!c || !c->create)
        return nullptr;
    return c->create(self);
}

QVariant FunctionPaneDescription::toVariant(const std::shared_ptr<FunctionPaneDescription>& description)
{
    if (!description)
        return {};
    return QVariant::fromValue(description);
}

std::shared_ptr<FunctionPaneDescription> FunctionPaneDescription::fromVariant(const QVariant& value)
{
    if (!value.canConvert<FunctionPaneDescriptionPtr>())
        return nullptr;
    return value.value<FunctionPaneDescriptionPtr>();
}

QString FunctionPaneClass::displayName(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d)
{
    if (!paneClass || !paneClass->displayNameWithDescription)
        return {};
    // Often a record's name: shown in path bars, window titles and menus.
    return DisplayText::shown(paneClass->displayNameWithDescription(d));
}

QImage FunctionPaneClass::displayIcon(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d)
{
    if (!paneClass || !paneClass->displayIconWithDescription)
        return {};
    return paneClass->displayIconWithDescription(d);
}

bool FunctionPaneClass::isPaneValid(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d)
{
    if (!paneClass || !paneClass->isPaneValidForFunctionPaneDescription)
        return false;
    return paneClass->isPaneValidForFunctionPaneDescription(d);
}

bool FunctionPaneClass::displayLoadingScreen(const FunctionPaneClass* paneClass)
{
    return paneClass && paneClass->displayLoadingScreenPriorToOpen && paneClass->displayLoadingScreenPriorToOpen();
}

void FunctionPaneClass::registerClass(FunctionPaneClass paneClass)
{
    if (paneClass.name.isEmpty() || !paneClass.create) {
        qWarning() << "Pane class registration without a name or factory refused";
        return;
    }
    PaneClasses& classes = paneClasses();
    classes.storage.push_back(std::move(paneClass));
    classes.byName.insert(classes.storage.back().name, &classes.storage.back());
}

const FunctionPaneClass* FunctionPaneClass::classNamed(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    return paneClasses().byName.value(name, nullptr);
}
