/*
 * Plays a live service over loopback HTTP so that a client's program start and its posts can be
 * tested. Requests enter State::handle(), which decodes query and form fields, records the request
 * and checks login cookie and User-Agent before answer() picks a handler by method and path; the
 * live program's watch page and posts branch off before those checks. A configuration post leaves
 * a Draft, its confirmation turns the Draft into a Program, and later calls must quote the tokens
 * handed out on the way. The classic start then goes through configure() twice, the new one
 * through watchPage() and startForNew(). One mutex guards this state: handle() holds it while it
 * answers, and the test-side accessors take it to hand out copies.
 */
#include "FakeLiveService.h"

#include "FakeLiveProgram.h"
#include "LoopbackHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include <mutex>
#include <optional>

namespace varnhold::testkit {
namespace {

using Answer = LoopbackHttpServer::Answer;
using Fields = QList<QPair<QString, QString>>;

// Comes to 4,259,840 bytes, 64 KiB past 4 MiB, so a padded answer exceeds a 4 MiB limit whatever
// the size of the page before it.
constexpr qsizetype kHugePageBytes = 4 * 1024 * 1024 + 64 * 1024;

// The .test top-level domain is reserved for testing, so the host names built from this belong to
// no public site.
const char kDomain[] = "varnhold.test";

// The page a browser gets, with the line breaks of the real one (CR LF).
QByteArray crlf(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would turn
    // "\r\n" into "\r\r\n".
    bytes.replace("\r\n", "\n");
    bytes.replace("\n", "\r\n");
    return bytes;
}

// The edit-stream page the Reservation tests read (communities, categories, CR LF), as the
// service serves it.
QByteArray editStreamPage()
{
    QFile file(QStringLiteral(VARNHOLD_TEST_SOURCE_DIR "/reservation/tests/fixtures/editstream.html"));
    // If the fixture cannot be opened the page is empty but still goes out with status 200, so a
    // test then sees a page without a form, not an HTTP error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Escapes text for a double-quoted attribute. Line breaks become character references because
// crlf() later rewrites raw ones: a field value "a\nb" would otherwise come back from the form as
// "a\r\nb".
QString htmlAttribute(const QString &text)
{
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("&#10;"));
    escaped.replace(QLatin1Char('\r'), QStringLiteral("&#13;"));
    return escaped;
}

// Returns the first match if a name occurs twice. A missing field and an empty one both give an
// empty string; use hasField() where the difference matters.
QString fieldValue(const Fields &fields, const QString &name)
{
    for (const auto &field : fields) {
        if (field.first == name)
            return field.second;
    }
    return QString();
}

// True for a field with an empty value too, so the presence of a name alone can steer the routing
// in answer().
bool hasField(const Fields &fields, const QString &name)
{
    for (const auto &field : fields) {
        if (field.first == name)
            return true;
    }
    return false;
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder's result is converted to QString here, and that conversion does the decoding.
    // hasError() therefore has to be asked after this line, and with auto in place of QString it
    // would be asked too early.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// application/x-www-form-urlencoded as a browser's server reads it, strictly: every "%"
// has two hexadecimal digits, the text is UTF-8.
std::optional<QString> decodeFormPart(QByteArray part)
{
    // Matches a "%" not followed by two hexadecimal digits, as in "50%" or "%4g".
    // QByteArray::fromPercentEncoding() reports no error for these, so they have to be found
    // beforehand.
    static const QRegularExpression brokenEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (QString::fromLatin1(part).contains(brokenEscape))
        return std::nullopt;
    // Plus signs become spaces before the escapes are decoded, so that an escaped plus survives:
    // "a+b%2Bc" gives "a b+c". In the other order both would end as spaces.
    part.replace('+', ' ');
    return utf8(QByteArray::fromPercentEncoding(part));
}

// Splits at "&" and then at the first "=" of each pair, so "a=b=c" is the field a with the value
// "b=c". Order and duplicates are kept. An empty body is a valid empty list; on failure the result
// is nullopt and *problem holds the text for the violation.
std::optional<Fields> parseUrlEncoded(const QByteArray &body, QString *problem)
{
    Fields fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        // Rejects both a missing "=" (-1) and an empty name (0). An empty piece counts as missing,
        // so "a=1&" is refused for its trailing "&", while "a=" passes with an empty value.
        if (equals <= 0) {
            *problem = QStringLiteral("a URL-encoded field without a name or \"=\"");
            return std::nullopt;
        }
        const auto name = decodeFormPart(pair.left(equals));
        const auto value = decodeFormPart(pair.mid(equals + 1));
        if (!name || !value) {
            *problem = QStringLiteral("a URL-encoded field with a broken escape or not UTF-8");
            return std::nullopt;
        }
        fields.append({ *name, *value });
    }
    return fields;
}

// Returns the boundary without its optional quotes, or an empty array if there is none. The
// parameter's name is compared without regard to case, but the value keeps its case, since the
// body must repeat it exactly.
QByteArray boundaryOf(const QByteArray &contentType)
{
    for (QByteArray parameter : contentType.split(';').mid(1)) {
        parameter = parameter.trimmed();
        if (parameter.toLower().startsWith("boundary=")) {
            QByteArray value = parameter.mid(9);
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return {};
}

// multipart/form-data (RFC 7578) read strictly: the body opens with the Content-Type's
// boundary, every part is form-data with a name, and the close delimiter ends it.
std::optional<Fields> parseMultipart(const QByteArray &contentType, const QByteArray &body, QString *problem)
{
    const QByteArray boundary = boundaryOf(contentType);
    // RFC 2046 limits a boundary to 70 characters.
    if (boundary.isEmpty() || boundary.size() > 70) {
        *problem = QStringLiteral("a multipart Content-Type without a usable boundary");
        return std::nullopt;
    }
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter)) {
        *problem = QStringLiteral("a multipart body that does not begin with the boundary of its Content-Type");
        return std::nullopt;
    }
    Fields fields;
    // From here on, at points just behind a delimiter whenever the loop starts over. What follows
    // decides: "--" closes the body, CR LF opens another part, and anything else is an error. With
    // the boundary "B" the delimiter is "--B" and at starts at 3.
    qsizetype at = delimiter.size();
    while (true) {
        if (body.mid(at, 2) == "--") {
            const QByteArray rest = body.mid(at + 2);
            // One line break after the close delimiter is accepted, as is none.
            if (!rest.isEmpty() && rest != "\r\n") {
                *problem = QStringLiteral("a multipart body with text after its close delimiter");
                return std::nullopt;
            }
            return fields;
        }
        if (body.mid(at, 2) != "\r\n") {
            *problem = QStringLiteral("a multipart boundary not followed by a line break");
            return std::nullopt;
        }
        at += 2;
        // The line break before a delimiter belongs to the delimiter, not to the value. In
        // "hi\r\n--B" the part therefore ends after "hi", and a value that ends in its own line
        // break keeps it.
        const qsizetype next = body.indexOf("\r\n" + delimiter, at);
        if (next < 0) {
            *problem = QStringLiteral("a multipart body without the boundary of its Content-Type after a part");
            return std::nullopt;
        }
        const QByteArray part = body.mid(at, next - at);
        const qsizetype headerEnd = part.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            *problem = QStringLiteral("a multipart part without headers");
            return std::nullopt;
        }
        QString name;
        bool formData = false;
        // Splitting at LF leaves a CR at the end of each header line, which trimmed() removes.
        // Headers other than Content-Disposition are passed over.
        for (const QByteArray &line : part.left(headerEnd).split('\n')) {
            const QByteArray header = line.trimmed();
            if (!header.toLower().startsWith("content-disposition:"))
                continue;
            // 20 is the length of "content-disposition:". The test runs on a lower-case copy,
            // while the name below is cut from the original header so that its case is kept.
            formData = header.mid(20).trimmed().toLower().startsWith("form-data");
            const qsizetype nameAt = header.indexOf("name=\"");
            const qsizetype nameEnd = nameAt >= 0 ? header.indexOf('"', nameAt + 6) : -1;
            // Also false when either quote is missing: without name=" both positions are -1, and
            // without the closing quote nameEnd is -1. The name then stays empty and the part is
            // refused below.
            if (nameEnd > nameAt)
                name = utf8(header.mid(nameAt + 6, nameEnd - nameAt - 6)).value_or(QString());
        }
        const auto value = utf8(part.mid(headerEnd + 4));
        if (!formData || name.isEmpty() || !value) {
            *problem = QStringLiteral("a multipart part that is not form-data with a name and UTF-8 text");
            return std::nullopt;
        }
        fields.append({ name, *value });
        // Skips the CR LF (2 bytes) and the delimiter found above, which restores the loop's
        // starting condition.
        at = next + 2 + delimiter.size();
    }
}

// Compares whole name=value pairs, so other cookies may stand beside the login cookie, but a
// longer name or value that merely contains it does not count.
bool hasLoginCookie(const QByteArray &header)
{
    for (const QByteArray &pair : header.split(';')) {
        const QByteArray trimmed = pair.trimmed();
        if (trimmed == QByteArray(FakeLiveService::kCookieName) + '=' + FakeLiveService::kCookieValue)
            return true;
    }
    return false;
}

Answer page(const QByteArray &body, int status = 200)
{
    return { status, body, "text/html; charset=utf-8", false, {} };
}

} // namespace

