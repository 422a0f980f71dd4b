#pragma once
// The main window's comment list: one row per comment of the current program and per post
// the viewer or a plug-in made, in arrival order. Columns: number, marks (owner, first
// comment, NG, history), time (since the program's start when it has one), the user's
// handle name or id, and the text as shown (a plug-in may replace it).
//
// Main thread only.

#include "ViewerEvents.h"

#include <QAbstractTableModel>
#include <QDateTime>

#include <vector>

namespace varnhold {

class CommentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn, MarkColumn, TimeColumn, UserColumn, TextColumn, ColumnCount };
    enum Mark : unsigned { Owner = 1, First = 2, NG = 4, History = 8 };
    struct Row {
        quint64 no = 0; // 0: a post, which the service numbers later
        QDateTime date;
        QString user;
        QString text;
        unsigned marks = 0;
    };

    explicit CommentListModel(QObject *parent = nullptr);

    // A new program: its rows start empty.
    void setProgram(const NicoLivePlayerstatus::Data &program);
    void clear();
    void addComment(const CommentArrived &arrived);
    // A comment posted as the broadcaster (postOwnerComment, posOwnertVIPComment) by
    // `name` (may be empty).
    void addPost(const QDateTime &date, const QString &text, const QString &name);
    // modifyCommentTo: the latest comment numbered `no` shows `text`; false when none is.
    bool replaceText(quint64 no, const QString &text);

    const Row &row(int index) const { return m_rows[std::size_t(index)]; }
    // The marks as the list shows them ("主 初").
    static QString markText(unsigned marks);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void append(Row row);
    QString timeText(const QDateTime &date) const;

    QDateTime m_start;
    std::vector<Row> m_rows;
};

} // namespace varnhold
