// One station program per station directory.
//
// hostrun and keeprun work on the same data files and must never run at the
// same time in one directory. Each takes, in a directory with a CONFIG34.DAT, an exclusive flock()
// on
// `.station.lock` there before it changes anything, and writes its pid into
// the file. The system drops the lock when the process ends, however it
// ends, so a killed station leaves no stale lock behind.
//
// The hand-over from one program to the other is an exec in the same
// process: the descriptor is kept open across that exec (its close-on-exec
// flag cleared just before), so the station stays locked while the programs
// change places, and the program that starts finds the lock held under its
// own pid, which exec keeps. Every other child (a shell, the terminal
// program) gets no copy of it, so a program left running by the sysop cannot
// hold the station after the station has ended.
#pragma once

#include <string>

namespace platform {

class StationLock {
  public:
    StationLock() = default;
    ~StationLock();
    StationLock(const StationLock&) = delete;
    StationLock& operator=(const StationLock&) = delete;

    // Takes the lock of `directory`. Returns "" when this process holds it
    // (taken now, or before the exec that started this program), otherwise
    // why not: the directory and the pid of the program that holds it.
    std::string take(const std::string& directory);
    // Lets the next exec keep the lock (true), or not (false, after an exec
    // that failed).
    void keepAcrossExec(bool keep);

  private:
    int fd_ = -1;
};

}  // namespace platform
