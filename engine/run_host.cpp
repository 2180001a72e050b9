#include "engine/run_host.h"

namespace kitspan {

RunInputs ReadRunInputs(RunHost& host, const Clock& clock) {
  return RunInputs{host.NumberBoxText(), host.NumberLabel(), host.UnexplodeTicked(), clock.Today()};
}

}  // namespace kitspan
