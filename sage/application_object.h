// The running Sage's application object, which tells the data path and user
// name of the Sage 50 open in this session (up to Sage 50 v28). It is
// reached through COM by its ProgID, the program's setting
// kApplicationObjectProgIdKey (default kDefaultApplicationObjectProgId), and
// asked late-bound for its "DataPath" and "UserName" properties.
#pragma once

#include <optional>
#include <string_view>

#include "settings/frm_global.h"
#include "settings/registry_store.h"

namespace kitspan {

inline constexpr std::string_view kApplicationObjectProgIdKey = "AppObjectProgId";
inline constexpr std::string_view kDefaultApplicationObjectProgId = "SageApplication.Application";

// What the application object tells; nothing when there is none (always so
// where there is no COM).
std::optional<SageApplicationObjectReply> QuerySageApplicationObject(RegistryStore& registry);

}  // namespace kitspan
