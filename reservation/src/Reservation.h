#pragma once
// Continuous streaming: the reservation window where a broadcaster composes a program and
// keeps named configuration sets, and the switch that continues a series.
//
// Threads: the menu, the window and setAgent() on the main thread; connection starts and
// comments on the viewer's comment thread.

#include "varnhold/PluginServices.h"
#include "varnhold/VarnholdPluginProtocol.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace varnhold {

class ReservationWindowController;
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

    void toggleContinuasMenu(MenuItem &sender);
    void showReservationWindow();
    bool checkCanContimuasStreaming() const;

    bool continuas() const { return m_continuas.load(); }
    // Null until the first setAgent() or showing.
    ReservationWindowController *windowController() const { return m_windowController.get(); }

private:
    void makeWindowController();
    QString text(const QString &key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    PluginServices m_services;
    std::atomic<bool> m_continuas { false };
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    std::weak_ptr<CommentServerAgent> m_agent;
    std::unique_ptr<ReservationWindowController> m_windowController;
};

} // namespace varnhold
