// Benchmarks only: the process's resident memory, read from /proc.
#pragma once

#include <unistd.h>

#include <fstream>

namespace kitspan {

inline double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
         (1024.0 * 1024.0);
}

}  // namespace kitspan
