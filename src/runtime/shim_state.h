#pragma once

// The client shim's process-wide state, for tests that need to look at it.

namespace KST {
namespace RuntimeShim {

// True while a runtime library is loaded.
bool IsRuntimeLibraryLoaded();

}  // namespace RuntimeShim
}  // namespace KST
