#include "config/SettingsTable.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <string_view>
#include "app/FileSystem.h"
#include "app/Updater.h"
#include "config/FileSettings.h"
#include "config/XGConfig.h"
#include "json/Json.h"

using namespace Ostrel;

namespace
{
    using StringList = std::vector<std::string>;

    bool IsListenAddress(const SettingValue& value)
    {
        std::string address;
        uint16_t port = 0;
        return SettingsTable::SplitListenAddress(std::get<std::string>(value), address, port);
    }

    // As the downloader's --limit-rate reads it: a number with an optional unit letter.
    bool IsRate(const SettingValue& value)
    {
        const std::string& text = std::get<std::string>(value);
        size_t end = text.size();
        if (end > 0 && std::string("kKmMgGtT").find(text.back()) != std::string::npos)
            --end;
        const std::string number = text.substr(0, end);
        const size_t dot = number.find('.');
        auto digits = [](const std::string& part) {
            return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
        };
        return dot == std::string::npos ? digits(number)
                                        : digits(number.substr(0, dot)) && digits(number.substr(dot + 1));
    }

    // Host names as a Host header carries them; addresses are always admitted and need no entry.
    bool AreHostNames(const SettingValue& value)
    {
        const StringList& names = std::get<StringList>(value);
        return std::all_of(names.begin(), names.end(), [](const std::string& name) {
            return !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
                return std::isalnum(c) || c == '-' || c == '.';
            });
        });
    }

    // `text` with `prefix` removed from its front, when it starts with it.
    bool Consume(std::string_view& text, std::string_view prefix)
    {
        if (!text.starts_with(prefix))
            return false;
        text.remove_prefix(prefix.size());
        return true;
    }

    // A release tag as GitHub names them: a letter or digit, then letters, digits, ".", "_" and "-".
    bool IsTag(std::string_view tag)
    {
        const auto tagCharacter = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; };
        return !tag.empty() && std::isalnum(static_cast<unsigned char>(tag.front())) &&
               std::all_of(tag.begin(), tag.end(), tagCharacter);
    }

    // The part of a release folder's address after "<repository>/releases/": the latest release or
    // a tag, each with its "download" folder.
    bool IsReleaseDownloadFolder(std::string_view text)
    {
        if (text.ends_with('/'))
            text.remove_suffix(1);
        return text == "latest/download" || (Consume(text, "download/") && IsTag(text));
    }

    // The update addresses decide which programs the server runs, so a client may choose only among
    // the projects' own release folders on GitHub (for yt-dlp the latest, a tag, the nightly and
    // master builds); any other folder is written into config.json by whoever runs the server.
    // Read in one pass, since a client chooses the length.
    bool IsOfficialReleaseFolder(const SettingValue& value)
    {
        std::string_view text = std::get<std::string>(value);
        if (!Consume(text, "https://github.com/yt-dlp/yt-dlp"))
            return false;
        if (!Consume(text, "-nightly-builds"))
            Consume(text, "-master-builds");
        return Consume(text, "/releases/") && IsReleaseDownloadFolder(text);
    }

    bool IsOfficialRuntimeFolder(const SettingValue& value)
    {
        std::string_view text = std::get<std::string>(value);
        return Consume(text, "https://github.com/denoland/deno/releases/") && IsReleaseDownloadFolder(text);
    }

    bool HasNoSpaces(const std::string& text)
    {
        return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    }

    bool IsNotificationEvent(const std::string& name)
    {
        return std::find(notificationEvents.begin(), notificationEvents.end(), name) != notificationEvents.end();
    }

    bool AreNotificationEvents(const SettingValue& value)
    {
        const StringList& names = std::get<StringList>(value);
        return std::all_of(names.begin(), names.end(), IsNotificationEvent);
    }

    bool IsWebAddress(const std::string& url)
    {
        std::string lower = url.substr(0, 8);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t hostStart = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
        return hostStart > 0 && HasNoSpaces(url) && url.find_first_of("/?#", hostStart) != hostStart &&
               url.size() > hostStart;
    }

    bool AreWebhooks(const SettingValue& value)
    {
        const std::vector<Webhook>& hooks = std::get<std::vector<Webhook>>(value);
        return std::all_of(hooks.begin(), hooks.end(), [](const Webhook& hook) {
            return IsWebAddress(hook.url) && std::all_of(hook.events.begin(), hook.events.end(), IsNotificationEvent);
        });
    }

    // Apprise names its services by scheme: "tgram://...", "ntfys://...", "mailto://...".
    bool AreAppriseUrls(const SettingValue& value)
    {
        const StringList& urls = std::get<StringList>(value);
        return std::all_of(urls.begin(), urls.end(), [](const std::string& url) {
            const size_t separator = url.find("://");
            return separator != std::string::npos && separator > 0 && separator + 3 < url.size() &&
                   std::isalpha(static_cast<unsigned char>(url[0])) && HasNoSpaces(url) &&
                   std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(separator), [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '.' || c == '-';
                   });
        });
    }

    StringList StringsOf(const JsonData& json)
    {
        StringList items;
        const JsonArray& array = json.GetArrayData();
        for (std::size_t i = 0; i < array.Size(); i++)
            if (array.At(i).GetDataType() == STRING)
                items.push_back(array.At(i).GetStringData());
        return items;
    }

    JsonArray ArrayOf(const StringList& items)
    {
        JsonArray array;
        for (const std::string& item : items)
            array.Add(item);
        return array;
    }

    // Feeds are read often and without a person watching, so a client may only point them at
    // YouTube's own; a stand-in is written into config.json by whoever runs the server.
    bool IsYouTubeFeed(const SettingValue& value)
    {
        return std::get<std::string>(value) == "https://www.youtube.com/feeds/videos.xml";
    }

    // The path rules have found a readable file by then; its PEM block is checked here, so that
    // a typo does not leave the next start without a listener.
    bool HoldsPem(const SettingValue& value, std::string_view kind)
    {
        const std::string& path = std::get<std::string>(value);
        if (path.empty())
            return true;
        std::string text;
        if (!FileSystem::ReadBytes(path, text))
            return false;
        const size_t begin = text.find("-----BEGIN ");
        return begin != std::string::npos && text.find(std::string(kind) + "-----", begin) != std::string::npos;
    }

    bool IsCertificateFile(const SettingValue& value)
    {
        return HoldsPem(value, "CERTIFICATE");
    }

    bool IsPrivateKeyFile(const SettingValue& value)
    {
        return HoldsPem(value, "PRIVATE KEY");
    }

    std::vector<Setting> MakeTable()
    {
        using std::string;
        // Files and directories below are checked where they lead (PathRules), not here.
        std::vector<Setting> table = {
            {.path = "httpServer.port",
             .field = &XGConfig::httpServer.port,
             .defaultValue = string("6969"),
             .appliesAtRestart = true,
             .isValid = IsListenAddress,
             .expected = "a port from 1 to 65535, alone or after an IPv4 address (\"6969\" or \"127.0.0.1:6969\")"},
            {.path = "httpServer.rootdir",
             .field = &XGConfig::httpServer.rootdir,
             .defaultValue = string("frontend"),
             .appliesAtRestart = true,
             .pathKind = SETTING_PATH::DIRECTORY,
             .placeName = "the front-end directory"},
            {.path = "httpServer.tls_certificate",
             .field = &XGConfig::httpServer.tls_certificate,
             .defaultValue = string(""),
             .appliesAtRestart = true,
             .pathKind = SETTING_PATH::USER_FILE,
             .placeName = "the TLS certificate",
             .isValid = IsCertificateFile,
             .expected = "a PEM file the server can read that holds the certificate (\"-----BEGIN CERTIFICATE-----\"), "
                         "followed by any intermediate ones, or \"\" for plain HTTP"},
            {.path = "httpServer.tls_key",
             .field = &XGConfig::httpServer.tls_key,
             .defaultValue = string(""),
             .appliesAtRestart = true,
             .pathKind = SETTING_PATH::USER_FILE,
             .placeName = "the TLS key",
             .isValid = IsPrivateKeyFile,
             .expected = "a PEM file the server can read that holds the certificate's unencrypted private key "
                         "(\"-----BEGIN PRIVATE KEY-----\"), or \"\" for plain HTTP"},
            {.path = "httpServer.polling_rate",
             .field = &XGConfig::httpServer.polling_rate,
             .defaultValue = int32_t{100},
             .min = 1,
             .max = 10000},
            {.path = "logging.logfile_text",
             .field = &XGConfig::logging.logfile_text,
             .defaultValue = string("log.txt"),
             .pathKind = SETTING_PATH::FILE,
             .placeName = "the text log"},
            {.path = "logging.logfile_json",
             .field = &XGConfig::logging.logfile_json,
             .defaultValue = string("log.json"),
             .pathKind = SETTING_PATH::FILE,
             .placeName = "the JSON log"},
            {.path = "logging.autosave_interval",
             .field = &XGConfig::logging.autosave_interval,
             .defaultValue = int32_t{1800},
             .min = 1},
            {.path = "downloader.cachedir",
             .field = &XGConfig::downloader.cachedir,
             .defaultValue = string("dlcache"),
             .appliesAtRestart = true,
             .pathKind = SETTING_PATH::DIRECTORY,
             .placeName = "the download cache directory"},
            {.path = "downloader.max_dlrate_per_thread",
             .field = &XGConfig::downloader.max_dlrate_per_thread,
             .defaultValue = string("100M"),
             .isValid = IsRate,
             .expected = "bytes per second as a number with an optional unit K, M, G or T (\"100M\", \"1.5M\")"},
            {.path = "downloader.num_threads",
             .field = &XGConfig::downloader.num_threads,
             .defaultValue = int32_t{1},
             .min = 0,
             .max = 64},
            {.path = "downloader.update_url",
             .field = &XGConfig::downloader.update_url,
             .defaultValue = string(Updater::officialReleaseFolder),
             .isValid = IsOfficialReleaseFolder,
             .expected = "one of yt-dlp's release folders on GitHub "
                         "(\"https://github.com/yt-dlp/yt-dlp/releases/latest/download/\"); another address only in "
                         "config.json"},
            {.path = "downloader.js_runtime_url",
             .field = &XGConfig::downloader.js_runtime_url,
             .defaultValue = string(Updater::officialRuntimeFolder),
             .isValid = IsOfficialRuntimeFolder,
             .expected = "one of deno's release folders on GitHub "
                         "(\"https://github.com/denoland/deno/releases/latest/download/\"); another address only in "
                         "config.json"},
            {.path = "subscriptions.listing_size",
             .field = &XGConfig::subscriptions.listing_size,
             .defaultValue = int32_t{50},
             .min = 1,
             .max = 500},
            {.path = "subscriptions.feed_url",
             .field = &XGConfig::subscriptions.feed_url,
             .defaultValue = string("https://www.youtube.com/feeds/videos.xml"),
             .isValid = IsYouTubeFeed,
             .expected = "YouTube's feed address (\"https://www.youtube.com/feeds/videos.xml\"); another address only "
                         "in config.json"},
        };
        const std::vector<Setting> files = FileSettings();
        table.insert(table.end(), files.begin(), files.end());
        const std::vector<Setting> rest = {
            {.path = "general.show_console", .field = &XGConfig::general.show_console, .defaultValue = true},
            {.path = "access.only_allow_localhost",
             .field = &XGConfig::access.only_allow_localhost,
             .defaultValue = false},
            {.path = "access.enable_whitelist", .field = &XGConfig::access.enable_whitelist, .defaultValue = false},
            {.path = "access.whitelist",
             .field = &XGConfig::access.whitelist,
             .defaultValue = StringList{"127.0.0.1"},
             .expected = "a list of client addresses"},
            {.path = "access.allowed_hosts",
             .field = &XGConfig::access.allowed_hosts,
             .defaultValue = StringList{},
             .isValid = AreHostNames,
             .expected = "a list of host names made of letters, digits, \"-\" and \".\" (\"pelko.example.org\")"},
            {.path = "access.password_hash",
             .field = &XGConfig::access.password_hash,
             .defaultValue = string(""),
             .secret = true,
             .expected = "a password hash, made by the command \"set_password\""},
            {.path = "notifications.webhooks",
             .field = &XGConfig::notifications.webhooks,
             .defaultValue = std::vector<Webhook>{},
             .writeOnly = true,
             .isValid = AreWebhooks,
             .expected = "a list of webhooks {\"url\": an http:// or https:// address, \"events\": any of \"queued\", "
                         "\"finished\", \"failed\" and \"subscription_error\", \"secret\": a text, empty for none}"},
            {.path = "notifications.apprise_urls",
             .field = &XGConfig::notifications.apprise_urls,
             .defaultValue = StringList{},
             .writeOnly = true,
             .isValid = AreAppriseUrls,
             .expected = "a list of Apprise addresses (\"ntfys://ntfy.sh/topic\", \"tgram://bottoken/chatid\")"},
            {.path = "notifications.apprise_events",
             .field = &XGConfig::notifications.apprise_events,
             .defaultValue = StringList{"finished", "failed", "subscription_error"},
             .isValid = AreNotificationEvents,
             .expected = "a list of any of \"queued\", \"finished\", \"failed\" and \"subscription_error\""},
        };
        table.insert(table.end(), rest.begin(), rest.end());
        return table;
    }
}

