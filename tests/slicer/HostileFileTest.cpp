/*
 * Builds broken WAV and AIFF files on disk and checks that the sample loader either refuses each
 * one with its single refusal text or returns a well-formed stereo sample. Most cases start from a
 * valid file that JUCE writes (writtenBy). Helpers then cut it short, overwrite one big-endian
 * header field found by searching for a chunk id, or splice in an extra chunk; seeded random bytes
 * supply the garbage inputs. Each case is written to a temporary directory and read back through
 * SampleLoaderTestAccess::load, which returns the sample or null and fills an error string. Two
 * further tests cover a header that claims more frames than the file holds, and a non-ASCII path
 * loaded through request and waitForSample.
 */
#include "slicer/SampleFiles.h"
#include "slicer/SampleLoaderTestAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace vantor::test;

namespace
{
// Every refused case must leave exactly this text in the error string, because the check is an
// equality test. Any change to the loader's message has to be copied here.
const juce::String refusal ("Lecture refusee (format ou limite : 180 s / 24 M frames / 192 kHz)");

// The same seed gives the same bytes on every run, so a failing case can be reproduced. size is
// cast to size_t, so it must not be negative.
juce::MemoryBlock randomBytes (int size, juce::int64 seed)
{
    juce::MemoryBlock bytes ((size_t) size);
    juce::Random random (seed);

    for (int i = 0; i < size; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) random.nextInt (256);

    return bytes;
}

// Writes a 2-channel, 16-bit, 44.1 kHz file of numFrames frames with one hit at frame 100, then
// reads the raw bytes back. The AIFF cases search the result for AIFF chunk ids, so they depend on
// the ".aif" name producing an AIFF file.
juce::MemoryBlock writtenBy (const TempDirectory& dir, const juce::String& name, int numFrames)
{
    const auto file = dir.file (name);
    writeAudioFile (file, makeHits (2, numFrames, 44100.0, { 100 }), 44100.0, 16);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// bytes arrives by value, so the caller's block is untouched. Shrinking with setSize drops the
// tail.
juce::MemoryBlock truncated (juce::MemoryBlock bytes, size_t size)
{
    bytes.setSize (size);
    return bytes;
}

// AIFF integer fields are stored most-significant byte first. The caller must keep offset + 4
// inside the block.
void putBigEndian (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value)
{
    auto* p = static_cast<juce::uint8*> (bytes.getData()) + offset;
    p[0] = (juce::uint8) (value >> 24);
    p[1] = (juce::uint8) (value >> 16);
    p[2] = (juce::uint8) (value >> 8);
    p[3] = (juce::uint8) value;
}

void putShortBigEndian (juce::MemoryBlock& bytes, size_t offset, juce::uint16 value)
{
    auto* p = static_cast<juce::uint8*> (bytes.getData()) + offset;
    p[0] = (juce::uint8) (value >> 8);
    p[1] = (juce::uint8) value;
}

// Scans every byte offset instead of walking chunk headers, and returns the first place the four
// characters appear. If the id is missing, the throw makes the test fail while its cases are being
// built.
size_t chunkOffset (const juce::MemoryBlock& bytes, const char* id)
{
    const auto* data = static_cast<const char*> (bytes.getData());

    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (data + i, id, 4) == 0)
            return i;

    throw std::runtime_error (std::string ("no chunk ") + id);
}

// An AIFF written by JUCE with an extra chunk before its sound data.
juce::MemoryBlock aiffWithChunk (const TempDirectory& dir, const char* id, juce::uint32 size)
{
    // Result layout: the bytes before SSND, then the new 4-byte id and 4-byte big-endian size,
    // then SSND and everything after it. No body is written, so the new chunk's size field alone
    // claims the bytes that follow.
    const auto bytes = writtenBy (dir, "source.aif", 2000);
    const auto at = chunkOffset (bytes, "SSND");
    juce::MemoryBlock result (bytes.getData(), at);
    result.append (id, 4);
    juce::MemoryBlock sizeField (4);
    putBigEndian (sizeField, 0, size);
    result.append (sizeField.getData(), 4);
    result.append (static_cast<const char*> (bytes.getData()) + at, bytes.getSize() - at);
    // FORM's size field at offset 4 counts everything after its own 8-byte id and size. A source
    // of N bytes grows to N + 8, so the field is rewritten to N.
    putBigEndian (result, 4, (juce::uint32) result.getSize() - 8);
    return result;
}

// Overwrites the field fieldOffset bytes past the chunk id, as 16 bits when shortField is set and
// 32 bits otherwise. Offset 4 is any chunk's size. In COMM, offset 8 is the channel count, 10 the
// frame count and 14 the bit depth, which matches the case names.
juce::MemoryBlock brokenAiff (const TempDirectory& dir, const char* chunk, size_t fieldOffset, juce::uint32 value, bool shortField = false)
{
    auto bytes = writtenBy (dir, "source.aif", 2000);
    const auto at = chunkOffset (bytes, chunk) + fieldOffset;

    if (shortField)
        putShortBigEndian (bytes, at, (juce::uint16) value);
    else
        putBigEndian (bytes, at, value);

    return bytes;
}
} // namespace

