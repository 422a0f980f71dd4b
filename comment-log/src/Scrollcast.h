#pragma once
// The comment log: writes the comments of the user's own programs into "comment.xml" in a
// folder chosen from the menu, rewriting the whole file after every logged comment so
// that an overlay tool always reads a complete document.
//
// Threads: connection and comment calls on the host's comment thread, never at the same
// time; pluginMenuItem and the folder chooser on the main thread.

#include "CommentLogDocument.h"

#include "varnhold/VarnholdPluginProtocol.h"

#include <memory>
#include <optional>

namespace varnhold {

class UserDefaults;

class Scrollcast : public VarnholdPluginProtocol {
public:
    // Attempts per write of the log file before the comment is left for the next write.
    static constexpr int kWriteAttempts = 3;

    Scrollcast(std::shared_ptr<Bundle> bundle, const PluginServices &services);
    ~Scrollcast() override;

    static QString pluginName();
    QString humanReadablePluginName() const override;
    double pluginVersion() const override;
    std::optional<QVariantMap> defaultsDictionary(const std::shared_ptr<Bundle> &bundle) override;
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;

    // The folder chooser behind the submenu item.
    void chooseScrollcastFolder();

private:
    QString localized(const QString &key) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<FolderChooser> m_folderChooser;
    std::shared_ptr<MenuItem> m_pluginMenuItem;
    // The current connection's log with its root element; none before the first start.
    std::unique_ptr<CommentLogDocument> m_scrollcastLog;
    std::optional<QString> m_commentXMLFilePath;
};

} // namespace varnhold
