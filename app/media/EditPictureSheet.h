/*
 * Declares the sheet that wraps the picture editing view with rotate, filter, cancel and commit
 * controls. The caller constructs it with a picture and sets a delegate before the user commits;
 * without a delegate the result is dropped. Slider changes flow into the view, and commit reads
 * the result back from it.
 */
#pragma once

#include "media/EditPictureView.h"
#include "shell/BaseSheet.h"

#include <QImage>
#include <QPointer>
#include <QSlider>

#include <functional>
#include <memory>

class ChartOptionWidget;
class EditPictureView;
class QPushButton;

// A sheet in which the user crops, turns and adjusts a copy of a picture; commit hands the result to
// the delegate, cancel hands nothing back.
class EditPictureSheet : public BaseSheet
{
    Q_OBJECT
public:
    using Delegate = std::function<void(const QImage& picture)>;

    explicit EditPictureSheet(const QImage& imageToEdit);
    ~EditPictureSheet() override;

    // Replaces any earlier delegate. It is called at most once per commit, with the filtered and
    // cropped picture.
    void setDelegate(Delegate delegate) { m_delegate = std::move(delegate); }

    [[nodiscard]] QString nibName() const override { return QStringLiteral("EditPictureSheet.nib"); }
    [[nodiscard]] QString titleForHeader() const override;
    [[nodiscard]] int headerStyle() const override { return 1; }
    [[nodiscard]] bool isResizable() const override { return true; }
    [[nodiscard]] QSizeF minSheetSize() const override { return {400, 400}; }

    void showFilterOptionsWidget(QWidget* sender);
    void filterOptionsChanged();
    void commit();

    [[nodiscard]] EditPictureView* editPictureView() const { return m_editPictureView.data(); }
    // Null when the slider form was not found during construction.
    [[nodiscard]] ChartOptionWidget* filterOptionsWidget() const { return m_filterOptionsWidget.get(); }
    [[nodiscard]] QSlider* filterHueSlider() const { return m_filterHueSlider.data(); }
    [[nodiscard]] QSlider* filterBrightnessSlider() const { return m_filterBrightnessSlider.data(); }
    [[nodiscard]] QSlider* filterSharpnessSlider() const { return m_filterSharpnessSlider.data(); }
    [[nodiscard]] QSlider* filterNoiseReductionSlider() const { return m_filterNoiseReductionSlider.data(); }

    // The interface file of the sheet, built in code.
    static void registerNib();

private:
    Delegate m_delegate;
    std::shared_ptr<ChartOptionWidget> m_filterOptionsWidget;
    // These widgets are held by QPointer, which turns null when the widget is deleted, so code
    // that runs late, such as the destructor, can test them before use.
    QPointer<EditPictureView> m_editPictureView;
    QPointer<QWidget> m_viewForFilterOptionsWidget;
    QPointer<QSlider> m_filterHueSlider;
    QPointer<QSlider> m_filterBrightnessSlider;
    QPointer<QSlider> m_filterSharpnessSlider;
    QPointer<QSlider> m_filterNoiseReductionSlider;
};
