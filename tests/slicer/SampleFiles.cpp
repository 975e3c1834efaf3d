/*
 * Builds test fixtures: a temporary directory removed with its contents, and a named pipe whose
 * readers block until the test releases them. It also writes audio files through JUCE, writes raw
 * bytes, builds a hand-made WAV whose header can overstate its data, and makes synthetic buffers.
 * For `HeldSampleFile`, the constructor creates the pipe before starting the holder thread. `hold`
 * serves each reader in turn, and `waitUntilOpened` and `release` coordinate with it under one
 * mutex. The destructor sets `finished`, opens a reader of its own so the holder can leave its
 * blocking open, joins the thread, and only then deletes the pipe.
 */
#include "slicer/SampleFiles.h"

#include <cmath>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::test
{
TempDirectory::TempDirectory()
    // A unique name: tests run in parallel processes, and a name merely free at the
    // time of the check could be taken, and deleted, by another one.
    : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("vantor-samples-" + juce::Uuid().toString()))
{
    directory.createDirectory();
}

TempDirectory::~TempDirectory()
{
    directory.deleteRecursively();
}

HeldSampleFile::HeldSampleFile (const juce::File& file) : pipe (file)
{
    // If the pipe cannot be made, the throw happens before any thread starts, so nothing is left
    // to join.
    if (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600) != 0)
        throw std::runtime_error ("cannot create " + path().toStdString());

    // The thread starts only once the pipe exists, because its first open needs the path. It
    // captures this, so the destructor must join it.
    holder = std::thread ([this] { hold(); });
}

HeldSampleFile::~HeldSampleFile()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // `released` wakes a holder already waiting; `finished` ends its loop after the current
        // pass.
        released = finished = true;
        changed.notify_all();
    }

    // A reader of its own ends the holder's wait for one.
    const int reader = open (pipe.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    // The join comes after the reader is opened, because a holder blocked in its write open
    // returns only once a reader exists.
    holder.join();

    if (reader >= 0)
        close (reader);

    // The pipe is deleted only after the holder can no longer open it.
    pipe.deleteFile();
}

// Serves every reader that opens the pipe: each open here returns once one has
// opened the other end, whose first read then waits for bytes that come only as
// the end of the file, with the release. A reader after the release reads the
// end at once.
void HeldSampleFile::hold()
{
    for (;;)
    {
        // Opening a pipe for writing blocks until some reader opens the other end.
        const int writer = open (pipe.getFullPathName().toRawUTF8(), O_WRONLY);
        std::unique_lock<std::mutex> lock (mutex);

        if (! finished)
        {
            opened = opened || writer >= 0;
            changed.notify_all();
            // The write end stays open but unwritten while waiting, so the reader's read blocks.
            // Closing it after the release gives that reader end of file.
            changed.wait (lock, [this] { return released; });
        }

        if (writer >= 0)
            close (writer);

        // Otherwise the next pass serves the next reader. Since `released` stays set, that reader
        // gets end of file at once.
        if (finished || writer < 0)
            return;
    }
}

bool HeldSampleFile::waitUntilOpened()
{
    std::unique_lock<std::mutex> lock (mutex);
    // Returns the value of `opened` at the deadline, so false means no reader came within 60
    // seconds.
    return changed.wait_for (lock, std::chrono::seconds (60), [this] { return opened; });
}

void HeldSampleFile::release()
{
    const std::lock_guard<std::mutex> lock (mutex);
    released = true;
    changed.notify_all();
}

void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    // JUCE's `FileOutputStream` appends to an existing file, so any old content is removed first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("aif;aiff"))
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        throw std::runtime_error ("cannot open " + file.getFullPathName().toStdString());

    // If no writer is made, the stream is still owned here and freed on the throw.
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate,
                                                                              (unsigned int) audio.getNumChannels(),
                                                                              bitsPerSample, {}, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    stream.release(); // the writer owns it now
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

void writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Not replaceWithData, which deletes the file when there are no bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

    if (bytes.getSize() > 0)
        out.write (bytes.getData(), bytes.getSize());
}

