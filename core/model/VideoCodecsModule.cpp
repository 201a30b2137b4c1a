// The movie work of the FFmpeg libraries, built as a module that the core loads at the first movie
// (see MediaVideo_Codecs_p.h).
#include "model/MediaVideo_Codecs_p.h"

#include <QFile>
#include <QImage>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

struct FormatInput
{
    AVFormatContext* context = nullptr;
    // While the format is found: a file of zeros sends some demuxers looking for a start code through
    // all of it, gigabytes when the file is sparse.
    bool opening = false;
    std::chrono::steady_clock::time_point openingDeadline;
    ~FormatInput() { avformat_close_input(&context); }
};

// Finding a movie's format reads its first megabytes; more than this, or longer, is no movie.
constexpr int64_t MaximumBytesToOpen = 16 * 1024 * 1024;
constexpr std::chrono::seconds MaximumTimeToOpen{10};

int interruptOpening(void* opaque)
{
    const auto* input = static_cast<const FormatInput*>(opaque);
    if (!input->opening)
        return 0;
    if (std::chrono::steady_clock::now() > input->openingDeadline)
        return 1;
    const AVIOContext* io = input->context ? input->context->pb : nullptr;
    return io && io->bytes_read > MaximumBytesToOpen ? 1 : 0;
}
struct CodecContext
{
    AVCodecContext* context = nullptr;
    ~CodecContext() { avcodec_free_context(&context); }
};
struct Frame
{
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};
struct Packet
{
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};
struct Scaler
{
    SwsContext* context = nullptr;
    ~Scaler() { sws_freeContext(context); }
};
struct Resampler
{
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};
struct Fifo
{
    AVAudioFifo* fifo = nullptr;
    ~Fifo()
    {
        if (fifo)
            av_audio_fifo_free(fifo);
    }
};
struct FormatOutput
{
    AVFormatContext* context = nullptr;
    ~FormatOutput()
    {
        if (context && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};

bool openInput(const QString& path, FormatInput& input)
{
    const QByteArray name = QFile::encodeName(path);
    // Only a regular file: the libraries would wait for ever on a pipe and read a device without end.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    input.context = avformat_alloc_context();
    if (!input.context)
        return false;
    input.context->interrupt_callback.callback = interruptOpening;
    input.context->interrupt_callback.opaque = &input;
    input.opening = true;
    input.openingDeadline = std::chrono::steady_clock::now() + MaximumTimeToOpen;
    // A failed open frees the context and clears the pointer.
    if (avformat_open_input(&input.context, name.constData(), nullptr, nullptr) < 0)
        return false;
    const bool found = avformat_find_stream_info(input.context, nullptr) >= 0;
    input.opening = false; // converting a long movie takes its time
    return found;
}

bool openDecoder(AVStream* stream, CodecContext& decoder)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return false;
    decoder.context = avcodec_alloc_context3(codec);
    if (!decoder.context || avcodec_parameters_to_context(decoder.context, stream->codecpar) < 0)
        return false;
    decoder.context->pkt_timebase = stream->time_base;
    return avcodec_open2(decoder.context, codec, nullptr) >= 0;
}

int videoStreamIndex(AVFormatContext* context)
{
    const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return -1;
    // Cover art is a picture, not a movie.
    if (context->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return -1;
    return index;
}

// The movie's display size with square pixels, rounded to even numbers as H.264 wants them.
QSize displaySize(const AVCodecContext* decoder, AVRational sampleAspect, bool even)
{
    double width = decoder->width;
    if (sampleAspect.num > 0 && sampleAspect.den > 0)
        width = width * sampleAspect.num / sampleAspect.den;
    int w = std::max(2, int(std::lround(width)));
    int h = std::max(2, decoder->height);
    if (even) {
        w -= w % 2;
        h -= h % 2;
    }
    return {w, h};
}

AVRational sampleAspectOf(AVFormatContext* context, AVStream* stream)
{
    return av_guess_sample_aspect_ratio(context, stream, nullptr);
}

const AVCodec* videoEncoder()
{
    if (const AVCodec* codec = avcodec_find_encoder_by_name("libx264"))
        return codec;
    return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

const AVCodec* audioEncoder()
{
    return avcodec_find_encoder(AV_CODEC_ID_AAC);
}

// Sends one frame (or the end, for nullptr) to the encoder and writes what comes out.
bool encodeAndWrite(AVCodecContext* encoder, AVFrame* frame, AVFormatContext* output, AVStream* stream)
{
    if (avcodec_send_frame(encoder, frame) < 0)
        return false;
    Packet packet;
    for (;;) {
        const int result = avcodec_receive_packet(encoder, packet.packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        av_packet_rescale_ts(packet.packet, encoder->time_base, stream->time_base);
        packet.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(output, packet.packet) < 0)
            return false;
    }
}

// One conversion run: decoders of the input, encoders and streams of the output.
class Transcoder
{
public:
    bool run(const QString& inputPath, const QString& outputPath);

private:
    bool openVideo();
    bool openAudio();
    bool handleVideoFrame(AVFrame* frame);
    bool handleAudioFrame(AVFrame* frame);
    bool writeAudioFrames(bool flush);
    bool decodePacket(CodecContext& decoder, AVPacket* packet, bool video);

    FormatInput m_input;
    FormatOutput m_output;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    CodecContext m_videoDecoder;
    CodecContext m_audioDecoder;
    CodecContext m_videoEncoder;
    CodecContext m_audioEncoder;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    Scaler m_scaler;
    Resampler m_resampler;
    Fifo m_fifo;
    Frame m_scaled;
    Frame m_decoded;
    qint64 m_lastVideoPts = -1;
    qint64 m_audioSamplesWritten = 0;
};

bool Transcoder::openVideo()
{
    AVStream* in = m_input.context->streams[m_videoIndex];
    if (!openDecoder(in, m_videoDecoder))
        return false;
    const AVCodec* codec = videoEncoder();
    if (!codec)
        return false;
    m_videoEncoder.context = avcodec_alloc_context3(codec);
    AVCodecContext* enc = m_videoEncoder.context;
    if (!enc)
        return false;
    const QSize size = displaySize(m_videoDecoder.context, sampleAspectOf(m_input.context, in), true);
    enc->width = size.width();
    enc->height = size.height();
    enc->sample_aspect_ratio = AVRational{1, 1};
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    AVRational rate = av_guess_frame_rate(m_input.context, in, nullptr);
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 120)
        rate = AVRational{25, 1};
    enc->framerate = rate;
    enc->time_base = av_inv_q(rate);
    enc->gop_size = 12;
    if (codec->id == AV_CODEC_ID_H264) {
        av_opt_set(enc->priv_data, "preset", "fast", 0);
        av_opt_set(enc->priv_data, "profile", "main", 0);
        av_opt_set(enc->priv_data, "crf", "23", 0);
    } else {
        enc->bit_rate = 2'000'000;
    }
    if (m_output.context->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0)
        return false;
    m_videoStream = avformat_new_stream(m_output.context, nullptr);
    if (!m_videoStream || avcodec_parameters_from_context(m_videoStream->codecpar, enc) < 0)
        return false;
    m_videoStream->time_base = enc->time_base;
    m_videoStream->sample_aspect_ratio = enc->sample_aspect_ratio;

    m_scaled.frame->format = enc->pix_fmt;
    m_scaled.frame->width = enc->width;
    m_scaled.frame->height = enc->height;
    return av_frame_get_buffer(m_scaled.frame, 0) >= 0;
}

bool Transcoder::openAudio()
{
    AVStream* in = m_input.context->streams[m_audioIndex];
    if (!openDecoder(in, m_audioDecoder))
        return false;
    const AVCodec* codec = audioEncoder();
    if (!codec)
        return false;
    m_audioEncoder.context = avcodec_alloc_context3(codec);
    AVCodecContext* enc = m_audioEncoder.context;
    if (!enc)
        return false;
    const AVCodecContext* dec = m_audioDecoder.context;
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    enc->sample_rate = 44100;
    for (int rate : rates)
        if (rate == dec->sample_rate)
            enc->sample_rate = rate;
    const int channels = dec->ch_layout.nb_channels >= 2 ? 2 : 1;
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    enc->bit_rate = 128'000;
    enc->time_base = AVRational{1, enc->sample_rate};
    if (m_output.context->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc, codec, nullptr) < 0)
        return false;
    m_audioStream = avformat_new_stream(m_output.context, nullptr);
    if (!m_audioStream || avcodec_parameters_from_context(m_audioStream->codecpar, enc) < 0)
        return false;
    m_audioStream->time_base = enc->time_base;

    AVChannelLayout inLayout;
    if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || dec->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, dec->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &dec->ch_layout);
    const int result = swr_alloc_set_opts2(&m_resampler.context, &enc->ch_layout, enc->sample_fmt, enc->sample_rate,
                                           &inLayout, dec->sample_fmt, dec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    if (result < 0 || swr_init(m_resampler.context) < 0)
        return false;
    m_fifo.fifo = av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, std::max(1, enc->frame_size));
    return m_fifo.fifo != nullptr;
}