// Everything the server's handler works on. The methods below do not lock: they run under the
// mutex handle() has taken, and since std::mutex is not recursive, locking again inside one of
// them would deadlock.
struct FakeLiveService::State {
    // A configuration that was posted but not yet confirmed, found again by its csrfToken.
    // confirm() removes it when it creates the program.
    struct Draft {
        QString csrfToken;
        QString title;
        Fields fields;
    };
    // A confirmed program. csrfToken comes from its Draft and is what startForNew() expects;
    // broadcastToken is what configure() expects.
    struct Program {
        QString lv;
        QString title;
        QString csrfToken;
        QString broadcastToken;
        QString broadcastId;
        qint64 endTime = 0;
        bool configured = false;
        bool started = false;
    };

    mutable std::mutex mutex;
    Failures failures;
    // Running counts over the service's lifetime and over all programs. The "first N" failure
    // modes compare against them, and setFailures() does not reset them: after three
    // confirmations, answersWithoutToken = 2 has no effect.
    int confirmations = 0;
    int watchFetches = 0;
    int drafts = 0;
    QList<Draft> pending;
    QList<Program> programs;
    QList<Request> requests;
    QStringList violations;
    // Null until startLiveProgram() is called; handle() tests it before it compares paths.
    std::unique_ptr<FakeLiveProgram> live;
    QList<Request> livePageRequests;
    QList<FakeLiveService::Post> livePosts;
    QStringList postAnswers;
    // Declared last so that it is destroyed first: members are destroyed in reverse order, and the
    // handler running in this server uses the ones above.
    LoopbackHttpServer server;

