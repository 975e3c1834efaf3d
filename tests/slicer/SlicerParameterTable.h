/*
 * Builds, independently of the processor, the reference list of parameters that tests compare the
 * slicer against: one row per parameter with its id, display name, default, range, kind, an
 * integer version and a skew. The rows come in the order they are appended: 19 fixed parameters,
 * then 7 for each of 64 slices, then 8 endless-loop parameters, 475 in all. Each call builds a
 * fresh vector, so a test may change its copy freely.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The slicer's 475 host-facing parameters as hosts and saved projects know them,
// written out independently of the processor so that tests compare against it.
namespace vantor::test
{
enum class SlicerParameterKind { real, toggle, choice };

// One expected parameter; initial, low and high are in the parameter's own units, not normalised
// 0..1.
struct SlicerParameterRow
{
    juce::String id;
    juce::String name;
    float initial;
    float low;
    float high;
    SlicerParameterKind kind;
    // Rises from 1 to 7 through the table; rows sharing a number sit together.
    int version;
    float skew;
};

inline std::vector<SlicerParameterRow> slicerParameterTable()
{
    // One-letter aliases keep each row on a single line.
    constexpr auto R = SlicerParameterKind::real;
    constexpr auto T = SlicerParameterKind::toggle;
    constexpr auto C = SlicerParameterKind::choice;

    // The 19 fixed parameters; ids must match exactly, names are compared with their numbering and
    // accents as written here.
    std::vector<SlicerParameterRow> rows {
        { "length", "6 Longueur", 4.0f, 0.25f, 64.0f, R, 1, 0.4f },
        { "resolution", "7 Resolution", 1.0f, 0.0f, 1.0f, R, 1, 1.0f },
        { "envelope", "1 Duree (%)", 100.0f, 0.0f, 100.0f, R, 1, 1.0f },
        { "grain", "Grain Size (ms)", 60.0f, 10.0f, 200.0f, R, 1, 0.5f },
        { "overlap", "Overlap", 4.0f, 1.0f, 8.0f, R, 1, 1.0f },
        { "mode", "Loop Mode", 1.0f, 0.0f, 2.0f, C, 1, 1.0f },
        { "gain", "8 Sortie (dB)", -6.0f, -60.0f, 6.0f, R, 1, 1.0f },
        { "playback", "Playback", 0.0f, 0.0f, 1.0f, C, 1, 1.0f },
        { "attack", "2 Attaque (ms)", 4.0f, 0.0f, 100.0f, R, 2, 0.4f },
        { "decay", "3 Decay (ms)", 80.0f, 1.0f, 600.0f, R, 2, 0.4f },
        { "focus", "4 Focus (%)", 0.0f, 0.0f, 100.0f, R, 2, 1.0f },
        { "bed", "5 Fond (%)", 0.0f, 0.0f, 100.0f, R, 2, 1.0f },
        { "main", "MAIN Envelope (%)", 100.0f, 0.0f, 100.0f, R, 3, 1.0f },
        { "pitchLock", "Pitch fixe", 1.0f, 0.0f, 1.0f, T, 4, 1.0f },
        { "sourceBpm", "BPM du sample (0=Auto)", 0.0f, 0.0f, 400.0f, R, 4, 1.0f },
        { "sourceTempo", "Timing par BPM source", 1.0f, 0.0f, 1.0f, T, 4, 1.0f },
        { "midiMode", "Mode MIDI Slicer", 0.0f, 0.0f, 1.0f, T, 5, 1.0f },
        { "randomDepth", "Random intensite (%)", 30.0f, 0.0f, 100.0f, R, 5, 1.0f },
        { "randomEach", "Random a chaque note", 0.0f, 0.0f, 1.0f, T, 5, 1.0f },
    };

    // 64 slices times 7 rows gives 448 rows, grouped per slice in the order local, main, envelope,
    // attack, decay, focus, bed.
    for (int n = 1; n <= 64; ++n)
    {
        // Plain decimal without padding, so ids read "slice7_main" rather than "slice07_main".
        const juce::String number (n);
        rows.push_back ({ "slice" + number + "_local", "Slice " + number + " Locale", 0.0f, 0.0f, 1.0f, T, 5, 1.0f });
        rows.push_back ({ "slice" + number + "_main", "Slice " + number + " main", 100.0f, 0.0f, 100.0f, R, 5, 1.0f });
        rows.push_back ({ "slice" + number + "_envelope", "Slice " + number + " envelope", 100.0f, 0.0f, 100.0f, R, 5, 1.0f });
        // Per-slice attack and decay take the same default and range as the global attack and
        // decay rows above.
        rows.push_back ({ "slice" + number + "_attack", "Slice " + number + " attack", 4.0f, 0.0f, 100.0f, R, 5, 1.0f });
        rows.push_back ({ "slice" + number + "_decay", "Slice " + number + " decay", 80.0f, 1.0f, 600.0f, R, 5, 1.0f });
        rows.push_back ({ "slice" + number + "_focus", "Slice " + number + " focus", 0.0f, 0.0f, 100.0f, R, 5, 1.0f });
        rows.push_back ({ "slice" + number + "_bed", "Slice " + number + " bed", 0.0f, 0.0f, 100.0f, R, 5, 1.0f });
    }

    // The endless-loop rows come after all slices: 19 + 448 + 8 = 475.
    rows.insert (rows.end(), {
        { "endless", "Endless Loop", 0.0f, 0.0f, 1.0f, T, 6, 1.0f },
        { "loopSize", "Endless taille (%)", 100.0f, 0.0f, 100.0f, R, 6, 1.0f },
        { "loopPoint", "Endless point (%)", 0.0f, 0.0f, 100.0f, R, 6, 1.0f },
        { "loopEnd", "Endless ancrage fin", 0.0f, 0.0f, 1.0f, T, 6, 1.0f },
        { "loopWhole", "Endless sample entier", 0.0f, 0.0f, 1.0f, T, 6, 1.0f },
        { "loopCrossfade", "Endless raccord (ms)", 5.0f, 0.1f, 20.0f, R, 6, 1.0f },
        { "loopInSeconds", "Endless IN (s)", 0.0f, 0.0f, 32.0f, R, 7, 1.0f },
        { "loopOutSeconds", "Endless OUT (s)", 32.0f, 0.002f, 32.0f, R, 7, 1.0f },
    });

    return rows;
}
} // namespace vantor::test
