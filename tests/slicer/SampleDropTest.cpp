/*
 * Checks how dropped text becomes a sample file: `SampleDrop::file` accepts only absolute paths
 * and local file URLs that name a .wav, .aif or .aiff file, and gives an empty path for anything
 * else. `SampleDrop::text` takes the first acceptable line of a text and skips lines starting with
 * '#'. Neither checks whether the file exists.
 */
#include "slicer/SampleDrop.h"
#include "slicer/SampleFiles.h"

#include <gtest/gtest.h>

using vantor::test::TempDirectory;

TEST (SampleDrop, OnlyAbsoluteWavAndAiffPathsAndLocalFileUrlsPass)
{
    // Quotes, surrounding whitespace and upper-case extensions are accepted. Percent escapes in
    // file URLs are decoded. A file URL passes with an empty host or "localhost" in any case, but
    // not with any other host. Web URLs are refused.
    const struct
    {
        const char* dropped;
        const char* path; // empty: refused
    } cases[] = {
        { "/Users/me/kick.wav", "/Users/me/kick.wav" },
        { "  \"/Users/me/Kick.WAV\"  \n", "/Users/me/Kick.WAV" },
        { "'/Users/me/loop.aif'", "/Users/me/loop.aif" },
        { "/Users/me/loop.AIFF", "/Users/me/loop.AIFF" },
        { "Kick.wav", "" },
        { "samples/kick.wav", "" },
        { "./kick.wav", "" },
        { "../kick.wav", "" },
        // JUCE itself would read these as absolute, relative to a home folder.
        { "~kick.wav", "" },
        { "~/x.wav", "" },
        { "/Users/me/notes.txt", "" },
        { "/Users/me/kick.wav.txt", "" },
        { "/Users/me/kick", "" },
        { "", "" },
        { "file:///Users/me/kick.wav", "/Users/me/kick.wav" },
        { "file://localhost/Users/me/kick.wav", "/Users/me/kick.wav" },
        { "FILE://LOCALHOST/Users/me/kick.wav", "/Users/me/kick.wav" },
        { "File://LocalHost/Users/me/kick.wav", "/Users/me/kick.wav" },
        { "FILE:///Users/me/kick.wav", "/Users/me/kick.wav" },
        { "  'file:///Users/me/kick.wav'  ", "/Users/me/kick.wav" },
        { "file://studio-pc/Users/me/kick.wav", "" },
        { "file://studio-pc", "" },
        { "file://", "" },
        { "file:///Users/me/notes.txt", "" },
        { "file:///Users/me/my%20kick.wav", "/Users/me/my kick.wav" },
        { "file:///Users/me/n%C3%A9e_%E6%97%A5%E6%9C%AC.wav", "/Users/me/n\xc3\xa9" "e_\xe6\x97\xa5\xe6\x9c\xac.wav" },
        { "/Users/me/n\xc3\xa9" "e_\xe6\x97\xa5\xe6\x9c\xac.wav", "/Users/me/n\xc3\xa9" "e_\xe6\x97\xa5\xe6\x9c\xac.wav" },
        // An escaped NUL cannot hide the real extension.
        { "file:///Users/me/notes.txt%00.wav", "" },
        // A plus sign in a file URL is a plus sign, not a space.
        { "file:///Users/me/a+b.wav", "/Users/me/a+b.wav" },
        { "http://example.com/kick.wav", "" },
        { "https://localhost/kick.wav", "" },
    };

    // Both sides are decoded as UTF-8, so the multibyte names compare as text rather than raw
    // bytes. A refused drop gives a file whose full path name is the empty string.
    for (const auto& c : cases)
        EXPECT_EQ (SampleDrop::file (juce::String::fromUTF8 (c.dropped)).getFullPathName(), juce::String::fromUTF8 (c.path))
            << "dropped: " << c.dropped;
}

// The loader, not the drop, must find out that a file is missing or not a file at all.
TEST (SampleDrop, WhetherTheFileExistsIsLeftToTheLoader)
{
    TempDirectory folder;
    const auto missing = folder.file ("missing.wav");
    const auto folderNamedLikeASample = folder.file ("folder.wav");
    // A directory with a sample's extension, so that only the name decides whether it passes.
    ASSERT_TRUE (folderNamedLikeASample.createDirectory());

    // The returned file equals the one dropped, although nothing exists at that path.
    EXPECT_EQ (SampleDrop::file (missing.getFullPathName()), missing);
    EXPECT_EQ (SampleDrop::file (folderNamedLikeASample.getFullPathName()), folderNamedLikeASample);
}

// Lines are tried in order. Comment lines count even after leading spaces. Unacceptable lines,
// such as relative names, web URLs or other hosts, are passed over.
TEST (SampleDrop, TextGivesItsFirstAcceptableLineSkippingComments)
{
    const struct
    {
        const char* text;
        const char* path;
    } cases[] = {
        { "# dragged from a browser\nkick\n/Users/me/b.wav\n/Users/me/c.wav", "/Users/me/b.wav" },
        { "   # /Users/me/a.wav\n/Users/me/b.wav", "/Users/me/b.wav" },
        { "#/Users/me/a.wav", "" },
        // A text/uri-list as file managers offer it.
        { "file:///Users/me/x%20y.wav\r\nfile:///Users/me/z.wav\r\n", "/Users/me/x y.wav" },
        { "/Users/me/notes.txt\r\n~/x.wav\r\nfile://studio-pc/Users/me/a.wav\r\n/Users/me/loop.aiff", "/Users/me/loop.aiff" },
        { "no sample here\nnor here", "" },
        { "", "" },
        { "\n\n   \n", "" },
    };

    // Every case here is plain ASCII, so the texts convert without UTF-8 decoding.
    for (const auto& c : cases)
        EXPECT_EQ (SampleDrop::text (c.text).getFullPathName(), juce::String (c.path)) << "text: " << c.text;
}