    QString watchUrl(const QString &lv) const
    {
        return QStringLiteral("http://live.%1/watch/%2").arg(QLatin1String(kDomain), lv);
    }

    // Records one line for the test to read and gives the client the same reason as plain text. It
    // only builds the answer, so callers must return it to stop handling the request.
    Answer violation(const Request &request, int status, const QString &what)
    {
        violations.append(QStringLiteral("%1 %2: %3")
                              .arg(QString::fromLatin1(request.method), QString::fromUtf8(request.path), what));
        return { status, what.toUtf8(), "text/plain; charset=utf-8", false, {} };
    }

    // The pointer refers into the list and holds only until programs is appended to. That is
    // enough for handlers, which use it while the mutex is held.
    Program *program(const QString &lv)
    {
        for (Program &p : programs) {
            if (p.lv == lv)
                return &p;
        }
        return nullptr;
    }

    Answer answer(const Request &request)
    {
        // The chosen failure paths come before the routes and so override them. An empty path
        // means the mode is off. The live program's page and posts, and requests refused for
        // cookie, User-Agent or body, never get this far.
        if (!request.path.isEmpty() && request.path == failures.hangPath)
            return { 200, {}, "text/plain", true, {} };
        if (!request.path.isEmpty() && request.path == failures.serverErrorPath)
            return page("<html><body>Internal Server Error</body></html>", 500);

        const bool get = request.method == "GET";
        const bool post = request.method == "POST";
        if (get && request.path == "/editstream")
            return page(editStreamPage());
        // Both steps post to the same path. The kiyaku field, which only the confirmation form
        // adds, tells them apart, and a missing X-CSRF-Token header marks the confirmation as
        // classic.
        if (post && request.path == "/editstream")
            return hasField(request.fields, QStringLiteral("kiyaku"))
                ? confirm(request, !request.headers.contains("x-csrf-token"))
                : editStreamPost(request);
        // A new start's confirmation at another path of the action's.
        if (post && request.path.endsWith("editstream"))
            return confirm(request, false);
        if (get && request.path.startsWith("/api/configurestream/"))
            return configure(request);
        if (get && request.path.startsWith("/watch/"))
            return watchPage(request);
        // The prefix and the suffix can share a slash: "/api/broadcast/start" matches both without
        // holding an id. The length test requires more than the 21 characters of
        // "/api/broadcast//start", that is, at least one character of id.
        if (post && request.path.startsWith("/api/broadcast/") && request.path.endsWith("/start")
            && request.path.size() > qsizetype(sizeof "/api/broadcast//start") - 1)
            return startForNew(request);
        return { 404, "not found", "text/plain", false, {} };
    }