const std::vector<Setting>& SettingsTable::All()
{
    static const std::vector<Setting> table = MakeTable();
    return table;
}

const Setting* SettingsTable::Find(const std::string& path)
{
    for (const Setting& setting : All())
        if (path == setting.path)
            return &setting;
    return nullptr;
}

SettingValue SettingsTable::Read(const Setting& setting)
{
    return std::visit([](auto* field) { return SettingValue(*field); }, setting.field);
}

void SettingsTable::Write(const Setting& setting, const SettingValue& value)
{
    std::visit([&value](auto* field) { *field = std::get<std::remove_pointer_t<decltype(field)>>(value); },
               setting.field);
}

bool SettingsTable::FromJson(const Setting& setting, const JsonData& json, SettingValue& value)
{
    switch (setting.field.index())
    {
    case 0:
        if (json.GetDataType() != STRING)
            return false;
        value = json.GetStringData();
        return true;
    case 1:
        if (json.GetDataType() != INT || json.GetIntData() < std::numeric_limits<int32_t>::min() ||
            json.GetIntData() > std::numeric_limits<int32_t>::max())
            return false;
        value = static_cast<int32_t>(json.GetIntData());
        return true;
    case 2:
        if (json.GetDataType() != BOOL)
            return false;
        value = json.GetBoolData();
        return true;
    case 3:
        if (json.GetDataType() != ARRAY)
            return false;
        value = StringsOf(json);
        return true;
    default:
    {
        if (json.GetDataType() != ARRAY)
            return false;
        // A webhook needs its address; what else it holds is taken when it has the right type.
        std::vector<Webhook> hooks;
        const JsonArray& array = json.GetArrayData();
        for (std::size_t i = 0; i < array.Size(); i++)
        {
            if (array.At(i).GetDataType() != JSON)
                continue;
            const JsonBlock& item = array.At(i).GetJsonData();
            if (!XGConfig::IsJsonFieldValid(item, "url", STRING))
                continue;
            Webhook hook;
            hook.url = item.Get("url").GetStringData();
            if (XGConfig::IsJsonFieldValid(item, "events", ARRAY))
                hook.events = StringsOf(item.Get("events"));
            if (XGConfig::IsJsonFieldValid(item, "secret", STRING))
                hook.secret = item.Get("secret").GetStringData();
            hooks.push_back(hook);
        }
        value = hooks;
        return true;
    }
    }
}

