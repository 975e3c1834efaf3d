#include "slicer/SampleLoader.h"

#include "slicer/AnalysisWorkers.h"
#include "slicer/TempoEstimator.h"
#include "slicer/TransientDetector.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr juce::int64 maxFrames = 24000000;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 192000.0;
constexpr double maxSeconds = 180.0;
constexpr double sliceRegionSeconds = 32.0;

// The least work worth handing to a worker.
constexpr int minFramesPerBlock = 4096;
constexpr int minPeaksPerRange = 32;

const char* const refusedText = "Lecture refusee (format ou limite : 180 s / 24 M frames / 192 kHz)";

// JUCE's WAV and AIFF readers divide by the frame size and loop in chunks of a
// few kilobytes, so a header with no channels, an odd sample width or thousands
// of channels would crash or hang them; such files are refused up front.
bool hasReadableLayout (const juce::AudioFormatReader& reader)
{
    const auto bits = reader.bitsPerSample;
    return reader.numChannels >= 1 && reader.numChannels <= 256
        && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

bool isWithinLimits (const juce::AudioFormatReader& reader)
{
    const auto frames = reader.lengthInSamples;
    const auto rate = reader.sampleRate;
    return hasReadableLayout (reader)
        && frames >= 2 && frames <= maxFrames
        && rate >= minSampleRate && rate <= maxSampleRate
        && (double) frames / rate <= maxSeconds;
}

void replaceNonFinite (juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        auto* x = audio.getWritePointer (ch);

        // Written as a select so that it vectorises; NaN fails the comparison too.
        for (int s = 0; s < audio.getNumSamples(); ++s)
            x[s] = std::abs (x[s]) <= std::numeric_limits<float>::max() ? x[s] : 0.0f;
    }
}

// Whether a second reader on the same file sees it as the first one does.
bool readsLike (const juce::AudioFormatReader& reader, const juce::AudioFormatReader& other)
{
    return other.getFormatName() == reader.getFormatName()
        && other.sampleRate == reader.sampleRate
        && other.lengthInSamples == reader.lengthInSamples
        && other.numChannels == reader.numChannels
        && other.bitsPerSample == reader.bitsPerSample
        && other.usesFloatingPointData == reader.usesFloatingPointData;
}

// One reader per worker beside the loader's own, or none when any of them
// cannot be had.
std::vector<std::unique_ptr<juce::AudioFormatReader>> readersForWorkers (juce::AudioFormatManager& formats, const juce::File& file,
                                                                        const juce::AudioFormatReader& reader, int numWorkers)
{
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    for (int i = 0; i < numWorkers; ++i)
    {
        readers.emplace_back (formats.createReaderFor (file));

        if (readers.back() == nullptr || ! readsLike (reader, *readers.back()))
            return {};
    }

    return readers;
}

// Decodes all frames of the file into audio's two channels, a mono file's channel
// copied to both, and makes every sample finite. With workers, blocks of frames
// are decoded side by side, each worker through a reader of its own: the readers
// convert every frame on its own, so the samples are those of a single read.
bool decode (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioFormatReader& reader,
             juce::AudioBuffer<float>& audio, AnalysisWorkers& workers)
{
    const int n = audio.getNumSamples();
    std::vector<std::unique_ptr<juce::AudioFormatReader>> readers;

    if (workers.threads() > 1 && n > minFramesPerBlock)
        readers = readersForWorkers (formats, file, reader, workers.threads() - 1);

    auto& decoders = readers.empty() ? AnalysisWorkers::none() : workers;
    // Taken once, here: each block is read through a buffer object of its own that
    // refers to them, so that no two threads touch the same buffer object.
    float* const channels[] = { audio.getWritePointer (0), audio.getWritePointer (1) };
    std::atomic<bool> failed { false };

    decoders.forEachRange (n, minFramesPerBlock, [&] (int first, int last, int slot)
    {
        auto& source = slot == 0 ? reader : *readers[(size_t) slot - 1];
        const int length = last - first;
        juce::AudioBuffer<float> block (channels, 2, first, length);

        if (! source.read (&block, 0, length, first, true, true))
        {
            failed = true;
            return;
        }

        if (source.numChannels == 1)
            block.copyFrom (1, 0, block, 0, 0, length);

        replaceNonFinite (block);
    });

    return ! failed;
}

// The file start plus up to 63 of the strongest transients inside the first
// 32 seconds; on equal strength the earlier transient wins.
void selectSlices (SampleData& sample)
{
    const auto& t = sample.transients;
    const auto& s = sample.strengths;
    const int n = sample.getNumFrames();
    const int regionEnd = (int) std::min ((juce::int64) std::floor (sliceRegionSeconds * sample.sampleRate), (juce::int64) n);

    std::vector<size_t> candidates;

    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] >= 1 && t[i] < regionEnd)
            candidates.push_back (i);

    std::stable_sort (candidates.begin(), candidates.end(), [&s] (size_t a, size_t b) { return s[a] > s[b]; });

    if (candidates.size() > (size_t) SampleData::maxSlices - 1)
        candidates.resize ((size_t) SampleData::maxSlices - 1);

    std::sort (candidates.begin(), candidates.end());

    sample.sliceStarts.fill (0);
    sample.sliceStrengths.fill (0.0f);
    sample.sliceStrengths[0] = s.empty() ? 0.0f : s[0];
    int count = 1;

    for (auto index : candidates)
    {
        sample.sliceStarts[(size_t) count] = t[index];
        sample.sliceStrengths[(size_t) count] = s[index];
        ++count;
    }

    sample.sliceStarts[(size_t) count] = regionEnd;
    sample.sliceCount = count;
}

