#include "VTMTokenField.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCompleter>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>

const QString VTMTokenField::TokensMimeType = QStringLiteral("application/x-vantoro-tokens");

namespace {

QColor blended(const QColor& color, qreal fraction, const QColor& toward)
{
    return QColor::fromRgbF(float(color.redF() + (toward.redF() - color.redF()) * fraction),
                            float(color.greenF() + (toward.greenF() - color.greenF()) * fraction),
                            float(color.blueF() + (toward.blueF() - color.blueF()) * fraction),
                            float(color.alphaF()));
}

const QColor kDefaultBackground = QColor::fromRgbF(0.871f, 0.906f, 0.973f);
const QColor kDefaultBorder = QColor::fromRgbF(0.643f, 0.741f, 0.925f);

bool isCompletionTrigger(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!c.isLetterOrNumber() && c != QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

// Attachment -----------------------------------------------------------------------------------

VTMTokenFieldAttachment::VTMTokenFieldAttachment(VTMTokenField* tokenField, QVariant representedObject,
                                                 QString editingString)
    : m_tokenField(tokenField), m_representedObject(std::move(representedObject)),
      m_editingString(std::move(editingString))
{
}

QString VTMTokenFieldAttachment::displayString() const
{
    QString display;
    if (m_tokenField && m_tokenField->delegate()) {
        display = m_tokenField->delegate()
                      ->tokenFieldDisplayStringForRepresentedObject(m_tokenField, m_representedObject)
                      .value_or(QString());
    }
    // A token without a text of its own would be an empty pill nobody can read.
    return display.trimmed().isEmpty() ? m_editingString : display;
}

// Cell ----------------------------------------------------------------------------------------

VTMTokenFieldAttachmentCell::VTMTokenFieldAttachmentCell(VTMTokenField* tokenField)
    : QObject(tokenField), m_tokenField(tokenField)
{
}

QSizeF VTMTokenFieldAttachmentCell::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QFontMetricsF metrics(m_tokenField->font());
    const QString display = m_tokenField->attachmentForFormat(format).displayString();
    return QSizeF(metrics.horizontalAdvance(display) + 36.0, metrics.height() + 3.0);
}

void VTMTokenFieldAttachmentCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*,
                                             int posInDocument, const QTextFormat& format)
{
    const VTMTokenFieldAttachment token = m_tokenField->attachmentForFormat(format);
    const QTextCursor selection = m_tokenField->textCursor();
    const bool selected = selection.hasSelection() && posInDocument >= selection.selectionStart()
                          && posInDocument < selection.selectionEnd();
    VTMTokenFieldDelegate* delegate = m_tokenField->delegate();
    const QVariant& object = token.representedObject();

    std::optional<QColor> background;
    std::optional<QColor> foreground;
    std::optional<QColor> border;
    bool hasMenu = false;
    if (delegate) {
        background = delegate->tokenFieldBackgroundColorForRepresentedObject(m_tokenField, object);
        foreground = delegate->tokenFieldForegroundColorForRepresentedObject(m_tokenField, object);
        border = delegate->tokenFieldBorderColorForRepresentedObject(m_tokenField, object);
        hasMenu = delegate->tokenFieldHasMenuForRepresentedObject(m_tokenField, object).value_or(false);
    }
    QColor fill = background.value_or(kDefaultBackground);
    const QColor text = foreground.value_or(selected ? QColor(Qt::white) : QColor(Qt::black));
    const QColor stroke = border.value_or(background ? blended(*background, 0.2, Qt::black) : kDefaultBorder);
    if (selected)
        fill = blended(fill, 0.3, Qt::black);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected)
        painter->fillRect(rect.adjusted(-1, 0, 1, 0), Qt::white);
    const QRectF body(rect.x() + 4, rect.y() + 1, rect.width() - 8, rect.height() - 3);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(body.adjusted(1, 1, -1, -1), 7, 7);
    painter->setPen(QPen(stroke, 1.0));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter->setPen(text);
    painter->setFont(m_tokenField->font());
    painter->drawText(QRectF(rect.x() + 18, rect.y(), rect.width() - 36, rect.height() - 3), Qt::AlignCenter,
                      token.displayString());
    if (hasMenu) {
        // The menu mark: a small triangle at the right end of the body.
        const QPointF c(body.right() - 9, body.center().y());
        QPainterPath triangle;
        triangle.moveTo(c + QPointF(-3.5, -2));
        triangle.lineTo(c + QPointF(3.5, -2));
        triangle.lineTo(c + QPointF(0, 2.5));
        triangle.closeSubpath();
        painter->fillPath(triangle, text);
    }
    painter->restore();
}

