#pragma once

#include <sched.h>

namespace vantor::test
{
// The first `count` of the allowed cores, lowest numbers first.
inline cpu_set_t firstCores (const cpu_set_t& allowed, int count)
{
    cpu_set_t some;
    CPU_ZERO (&some);

    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
    {
        if (CPU_ISSET (cpu, &allowed))
        {
            CPU_SET (cpu, &some);
            ++taken;
        }
    }

    return some;
}
} // namespace vantor::test