    // The configuration's fields come back as a confirmation form.
    Answer editStreamPost(const Request &request)
    {
        // Returns before a draft is made, so this answer leaves nothing that could be confirmed.
        if (failures.noConfirmationForm)
            return page(crlf(QStringLiteral("<html><body>\n<p class=\"error\">入力内容を確認してください</p>\n"
                                            "</body></html>\n")));
        Draft draft;
        // Zero-padded to four digits: the first draft gets "csrf0001".
        draft.csrfToken = QStringLiteral("csrf%1").arg(++drafts, 4, 10, QLatin1Char('0'));
        draft.title = fieldValue(request.fields, QStringLiteral("title"));
        draft.fields = request.fields;
        pending.append(draft);
        // The values go into one arg() call, which does not look for place markers in what it has
        // inserted, so a title containing "%2" stays as it is. The csrfToken input stands before
        // the repeated fields, and fieldValue() takes the first match, so a posted field of the
        // same name does not displace it.
        QString form = QStringLiteral("<html><body>\n<h1>番組の確認</h1>\n<p>%1</p>\n"
                                      "<form action=\"https://live.%2/editstream\" method=\"post\" name=\"confirm\">\n"
                                      "<input type=\"hidden\" name=\"csrfToken\" value=\"%3\">\n")
                           .arg(draft.title.toHtmlEscaped(), QLatin1String(kDomain), draft.csrfToken);
        for (const auto &[name, value] : request.fields)
            form += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                        .arg(htmlAttribute(name), htmlAttribute(value));
        form += QStringLiteral("<input type=\"hidden\" name=\"kiyaku\" value=\"true\">\n"
                               "<input type=\"submit\" name=\"submit\" value=\"放送開始\">\n"
                               "</form>\n</body></html>\n");
        return page(crlf(form));
    }

