#pragma once

#include "foundation/NotificationCenter.h"
#include "panes/FoldedKeyIndex.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class ManagedObjectContext;
class QCompleter;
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
    [[nodiscard]] bool completesInline() const;
    // The text the user typed: the box's text without the part completion filled in.
    [[nodiscard]] QString typedPrefix() const;
    void controlTextDidChange();

private:
    void setInlineCompletion(bool enabled);

    QString m_name;
    QString m_key;
    QPointer<ManagedObjectContext> m_context;
    QStringList m_currentAutoCompletitions;
    QString m_lastTypedPrefix;
    std::shared_ptr<FoldedKeyIndex> m_index;
    QStringListModel* m_model; // child
    QCompleter* m_completer;   // child
    ObserverToken m_settingObserver;
    bool m_updating = false;
};

class PlaceAndCountryComboBox : public AutoCompletitionComboBox
{
    Q_OBJECT
public:
    using AutoCompletitionComboBox::AutoCompletitionComboBox;
};