bool Transcoder::handleVideoFrame(AVFrame* frame)
{
    AVCodecContext* enc = m_videoEncoder.context;
    m_scaler.context = sws_getCachedContext(m_scaler.context, frame->width, frame->height, AVPixelFormat(frame->format),
                                            enc->width, enc->height, enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                            nullptr);
    if (!m_scaler.context || av_frame_make_writable(m_scaled.frame) < 0)
        return false;
    sws_scale(m_scaler.context, frame->data, frame->linesize, 0, frame->height, m_scaled.frame->data,
              m_scaled.frame->linesize);
    const AVStream* in = m_input.context->streams[m_videoIndex];
    qint64 pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
        pts = m_lastVideoPts + 1;
    } else {
        const qint64 start = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;
        pts = av_rescale_q(pts - start, in->time_base, enc->time_base);
    }
    // Encoders need rising time stamps; frames of one tick collapse onto the next.
    if (pts <= m_lastVideoPts)
        pts = m_lastVideoPts + 1;
    m_lastVideoPts = pts;
    m_scaled.frame->pts = pts;
    return encodeAndWrite(enc, m_scaled.frame, m_output.context, m_videoStream);
}

bool Transcoder::writeAudioFrames(bool flush)
{
    AVCodecContext* enc = m_audioEncoder.context;
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo.fifo) > 0)) {
        const int count = std::min(frameSize, av_audio_fifo_size(m_fifo.fifo));
        Frame out;
        out.frame->nb_samples = count;
        out.frame->format = enc->sample_fmt;
        out.frame->sample_rate = enc->sample_rate;
        if (av_channel_layout_copy(&out.frame->ch_layout, &enc->ch_layout) < 0 || av_frame_get_buffer(out.frame, 0) < 0)
            return false;
        if (av_audio_fifo_read(m_fifo.fifo, reinterpret_cast<void**>(out.frame->data), count) < count)
            return false;
        out.frame->pts = m_audioSamplesWritten;
        m_audioSamplesWritten += count;
        if (!encodeAndWrite(enc, out.frame, m_output.context, m_audioStream))
            return false;
    }
    return true;
}

