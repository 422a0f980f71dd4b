#pragma once
// The comment log: writes the comments of the user's own programs into "comment.xml" in a
// folder chosen from the menu, replacing the whole file after every logged comment so
// that an overlay tool always reads a complete document. A replacement does not wait for
// the disk; the file is synced once, at disconnect. A write that fails is said once
// through the problem reporter, and again when writing works again.
//
// Threads: connection and comment calls on the host's comment thread, never at the same
// time; pluginMenuItem, the pane and the folder chooser on the main thread.

#include "CommentLogDocument.h"

#include <varnhold/VarnholdPluginProtocol.h>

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
    const PreferencePaneClass *pluginPreferenceClassName() const override;
    std::optional<QString> nibName() const override { return QStringLiteral("ScrollcastPreferencesView"); }
    std::shared_ptr<MenuItem> pluginMenuItem() override;

    void startConnection(const std::shared_ptr<CommentVector> &vector,
                         const std::shared_ptr<NicoLivePlayerstatus> &status, bool owner) override;
    void processCommentWithClass(const std::shared_ptr<CommentVector> &vector,
                                 const std::shared_ptr<NicoLiveComment> &comment, bool owner) override;
    void disconnect() override;

    // The folder chooser behind the submenu item.
    void chooseScrollcastFolder();

private:
    QString localized(const QString &key) const;
    void report(const QString &message) const;
    // The log file for the folder setting, or none (a problem already reported).
    std::optional<QString> logFilePath();
    void write();
    void sync();

    std::shared_ptr<Bundle> m_pluginBundle;
    std::shared_ptr<UserDefaults> m_defaults;
    std::shared_ptr<FolderChooser> m_folderChooser;
    std::shared_ptr<ProblemReporter> m_problems;
    // The current connection's log with its root element; none before the first start and
    // while no folder is set, so that no comment is kept for nothing.
    std::unique_ptr<CommentLogDocument> m_scrollcastLog;
    std::optional<QString> m_commentXMLFilePath;
    // The last write failed (and that was said); the next success is said too.
    bool m_writeFailing = false;
    // Written since the last sync.
    bool m_unsynced = false;
};

} // namespace varnhold
