#pragma once

#include <QtGlobal>

// One level of nested progress: a share `factor` of the overall range, starting at `baseProgress`,
// of which `localProgress` is done.
class ProgressBlock
{
public:
    [[nodiscard]] qint32 steps() const { return m_steps; }
    void setSteps(qint32 steps) { m_steps = steps; }
    [[nodiscard]] float baseProgress() const { return m_baseProgress; }
    void setBaseProgress(float progress) { m_baseProgress = progress; }
    [[nodiscard]] float localProgress() const { return m_localProgress; }
    void setLocalProgress(float progress) { m_localProgress = progress; }
    [[nodiscard]] qint32 stepsDone() const { return m_stepsDone; }
    void setStepsDone(qint32 done) { m_stepsDone = done; }
    [[nodiscard]] float factor() const { return m_factor; }
    void setFactor(float factor) { m_factor = factor; }

    [[nodiscard]] float overallProgress() const { return m_baseProgress + m_factor * m_localProgress; }

private:
    qint32 m_steps = 0;
    float m_baseProgress = 0;
    float m_localProgress = 0;
    qint32 m_stepsDone = 0;
    float m_factor = 1;
};
