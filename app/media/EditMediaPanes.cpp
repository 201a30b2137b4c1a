/*
 * Defines the panes that edit one medium (picture, audio, video, PDF or link) and the standard
 * info sub-view with its title and address fields. The common base pane casts its record to a
 * medium and serves it to the shared sub-views for notes, labels, sources, relations and the
 * change date. The concrete panes add a display name, an icon and default settings, in which
 * sub-views are named by strings and placed by grid paths. The audio and video panes also stop
 * their player when they are destroyed.
 */
#include "media/EditMediaPanes.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/FunctionPaneContainerView.h"
#include "panes/GeometryText.h"
#include "panes/UIBindingsController.h"

#include "VTImagesHelper.h"
#include "model/BaseMedia.h"
#include "model/NoteContainer.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include <cfloat>

// The key under which a pane description holds the medium. The pane, its name, its validity check
// and the info sub-view all use it, so they agree on the same record.
const QString EditMediaPane::MediaObjectKey = QStringLiteral("mediaObject");

namespace {

// These strings serve as lookup names for the sub-view classes and as the first part of the layout
// keys, so they must match the registered names exactly.
const QString kNote = QStringLiteral("SharedSubView_Note");
const QString kLabel = QStringLiteral("SharedSubView_Label");
const QString kSource = QStringLiteral("SharedSubView_Source");
const QString kChangeDate = QStringLiteral("SharedSubView_ChangeDate");
const QString kRelations = QStringLiteral("SharedSubView_MediaRelations");

// Sub-views of a later part join once they are registered.
QStringList registered(const QStringList& names)
{
    // Keeps the given order and silently leaves out names for which no sub-view class is found.
    QStringList result;
    for (const QString& name : names)
        if (SubViewClass::classNamed(name))
            result.append(name);
    return result;
}

// Builds the default settings of a pane. Each path is stored under the sub-view's name plus a
// suffix, so the note's path goes to "SharedSubView_Note_layoutGridPath". The two name lists are
// filtered by registered(), the paths are not, so a path may be present for a sub-view that is
// missing from the lists.
QVariantMap defaults(const QStringList& open, const QStringList& available, const QList<QPair<QString, QString>>& paths)
{
    QVariantMap map;
    map.insert(QStringLiteral("openFunctionPaneNames"), registered(open));
    map.insert(QStringLiteral("availableFunctionPaneNames"), registered(available));
    for (const auto& [name, path] : paths)
        map.insert(name + QStringLiteral("_layoutGridPath"), path);
    return map;
}

QImage appIcon(const char* name)
{
    return AppImages::iconNamed(QString::fromLatin1(name)).pixmap(32, 32).toImage();
}

// Prefers the image as VTImagesHelper gives it and falls back to the 32 by 32 icon only when that
// image is null, so the two ways can differ in size.
QImage bundleIcon(const char* name)
{
    const QImage image = VTImagesHelper::imageNamed(QString::fromLatin1(name));
    return image.isNull() ? appIcon(name) : image;
}

} // namespace

// ---- Pane frame ----

EditMediaPane::EditMediaPane(const FunctionPaneDescriptionPtr& description) : EditRecordPane(description, MediaObjectKey) {}

// Null when there is no record or it is not a medium. The hooks below pass that null on, so their
// callers have to expect it.
BaseMedia* EditMediaPane::mediaObject() const
{
    return dynamic_cast<BaseMedia*>(record());
}

// This hook and the four after it answer with the same medium, each as the type its sub-view works
// with.
NoteContainer* EditMediaPane::objectForNote() const
{
    return mediaObject();
}

BaseObject* EditMediaPane::objectForSource() const
{
    return mediaObject();
}

BaseObject* EditMediaPane::objectForLabel() const
{
    return mediaObject();
}

BaseObject* EditMediaPane::objectForChangeDate() const
{
    return mediaObject();
}

BaseMedia* EditMediaPane::objectForMediaRelations() const
{
    return mediaObject();
}

// Joins the translated pane name and the medium's title with a blank: a pane name "Picture" and a
// title "Harbour" give "Picture Harbour". The medium is taken from the description passed in, not
// from the pane's own record.
QString EditMediaPane::mediaDisplayName(const FunctionPaneDescription* description, const QString& nameKey)
{
    QString name = EditingSupport::appString(nameKey);
    auto* media = EditingSupport::recordOfDescription<BaseMedia>(description, MediaObjectKey);
    if (media) {
        const QVariant title = media->value(QStringLiteral("title"));
        // Without a title value the pane name stands alone, with no blank after it.
        if (title.isValid() && !title.isNull())
            name += QLatin1Char(' ') + title.toString();
    }
    return name;
}

bool EditMediaPane::isPaneValidForFunctionPaneDescription(const FunctionPaneDescription* description)
{
    return isRecordValid(description, MediaObjectKey);
}

