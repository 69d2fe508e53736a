// The launcher's allocation functions. A failed allocation cannot be handed
// back in a program without exceptions: it ends the process with status 1,
// after one line that says memory ran out.
#include <cstdlib>
#include <new>

#include "diaglog/diaglog.hpp"

void* operator new(std::size_t size) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    logOutOfMemory();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
