#pragma once
// The live connection's own transcript events: {"plugin":"Varnhold","event":"status",
// "state":...} per change of the connection and "statistics" with viewers and comments.

#include "LiveConnection.h"

namespace varnhold {
class Transcript;
}

namespace varnhold::live {

void writeStatus(Transcript &transcript, const LiveStatus &status);
void writeStatistics(Transcript &transcript, const Statistics &statistics);

} // namespace varnhold::live