bool Transcoder::handleAudioFrame(AVFrame* frame)
{
    AVCodecContext* enc = m_audioEncoder.context;
    const int capacity = swr_get_out_samples(m_resampler.context, frame ? frame->nb_samples : 0);
    if (capacity < 0)
        return false;
    if (capacity > 0) {
        uint8_t** buffer = nullptr;
        if (av_samples_alloc_array_and_samples(&buffer, nullptr, enc->ch_layout.nb_channels, capacity, enc->sample_fmt, 0) < 0)
            return false;
        const int converted = swr_convert(m_resampler.context, buffer, capacity,
                                          frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                          frame ? frame->nb_samples : 0);
        bool ok = converted >= 0;
        if (ok && converted > 0)
            ok = av_audio_fifo_write(m_fifo.fifo, reinterpret_cast<void**>(buffer), converted) >= converted;
        av_freep(&buffer[0]);
        av_freep(&buffer);
        if (!ok)
            return false;
    }
    return writeAudioFrames(frame == nullptr);
}

bool Transcoder::decodePacket(CodecContext& decoder, AVPacket* packet, bool video)
{
    if (avcodec_send_packet(decoder.context, packet) < 0 && packet)
        return true; // a damaged packet is skipped, as players do
    for (;;) {
        const int result = avcodec_receive_frame(decoder.context, m_decoded.frame);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        const bool ok = video ? handleVideoFrame(m_decoded.frame) : handleAudioFrame(m_decoded.frame);
        av_frame_unref(m_decoded.frame);
        if (!ok)
            return false;
    }
}