void buildOverview (SampleData& sample, AnalysisWorkers& workers)
{
    const auto n = (juce::int64) sample.getNumFrames();
    const auto& audio = sample.audio;

    workers.forEachRange (SampleData::numPeaks, minPeaksPerRange, [&] (int first, int last, int)
    {
        for (int j = first; j < last; ++j)
        {
            const auto start = n * j / SampleData::numPeaks;
            const auto end = std::min (std::max (n * (j + 1) / SampleData::numPeaks, start + 1), n);
            const auto length = (int) (end - start);

            if (length > 0)
                sample.peaks[(size_t) j] = std::max (audio.getMagnitude (0, (int) start, length),
                                                     audio.getMagnitude (1, (int) start, length));
        }
    });
}

float toUnit (int position, int numFrames) { return (float) position / (float) numFrames; }
} // namespace

SampleLoader::SampleLoader() : juce::Thread ("Sample import and analysis")
{
    startThread();
}

SampleLoader::~SampleLoader()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    delete pending.exchange (nullptr);
    delete retired.exchange (nullptr);
}

void SampleLoader::request (const juce::String& path)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        requestedPath = path;
        ++requestCounter;
        preview.path = path;
        preview.status = "Chargement / analyse...";
    }

    notify();
}

SampleLoader::Preview SampleLoader::getPreview() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return preview;
}

SampleData* SampleLoader::exchangeOnAudioThread (SampleData* current) noexcept
{
    if (retired.load (std::memory_order_acquire) != nullptr)
        return current;

    auto* next = pending.exchange (nullptr, std::memory_order_acq_rel);

    if (next == nullptr)
        return current;

    retired.store (current, std::memory_order_release);
    return next;
}

void SampleLoader::freeRetired()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

void SampleLoader::run()
{
    std::int64_t handled = 0;

    while (! threadShouldExit())
    {
        freeRetired();

        juce::String path;
        std::int64_t snapshot = 0;

        {
            const std::lock_guard<std::mutex> lock (mutex);

            if (requestCounter != handled)
            {
                path = requestedPath;
                snapshot = requestCounter;
            }
        }

        if (snapshot != 0)
        {
            juce::String error;
            auto result = load (path, error, AnalysisWorkers::threadsForThisMachine());

            {
                const std::lock_guard<std::mutex> lock (mutex);

                if (snapshot == requestCounter && ! threadShouldExit())
                    publish (std::move (result), path, error);
            }

            handled = snapshot;
        }

        wait (20);
    }

    freeRetired();
}

// Called under the loader mutex.
void SampleLoader::publish (std::unique_ptr<SampleData> sample, const juce::String& path, const juce::String& error)
{
    if (sample != nullptr)
    {
        const int n = sample->getNumFrames();
        preview.bpm = sample->bpm;
        preview.tempoConfidence = sample->tempoConfidence;
        preview.tempoSource = sample->tempoSource;
        preview.sampleRate = sample->sampleRate;
        preview.durationSeconds = n / sample->sampleRate;
        preview.strengths = sample->strengths;
        preview.sliceCount = sample->sliceCount;

        for (int i = 0; i <= sample->sliceCount; ++i)
            preview.slicePositions[(size_t) i] = toUnit (sample->sliceStarts[(size_t) i], n);

        preview.peaks = sample->peaks;
        preview.transientPositions.clear();

        for (auto t : sample->transients)
            preview.transientPositions.push_back (toUnit (t, n));

        const auto detected = std::max (0, (int) sample->transients.size() - 2);
        preview.status = (path.isEmpty() ? juce::String ("Aucun sample") : juce::File (path).getFileName())
                       + " | " + juce::String (detected) + " transitoires";
    }
    else
    {
        preview.status = error;
        preview.durationSeconds = 0.0;
        preview.peaks.fill (0.0f);
        preview.transientPositions.clear();
        preview.strengths.clear();
        preview.sliceCount = 0;
        sample = SampleData::makeEmptyPlaceholder();
    }

    delete pending.exchange (sample.release(), std::memory_order_acq_rel);
}

std::unique_ptr<SampleData> SampleLoader::load (const juce::String& path, juce::String& error, int numThreads)
{
    if (path.isEmpty())
        return SampleData::makeEmptyPlaceholder();

    // Only a path from the root is absolute here: JUCE would resolve any other
    // against the host's working directory, and one that begins with "~"
    // against a home folder as well.
    if (! path.startsWithChar ('/'))
    {
        error = "Fichier introuvable : " + path;
        return {};
    }

    const juce::File file (path);

    if (! file.existsAsFile())
    {
        error = "Fichier introuvable : " + path;
        return {};
    }

    if (! (file.hasFileExtension ("wav") || file.hasFileExtension ("aif") || file.hasFileExtension ("aiff")))
    {
        error = "Format attendu : WAV / AIFF";
        return {};
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || ! isWithinLimits (*reader))
    {
        error = refusedText;
        return {};
    }

    const int n = (int) reader->lengthInSamples;
    auto sample = std::make_unique<SampleData>();
    sample->sampleRate = reader->sampleRate;
    sample->path = file.getFullPathName();
    sample->audio.setSize (2, n);
    AnalysisWorkers workers (numThreads);

    if (! decode (formats, file, *reader, sample->audio, workers))
    {
        error = "Erreur de decodage";
        return {};
    }

    if (threadShouldExit())
        return {};

    sample->transients = TransientDetector::analyse (sample->audio, sample->sampleRate, workers);
    sample->strengths = TransientDetector::strengths (sample->audio, sample->sampleRate, sample->transients, workers);
    selectSlices (*sample);

    const auto tempo = TempoEstimator::analyse (*sample);
    sample->bpm = tempo.bpm;
    sample->tempoConfidence = tempo.confidence;
    sample->tempoSource = tempo.source;

    buildOverview (*sample, workers);
    return sample;
}
