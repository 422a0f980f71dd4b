#pragma once
// Where the speech command and the system voices are. On Linux both are ours: the
// command built or installed with the viewer, and the voices folder beside it.

#include <QString>

namespace varnhold {

// $VARNHOLD_SAY_COMMAND when set; otherwise the installed command when the kit runs from
// an install tree, else the one in the build tree.
QString speechCommandPath();
// $VARNHOLD_VOICES_FOLDER when set; otherwise chosen like speechCommandPath(). Holds one
// <Name>.SpeechVoice/Contents/Info.plist per voice.
QString systemVoicesFolder();

} // namespace varnhold
