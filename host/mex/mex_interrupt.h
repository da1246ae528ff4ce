// The MEX file's interrupt (Ctrl-C), as far as each host allows one.
//
// mex.h has no way to tell that the user pressed Ctrl-C. The hosts have one
// each outside it, looked up when a call starts, never linked, so that the
// MEX file imports only the documented names of mex.h and loads where
// neither is there:
//   Octave  the interrupt state that its signal handler raises, the exported
//           variable octave_interrupt_state of liboctave (above 0: an
//           interrupt is pending); the interrupt is then raised by Octave's
//           own octave_handle_signal, which throws Octave's interrupt as its
//           interpreter does at the next statement.
//   MATLAB  utIsInterruptPending of libut, the check that MATLAB's own
//           functions use, undocumented. MATLAB offers no way to raise the
//           interrupt from a MEX file: the call returns without a result and
//           leaves the pending interrupt to MATLAB.
// Where neither is found the load runs to its end, as before.
#pragma once

#include <csignal>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h: K32EnumProcessModules, which kernel32 exports.
#include <psapi.h>
#else
#include <dlfcn.h>
#endif

#include "vexload/vexload.h"

namespace vexload::mex_interrupt {

inline constexpr char kOctaveInterruptState[] = "octave_interrupt_state";
inline constexpr char kOctaveHandleSignal[] = "octave_handle_signal";
inline constexpr char kMatlabInterruptPending[] = "utIsInterruptPending";

// An exported name of the running host, or null.
#ifdef _WIN32
// Octave's and MATLAB's libraries carry their version in their file names
// on Windows, so every loaded module is asked.
inline void* FindHostSymbol(const char* name) {
  HMODULE modules[1024];
  DWORD bytes = 0;
  if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return nullptr;
  const DWORD count = bytes / sizeof(HMODULE) < 1024 ? bytes / sizeof(HMODULE) : 1024;
  for (DWORD i = 0; i < count; ++i) {
    if (const FARPROC address = GetProcAddress(modules[i], name)) return reinterpret_cast<void*>(address);
  }
  return nullptr;
}
#else
inline void* FindHostSymbol(const char* name) {
  if (void* address = dlsym(RTLD_DEFAULT, name)) return address;
    // MATLAB may load its libraries into a scope of their own: asked through
    // those the MEX file itself depends on.
#ifdef __APPLE__
  const char* const libraries[] = {"libut.dylib", "libmx.dylib", "libmex.dylib"};
#else
  const char* const libraries[] = {"libut.so", "libmx.so", "libmex.so"};
#endif
  for (const char* library : libraries) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* address = dlsym(handle, name);
    dlclose(handle);
    if (address != nullptr) return address;
  }
  return nullptr;
}
#endif

inline bool OctaveInterruptPending(void* state) { return *static_cast<volatile std::sig_atomic_t*>(state) > 0; }

using MatlabInterruptPendingFunction = bool (*)();
inline bool MatlabInterruptPending(void* function) {
  return reinterpret_cast<MatlabInterruptPendingFunction>(function)();
}

inline StopCheck FindInterruptCheck() {
  if (void* state = FindHostSymbol(kOctaveInterruptState)) return StopCheck{OctaveInterruptPending, state};
  if (void* function = FindHostSymbol(kMatlabInterruptPending)) return StopCheck{MatlabInterruptPending, function};
  return StopCheck{};
}

// Octave's interrupt, where Octave's own way of raising it is found; it
// throws through the MEX file into Octave. Elsewhere it returns.
inline void RaiseHostInterrupt() {
  using HandleSignalFunction = void (*)();
  if (void* function = FindHostSymbol(kOctaveHandleSignal)) reinterpret_cast<HandleSignalFunction>(function)();
}

}  // namespace vexload::mex_interrupt