// Field ------------------------------------------------------------------------------------------

VTMTokenField::VTMTokenField(QWidget* parent)
    : QTextEdit(parent), m_cell(new VTMTokenFieldAttachmentCell(this)), m_autoCompletionTimer(new QTimer(this)),
      m_completer(new QCompleter(this)), m_completionModel(new QStringListModel(this))
{
    document()->documentLayout()->registerHandler(TokenObjectType, m_cell);
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);

    m_autoCompletionTimer->setSingleShot(true);
    m_autoCompletionTimer->setInterval(300);
    connect(m_autoCompletionTimer, &QTimer::timeout, this, [this] {
        if (m_autoComplete)
            startCompletion();
    });
    m_completer->setModel(m_completionModel);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setWidget(this);
    connect(m_completer, qOverload<const QString&>(&QCompleter::highlighted), this,
            &VTMTokenField::completionHighlighted);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        completionHighlighted(text);
        finishCompletion(true);
    });

    connect(this, &QTextEdit::textChanged, this, &VTMTokenField::textOrSelectionChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &VTMTokenField::textOrSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, [this] { viewport()->update(); });
    setFixedHeight(sizeHint().height());
}

VTMTokenField::~VTMTokenField()
{
    // The layout must not call the cell while the field is half gone.
    disconnect(this, nullptr, this, nullptr);
}

QSize VTMTokenField::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int frame = 2 * frameWidth();
    return QSize(200, metrics.height() + 3 + 2 * int(document()->documentMargin()) + frame + 4);
}

QSize VTMTokenField::minimumSizeHint() const
{
    return QSize(40, sizeHint().height());
}

void VTMTokenField::setAutoFitHeight(bool autoFit)
{
    m_autoFitHeight = autoFit;
    setLineWrapMode(autoFit ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    setWordWrapMode(autoFit ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    if (autoFit)
        fitHeight();
    else
        setFixedHeight(sizeHint().height());
}

void VTMTokenField::fitHeight()
{
    const int height = qMax(sizeHint().height(), int(std::ceil(document()->size().height())) + 2 * frameWidth());
    if (height != this->height())
        setFixedHeight(height);
}

void VTMTokenField::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    if (m_autoFitHeight)
        fitHeight();
}

VTMTokenFieldAttachment VTMTokenField::attachmentForFormat(const QTextFormat& format) const
{
    return VTMTokenFieldAttachment(const_cast<VTMTokenField*>(this), format.property(RepresentedObjectProperty),
                                   format.stringProperty(EditingStringProperty));
}

QVariant VTMTokenField::representedObjectForEditingString(const QString& text)
{
    if (m_delegate) {
        const std::optional<QVariant> object = m_delegate->tokenFieldRepresentedObjectForEditingString(this, text);
        if (object && object->isValid())
            return *object;
    }
    return text;
}

QTextCharFormat VTMTokenField::tokenFormat(const QString& editingString)
{
    QTextCharFormat format;
    format.setObjectType(TokenObjectType);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    format.setProperty(EditingStringProperty, editingString);
    format.setProperty(RepresentedObjectProperty, representedObjectForEditingString(editingString));
    return format;
}

QList<VTMTokenField::Run> VTMTokenField::runs() const
{
    QList<Run> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != document()->begin() && !result.isEmpty() && !result.last().token) {
            // Line breaks (from pasting) are plain text between runs.
            result.last().text += QLatin1Char('\n');
            result.last().length += 1;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.objectType() == TokenObjectType) {
                // Equal tokens side by side share one fragment: one run per character.
                for (int i = 0; i < fragment.length(); ++i)
                    result.append({fragment.position() + i, 1, true, {}, format});
            } else if (!result.isEmpty() && !result.last().token
                       && result.last().start + result.last().length == fragment.position()) {
                result.last().text += fragment.text();
                result.last().length += fragment.length();
            } else {
                result.append({fragment.position(), fragment.length(), false, fragment.text(), format});
            }
        }
    }
    return result;
}

