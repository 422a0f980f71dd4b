#pragma once
// The settings key of the comment log.

#include <QString>

namespace varnhold {

// The folder that receives "comment.xml" (a path string); read at connection start.
extern const QString PrefKeyScrollcastPath;

} // namespace varnhold
