// A host that exports its own JUCE to the plug-ins it loads (it is linked with
// -rdynamic), as some JUCE-based hosts are: drives each bundle named on the
// command line through a host's round and reports what went wrong.

#include "shared/HostRound.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: vantor_exporting_host BUNDLE...\n";
        return 2;
    }

    int failures = 0;

    for (int i = 1; i < argc; ++i)
    {
        try
        {
            vantor::host::HostedPlugin plugin (argv[i]);
            const auto problems = vantor::test::driveThroughARound (plugin, 48000.0, 512);

            for (const auto& problem : problems)
                std::cout << plugin.identity().name << ": " << problem << "\n";

            if (problems.isEmpty())
                std::cout << plugin.identity().name << ": round complete\n";

            failures += problems.size();
        }
        catch (const std::exception& e)
        {
            std::cout << argv[i] << ": " << e.what() << "\n";
            ++failures;
        }
    }

    return failures == 0 ? 0 : 1;
}
