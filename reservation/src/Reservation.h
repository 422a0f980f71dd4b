#pragma once
// Continuous streaming: the reservation window where a broadcaster composes a program and
// keeps named configuration sets, and the switch that continues a series. An owner
// connection with a saved current configuration arms the reservation timer (in the host's
// value store, one per series: first at the program's end, then every 30 minutes); each
// firing starts the next program of the series, or ends the series when the switch is off.
//
// Threads: the menu, the window and setAgent() on the main thread; connection starts and
// comments on the viewer's comment thread; the timer fires on the host run loop's thread.

#include <varnhold/PluginServices.h>
#include <varnhold/VarnholdPluginProtocol.h>

#include <QMetaType>

#include <atomic>
#include <memory>
#include <mutex>

namespace varnhold {

class ReservationWindowController;
class Timer;
class UserDefaults;

extern const double PluginVersion;

class Reservation final : public VarnholdPluginProtocol {
public:
    static QString pluginName();

    Reservation(std::shared_ptr<Bundle> bundle, const PluginServices &services);
    ~Reservation() override;

    QString humanReadablePluginName() const override;
    double pluginVersion() const override { return PluginVersion; }
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    std::shared_ptr<MenuItem> pluginMenuItem() override;
    void setAgent(const std::shared_ptr<CommentServerAgent> &agent) override;
    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;

    void toggleContinuasMenu(MenuItem &sender);
    void showReservationWindow();
    // The window's start button as a menu item, so that a script can start a program too.
    void startStreamingPressed();
    bool checkCanContimuasStreaming() const;
    // The reservation timer's action.
    void reservation();

    bool continuas() const { return m_continuas.load(); }
    // Null until the first setAgent() or showing.
    ReservationWindowController *windowController() const { return m_windowController.get(); }

private:
    struct Liveness {
        std::recursive_mutex mutex;
        bool alive = true;
    };
    // The controller, made on first need. It is passed the agent every time when
    // `passAgent` (the menu actions), otherwise only when it has none (the timer).
    ReservationWindowController &controller(bool passAgent);
    void makeWindowController();
    void endSeries();
    std::shared_ptr<Timer> storedTimer() const;
    QString text(const QString &key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    PluginServices m_services;
    std::atomic<bool> m_continuas { false };
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::weak_ptr<CommentServerAgent> m_agent;
    std::mutex m_mutex; // the agent and the controller, reached from the run loop too
    std::unique_ptr<ReservationWindowController> m_windowController;
    std::shared_ptr<Liveness> m_liveness = std::make_shared<Liveness>();
};

} // namespace varnhold

// The reservation timer as the host's value store keeps it.
Q_DECLARE_METATYPE(std::shared_ptr<varnhold::Timer>)
