#include "PluginHost.h"

#include "CommentThread.h"
#include "Transcript.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>

namespace varnhold {

namespace {

// The first word of a settings key: up to its second capital letter ("Reservation" of
// "ReservationServiceDomain"); the whole key when it has none.
QString keyFamily(const QString &key)
{
    for (qsizetype i = 1; i < key.size(); ++i) {
        if (key.at(i).isUpper())
            return key.left(i);
    }
    return key;
}

} // namespace

PluginHost::PluginHost(ServicesFor servicesFor, std::shared_ptr<Transcript> transcript)
    : m_servicesFor(std::move(servicesFor))
    , m_services(m_servicesFor(QStringLiteral("Varnhold")))
    , m_transcript(std::move(transcript))
    , m_commentThread(std::make_unique<CommentThread>())
{
}

PluginHost::~PluginHost()
{
    // Panes go before their plug-ins, plug-ins before the comment thread and services.
    for (HostedPlugin &plugin : m_plugins)
        plugin.pane.reset();
    while (!m_plugins.empty())
        m_plugins.pop_back();
    m_commentThread.reset();
}

void PluginHost::load(const QStringList &folders)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    LoadResult result = loadPlugins(folders, m_servicesFor);
    m_refused = std::move(result.refused);
    for (LoadedPlugin &loaded : result.plugins) {
        HostedPlugin hosted;
        VarnholdPluginProtocol &instance = *loaded.instance;
        if (auto defaults = instance.defaultsDictionary(loaded.bundle)) {
            m_services.defaults->registerDefaults(*defaults);
            for (auto it = defaults->constBegin(); it != defaults->constEnd(); ++it) {
                m_registeredKeys.insert(it.key());
                m_keyFamilies.insert(keyFamily(it.key()));
            }
        }
        const QVariant declared
            = loaded.bundle->infoDictionary().value(QStringLiteral("VarnholdSettingsWithoutDefault"));
        for (const QVariant &key : declared.toList())
            m_registeredKeys.insert(key.toString());
        hosted.menuItem = instance.pluginMenuItem();
        if (const PreferencePaneClass *paneClass = instance.pluginPreferenceClassName(); paneClass && paneClass->create)
            hosted.pane = paneClass->create(instance.nibName().value_or(QString()), loaded.bundle,
                                            m_servicesFor(loaded.pluginName));
        hosted.agent = std::make_shared<HostAgent>(m_service);
        instance.setAgent(hosted.agent);
        hosted.loaded = std::move(loaded);
        m_plugins.push_back(std::move(hosted));
    }
}

HostedPlugin *PluginHost::plugin(const QString &pluginName)
{
    for (HostedPlugin &plugin : m_plugins) {
        if (plugin.loaded.pluginName == pluginName)
            return &plugin;
    }
    return nullptr;
}

void PluginHost::runOnCommentThread(const std::function<void()> &fn)
{
    m_commentThread->run(fn);
}

void PluginHost::assertFeedingThread() const
{
    if (m_feeder == std::thread::id())
        VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    else
        Q_ASSERT(std::this_thread::get_id() == m_feeder);
}

void PluginHost::startConnection(bool owner, std::shared_ptr<NicoLivePlayerstatus> status,
                                 std::shared_ptr<PostOutlet> outlet)
{
    assertFeedingThread();
    disconnect();
    m_connection = std::make_shared<HostConnection>(owner, std::move(status), m_transcript, std::move(outlet));
    auto connection = m_connection;
    for (HostedPlugin &plugin : m_plugins) {
        plugin.vector = connection->vectorFor(plugin.loaded.pluginName);
        plugin.agent->setCurrent(plugin.vector);
    }
    runOnCommentThread([this, connection] {
        for (HostedPlugin &plugin : m_plugins)
            plugin.loaded.instance->startConnection(plugin.vector, connection->status(), connection->owner());
    });
}

bool PluginHost::deliverComment(const NicoLiveComment::Data &data, const NicoLiveUser::Data &userData)
{
    assertFeedingThread();
    auto connection = m_connection;
    if (!connection)
        return false;
    auto user = std::make_shared<NicoLiveUser>(userData);
    struct View {
        HostedPlugin *plugin;
        std::shared_ptr<CommentVector> vector;
        std::shared_ptr<NicoLiveComment> comment;
    };
    std::vector<View> views;
    auto shown = std::make_shared<ShownText>();
    for (HostedPlugin &plugin : m_plugins) {
        const QString &name = plugin.loaded.pluginName;
        auto base = std::make_shared<HostComment>(data, user, connection->status(), name, m_transcript, shown);
        views.push_back({ &plugin, plugin.vector, base });
    }
    const bool owner = connection->owner();
    runOnCommentThread([&] {
        for (View &view : views)
            view.plugin->loaded.instance->modifyComment(view.comment);
        for (View &view : views)
            view.plugin->loaded.instance->processComment(view.vector, data.comment, owner);
        for (View &view : views)
            view.plugin->loaded.instance->processCommentWithClass(view.vector, view.comment, owner);
    });
    return true;
}

void PluginHost::disconnect()
{
    assertFeedingThread();
    if (!m_connection)
        return;
    runOnCommentThread([this] {
        for (HostedPlugin &plugin : m_plugins)
            plugin.loaded.instance->disconnect();
    });
    m_connection.reset();
    for (HostedPlugin &plugin : m_plugins) {
        plugin.vector.reset();
        plugin.agent->setCurrent(nullptr);
    }
}

void PluginHost::scheduleProgram(const QDateTime &startTime, const QDateTime &endTime)
{
    assertFeedingThread();
    auto connection = m_connection;
    if (!connection)
        return;
    const std::shared_ptr<NicoLivePlayerstatus> &status = connection->status();
    status->setTimes(startTime.isValid() ? startTime : status->startTime(),
                     endTime.isValid() ? endTime : status->endTime());
    runOnCommentThread([this, connection] {
        for (HostedPlugin &plugin : m_plugins)
            plugin.loaded.instance->programStatusChanged(connection->status(), connection->owner());
    });
}

void PluginHost::deliver(const ViewerEvent &event)
{
    if (const auto *started = std::get_if<ProgramStarted>(&event))
        startConnection(started->owner, std::make_shared<NicoLivePlayerstatus>(started->program), started->outlet);
    else if (const auto *comment = std::get_if<CommentArrived>(&event); comment && !comment->history)
        deliverComment(comment->comment, comment->user);
    else if (const auto *scheduled = std::get_if<ProgramScheduled>(&event))
        scheduleProgram(scheduled->startTime, scheduled->endTime);
    else if (std::holds_alternative<ProgramEnded>(event))
        disconnect();
}

bool PluginHost::performMenuAction(const QString &pluginName, const QString &action)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    HostedPlugin *hosted = plugin(pluginName);
    if (!hosted || !hosted->menuItem)
        return false;
    auto item = hosted->menuItem->findItemWithAction(action);
    return item && item->perform();
}

bool PluginHost::isRegisteredKey(const QString &key) const
{
    return m_registeredKeys.contains(key);
}

bool PluginHost::isKeyOfLoadedFamily(const QString &key) const
{
    return m_keyFamilies.contains(keyFamily(key));
}

} // namespace varnhold
