#pragma once
// The live bridge as the main window's source of comments: a BridgeServer whose accepted
// messages go to the window's sink and whose clients receive the session's transcript.
//
//   window.setBridgeStarter([&](QString *) {
//       return std::make_unique<BridgeSource>(shared.clock, session.transcript(), BridgeServer::Options {});
//   });
//
// A client's {"done": KIND} then says the viewer has taken the message (shown it and queued
// it for the plug-ins), not that the plug-ins are through with it as under `varnhold listen`.
//
// Threads: main thread only.

#include "BridgeServer.h"
#include "ViewerEventSource.h"

#include <memory>

namespace varnhold {

class Transcript;

class BridgeSource final : public ViewerEventSource {
public:
    BridgeSource(std::shared_ptr<Clock> clock, std::shared_ptr<Transcript> transcript, BridgeServer::Options options);
    ~BridgeSource() override;

    // Listens on 127.0.0.1; false when the port cannot be had.
    bool start(Sink sink, QString *error) override;
    // Closes every client and the port; the sink is not called again.
    void stop() override;
    // "bridge on 127.0.0.1:PORT"
    QString description() const override;
    // The URL a comment source connects to.
    QString instructions() const override;
    // The URL a client connects to, token included (for the user to copy); empty until started.
    QUrl url() const;
    // Null until started and after stop().
    BridgeServer *server() const { return m_server.get(); }

private:
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<Transcript> m_transcript;
    BridgeServer::Options m_options;
    std::unique_ptr<BridgeServer> m_server;
    int m_listener = 0;
};

} // namespace varnhold