JsonData SettingsTable::ToJson(const SettingValue& value)
{
    switch (value.index())
    {
    case 0:
        return JsonData(std::get<std::string>(value));
    case 1:
        return JsonData(std::get<int32_t>(value));
    case 2:
        return JsonData(std::get<bool>(value));
    case 3:
        return JsonData(ArrayOf(std::get<StringList>(value)));
    default:
    {
        JsonArray array;
        for (const Webhook& hook : std::get<std::vector<Webhook>>(value))
        {
            JsonBlock item;
            item.Set("url") = hook.url;
            item.Set("events") = ArrayOf(hook.events);
            item.Set("secret") = hook.secret;
            array.Add(item);
        }
        return JsonData(array);
    }
    }
}

SettingValue SettingsTable::Shown(const Setting& setting, const SettingValue& value)
{
    if (!setting.writeOnly)
        return value;
    SettingValue shown = value;
    // An empty secret stays empty: the page tells "none set" from "set".
    if (auto* items = std::get_if<StringList>(&shown))
        for (std::string& item : *items)
            item = maskedText;
    if (auto* hooks = std::get_if<std::vector<Webhook>>(&shown))
        for (Webhook& hook : *hooks)
            if (!hook.secret.empty())
                hook.secret = maskedText;
    return shown;
}

