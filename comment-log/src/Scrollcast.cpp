/*
 * Turns each qualifying comment of a connection into a rewrite of the log file. startConnection
 * settles the path and creates an empty document, or neither when no usable folder is set;
 * processCommentWithClass then adds to the document and calls write, and disconnect flushes what
 * was written. The document and the path are set and cleared together, and write relies on that
 * because it dereferences both. Write problems go through report, while a failed sync is only
 * logged.
 */
#include "Scrollcast.h"

#include "ScrollcastPreferencesViewController.h"
#include "ScrollcastSettings.h"

#include <varnhold/PluginEntry.h>
#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/ThreadRole.h>
#include <varnhold/foundation/UserDefaults.h>

#include <QDir>
#include <QLoggingCategory>

#include <limits>

namespace varnhold {

Q_LOGGING_CATEGORY(lcScrollcast, "varnhold.scrollcast", QtWarningMsg)

namespace {
const QString kTable = QStringLiteral("Scrollcast");
const QString kLogFileName = QStringLiteral("comment.xml");

AtomicWriteOptions logWriteOptions()
{
    AtomicWriteOptions options;
    // Synced once at disconnect: a sync per comment wears the disk and stalls the comment thread.
    options.sync = false;
    options.refuseSharedFolder = true;
    return options;
}
} // namespace

Scrollcast::Scrollcast(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_defaults(services.defaults)
    , m_folderChooser(services.folderChooser)
    , m_problems(services.problems)
{
}

Scrollcast::~Scrollcast()
{
    // Covers an object destroyed without a disconnect; after a disconnect nothing is left unsynced
    // and this does nothing.
    sync();
}

QString Scrollcast::pluginName()
{
    return QStringLiteral("Scrollcast");
}

QString Scrollcast::humanReadablePluginName() const
{
    return QStringLiteral("Scrollcast Comment Log");
}

double Scrollcast::pluginVersion() const
{
    return kSinglePrecisionVersion;
}

std::optional<QVariantMap> Scrollcast::defaultsDictionary(const std::shared_ptr<Bundle> &)
{
    return readDefaultsResource(m_pluginBundle.get(), QStringLiteral("Scrollcast"));
}

QString Scrollcast::localized(const QString &key) const
{
    return m_pluginBundle ? localizedText(*m_pluginBundle, key, kTable) : key;
}

const PreferencePaneClass *Scrollcast::pluginPreferenceClassName() const
{
    // Static because the caller gets a pointer, which must outlive this call.
    static const PreferencePaneClass paneClass { QStringLiteral("ScrollcastPreferencesViewController"),
                                                 [](const QString &nibName, const std::shared_ptr<Bundle> &bundle,
                                                    const PluginServices &services) -> std::unique_ptr<PreferencePane> {
                                                     return std::make_unique<ScrollcastPreferencesViewController>(
                                                         nibName, bundle, services);
                                                 } };
    return &paneClass;
}

void Scrollcast::report(const QString &message) const
{
    if (m_problems)
        m_problems->report(message);
    else
        qCWarning(lcScrollcast).noquote() << message;
}

std::shared_ptr<MenuItem> Scrollcast::pluginMenuItem()
{
    const QString title = localized(QStringLiteral("ScrollcastManuTitle"));
    auto item = MenuItem::create(title);
    auto submenu = Menu::create(title);
    // The action captures this, so the item must not be triggered once the plug-in is destroyed.
    submenu->addItem(MenuItem::create(localized(QStringLiteral("ChooseFolderMenuTitle")),
                                      QStringLiteral("chooseScrollcastFolder"),
                                      [this](MenuItem &) { chooseScrollcastFolder(); }));
    item->setSubmenu(std::move(submenu));
    return item;
}

void Scrollcast::startConnection(const std::shared_ptr<CommentVector> &, const std::shared_ptr<NicoLivePlayerstatus> &,
                                 bool)
{
    // Must run before the path is replaced: sync only knows the current path, and the previous
    // connection's file would otherwise miss its sync.
    sync();
    m_commentXMLFilePath = logFilePath();
    if (m_commentXMLFilePath)
        m_scrollcastLog = std::make_unique<CommentLogDocument>();
    else
        m_scrollcastLog.reset();
}

std::optional<QString> Scrollcast::logFilePath()
{
    if (!m_defaults)
        return std::nullopt;
    // An empty string would name a file in whatever folder the viewer happens to run in.
    const std::optional<QString> setting = m_defaults->stringForKey(PrefKeyScrollcastPath);
    if (!setting || setting->isEmpty())
        return std::nullopt;
    const QString folder = paths::expandTilde(*setting);
    // Checked after the tilde is expanded: "~/overlay" becomes absolute and passes, while
    // "overlay" is reported and nothing is logged for this connection.
    if (QDir::isRelativePath(folder)) {
        report(localized(QStringLiteral("RelativeFolderWarning")).arg(*setting));
        return std::nullopt;
    }
    return paths::join(folder, kLogFileName);
}

void Scrollcast::processCommentWithClass(const std::shared_ptr<CommentVector> &,
                                         const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    if (!owner || !comment || !m_scrollcastLog)
        return;
    const qint64 premium = comment->premium();
    if (premium < 0 || premium == PremiumCruise)
        return;
    const qint64 maxComments = m_defaults ? m_defaults->integerForKey(PrefKeyScrollcastMaxComments) : 0;
    // The clamp turns -5 into 0, which keeps everything, and 3000000000 into 2147483647.
    m_scrollcastLog->appendComment(*comment,
                                   qsizetype(std::clamp<qint64>(maxComments, 0, std::numeric_limits<int>::max())));
    // The comment is already in the document, so if this write fails, the next successful one
    // carries it, unless the limit has dropped it by then.
    write();
}

void Scrollcast::write()
{
    const AtomicWriteResult result = m_scrollcastLog->writeTo(*m_commentXMLFilePath, kWriteAttempts, logWriteOptions());
    if (result) {
        m_unsynced = true;
        if (m_writeFailing)
            report(localized(QStringLiteral("WriteRecoveredWarning")).arg(*m_commentXMLFilePath));
    } else if (!m_writeFailing) {
        // Both values go in with one arg call, so a "%2" inside the path is not taken for the
        // error's placeholder.
        report(localized(QStringLiteral("WriteFailedWarning")).arg(*m_commentXMLFilePath, result.error));
    }
    // Updated last, because both branches above need the previous outcome: failure, failure,
    // success gives one failure message and one recovery message.
    m_writeFailing = !result;
}

void Scrollcast::disconnect()
{
    sync();
}

void Scrollcast::sync()
{
    if (!m_unsynced || !m_commentXMLFilePath)
        return;
    // Cleared before the attempt, so a failed sync is not repeated until another write succeeds.
    m_unsynced = false;
    if (const AtomicWriteResult result = syncFile(*m_commentXMLFilePath); !result)
        qCDebug(lcScrollcast) << "could not sync" << *m_commentXMLFilePath << result.error;
}

void Scrollcast::chooseScrollcastFolder()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_folderChooser || !m_defaults)
        return;
    const std::optional<QString> folder
        = m_folderChooser->chooseFolder(localized(QStringLiteral("ChooseFolderPanelTitle")));
    // No folder leaves the setting alone. A new one is only stored: an open connection keeps its
    // path until the next startConnection.
    if (folder)
        m_defaults->setString(*folder, PrefKeyScrollcastPath);
}

} // namespace varnhold

using varnhold::Scrollcast;
VARNHOLD_PLUGIN(Scrollcast)
