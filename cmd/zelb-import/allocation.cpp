// The launcher's allocation functions. A failed allocation cannot be handed
// back in a program without exceptions: it ends the process with status 1,
// after one line that says memory ran out.
#include <cstddef>
#include <new>

#include "base/own_process.hpp"
#include "diaglog/diaglog.hpp"

void* operator new(std::size_t size) {
    if (void* block = allocateMemory(size == 0 ? 1 : size)) {
        return block;
    }
    logOutOfMemory();
}

void operator delete(void* block) noexcept { releaseMemory(block); }
void operator delete(void* block, std::size_t) noexcept { releaseMemory(block); }
