#pragma once

class QOpenGLFunctions_2_1;

namespace GLEngineGL {

// The fixed-function entry points of the current context; null without a current context or when
// it offers no compatibility profile.
[[nodiscard]] QOpenGLFunctions_2_1* functions();

} // namespace GLEngineGL
