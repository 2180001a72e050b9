// No COM here, so no running Sage to ask.
#include "sage/application_object.h"

namespace kitspan {

std::optional<SageApplicationObjectReply> QuerySageApplicationObject(RegistryStore&) {
  return std::nullopt;
}

}  // namespace kitspan
