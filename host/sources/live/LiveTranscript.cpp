/*
 * Turns a connection's state and counts into transcript events under the plug-in name Varnhold;
 * neither function keeps anything between calls.
 */
#include "LiveTranscript.h"

#include "Transcript.h"

namespace varnhold::live {

void writeStatus(Transcript &transcript, const LiveStatus &status)
{
    Transcript::Fields fields { { QStringLiteral("state"), LiveStatus::stateName(status.state) } };
    // The extra field goes with the state: attempt while reconnecting, reason once ended, even if
    // that is empty; the other states carry `state` alone.
    if (status.state == LiveStatus::Reconnecting)
        fields.emplace_back(QStringLiteral("attempt"), status.attempt);
    if (status.state == LiveStatus::Ended)
        fields.emplace_back(QStringLiteral("reason"), status.reason);
    transcript.event(QStringLiteral("Varnhold"), QStringLiteral("status"), fields);
}

void writeStatistics(Transcript &transcript, const Statistics &statistics)
{
    transcript.event(QStringLiteral("Varnhold"), QStringLiteral("statistics"),
                     { { QStringLiteral("viewers"), double(statistics.viewers) },
                       { QStringLiteral("comments"), double(statistics.comments) } });
}

} // namespace varnhold::live
