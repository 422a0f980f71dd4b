#pragma once
// What `varnhold connect` and the window's Connect to Program… share: the live connection's
// options from the command line's.

#include "Commands.h"
#include "LiveConnection.h"

#include <optional>

namespace varnhold::commands {

// The live connection to options.positional[0] (empty: the program is set later) as
// --service, --service-api, --service-domain, --cookies and --history say; nullopt (and
// said) when one is unusable. `agentOptions` gets the options with the service filled in,
// for the plug-ins' agent.
std::optional<live::LiveOptions> liveOptionsOrFail(const Options &options, Options *agentOptions);

} // namespace varnhold::commands
