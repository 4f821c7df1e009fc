/*
 * Decodes MP4-family audio with FFmpeg and hands it to the framework as a reader over samples held
 * in memory. createReaderFor runs decodeAll over the whole source stream at once: FFmpeg pulls
 * bytes through the two stream callbacks, packets go to the decoder, and its frames pass through
 * the resampler into one float vector per channel. The reader then only copies from those vectors,
 * so opening costs the full decoding time and memory, while later reads touch neither FFmpeg nor
 * the stream. The reader takes the stream over only when decoding succeeds.
 */
#include "platform/M4aAudioFormat.h"

// The FFmpeg headers are plain C without linkage guards of their own; outside this block their
// functions would get C++ names and fail to link.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace platform
{
namespace
{
    constexpr int ioBufferSize = 1 << 16;

    // Frames beyond what a 32-bit frame count holds are refused, as for every
    // other format the sampler reads.
    constexpr juce::int64 maxFrames = std::numeric_limits<int>::max() - 8;

    //==============================================================================
    // FFmpeg reads through these from the stream the framework hands over.
    int readFromStream (void* opaque, uint8_t* buffer, int size)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        const auto got = stream->read (buffer, size);
        // FFmpeg expects a positive count or an error code, so both a zero and a negative read end
        // the file here.
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekInStream (void* opaque, int64_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        const auto total = stream->getTotalLength();

        // FFmpeg may add the AVSEEK_FORCE flag to whence, which is masked off so that the cases
        // match. AVSEEK_SIZE moves nothing and only asks for the length.
        switch (whence & ~AVSEEK_FORCE)
        {
        case AVSEEK_SIZE:
            return total >= 0 ? total : -1;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += stream->getPosition();
            break;
        case SEEK_END:
            if (total < 0)
                return -1;
            offset += total;
            break;
        default:
            return -1;
        }

        return stream->setPosition (offset) ? offset : -1;
    }

    struct FormatContextDeleter
    {
        void operator() (AVFormatContext* context) const { avformat_close_input (&context); }
    };

    struct IoContextDeleter
    {
        void operator() (AVIOContext* context) const
        {
            // The buffer is freed through the context, because FFmpeg may have replaced the one
            // given at creation; freeing the context alone would leave it behind.
            if (context != nullptr)
                av_freep (&context->buffer);

            avio_context_free (&context);
        }
    };

    struct CodecContextDeleter
    {
        void operator() (AVCodecContext* context) const { avcodec_free_context (&context); }
    };

    struct ResamplerDeleter
    {
        void operator() (SwrContext* context) const { swr_free (&context); }
    };

    struct PacketDeleter
    {
        void operator() (AVPacket* packet) const { av_packet_free (&packet); }
    };

    struct FrameDeleter
    {
        void operator() (AVFrame* frame) const { av_frame_free (&frame); }
    };

    /** The decoded file: one vector of floats per channel. */
    struct DecodedAudio
    {
        double sampleRate = 0.0;
        std::vector<std::vector<float>> channels;

        // Taken from the first channel, so it holds only while all channels have equal length, as
        // they do between frames in decodeAll.
        juce::int64 length() const { return channels.empty() ? 0 : (juce::int64)channels.front().size(); }
    };

    bool decodeAll (juce::InputStream& stream, DecodedAudio& out)
    {
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));

        if (ioBuffer == nullptr)
            return false;

        // The write flag is 0 and the write callback null: the context only reads. It is declared
        // before the format context so that it is destroyed after it, since the format points to
        // it until closed.
        std::unique_ptr<AVIOContext, IoContextDeleter> io (
            avio_alloc_context (ioBuffer, ioBufferSize, 0, &stream, readFromStream, nullptr, seekInStream));

        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }

        AVFormatContext* rawFormat = avformat_alloc_context();

        if (rawFormat == nullptr)
            return false;

        // With custom IO marked, closing the format leaves pb alone, so only the unique_ptr above
        // frees it.
        rawFormat->pb = io.get();
        rawFormat->flags |= AVFMT_FLAG_CUSTOM_IO;

        // Only the MP4 family: a file named .m4a must not reach every demuxer FFmpeg has.
        const auto* mp4 = av_find_input_format ("mp4");

        if (avformat_open_input (&rawFormat, nullptr, mp4, nullptr) < 0)
            return false; // avformat_open_input frees the context on failure

        std::unique_ptr<AVFormatContext, FormatContextDeleter> format (rawFormat);

        if (avformat_find_stream_info (format.get(), nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        const auto streamIndex = av_find_best_stream (format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);

        if (streamIndex < 0 || codec == nullptr)
            return false;

        std::unique_ptr<AVCodecContext, CodecContextDeleter> decoder (avcodec_alloc_context3 (codec));

        if (decoder == nullptr ||
            avcodec_parameters_to_context (decoder.get(), format->streams[streamIndex]->codecpar) < 0 ||
            avcodec_open2 (decoder.get(), codec, nullptr) < 0)
            return false;

        const auto channelCount = decoder->ch_layout.nb_channels;

        if (channelCount <= 0 || decoder->sample_rate <= 0)
            return false;

        SwrContext* rawResampler = nullptr;

        // Same rate and layout, samples converted to planar floats.
        if (swr_alloc_set_opts2 (&rawResampler, &decoder->ch_layout, AV_SAMPLE_FMT_FLTP, decoder->sample_rate,
                                 &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr) < 0 ||
            rawResampler == nullptr)
            return false;

        std::unique_ptr<SwrContext, ResamplerDeleter> resampler (rawResampler);

        if (swr_init (resampler.get()) < 0)
            return false;

        std::unique_ptr<AVPacket, PacketDeleter> packet (av_packet_alloc());
        std::unique_ptr<AVFrame, FrameDeleter> frame (av_frame_alloc());

        if (packet == nullptr || frame == nullptr)
            return false;

        out.sampleRate = decoder->sample_rate;
        out.channels.assign ((size_t)channelCount, {});
        std::vector<float*> planes ((size_t)channelCount);

        // Empties the decoder into out.channels. True means that it wants more input, has ended or
        // gave an empty frame; false gives up the whole file.
        auto takeFrames = [&]() -> bool
        {
            for (;;)
            {
                const auto received = avcodec_receive_frame (decoder.get(), frame.get());

                if (received == AVERROR (EAGAIN) || received == AVERROR_EOF)
                    return true;

                if (received < 0)
                    return false;

                const auto frames = frame->nb_samples;
                const auto start = out.length();

                // A total past maxFrames or a channel count that changes midway fails the whole
                // file, since planes and resampler are set up for the first layout.
                if (frames <= 0 || start + frames > maxFrames || frame->ch_layout.nb_channels != channelCount)
                {
                    av_frame_unref (frame.get());
                    return frames <= 0;
                }

                for (size_t c = 0; c < planes.size(); ++c)
                {
                    // Growing may move the vector, so the write pointer is taken anew for each
                    // frame: with 2048 samples held and 1024 arriving, the size becomes 3072 and
                    // writing starts at 2048.
                    out.channels[c].resize ((size_t)(start + frames));
                    planes[c] = out.channels[c].data() + start;
                }

                const auto converted = swr_convert (resampler.get(), reinterpret_cast<uint8_t**> (planes.data()),
                                                    frames, const_cast<const uint8_t**> (frame->extended_data), frames);
                av_frame_unref (frame.get());

                if (converted < 0)
                    return false;

                // Cuts off what the conversion did not fill, so that no zeros from the resize stay
                // between frames.
                for (auto& channel : out.channels)
                    channel.resize ((size_t)(start + converted));
            }
        };

        while (av_read_frame (format.get(), packet.get()) >= 0)
        {
            const bool ours = packet->stream_index == streamIndex;
            const auto sent = ours ? avcodec_send_packet (decoder.get(), packet.get()) : 0;
            av_packet_unref (packet.get());

            // A damaged packet is skipped, as players do; the rest still plays.
            if (ours && sent < 0 && sent != AVERROR (EAGAIN))
                continue;

            if (ours && !takeFrames())
                return false;
        }

        // A null packet tells the decoder that input is over, so that it releases the frames it
        // still holds back; without it the end of the file could be lost.
        avcodec_send_packet (decoder.get(), nullptr);
        return takeFrames() && out.length() > 0;
    }

    //==============================================================================
    class M4aReader : public juce::AudioFormatReader
    {
    public:
        M4aReader (juce::InputStream* source, DecodedAudio decodedAudio)
            : juce::AudioFormatReader (source, "M4A file")
            , decoded (std::move (decodedAudio))
        {
            sampleRate = decoded.sampleRate;
            lengthInSamples = decoded.length();
            numChannels = (unsigned int)decoded.channels.size();
            bitsPerSample = 32;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // Zeroes the part of the request past the end and lowers numSamples to what is left:
            // 256 samples asked at 900 of 1000 leave 100 to copy. A start past the end leaves
            // nothing.
            clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                               startSampleInFile, numSamples, lengthInSamples);

            if (numSamples <= 0)
                return true;

            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;

                // The framework passes int pointers for float data too; usesFloatingPointData
                // tells it that these hold floats.
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

                if (c < (int)decoded.channels.size())
                    std::copy_n (decoded.channels[(size_t)c].data() + startSampleInFile, numSamples, dest);
                else
                    std::fill_n (dest, numSamples, 0.0f);
            }

            return true;
        }

    private:
        DecodedAudio decoded;
    };
} // namespace

M4aAudioFormat::M4aAudioFormat()
    : juce::AudioFormat ("M4A file", juce::StringArray{".m4a"})
{
}

M4aAudioFormat::~M4aAudioFormat() = default;

juce::AudioFormatReader* M4aAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                          bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    DecodedAudio decoded;
    bool ok = false;

    // The channel vectors can outgrow memory on a long file; that counts as a failed open, and
    // decodeAll's owners release the FFmpeg objects on the way out.
    try
    {
        ok = decodeAll (*sourceStream, decoded);
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
    }

    if (!ok)
    {
        if (deleteStreamIfOpeningFails)
            delete sourceStream;

        return nullptr;
    }

    return new M4aReader (sourceStream, std::move (decoded));
}
} // namespace platform
