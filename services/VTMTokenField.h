#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QTextObjectInterface>
#include <QVariant>

#include <optional>

class QCompleter;
class QMenu;
class QStringListModel;
class QTimer;
class VTMTokenField;

// Answers the field's questions about tokens; unanswered operations (std::nullopt) fall back to
// the defaults: the text itself as object, no menu, default colours, no completions.
class VTMTokenFieldDelegate
{
public:
    virtual ~VTMTokenFieldDelegate() = default;
    virtual std::optional<QVariant> tokenFieldRepresentedObjectForEditingString(VTMTokenField*, const QString&)
    {
        return std::nullopt;
    }
    virtual std::optional<QString> tokenFieldDisplayStringForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<bool> tokenFieldHasMenuForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<QMenu*> tokenFieldMenuForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> tokenFieldBackgroundColorForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> tokenFieldForegroundColorForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<QColor> tokenFieldBorderColorForRepresentedObject(VTMTokenField*, const QVariant&)
    {
        return std::nullopt;
    }
    virtual std::optional<QStringList> tokenFieldCompletionsForSubstring(VTMTokenField*, const QString&,
                                                                         int* /*indexOfSelectedItem*/)
    {
        return std::nullopt;
    }
};

// One token: the object it stands for and the text it was made from.
class VTMTokenFieldAttachment
{
public:
    VTMTokenFieldAttachment() = default;
    VTMTokenFieldAttachment(VTMTokenField* tokenField, QVariant representedObject, QString editingString);

    [[nodiscard]] VTMTokenField* tokenField() const { return m_tokenField; }
    [[nodiscard]] const QVariant& representedObject() const { return m_representedObject; }
    [[nodiscard]] const QString& editingString() const { return m_editingString; }
    // The delegate's display string; the editing string when it gives none, so no token is blank.
    [[nodiscard]] QString displayString() const;

private:
    QPointer<VTMTokenField> m_tokenField;
    QVariant m_representedObject;
    QString m_editingString;
};

// Draws tokens: a rounded label in the token's colours, with a menu mark when it has a menu.
class VTMTokenFieldAttachmentCell : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit VTMTokenFieldAttachmentCell(VTMTokenField* tokenField);

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

private:
    VTMTokenField* m_tokenField; // owns this cell
};

// A one-line text field whose content is a row of tokens. Typed text becomes a token on Return, Tab,
// the split character, a delimiter or when focus leaves; a double click gives a token's text back.
// Completions are offered 0.3 s after typing stops.
class VTMTokenField : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int TokenObjectType = QTextFormat::UserObject + 7;
    static constexpr int EditingStringProperty = QTextFormat::UserProperty + 71;
    static constexpr int RepresentedObjectProperty = QTextFormat::UserProperty + 72;
    static const QString TokensMimeType; // "application/x-vantoro-tokens"

    explicit VTMTokenField(QWidget* parent = nullptr);
    ~VTMTokenField() override;

    void setDelegate(VTMTokenFieldDelegate* delegate) { m_delegate = delegate; } // not owned
    [[nodiscard]] VTMTokenFieldDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] QChar splitCharacter() const { return m_splitCharacter; }
    void setSplitCharacter(QChar character) { m_splitCharacter = character; }
    [[nodiscard]] QString splitString() const { return QString(m_splitCharacter); }
    [[nodiscard]] bool autoFitHeight() const { return m_autoFitHeight; }
    void setAutoFitHeight(bool autoFit);
    [[nodiscard]] QString delimiterCharacters() const { return m_delimiterCharacters; }
    void setDelimiterCharacters(const QString& characters) { m_delimiterCharacters = characters; }
    [[nodiscard]] bool autoComplete() const { return m_autoComplete; }
    void setAutoComplete(bool autoComplete) { m_autoComplete = autoComplete; }

    // The editing strings of the tokens joined with the split string; plain text is left out.
    [[nodiscard]] QString stringValue() const;
    // Replaces the content by one token per non-empty piece between split strings.
    void setStringValue(const QString& value);
    // Formatting carries nothing here: the attributed forms are the plain ones.
    [[nodiscard]] QString attributedStringValue() const { return stringValue(); }
    void setAttributedStringValue(const QString& value) { setStringValue(value); }
    [[nodiscard]] QList<VTMTokenFieldAttachment> tokens() const;
    [[nodiscard]] QVariant representedObjectForEditingString(const QString& text);
    [[nodiscard]] VTMTokenFieldAttachment attachmentForFormat(const QTextFormat& format) const;

    // Turns the first qualifying run of plain text into a token, and repeats; true when one was made.
    // Without `ignoringSelection`, text that the selection or the insertion point touches stays text.
    bool createAttachmentsIgnoringSelection(bool ignoringSelection);

    void fitHeight();

    // Completion: the timer a key press starts, and what its firing does.
    [[nodiscard]] QTimer* autoCompletionTimer() const { return m_autoCompletionTimer; }
    void startCompletion();
    [[nodiscard]] QCompleter* completer() const { return m_completer; }
    [[nodiscard]] bool isCompleting() const;

    // Where a token is drawn, and the token under a point (-1 for none).
    [[nodiscard]] QRectF rectForTokenAtPosition(int position) const;
    [[nodiscard]] int tokenPositionAtPoint(const QPoint& point) const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    struct Run
    {
        int start = 0;
        int length = 0;
        bool token = false;
        QString text;
        QTextCharFormat format;
    };
    [[nodiscard]] QList<Run> runs() const;
    [[nodiscard]] QTextCharFormat tokenFormat(const QString& editingString);
    void insertTokens(QTextCursor& cursor, const QStringList& editingStrings);
    void textOrSelectionChanged();
    void completionHighlighted(const QString& text);
    void finishCompletion(bool accept);

    VTMTokenFieldDelegate* m_delegate = nullptr;
    QChar m_splitCharacter = QLatin1Char('\t');
    bool m_autoFitHeight = false;
    QString m_delimiterCharacters;
    bool m_autoComplete = true;
    bool m_changing = false;
    VTMTokenFieldAttachmentCell* m_cell = nullptr; // child
    QTimer* m_autoCompletionTimer = nullptr;       // child
    QCompleter* m_completer = nullptr;             // child
    QStringListModel* m_completionModel = nullptr; // child
    int m_completionStart = -1;
    int m_completionEnd = -1;
    QString m_completionOriginal;
};
