/*
 * Declares five edit panes for media, one sub-view class for each pane that holds the medium's own
 * fields, and an interface for sub-views that play something. The panes share one base, which
 * names the medium through a local attribute and hands it to the hosted note, source, label,
 * change date and relation sub-views through the host interfaces. The concrete panes differ in
 * display name, icon, preference name and defaults. The field sub-views share a base too, and a
 * constructor flag decides whether an address field belongs to it.
 */
#pragma once

#include "editing/EditRecordPane.h"
#include "editing/EditingHosts.h"

#include "panes/BaseFunctionPaneContainerSubViewController.h"

#include <QLineEdit>
#include <QPointer>

class BaseMedia;
class UIBindingsController;

// A main sub-view that plays its medium: the pane stops it when it closes.
class MediaPlaybackSubView
{
public:
    // Virtual, so that deleting a sub-view through this interface runs the destructor of the
    // implementing class.
    virtual ~MediaPlaybackSubView() = default;
    // Pure, so a sub-view class that leaves it out stays abstract and cannot be created.
    virtual void stop() = 0;
};

// The frame of the five media edit panes: the medium is the local attribute "mediaObject"; the
// shared sub-views work on it; the arrangement comes from the pane's defaults below.
class EditMediaPane : public EditRecordPane,
                      public NoteSubViewHost,
                      public SourceSubViewHost,
                      public LabelSubViewHost,
                      public ChangeDateSubViewHost,
                      public MediaRelationsSubViewHost
{
    Q_OBJECT
public:
    // The picture sub-view looks its record up under this same key, so panes and sub-views agree
    // on the medium through this constant rather than through a literal of their own.
    static const QString MediaObjectKey; // "mediaObject"

    // The five concrete panes take this constructor over with a using-declaration, so a change to
    // its parameters reaches them without further edits.
    explicit EditMediaPane(const FunctionPaneDescriptionPtr& description);

    [[nodiscard]] BaseMedia* mediaObject() const;
    // The title is the key to watch because mediaDisplayName builds the pane's name from it; a
    // name that used further fields would need their keys in this list.
    [[nodiscard]] QStringList keysForObjectToObserveForDisplayNameChange() override { return {QStringLiteral("title")}; }

    // This and the next four overrides answer the host interfaces. The return types differ: notes
    // need a NoteContainer and relations a BaseMedia, while source, label and change date make do
    // with a BaseObject.
    [[nodiscard]] NoteContainer* objectForNote() const override;
    [[nodiscard]] BaseObject* objectForSource() const override;
    [[nodiscard]] BaseObject* objectForLabel() const override;
    [[nodiscard]] BaseObject* objectForChangeDate() const override;
    [[nodiscard]] BaseMedia* objectForMediaRelations() const override;
    // Off by default. The picture pane is the one class here that turns it on, since its relations
    // can carry a region of the picture; the audio, video, PDF and link panes inherit false.
    [[nodiscard]] bool canUseMediaRelationAssignments() const override { return false; }

    // The localized kind name, and " <title>" when the medium has a title (an empty one too).
    [[nodiscard]] static QString mediaDisplayName(const FunctionPaneDescription* description, const QString& nameKey);
    // Static, so a description can be checked before a pane exists for it.
    [[nodiscard]] static bool isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description);

    // The arrangement of the picture, video, PDF and link panes around their main sub-view.
    [[nodiscard]] static QVariantMap standardDefaults(const QString& standardInfo, const QString& main);

protected:
    // Stops the named main sub-view's playback, when it is open.
    void stopPlaybackOfSubView(const QString& name);
};

