/*
 * Gives the tests two independent checks of a written log: readLogFile parses it into comments and
 * attributes with Qt, and xmllintComplaint asks an external parser. Both hand problems back as
 * values instead of failing the test themselves.
 */
#include "LogFile.h"

#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>

namespace varnhold::testkit {

std::optional<ParsedLog> readLogFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ParsedLog log;
    QXmlStreamReader reader(&file);
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("log")) {
        log.error = QStringLiteral("no root element log: ") + reader.errorString();
        return log;
    }
    // Noted without returning, so the comments are still collected; a parser error found at the
    // end replaces this message.
    if (!reader.attributes().isEmpty())
        log.error = QStringLiteral("the root has attributes");
    while (reader.readNextStartElement()) {
        if (reader.name() != QLatin1String("comment")) {
            log.error = QStringLiteral("unexpected element ") + reader.name().toString();
            return log;
        }
        LoggedComment comment;
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            comment.attributes.insert(attribute.name().toString(), attribute.value().toString());
        // Moves the reader on to the comment's end tag, so the attributes have to be copied first.
        comment.text = reader.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        log.comments.push_back(std::move(comment));
    }
    // The loop above stops at the root's end tag; reading on makes stray content after it show up
    // as an error.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        log.error = reader.errorString();
    return log;
}

QString xmllintComplaint(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), path });
    // Also false when the program could not be started, so a missing xmllint gives this message
    // too.
    if (!process.waitForFinished(30000))
        return QStringLiteral("xmllint did not finish");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromUtf8(process.readAllStandardError()) + QStringLiteral(" (exit ")
            + QString::number(process.exitCode()) + QLatin1Char(')');
    return {};
}

} // namespace varnhold::testkit