    // The answer to a confirmation form: a new program, or the busy page.
    Answer confirm(const Request &request, bool classic)
    {
        const QString csrfToken = fieldValue(request.fields, QStringLiteral("csrfToken"));
        // The new start must send the token twice, in the header and in the form. The classic one
        // is checked by the form field alone.
        if (!classic && request.headers.value("x-csrf-token") != csrfToken.toUtf8())
            return violation(request, 403, QStringLiteral("X-CSRF-Token is not the form's csrfToken"));
        qsizetype found = -1;
        // Only unconfirmed drafts are searched. Sending the same form again after it has created a
        // program is therefore a violation, not a second program.
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending[i].csrfToken == csrfToken)
                found = i;
        }
        if (found < 0)
            return violation(request, 403, QStringLiteral("a confirmation without a csrfToken this service gave"));
        // The draft stays pending here, so the client can send the same form again. With
        // answersWithoutToken = 2, two confirmations get the busy page and the third creates the
        // program. Confirmations refused above are not counted.
        if (++confirmations <= failures.answersWithoutToken)
            return page(crlf(QStringLiteral("<html><body>\n<p>ただいま混み合っています。しばらくしてから"
                                            "お試しください。</p>\n</body></html>\n")));
        const Draft draft = pending.takeAt(found);
        Program program;
        // Programs are appended and not removed, so the list's size gives unused numbers. The
        // first program is lv1000 with the broadcast id 12345 and the token "bt1000x19000" (1000 *
        // 7919 = 7919000, modulo 100000).
        const int number = 1000 + int(programs.size());
        program.lv = QStringLiteral("lv%1").arg(number);
        program.title = draft.title;
        program.csrfToken = draft.csrfToken;
        program.broadcastToken = QStringLiteral("bt%1x%2").arg(number).arg(number * 7919 % 100000);
        program.broadcastId = QString::number(12345 + programs.size());
        // In seconds since the epoch, 30 minutes from now; watchPage() prints it unchanged.
        program.endTime = QDateTime::currentSecsSinceEpoch() + 30 * 60;
        programs.append(program);

        const QString url = watchUrl(program.lv);
        QString body = QStringLiteral("<html><head>\n<script>\n");
        // Only the classic page carries the broadcast token, inside XML inside a JSON-like string
        // that is percent-encoded as a whole. After the new start the client gets its broadcastId
        // from the watch page instead.
        if (classic) {
            const QString watch = QStringLiteral("\"watchXml\":\"<getplayerstatus status=\\\"ok\\\"><stream><id>%1</id>"
                                                 "<title>%2</title><broadcast_token>%3</broadcast_token></stream>"
                                                 "</getplayerstatus>\",\"url\":\"%4\"")
                                      .arg(program.lv, program.title.toHtmlEscaped(), program.broadcastToken, url);
            // The encoded text is full of sequences such as "%22", which a further arg() call on
            // this string would take for place markers. It is therefore inserted last and appended
            // finished.
            body += QStringLiteral("Nicolive_JS_Conf.Watch = {%1};\n")
                        .arg(QString::fromLatin1(QUrl::toPercentEncoding(watch)));
        }
        body += QStringLiteral("</script>\n</head><body>\n<p>番組を作成しました: %1</p>\n"
                               "<a href=\"%2\">%2</a>\n</body></html>\n")
                    .arg(program.title.toHtmlEscaped(), url);
        return page(crlf(body));
    }

    // Handles both classic calls: key=hq configures, and key=exclude then starts. An unknown
    // program is answered with status="fail" and no violation, while a wrong token, key or value
    // is a violation.
    Answer configure(const Request &request)
    {
        const QString lv = QString::fromUtf8(request.path.mid(int(sizeof "/api/configurestream/") - 1));
        Program *p = program(lv);
        const QString key = request.query.value(QStringLiteral("key"));
        if (!p)
            return page("<response status=\"fail\"><error>no such program</error></response>");
        if (request.query.value(QStringLiteral("token")) != p->broadcastToken)
            return violation(request, 403, QStringLiteral("not the program's broadcast token"));
        if (request.query.value(QStringLiteral("value")) != QLatin1String("0")
            || (key != QLatin1String("hq") && key != QLatin1String("exclude")))
            return violation(request, 400, QStringLiteral("key and value are not hq or exclude and 0"));
        if (key == QLatin1String("hq")) {
            // Leaves configured unset, so a client that goes on to key=exclude in spite of this
            // answer causes a violation.
            if (failures.configureFalse)
                return page("<response status=\"fail\"><error>configure</error></response>");
            p->configured = true;
        } else {
            if (!p->configured)
                return violation(request, 400, QStringLiteral("started before it was configured"));
            if (failures.startFalse)
                return page("<response status=\"fail\"><error>start</error></response>");
            p->started = true;
        }
        return page("<response status=\"ok\"/>");
    }

    Answer watchPage(const Request &request)
    {
        const QString lv = QString::fromUtf8(request.path.mid(int(sizeof "/watch/") - 1));
        const Program *p = program(lv);
        if (!p)
            return { 404, "no such program", "text/plain", false, {} };
        // Counts fetches of existing programs only. With watchPagesWithoutBroadcastId = 1 the
        // first page lacks the id and the second has it, which makes a client fetch again.
        const bool withId = ++watchFetches > failures.watchPagesWithoutBroadcastId;
        QString body = QStringLiteral("<html><head><title>%1</title>\n<script>\nvar player = {\n"
                                      "  programId: \"%2\",\n")
                           .arg(p->title.toHtmlEscaped(), p->lv);
        if (withId)
            body += QStringLiteral("  broadcastId: \"%1\",\n").arg(p->broadcastId);
        body += QStringLiteral("  endTime: %1,\n};\n</script>\n</head><body></body></html>\n").arg(p->endTime);
        return page(crlf(body));
    }

    Answer startForNew(const Request &request)
    {
        // Cuts the id out from between prefix and suffix: "/api/broadcast/12345/start" gives
        // "12345". answer() has made sure that both are there and do not overlap.
        const QByteArray id = request.path.mid(int(sizeof "/api/broadcast/") - 1).chopped(int(sizeof "/start") - 1);
        Program *found = nullptr;
        for (Program &p : programs) {
            if (p.broadcastId.toUtf8() == id)
                found = &p;
        }
        if (!found)
            return { 404, "{\"meta\":{\"status\":404}}", "application/json", false, {} };
        if (request.headers.value("x-csrf-token") != found->csrfToken.toUtf8())
            return violation(request, 403, QStringLiteral("not the program's X-CSRF-Token"));
        if (!request.body.isEmpty())
            return violation(request, 400, QStringLiteral("a start with a body"));
        // Tested after the token and the body, so a faulty request is still reported as a
        // violation while this mode is on.
        if (failures.startForNewFalse)
            return { 500, "{\"meta\":{\"status\":500}}", "application/json", false, {} };
        found->started = true;
        return { 200, "{\"meta\":{\"status\":200}}", "application/json", false, {} };
    }

    // A broadcaster's post: answered as the service does, by the post's text.
    Answer operatorComment(const Request &request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const bool cookie = hasLoginCookie(request.headers.value("cookie"));
        // Recorded before any check, so livePosts() also holds posts that are refused below. A
        // body that is not a JSON object is recorded as an empty object and then fails the test
        // for "text".
        livePosts.append({ body, QDateTime::currentMSecsSinceEpoch(), cookie, request.headers.value("user-agent") });
        const QByteArray json = "application/json";
        // Answered as the service's own refusal and not listed as a violation, unlike a missing
        // cookie on the start sequences' requests.
        if (!cookie)
            return { 401, R"({"meta":{"status":401,"errorCode":"UNAUTHORIZED"}})", json };
        if (!request.headers.value("content-type").startsWith(json) || !body.contains(QLatin1String("text")))
            return violation(request, 400, QStringLiteral("a post that is not JSON with a text"));
        // A scripted answer is used up only by a post that passed the checks above. Once the list
        // is empty, the post's own text chooses again.
        const QString answer
            = postAnswers.isEmpty() ? body.value(QLatin1String("text")).toString() : postAnswers.takeFirst();
        const QString text = answer == QLatin1String("403") ? QStringLiteral("forbidden") : answer;
        if (text == QLatin1String("forbidden"))
            return { 403, R"({"meta":{"status":403,"errorCode":"NOT_PERMITTED"}})", json };
        // The HTTP status is 200 and the failure stands only in meta.status, so a client that
        // looks at the HTTP status alone takes this for success.
        if (text == QLatin1String("service-error"))
            return { 200, R"({"meta":{"status":500,"errorCode":"SERVER_ERROR"}})", json };
        if (text == QLatin1String("hang"))
            return { 200, {}, json, true };
        return { 200, R"({"meta":{"status":200},"data":{}})", json };
    }

    Answer handle(const LoopbackHttpServer::Request &raw)
    {
        Request request;
        request.method = raw.method;
        request.path = raw.path();
        request.headers = raw.headers;
        request.body = raw.body;
        const qsizetype question = raw.target.indexOf('?');
        if (question >= 0) {
            const QUrlQuery query(QString::fromUtf8(raw.target.mid(question + 1)));
            // If a query name is repeated, the last value wins, because insert() replaces the
            // earlier one.
            for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded))
                request.query.insert(name, value);
        }
        // Held until the answer is built, so requests are handled one at a time and a test sees
        // the effects of a request either whole or not at all.
        std::lock_guard lock(mutex);
        const QByteArray contentType = request.headers.value("content-type");
        // A malformed body is only noted here. The request is recorded and its cookie and
        // User-Agent are checked first, so a request with several faults is reported for the first
        // of those.
        QString problem;
        std::optional<Fields> fields;
        if (contentType.startsWith("application/x-www-form-urlencoded"))
            fields = parseUrlEncoded(request.body, &problem);
        else if (contentType.startsWith("multipart/form-data"))
            fields = parseMultipart(contentType, request.body, &problem);
        else if (!request.body.isEmpty()
                 && !contentType.startsWith("application/json")) // a post's: its handler reads it
            problem = QStringLiteral("a body without a form Content-Type");
        if (fields)
            request.fields = *fields;
        // Comes before the checks and before answer(), so a live program takes precedence over a
        // created one with the same number. These requests go to livePageRequests and not to
        // requests.
        if (live && request.method == "GET" && request.path == "/watch/" + live->scenario().lv.toUtf8()) {
            // A listener need not be logged in: the page says who is.
            livePageRequests.append(request);
            return page(live->watchPage(hasLoginCookie(request.headers.value("cookie"))));
        }
        // Recorded before the checks, so requests() includes the ones that end as violations.
        requests.append(request);
        if (live && request.method == "PUT"
            && request.path == "/watch/" + live->scenario().lv.toUtf8() + "/operator_comment")
            return operatorComment(request);

        if (!hasLoginCookie(request.headers.value("cookie")))
            return violation(request, 403, QStringLiteral("no login cookie"));
        if (!request.headers.value("user-agent").startsWith("Varnhold/"))
            return violation(request, 400, QStringLiteral("not a Varnhold User-Agent"));
        if (!problem.isEmpty())
            return violation(request, 400, problem);
        Answer result = answer(request);
        // Only answers with status 200 are padded, so errors and violations keep their size. The
        // filler is a trailing HTML comment, which leaves the page's own markup intact.
        if (failures.hugePages && result.status == 200 && !result.hang) {
            result.body += "<!-- ";
            result.body += QByteArray(kHugePageBytes, 'x');
            result.body += " -->";
        }
        return result;
    }
};

