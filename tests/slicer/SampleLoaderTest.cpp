/*
 * Tests SampleLoader's public side and its lifecycle with its background thread. Requests go to
 * the loader thread, which loads, publishes the result into the pending slot and updates the
 * preview. The audio side takes the pending sample through exchangeOnAudioThread, which parks the
 * sample it replaces in the retired slot for the loader thread to free. Tests pause the thread
 * through SampleLoaderTestAccess to queue requests or set slots by hand. They wait with
 * waitForSample and settledPreview.
 */
#include "slicer/SampleFiles.h"
#include "slicer/SampleLoaderTestAccess.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vantor::test;

namespace
{
// Hits at 0.5, 1.0, 1.5 and 2.0 s in a 3-second stereo file.
juce::File writeFourHits (const TempDirectory& dir, const juce::String& name, double sampleRate = 44100.0)
{
    const auto file = dir.file (name);
    const auto sr = (int) sampleRate;
    // Hit positions in frames: at 48000 Hz they are 24000, 48000, 72000 and 96000 in a
    // 144000-frame file; the rate is cut to an int first.
    writeAudioFile (file, makeHits (2, 3 * sr, sampleRate, { sr / 2, sr, 3 * sr / 2, 2 * sr }), sampleRate);
    return file;
}
} // namespace

