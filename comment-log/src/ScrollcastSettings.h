#pragma once
// The settings keys of the comment log.
// The constant names carry the PrefKey prefix; the key texts they hold are fixed by the
// settings files and scripts that store them, misspellings included.

#include <QString>

namespace varnhold {

// The folder that receives "comment.xml" (a path string, "~" for the home folder); read
// at connection start.
extern const QString PrefKeyScrollcastPath;
// How many of the newest comments "comment.xml" holds; 0 keeps every comment of the
// connection. Read for every comment. The bundle's default is 1000: with every comment
// kept, the rewrite after each comment grows with the log, and a long broadcast writes
// gigabytes; a stored value, 0 included, stands above it.
extern const QString PrefKeyScrollcastMaxComments;

} // namespace varnhold
