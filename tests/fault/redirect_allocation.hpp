// Force-included (-include) into the test-only compile of the launcher's
// allocation functions (allocation.cpp): their malloc becomes the wrapper
// in fault/faults_windows.cpp, which a test can make fail. Test builds only.
#pragma once
// First, as it undefines any malloc macro of the C library.
#include <cstdlib>

extern "C" void* faultMalloc(std::size_t size);
namespace std {
using ::faultMalloc;
}
#define malloc faultMalloc