// Before any request the preview holds the drop prompt and the default rate, tempo and source, and
// nothing waits for the audio side.
TEST (SampleLoader, StartsWithTheDropPromptAndNothingPending)
{
    SampleLoader loader;
    const auto preview = loader.getPreview();

    EXPECT_EQ (preview.status, "Deposez un WAV / AIFF");
    EXPECT_EQ (preview.path, "");
    EXPECT_EQ (preview.sliceCount, 0);
    EXPECT_DOUBLE_EQ (preview.sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (preview.bpm, 120.0);
    EXPECT_EQ (preview.tempoSource, "A verifier");
    EXPECT_FALSE (loader.hasPendingSample());
}

TEST (SampleLoader, EmptyPathPublishesTheEmptyPlaceholder)
{
    SampleLoader loader;
    // An empty path is not refused: the loader publishes a silent two-frame stereo placeholder
    // with transients 0 and 2 and no slices.
    loader.request ({});
    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);

    EXPECT_EQ (sample->audio.getNumChannels(), 2);
    EXPECT_EQ (sample->getNumFrames(), 2);
    EXPECT_EQ (sample->audio.getMagnitude (0, 2), 0.0f);
    EXPECT_DOUBLE_EQ (sample->sampleRate, 44100.0);
    EXPECT_DOUBLE_EQ (sample->bpm, 120.0);
    EXPECT_EQ (sample->tempoConfidence, 0.0f);
    EXPECT_EQ (sample->tempoSource, "A verifier");
    EXPECT_EQ (sample->transients, (std::vector<int> { 0, 2 }));
    EXPECT_TRUE (sample->strengths.empty());
    EXPECT_EQ (sample->sliceCount, 0);
    EXPECT_EQ (sample->path, "");

    // The preview scales positions by the two frames, so the start is 0 and the end 1, and the
    // duration is 2 / 44100 s.
    const auto preview = settledPreview (loader);
    EXPECT_EQ (preview.status, "Aucun sample | 0 transitoires");
    EXPECT_DOUBLE_EQ (preview.durationSeconds, 2.0 / 44100.0);
    EXPECT_EQ (preview.transientPositions, (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_TRUE (preview.strengths.empty());
    EXPECT_EQ (preview.sliceCount, 0);
    EXPECT_EQ (preview.slicePositions[0], 0.0f);
}

TEST (SampleLoader, LoadedFileFillsThePreview)
{
    TempDirectory dir;
    const auto file = writeFourHits (dir, "hits.wav", 48000.0);
    SampleLoader loader;
    loader.request (file.getFullPathName());
    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);
    const auto preview = settledPreview (loader);

    // Four hits plus the start and end entries make six transients.
    ASSERT_EQ (sample->transients.size(), 6u);
    EXPECT_EQ (preview.status, "hits.wav | 4 transitoires");
    EXPECT_EQ (preview.path, file.getFullPathName());
    EXPECT_DOUBLE_EQ (preview.durationSeconds, 3.0);
    EXPECT_DOUBLE_EQ (preview.sampleRate, 48000.0);
    EXPECT_EQ (preview.sliceCount, sample->sliceCount);
    EXPECT_EQ (preview.strengths, sample->strengths);
    EXPECT_EQ (preview.peaks, sample->peaks);
    ASSERT_EQ (preview.transientPositions.size(), sample->transients.size());
    EXPECT_EQ (preview.transientPositions.front(), 0.0f);
    EXPECT_EQ (preview.transientPositions.back(), 1.0f);
    // Positions are fractions of the file: the hit at 0.5 s lies near 0.5 / 3, and the tolerance
    // 0.01 / 3 is 10 ms of the 3 s file.
    EXPECT_NEAR (preview.transientPositions[1], 0.5f / 3.0f, 0.01f / 3.0f);

    // Every slice boundary, the end entry included, is its start frame over the frame count.
    for (int i = 0; i <= sample->sliceCount; ++i)
        EXPECT_EQ (preview.slicePositions[(size_t) i], (float) sample->sliceStarts[(size_t) i] / (float) sample->getNumFrames());
}

TEST (SampleLoader, PreviewRightAfterARequestKeepsThePreviousAnalysis)
{
    TempDirectory dir;
    const auto file = writeFourHits (dir, "first.wav");
    SampleLoader loader;
    loader.request (file.getFullPathName());
    ASSERT_NE (waitForSample (loader), nullptr);
    const auto before = settledPreview (loader);

    // With the thread stopped the second request is never loaded, so second.wav need not exist.
    SampleLoaderTestAccess::pause (loader);
    loader.request (dir.file ("second.wav").getFullPathName());
    // Straight after the request the preview shows the loading status and the new path but keeps
    // the old peaks, positions, slice count and duration.
    const auto after = loader.getPreview();

    EXPECT_EQ (after.status, loadingStatus);
    EXPECT_EQ (after.path, dir.file ("second.wav").getFullPathName());
    EXPECT_EQ (after.peaks, before.peaks);
    EXPECT_EQ (after.transientPositions, before.transientPositions);
    EXPECT_EQ (after.sliceCount, before.sliceCount);
    EXPECT_DOUBLE_EQ (after.durationSeconds, before.durationSeconds);
}

TEST (SampleLoader, OnlyTheNewestOfQueuedRequestsIsPublished)
{
    TempDirectory dir;
    const auto first = writeFourHits (dir, "first.wav");
    const auto second = writeFourHits (dir, "second.wav");
    SampleLoader loader;
    SampleLoaderTestAccess::pause (loader);
    loader.request (first.getFullPathName());
    loader.request (second.getFullPathName());
    // Each request increments the counter, even one that will be skipped.
    EXPECT_EQ (SampleLoaderTestAccess::requestCounter (loader), 2);
    SampleLoaderTestAccess::resume (loader);

    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);
    // Only the second reaches the audio side; the first is never published.
    EXPECT_EQ (sample->path, second.getFullPathName());
    EXPECT_EQ (settledPreview (loader).status, "second.wav | 4 transitoires");
    EXPECT_FALSE (loader.hasPendingSample());
}

TEST (SampleLoader, RequestDuringALoadDiscardsTheRunningResult)
{
    TempDirectory dir;
    HeldSampleFile held (dir.file ("held.wav"));
    const auto quick = writeFourHits (dir, "quick.wav");

    SampleLoader loader;
    loader.request (held.path());
    // Waiting until the held file is opened puts the loader inside the first load when the second
    // request arrives, not merely with it queued.
    ASSERT_TRUE (held.waitUntilOpened());
    loader.request (quick.getFullPathName());
    held.release();

    // Every sample that reaches the audio side must be the newest one: the
    // placeholder for the refused held file is never published.
    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->path, quick.getFullPathName());
    EXPECT_EQ (settledPreview (loader).status, "quick.wav | 4 transitoires");
}

