// Each bundle keeps its code to itself: it exports only its VST3 entry points and
// the logo's resource table, so that it runs its own JUCE beside the other
// bundle in one host and beside a host that exports its own JUCE.

#include "shared/BundleLibrary.h"
#include "shared/HostRound.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using vantor::host::HostedPlugin;
using vantor::test::bundleLibrary;

namespace
{
struct DynamicSymbol
{
    juce::String name;   // demangled
    juce::String binding;
};

juce::String demangled (const char* name)
{
    int status = 0;
    const std::unique_ptr<char, decltype (&std::free)> plain (abi::__cxa_demangle (name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain != nullptr ? juce::String (plain.get()) : juce::String (name);
}

juce::String bindingName (unsigned char binding)
{
    switch (binding)
    {
        case STB_GLOBAL:     return "GLOBAL";
        case STB_WEAK:       return "WEAK";
        case STB_GNU_UNIQUE: return "UNIQUE";
        default:             return "binding " + juce::String (binding);
    }
}

// The symbols that a 64-bit ELF object defines in its dynamic symbol table,
// that is everything the dynamic linker can bind another object's references
// to (GNU "unique" symbols included); what nm -D --defined-only lists.
std::vector<DynamicSymbol> definedDynamicSymbols (const juce::File& object)
{
    juce::MemoryBlock image;

    if (! object.loadFileAsData (image) || image.getSize() < sizeof (Elf64_Ehdr))
    {
        ADD_FAILURE() << "cannot read " << object.getFullPathName();
        return {};
    }

    const auto* bytes = static_cast<const char*> (image.getData());
    const auto size = image.getSize();
    auto fits = [size] (size_t offset, size_t length) { return offset <= size && length <= size - offset; };

    Elf64_Ehdr header;
    std::memcpy (&header, bytes, sizeof (header));

    if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
        || ! fits (header.e_shoff, (size_t) header.e_shnum * sizeof (Elf64_Shdr)))
    {
        ADD_FAILURE() << object.getFullPathName() << " is not a 64-bit ELF object";
        return {};
    }

    auto section = [&] (size_t index)
    {
        Elf64_Shdr s;
        std::memcpy (&s, bytes + header.e_shoff + index * sizeof (Elf64_Shdr), sizeof (s));
        return s;
    };

    std::vector<DynamicSymbol> symbols;

    for (size_t i = 0; i < header.e_shnum; ++i)
    {
        const auto table = section (i);

        if (table.sh_type != SHT_DYNSYM || table.sh_link >= header.e_shnum)
            continue;

        const auto names = section (table.sh_link);

        if (! fits (table.sh_offset, table.sh_size) || ! fits (names.sh_offset, names.sh_size) || names.sh_size == 0)
            break;

        // Entry 0 is the null symbol.
        for (size_t offset = sizeof (Elf64_Sym); offset + sizeof (Elf64_Sym) <= table.sh_size; offset += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol;
            std::memcpy (&symbol, bytes + table.sh_offset + offset, sizeof (symbol));
            const auto binding = ELF64_ST_BIND (symbol.st_info);

            if (symbol.st_shndx == SHN_UNDEF || binding == STB_LOCAL || symbol.st_name >= names.sh_size)
                continue;

            const auto* name = bytes + names.sh_offset + symbol.st_name;
            const std::string mangled (name, strnlen (name, names.sh_size - symbol.st_name));
            symbols.push_back ({ demangled (mangled.c_str()), bindingName (binding) });
        }
    }

    return symbols;
}

bool mayBeExported (const juce::String& name)
{
    return name == "GetPluginFactory" || name == "ModuleEntry" || name == "ModuleExit" || name.startsWith ("BinaryData::");
}

const char* const bundles[] = { VANTOR_AUDIO_BUNDLE, VANTOR_SLICER_BUNDLE };

std::string bundleLabel (const testing::TestParamInfo<const char*>& info)
{
    return juce::File (info.param).getFileNameWithoutExtension().removeCharacters (" ").toStdString();
}

class BundleExports : public testing::TestWithParam<const char*> {};
} // namespace

TEST_P (BundleExports, OnlyTheEntryPointsAndTheResourceTable)
{
    const auto symbols = definedDynamicSymbols (bundleLibrary (GetParam()));
    juce::StringArray names, unexpected;
    int unique = 0;

    for (const auto& symbol : symbols)
    {
        names.add (symbol.name);

        if (! mayBeExported (symbol.name))
        {
            unexpected.add (symbol.binding + " " + symbol.name);
            unique += symbol.binding == "UNIQUE" ? 1 : 0;
        }
    }

    for (const auto* entryPoint : { "GetPluginFactory", "ModuleEntry", "ModuleExit", "BinaryData::getNamedResource(char const*, int&)" })
        EXPECT_TRUE (names.contains (entryPoint)) << entryPoint;

    EXPECT_EQ (unexpected.size(), 0)
        << "beyond the entry points and the resource table, " << unique << " of them UNIQUE; the first:\n"
        << unexpected.joinIntoString ("\n", 0, 12);
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleExports, testing::ValuesIn (bundles), bundleLabel);

//==============================================================================
namespace
{
void expectAWholeRound (HostedPlugin& plugin)
{
    const auto problems = vantor::test::driveThroughARound (plugin, 48000.0, 512);
    EXPECT_TRUE (problems.isEmpty()) << plugin.identity().name << ":\n" << problems.joinIntoString ("\n");
}

struct LoadOrder
{
    const char* label;
    const char* first;
    const char* second;
};

class BothBundlesInOneHost : public testing::TestWithParam<LoadOrder> {};
} // namespace

// A project with both plug-ins: the first is inserted and used, then the second
// is inserted and used while the first lives, then the first is used again.
TEST_P (BothBundlesInOneHost, EachRunsItsWholeRoundWhileTheOtherLives)
{
    HostedPlugin first (GetParam().first);
    expectAWholeRound (first);

    HostedPlugin second (GetParam().second);
    expectAWholeRound (second);
    expectAWholeRound (first);
}

INSTANTIATE_TEST_SUITE_P (Orders, BothBundlesInOneHost,
    testing::Values (LoadOrder { "EffectFirst", VANTOR_AUDIO_BUNDLE, VANTOR_SLICER_BUNDLE },
                     LoadOrder { "SlicerFirst", VANTOR_SLICER_BUNDLE, VANTOR_AUDIO_BUNDLE }),
    [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
namespace
{
// Far beyond the second or two a round takes, even on a loaded machine.
constexpr int exportingHostDeadlineMs = 60000;

class ExportingHost : public testing::TestWithParam<const char*> {};
} // namespace

// The premise of the next test: the host offers its own JUCE to every object it loads.
TEST (ExportingHost, ExportsItsOwnJuce)
{
    juce::StringArray names;

    for (const auto& symbol : definedDynamicSymbols (juce::File (VANTOR_EXPORTING_HOST)))
        names.add (symbol.name);

    EXPECT_TRUE (names.contains ("juce::MessageManager::getInstance()"));
    EXPECT_TRUE (names.contains ("juce::String::String(char const*)"));
}

// The bundle keeps running its own JUCE: bound to the host's, creating the
// plug-in would wait for ever on a message-manager lock.
TEST_P (ExportingHost, DrivesTheBundleThroughItsRoundInTime)
{
    juce::ChildProcess host;
    ASSERT_TRUE (host.start (juce::StringArray { VANTOR_EXPORTING_HOST, GetParam() }));

    const bool finished = host.waitForProcessToFinish (exportingHostDeadlineMs);

    if (! finished)
        host.kill();

    const auto output = host.readAllProcessOutput();
    ASSERT_TRUE (finished) << "no end within " << exportingHostDeadlineMs / 1000 << " s; the host wrote:\n" << output;
    EXPECT_EQ (host.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("round complete")) << output;
}

INSTANTIATE_TEST_SUITE_P (Bundles, ExportingHost, testing::ValuesIn (bundles), bundleLabel);