QList<VTMTokenFieldAttachment> VTMTokenField::tokens() const
{
    QList<VTMTokenFieldAttachment> list;
    for (const Run& run : runs()) {
        if (run.token)
            list.append(attachmentForFormat(run.format));
    }
    return list;
}

QString VTMTokenField::stringValue() const
{
    QStringList parts;
    for (const VTMTokenFieldAttachment& token : tokens())
        parts.append(token.editingString());
    return parts.join(splitString());
}

void VTMTokenField::insertTokens(QTextCursor& cursor, const QStringList& editingStrings)
{
    for (const QString& piece : editingStrings) {
        if (piece.isEmpty())
            continue;
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), tokenFormat(piece));
    }
    cursor.setCharFormat(QTextCharFormat());
}

void VTMTokenField::setStringValue(const QString& value)
{
    const bool wasChanging = m_changing;
    m_changing = true;
    clear();
    QTextCursor cursor(document());
    insertTokens(cursor, value.split(splitString(), Qt::SkipEmptyParts));
    m_changing = wasChanging;
    if (m_autoFitHeight)
        fitHeight();
}

bool VTMTokenField::createAttachmentsIgnoringSelection(bool ignoringSelection)
{
    if (m_changing)
        return false;
    m_changing = true;
    bool made = false;
    for (;;) {
        const QTextCursor selection = textCursor();
        const Run* found = nullptr;
        const QList<Run> all = runs();
        for (const Run& run : all) {
            if (run.token || run.text.trimmed().isEmpty())
                continue;
            if (!ignoringSelection) {
                const int end = run.start + run.length;
                const bool meets = selection.hasSelection()
                                       ? selection.selectionStart() < end && selection.selectionEnd() > run.start
                                       : selection.position() >= run.start && selection.position() <= end;
                if (meets)
                    continue;
            }
            found = &run;
            break;
        }
        if (!found)
            break;
        QTextCursor cursor(document());
        cursor.setPosition(found->start);
        cursor.setPosition(found->start + found->length, QTextCursor::KeepAnchor);
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), tokenFormat(found->text.trimmed()));
        made = true;
    }
    if (made) {
        // Typing after a token must not continue in the token's format.
        QTextCursor cursor = textCursor();
        cursor.setCharFormat(QTextCharFormat());
        setTextCursor(cursor);
        if (m_autoFitHeight)
            fitHeight();
    }
    m_changing = false;
    return made;
}

void VTMTokenField::textOrSelectionChanged()
{
    if (m_changing)
        return;
    // A fresh caret after a token would otherwise type in the token's format.
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() && cursor.charFormat().objectType() == TokenObjectType) {
        m_changing = true;
        cursor.setCharFormat(QTextCharFormat());
        setTextCursor(cursor);
        m_changing = false;
    }
    if (m_completionStart < 0)
        createAttachmentsIgnoringSelection(false);
    if (m_autoFitHeight)
        fitHeight();
}

// Keys and focus -----------------------------------------------------------------------------------

bool VTMTokenField::isCompleting() const
{
    return m_completer->popup() && m_completer->popup()->isVisible();
}

