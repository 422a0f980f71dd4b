#pragma once
// The viewer's agent for tests of plug-ins that read the live service's pages: it answers
// the edit-stream page a test sets (nothing by default) and counts the fetches; its
// multipart pieces are the host's.

#include <varnhold/HostInterface.h>
#include <varnhold/MultipartBoundary.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace varnhold::testkit {

class ScriptedAgent final : public CommentServerAgent {
public:
    std::vector<std::shared_ptr<CommentVector>> vectors() const override { return {}; }

    void setEditStreamPage(std::optional<QString> page);
    std::optional<QString> editstream() override;
    int editstreamFetches() const { return m_fetches.load(); }
    // While held, a fetch waits (a service slow to answer); letting go answers them all.
    void holdAnswers(bool hold) { m_held = hold; }
    // False: an agent of a viewer given no live service.
    void setHasService(bool has) { m_hasService = has; }
    bool hasService() const override { return m_hasService; }

    void resetBoundaryWithLength(int length) override { m_boundary.reset(length); }
    QString makeFormData(const QString &name, const std::optional<QString> &value) const override
    {
        return m_boundary.part(name, value);
    }
    QString boundary() const override { return m_boundary.boundary(); }
    QString boundaryCloser() const override { return MultipartBoundary::closer(); }
    // The boundary without its leading dashes, as a Content-Type header would carry it.
    QString boundaryName() const { return m_boundary.name(); }

private:
    mutable std::mutex m_mutex;
    std::atomic<bool> m_held { false };
    std::atomic<bool> m_hasService { true };
    std::optional<QString> m_page;
    std::atomic<int> m_fetches { 0 };
    MultipartBoundary m_boundary;
};

} // namespace varnhold::testkit
