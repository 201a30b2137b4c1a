#include "website/WebSiteGeneration.h"

#include "website/WebSiteGeneration_p.h"

#include "model/ProgressWindowProtocol.h"

void WebSiteGeneration::pushProgressBlock(qint32 steps)
{
    ProgressBlock block;
    block.setSteps(steps);
    if (!m_progressBlocks.empty()) {
        const ProgressBlock& parent = m_progressBlocks.back();
        block.setBaseProgress(parent.overallProgress());
        // A block of no steps gives its children no share rather than dividing by zero.
        block.setFactor(parent.steps() > 0 ? float(double(parent.factor()) * (1.0 / double(parent.steps()))) : 0.0f);
    }
    m_progressBlocks.push_back(block);
}

void WebSiteGeneration::pushProgressBlock()
{
    pushProgressBlock(1'000'000);
}

void WebSiteGeneration::popProgressBlock()
{
    if (!m_progressBlocks.empty())
        m_progressBlocks.pop_back();
}

void WebSiteGeneration::progressStep()
{
    if (m_progressBlocks.empty()) {
        log(QStringLiteral("missing block to step"));
        return;
    }
    ProgressBlock& block = m_progressBlocks.back();
    block.setStepsDone(block.stepsDone() + 1);
    if (block.stepsDone() > block.steps()) {
        log(QStringLiteral("too much steps"));
        block.setStepsDone(block.steps());
    }
    block.setLocalProgress(block.steps() > 0 ? float(block.stepsDone()) / float(block.steps()) : 0.0f);
    updateProgress();
}

void WebSiteGeneration::setBlockProgress(float progress)
{
    if (m_progressBlocks.empty()) {
        log(QStringLiteral("missing block to step"));
        return;
    }
    m_progressBlocks.back().setLocalProgress(progress);
    updateProgress();
}

float WebSiteGeneration::overallProgress() const
{
    return m_progressBlocks.empty() ? 0.0f : m_progressBlocks.back().overallProgress();
}

void WebSiteGeneration::updateProgress()
{
    if (ProgressWindowProtocol* display = progress())
        display->setProgress(overallProgress() * 100.0f);
}