// Each broken file is refused with the reader's refusal text or, where JUCE's
// reader still makes sense of it, loads as a well-formed sample.
TEST (HostileFiles, AreRefusedOrLoadSafely)
{
    TempDirectory dir;
    const auto wav = writtenBy (dir, "source.wav", 2000);

    // Cutting the WAV to 30 bytes ends inside its header and must be refused. Removing 1001 bytes
    // from the end keeps part of the sound data and must load. The AIFF cases flagged false have
    // damage that JUCE's reader still accepts.
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool refused;
    } cases[] = {
        { "cut-in-header.wav", truncated (wav, 30), true },
        { "cut-in-data.wav", truncated (wav, wav.getSize() - 1001), false },
        { "empty.wav", juce::MemoryBlock(), true },
        { "zero-data.wav", pcmWav (2, 44100, 0, {}), true },
        { "claims-more.wav", pcmWav (2, 44100, 400000, std::vector<juce::int16> (200, 1000)), false },
        { "claims-4-gb.wav", pcmWav (2, 44100, 0xfffffff0u, std::vector<juce::int16> (200, 1000)), true },
        { "no-channels.wav", pcmWav (0, 44100, 400, std::vector<juce::int16> (200, 1000)), true },
        { "many-channels.wav", pcmWav (4000, 44100, 64000, std::vector<juce::int16> (200, 1000)), true },
        { "random.wav", randomBytes (4096, 1), true },
        { "random.aif", randomBytes (4096, 2), true },
        { "random.aiff", randomBytes (100000, 3), true },
        { "riff-then-noise.wav", [] { auto b = randomBytes (4096, 4); std::memcpy (b.getData(), "RIFF\xff\xff\x00\x00WAVE", 12); return b; }(), true },
        { "form-then-noise.aif", [] { auto b = randomBytes (4096, 5); std::memcpy (b.getData(), "FORM\x00\x00\x10\x00" "AIFF", 12); return b; }(), true },
        { "form-size-huge.aif", brokenAiff (dir, "FORM", 4, 0x7fffffffu), false },
        { "form-size-negative.aif", brokenAiff (dir, "FORM", 4, 0x80000000u), true },
        { "comm-size-huge.aif", brokenAiff (dir, "COMM", 4, 0xfffffff0u), true },
        { "comm-no-channels.aif", brokenAiff (dir, "COMM", 8, 0, true), true },
        { "comm-4-bit.aif", brokenAiff (dir, "COMM", 14, 4, true), true },
        { "comm-many-channels.aif", brokenAiff (dir, "COMM", 8, 4000, true), true },
        { "inst-size-huge.aif", aiffWithChunk (dir, "INST", 0xfffffff0u), false },
        { "comm-negative-length.aif", brokenAiff (dir, "COMM", 10, 0xffffff00u), true },
        { "ssnd-size-huge.aif", brokenAiff (dir, "SSND", 4, 0xfffffff0u), false },
        { "ssnd-size-zero.aif", brokenAiff (dir, "SSND", 4, 0), true },
        { "ssnd-offset-huge.aif", brokenAiff (dir, "SSND", 8, 0x7ffffff0u), false },
        { "cut-aiff.aif", truncated (brokenAiff (dir, "SSND", 4, 0xfffffff0u), 60), false },
    };

    // One loader reads every case in turn, so a refusal must not stop it from loading the next
    // file.
    SampleLoader loader;

    for (const auto& c : cases)
    {
        const auto file = dir.file (c.name);
        writeBytes (file, c.bytes);
        juce::String error;
        const auto sample = SampleLoaderTestAccess::load (loader, file.getFullPathName(), error);

        if (c.refused)
        {
            EXPECT_EQ (sample, nullptr) << c.name;
            EXPECT_EQ (error, refusal) << c.name;
            continue;
        }

        ASSERT_NE (sample, nullptr) << c.name;
        EXPECT_EQ (error, "") << c.name;
        // Every case expected to load comes from a stereo source, so two channels are required.
        EXPECT_EQ (sample->audio.getNumChannels(), 2) << c.name;
        // The transient list must end at the sample's own frame count even when the header's
        // length disagrees with the data actually present.
        EXPECT_EQ (sample->transients.back(), sample->getNumFrames()) << c.name;
        EXPECT_GE (sample->sliceCount, 1) << c.name;
        EXPECT_LE (sample->audio.getMagnitude (0, sample->getNumFrames()), 1.0f) << c.name;
    }
}