// The layout shared by the picture, video, PDF and link panes; `main` names the sub-view that is
// specific to the kind of medium. Six sub-views start open. The change date is only available, but
// has a path ready for when it is opened. Note, label and source are given the same cell, L/R/R.
QVariantMap EditMediaPane::standardDefaults(const QString& standardInfo, const QString& main)
{
    return defaults({standardInfo, main, kRelations, kNote, kLabel, kSource},
                    {standardInfo, main, kNote, kLabel, kSource, kRelations, kChangeDate},
                    {{standardInfo, QStringLiteral("L;0.4;V")},
                     {main, QStringLiteral("R")},
                     {kRelations, QStringLiteral("L/R;0.5;H")},
                     {kNote, QStringLiteral("L/R/R;0.5;H")},
                     {kLabel, QStringLiteral("L/R/R")},
                     {kSource, QStringLiteral("L/R/R")},
                     {kChangeDate, QStringLiteral("L/R/R/R")}});
}

// Ends without effect when there is no container view, or when the named sub-view is not found or
// is no player.
void EditMediaPane::stopPlaybackOfSubView(const QString& name)
{
    FunctionPaneContainerView* container = functionPaneContainerView();
    if (!container)
        return;
    if (auto* player = dynamic_cast<MediaPlaybackSubView*>(container->functionPaneSubViewControllerWithName(name)))
        player->stop();
}

// ---- The five panes ----

QString EditMediaPicturePane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return mediaDisplayName(description, QStringLiteral("_EditMediaPicturePaneName"));
}

QImage EditMediaPicturePane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return bundleIcon("Media.png");
}

// Both names have to match registered sub-view classes; a misspelt one raises no error, the
// sub-view is just missing from the pane.
QVariantMap EditMediaPicturePane::paneDefaults() const
{
    return standardDefaults(QStringLiteral("EditMediaPicturePane_StandardInfo"), QStringLiteral("EditMediaPicturePane_Picture"));
}

// The base part of the pane is still whole while this body runs, so the container view can still
// be asked for the player. The name must be the one used in paneDefaults, otherwise nothing is
// stopped.
EditMediaAudioPane::~EditMediaAudioPane()
{
    stopPlaybackOfSubView(QStringLiteral("EditMediaAudioPane_Audio"));
}

QString EditMediaAudioPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return mediaDisplayName(description, QStringLiteral("_EditMediaAudioPaneName"));
}

QImage EditMediaAudioPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return appIcon("MediaAddAudioIcon.png");
}

QVariantMap EditMediaAudioPane::paneDefaults() const
{
    const QString info = QStringLiteral("EditMediaAudioPane_StandardInfo");
    const QString audio = QStringLiteral("EditMediaAudioPane_Audio");
    // One list serves as both open and available, so all seven sub-views start open, the change
    // date included. That and the relations' place under R instead of L are why this pane does not
    // use standardDefaults.
    const QStringList names = {info, audio, kNote, kLabel, kSource, kChangeDate, kRelations};
    return defaults(names, names,
                    {{info, QStringLiteral("L;0.4;V")},
                     {audio, QStringLiteral("R")},
                     {kNote, QStringLiteral("L/R;0.5;H")},
                     {kLabel, QStringLiteral("L/R")},
                     {kSource, QStringLiteral("L/R")},
                     {kChangeDate, QStringLiteral("L/R/R;0.99;H")},
                     {kRelations, QStringLiteral("R/R;0.0;H")}});
}

// Stops the player for the same reason as the audio pane, under the name that its own paneDefaults
// passes as the main sub-view.
EditMediaVideoPane::~EditMediaVideoPane()
{
    stopPlaybackOfSubView(QStringLiteral("EditMediaVideoPane_Video"));
}

QString EditMediaVideoPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return mediaDisplayName(description, QStringLiteral("_EditMediaVideoPaneName"));
}

QImage EditMediaVideoPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return appIcon("MediaAddVideoIcon.png");
}

QVariantMap EditMediaVideoPane::paneDefaults() const
{
    return standardDefaults(QStringLiteral("EditMediaVideoPane_StandardInfo"), QStringLiteral("EditMediaVideoPane_Video"));
}

QString EditMediaPDFPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return mediaDisplayName(description, QStringLiteral("_EditMediaPDFPaneName"));
}

QImage EditMediaPDFPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return bundleIcon("Media.png");
}

QVariantMap EditMediaPDFPane::paneDefaults() const
{
    return standardDefaults(QStringLiteral("EditMediaPDFPane_StandardInfo"), QStringLiteral("EditMediaPDFPane_PDF"));
}

QString EditMediaURLPane::displayNameWithDescription(const FunctionPaneDescription* description)
{
    return mediaDisplayName(description, QStringLiteral("_EditMediaURLPaneName"));
}

QImage EditMediaURLPane::displayIconWithDescription(const FunctionPaneDescription*)
{
    return bundleIcon("MediaAddURLIcon.png");
}

