#pragma once

#include "reports/BaseReportGenerator.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class BaseReportFunctionPaneController;
class FunctionPaneDescription;
class ManagedObjectContext;

// One option of a report pane: a pane setting with its default (none: the key has no default and
// is left out of the report description until set) and the control that edits it.
struct ReportPaneOption
{
    enum class Kind { Bool, Integer, Choice };
    QString key;
    Kind kind = Kind::Bool;
    QVariant defaultValue;
    int minimum = 0;
    int maximum = 0;
    // Choice: the title keys of the values 0, 1, 2 ...
    QStringList choiceKeys;
};

// What tells one report pane from its siblings: its generator, interface, name, icon, options and the
// keys its report description carries.
struct ReportPaneDefinition
{
    enum class NameForm { CoreTitle, PaneName, PaneNameWithSubject };

    QString nibName;
    std::function<std::unique_ptr<BaseReportGenerator>(ManagedObjectContext*)> makeGenerator;
    NameForm nameForm = NameForm::PaneName;
    QString nameKey;
    QString nameTable; // CoreTitle: the core framework's table
    QString iconName;
    std::vector<ReportPaneOption> options;
    // The report description's keys, in order: option keys, "personObject", "familyObject",
    // "enabledEventsIdentifiers", "enabledHistoryCategoryIdentifiers".
    QStringList descriptionKeys;
    bool hasEventSelector = false;
    bool hasHistorySelector = false;
    // The narrative pane hands "includeSourceReferences" to its generator, not to the description.
    bool setsIncludeSourceReferences = false;
    // Last changes to the description (the kinship pane's computed key).
    std::function<void(const BaseReportFunctionPaneController* pane, QVariantMap& description)> adjustDescription;

    [[nodiscard]] QString displayName(const FunctionPaneDescription* description) const;
    [[nodiscard]] QImage icon() const;
    [[nodiscard]] QVariant defaultValueForKey(const QString& key) const;
};
