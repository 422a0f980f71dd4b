#pragma once
// Reads "comment.xml" back with a strict parser, for the comment log's tests.

#include <QMap>
#include <QString>

#include <optional>
#include <vector>

namespace varnhold::testkit {

struct LoggedComment {
    QMap<QString, QString> attributes;
    QString text;
};

struct ParsedLog {
    std::vector<LoggedComment> comments;
    QString error; // empty when the file is a well-formed log
};

// The comments of the log file at `path`; nullopt when there is no file.
std::optional<ParsedLog> readLogFile(const QString &path);

// Runs xmllint --noout on `path`; empty when it finds the file well-formed, its
// complaint otherwise.
QString xmllintComplaint(const QString &path);

} // namespace varnhold::testkit
