/*
 * Finds plug-in bundles in folders and loads them, turning each failed check into a reason text.
 * For one bundle the order is Info.plist, executable and stated kit version, then dlopen, the
 * library's own version, its entry record and principal class, and last the creation of the
 * instance. loadPlugins() walks the folders in the order given, lets the first bundle of a file
 * name win, and sorts the outcomes into plugins and refusals.
 */
#include <varnhold/PluginLoader.h>

#include <varnhold/PluginEntry.h>
#include <varnhold/foundation/Bundle.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <dlfcn.h>

Q_LOGGING_CATEGORY(lcLoader, "varnhold.loader", QtWarningMsg)

namespace varnhold {
namespace {

// A value quoted in a reason is cut, so that a bundle cannot flood the terminal.
QString shortened(const QString &value)
{
    constexpr qsizetype limit = 200;
    // 250 characters come out as 201 with the ellipsis; 200 stay as they are.
    return value.size() <= limit ? value : value.left(limit) + QStringLiteral("…");
}

// The kit version Info.plist says the library was built against; nullopt with a reason when
// it says none. Read before the library is loaded: code of another kit version never runs.
std::optional<qint64> infoKitVersion(const Bundle &bundle, QString *reason)
{
    const QVariant value = bundle.infoDictionary().value(QStringLiteral("VarnholdKitVersion"));
    // Goes by the stored type, not by whether a conversion would succeed: the string "3" is
    // refused, although toLongLong() would make 3 of it.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        *reason = value.isValid() ? QStringLiteral("Info.plist's VarnholdKitVersion is not an integer")
                                  : QStringLiteral("Info.plist names no kit version (VarnholdKitVersion)");
        return std::nullopt;
    }
}

QString otherKitVersion(qint64 built)
{
    return QStringLiteral("built against plug-in kit version %1; this viewer uses version %2")
        .arg(built)
        .arg(kVarnholdKitVersion);
}

} // namespace