bool Transcoder::run(const QString& inputPath, const QString& outputPath)
{
    if (!openInput(inputPath, m_input))
        return false;
    m_videoIndex = videoStreamIndex(m_input.context);
    if (m_videoIndex < 0)
        return false;
    m_audioIndex = av_find_best_stream(m_input.context, AVMEDIA_TYPE_AUDIO, -1, m_videoIndex, nullptr, 0);

    const QByteArray outName = QFile::encodeName(outputPath);
    if (avformat_alloc_output_context2(&m_output.context, nullptr, "mp4", outName.constData()) < 0 || !m_output.context)
        return false;
    if (!openVideo())
        return false;
    // A sound track no decoder reads is left out rather than failing the movie.
    if (m_audioIndex >= 0 && !openAudio()) {
        m_audioIndex = -1;
        if (m_audioStream)
            return false;
    }
    if (avio_open(&m_output.context->pb, outName.constData(), AVIO_FLAG_WRITE) < 0)
        return false;
    if (avformat_write_header(m_output.context, nullptr) < 0)
        return false;

    Packet packet;
    while (av_read_frame(m_input.context, packet.packet) >= 0) {
        bool ok = true;
        if (packet.packet->stream_index == m_videoIndex)
            ok = decodePacket(m_videoDecoder, packet.packet, true);
        else if (packet.packet->stream_index == m_audioIndex)
            ok = decodePacket(m_audioDecoder, packet.packet, false);
        av_packet_unref(packet.packet);
        if (!ok)
            return false;
    }
    if (!decodePacket(m_videoDecoder, nullptr, true))
        return false;
    if (m_audioIndex >= 0 && (!decodePacket(m_audioDecoder, nullptr, false) || !handleAudioFrame(nullptr)))
        return false;
    if (m_lastVideoPts < 0)
        return false; // not one picture decoded
    if (!encodeAndWrite(m_videoEncoder.context, nullptr, m_output.context, m_videoStream))
        return false;
    if (m_audioIndex >= 0 && !encodeAndWrite(m_audioEncoder.context, nullptr, m_output.context, m_audioStream))
        return false;
    return av_write_trailer(m_output.context) >= 0;
}

QImage posterImageOf(const QString& path)
{
    FormatInput input;
    CodecContext decoder;
    if (!openInput(path, input))
        return {};
    const int index = videoStreamIndex(input.context);
    if (index < 0 || !openDecoder(input.context->streams[index], decoder))
        return {};
    const QSize size = displaySize(decoder.context, sampleAspectOf(input.context, input.context->streams[index]), false);
    Packet packet;
    Frame frame;
    bool draining = false;
    for (;;) {
        if (!draining) {
            const int read = av_read_frame(input.context, packet.packet);
            if (read < 0) {
                draining = true;
                avcodec_send_packet(decoder.context, nullptr);
            } else if (packet.packet->stream_index != index) {
                av_packet_unref(packet.packet);
                continue;
            } else {
                avcodec_send_packet(decoder.context, packet.packet);
                av_packet_unref(packet.packet);
            }
        }
        const int result = avcodec_receive_frame(decoder.context, frame.frame);
        if (result == AVERROR(EAGAIN) && !draining)
            continue;
        if (result < 0)
            return {};
        QImage image(size, QImage::Format_RGBA8888);
        Scaler scaler;
        scaler.context = sws_getContext(frame.frame->width, frame.frame->height, AVPixelFormat(frame.frame->format),
                                        size.width(), size.height(), AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr);
        if (!scaler.context || image.isNull())
            return {};
        uint8_t* data[4] = {image.bits(), nullptr, nullptr, nullptr};
        int lines[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler.context, frame.frame->data, frame.frame->linesize, 0, frame.frame->height, data, lines);
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

class FFmpegCodecs final : public VideoCodecs
{
public:
    FFmpegCodecs()
    {
        // The libraries report progress on the standard error; only their errors belong in our log.
        av_log_set_level(AV_LOG_ERROR);
    }

    bool probe(const QString& path, bool& hasSampleAspect) const override
    {
        FormatInput input;
        if (!openInput(path, input))
            return false;
        const int index = videoStreamIndex(input.context);
        if (index < 0 || !avcodec_find_decoder(input.context->streams[index]->codecpar->codec_id))
            return false;
        const AVRational aspect = input.context->streams[index]->codecpar->sample_aspect_ratio;
        hasSampleAspect = aspect.num > 0 && aspect.den > 0;
        return true;
    }

    QImage posterImage(const QString& path) const override { return posterImageOf(path); }

    bool writeM4V(const QString& inputPath, const QString& outputPath) const override
    {
        Transcoder transcoder;
        return transcoder.run(inputPath, outputPath);
    }

    QString videoEncoderName() const override
    {
        const AVCodec* codec = videoEncoder();
        return codec ? QString::fromLatin1(codec->name) : QString();
    }

    QString audioEncoderName() const override
    {
        const AVCodec* codec = audioEncoder();
        return codec ? QString::fromLatin1(codec->name) : QString();
    }
};

} // namespace

extern "C" Q_DECL_EXPORT const VideoCodecs* genorraVideoCodecs()
{
    static const FFmpegCodecs codecs;
    return &codecs;
}
