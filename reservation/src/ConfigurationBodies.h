#pragma once
// The bodies the service is sent for a configuration (URL-encoded or multipart, with the
// agent's boundary) and for a confirmation form, and the series a configuration body keeps
// or ends in the user defaults as its title's "#no#" says. The fields and their encoding are
// FormBody's; this adds the agent and the settings.
//
// Threads: the caller's (the sequence thread among them); the agent and the user defaults
// are safe from any thread.

#include "EditStreamPage.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace varnhold {

class CommentServerAgent;
class UserDefaults;

// The edit-stream page's choices the community and category fields are sent as.
struct OptionTables {
    std::optional<OptionTable> communities;
    std::optional<OptionTable> categories;
};

// The configuration's title numbered for `count`. With `series`, a numbered title keeps the
// series (the configuration becomes the current one) and a title without the anchor ends it.
QString seriesTitle(const QVariantMap &configuration, qint64 count, UserDefaults *series);
QString urlEncodedConfigurationBody(const QVariantMap &configuration, qint64 count, const OptionTables &tables,
                                    UserDefaults *series);
// Empty without an agent (the series is kept or ended all the same).
QString multipartConfigurationBody(const QVariantMap &configuration, qint64 count, const OptionTables &tables,
                                   UserDefaults *series, CommentServerAgent *agent);
// The confirmation form's fields, URL-encoded when `urlEncoded`, else multipart (empty
// without an agent).
QString confirmationBody(const QString &form, bool urlEncoded, CommentServerAgent *agent);
// Both bodies of `configuration` as the service will read them, field by field, under the
// two headings; the series is not touched and the multipart body has a boundary of its own.
QString readBackBodies(const QVariantMap &configuration, const OptionTables &tables, const QString &urlEncodedHeading,
                       const QString &multipartHeading);

} // namespace varnhold
