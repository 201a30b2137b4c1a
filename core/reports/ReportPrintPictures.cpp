#include "reports/ReportPrintPictures.h"

#include "JpegEncoder.h"

#include <QThreadPool>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace ReportPrintPictures {

namespace {

// The report on screen and the one before it: a PDF is made of what the user looks at.
constexpr std::size_t KeptPictures = 2;

struct Copy
{
    enum class State { Waiting, Making, Done };
    QByteArray png;
    QImage image; // until the JPEG is made
    QByteArray jpeg;
    State state = State::Waiting;
};

struct Copies
{
    std::mutex lock;
    std::condition_variable done;
    std::deque<std::shared_ptr<Copy>> copies; // newest last
};

// Never destroyed: a worker may still finish a copy while the program ends.
Copies& copies()
{
    static auto* shared = new Copies;
    return *shared;
}

// Makes the JPEG of `copy`, which the caller marked Making.
void make(const std::shared_ptr<Copy>& copy)
{
    Copies& all = copies();
    QImage image;
    {
        const std::lock_guard held(all.lock);
        image = std::exchange(copy->image, QImage());
    }
    QByteArray jpeg = jpegForPDF(image);
    image = QImage();
    {
        const std::lock_guard held(all.lock);
        copy->jpeg = std::move(jpeg);
        copy->state = Copy::State::Done;
    }
    all.done.notify_all();
}

} // namespace

QByteArray jpegForPDF(const QImage& image)
{
    return JpegEncoder::encodeOnWhite(image, JPEGQuality);
}

void prepare(const QByteArray& png, const QImage& image)
{
    if (png.isEmpty() || image.isNull() || qsizetype(image.width()) * image.height() < MinimumPixels)
        return;
    Copies& all = copies();
    auto copy = std::make_shared<Copy>();
    copy->png = png;
    copy->image = image;
    {
        const std::lock_guard held(all.lock);
        all.copies.push_back(copy);
        while (all.copies.size() > KeptPictures)
            all.copies.pop_front();
    }
    // The newest waiting copy first: older ones matter less, and whoever asks for one makes it.
    QThreadPool::globalInstance()->start([] {
        Copies& queue = copies();
        std::shared_ptr<Copy> next;
        {
            const std::lock_guard held(queue.lock);
            for (auto it = queue.copies.rbegin(); it != queue.copies.rend() && !next; ++it)
                if ((*it)->state == Copy::State::Waiting)
                    next = *it;
            if (!next)
                return;
            next->state = Copy::State::Making;
        }
        make(next);
    });
}

QByteArray preparedJPEG(const QByteArray& png)
{
    if (png.isEmpty())
        return {};
    Copies& all = copies();
    std::unique_lock held(all.lock);
    std::shared_ptr<Copy> copy;
    for (const auto& candidate : all.copies)
        if (candidate->png == png)
            copy = candidate;
    if (!copy)
        return {};
    if (copy->state == Copy::State::Waiting) {
        copy->state = Copy::State::Making;
        held.unlock();
        make(copy);
        held.lock();
    }
    all.done.wait(held, [&copy] { return copy->state == Copy::State::Done; });
    return copy->jpeg;
}

} // namespace ReportPrintPictures