juce::MemoryBlock pcmWav (int numChannels, int sampleRate, juce::uint32 claimedDataBytes, const std::vector<juce::int16>& samples)
{
    juce::MemoryOutputStream out;
    // Two bytes per 16-bit sample and channel: stereo gives 4, so 44100 Hz gives a byte rate of
    // 176400.
    const auto blockAlign = (short) (numChannels * 2);
    out.write ("RIFF", 4);
    // 36 covers "WAVE", the fmt chunk header and its 16-byte body, and the data chunk header. It
    // is computed from the claimed size, not the actual one, so a claim of 1000 gives 1036.
    out.writeInt ((int) (36 + claimedDataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) numChannels);
    out.writeInt (sampleRate);
    out.writeInt (sampleRate * blockAlign);
    out.writeShort (blockAlign);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);

    // JUCE's `writeShort` writes little-endian, as WAV expects.
    for (auto s : samples)
        out.writeShort (s);

    return out.getMemoryBlock();
}

juce::AudioBuffer<float> silence (int numChannels, int numFrames)
{
    juce::AudioBuffer<float> audio (numChannels, numFrames);
    audio.clear();
    return audio;
}

juce::AudioBuffer<float> makeHits (int numChannels, int numFrames, double sampleRate,
                                   const std::vector<int>& starts, const std::vector<float>& gains)
{
    auto audio = silence (numChannels, numFrames);
    // Each burst lasts 80 ms, which is 3840 frames at 48 kHz.
    const int length = (int) (0.08 * sampleRate);
    std::vector<float> burst ((size_t) length);
    juce::Random noise (1234);

    for (int i = 0; i < length; ++i)
        burst[(size_t) i] = 0.8f * (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-(float) i / (float) (0.012 * sampleRate));

    for (size_t h = 0; h < starts.size(); ++h)
    {
        const float gain = h < gains.size() ? gains[h] : 1.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length && starts[h] + i < numFrames; ++i)
                audio.addSample (ch, starts[h] + i, gain * burst[(size_t) i]);
    }

    return audio;
}

juce::AudioBuffer<float> makeDrumPattern (int numFrames, double sampleRate, double bpm)
{
    juce::AudioBuffer<float> audio (2, numFrames);
    audio.clear();
    juce::Random noise (99);
    // At 124 bpm and 48 kHz a sixteenth is about 5806.45 frames.
    const double sixteenth = 60.0 / bpm / 4.0 * sampleRate;
    auto* left = audio.getWritePointer (0);
    auto* right = audio.getWritePointer (1);

    for (int step = 0; step * sixteenth < numFrames; ++step)
    {
        // Played, not programmed: every hit up to 4 ms off the grid.
        const int start = std::max (0, (int) (step * sixteenth + (noise.nextFloat() - 0.5f) * 0.008f * sampleRate));
        // Kicks fall on every fourth step and snares on steps 4, 12, 20 and so on. Hats play on
        // every step, louder on even steps.
        const bool kick = step % 4 == 0;
        const bool snare = step % 8 == 4;
        const float hat = step % 2 == 0 ? 0.25f : 0.12f;
        // Hits last 200 ms, longer than a sixteenth, so neighbouring hits overlap and add.
        const int length = (int) (0.2 * sampleRate);

        for (int i = 0; i < length && start + i < numFrames; ++i)
        {
            const float t = (float) (i / sampleRate);
            float v = hat * (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-t / 0.015f);

            if (kick)
                v += 0.9f * std::sin (2.0f * juce::MathConstants<float>::pi * (50.0f + 90.0f * std::exp (-t / 0.03f)) * t) * std::exp (-t / 0.12f);

            if (snare)
                v += 0.5f * (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-t / 0.06f);

            left[start + i] += v;
            // The right channel is the left scaled by 0.9, so the channels differ only in level.
            right[start + i] += 0.9f * v;
        }
    }

    return audio;
}
} // namespace vantor::test