void VTMTokenField::keyPressEvent(QKeyEvent* event)
{
    m_autoCompletionTimer->stop();
    const int key = event->key();
    if (isCompleting() || m_completionStart >= 0) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Escape:
            finishCompletion(false);
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            finishCompletion(true);
            createAttachmentsIgnoringSelection(true);
            event->accept();
            return;
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();
            return;
        default:
            finishCompletion(true);
            break;
        }
    }

    const QString text = event->text();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        createAttachmentsIgnoringSelection(true);
        event->accept();
        return;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (createAttachmentsIgnoringSelection(true)) {
            event->accept();
            return;
        }
        // QTextEdit keeps Tab for itself; the field hands it on as any one-line field does.
        QWidget::focusNextPrevChild(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        return;
    }
    if (!text.isEmpty() && text.contains(m_splitCharacter)) {
        if (createAttachmentsIgnoringSelection(true)) {
            event->accept();
            return;
        }
    } else if (!text.isEmpty() && !m_delimiterCharacters.isEmpty()
               && std::all_of(text.begin(), text.end(), [this](QChar c) { return m_delimiterCharacters.contains(c); })) {
        createAttachmentsIgnoringSelection(true);
        event->accept();
        return;
    }
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection() && cursor.charFormat().objectType() == TokenObjectType) {
        // Text typed after a token is plain text, not another object character.
        cursor.setCharFormat(QTextCharFormat());
        setTextCursor(cursor);
    }
    QTextEdit::keyPressEvent(event);
    if (m_autoComplete && isCompletionTrigger(text))
        m_autoCompletionTimer->start();
}

void VTMTokenField::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::MouseFocusReason)
        moveCursor(QTextCursor::End);
}

void VTMTokenField::focusOutEvent(QFocusEvent* event)
{
    // The completion list takes focus while it is shown; that is not leaving the field.
    if (event->reason() != Qt::PopupFocusReason && !isCompleting())
        createAttachmentsIgnoringSelection(true);
    QTextEdit::focusOutEvent(event);
}

// Completion --------------------------------------------------------------------------------------

void VTMTokenField::startCompletion()
{
    m_autoCompletionTimer->stop();
    const QTextCursor cursor = textCursor();
    const int caret = cursor.position();
    if (cursor.hasSelection() || caret == 0)
        return;
    int start = 0;
    for (const Run& run : runs()) {
        if (run.token && run.start < caret)
            start = run.start + 1;
    }
    if (start >= caret)
        return; // a token stands right before the insertion point
    QTextCursor range(document());
    range.setPosition(start);
    range.setPosition(caret, QTextCursor::KeepAnchor);
    const QString substring = range.selectedText();
    int selectedItem = -1;
    const QStringList completions =
        m_delegate ? m_delegate->tokenFieldCompletionsForSubstring(this, substring, &selectedItem).value_or(QStringList())
                   : QStringList();
    if (completions.isEmpty())
        return;
    m_completionStart = start;
    m_completionEnd = caret;
    m_completionOriginal = substring;
    m_completionModel->setStringList(completions);
    m_completer->setCompletionPrefix(QString());
    QRect rect = cursorRect();
    rect.setWidth(qMax(200, width() / 2));
    m_completer->complete(rect);
    if (selectedItem >= 0 && selectedItem < completions.size())
        m_completer->popup()->setCurrentIndex(m_completionModel->index(selectedItem));
}

