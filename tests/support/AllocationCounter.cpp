/*
 * Counts heap allocations and mutex locks on one thread while a ScopedAllocationCounter is alive.
 * It replaces every global operator new and delete and, outside AddressSanitizer, also malloc,
 * calloc, realloc and pthread_mutex_lock. Each replacement bumps thread-local counts only while
 * the thread is armed. Memory is taken straight from glibc's internal allocators and freed with
 * free. A second counter on the same thread resets the counts, and its destructor disarms the
 * first as well.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
 // Under AddressSanitizer the C functions are left to the sanitizer, and operator new falls back
 // to std::malloc.
 #define VANTOR_COUNT_C_CALLS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define VANTOR_COUNT_C_CALLS 0
 #endif
#endif
#ifndef VANTOR_COUNT_C_CALLS
 #define VANTOR_COUNT_C_CALLS 1
#endif

#if VANTOR_COUNT_C_CALLS
// glibc's internal entry point, so that operator new does not go through the replaced malloc and
// count one allocation twice.
extern "C" void* __libc_malloc (std::size_t);
 #define VANTOR_RAW_MALLOC __libc_malloc
#else
 #define VANTOR_RAW_MALLOC std::malloc
#endif

namespace
{
// Thread-local, so that allocations made by other threads at the same time never show.
thread_local bool armed = false;
thread_local vantor::test::AllocationCounts counted;

inline void countAllocation() noexcept
{
    if (armed)
        ++counted.allocations;
}

void* allocateOrThrow (std::size_t size)
{
    countAllocation();
    // A request for zero bytes asks for 1, so that new still returns a distinct pointer that is
    // not null.
    if (void* p = VANTOR_RAW_MALLOC (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment: 10 bytes at 64 become 64,
    // and so do 0 bytes.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace vantor::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    // Zeroed before arming, so counts start at 0 each time.
    counted = {};
    armed = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }

AllocationCounts ScopedAllocationCounter::counts() const { return counted; }

bool countsCLevelCalls() { return VANTOR_COUNT_C_CALLS != 0; }
} // namespace vantor::test

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// The nothrow forms count the same way but return null on failure instead of throwing.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return VANTOR_RAW_MALLOC (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countAllocation();
    return VANTOR_RAW_MALLOC (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every new above allocates with malloc or aligned_alloc, so a plain free releases all of them,
// whatever size or alignment is passed.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if VANTOR_COUNT_C_CALLS
 #include <pthread.h>
 #include <dlfcn.h>

extern "C"
{
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

// Each call counts as one, realloc included, even when it shrinks.
void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t n, std::size_t size)
{
    countAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // Looked up once, on the first call: the next definition of pthread_mutex_lock after this one,
    // which does the real locking.
    static const auto realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    // Counted before the lock is taken, whether or not it blocks.
    if (armed)
        ++counted.locks;
    return realLock (mutex);
}
}
#endif
