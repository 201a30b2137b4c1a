#pragma once

#include "model/NoteContainer.h"

// Records that own media links. The media kinds themselves come with the media classes; what the
// emptiness rules need is here.
class MediaContainer : public NoteContainer
{
public:
    using NoteContainer::NoteContainer;

    bool isEmpty() const override;
    [[nodiscard]] bool hasMedia() const;
};
