/*
 * Turns a configuration or a confirmation form into the text of a request body. For a
 * configuration the title is settled first, which also updates the stored series; the fields are
 * then listed and encoded. Multipart bodies start by resetting the agent's boundary, which the
 * parts and the closing line then share. readBackBodies() encodes one field list both ways and
 * decodes it again into readable lines.
 */
#include "ConfigurationBodies.h"

#include "FormBody.h"
#include "ReservationSettings.h"

#include <varnhold/HostInterface.h>
#include <varnhold/MultipartBoundary.h>
#include <varnhold/foundation/UserDefaults.h>

namespace varnhold {
namespace {

constexpr int kBoundaryLength = 10;

QString multipartBody(CommentServerAgent &agent, const QList<FormField> &fields)
{
    QString body;
    for (const FormField &field : fields)
        body += agent.makeFormData(field.name, field.value);
    // The closing line must carry the same boundary as the parts, so callers reset it before this
    // function and not during it.
    return body + agent.boundary() + agent.boundaryCloser();
}

QString decodedFields(const QList<FormField> &fields)
{
    QStringList lines;
    // A field without a value reads the same as one with an empty value.
    for (const FormField &field : fields)
        lines.append(field.name + QStringLiteral(" = ") + field.value.value_or(QString()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString seriesTitle(const QVariantMap &configuration, qint64 count, UserDefaults *series)
{
    const QString title = configuration.value(KeyStreamingTitle).toString();
    const std::optional<QString> numbered
        = numberedTitle(title, count, configuration.value(KeyStreamingFactorNumber).toLongLong());
    if (series) {
        // A title that numberedTitle() gives nothing for is returned as it stands, and both stored
        // keys are removed together so that no old factor number remains.
        if (numbered) {
            series->setObject(configuration, PrefKeyCurrentConfiguration);
        } else {
            series->removeObjectForKey(PrefKeyCurrentConfiguration);
            series->removeObjectForKey(PrefKeyStreamingFactorNumber);
        }
    }
    return numbered.value_or(title);
}

QString urlEncodedConfigurationBody(const QVariantMap &configuration, qint64 count, const OptionTables &tables,
                                    UserDefaults *series)
{
    const QString title = seriesTitle(configuration, count, series);
    return urlEncodedBody(configurationFields(configuration, title, tables.communities, tables.categories));
}

QString multipartConfigurationBody(const QVariantMap &configuration, qint64 count, const OptionTables &tables,
                                   UserDefaults *series, CommentServerAgent *agent)
{
    // Has to stay ahead of the agent check: behind it, a call without an agent would leave the
    // series as it was.
    const QString title = seriesTitle(configuration, count, series);
    if (!agent)
        return QString();
    agent->resetBoundaryWithLength(kBoundaryLength);
    return multipartBody(*agent, configurationFields(configuration, title, tables.communities, tables.categories));
}

QString confirmationBody(const QString &form, bool urlEncoded, CommentServerAgent *agent)
{
    const QList<FormField> fields = confirmationFormFields(form);
    if (urlEncoded)
        return urlEncodedBody(fields);
    if (!agent)
        return QString();
    agent->resetBoundaryWithLength(kBoundaryLength);
    return multipartBody(*agent, fields);
}

QString readBackBodies(const QVariantMap &configuration, const OptionTables &tables, const QString &urlEncodedHeading,
                       const QString &multipartHeading)
{
    // Numbered as for count 0; the null series keeps the user defaults unwritten.
    const QString title = seriesTitle(configuration, 0, nullptr);
    const QList<FormField> fields = configurationFields(configuration, title, tables.communities, tables.categories);
    // A boundary of its own, so that a running sequence keeps the agent's.
    MultipartBoundary boundary;
    // The 20-character prefix and 10 random characters make a name of 30.
    boundary.reset(kBoundaryLength);
    QString multipart;
    for (const FormField &field : fields)
        multipart += boundary.part(field.name, field.value);
    // boundary() puts "--" before the name, while the decoding below is given the bare name.
    multipart += boundary.boundary() + MultipartBoundary::closer();
    // Each body read back on its own, as the service reads it.
    return urlEncodedHeading + QLatin1Char('\n') + decodedFields(urlEncodedFields(urlEncodedBody(fields)))
        + QStringLiteral("\n\n") + multipartHeading + QLatin1Char('\n')
        + decodedFields(multipartFields(multipart, boundary.name()));
}

} // namespace varnhold
