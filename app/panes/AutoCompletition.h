#pragma once

#include "foundation/NotificationCenter.h"
#include "panes/FoldedKeyIndex.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class ManagedObjectContext;
class QFocusEvent;
class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QStringListModel;

// Values an attribute already has in the database that begin with a text, for completion.
namespace AutoCompletition {

// The distinct values of `key` among the records of `objectName` that begin with the text (any case,
// any accents), without the omitted texts and missing values, shortest first (equal lengths
// alphabetically). Empty when the fetch fails.
[[nodiscard]] QStringList autoCompletitionStringsForObjectName(const QString& objectName, const QString& andKey,
                                                               ManagedObjectContext* inManagedObjectContext,
                                                               const QString& withBeginningString,
                                                               const QStringList& omittingStrings = {});

} // namespace AutoCompletition

// A combo box that offers, while the user types, the values the attribute already has, and completes
// inline while the setting "AutoCompletitionEnabled" is on (followed live).
//
// An inline completion is only a proposal: it is shown selected behind the typed text and becomes part
// of the value only when the user accepts it (Tab, Return, Right or End, a click into the text, or a
// choice from the list). Any other key first takes the proposal away again, so a lost selection, a
// value written back or a slow machine can never make it part of what was typed. valueText() is the
// box's value for whoever stores it.
class AutoCompletitionComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit AutoCompletitionComboBox(QWidget* parent = nullptr);
    ~AutoCompletitionComboBox() override;

    // `loadNow` false defers reading the values to the first keystroke (panes that open often).
    void setName(const QString& name, const QString& andKey, ManagedObjectContext* andContext, bool loadNow = true);
    [[nodiscard]] bool valuesLoaded() const;
    [[nodiscard]] const QStringList& currentAutoCompletitions() const { return m_currentAutoCompletitions; }
    [[nodiscard]] bool completesInline() const { return m_inlineCompletion; }
    // The text the user typed: the box's text without the part completion filled in.
    [[nodiscard]] QString typedPrefix() const;
    // The value: the typed text while a completion is only proposed, else the whole text.
    [[nodiscard]] QString valueText() const;
    [[nodiscard]] bool hasProposedCompletion() const;
    // The value of a field that may be the line edit of such a box (its text otherwise).
    [[nodiscard]] static QString valueOfField(const QLineEdit* field);
    // Rebuilds the offered list for the typed text; never changes the text.
    void controlTextDidChange();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setInlineCompletion(bool enabled);
    // Before the line edit sees a key: true when the key is used up here.
    bool keyBeforeLineEdit(QKeyEvent* event);
    void editEnded();
    void proposeCompletion();
    void acceptCompletion();
    void withdrawCompletion();
    // After the outermost key or input event: the list is rebuilt for an edit made in it, and typed
    // letters get a new proposal.
    void finishEditingEvent(bool inserting);

    QString m_name;
    QString m_key;
    QPointer<ManagedObjectContext> m_context;
    QStringList m_currentAutoCompletitions;
    std::shared_ptr<FoldedKeyIndex> m_index;
    QStringListModel* m_model; // child
    ObserverToken m_settingObserver;
    bool m_inlineCompletion = false;
    bool m_updating = false;
    // Inside a key or input event: the list is rebuilt once it is done.
    int m_eventDepth = 0;
    bool m_editedInEvent = false;
    bool m_deletedInEvent = false;
    // A proposal is live while the text is exactly m_proposedText.
    QString m_typedText;
    QString m_proposedText;
};

class PlaceAndCountryComboBox : public AutoCompletitionComboBox
{
    Q_OBJECT
public:
    using AutoCompletitionComboBox::AutoCompletitionComboBox;
};
