/*
 * Builds the widgets of the picture editing sheet in code and ties its buttons and sliders to the
 * view that holds the picture. registerNib supplies the widget trees and the constructor finds
 * their parts by object name, so the names in both places must match. Slider moves go through
 * filterOptionsChanged, which turns integer positions into filter values for the view. Commit asks
 * the view for the finished picture and passes it to the delegate, while cancel only closes the
 * sheet.
 */
#include "media/EditPictureSheet.h"

#include "media/EditPictureView.h"

#include "editing/EditingSupport.h"

#include "panes/AppImages.h"
#include "panes/ButtonsOptionsWidget.h"
#include "panes/NibCache.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Slider positions: hue -180..180 degrees, gamma power 0.25..4 (as a logarithm), sharpness and noise
// 0..100 %.
constexpr double kSliderScale = 100.0;

QString text(const char* key)
{
    return EditingSupport::appString(QString::fromLatin1(key));
}

QToolButton* imageButton(const char* name, const char* image, const char* toolTip)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(AppImages::iconNamed(QString::fromLatin1(image)));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(text(toolTip));
    button->setAutoRaise(true);
    return button;
}

QSlider* slider(const char* name, int minimum, int maximum, int value)
{
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(QString::fromLatin1(name));
    // The range must be set before the value, because QSlider clamps a value to its current range:
    // under the default range of 0 to 99, a start value of -50 would become 0.
    s->setRange(minimum, maximum);
    s->setValue(value);
    s->setMinimumWidth(180);
    return s;
}

} // namespace

void EditPictureSheet::registerNib()
{
    // Each call of the lambda creates new widgets and returns three separate roots: the content,
    // the button bar and the slider form. None of them gets a parent here.
    NibCache::registerNib(QStringLiteral("EditPictureSheet"), [](QObject*) {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("contentView"));
        content->resize(640, 520);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        auto* view = new EditPictureView;
        view->setObjectName(QStringLiteral("editPictureView"));
        column->addWidget(view, 1);

        auto* bar = new QWidget;
        bar->setObjectName(QStringLiteral("bottomBarContentView"));
        bar->resize(640, 40);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(8, 4, 8, 4);
        row->addWidget(imageButton("rotateLeftButton", "RotateLeft.png", "_EditPictureSheet_RotateLeftToolTip"));
        row->addWidget(imageButton("rotateRightButton", "RotateRight.png", "_EditPictureSheet_RotateRightToolTip"));
        row->addWidget(imageButton("filterButton", "OptionsButton.png", "_EditPictureSheet_FilterButtonToolTip"));
        row->addStretch(1);
        auto* cancel = new QPushButton(text("_EditPictureSheet_Cancel"));
        cancel->setObjectName(QStringLiteral("cancelButton"));
        auto* commit = new QPushButton(text("_EditPictureSheet_Commit"));
        commit->setObjectName(QStringLiteral("commitButton"));
        commit->setDefault(true);
        row->addWidget(cancel);
        row->addWidget(commit);

        // The sliders form a root of their own because the constructor places them in the filter
        // options widget, not in the sheet's content.
        auto* sliders = new QWidget;
        sliders->setObjectName(QStringLiteral("viewForFilterOptionsWidget"));
        auto* form = new QFormLayout(sliders);
        // The four sliders start at 0, which filterOptionsChanged maps to no hue turn, a gamma of
        // 1, and no sharpening or noise reduction.
        form->addRow(text("_EditPictureSheet_Hue"), slider("filterHueSlider", -180, 180, 0));
        form->addRow(text("_EditPictureSheet_Brightness"), slider("filterBrightnessSlider", -139, 139, 0));
        form->addRow(text("_EditPictureSheet_Sharpness"), slider("filterSharpnessSlider", 0, 100, 0));
        form->addRow(text("_EditPictureSheet_NoiseReduction"), slider("filterNoiseReductionSlider", 0, 100, 0));
        sliders->resize(sliders->sizeHint());
        return QList<QObject*>{content, bar, sliders};
    });
}

