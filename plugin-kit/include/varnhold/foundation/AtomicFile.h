#pragma once
// Whole-file writes that either replace the file in one step or leave the old one.
//
// The bytes go into a temporary file ".<name>.varnhold-XXXXXX" beside the target, which
// is then renamed over it, so a reader sees the old file or the new one, never a part.
// A symbolic link (or anything else that is not a regular file) at the target is refused:
// the write never reaches a file the link points to, nor creates one where a dangling
// link points. Links in the folder's own path are the user's choice and are followed.
//
// The first write of a target in a process removes the temporary files of that target
// that earlier writers left behind when they were killed: files of our name pattern,
// owned by this user, that no live writer holds (a writer holds an flock on its
// temporary file until it has renamed it).
//
// Threads: any; writes of different targets may run at the same time.

#include <QByteArray>
#include <QString>
#include <functional>

namespace varnhold {

struct AtomicWriteOptions {
    // Wait until the file and its folder entry are on the disk before returning. Without
    // it a reader still never sees a partial file, but a power cut may lose the newest
    // version; syncFile() makes it durable later.
    bool sync = true;
    // Create the folder (and its parents) when it is missing.
    bool createFolder = true;
    // Refuse a folder that another user can write (world- or group-writable, or owned by
    // someone else than this user or root), unless it is sticky and the file, when it
    // exists, is ours: another user could swap the file there.
    bool refuseSharedFolder = false;
};

struct AtomicWriteResult {
    bool ok = false;
    // Why it failed: the system's reason ("No space left on device") or the refusal
    // ("comment.xml is a symbolic link"). Empty on success.
    QString error;
    explicit operator bool() const { return ok; }
};

// Writes `bytes` to `path` as described above. A failure leaves whatever was at `path`
// untouched and no temporary file behind.
AtomicWriteResult writeFileAtomically(const QString &path, const QByteArray &bytes, const AtomicWriteOptions &options);

// The same with the default options (synced, folder created). False leaves whatever was
// at `path` untouched.
bool writeFileAtomically(const QString &path, const QByteArray &bytes);

// Waits until the regular file at `path` (not a link) and its folder entry are on the disk.
AtomicWriteResult syncFile(const QString &path);

namespace testing_seams {
// Fault injection for tests: while set, a write for which the hook returns true fails
// after the temporary file was written and before it replaces the target, the point at
// which a full disk or a lost permission would stop it. Not thread-safe to set while
// writes run.
void setAtomicWriteFailureHook(std::function<bool(const QString &path)> hook);
} // namespace testing_seams

} // namespace varnhold
