#pragma once
// The main window's comment list: one row per comment of the current program and per post
// the viewer or a plug-in made. Columns: number, marks (premium, 184, broadcaster, first
// comment, NG, system message, history), time since the program's start (the date and time
// in the tool tip), the user's handle name or id, and the text as shown (a plug-in may
// replace it).
//
// Order: rows carry the session's event serial (ViewerSession::Position). A comment is
// appended; a post goes right after the comment the plug-ins were handling when it was
// made, and a post of another program than the one shown is dropped.
//
// Bound: at most kRowLimit rows; the oldest go first and are counted (dropped()).
//
// Main thread only.

#include "ViewerEvents.h"

#include <QAbstractTableModel>
#include <QDateTime>

#include <deque>
#include <utility>
#include <vector>

namespace varnhold {

class CommentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kRowLimit = 100000;
    enum Column { NumberColumn, MarkColumn, TimeColumn, UserColumn, TextColumn, ColumnCount };
    enum Mark : unsigned {
        Owner = 1, // the broadcaster (a comment, or a post as the broadcaster)
        First = 2,
        NG = 4,
        History = 8,
        Premium = 16,
        Anonymous = 32, // 184
        System = 64, // /info, ads, gifts, notices and operators' comments
    };
    enum Role { UserIdRole = Qt::UserRole + 1, MarksRole, SerialRole };
    struct Row {
        quint64 serial = 0; // the session's event serial it belongs after
        quint64 no = 0; // 0: a post, which the service numbers later
        QDateTime date;
        QString userId;
        QString user;
        QString text;
        unsigned marks = 0;
    };

    explicit CommentListModel(QObject *parent = nullptr);

    // A new program (the session's program serial): its rows start empty.
    void setProgram(const NicoLivePlayerstatus::Data &program, quint64 serial = 0);
    void clear();
    void addComment(const CommentArrived &arrived, quint64 serial = 0);
    // Comments in the order they came, each with its serial, as one change of the list: one
    // insertion at the end and at most one drop from the top, whatever their number.
    void addComments(const std::vector<std::pair<CommentArrived, quint64>> &comments);
    // A comment posted as the broadcaster (postOwnerComment, posOwnertVIPComment) by `name`
    // (may be empty) in program `program`, after event `serial` (nullopt: at the end).
    void addPost(const QDateTime &date, const QString &text, const QString &name, quint64 program = 0,
                 std::optional<quint64> serial = std::nullopt);
    // modifyCommentTo: the latest comment numbered `no` shows `text`; false when none is.
    bool replaceText(quint64 no, const QString &text);

    const Row &row(int index) const { return m_rows[std::size_t(index)]; }
    quint64 program() const { return m_program; }
    // Rows dropped from the top because the list held kRowLimit.
    quint64 dropped() const { return m_dropped; }
    // Comments of this program handed to the list (past ones too, posts not; dropped ones
    // still count).
    quint64 commentCount() const { return m_comments; }
    // The marks as the list shows them ("主 初").
    static QString markText(unsigned marks);
    static unsigned marksOf(const CommentArrived &arrived);
    // "1:02:03", "-0:00:05".
    static QString elapsedText(qint64 seconds);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void insert(std::size_t at, Row row);
    void append(std::vector<Row> rows);
    static Row rowOf(const CommentArrived &arrived, quint64 serial);
    QString timeText(const QDateTime &date) const;

    QDateTime m_start;
    QDateTime m_end;
    quint64 m_program = 0;
    quint64 m_dropped = 0;
    quint64 m_comments = 0;
    std::deque<Row> m_rows;
};

} // namespace varnhold
