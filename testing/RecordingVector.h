#pragma once
// A connection that records every post, with the virtual time and thread it came on.

#include "QtPrinters.h"
#include <varnhold/HostInterface.h>

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace varnhold {
class Clock;
}

namespace varnhold::testkit {

struct Post {
    enum Kind { Owner, OwnerVIP } kind;
    QString text;
    std::optional<QString> name; // VIP name for OwnerVIP
    std::optional<QString> commands; // Owner only
    QString color; // OwnerVIP only
    double seconds = 0; // clock time of the post, seconds since 1970
    std::thread::id thread;
};

class RecordingVector final : public CommentVector {
public:
    // `clock` (optional) stamps each post.
    explicit RecordingVector(std::shared_ptr<Clock> clock = nullptr)
        : m_clock(std::move(clock))
    {
    }

    void postOwnerComment(const QString &text, const std::optional<QString> &name,
                          const std::optional<QString> &commands) override;
    void posOwnertVIPComment(const QString &text, const QString &name, const QString &color) override;

    std::vector<Post> posts() const;
    // Texts of every post, in order.
    std::vector<QString> texts() const;
    void clear();

private:
    void record(Post post);
    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::vector<Post> m_posts;
};

} // namespace varnhold::testkit
