/*
 * Encodes samples from a callback into an ALAC file through FFmpeg. The encoder is opened and
 * described to the stream before the header is written; then frames go in and packets come out
 * until a flush and the trailer complete the file. One flag carries failure through these steps,
 * so later ones are skipped while the cleanup at the end still runs.
 */
#pragma once

// Writes small m4a files for tests: ALAC inside, so that what a reader decodes
// can be compared sample by sample with what went in.

#include <juce_core/juce_core.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <functional>

namespace vq_test
{
/** Writes an m4a file holding ALAC (lossless), so that what the reader decodes
    can be compared sample by sample with what went in. Returns false when this
    machine's libraries cannot write one. */
inline bool writeAlacM4a (const juce::File& file, int channels, int frames, int rate,
                          const std::function<juce::int16 (int, int)>& sample)
{
    const auto path = file.getFullPathName().toStdString();
    AVFormatContext* output = nullptr;

    if (avformat_alloc_output_context2 (&output, nullptr, "ipod", path.c_str()) < 0 || output == nullptr)
        return false;

    const auto* encoder = avcodec_find_encoder (AV_CODEC_ID_ALAC);
    auto* stream = avformat_new_stream (output, nullptr);
    auto* context = encoder != nullptr ? avcodec_alloc_context3 (encoder) : nullptr;
    bool ok = stream != nullptr && context != nullptr;

    if (ok)
    {
        context->sample_fmt = AV_SAMPLE_FMT_S16P;
        context->sample_rate = rate;
        av_channel_layout_default (&context->ch_layout, channels);
        context->time_base = {1, rate};

        // Must be set before the encoder opens: this container keeps codec setup data in its
        // header, not in the packets.
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

        // The parameters are copied only after opening, because opening fills in the frame size
        // and the codec's setup data.
        ok = avcodec_open2 (context, encoder, nullptr) >= 0 &&
             avcodec_parameters_from_context (stream->codecpar, context) >= 0 &&
             avio_open (&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    }

    if (ok)
    {
        stream->time_base = context->time_base;
        ok = avformat_write_header (output, nullptr) >= 0;
    }

    AVPacket* packet = av_packet_alloc();

    auto drain = [&]
    {
        while (avcodec_receive_packet (context, packet) >= 0)
        {
            // Writing the header may change the stream's time base, so packet times are converted
            // from the encoder's.
            av_packet_rescale_ts (packet, context->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame (output, packet);
        }
    };

    // With 10000 frames and a frame size of 4096, the loop sends 4096, 4096 and a last short frame
    // of 1808.
    const int frameSize = ok && context->frame_size > 0 ? context->frame_size : 4096;

    for (int start = 0; ok && start < frames; start += frameSize)
    {
        AVFrame* frame = av_frame_alloc();
        frame->nb_samples = std::min (frameSize, frames - start);
        frame->format = context->sample_fmt;
        av_channel_layout_copy (&frame->ch_layout, &context->ch_layout);
        // The time base is 1/rate, so a timestamp is simply a sample index.
        frame->pts = start;
        ok = av_frame_get_buffer (frame, 0) >= 0;

        for (int c = 0; ok && c < channels; ++c)
            for (int i = 0; i < frame->nb_samples; ++i)
                reinterpret_cast<juce::int16*> (frame->data[c])[i] = sample (c, start + i);

        ok = ok && avcodec_send_frame (context, frame) >= 0;
        av_frame_free (&frame);
        drain();
    }

    if (ok)
    {
        // A null frame tells the encoder that no more input follows, so it hands out the packets
        // it still holds.
        avcodec_send_frame (context, nullptr);
        drain();
        ok = av_write_trailer (output) >= 0;
    }

    av_packet_free (&packet);
    avcodec_free_context (&context);

    if (output->pb != nullptr)
        avio_closep (&output->pb);

    avformat_free_context (output);
    return ok;
}
} // namespace vq_test