TEST (SampleLoader, NewerPublicationDisplacesTheWaitingSample)
{
    TempDirectory dir;
    const auto first = writeFourHits (dir, "first.wav");
    const auto second = writeFourHits (dir, "second.wav");
    SampleLoader loader;
    loader.request (first.getFullPathName());

    // waitUntil also returns when its deadline passes, hence the ASSERT after it.
    waitUntil ([&] { return loader.hasPendingSample(); });

    ASSERT_TRUE (loader.hasPendingSample());
    // The second request's sample replaces the one still in the pending slot.
    loader.request (second.getFullPathName());
    ASSERT_EQ (settledPreview (loader).status, "second.wav | 4 transitoires");

    // The first sample never reaches the audio side; the sanitizers see it freed.
    const auto sample = waitForSample (loader);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->path, second.getFullPathName());
    EXPECT_FALSE (loader.hasPendingSample());
}

TEST (SampleLoader, RefusedFileAfterALoadedOneEmptiesTheDisplayButKeepsTheTempo)
{
    TempDirectory dir;
    // The name loop_98 gives the tempo of 98 BPM checked below.
    const auto file = writeFourHits (dir, "loop_98.wav", 48000.0);
    const auto refused = dir.file ("song.mp3");
    refused.replaceWithText ("not audio");

    SampleLoader loader;
    loader.request (file.getFullPathName());
    ASSERT_NE (waitForSample (loader), nullptr);
    const auto loaded = settledPreview (loader);
    ASSERT_DOUBLE_EQ (loaded.bpm, 98.0);

    loader.request (refused.getFullPathName());
    // A refused file still publishes a placeholder: two frames and no slices.
    const auto placeholder = waitForSample (loader);
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (placeholder->sliceCount, 0);
    EXPECT_EQ (placeholder->getNumFrames(), 2);

    // The display fields are emptied and the status carries the refusal text, while rate, tempo
    // and slice positions stay those of the last loaded file.
    const auto preview = settledPreview (loader);
    EXPECT_EQ (preview.status, "Format attendu : WAV / AIFF");
    EXPECT_EQ (preview.path, refused.getFullPathName());
    EXPECT_EQ (preview.durationSeconds, 0.0);
    EXPECT_EQ (preview.peaks, (std::array<float, SampleData::numPeaks> {}));
    EXPECT_TRUE (preview.transientPositions.empty());
    EXPECT_TRUE (preview.strengths.empty());
    EXPECT_EQ (preview.sliceCount, 0);

    EXPECT_DOUBLE_EQ (preview.sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ (preview.bpm, loaded.bpm);
    EXPECT_EQ (preview.tempoConfidence, loaded.tempoConfidence);
    EXPECT_EQ (preview.tempoSource, loaded.tempoSource);
    EXPECT_EQ (preview.slicePositions, loaded.slicePositions);
}

TEST (SampleLoader, AudioThreadExchangeHonoursBothSlots)
{
    // Works on the slots by hand with the thread paused, so only the test touches them.
    SampleLoader loader;
    SampleLoaderTestAccess::pause (loader);
    auto& pending = SampleLoaderTestAccess::pending (loader);
    auto& retired = SampleLoaderTestAccess::retired (loader);
    auto* current = new SampleData();
    auto* waiting = new SampleData();
    auto* dropped = new SampleData();

    // Nothing pending: no swap, and the retired slot stays empty.
    EXPECT_EQ (loader.exchangeOnAudioThread (current), current);
    EXPECT_EQ (retired.load(), nullptr);

    // The previous sample not freed yet: the pending one keeps waiting.
    pending.store (waiting);
    retired.store (dropped);
    EXPECT_TRUE (loader.hasPendingSample());
    // A full retired slot blocks the swap even with a sample pending.
    EXPECT_EQ (loader.exchangeOnAudioThread (current), current);
    EXPECT_EQ (pending.load(), waiting);

    // Once it is freed the swap goes through.
    delete retired.exchange (nullptr);
    EXPECT_EQ (loader.exchangeOnAudioThread (current), waiting);
    // The replaced sample moves into the retired slot and pending is emptied.
    EXPECT_EQ (retired.load(), current);
    EXPECT_EQ (pending.load(), nullptr);
    EXPECT_FALSE (loader.hasPendingSample());

    // The loader thread frees the retired sample at its next pass.
    SampleLoaderTestAccess::resume (loader);
    waitUntil ([&] { return retired.load() == nullptr; });

    EXPECT_EQ (retired.load(), nullptr);
    // The test holds waiting as the audio side would, so it must free it itself.
    delete waiting;
}

TEST (SampleLoader, AudioThreadSideNeitherLocksNorAllocates)
{
    SampleLoader loader;
    SampleLoaderTestAccess::pause (loader);
    auto* waiting = new SampleData();
    SampleLoaderTestAccess::pending (loader).store (waiting);
    SampleData* current = nullptr;
    AllocationCounts counts;

    {
        // Counts allocations and locks only while the audio-side calls run.
        ScopedAllocationCounter counter;
        const bool pendingSeen = loader.hasPendingSample();
        // The first call takes waiting and retires nullptr; the second finds nothing pending and
        // returns waiting again.
        current = loader.exchangeOnAudioThread (current);
        current = loader.exchangeOnAudioThread (current);
        counts = counter.counts();
        EXPECT_TRUE (pendingSeen);
    }

    EXPECT_EQ (current, waiting);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    delete current;
}

TEST (SampleLoader, ExitDuringDecodingReturnsNothingWithoutError)
{
    TempDirectory dir;
    const auto file = writeFourHits (dir, "hits.wav");
    SampleLoader loader;
    SampleLoaderTestAccess::pause (loader);
    SampleLoaderTestAccess::signalExit (loader);

    juce::String error;
    // With exit signalled, load() gives no sample and leaves error empty, so an exit is not
    // reported as a refusal.
    EXPECT_EQ (SampleLoaderTestAccess::load (loader, file.getFullPathName(), error), nullptr);
    EXPECT_EQ (error, "");
}

// The destructor waits for a load under way. The held file's load cannot end
// before its release, which comes only once the destructor has told the thread
// to exit: a destructor that returns has waited for it. Under the sanitizers
// this also shows that whatever reached a slot is freed.
TEST (SampleLoader, DestroyingDuringALoadWaitsForIt)
{
    TempDirectory dir;
    HeldSampleFile held (dir.file ("held.wav"));
    auto loader = std::make_unique<SampleLoader>();
    loader->request (held.path());
    ASSERT_TRUE (held.waitUntilOpened());

    // The loader stays alive while its thread is held in the load.
    const auto* destroyed = loader.get();
    std::atomic<bool> released { false };
    std::thread releaser ([&]
    {
        waitUntil ([&] { return SampleLoaderTestAccess::exitSignalled (*destroyed); });
        released = true;
        held.release();
    });

    loader.reset();
    // Set before the release, so true here means reset() returned only after the held load was let
    // go.
    EXPECT_TRUE (released.load());
    releaser.join();

    // Destroyed with a sample still waiting in the pending slot.
    SampleLoader waiting;
    waiting.request ({});
    // The empty-path placeholder is published but never taken, so it still sits in the pending
    // slot when waiting goes out of scope.
    waitUntil ([&] { return waiting.hasPendingSample(); });

    EXPECT_TRUE (waiting.hasPendingSample());
}
