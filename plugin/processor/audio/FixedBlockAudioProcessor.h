#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstring>

/** Cuts whatever blocks the host delivers into fixed blocks of 32 samples, so
    that everything rendered below it sees one block length. Input reaches the
    fixed blocks 32 samples late (the reported latency); output leaves without
    added delay: a fixed block is rendered as soon as its first sample is due
    and the part of it that does not fit into the host block waits in the carry
    for the next call.

    Nothing allocates after prepare: the ring holds 32 samples plus the largest
    host block, and process must never be given a longer block. */
template <typename Sample>
class FixedBlockAudioProcessor
{
public:
    static constexpr int fixedBlockSize = 32;

    /** Sizes every buffer for host blocks of up to maxHostBlock samples and
        fills the ring's first fixed block with silence. Not on the audio thread. */
    void prepareFixedBlocks (int numChannels, int maxHostBlock, int midiEventsPerBlock = 2048)
    {
        numChannels = juce::jmax (1, numChannels);
        maxHostBlock = juce::jmax (0, maxHostBlock);

        inputRing.setSize (numChannels, fixedBlockSize + maxHostBlock, false, true, false);
        inputRing.clear();
        readPosition = 0;
        fillCount = 0;

        blockBuffer.setSize (numChannels, fixedBlockSize, false, true, false);
        blockBuffer.clear();

        carryStorage.setSize (numChannels, fixedBlockSize, false, true, false);
        carryStorage.clear();
        carryStart = 0;
        carryLength = 0;

        // Each event costs a few bytes of header besides its data.
        blockMidi.ensureSize ((size_t)midiEventsPerBlock * 16);
        outputMidi.ensureSize ((size_t)midiEventsPerBlock * 16);
        blockMidi.clear();
        outputMidi.clear();

        writeToRing (nullptr, numChannels, fixedBlockSize);
    }

    /** Longest host block that process takes; 0 before the first prepare. */
    int getMaxHostBlock() const noexcept { return inputRing.getNumSamples() - fixedBlockSize; }

    /** Samples rendered ahead and not yet handed out (0 to 31). */
    int getCarriedSamples() const noexcept { return carryLength; }

    /** Renders io in place through processFixedBlock; on return midi holds
        what the fixed blocks left in their MIDI, with host offsets. */
    void process (juce::AudioBuffer<Sample>& io, juce::MidiBuffer& midi)
    {
        const int n = io.getNumSamples();
        const int ringLength = inputRing.getNumSamples();

        if (ringLength == 0 || n > getMaxHostBlock())
        {
            jassertfalse;
            return;
        }

        const int channels = juce::jmin (io.getNumChannels(), inputRing.getNumChannels());
        writeToRing (io.getArrayOfReadPointers(), channels, n);

        const int carriedAtEntry = carryLength;
        int pos = 0;

        while (pos < n)
        {
            if (pos < carriedAtEntry)
            {
                // These events fall into audio rendered last time: the earliest they
                // can sound is the first sample of the next fixed block.
                for (const auto metadata : midi)
                    if (metadata.samplePosition < carriedAtEntry)
                        blockMidi.addEvent (metadata.data, metadata.numBytes, 0);

                const int used = juce::jmin (n, carriedAtEntry);

                for (int c = 0; c < io.getNumChannels(); ++c)
                {
                    if (c < carryStorage.getNumChannels())
                        io.copyFrom (c, 0, carryStorage, c, carryStart, used);
                    else
                        io.clear (c, 0, used);
                }

                carryStart += used;
                carryLength -= used;
                pos += used;
                continue;
            }

            for (const auto metadata : midi)
                if (metadata.samplePosition >= pos && metadata.samplePosition < pos + fixedBlockSize)
                    blockMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition - pos);

            readFromRing ((readPosition + pos) % ringLength);
            fixedBlockOffset = pos;
            processFixedBlock (blockBuffer, blockMidi);

            for (const auto metadata : blockMidi)
                outputMidi.addEvent (metadata.data, metadata.numBytes, metadata.samplePosition + pos);

            blockMidi.clear();

            const int fits = juce::jmin (fixedBlockSize, n - pos);

            for (int c = 0; c < io.getNumChannels(); ++c)
            {
                if (c < blockBuffer.getNumChannels())
                    io.copyFrom (c, pos, blockBuffer, c, 0, fits);
                else
                    io.clear (c, pos, fits);
            }

            if (fits < fixedBlockSize)
            {
                for (int c = 0; c < carryStorage.getNumChannels(); ++c)
                    carryStorage.copyFrom (c, 0, blockBuffer, c, fits, fixedBlockSize - fits);

                carryStart = 0;
                carryLength = fixedBlockSize - fits;
                carryIsSilence = false;
            }

            pos += fixedBlockSize;
        }