QStringList findBundles(const QString &folder)
{
    QStringList result;
    const QDir dir(folder);
    // Sorted by name, so the load order is repeatable. A folder that does not exist gives an empty
    // list.
    for (const QString &name :
         dir.entryList({ QStringLiteral("*.plugin") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        result.append(dir.absoluteFilePath(name));
    return result;
}

std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const PluginServices &services, QString *refused)
{
    // Capturing services by reference is enough, because the callback is used only until this call
    // returns.
    return loadPluginBundle(
        path, [&services](const QString &) { return services; }, refused);
}

std::optional<LoadedPlugin> loadPluginBundle(const QString &path, const ServicesFor &servicesFor, QString *refused)
{
    // refused may be null; the reason is then dropped and the caller sees only nullopt.
    auto refuse = [refused](const QString &reason) -> std::optional<LoadedPlugin> {
        if (refused)
            *refused = reason;
        return std::nullopt;
    };

    std::shared_ptr<Bundle> bundle = Bundle::open(path);
    if (!bundle)
        return refuse(QStringLiteral("not a bundle folder"));
    if (!bundle->infoDictionaryReadable())
        return refuse(QStringLiteral("Contents/Info.plist is missing or is not a readable property list (%1)")
                          .arg(bundle->infoDictionaryProblem()));
    const QString executable = bundle->executablePath();
    // An empty path has more than one cause. The name in Info.plist tells them apart: none given,
    // one with a slash in it, or a file that is not there.
    if (executable.isEmpty()) {
        const QString named = bundle->infoDictionary().value(QStringLiteral("CFBundleExecutable")).toString();
        if (named.isEmpty())
            return refuse(QStringLiteral("Info.plist names no executable (CFBundleExecutable)"));
        if (named.contains(QLatin1Char('/')))
            return refuse(QStringLiteral("executable %1 is not a file name in Contents/Linux").arg(shortened(named)));
        return refuse(QStringLiteral("executable Contents/Linux/%1 is missing").arg(shortened(named)));
    }
    QString reason;
    const std::optional<qint64> infoVersion = infoKitVersion(*bundle, &reason);
    if (!infoVersion)
        return refuse(reason);
    if (*infoVersion != kVarnholdKitVersion)
        return refuse(otherKitVersion(*infoVersion));

    // RTLD_NOW resolves the library's functions here, so a missing one is refused with dlerror()'s
    // text and does not surface at some later call. RTLD_LOCAL keeps its symbols from being used
    // to resolve libraries loaded afterwards, so plug-ins that define the same names do not mix.
    void *handle = dlopen(QFile::encodeName(executable).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return refuse(QStringLiteral("cannot load %1").arg(shortened(QString::fromLocal8Bit(dlerror()))));

    using VersionFn = int (*)();
    using EntryFn = const VarnholdPluginEntry *(*)();
    // Asked before kEntrySymbol is looked up, so that a library reporting another kit version is
    // refused before its entry function runs.
    auto version = reinterpret_cast<VersionFn>(dlsym(handle, kKitVersionSymbol));
    if (!version)
        return refuse(
            QStringLiteral("missing entry point %1 (not a plug-in library)").arg(QLatin1String(kKitVersionSymbol)));
    // Info.plist and the library must agree (a library copied into another bundle).
    if (const int built = version(); built != kVarnholdKitVersion)
        return refuse(otherKitVersion(built));
    auto entryFn = reinterpret_cast<EntryFn>(dlsym(handle, kEntrySymbol));
    const VarnholdPluginEntry *entry = entryFn ? entryFn() : nullptr;
    // A missing entry function, a null record and a record without create or pluginName share one
    // reason.
    if (!entry || !entry->create || !entry->pluginName)
        return refuse(QStringLiteral("missing entry point %1").arg(QLatin1String(kEntrySymbol)));
    const QString principal = bundle->principalClassName();
    // The class is named without the C++ namespace it lives in.
    const QString provided = QString::fromLatin1(entry->principalClass).section(QStringLiteral("::"), -1);
    // An Info.plist without a principal class passes. Otherwise only the part after the last "::"
    // counts: a library providing a::b::Reader must be named as Reader.
    if (!principal.isEmpty() && principal != provided)
        return refuse(QStringLiteral("Info.plist names principal class %1 but the library provides %2")
                          .arg(shortened(principal), shortened(provided)));

    LoadedPlugin plugin;
    plugin.bundle = bundle;
    plugin.entry = entry;
    plugin.pluginName = entry->pluginName();
    // A std::exception from create() or from servicesFor becomes a refusal, so loadPlugins() can
    // go on to the next bundle.
    try {
        // The name has to be known by now, because servicesFor chooses the services by it.
        plugin.instance = entry->create(bundle, servicesFor(plugin.pluginName));
    } catch (const std::exception &e) {
        return refuse(
            QStringLiteral("principal class failed to start: %1").arg(shortened(QString::fromLocal8Bit(e.what()))));
    }
    if (!plugin.instance)
        return refuse(QStringLiteral("principal class could not be created"));
    return plugin;
}

LoadResult loadPlugins(const QString &folder, const ServicesFor &servicesFor)
{
    return loadPlugins(QStringList { folder }, servicesFor);
}

LoadResult loadPlugins(const QStringList &folders, const ServicesFor &servicesFor)
{
    LoadResult result;
    // Shared by the whole list of folders: if two of them hold X.plugin, the one in the earlier
    // folder is taken.
    QSet<QString> seen;
    for (const QString &folder : folders) {
        for (const QString &path : findBundles(folder)) {
            const QString name = QFileInfo(path).fileName();
            if (seen.contains(name)) {
                qCInfo(lcLoader, "skipped %s: a bundle of that name came first", qPrintable(path));
                continue;
            }
            // Entered before the load is tried, so a refused bundle still shuts out one of the
            // same name in a later folder.
            seen.insert(name);
            QString reason;
            if (auto plugin = loadPluginBundle(path, servicesFor, &reason)) {
                result.plugins.push_back(std::move(*plugin));
            } else {
                // The caller reports refusals; this is for a log of the whole load.
                qCInfo(lcLoader, "refused %s: %s", qPrintable(path), qPrintable(reason));
                result.refused.push_back({ path, reason });
            }
        }
    }
    return result;
}

} // namespace varnhold
