#pragma once
// The login cookies read straight from a browser's own cookie store, so a user need not
// export a cookies.txt by hand: `--cookies-from-browser BROWSER[:PROFILE]`.
//
// firefox   ~/.mozilla/firefox: profiles.ini names the profiles; a profile's cookies.sqlite
//           holds the values in the clear.
// chromium  $XDG_CONFIG_HOME/chromium (default ~/.config/chromium), chrome the same under
//           google-chrome: "Local State" names the profiles; a profile's Cookies (or
//           Network/Cookies) database holds the values encrypted (see ChromiumKeys).
//
// The database is copied (with its write-ahead log) into a private temporary folder and the
// copy opened read-only, so a running browser's lock does not matter and the browser's
// files are never touched. Only the cookies of the service's domain and its subdomains are
// read; they stay in memory. A value that cannot be decrypted is left out and counted, never
// guessed. Nothing here prints a cookie's value.

#include "NetscapeCookies.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

// Where the browsers keep their profiles; fromEnvironment() reads HOME and XDG_CONFIG_HOME.
struct BrowserFolders {
    QString home;
    QString configHome;
    static BrowserFolders fromEnvironment();
};

struct BrowserProfile {
    QString browser; // "firefox", "chromium", "chrome"
    QString name; // the profile's name as the browser shows it
    QString folder; // the profile's folder
    bool isDefault = false; // the one taken when no profile is named
    // The option's value that selects this profile: "BROWSER:NAME".
    QString optionValue() const { return browser + QLatin1Char(':') + name; }
};

// The browsers we read and the words of the option that name them.
QStringList supportedBrowsers();

// Every profile found that holds a cookie database, browser by browser, the default one of
// each browser first (for the window's "Log in with" pop-up).
QList<BrowserProfile> findBrowserProfiles(const BrowserFolders &folders = BrowserFolders::fromEnvironment());

// How Chromium-based browsers on Linux encrypt a cookie's value: AES-128-CBC with a key made
// by PBKDF2-HMAC-SHA1 from a password, the salt below and one iteration, and an IV of 16
// spaces. A value marked "v10" uses a password built into the browsers, the same on every
// machine (it hides nothing: it is what those browsers use when no keyring is there); "v11"
// uses a password the browser keeps in the desktop keyring (the Secret Service, read through
// libsecret). These are the browsers' own fixed values; changing them only breaks reading.
struct ChromiumKeys {
    static constexpr const char *kBuiltInPassword = "peanuts";
    static constexpr const char *kSalt = "saltysalt";
    static constexpr int kIterations = 1;
    static constexpr int kKeyBytes = 16;

    QByteArray builtInPassword = kBuiltInPassword;
    // The keyring's password; nullopt: looked up in the keyring when a "v11" value needs it.
    std::optional<QByteArray> keyringPassword;
};

struct BrowserCookies {
    QList<NetscapeCookie> cookies;
    int undecryptable = 0; // values left out because they could not be decrypted
    QString undecryptableReason; // why, for the first of them
};

// The cookies of `domain` and its subdomains in the profile `option` names
// ("BROWSER[:PROFILE]"); nullopt with `error` set when the option names no browser or
// profile found, or the database cannot be read.
std::optional<BrowserCookies> readBrowserCookies(const QString &option, const QString &domain, QString *error,
                                                 const BrowserFolders &folders = BrowserFolders::fromEnvironment(),
                                                 const ChromiumKeys &keys = {});

// The plain text of one Chromium cookie value, as stored for `hostKey` in a database of
// `metaVersion`; nullopt with `error` set when it cannot be decrypted. `keys` fills in the
// keyring's password once it has been looked up.
std::optional<QByteArray> decryptChromiumValue(const QByteArray &encrypted, const QByteArray &hostKey, int metaVersion,
                                               const QString &browser, ChromiumKeys &keys, QString *error);

} // namespace varnhold
