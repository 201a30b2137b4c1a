/*
 * Declares two sub-views of a compare pane, each a controller, and the content views they can
 * switch between. The first deals with how the compared pair is linked, the second with further
 * matches for a linked person. Job, result and the flag for an executed match live in the second
 * controller, not in a content view, so they do not depend on which view is showing. The content
 * views share a base that builds a message with a row of buttons, and add their own actions as
 * methods.
 */
#pragma once

#include "familysearch/BaseFamilySearchJob.h"
#include "familysearch/FamilySearchPersonComparePane.h"

#include "panes/BaseFunctionPaneContainerSubViewSwitchableContentController.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

// Forward declarations are enough here because these types appear only as pointers or inside a
// shared_ptr. Code that calls their methods must include their headers.
class FamilySearchPersonMatchJob;
class PersonSelectionWidget;
class QLabel;
class QPushButton;
class QTableWidget;

// Where the compared pair stands: linked to each other, to other records or not at all, or no local
// person yet; with the actions that change it.
class FamilySearchPersonComparePane_Status : public BaseFunctionPaneContainerSubViewSwitchableContentController,
                                             public FamilySearchPersonComparePaneSubView
{
    Q_OBJECT
public:
    explicit FamilySearchPersonComparePane_Status(FunctionPaneContainerView* containerView);

    [[nodiscard]] static QString subViewDisplayName();
    // Static and constant, so the answer can be had from the class alone and cannot vary with the
    // state of a sub-view.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    [[nodiscard]] FamilySearchPersonComparePane* comparePane() const;

    void update() override;
};

// The further online records the service proposes for a linked person, asked for once per sub-view.
class FamilySearchPersonComparePane_OtherMatches : public BaseFunctionPaneContainerSubViewSwitchableContentController,
                                                   public FamilySearchPersonComparePaneSubView
{
    Q_OBJECT
public:
    explicit FamilySearchPersonComparePane_OtherMatches(FunctionPaneContainerView* containerView);
    ~FamilySearchPersonComparePane_OtherMatches() override;

    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool canBeMoved() { return false; }
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
    // Its place in the grid is never stored: it always opens at its default place.
    [[nodiscard]] QVariant valueForUndefinedKey(const QString& key) const override;
    void setValueForUndefinedKey(const QVariant& value, const QString& key) override;
    [[nodiscard]] FamilySearchPersonComparePane* comparePane() const;

    void update() override;
    // This controller can still hold a job when its sub-view goes away, while the status
    // controller has no job member; hence the hook is overridden here alone.
    void subViewWillBeRemoved() override;

    // Lends the job without sharing ownership. It is null while no job is held, and a caller must
    // not keep the pointer beyond the life of the job.
    [[nodiscard]] FamilySearchPersonMatchJob* matchJob() const { return m_matchJob.get(); }
    // An optional without a value means that no result is held; an empty list is a result with
    // zero matches. Callers must keep the two apart. The reference shows later changes and is
    // valid only as long as the controller.
    [[nodiscard]] const std::optional<QList<QVariantMap>>& foundMatches() const { return m_foundMatches; }
    // Needed beside foundMatches(), since a missing list alone cannot tell whether the match was
    // never asked for or gave no list.
    [[nodiscard]] bool didExecuteMatch() const { return m_didExecuteMatch; }

private:
    void stopMatchJob();

    // Ownership can be shared with whoever else was handed the job, so resetting this pointer does
    // not by itself end or destroy it.
    std::shared_ptr<FamilySearchPersonMatchJob> m_matchJob;
    std::optional<QList<QVariantMap>> m_foundMatches;
    bool m_didExecuteMatch = false;
};

// Content views of the two sub-views.
class FamilySearchPersonComparePane_StatusView : public BaseSwitchableContentView
{
    Q_OBJECT
public:
    using BaseSwitchableContentView::BaseSwitchableContentView;
    [[nodiscard]] FamilySearchPersonComparePane* comparePane() const;
    // The subclasses store no pointers to their buttons, so the text is the handle for reaching
    // one.
    [[nodiscard]] QPushButton* buttonWithText(const QString& text) const;

protected:
    // A message and a row of buttons.
    void build(const QString& message, const QList<QPair<QString, std::function<void(QPushButton*)>>>& buttons);
};

class FamilySearchPersonComparePane_Status_Pinned : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    // The concrete content views below take these same three parameters; keep them alike when
    // adding a view.
    FamilySearchPersonComparePane_Status_Pinned(QWidget* superview, const QVariant& userInfo,
                                                BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    [[nodiscard]] QLabel* localVersionTextField() const { return m_localVersionTextField; }
    [[nodiscard]] QLabel* familySearchVersionTextField() const { return m_familySearchVersionTextField; }
    // The actions given to build() have the form void(QPushButton*), so a method without
    // parameters, like this one, needs a lambda around it that drops the button.
    void setVersionToCurrent();
    void removeAssignment();

private:
    // Null until assigned, so users of the accessors must allow for that. The pointers own
    // nothing: Qt deletes a label together with its parent widget.
    QLabel* m_localVersionTextField = nullptr;
    QLabel* m_familySearchVersionTextField = nullptr;
};

class FamilySearchPersonComparePane_Status_AskToCombine : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    FamilySearchPersonComparePane_Status_AskToCombine(QWidget* superview, const QVariant& userInfo,
                                                      BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    void combine();
};

class FamilySearchPersonComparePane_Status_AskToAssignID : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    FamilySearchPersonComparePane_Status_AskToAssignID(QWidget* superview, const QVariant& userInfo,
                                                       BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    void assign();
};

class FamilySearchPersonComparePane_Status_AddToLocalDatabase : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    FamilySearchPersonComparePane_Status_AddToLocalDatabase(QWidget* superview, const QVariant& userInfo,
                                                            BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    void addToLocalDatabase();
    // Takes any widget, so the QPushButton that a build() action receives can be passed on as it
    // is.
    void compareWithLocalPerson(QWidget* sender);
    // compareWithLocalPerson() returns nothing, so a choice arrives through this separate call,
    // with the widget that it was made in.
    void selectionWidgetDidCommit(PersonSelectionWidget* widget);
};

class FamilySearchPersonComparePane_OtherMatches_Matches : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    FamilySearchPersonComparePane_OtherMatches_Matches(QWidget* superview, const QVariant& userInfo,
                                                       BaseFunctionPaneContainerSubViewSwitchableContentController* host);
    [[nodiscard]] QTableWidget* foundMatchesTableView() const { return m_foundMatchesTableView; }
    // Opens the record of the row in a compare pane of its own; -1 does nothing.
    void compare(int clickedRow);

private:
    QTableWidget* m_foundMatchesTableView = nullptr;
    // Held by value, apart from the optional list in the controller, so a new result there leaves
    // this one unchanged. QList shares its data until one side is written to, which keeps the copy
    // cheap.
    QList<QVariantMap> m_foundMatches;
};

// Adds nothing but a constructor to the base: it has no fields and no actions of its own.
class FamilySearchPersonComparePane_OtherMatches_PinPersonFirst : public FamilySearchPersonComparePane_StatusView
{
    Q_OBJECT
public:
    FamilySearchPersonComparePane_OtherMatches_PinPersonFirst(QWidget* superview, const QVariant& userInfo,
                                                              BaseFunctionPaneContainerSubViewSwitchableContentController* host);
};
