/*
 * Sends the comments of a running program to a web page through a small server that lives on a
 * thread of its own. A comment is filtered on the caller's thread, added to m_out under
 * m_outMutex, and published by a timer on the server's thread, which gathers what arrives within a
 * few milliseconds. Changes in the preferences reach the server as queued calls carrying copies of
 * the values, and its status comes back through serverStatus on its own thread. startConnection
 * has to run first, since comments are dropped until a program has a name.
 */
#include "Overlay.h"

#include "OverlayFeed.h"
#include "OverlayPreferencesViewController.h"
#include "OverlayServer.h"
#include "OverlaySettings.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/QueuedCall.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace varnhold {
namespace {

const QString kTable = QStringLiteral("Overlay");
// How long a batch gathers comments: a small part of the page's budget between delivery and
// its drawn frame.
constexpr int kBatchMs = 8;

// Reads the page into memory once, when the plug-in is made. A file that can't be opened is left
// out, and a null bundle gives no files.
OverlayServer::Files pageFiles(const Bundle *bundle)
{
    OverlayServer::Files files;
    if (!bundle)
        return files;
    const std::pair<const char *, const char *> page[] = {
        { "overlay.html", "text/html; charset=utf-8" },
        { "overlay.css", "text/css; charset=utf-8" },
        { "overlay.js", "text/javascript; charset=utf-8" },
    };
    for (const auto &[name, type] : page) {
        QFile file(bundle->resourcePath() + QLatin1Char('/') + QLatin1String(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(QLatin1String(name), { file.readAll(), type });
    }
    return files;
}

// Each program gets a name of its own, so that a page still showing one from before the
// viewer started again is told that this is another.
QString newProgramName()
{
    // 64 random bits in base 36 give at most 13 digits and small letters.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

// Opens a bundle object of its own from the same path; a null bundle stays null, and the methods
// that use it allow for that.
Overlay::Overlay(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_services(services)
    , m_defaults(services.defaults)
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("Overlay"));
    m_server
        = new OverlayServer(pageFiles(m_pluginBundle.get()),
                            [this](std::optional<quint16> port, const QString &error) { serverStatus(port, error); });
    // An object can be moved only from the thread it lives on and only without a parent, so this
    // comes right after its creation. From here on the server is reached through queued calls or
    // from its own thread.
    m_server->moveToThread(m_thread.get());
    m_thread->start();
    if (!m_defaults)
        return;
    // These two decide whether and where the server listens, so a change runs the whole of
    // apply(); the other keys need less.
    for (const QString &key : { PrefKeyOverlayEnabled, PrefKeyOverlayPort })
        m_observers.push_back(m_defaults->addObserver(key, [this](const QString &, const QVariant &) { apply(); }));
    for (const QString &key :
         { PrefKeyOverlayOwnerConnection, PrefKeyOverlayListenerConnection, PrefKeyOverlayReplacedTexts })
        m_observers.push_back(
            m_defaults->addObserver(key, [this](const QString &, const QVariant &) { readSwitches(); }));
    for (const QString &key : overlayLookKeys())
        m_observers.push_back(m_defaults->addObserver(key, [this](const QString &, const QVariant &) {
            // The message is built here and captured by value, so the server's thread does not
            // read the preferences for it.
            const QByteArray look = overlayLookMessage(*m_defaults);
            invokeQueued(m_server, [server = m_server, look] { server->setLook(look); });
        }));
}

// The observers go first, so that no change of a preference queues a call for a server about to be
// deleted. The wait at the end keeps the feeds and mutexes alive for the queued calls that use
// them.
Overlay::~Overlay()
{
    if (m_defaults)
        for (int id : m_observers)
            m_defaults->removeObserver(id);
    // The server and its sockets go on their own thread, which then ends.
    invokeQueued(m_server, [server = m_server, thread = m_thread.get()] {
        // Deleting it here also deletes the flush timer, its child, on the thread where that timer
        // runs.
        delete server;
        thread->quit();
    });
    m_thread->wait();
}

QString Overlay::pluginName()
{
    return QStringLiteral("Overlay");
}

QString Overlay::humanReadablePluginName() const
{
    return QStringLiteral("Overlay for the Broadcasting Software");
}

double Overlay::pluginVersion() const
{
    return 0.1;
}

std::optional<QVariantMap> Overlay::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("OverlayDefaults"));
}

QString Overlay::localized(const QString &key) const
{
    return m_pluginBundle ? localizedText(*m_pluginBundle, key, kTable) : key;
}

// The static object keeps the returned pointer valid after the call, and repeated calls give the
// same one.
const PreferencePaneClass *Overlay::pluginPreferenceClassName() const
{
    static const PreferencePaneClass paneClass { QStringLiteral("OverlayPreferencesViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<OverlayPreferencesViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

std::shared_ptr<MenuItem> Overlay::pluginMenuItem()
{
    if (!m_pluginMenuItem) {
        m_pluginMenuItem = MenuItem::create(localized(QStringLiteral("OverlayMenuTitle")),
                                            QStringLiteral("toggleOverlay"), [this](MenuItem &) { toggleOverlay(); });
        // The item has to exist already, as apply() sets its check mark; this call also starts the
        // server if the overlay is enabled.
        apply();
    }
    return m_pluginMenuItem;
}

// Only the stored value changes here; the observer of that key runs apply(), so the menu and the
// preferences take the same path.
void Overlay::toggleOverlay()
{
    if (m_defaults)
        m_defaults->setBool(!m_defaults->boolForKey(PrefKeyOverlayEnabled), PrefKeyOverlayEnabled);
}

// Copies the switches into members, so that handling a comment needs no lookup in the preferences.
void Overlay::readSwitches()
{
    if (!m_defaults)
        return;
    m_ownerConnections = m_defaults->boolForKey(PrefKeyOverlayOwnerConnection);
    m_listenerConnections = m_defaults->boolForKey(PrefKeyOverlayListenerConnection);
    m_replacedTexts = m_defaults->boolForKey(PrefKeyOverlayReplacedTexts);
}

void Overlay::apply()
{
    // Without preferences this is false, so the code after the early return can dereference
    // m_defaults.
    const bool enabled = m_defaults && m_defaults->boolForKey(PrefKeyOverlayEnabled);
    m_enabled = enabled;
    if (m_pluginMenuItem)
        m_pluginMenuItem->setState(enabled ? MenuItem::On : MenuItem::Off);
    if (!enabled) {
        invokeQueued(m_server, [server = m_server] { server->stop(); });
        return;
    }
    const QByteArray token = overlayToken(*m_defaults);
    const quint16 port = overlayPort(*m_defaults);
    const QByteArray look = overlayLookMessage(*m_defaults);
    invokeQueued(m_server, [server = m_server, port, token, look] {
        // The look is set before serving begins, so it is there for the first page that connects.
        server->setLook(look);
        server->serve(port, token);
    });
}

void Overlay::serverStatus(std::optional<quint16> port, const QString &error)
{
    // On the server's thread.
    QString url;
    if (port && m_defaults) {
        url = overlayUrl(*port, overlayToken(*m_defaults));
        // As the bridge says its address, so that a run without a window can be pointed at it.
        std::fprintf(stderr, "Overlay: %s\n", url.toUtf8().constData());
        std::fflush(stderr);
    }
    if (m_services.application) {
        // Without a port the address is still empty, and storing it replaces the one from an
        // earlier start.
        m_services.application->storeValue(url, kServingUrlKey);
        m_services.application->storeValue(error, kProblemKey);
    }
    std::lock_guard lock(m_statusMutex);
    // A success forgets the last problem, so the same failure is reported again if it returns
    // later. Two equal failures in a row are reported once.
    if (error.isEmpty()) {
        m_lastProblem.reset();
        return;
    }
    const QString message = localized(QStringLiteral("ListenFailedWarning"))
                                .arg(m_defaults ? m_defaults->integerForKey(PrefKeyOverlayPort) : 0)
                                .arg(error);
    if (m_lastProblem == message)
        return;
    m_lastProblem = message;
    if (m_services.problems)
        m_services.problems->report(message);
}

void Overlay::startConnection(const std::shared_ptr<CommentVector> &, const std::shared_ptr<NicoLivePlayerstatus> &,
                              bool)
{
    // The name and the count are renewed even while the overlay is off, so switching it on during
    // a program lets comments through at once.
    m_program = newProgramName();
    m_seq = 0;
    readSwitches(); // the bundle's defaults are in place by now
    if (!m_pluginMenuItem)
        apply(); // a viewer that installs no menu still serves
    if (!m_enabled)
        return;
    std::unique_lock lock(m_outMutex);
    m_out.startProgram(m_program);
    postFlush(lock);
}

// Expects m_outMutex to be held through `lock` and releases it before returning, so callers must
// not touch m_out afterwards.
void Overlay::postFlush(std::unique_lock<std::mutex> &lock)
{
    // Only the caller that turns the flag on queues a start. Of three comments within 8 ms the
    // first does so, the other two return, and one batch carries all three.
    const bool sending = std::exchange(m_sendingOn, true);
    lock.unlock();
    if (sending)
        return;
    invokeQueued(m_server, [this] {
        if (!m_flushTimer) {
            // Created inside the queued call because a QTimer belongs to the thread that makes it
            // and has to be started and stopped there.
            m_flushTimer = new QTimer(m_server);
            m_flushTimer->setInterval(kBatchMs);
            QObject::connect(m_flushTimer, &QTimer::timeout, m_server, [this] { flush(); });
        }
        m_flushTimer->start();
    });
}

void Overlay::flush()
{
    {
        std::lock_guard lock(m_outMutex);
        if (m_out.empty()) {
            // The comments stopped: the next one starts the timer again.
            m_sendingOn = false;
            m_flushTimer->stop();
            return;
        }
        // m_sending was cleared by the previous flush, so the swap leaves m_out empty. Publishing
        // then runs without the lock and does not hold up new comments.
        std::swap(m_out, m_sending);
    }
    m_server->publish(m_sending);
    m_sending.clear();
}

void Overlay::processCommentWithClass(const std::shared_ptr<CommentVector> &,
                                      const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    if (!m_enabled || !comment || m_program.isEmpty())
        return;
    // Relaxed loads are enough, since each switch stands alone and no other data depends on its
    // order.
    if (!(owner ? m_ownerConnections : m_listenerConnections).load(std::memory_order_relaxed))
        return;
    // As the comment log: cruise messages are the service's, not the audience's; NG
    // comments are the ones the broadcaster wants off the screen.
    const qint64 premium = comment->premium();
    if (premium < 0 || premium == PremiumCruise || comment->NG())
        return;
    // The real clock, whatever clock the viewer runs on: the page measures the delay
    // from here to the moment it drew the comment.
    const qint64 atMicros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    // Counted after the filters, so the comments sent are numbered 1, 2, 3 without gaps for those
    // left out.
    ++m_seq;
    // The text is read here, once every plug-in had the comment to replace it.
    std::optional<QString> shown;
    if (m_replacedTexts.load(std::memory_order_relaxed))
        shown = comment->shownText();
    std::unique_lock lock(m_outMutex);
    // With the switch off, or without a shown text, the comment's own text is sent.
    m_out.add(m_program, m_seq, *comment, shown ? *shown : comment->comment(), atMicros);
    postFlush(lock);
}

} // namespace varnhold

using varnhold::Overlay;
// The macro stands outside the namespace and takes the bare class name, which the using line
// provides.
VARNHOLD_PLUGIN(Overlay)
