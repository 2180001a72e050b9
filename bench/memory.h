// Benchmarks only: the process's resident memory and its peak, read from
// /proc.
#pragma once

#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kitspan {

inline double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

// Starts a new peak: from now on PeakResidentMegabytes tells the most the
// process held since this call (Linux's clear_refs, value 5). The memory
// freed before it (making a company) is given back first, so that the peak
// above the resident memory at this point is what the measured run added.
inline void ResetPeakResident() {
  malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

// The most resident memory the process held (VmHWM).
inline double PeakResidentMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name) {
    if (name == "VmHWM:") {
      double kilobytes = 0;
      status >> kilobytes;
      return kilobytes / 1024.0;
    }
    std::getline(status, name);
  }
  return 0;
}

}  // namespace kitspan
