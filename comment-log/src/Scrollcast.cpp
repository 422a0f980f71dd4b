#include "Scrollcast.h"

#include "ScrollcastSettings.h"

#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "varnhold/PluginEntry.h"
#include "varnhold/PluginSkeleton.h"

namespace varnhold {

namespace {
const QString kTable = QStringLiteral("Scrollcast");
const QString kLogFileName = QStringLiteral("comment.xml");
} // namespace

Scrollcast::Scrollcast(std::shared_ptr<Bundle> bundle, const PluginServices &services)
    : m_pluginBundle(bundle ? Bundle::open(bundle->bundlePath()) : nullptr)
    , m_defaults(services.defaults)
    , m_folderChooser(services.folderChooser)
{
}

Scrollcast::~Scrollcast() = default;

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

std::shared_ptr<MenuItem> Scrollcast::pluginMenuItem()
{
    const QString title = localized(QStringLiteral("ScrollcastManuTitle"));
    auto item = MenuItem::create(title);
    auto submenu = Menu::create(title);
    submenu->addItem(MenuItem::create(localized(QStringLiteral("ChooseFolderMenuTitle")),
                                      QStringLiteral("chooseScrollcastFolder"),
                                      [this](MenuItem &) { chooseScrollcastFolder(); }));
    item->setSubmenu(std::move(submenu));
    m_pluginMenuItem = item;
    return item;
}

void Scrollcast::startConnection(const std::shared_ptr<CommentVector> &, const std::shared_ptr<NicoLivePlayerstatus> &,
                                 bool)
{
    m_scrollcastLog = std::make_unique<CommentLogDocument>();
    m_commentXMLFilePath.reset();
    if (!m_defaults)
        return;
    // An empty string would name a file in whatever folder the viewer happens to run in.
    const std::optional<QString> folder = m_defaults->stringForKey(PrefKeyScrollcastPath);
    if (folder && !folder->isEmpty())
        m_commentXMLFilePath = paths::join(*folder, kLogFileName);
}

void Scrollcast::processCommentWithClass(const std::shared_ptr<CommentVector> &,
                                         const std::shared_ptr<NicoLiveComment> &comment, bool owner)
{
    if (!owner || !comment || !m_scrollcastLog)
        return;
    const qint64 premium = comment->premium();
    if (premium < 0 || premium == PremiumCruise)
        return;
    m_scrollcastLog->appendComment(*comment);
    if (m_commentXMLFilePath)
        m_scrollcastLog->writeTo(*m_commentXMLFilePath, kWriteAttempts);
}

void Scrollcast::chooseScrollcastFolder()
{
    if (!m_folderChooser || !m_defaults)
        return;
    const std::optional<QString> folder
        = m_folderChooser->chooseFolder(localized(QStringLiteral("ChooseFolderPanelTitle")));
    if (folder)
        m_defaults->setString(*folder, PrefKeyScrollcastPath);
}

} // namespace varnhold

using varnhold::Scrollcast;
VARNHOLD_PLUGIN(Scrollcast)
