// The moment just before a system call that changes a station file (creates,
// truncates, writes, renames or deletes one).
//
// A test arms the hook to stop the process there with SIGKILL and then checks
// what the next start makes of the files: the same as a kill -9 or a power
// cut at that moment. Unarmed it costs one load and a test.
#pragma once

namespace station {

using FileChangeHook = void (*)();
inline FileChangeHook fileChangeHook = nullptr;

inline void beforeFileChange() {
    if (fileChangeHook) fileChangeHook();
}

}  // namespace station