FakeLiveService::FakeLiveService(Failures failures)
    : m_state(std::make_unique<State>())
{
    m_state->failures = std::move(failures);
    // The handler captures the State and not this: the State sits on the heap at a fixed address
    // for as long as m_state owns it. The failures are stored before the handler is set and so
    // need no lock.
    State *state = m_state.get();
    m_state->server.setHandler([state](const LoopbackHttpServer::Request &request) { return state->handle(request); });
}

FakeLiveService::FakeLiveService()
    : FakeLiveService(Failures {})
{
}

// Defined here because State is complete only in this file, and unique_ptr needs the complete type
// to delete it.
FakeLiveService::~FakeLiveService() = default;

QString FakeLiveService::url() const
{
    return m_state->server.url();
}

QString FakeLiveService::domain() const
{
    return QLatin1String(kDomain);
}

QString FakeLiveService::writeCookiesFile(const QString &folder) const
{
    const QString path = QDir(folder).filePath(QStringLiteral("cookies.txt"));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure leaves
    // no half-written cookies.txt. commit() also fails if an earlier write did, which is why the
    // writes are not checked one by one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // Set before the session value is written, so that only the owner can read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write("# Netscape HTTP Cookie File\n");
    // Tab-separated fields of the Netscape format: the domain with its subdomains (TRUE), the
    // path, not limited to HTTPS (FALSE), the expiry 0 for a session cookie, then name and value.
    // Subdomains are needed because the pages live under "live." plus the domain.
    file.write(QStringLiteral(".%1\tTRUE\t/\tFALSE\t0\t%2\t%3\n")
                   .arg(domain(), QLatin1String(kCookieName), QLatin1String(kCookieValue))
                   .toUtf8());
    return file.commit() ? path : QString();
}

