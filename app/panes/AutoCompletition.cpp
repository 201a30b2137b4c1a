#include "panes/AutoCompletition.h"

#include "foundation/UserDefaults.h"
#include "objectstore/ManagedObject.h"
#include "objectstore/ManagedObjectContext.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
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

namespace {

// Keys that take a proposed completion as it stands.
bool acceptsCompletion(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Right:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return false;
    }
}

bool isModifierOnly(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

// A key that adds a character where the cursor is (not a shortcut, not a deletion).
bool insertsText(const QKeyEvent* event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event->text();
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace

AutoCompletitionComboBox::AutoCompletitionComboBox(QWidget* parent)
    : QComboBox(parent), m_model(new QStringListModel(this))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setModel(m_model);
    // Completion is ours alone: the platform's completer fills in behind the box's back, and Return
    // would turn the typed "bern" into a listed "Bern".
    setCompleter(nullptr);
    QLineEdit* edit = lineEdit();
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textEdited, this, [this] {
        if (m_updating)
            return;
        if (m_eventDepth > 0) {
            m_editedInEvent = true;
            return;
        }
        // Paste, drop or undo from the context menu: the list follows, nothing is filled in.
        m_proposedText.clear();
        controlTextDidChange();
    });
    // A value chosen from the list is the user's choice.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this] {
        m_proposedText.clear();
        m_typedText.clear();
    });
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

void AutoCompletitionComboBox::setInlineCompletion(bool enabled)
{
    m_inlineCompletion = enabled;
    if (!enabled)
        withdrawCompletion();
}

bool AutoCompletitionComboBox::hasProposedCompletion() const
{
    return !m_proposedText.isEmpty() && lineEdit() && lineEdit()->text() == m_proposedText;
}

QString AutoCompletitionComboBox::typedPrefix() const
{
    QLineEdit* edit = lineEdit();
    if (!edit)
        return currentText();
    if (hasProposedCompletion())
        return m_typedText;
    QString text = edit->text();
    if (edit->hasSelectedText())
        text.remove(edit->selectionStart(), edit->selectedText().size());
    return text;
}

QString AutoCompletitionComboBox::valueText() const
{
    if (hasProposedCompletion())
        return m_typedText;
    return lineEdit() ? lineEdit()->text() : currentText();
}

QString AutoCompletitionComboBox::valueOfField(const QLineEdit* field)
{
    if (!field)
        return {};
    if (auto* box = qobject_cast<const AutoCompletitionComboBox*>(field->parentWidget()); box && box->lineEdit() == field)
        return box->valueText();
    return field->text();
}

void AutoCompletitionComboBox::acceptCompletion()
{
    if (!hasProposedCompletion()) {
        m_proposedText.clear();
        return;
    }
    m_proposedText.clear();
    m_typedText.clear();
    QLineEdit* edit = lineEdit();
    edit->deselect();
    edit->end(false);
}

void AutoCompletitionComboBox::withdrawCompletion()
{
    if (!hasProposedCompletion()) {
        m_proposedText.clear();
        return;
    }
    const QString typed = m_typedText;
    m_proposedText.clear();
    m_typedText.clear();
    QLineEdit* edit = lineEdit();
    m_updating = true;
    edit->setText(typed);
    edit->setCursorPosition(int(typed.size()));
    edit->setModified(true);
    m_updating = false;
}

bool AutoCompletitionComboBox::keyBeforeLineEdit(QKeyEvent* event)
{
    if (!hasProposedCompletion() || isModifierOnly(event->key()))
        return false;
    if (acceptsCompletion(event->key())) {
        acceptCompletion();
        return false;
    }
    // Deleting or escaping takes just the proposal away, like deleting a selection.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete || event->key() == Qt::Key_Escape) {
        withdrawCompletion();
        event->accept();
        return true;
    }
    // Every other key acts on the typed text alone, whatever happened to the selection.
    withdrawCompletion();
    return false;
}

