#pragma once
// What a source of comments (a recorded broadcast, the live bridge, a script) hands the
// viewer: a connection starts, a comment arrives, the program's times move, the connection ends. The viewer delivers
// them to the plug-ins in order (PluginHost) and shows them in its window.

#include <varnhold/HostInterface.h>

#include <memory>
#include <variant>

namespace varnhold {

class PostOutlet;

struct ProgramStarted {
    bool owner = false; // the user broadcasts this program
    NicoLivePlayerstatus::Data program;
    // Where the connection's posts go beyond the transcript (a live connection's); null: nowhere.
    std::shared_ptr<PostOutlet> outlet = nullptr;
};

struct CommentArrived {
    NicoLiveComment::Data comment;
    NicoLiveUser::Data user;
    // Backlog a source sends when it (re)connects: shown, never handed to the plug-ins.
    bool history = false;
};

// The service moved the program's times (an extension moves the end).
struct ProgramScheduled {
    QDateTime startTime;
    QDateTime endTime;
};

struct ProgramEnded { };

using ViewerEvent = std::variant<ProgramStarted, CommentArrived, ProgramScheduled, ProgramEnded>;

} // namespace varnhold
