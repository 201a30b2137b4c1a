#pragma once

#include <QString>

#include <memory>

// A timing curve: a cubic Bézier from (0, 0) to (1, 1) with two control points, mapping the
// fraction of an animation's duration that has passed to the fraction of its change.
class MediaTimingFunction
{
public:
    MediaTimingFunction(float c1x, float c1y, float c2x, float c2y);

    // "linear", "easeIn", "easeOut", "easeInEaseOut" or "default"; an unknown name gives linear.
    static std::shared_ptr<MediaTimingFunction> functionWithName(const QString& name);
    static std::shared_ptr<MediaTimingFunction> functionWithControlPoints(float c1x, float c1y, float c2x,
                                                                          float c2y);

    // The curve's value at `fraction` (clamped to 0..1).
    [[nodiscard]] double valueAt(double fraction) const;

    float c1x() const { return m_c1x; }
    float c1y() const { return m_c1y; }
    float c2x() const { return m_c2x; }
    float c2y() const { return m_c2y; }

private:
    float m_c1x, m_c1y, m_c2x, m_c2y;
};