void AutoCompletitionComboBox::keyPressEvent(QKeyEvent* event)
{
    m_editedInEvent = false;
    const bool inserting = insertsText(event);
    ++m_eventDepth;
    if (!keyBeforeLineEdit(event))
        QComboBox::keyPressEvent(event);
    --m_eventDepth;
    finishEditingEvent(inserting);
}

void AutoCompletitionComboBox::inputMethodEvent(QInputMethodEvent* event)
{
    m_editedInEvent = false;
    const bool inserting = !event->commitString().isEmpty() && event->preeditString().isEmpty();
    if (hasProposedCompletion() && (inserting || !event->preeditString().isEmpty()))
        withdrawCompletion();
    ++m_eventDepth;
    QComboBox::inputMethodEvent(event);
    --m_eventDepth;
    finishEditingEvent(inserting);
}

void AutoCompletitionComboBox::finishEditingEvent(bool inserting)
{
    if (m_eventDepth == 0 && m_editedInEvent) {
        m_editedInEvent = false;
        controlTextDidChange();
        if (inserting)
            proposeCompletion();
    }
}

void AutoCompletitionComboBox::focusOutEvent(QFocusEvent* event)
{
    // Tab moves on with what is shown; the list's pop-up keeps the proposal; leaving any other way
    // (a click elsewhere, another window) keeps only what was typed.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        acceptCompletion();
    else if (event->reason() != Qt::PopupFocusReason)
        withdrawCompletion();
    QComboBox::focusOutEvent(event);
}

bool AutoCompletitionComboBox::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* edit = lineEdit();
    if (watched != edit || !edit)
        return QComboBox::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Keys sent to the line edit itself (the box forwards its own without this filter).
        auto* key = static_cast<QKeyEvent*>(event);
        m_editedInEvent = false;
        const bool inserting = insertsText(key);
        if (keyBeforeLineEdit(key))
            return true;
        ++m_eventDepth;
        const bool handled = static_cast<QObject*>(edit)->event(event);
        --m_eventDepth;
        if (m_eventDepth == 0 && m_editedInEvent) {
            m_editedInEvent = false;
            controlTextDidChange();
            if (inserting)
                proposeCompletion();
        }
        return handled || event->isAccepted();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click into the shown text takes it as it stands.
        acceptCompletion();
        break;
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            acceptCompletion();
        else if (reason != Qt::PopupFocusReason)
            withdrawCompletion();
        break;
    }
    default:
        break;
    }
    return QComboBox::eventFilter(watched, event);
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
    // Reloading the list resets the box's text (to the first value, even): put back exactly what
    // was there, cursor and selection included.
    m_updating = true;
    QLineEdit* edit = lineEdit();
    const QString text = edit->text();
    const bool modified = edit->isModified();
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = int(edit->selectedText().size());
    m_model->setStringList(m_currentAutoCompletitions);
    setCurrentIndex(-1);
    if (edit->text() != text)
        edit->setText(text);
    if (selectionStart >= 0 && selectionLength > 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(cursor);
    edit->setModified(modified);
    m_updating = false;
}

void AutoCompletitionComboBox::proposeCompletion()
{
    QLineEdit* edit = lineEdit();
    if (!m_inlineCompletion || !edit)
        return;
    const QString text = edit->text();
    // Only right behind what is being typed at the end of the text.
    if (text.isEmpty() || edit->hasSelectedText() || edit->cursorPosition() != text.size())
        return;
    for (const QString& value : std::as_const(m_currentAutoCompletitions)) {
        if (value.size() <= text.size() || !value.startsWith(text, Qt::CaseInsensitive))
            continue;
        // The typed letters keep their case; only the rest is proposed.
        m_typedText = text;
        m_proposedText = text + value.mid(text.size());
        m_updating = true;
        edit->setText(m_proposedText);
        edit->setSelection(int(text.size()), int(m_proposedText.size() - text.size()));
        edit->setModified(true);
        m_updating = false;
        return;
    }
}
