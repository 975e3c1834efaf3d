/*
 * Loads each bundle's shared object on its own with dlopen and finds its exported logo lookup. It
 * then checks that the lookup returns the same size and bytes as the copy of BinaryData linked
 * into the test itself, and closes the library.
 */
#include "shared/BundleLibrary.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

using vantor::test::bundleLibrary;

namespace
{
class BundleResourceTable : public ::testing::TestWithParam<const char*> {};
} // namespace

// Both bundles export the logo's resource table, whether or not their own code
// looks it up yet.
TEST_P (BundleResourceTable, ExportsTheLogoLookup)
{
    const auto library = bundleLibrary (GetParam());
    ASSERT_TRUE (library.existsAsFile()) << library.getFullPathName();

    // RTLD_NOW resolves every reference at load time, so a missing symbol fails here with
    // dlerror's text; RTLD_LOCAL keeps the bundle's symbols from resolving later loads.
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();

    using Lookup = const char* (*) (const char*, int&);
    // dlsym sees only linker-level names, so the C++ function is found by its mangled name and
    // cast to the matching signature.
    const auto lookup = reinterpret_cast<Lookup> (dlsym (handle, "_ZN10BinaryData16getNamedResourceEPKcRi"));
    ASSERT_NE (lookup, nullptr);

    int size = 0;
    const char* data = lookup ("KORVO_LOGO_png", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, BinaryData::KORVO_LOGO_pngSize);
    EXPECT_EQ (juce::MemoryBlock (data, (size_t) size),
               juce::MemoryBlock (BinaryData::KORVO_LOGO_png, (size_t) BinaryData::KORVO_LOGO_pngSize));

    dlclose (handle);
}

INSTANTIATE_TEST_SUITE_P (Bundles, BundleResourceTable,
                          ::testing::Values (VANTOR_AUDIO_BUNDLE, VANTOR_SLICER_BUNDLE));