class EditMediaPicturePane : public EditMediaPane
{
    Q_OBJECT
public:
    using EditMediaPane::EditMediaPane;
    // Static like the icon function below, hence not virtual: a caller picks the version by naming
    // the class, and the pane classes repeat both declarations for that reason.
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    // Differs from the names returned by the other four panes, which keeps their preferences
    // apart. Changing the literal would separate the pane from whatever was stored under the old
    // one.
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditMediaPicturePaneV3"); }
    [[nodiscard]] bool canUseMediaRelationAssignments() const override { return true; }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

class EditMediaAudioPane : public EditMediaPane
{
    Q_OBJECT
public:
    using EditMediaPane::EditMediaPane;
    // Declared without a body, as in the video pane; the picture, PDF and link panes get by with
    // the implicit destructor.
    ~EditMediaAudioPane() override;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditMediaAudioPaneV3"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

class EditMediaVideoPane : public EditMediaPane
{
    Q_OBJECT
public:
    using EditMediaPane::EditMediaPane;
    ~EditMediaVideoPane() override;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditMediaVideoPaneV3"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

class EditMediaPDFPane : public EditMediaPane
{
    Q_OBJECT
public:
    using EditMediaPane::EditMediaPane;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    // Unlike the names of the other four panes this one has no "V3" at the end, so do not derive
    // these names by a common pattern.
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditMediaPDFPane"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

// The link pane differs from its siblings in its field sub-view, EditMediaURLPane_StandardInfo,
// which passes true for withURL.
class EditMediaURLPane : public EditMediaPane
{
    Q_OBJECT
public:
    using EditMediaPane::EditMediaPane;
    [[nodiscard]] static QString displayNameWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] static QImage displayIconWithDescription(const FunctionPaneDescription* description);
    [[nodiscard]] QString nameForSavingPreferences() const override { return QStringLiteral("EditMediaURLPaneV3"); }
    [[nodiscard]] QVariantMap paneDefaults() const override;
};

// The medium's own fields: its title, and for a link its address. Fixed height.
class EditMediaPane_StandardInfo : public BaseFunctionPaneContainerSubViewController
{
    Q_OBJECT
public:
    // withURL has no default, so a derived class has to decide: the link variant passes true, the
    // picture, audio, video and PDF variants pass false.
    EditMediaPane_StandardInfo(FunctionPaneContainerView* containerView, bool withURL);
    ~EditMediaPane_StandardInfo() override;

    // Static and inherited by the five variants below. One of them can replace the answer by
    // declaring a function of the same name, which hides this one rather than overriding it.
    [[nodiscard]] static bool canClose() { return false; }
    [[nodiscard]] static bool assignShortcutToBringToFront() { return true; }
    [[nodiscard]] BaseMedia* mediaObject() const;
    // Returns null before the field is assigned and again after the widget has been destroyed,
    // because it is held through a QPointer. Callers have to check before use; the same goes for
    // urlField.
    [[nodiscard]] QLineEdit* titleField() const { return m_titleField.data(); }
    [[nodiscard]] QLineEdit* urlField() const { return m_urlField.data(); }

    // The height is a parameter, so variants with different numbers of fields can share the key
    // handling and still ask for different sizes.
    [[nodiscard]] static QVariant sizeDefault(const QString& key, double height);

protected:
    [[nodiscard]] QWidget* buildContentViewInCode() override;

private:
    // Has no initial value here, so a constructor added to this class has to set it.
    bool m_withURL;
    // The widgets are held weakly: these pointers do not keep the fields alive and turn null when
    // the fields are destroyed.
    QPointer<QLineEdit> m_titleField;
    QPointer<QLineEdit> m_urlField;
    QPointer<UIBindingsController> m_mediaObjectController;
};

class EditMediaPicturePane_StandardInfo : public EditMediaPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditMediaPicturePane_StandardInfo(FunctionPaneContainerView* containerView) : EditMediaPane_StandardInfo(containerView, false) {}
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class EditMediaAudioPane_StandardInfo : public EditMediaPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditMediaAudioPane_StandardInfo(FunctionPaneContainerView* containerView) : EditMediaPane_StandardInfo(containerView, false) {}
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class EditMediaVideoPane_StandardInfo : public EditMediaPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditMediaVideoPane_StandardInfo(FunctionPaneContainerView* containerView) : EditMediaPane_StandardInfo(containerView, false) {}
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class EditMediaPDFPane_StandardInfo : public EditMediaPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditMediaPDFPane_StandardInfo(FunctionPaneContainerView* containerView) : EditMediaPane_StandardInfo(containerView, false) {}
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};

class EditMediaURLPane_StandardInfo : public EditMediaPane_StandardInfo
{
    Q_OBJECT
public:
    explicit EditMediaURLPane_StandardInfo(FunctionPaneContainerView* containerView) : EditMediaPane_StandardInfo(containerView, true) {}
    [[nodiscard]] static QString subViewDisplayName();
    [[nodiscard]] static QVariant defaultValueForKeyOfClass(const QString& key);
};
