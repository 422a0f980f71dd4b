#include "HostSession.h"

#include "BrowserCookies.h"
#include "NetscapeCookies.h"
#include "PluginHost.h"
#include "QtServices.h"
#include "ServiceClient.h"
#include "Transcript.h"
#include "ViewerStore.h"

#include <varnhold/ApplicationObject.h>
#include <varnhold/audio/AudioDeviceSource.h>
#include <varnhold/audio/SoundPlayerFactory.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/ProcessLauncher.h>
#include <varnhold/foundation/UserDefaults.h>
#include <varnhold/notify/NotificationPoster.h>
#include <varnhold/time/ManualClock.h>
#include <varnhold/time/RealClock.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QSaveFile>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace varnhold::session {

void printNote(const QString &message)
{
    std::fprintf(stderr, "varnhold: %s\n", qPrintable(message));
}

namespace {

class ReplayMainThread final : public MainThread {
public:
    explicit ReplayMainThread(std::shared_ptr<ManualClock> clock)
        : m_clock(std::move(clock))
    {
    }
    void post(std::function<void()> fn) override
    {
        const QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() == app->thread())
            m_clock->callAt(m_clock->nowNanos(), std::move(fn));
        else
            m_qt.post(std::move(fn));
    }
    void runBlocking(std::function<void()> fn) override { m_qt.runBlocking(std::move(fn)); }

private:
    std::shared_ptr<ManualClock> m_clock;
    QtMainThread m_qt;
};

// The application object as one plug-in sees it: the shared one, whose moves to another
// program the transcript attributes to the plug-in that asked.
class TranscriptApplication final : public Application {
public:
    TranscriptApplication(std::shared_ptr<Application> shared, std::shared_ptr<Transcript> transcript, QString plugin)
        : m_shared(std::move(shared))
        , m_transcript(std::move(transcript))
        , m_plugin(std::move(plugin))
    {
    }
    std::shared_ptr<RunLoop> runloop() const override { return m_shared->runloop(); }
    void storeValue(const QVariant &value, const QString &key) override { m_shared->storeValue(value, key); }
    QVariant restoreValueForKey(const QString &key) const override { return m_shared->restoreValueForKey(key); }
    void removeValueForKey(const QString &key) override { m_shared->removeValueForKey(key); }
    void connectToProgram(const QString &program) override
    {
        m_transcript->event(m_plugin, QStringLiteral("connectToProgram"), { { QStringLiteral("program"), program } });
        m_shared->connectToProgram(program);
    }

private:
    std::shared_ptr<Application> m_shared;
    std::shared_ptr<Transcript> m_transcript;
    QString m_plugin;
};

} // namespace

std::shared_ptr<MainThread> replayMainThread(std::shared_ptr<ManualClock> clock)
{
    return std::make_shared<ReplayMainThread>(std::move(clock));
}

NicoLivePlayerstatus::Data replayProgram(const QString &program, const QDateTime &now)
{
    return { now, now.addSecs(30 * 60), program, QImage() };
}

