#pragma once

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace tundrex {

// An allocator that asks for huge pages for blocks of 2 MiB and more. A full position array
// is 8.9 MB: in 4 KiB pages a load takes over two thousand page faults, and a lookup's probes
// miss the address-translation cache on most of their steps; in 2 MiB pages neither happens.
// Where the kernel gives no huge pages the advice is ignored and nothing else changes.
template <typename T> class LargeBlockAllocator {
public:
    using value_type = T;
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    LargeBlockAllocator() = default;
    template <typename U> LargeBlockAllocator(const LargeBlockAllocator<U>&) noexcept {}

    // The bytes that a block for n elements really takes.
    static std::size_t blockBytes(std::size_t n) {
        std::size_t bytes = n * sizeof(T);
        return bytes < kHugePage ? bytes : (bytes + kHugePage - 1) / kHugePage * kHugePage;
    }

    T* allocate(std::size_t n) {
        std::size_t bytes = blockBytes(n);
        if (bytes < kHugePage) return static_cast<T*>(::operator new(bytes));
        void* block = ::operator new (bytes, std::align_val_t{kHugePage});
        ::madvise(block, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (blockBytes(n) < kHugePage)
            ::operator delete(block);
        else
            ::operator delete (block, std::align_val_t{kHugePage});
    }

    // An element made without a value is left uninitialised, as in a plain array: a load
    // sizes the array and fills it with one read, and zeroing it first would cost as much
    // again.
    template <typename U> void construct(U* at) noexcept { ::new (static_cast<void*>(at)) U; }
    template <typename U, typename... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }

    template <typename U> bool operator==(const LargeBlockAllocator<U>&) const noexcept {
        return true;
    }
};

} // namespace tundrex