// Applies from the next request on; one being handled finishes with the old modes, because
// handle() holds the same mutex.
void FakeLiveService::setFailures(Failures failures)
{
    std::lock_guard lock(m_state->mutex);
    m_state->failures = std::move(failures);
}

QList<FakeLiveService::Request> FakeLiveService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Lists programs from their confirmation on, whether or not they were started.
QStringList FakeLiveService::programs() const
{
    std::lock_guard lock(m_state->mutex);
    QStringList numbers;
    for (const State::Program &program : m_state->programs)
        numbers.append(program.lv);
    return numbers;
}

FakeLiveProgram &FakeLiveService::startLiveProgram(const LiveScenario &scenario)
{
    // Built before the lock is taken, so other requests are still answered while the program is
    // being set up.
    auto program = std::make_unique<FakeLiveProgram>(scenario);
    std::lock_guard lock(m_state->mutex);
    m_state->live = std::move(program);
    // The service keeps ownership. The reference is valid until the next startLiveProgram() call
    // or the end of the service, so do not keep it across either. Page requests and posts recorded
    // for an earlier program stay in their lists.
    return *m_state->live;
}

QList<FakeLiveService::Request> FakeLiveService::livePageRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->livePageRequests;
}

QStringList FakeLiveService::violations() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->violations;
}

} // namespace varnhold::testkit

namespace varnhold::testkit {

QList<FakeLiveService::Post> FakeLiveService::livePosts() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->livePosts;
}

} // namespace varnhold::testkit

namespace varnhold::testkit {

// Replaces the answers not yet used instead of adding to them; an empty list hands the choice back
// to the posts' texts.
void FakeLiveService::setPostAnswers(const QStringList &answers)
{
    std::lock_guard lock(m_state->mutex);
    m_state->postAnswers = answers;
}

} // namespace varnhold::testkit