bool SettingsTable::KeepStoredSecrets(const Setting& setting, SettingValue& sent, const SettingValue& stored)
{
    if (!setting.writeOnly || sent.index() != stored.index())
        return true;
    if (auto* items = std::get_if<StringList>(&sent))
    {
        const StringList& storedItems = std::get<StringList>(stored);
        for (std::size_t i = 0; i < items->size(); i++)
            if ((*items)[i] == maskedText)
            {
                if (i >= storedItems.size())
                    return false;
                (*items)[i] = storedItems[i];
            }
        // An empty item removes the stored one at its place while the masks after it keep theirs.
        std::erase(*items, std::string());
    }
    if (auto* hooks = std::get_if<std::vector<Webhook>>(&sent))
        for (Webhook& hook : *hooks)
        {
            if (hook.secret != maskedText)
                continue;
            const auto& storedHooks = std::get<std::vector<Webhook>>(stored);
            const auto same = std::find_if(storedHooks.begin(), storedHooks.end(),
                                           [&hook](const Webhook& other) { return other.url == hook.url; });
            if (same == storedHooks.end() || same->secret.empty())
                return false;
            hook.secret = same->secret;
        }
    return true;
}

std::string SettingsTable::JsonTypeName(const Setting& setting)
{
    static const JSON_DATA_TYPE types[] = {STRING, INT, BOOL, ARRAY, ARRAY};
    return JsonDataType2String(types[setting.field.index()]);
}

