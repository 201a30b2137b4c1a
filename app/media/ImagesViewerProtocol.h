#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class ImagesViewer;
class Layer;

// What the picture carousel asks of its data source. Only imageForIndex is required; the others
// answer "not implemented" (none, false) by default.
class ImagesViewerProtocol
{
public:
    virtual ~ImagesViewerProtocol() = default;
    [[nodiscard]] virtual QImage imageForIndex(int index) = 0;
    // -1: the text shown while there are no pictures.
    [[nodiscard]] virtual std::optional<QString> labelForImageAtIndex(int) { return std::nullopt; }
    [[nodiscard]] virtual std::optional<QImage> placeholderImageForIndex(int) { return std::nullopt; }
    // False when not implemented.
    virtual bool imageAtIndexDoubleClicked(int) { return false; }
    [[nodiscard]] virtual std::shared_ptr<Layer> noImagesPresentSplashLayer() { return nullptr; }
    virtual bool filesNamesDropped(const QStringList&, ImagesViewer*) { return false; }
    [[nodiscard]] virtual std::optional<QStringList> fileTypesForDragDropOnImagesViewer(ImagesViewer*) { return std::nullopt; }
};
