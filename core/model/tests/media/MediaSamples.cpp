/*
 * Generates small movies and PDF documents, so that the tests need no binary files of their own.
 * The movie writer encodes a moving pattern and a tone frame by frame, passes both through one
 * shared helper into an AVI container and finally drains the encoders. The PDF writer paints each
 * page in one colour, the first unlike the rest. Both report failure through their return value.
 */
#include "MediaTestSupport.h"

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace MediaSamples {

namespace {

// Sends one frame and writes whatever packets the encoder has ready, which may be none or several.
// A null frame tells the encoder that no more input follows, so the loop then drains it to the
// end.
bool encode(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* output, AVStream* stream)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet);
        // EAGAIN means that the encoder wants another frame first, EOF that it is fully drained.
        // Neither is an error.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0) {
            ok = false;
            break;
        }
        // Must happen before writing: the encoder counts in its own time base, while the muxer may
        // have chosen another one for the stream.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, so the same one can be used in
        // the next round.
        if (av_interleaved_write_frame(output, packet) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}

} // namespace

// Width and height should be even, since the colour planes have half the size in both directions.
// Each step runs only while ok holds, and every path after the container is allocated ends in the
// common clean-up.
bool writeMovie(const QString& path, int width, int height, int frames)
{
    const QByteArray name = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, "avi", name.constData()) < 0)
        return false;
    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    AVCodecContext* video = avcodec_alloc_context3(videoCodec);
    AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
    video->width = width;
    video->height = height;
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a frame's index serves as its timestamp. Eight frames last 0.8
    // seconds.
    video->time_base = AVRational{1, 10};
    video->framerate = AVRational{10, 1};
    audio->sample_rate = 22050;
    audio->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&audio->ch_layout, 1);
    audio->time_base = AVRational{1, audio->sample_rate};
    bool ok = avcodec_open2(video, videoCodec, nullptr) >= 0 && avcodec_open2(audio, audioCodec, nullptr) >= 0;
    AVStream* videoStream = ok ? avformat_new_stream(output, nullptr) : nullptr;
    AVStream* audioStream = ok ? avformat_new_stream(output, nullptr) : nullptr;
    // Copied after the encoders are opened, because opening may complete their settings.
    ok = ok && videoStream && audioStream && avcodec_parameters_from_context(videoStream->codecpar, video) >= 0
        && avcodec_parameters_from_context(audioStream->codecpar, audio) >= 0;
    if (ok) {
        videoStream->time_base = video->time_base;
        audioStream->time_base = audio->time_base;
        // The header has to be written before any packet.
        ok = avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(output, nullptr) >= 0;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = video->pix_fmt;
    frame->width = width;
    frame->height = height;
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    // 22050 / 10 gives 2205 samples, the sound of exactly one video frame.
    const int samplesPerFrame = audio->sample_rate / 10;
    AVFrame* sound = av_frame_alloc();
    sound->format = audio->sample_fmt;
    sound->sample_rate = audio->sample_rate;
    sound->nb_samples = samplesPerFrame;
    av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
    ok = ok && av_frame_get_buffer(sound, 0) >= 0;
    for (int i = 0; ok && i < frames; ++i) {
        // An encoder may still hold a reference to the buffers of the previous round; this gives
        // the frame a buffer of its own before it is overwritten.
        ok = av_frame_make_writable(frame) >= 0 && av_frame_make_writable(sound) >= 0;
        if (!ok)
            break;
        // Rows are linesize bytes apart, which can be more than the width. The sum wraps at 256: x
        // 159, y 119 and i 7 make 334, stored as 78.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame->data[0][y * frame->linesize[0] + x] = uint8_t(x + y + i * 8);
        for (int y = 0; y < height / 2; ++y) {
            for (int x = 0; x < width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = uint8_t(128 + y + i * 2);
                frame->data[2][y * frame->linesize[2] + x] = uint8_t(64 + x + i * 5);
            }
        }
        frame->pts = i;
        // The sine runs on the sample's index in the whole track, not in this frame, so the tone
        // has no jump between frames.
        auto* samples = reinterpret_cast<int16_t*>(sound->data[0]);
        for (int s = 0; s < samplesPerFrame; ++s)
            samples[s] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i * samplesPerFrame + s) / audio->sample_rate));
        sound->pts = qint64(i) * samplesPerFrame;
        ok = encode(video, frame, output, videoStream) && encode(audio, sound, output, audioStream);
    }
    // Both encoders are drained before the trailer, or the packets they still hold would be lost.
    ok = ok && encode(video, nullptr, output, videoStream) && encode(audio, nullptr, output, audioStream)
        && av_write_trailer(output) >= 0;
    av_frame_free(&frame);
    av_frame_free(&sound);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    // Set only once the file was opened. It is closed before the context that holds it is freed.
    if (output->pb)
        avio_closep(&output->pb);
    avformat_free_context(output);
    return ok;
}

bool writePDF(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    // The painter does not become active if the writer cannot start, for example when the path is
    // not writable.
    if (!painter.isActive())
        return false;
    for (int i = 0; i < pages; ++i) {
        // The writer begins on its first page, so a new one is needed only from the second on.
        if (i > 0)
            writer.newPage();
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), i == 0 ? Qt::red : Qt::blue);
    }
    // Ending the painter finishes the document, so its result decides success.
    return painter.end();
}

} // namespace MediaSamples