std::string SettingsTable::Expected(const Setting& setting)
{
    if (*setting.expected != '\0')
        return setting.expected;
    switch (setting.field.index())
    {
    case 0:
        return setting.pathKind == SETTING_PATH::NONE ? "a string" : "a relative path inside the working directory";
    case 1:
        return "a whole number from " + std::to_string(setting.min) + " to " + std::to_string(setting.max);
    case 2:
        return "true or false";
    case 3:
        return "a list of strings";
    default:
        return "a list of objects";
    }
}

bool SettingsTable::IsAcceptable(const Setting& setting, const SettingValue& value)
{
    if (value.index() != setting.field.index())
        return false;
    if (value.index() == 1 && (std::get<int32_t>(value) < setting.min || std::get<int32_t>(value) > setting.max))
        return false;
    return setting.isValid == nullptr || setting.isValid(value);
}

bool SettingsTable::SplitListenAddress(const std::string& text, std::string& address, uint16_t& port)
{
    std::string portText = text;
    address.clear();
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos)
    {
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        in_addr parsed{};
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
            return false;
    }
    const auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    if (portText.empty() || portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit))
        return false;
    const unsigned long number = std::stoul(portText);
    if (number < 1 || number > 65535)
        return false;
    port = static_cast<uint16_t>(number);
    return true;
}