ServicesFor HostServices::servicesFor(bool headless) const
{
    HostServices shared = *this;
    std::shared_ptr<MainThread> mainThread = this->mainThread;
    if (!mainThread)
        mainThread = std::make_shared<QtMainThread>();
    std::shared_ptr<FolderChooser> folderChooser;
    if (headless)
        folderChooser = std::make_shared<CancelledFolderChooser>();
    else
        folderChooser = std::make_shared<DialogFolderChooser>();
    auto devices = makePulseAudioDeviceSource();
    auto processes = makeRealProcessLauncher();
    // A replay posts for real too when the user's session has a bus to post to.
    std::shared_ptr<NotificationPoster> notifications;
    if (!headless || qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        notifications = makeDBusNotificationPoster();
    return [shared, mainThread, folderChooser, devices, processes, notifications, headless](const QString &plugin) {
        PluginServices s;
        s.clock = shared.clock;
        s.defaults = shared.defaults;
        s.application = shared.application;
        if (shared.transcript && shared.application)
            s.application = std::make_shared<TranscriptApplication>(shared.application, shared.transcript, plugin);
        s.mainThread = mainThread;
        s.folderChooser = folderChooser;
        s.audioDevices = devices;
        s.processes = processes;
        s.keepsFiles = shared.keepsFiles;
        s.problems = std::make_shared<HostProblemReporter>(shared.transcript, plugin);
        if (headless && shared.transcript)
            s.workspace = std::make_shared<TranscriptWorkspace>(shared.transcript, plugin);
        else
            s.workspace = std::make_shared<DesktopWorkspace>();
        if (headless && shared.transcript)
            s.notifications = std::make_shared<TranscriptNotificationPoster>(shared.transcript, plugin, notifications);
        else
            s.notifications = notifications;
        // A factory of its own, so that every sound is told with the plug-in that made it.
        s.sounds = !shared.nullAudio ? makePulseSoundPlayerFactory()
            : shared.soundsUnheard   ? makeUnheardSoundPlayerFactory()
                                     : makeNullSoundPlayerFactory();
        if (shared.transcript) {
            std::shared_ptr<Transcript> transcript = shared.transcript;
            s.sounds->onStart = [transcript, plugin](const std::optional<QString> &uid, double volume, double seconds,
                                                     const std::optional<QString> &name) {
                Transcript::Fields fields { { QStringLiteral("device"),
                                              uid ? QJsonValue(*uid) : QJsonValue(QJsonValue::Null) },
                                            { QStringLiteral("volume"), volume },
                                            { QStringLiteral("seconds"), seconds } };
                if (name)
                    fields.emplace_back(QStringLiteral("name"), *name);
                transcript->event(plugin, QStringLiteral("sound"), fields);
            };
            s.utterances
                = [transcript, plugin](const QString &method, const QString &voice, bool owner, const QString &text) {
                      transcript->textEvent(
                          plugin, QStringLiteral("utterance"),
                          { { "method", method }, { "voice", voice }, { "owner", owner }, { "text", text } });
                  };
        }
        return s;
    };
}

void openViewerStore(HostServices &services, bool writable)
{
    if (!services.viewers)
        services.viewers = std::make_shared<ViewerStore>(ViewerStore::defaultFile(), services.defaults, services.clock);
    services.viewers->setWritable(writable);
}

HostServices realServices(std::shared_ptr<Clock> clock)
{
    HostServices s;
    s.clock = clock ? std::move(clock) : std::make_shared<RealClock>();
    s.defaults = std::make_shared<UserDefaults>(paths::userDefaultsFile());
    s.application = std::make_shared<ApplicationObject>(s.clock);
    return s;
}

HostServices replayServices(std::shared_ptr<Clock> clock, bool nullAudio, bool rememberViewers)
{
    HostServices s;
    s.clock = clock;
    // A replay starts from the user's settings but never writes them back.
    s.defaults = std::make_shared<UserDefaults>();
    const UserDefaults stored(paths::userDefaultsFile());
    const QVariantMap values = stored.persistentValues();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        s.defaults->setObject(it.value(), it.key());
    s.application = std::make_shared<ApplicationObject>(clock);
    s.viewers = std::make_shared<ViewerStore>(ViewerStore::defaultFile(), s.defaults, clock);
    // Trying a recording does not change what a live broadcast will know of its viewers.
    s.viewers->setWritable(rememberViewers);
    s.transcript = std::make_shared<Transcript>(clock, stdout);
    if (auto manual = std::dynamic_pointer_cast<ManualClock>(clock))
        s.mainThread = replayMainThread(std::move(manual));
    s.nullAudio = nullAudio;
    return s;
}

QStringList pluginFoldersOrFail(const QString &pluginsFolder)
{
    if (!pluginsFolder.isEmpty()) {
        if (QFileInfo(pluginsFolder).isDir())
            return { pluginsFolder };
        printNote(QStringLiteral("plug-in folder %1 does not exist (build the plug-ins and pass --plugins DIR, "
                                 "or install them there)")
                      .arg(pluginsFolder));
        return {};
    }
    QStringList folders;
    for (const QString &folder : paths::pluginSearchFolders()) {
        if (QFileInfo(folder).isDir())
            folders.append(folder);
    }
    if (folders.isEmpty())
        printNote(QStringLiteral("no plug-in folder: neither %1 exists (install the plug-ins with "
                                 "`make install-plugins` or `cmake --install`, or pass --plugins DIR)")
                      .arg(paths::pluginSearchFolders().join(QStringLiteral(" nor "))));
    return folders;
}

// Loads the bundles in `folders`; false, and said, when the folders hold none.
bool loadBundles(PluginHost &host, const QStringList &folders)
{
    host.load(folders);
    if (!host.plugins().empty() || !host.refused().empty())
        return true;
    // A build folder holds its bundles one level down, in plugins/.
    QString hint;
    for (const QString &folder : folders) {
        const QDir below(QDir(folder).filePath(QStringLiteral("plugins")));
        if (!below.entryList({ QStringLiteral("*.plugin") }, QDir::Dirs).isEmpty()) {
            hint = QStringLiteral("; %1 holds bundles: pass --plugins %1").arg(QDir::cleanPath(below.path()));
            break;
        }
    }
    if (hint.isEmpty())
        hint = QStringLiteral("; build them (make build puts them in build/plugins) and pass that folder with "
                              "--plugins DIR, or install them with `make install-plugins`");
    printNote(QStringLiteral("no plug-in bundles (*.plugin) in %1%2").arg(folders.join(QStringLiteral(" or ")), hint));
    return false;
}

void reportRefused(const PluginHost &host)
{
    for (const RefusedBundle &refused : host.refused())
        printNote(QStringLiteral("refused %1: %2").arg(refused.path, refused.reason));
}

std::optional<QList<NetscapeCookie>> loginCookiesOrFail(const QString &cookiesFile, const QString &browser,
                                                        const QString &domain)
{
    QString error;
    if (!cookiesFile.isEmpty()) {
        auto cookies = readNetscapeCookiesFile(cookiesFile, &error);
        if (!cookies)
            printNote(QStringLiteral("cannot read the cookies file %1: %2").arg(cookiesFile, error));
        return cookies;
    }
    if (browser.isEmpty())
        return QList<NetscapeCookie> {};
    const auto cookies = readBrowserCookies(browser, domain, &error);
    if (!cookies) {
        printNote(QStringLiteral("--cookies-from-browser %1: %2").arg(browser, error));
        return std::nullopt;
    }
    if (cookies->undecryptable > 0)
        printNote(QStringLiteral("--cookies-from-browser %1: %2 cookies of %3 left out: %4")
                      .arg(browser)
                      .arg(cookies->undecryptable)
                      .arg(domain, cookies->undecryptableReason));
    return cookies->cookies;
}

std::optional<std::shared_ptr<ServiceClient>> serviceClientFor(const ServiceOptions &options)
{
    const bool login = !options.cookies.isEmpty() || !options.cookiesFromBrowser.isEmpty();
    if (options.service.isEmpty()) {
        if (login || !options.serviceDomain.isEmpty())
            std::fprintf(stderr,
                         "varnhold: --cookies, --cookies-from-browser and --service-domain need --service URL\n");
        return !login && options.serviceDomain.isEmpty() ? std::optional<std::shared_ptr<ServiceClient>>(nullptr)
                                                         : std::nullopt;
    }
    if (!options.cookies.isEmpty() && !options.cookiesFromBrowser.isEmpty()) {
        std::fprintf(stderr, "varnhold: give --cookies or --cookies-from-browser, not both\n");
        return std::nullopt;
    }
    ServiceSettings settings;
    settings.base = QUrl(options.service, QUrl::StrictMode);
    if (!settings.base.isValid() || settings.base.host().isEmpty()
        || (settings.base.scheme() != QLatin1String("http") && settings.base.scheme() != QLatin1String("https"))) {
        std::fprintf(stderr, "varnhold: --service takes an http or https URL\n");
        return std::nullopt;
    }
    settings.domain = options.serviceDomain.isEmpty() ? settings.base.host() : options.serviceDomain;
    const auto cookies = loginCookiesOrFail(options.cookies, options.cookiesFromBrowser, settings.domain);
    if (!cookies)
        return std::nullopt;
    settings.cookies = *cookies;
    return std::make_shared<ServiceClient>(std::move(settings));
}

std::optional<PluginSources> pluginSourcesOrFail(const QString &pluginsFolder, const ServiceOptions &serviceOptions)
{
    PluginSources sources;
    sources.folders = pluginFoldersOrFail(pluginsFolder);
    if (sources.folders.isEmpty())
        return std::nullopt;
    auto service = serviceClientFor(serviceOptions);
    if (!service)
        return std::nullopt;
    sources.service = *service;
    return sources;
}

bool loadPlugins(PluginHost &host, const PluginSources &sources)
{
    host.setServiceClient(sources.service);
    const bool any = loadBundles(host, sources.folders);
    reportRefused(host);
    return any;
}

std::optional<QByteArray> screenshotFormat(const QString &path, QString *error)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix.isEmpty())
        return QByteArray("png");
    const QList<QByteArray> formats = QImageWriter::supportedImageFormats();
    if (formats.contains(suffix))
        return suffix;
    if (error) {
        QStringList names;
        for (const QByteArray &format : formats)
            names.append(QString::fromLatin1(format));
        *error = QStringLiteral("cannot write screenshot %1: no image format is called \"%2\" (formats: %3)")
                     .arg(path, QString::fromLatin1(suffix), names.join(QStringLiteral(", ")));
    }
    return std::nullopt;
}

// Writes an image of `widget` to `path` in the format its name says; false (said) when it cannot.
bool writeScreenshot(QWidget &widget, const QString &path)
{
    QString refused;
    const std::optional<QByteArray> format = screenshotFormat(path, &refused);
    if (!format) {
        printNote(refused);
        return false;
    }
    QApplication::processEvents();
    const QPixmap shot = widget.grab();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !shot.save(&file, format->constData()) || !file.commit()) {
        printNote(QStringLiteral("cannot write screenshot %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace varnhold::session