QVariantMap EditMediaURLPane::paneDefaults() const
{
    return standardDefaults(QStringLiteral("EditMediaURLPane_StandardInfo"), QStringLiteral("EditMediaURLPane_WebView"));
}

// ---- Standard info ----

EditMediaPane_StandardInfo::EditMediaPane_StandardInfo(FunctionPaneContainerView* containerView, bool withURL)
    : BaseFunctionPaneContainerSubViewController(containerView), m_withURL(withURL)
{
}

EditMediaPane_StandardInfo::~EditMediaPane_StandardInfo() = default;

// Asks the description on every call and caches nothing, so handlers that run long after the view
// was built do not work with an old pointer.
BaseMedia* EditMediaPane_StandardInfo::mediaObject() const
{
    return EditingSupport::recordOfDescription<BaseMedia>(functionPaneDescription().get(), EditMediaPane::MediaObjectKey);
}

// Minimum and maximum get the same height, so only the width can change, from 200 upwards. With a
// height of 94 the limits are 200 by 94 and FLT_MAX by 94. Other keys go to the base class.
QVariant EditMediaPane_StandardInfo::sizeDefault(const QString& key, double height)
{
    if (key == QLatin1String("minFrameSize"))
        return GeometryText::stringFromSize(QSizeF(200, height));
    if (key == QLatin1String("maxFrameSize"))
        return GeometryText::stringFromSize(QSizeF(double(FLT_MAX), height));
    return BaseFunctionPaneContainerSubViewController::defaultValueForKeyOfClass(key);
}

QWidget* EditMediaPane_StandardInfo::buildContentViewInCode()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    auto* form = new QFormLayout;
    column->addLayout(form);
    // The stretch takes up spare height, so the rows stay together at the top.
    column->addStretch(1);
    m_titleField = new QLineEdit;
    // The bindings below use this same string for the field; keep the two in step. The same goes
    // for "url".
    m_titleField->setObjectName(QStringLiteral("title"));
    form->addRow(EditingSupport::appString(QStringLiteral("_EditMediaPane_TitleLabel")), m_titleField);
    // Without the address row m_urlField stays null, which the binding and the key view order
    // below both test for.
    if (m_withURL) {
        m_urlField = new QLineEdit;
        m_urlField->setObjectName(QStringLiteral("url"));
        form->addRow(EditingSupport::appString(QStringLiteral("_EditMediaURLPane_URLLabel")), m_urlField);
    }
    m_mediaObjectController = new UIBindingsController(content, content);
    m_mediaObjectController->bind(QStringLiteral("title"), QStringLiteral("title"));
    if (m_urlField)
        m_mediaObjectController->bind(QStringLiteral("url"), QStringLiteral("url"));
    m_mediaObjectController->setContentObject(mediaObject());
    // The path bar follows the title while it is typed.
    QObject::connect(m_titleField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited is sent for the user's typing only, not when a binding sets the text, so this
        // does not react to its own update. The comparison avoids setting a title the medium
        // already has.
        if (BaseMedia* media = mediaObject())
            if (media->title() != text)
                media->setTitle(text);
    });
    setFirstKeyView(m_titleField);
    // With an address row the keyboard order ends there; otherwise the title is both first and
    // last.
    setLastKeyView(m_urlField ? m_urlField.data() : m_titleField.data());
    return content;
}

// Writes the two hooks in which the info classes differ only by a text key and a height. The key
// must be a string literal, because QStringLiteral builds its data at compile time.
#define GENORRA_STANDARD_INFO_HOOKS(Class, nameKey, height)                                                            \
    QString Class::subViewDisplayName()                                                                                \
    {                                                                                                                  \
        return EditingSupport::appString(QStringLiteral(nameKey));                                                    \
    }                                                                                                                  \
    QVariant Class::defaultValueForKeyOfClass(const QString& key)                                                      \
    {                                                                                                                  \
        return sizeDefault(key, height);                                                                               \
    }

// Through sizeDefault each number is both the smallest and the largest height, so a class that
// gains a row needs a larger number here, or the row has no room.
GENORRA_STANDARD_INFO_HOOKS(EditMediaPicturePane_StandardInfo, "_EditMediaPicturePane_StandardInfoSubViewName", 94)
GENORRA_STANDARD_INFO_HOOKS(EditMediaAudioPane_StandardInfo, "_EditMediaAudioPane_StandardInfoSubViewName", 94)
GENORRA_STANDARD_INFO_HOOKS(EditMediaVideoPane_StandardInfo, "_EditMediaVideoPane_StandardInfoSubViewName", 80)
GENORRA_STANDARD_INFO_HOOKS(EditMediaPDFPane_StandardInfo, "_EditMediaPDFPane_StandardInfoSubViewName", 94)
GENORRA_STANDARD_INFO_HOOKS(EditMediaURLPane_StandardInfo, "_EditMediaURLPane_StandardInfoSubViewName", 160)

#undef GENORRA_STANDARD_INFO_HOOKS