EditPictureSheet::EditPictureSheet(const QImage& imageToEdit)
{
    // The outlets are looked up only after initSheet has run. Later code allows for each of them
    // being null, so a missing part disables its function instead of crashing the sheet.
    initSheet();
    m_editPictureView = outlet<EditPictureView>(QStringLiteral("editPictureView"));
    m_viewForFilterOptionsWidget = outlet<QWidget>(QStringLiteral("viewForFilterOptionsWidget"));
    m_filterHueSlider = outlet<QSlider>(QStringLiteral("filterHueSlider"));
    m_filterBrightnessSlider = outlet<QSlider>(QStringLiteral("filterBrightnessSlider"));
    m_filterSharpnessSlider = outlet<QSlider>(QStringLiteral("filterSharpnessSlider"));
    m_filterNoiseReductionSlider = outlet<QSlider>(QStringLiteral("filterNoiseReductionSlider"));
    if (m_viewForFilterOptionsWidget) {
        m_filterOptionsWidget = std::make_shared<ChartOptionWidget>(m_viewForFilterOptionsWidget);
        m_filterOptionsWidget->setCustomTitle(text("_EditPictureSheet_FilterWidgetTitle"));
    }
    // The sliders are connected after they received their start values, so building the sheet does
    // not trigger any filtering.
    for (QSlider* s : {m_filterHueSlider.data(), m_filterBrightnessSlider.data(), m_filterSharpnessSlider.data(),
                       m_filterNoiseReductionSlider.data()})
        if (s)
            connect(s, &QSlider::valueChanged, this, [this] { filterOptionsChanged(); });
    if (auto* b = outlet<QToolButton>(QStringLiteral("rotateLeftButton")))
        connect(b, &QToolButton::clicked, this, [this] {
            if (m_editPictureView)
                m_editPictureView->rotateLeft();
        });
    if (auto* b = outlet<QToolButton>(QStringLiteral("rotateRightButton")))
        connect(b, &QToolButton::clicked, this, [this] {
            if (m_editPictureView)
                m_editPictureView->rotateRight();
        });
    // The button itself is captured because the options widget is shown attached to it.
    if (auto* b = outlet<QToolButton>(QStringLiteral("filterButton")))
        connect(b, &QToolButton::clicked, this, [this, b] { showFilterOptionsWidget(b); });
    if (auto* b = outlet<QPushButton>(QStringLiteral("cancelButton")))
        connect(b, &QPushButton::clicked, this, [this] { close(); });
    if (auto* b = outlet<QPushButton>(QStringLiteral("commitButton")))
        connect(b, &QPushButton::clicked, this, [this] { commit(); });
    if (m_editPictureView)
        m_editPictureView->setImage(imageToEdit);
}

EditPictureSheet::~EditPictureSheet()
{
    // The options widget is closed first, since it shows the slider form. Giving the view a null
    // image then stops its redraw timer and releases the picture.
    if (m_filterOptionsWidget)
        m_filterOptionsWidget->close();
    if (m_editPictureView)
        m_editPictureView->setImage(QImage());
}

QString EditPictureSheet::titleForHeader() const
{
    return text("_EditPictureSheet_HeaderTitle");
}

void EditPictureSheet::showFilterOptionsWidget(QWidget* sender)
{
    if (m_filterOptionsWidget)
        m_filterOptionsWidget->showAttachedToView(sender, QSizeF(-1, -1), 0);
}

void EditPictureSheet::filterOptionsChanged()
{
    if (!m_editPictureView)
        return;
    // A missing slider counts as 0, its neutral position.
    auto value = [](QSlider* s) { return s ? double(s->value()) : 0.0; };
    // Brightness is a gamma power: the slider's middle is 1, its ends 1/4 and 4.
    m_editPictureView->setBrightness(float(std::pow(4.0, -value(m_filterBrightnessSlider) / 139.0 * 1.0)));
    // Degrees become radians: position 90 gives about 1.571.
    m_editPictureView->setHueAngle(float(value(m_filterHueSlider) * M_PI / 180.0));
    // The percentage is stretched to 0..2 here and to 0..0.1 for noise reduction, so position 50
    // gives 1.0 and 0.05.
    m_editPictureView->setSharpness(float(value(m_filterSharpnessSlider) / kSliderScale * 2.0));
    m_editPictureView->setNoiseReduction(float(value(m_filterNoiseReductionSlider) / kSliderScale * 0.1));
}

// The delegate runs synchronously, before the sheet closes, and gets nothing if the picture is
// unaltered or the crop comes back null. The sheet closes in each of these cases.
void EditPictureSheet::commit()
{
    // A picture that could not be made editable hands nothing back: the stored one stays.
    if (m_editPictureView && m_editPictureView->hasImage() && m_editPictureView->pictureHasBeenAltered() && m_delegate) {
        const QImage result = m_editPictureView->croppedImage();
        if (!result.isNull())
            m_delegate(result);
    }
    close();
}
