#pragma once

#include "objectstore/ManagedObjectContext.h"

#include <QImage>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class BaseFunctionPaneController;
class FunctionPaneClass;

// Names one function pane: the class name of its controller, the document's context and the local
// attributes the pane is opened with. Descriptions are shared (std::shared_ptr) and compared by
// identity: the path, the history and every search in them use the pointer.
class FunctionPaneDescription
{
public:
    FunctionPaneDescription(const QString& functionPaneName, ManagedObjectContext* andManagedObjectContext);
    FunctionPaneDescription(const FunctionPaneDescription&) = delete;
    FunctionPaneDescription& operator=(const FunctionPaneDescription&) = delete;

    static std::shared_ptr<FunctionPaneDescription> create(const QString& functionPaneName,
                                                           ManagedObjectContext* context);

    [[nodiscard]] const QString& functionPaneName() const { return m_functionPaneName; }
    void setFunctionPaneName(const QString& name) { m_functionPaneName = name; }
    // Not owned: the document outlives its descriptions; null once the context is gone.
    [[nodiscard]] ManagedObjectContext* managedObjectContext() const { return m_context.data(); }

    // The attributes themselves; callers write into them.
    [[nodiscard]] QVariantMap& localFunctionPaneAttributes() { return m_localFunctionPaneAttributes; }
    [[nodiscard]] const QVariantMap& localFunctionPaneAttributes() const { return m_localFunctionPaneAttributes; }

    // The registered pane class of functionPaneName, looked up at every call; null (and the line
    // "No Function Pane for Pane Name <name>" in the log) when none is registered.
    [[nodiscard]] const FunctionPaneClass* functionPaneClassForDescription() const;
    // A new pane of that class made from `self` (which must be this description's shared pointer);
    // null when the class is missing.
    [[nodiscard]] static std::unique_ptr<BaseFunctionPaneController>
    functionPaneForDescription(const std::shared_ptr<FunctionPaneDescription>& self);

    // A description inside a QVariant (as BaseObject::objectEditFunctionPaneDescription hands it out).
    [[nodiscard]] static QVariant toVariant(const std::shared_ptr<FunctionPaneDescription>& description);
    [[nodiscard]] static std::shared_ptr<FunctionPaneDescription> fromVariant(const QVariant& value);

private:
    QString m_functionPaneName;
    QPointer<ManagedObjectContext> m_context;
    QVariantMap m_localFunctionPaneAttributes;
};

using FunctionPaneDescriptionPtr = std::shared_ptr<FunctionPaneDescription>;
Q_DECLARE_METATYPE(FunctionPaneDescriptionPtr)

// A pane controller class as the registry knows it: how to make one and the class-level questions
// every pane class answers. registerClass<T>() takes T's static hooks, so a subclass "overrides" a
// class-level hook by declaring a static function of the same name.
class FunctionPaneClass
{
public:
    using Factory = std::function<std::unique_ptr<BaseFunctionPaneController>(const FunctionPaneDescriptionPtr&)>;

    QString name;
    Factory create;
    std::function<QString(const FunctionPaneDescription*)> displayNameWithDescription;
    std::function<QImage(const FunctionPaneDescription*)> displayIconWithDescription;
    std::function<bool(const FunctionPaneDescription*)> isPaneValidForFunctionPaneDescription;
    std::function<bool()> displayLoadingScreenPriorToOpen;

    // Class-level questions through a class that may be missing: a missing class answers NO or nil.
    [[nodiscard]] static QString displayName(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d);
    [[nodiscard]] static QImage displayIcon(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d);
    [[nodiscard]] static bool isPaneValid(const FunctionPaneClass* paneClass, const FunctionPaneDescription* d);
    [[nodiscard]] static bool displayLoadingScreen(const FunctionPaneClass* paneClass);

    // The registry, filled by the folders' registration functions. A second registration of a name
    // replaces the first.
    static void registerClass(FunctionPaneClass paneClass);
    template <class T>
    static void registerClass(const QString& className = QString::fromLatin1(T::staticMetaObject.className()))
    {
        FunctionPaneClass c;
        c.name = className;
        c.create = [](const FunctionPaneDescriptionPtr& d) -> std::unique_ptr<BaseFunctionPaneController> {
            return std::make_unique<T>(d);
        };
        c.displayNameWithDescription = &T::displayNameWithDescription;
        c.displayIconWithDescription = &T::displayIconWithDescription;
        c.isPaneValidForFunctionPaneDescription = &T::isPaneValidForFunctionPaneDescription;
        c.displayLoadingScreenPriorToOpen = &T::displayLoadingScreenPriorToOpen;
        registerClass(std::move(c));
    }
    [[nodiscard]] static const FunctionPaneClass* classNamed(const QString& name);
};
