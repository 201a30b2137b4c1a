#include "panes/AutoCompletition.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QCompleter>
#include <QLineEdit>
#include <QSet>
#include <QStringListModel>

#include <algorithm>

QStringList AutoCompletition::autoCompletitionStringsForObjectName(const QString& objectName, const QString& andKey,
                                                                   ManagedObjectContext* inManagedObjectContext,
                                                                   const QString& withBeginningString,
                                                                   const QStringList& omittingStrings)
{
    if (!inManagedObjectContext || objectName.isEmpty() || andKey.isEmpty())
        return {};
    FetchRequest request(objectName);
    request.setPredicate(
        Predicate::predicateWithFormat(QStringLiteral("%K BEGINSWITH[cd] %@"), {andKey, withBeginningString}));
    request.setReturnsObjectsAsFaults(false);
    Error error;
    const QList<ManagedObject*> objects = inManagedObjectContext->executeFetchRequest(request, &error);
    if (!error.isNull())
        return {};
    QSet<QString> seen;
    QStringList values;
    for (const ManagedObject* o : objects) {
        const QVariant v = o->value(andKey);
        if (!v.isValid() || v.isNull())
            continue;
        const QString s = v.toString();
        if (omittingStrings.contains(s) || seen.contains(s))
            continue;
        seen.insert(s);
        values.append(s);
    }
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return a < b;
    });
    return values;
}

AutoCompletitionComboBox::AutoCompletitionComboBox(QWidget* parent)
    : QComboBox(parent), m_model(new QStringListModel(this)), m_completer(new QCompleter(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setModel(m_model);
    m_completer->setModel(m_model);
    m_completer->setCompletionMode(QCompleter::InlineCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(nullptr);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    setInlineCompletion(defaults.boolForKey(QStringLiteral("AutoCompletitionEnabled")));
    m_settingObserver = defaults.observeKey(QStringLiteral("AutoCompletitionEnabled"),
                                            [this](const QVariant& value) { setInlineCompletion(value.toBool()); });
}

AutoCompletitionComboBox::~AutoCompletitionComboBox() = default;

void AutoCompletitionComboBox::setName(const QString& name, const QString& andKey, ManagedObjectContext* andContext,
                                       bool loadNow)
{
    m_name = name;
    m_key = andKey;
    m_context = andContext;
    // Keystrokes search the values held in memory, kept current with the database.
    m_index = andContext && !name.isEmpty() && !andKey.isEmpty()
                  ? FoldedKeyIndex::indexFor(andContext, name, andKey, andKey)
                  : nullptr;
    // Read once now, not on the first keystroke, unless the caller defers it.
    if (m_index && loadNow)
        m_index->ensureBuilt();
}

bool AutoCompletitionComboBox::valuesLoaded() const
{
    return m_index && m_index->isBuilt();
}

bool AutoCompletitionComboBox::completesInline() const
{
    return lineEdit() && lineEdit()->completer() == m_completer;
}

void AutoCompletitionComboBox::setInlineCompletion(bool enabled)
{
    if (lineEdit())
        lineEdit()->setCompleter(enabled ? m_completer : nullptr);
}

QString AutoCompletitionComboBox::typedPrefix() const
{
    QLineEdit* edit = lineEdit();
    if (!edit)
        return currentText();
    QString text = edit->text();
    if (edit->hasSelectedText())
        text.remove(edit->selectionStart(), edit->selectedText().size());
    return text;
}

void AutoCompletitionComboBox::controlTextDidChange()
{
    if (m_updating)
        return;
    const QString prefix = typedPrefix();
    m_currentAutoCompletitions.clear();
    // An empty box offers every value the attribute has.
    if (m_index && m_context) {
        m_currentAutoCompletitions = m_index->valuesBeginningWith(prefix);
        m_currentAutoCompletitions.removeAll(prefix);
        std::stable_sort(m_currentAutoCompletitions.begin(), m_currentAutoCompletitions.end(),
                         [](const QString& a, const QString& b) {
                             return a.size() != b.size() ? a.size() < b.size() : a < b;
                         });
    }
    // Reloading the list must not touch what the user is typing.
    m_updating = true;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectedText().size();
    m_model->setStringList(m_currentAutoCompletitions);
    setCurrentIndex(-1);
    edit->setText(text);
    if (selectionStart >= 0 && selectionLength > 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
    // Inline completion here: the line edit's completer ran before this list was made. Not while
    // deleting, or Backspace would bring the text straight back.
    const bool deleting = prefix.size() <= m_lastTypedPrefix.size() && m_lastTypedPrefix.startsWith(prefix);
    m_lastTypedPrefix = prefix;
    if (completesInline() && !deleting && selectionLength == 0 && cursor == text.size() && text == prefix) {
        for (const QString& value : std::as_const(m_currentAutoCompletitions)) {
            if (value.size() > prefix.size() && value.startsWith(prefix, Qt::CaseInsensitive)) {
                edit->setText(prefix + value.mid(prefix.size()));
                edit->setSelection(int(prefix.size()), int(value.size() - prefix.size()));
                break;
            }
        }
    }
    m_updating = false;
}