void VTMTokenField::completionHighlighted(const QString& text)
{
    if (m_completionStart < 0)
        return;
    const bool wasChanging = m_changing;
    m_changing = true;
    QTextCursor cursor(document());
    cursor.setPosition(m_completionStart);
    cursor.setPosition(qMin(m_completionEnd, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    cursor.insertText(text, QTextCharFormat());
    m_completionEnd = cursor.position();
    setTextCursor(cursor);
    m_changing = wasChanging;
}

void VTMTokenField::finishCompletion(bool accept)
{
    if (m_completionStart < 0) {
        if (m_completer->popup())
            m_completer->popup()->hide();
        return;
    }
    if (!accept) {
        const QString original = m_completionOriginal;
        completionHighlighted(original);
    } else if (m_completer->popup() && m_completer->popup()->currentIndex().isValid()) {
        completionHighlighted(m_completer->popup()->currentIndex().data().toString());
    }
    m_completionStart = -1;
    m_completionEnd = -1;
    m_completionOriginal.clear();
    if (m_completer->popup())
        m_completer->popup()->hide();
}

// Mouse ------------------------------------------------------------------------------------------

QRectF VTMTokenField::rectForTokenAtPosition(int position) const
{
    QTextCursor cursor(document());
    cursor.setPosition(position);
    const QRect left = cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect right = cursorRect(cursor);
    if (right.top() != left.top())
        return QRectF(left.x(), left.top(), viewport()->width() - left.x(), left.height());
    return QRectF(left.x(), left.top(), right.x() - left.x(), left.height());
}

int VTMTokenField::tokenPositionAtPoint(const QPoint& point) const
{
    for (const Run& run : runs()) {
        if (run.token && rectForTokenAtPosition(run.start).contains(point))
            return run.start;
    }
    return -1;
}

void VTMTokenField::mousePressEvent(QMouseEvent* event)
{
    const int position = tokenPositionAtPoint(event->position().toPoint());
    if (position < 0 || event->button() != Qt::LeftButton) {
        QTextEdit::mousePressEvent(event);
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    setFocus(Qt::MouseFocusReason);
    const QRectF rect = rectForTokenAtPosition(position);
    const QRectF menuArea(rect.right() - 18, rect.top() + 2, 14, rect.height() - 3);
    if (m_delegate && menuArea.contains(event->position())) {
        QTextCharFormat format = cursor.charFormat();
        const VTMTokenFieldAttachment token = attachmentForFormat(format);
        if (m_delegate->tokenFieldHasMenuForRepresentedObject(this, token.representedObject()).value_or(false)) {
            if (QMenu* menu = m_delegate->tokenFieldMenuForRepresentedObject(this, token.representedObject())
                                  .value_or(nullptr))
                menu->popup(event->globalPosition().toPoint());
        }
    }
    event->accept();
}

void VTMTokenField::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int position = tokenPositionAtPoint(event->position().toPoint());
    if (position < 0) {
        QTextEdit::mouseDoubleClickEvent(event);
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QString text = attachmentForFormat(cursor.charFormat()).editingString();
    m_changing = true;
    cursor.insertText(text, QTextCharFormat());
    cursor.setPosition(position);
    cursor.setPosition(position + int(text.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    m_changing = false;
    event->accept();
}

// Pasteboard --------------------------------------------------------------------------------------

QMimeData* VTMTokenField::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    if (!selection.hasSelection())
        return nullptr;
    QStringList parts;
    for (const Run& run : runs()) {
        const int end = run.start + run.length;
        if (end <= selection.selectionStart() || run.start >= selection.selectionEnd())
            continue;
        if (run.token) {
            parts.append(attachmentForFormat(run.format).displayString());
        } else {
            const int from = qMax(run.start, selection.selectionStart()) - run.start;
            const int to = qMin(end, selection.selectionEnd()) - run.start;
            const QString piece = run.text.mid(from, to - from).trimmed();
            if (!piece.isEmpty())
                parts.append(piece);
        }
    }
    auto* mime = new QMimeData;
    mime->setText(parts.join(splitString()));
    return mime;
}

bool VTMTokenField::canInsertFromMimeData(const QMimeData* source) const
{
    return source && (source->hasFormat(TokensMimeType) || source->hasHtml() || source->hasText());
}

void VTMTokenField::insertFromMimeData(const QMimeData* source)
{
    if (!source)
        return;
    QString text;
    if (source->hasFormat(TokensMimeType)) {
        text = QString::fromUtf8(source->data(TokensMimeType));
    } else if (source->hasHtml()) {
        text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
    } else if (source->hasText()) {
        text = source->text();
    } else {
        qWarning("unsupported pastboard typed: %s", qPrintable(source->formats().join(QStringLiteral(", "))));
        return;
    }
    m_changing = true;
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    insertTokens(cursor, text.split(splitString(), Qt::SkipEmptyParts));
    setTextCursor(cursor);
    m_changing = false;
    if (m_autoFitHeight)
        fitHeight();
}

#include "moc_VTMTokenField.cpp"
