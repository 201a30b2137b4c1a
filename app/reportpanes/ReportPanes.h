/*
 * Gives each report a class whose static functions answer for the pane without an object: its
 * definition, title, icon and whether a loading screen comes first. Title and icon both go through
 * paneDefinition(), so a change to the definition reaches them without an edit here. The
 * constructors hand the same definition to a base class that differs by subject: a person, a
 * family or neither. The static functions have the same signatures in each class, which suits use
 * through a template, but they are not virtual, so a call through a base pointer does not reach
 * them.
 */
#pragma once

#include "reportpanes/BaseReportFunctionPaneController.h"

// The report panes: one per report generator, each a thin class over its ReportPaneDefinition.

class BirthdaysReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit BirthdaysReportPane(const FunctionPaneDescriptionPtr& description);
    // Returns a reference to one shared constant object; callers neither change nor delete it.
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    // The description may be null: a CoreTitle name does not look at it.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    // The parameter is unnamed because the icon depends on the class alone.
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    // A constant, so the answer is available before a pane is made.
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Its description consists of its seven options alone, with no subject and no event selection.
class DistinctivePersonReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit DistinctivePersonReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Its description holds the event selection besides its single option, dateSpan.
class EventsReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit EventsReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Bound to one family: familyObject comes first in its description, and the title can end in the
// family's name.
class FamilyGroupReportPane : public BaseFamilySelectReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit FamilyGroupReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    // With a null description, or one whose record has been deleted, only the pane name comes
    // back.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Its showChildren default is the number 1 rather than a bool. Read through toBool() it is true,
// but a check of the QVariant's type would tell it apart from the other Bool options.
class MarriageListReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit MarriageListReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Bound to one person. Its only option goes to the generator, so changing it leaves the
// description as it was.
class NarrativeReportPane : public BasePersonSelectReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit NarrativeReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    // The result is the pane name, a space and the person's fullName().
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Has seven options, and its description carries them all in the same order.
class PersonListReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit PersonListReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// The one pane here with a history selector as well as an event selector. Its options and
// description keys are two separate lists, so a new option needs an entry in both.
class PersonReportPane : public BasePersonSelectReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit PersonReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    // The person's name is read on each call, so a title asked for again after a renaming shows
    // the new name.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Has no options, so defaultValueForKey gives an invalid QVariant for every key.
class PlacesReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit PlacesReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};

// Its sorting has no default. toInt() on the invalid QVariant gives 0, which is also the first
// choice, so code that has to tell the two apart needs isValid().
class ToDoReportPane : public BaseFullsizeReportFunctionPaneController
{
    Q_OBJECT
public:
    explicit ToDoReportPane(const FunctionPaneDescriptionPtr& description);
    [[nodiscard]] static const ReportPaneDefinition& paneDefinition();
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description)
    {
        return paneDefinition().displayName(description);
    }
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription*) { return paneDefinition().icon(); }
    [[nodiscard]] static bool displayLoadingScreenPriorToOpen() { return true; }
};
