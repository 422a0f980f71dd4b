/*
 * Declares a chained builder that turns a few chosen values into a complete comment, and the
 * comment type it yields, which records changes to its text so that a test can inspect them.
 */
#pragma once
// Comments, users and program status for tests.
//
//   auto comment = CommentBuilder().text("hello").no(12).premium(1).firstComment().build();
//   comment->shownText()   // the text set through modifyCommentTo, if any

#include "QtPrinters.h"
#include <varnhold/HostInterface.h>

#include <memory>
#include <mutex>
#include <optional>

namespace varnhold::testkit {

class TestComment final : public NicoLiveComment {
public:
    using NicoLiveComment::NicoLiveComment;
    void modifyCommentTo(const QString &text) override;
    // Nullopt until modifyCommentTo was called.
    std::optional<QString> shownText() const override;
    // Counts calls rather than distinct texts, so a test can tell one replacement from a repeated
    // one.
    int modifyCount() const;

private:
    // Mutable because the const getters lock it too.
    mutable std::mutex m_mutex;
    std::optional<QString> m_shown;
    int m_count = 0;
};

// Without dates the status carries null QDateTimes, so a test that depends on programme times must
// pass them.
std::shared_ptr<NicoLivePlayerstatus> makeStatus(const QString &title = QStringLiteral("テスト放送"),
                                                 const QDateTime &start = {}, const QDateTime &end = {});

class CommentBuilder {
public:
    CommentBuilder();
    CommentBuilder &text(const QString &text);
    CommentBuilder &no(quint64 no);
    CommentBuilder &date(const QDateTime &date);
    CommentBuilder &dateSeconds(double secondsSince1970);
    CommentBuilder &premium(qint64 premium);
    CommentBuilder &anonymous(bool on = true);
    CommentBuilder &firstComment(bool on = true);
    CommentBuilder &ng(bool on = true);
    CommentBuilder &owner(bool on = true);
    CommentBuilder &digest(const QString &digest);
    CommentBuilder &attributed(const QString &attributed);
    CommentBuilder &handlename(const QString &name);
    CommentBuilder &nickname(const QString &name);
    CommentBuilder &acquaintance(quint64 bits);
    CommentBuilder &userId(const QString &id);
    // Defaults to the comment's number.
    CommentBuilder &userFirstComment(qint64 no);
    CommentBuilder &status(std::shared_ptr<NicoLivePlayerstatus> status);
    std::shared_ptr<TestComment> build() const;

private:
    NicoLiveComment::Data m_comment;
    NicoLiveUser::Data m_user;
    // Optional so that an explicit 0 differs from never having been set; build() falls back to the
    // comment number only in the second case.
    std::optional<qint64> m_userFirst;
    // Null until status() is called; build() then makes a default status for each comment.
    std::shared_ptr<NicoLivePlayerstatus> m_status;
};

} // namespace varnhold::testkit