TEST (HostileFiles, HeaderClaimingMoreDataReadsSilenceBeyondTheFile)
{
    TempDirectory dir;
    const auto file = dir.file ("claims-more.wav");
    // One channel, with a header claiming 20000 data bytes (10000 mono 16-bit frames), but only
    // 100 samples of 16384 present.
    writeBytes (file, pcmWav (1, 44100, 20000, std::vector<juce::int16> (100, 16384)));

    SampleLoader loader;
    juce::String error;
    const auto sample = SampleLoaderTestAccess::load (loader, file.getFullPathName(), error);
    ASSERT_NE (sample, nullptr);

    EXPECT_EQ (sample->getNumFrames(), 10000);
    // 16384 / 32768 = 0.5 for the frames that exist. Frames 100 to 9999 must read as silence on
    // both channels, so a mono file comes back with a second channel.
    EXPECT_EQ (sample->audio.getSample (0, 99), 0.5f);
    EXPECT_EQ (sample->audio.getMagnitude (0, 100, 9900), 0.0f);
    EXPECT_EQ (sample->audio.getMagnitude (1, 100, 9900), 0.0f);
}

TEST (HostileFiles, NonAsciiPathLoadsThroughTheLoader)
{
    TempDirectory dir;
    // The file name contains characters outside ASCII, so the loader has to open the file by its
    // full Unicode path.
    const auto file = dir.file (juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xd0\xb1\xd0\xb8\xd1\x82.wav")));
    writeAudioFile (file, makeHits (2, 44100, 44100.0, { 11025 }), 44100.0);

    SampleLoader loader;
    loader.request (file.getFullPathName());
    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);

    EXPECT_EQ (sample->path, file.getFullPathName());
    EXPECT_EQ (sample->getNumFrames(), 44100);

    // The status text is the file name followed by the number of transients found. makeHits places
    // a single hit at frame 11025.
    EXPECT_EQ (settledPreview (loader).status, file.getFileName() + " | 1 transitoires");
}