        // Carried samples not used by this call move to the front, keeping their order.
        if (carryLength > 0 && carryStart > 0)
        {
            for (int c = 0; c < carryStorage.getNumChannels(); ++c)
                std::memmove (carryStorage.getWritePointer (c), carryStorage.getReadPointer (c) + carryStart,
                              (size_t)carryLength * sizeof (Sample));

            carryStart = 0;
        }

        midi.swapWith (outputMidi);
        outputMidi.clear();

        readPosition = (readPosition + n) % ringLength;
        fillCount -= n;
    }

    /** What process does when every fixed block it would render comes out
        silent and leaves no MIDI, without calling processFixedBlock: io is
        cleared, the carry of a last partial block is silence and the positions
        move on. Only for fixed blocks that never read their input (it is not
        kept in the ring), and only when the carry from before is empty or
        silence of this kind, so that io holds nothing already rendered.
        Returns the number of fixed blocks it stood for, or -1 (nothing done)
        when it cannot stand for process. */
    int processSilently (juce::AudioBuffer<Sample>& io)
    {
        const int n = io.getNumSamples();
        const int ringLength = inputRing.getNumSamples();

        if (ringLength == 0 || n > getMaxHostBlock() || (carryLength != 0 && !carryIsSilence))
            return -1;

        io.clear();

        const int used = juce::jmin (n, carryLength);
        carryLength -= used;
        // The silent carry's storage is all zeros: its rest stands at the front as well.
        carryStart = 0;

        int fixedBlocks = 0;

        if (used < n)
        {
            fixedBlocks = (n - used + fixedBlockSize - 1) / fixedBlockSize;
            const int lastBlock = used + (fixedBlocks - 1) * fixedBlockSize;
            fixedBlockOffset = lastBlock;

            if (const int fits = n - lastBlock; fits < fixedBlockSize)
            {
                carryStorage.clear();
                carryIsSilence = true;
                carryLength = fixedBlockSize - fits;
            }
        }

        readPosition = (readPosition + n) % ringLength;
        return fixedBlocks;
    }

protected:
    FixedBlockAudioProcessor() = default;
    ~FixedBlockAudioProcessor() = default;

    /** One fixed block: block holds fixedBlockSize samples of delayed input, midi
        its events with offsets from the block's first sample. What is left in
        midi goes out with the host block. */
    virtual void processFixedBlock (juce::AudioBuffer<Sample>& block, juce::MidiBuffer& midi)
    {
        juce::ignoreUnused (block, midi);
    }

    /** Inside processFixedBlock: where, in the host block given to process,
        the output of this fixed block begins (the carry comes first, so 0 to
        31 for the first fixed block of a call). With the latency, the block's
        input begins fixedBlockSize samples earlier. */
    int getFixedBlockOffset() const noexcept { return fixedBlockOffset; }

private:
    void writeToRing (const Sample* const* source, int channels, int n)
    {
        const int ringLength = inputRing.getNumSamples();
        int at = (readPosition + fillCount) % ringLength;
        int left = n;

        while (left > 0)
        {
            const int chunk = juce::jmin (left, ringLength - at);

            for (int c = 0; c < inputRing.getNumChannels(); ++c)
            {
                if (source != nullptr && c < channels)
                    inputRing.copyFrom (c, at, source[c] + (n - left), chunk);
                else
                    inputRing.clear (c, at, chunk);
            }

            left -= chunk;
            at = (at + chunk) % ringLength;
        }

        fillCount += n;
    }

    void readFromRing (int start)
    {
        const int ringLength = inputRing.getNumSamples();
        const int first = juce::jmin (fixedBlockSize, ringLength - start);

        for (int c = 0; c < blockBuffer.getNumChannels(); ++c)
        {
            blockBuffer.copyFrom (c, 0, inputRing, c, start, first);

            if (first < fixedBlockSize)
                blockBuffer.copyFrom (c, first, inputRing, c, 0, fixedBlockSize - first);
        }
    }

    juce::AudioBuffer<Sample> inputRing;
    int readPosition = 0;
    int fillCount = 0;
    juce::AudioBuffer<Sample> blockBuffer;
    // The carry lives in a fixed 32-sample buffer; carryStart says where its
    // unused samples begin, so a partial hand-out needs no reallocation.
    juce::AudioBuffer<Sample> carryStorage;
    int carryStart = 0;
    int carryLength = 0;
    // The carry was left by processSilently: zeros, all of its storage.
    bool carryIsSilence = false;
    int fixedBlockOffset = 0;
    juce::MidiBuffer blockMidi;
    juce::MidiBuffer outputMidi;
};
