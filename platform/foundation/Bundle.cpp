/*
 * Gives access to a bundle folder: its Info.plist is read once at construction, while paths and
 * translated strings are looked up on demand. Path lookups touch the disk at each call and return
 * nothing when the file is missing or the name contains a slash. Translators are loaded from the
 * resource folder on first request and kept per table and language list under a mutex, so later
 * lookups reuse them.
 */
#include <varnhold/foundation/Bundle.h>

#include <varnhold/foundation/Paths.h>
#include <varnhold/foundation/PropertyList.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

namespace varnhold {

// Only the folder itself is required: a bundle whose Info.plist is missing or malformed still
// opens.
std::shared_ptr<Bundle> Bundle::open(const QString &path)
{
    if (!QFileInfo(path).isDir())
        return nullptr;
    return std::shared_ptr<Bundle>(new Bundle(QFileInfo(path).absoluteFilePath()));
}

Bundle::Bundle(QString path)
    : m_path(std::move(path))
{
    // A list whose root is, say, an array parses but is treated as unreadable. m_info then stays
    // empty, and the lookups in it give empty strings.
    const auto info = readPropertyListFile(paths::join(m_path, QStringLiteral("Contents/Info.plist")), &m_infoProblem);
    if (info && info->typeId() == QMetaType::QVariantMap) {
        m_info = info->toMap();
        m_infoReadable = true;
    } else if (info) {
        m_infoProblem = QStringLiteral("not a dictionary");
    }
}

Bundle::~Bundle() = default;

QString Bundle::resourcePath() const
{
    return paths::join(m_path, QStringLiteral("Contents/Resources"));
}

QString Bundle::principalClassName() const
{
    return m_info.value(QStringLiteral("NSPrincipalClass")).toString();
}

QString Bundle::executablePath() const
{
    const QString name = m_info.value(QStringLiteral("CFBundleExecutable")).toString();
    // The executable must sit in Contents/Linux: a name with a separator is refused.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return {};
    const QString path = paths::join(m_path, QStringLiteral("Contents/Linux/") + name);
    return QFileInfo(path).isFile() ? path : QString();
}

std::optional<QString> Bundle::pathForResource(const QString &name, const QString &type) const
{
    // "icon" with type "png" leads to Contents/Resources/icon.png; "img/icon" is refused, which
    // keeps lookups directly inside the resource folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || type.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    const QString path = paths::join(resourcePath(), file);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QStringList Bundle::resourceNames() const
{
    // Folders are listed too, although pathForResource() accepts only files.
    return QDir(resourcePath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Builds the search order, most specific first and without duplicates. LANG=de_AT.UTF-8 alone
// gives de_AT, de, en; with LANGUAGE=fr added, fr comes first.
QStringList Bundle::preferredLanguages()
{
    QStringList result;
    auto add = [&result](const QString &language) {
        if (!language.isEmpty() && !result.contains(language))
            result.append(language);
    };
    auto addLocale = [&add](QString language) {
        // Drops the encoding and the modifier, so ca_ES@valencia becomes ca_ES, and pt-BR becomes
        // pt_BR, the form used in table file names.
        language = language.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (language.isEmpty() || language == QLatin1String("C") || language == QLatin1String("POSIX"))
            return;
        add(language);
        add(language.section(QLatin1Char('_'), 0, 0));
    };
    // The POSIX order, read at each call so that a changed environment takes effect.
    QString locale;
    for (const char *variable : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        locale = qEnvironmentVariable(variable);
        if (!locale.isEmpty())
            break;
    }
    // LANGUAGE counts only beside a real locale: with LC_ALL=C it is ignored and the result is
    // just en.
    if (!locale.isEmpty() && locale != QLatin1String("C") && locale != QLatin1String("POSIX")) {
        for (const QString &language : qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            addLocale(language);
    }
    addLocale(locale);
    // The system's languages are asked only when none of the three variables is set.
    if (locale.isEmpty()) {
        for (const QString &language : QLocale::system().uiLanguages())
            addLocale(language);
    }
    add(QStringLiteral("en"));
    return result;
}

std::unique_ptr<QTranslator> loadStringsTable(const QString &table, const QString &folder)
{
    return loadStringsTable(table, folder, Bundle::preferredLanguages());
}

// The first language that loads wins. QTranslator::load() also shortens the name at "_" and "." by
// itself, so a request for Main_de_AT can already find Main_de.
std::unique_ptr<QTranslator> loadStringsTable(const QString &table, const QString &folder, const QStringList &languages)
{
    for (const QString &language : languages) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(table + QLatin1Char('_') + language, folder))
            return translator;
    }
    return nullptr;
}

QTranslator *Bundle::translatorFor(const QString &table, const QStringList &languages) const
{
    // The order of languages is part of the key, for example "Main|de_AT,de,en", so a changed
    // environment leads to a separate entry.
    const QString cacheKey = table + QLatin1Char('|') + languages.join(QLatin1Char(','));
    std::lock_guard lock(m_mutex);
    auto it = m_tables.find(cacheKey);
    if (it != m_tables.end())
        return it->second.get();
    std::unique_ptr<QTranslator> translator = loadStringsTable(table, resourcePath(), languages);
    QTranslator *raw = translator.get();
    // A failed load is stored as null, so a missing table isn't searched for again, even if its
    // file appears later. The map keeps ownership; callers must not delete the pointer.
    m_tables.emplace(cacheKey, std::move(translator));
    return raw;
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table) const
{
    return localizedString(key, value, table, preferredLanguages());
}

QString Bundle::localizedString(const QString &key, const QString &value, const QString &table,
                                const QStringList &languages) const
{
    if (QTranslator *translator = translatorFor(table, languages)) {
        // The table name serves as the translation context and the key as the source text. A
        // missing or empty translation falls through to value, then to the key itself.
        const QString text = translator->translate(table.toUtf8().constData(), key.toUtf8().constData());
        if (!text.isNull() && !text.isEmpty())
            return text;
    }
    return value.isEmpty() ? key : value;
}

} // namespace varnhold
