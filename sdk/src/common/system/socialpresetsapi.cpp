/*
 * Builds the process's one presets-service client and keeps its token equal to the current session
 * id. initSocialPresetsApi reads both base addresses, creates the instance, subscribes
 * followSession to the session's changed event and copies the present id at once, so each later
 * change copies it again. shutdownSocialPresetsApi drops the subscription first and the instance
 * after it.
 */
#include "system/socialpresetsapi.h"

#include "system/session.h"
#include "system/systempaths.h"
#include "util/eventtokenprovider.h"
#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <utility>

namespace socialapi {
namespace {

const std::wstring builtInApiUrl = L"https://presets.quorvandel.com/api";
const std::wstring builtInDownloadUrl = L"https://presets-download.quorvandel.com";

ptr<SocialPresetsApi> instance;
EventTokenProvider sessionListener;

// The rest of the first line of "cloud.txt" that begins with key, taken as it stands; else builtIn.
std::wstring readCloudSetting(const std::string& key, const std::wstring& builtIn) {
    const fs::path path = getSystemPaths().dataFolder / "cloud.txt";
    boost::system::error_code ignored;
    // A missing path, or one whose status cannot be read, gives builtIn without throwing; a link
    // whose target is gone passes this check and then fails at open.
    if (!fs::exists(fs::symlink_status(path, ignored)))
        return builtIn;
    fs::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return builtIn;
    // Only the first line starting with key counts, and its rest is not trimmed: with key "api=",
    // the line "api=x" gives "x", while a CRLF file keeps the trailing carriage return in the
    // value.
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key))
            return fromUtf8(line.substr(key.size()));
    }
    return builtIn;
}

void followSession() {
    // Skipped when there is no session, or after shutdown has cleared instance.
    if (ptr<Session> session = getSession(); session && instance)
        instance->setToken(session->id);
}

} // namespace

SocialPresetsApi::SocialPresetsApi(std::wstring apiUrl, std::wstring downloadUrl)
    : apiUrl(std::move(apiUrl)), downloadUrl(std::move(downloadUrl)), boundary(L"fc19e45f-2080-47f4-8e43-0a59b5c5fe8d"),
      boundaryDelimiter(L"--" + boundary) {}

void SocialPresetsApi::setToken(std::wstring newToken) {
    token = std::move(newToken);
}

void initSocialPresetsApi() {
    std::wstring api = readApiUrl();
    std::wstring download = readDownloadUrl();
    instance = boost::make_shared<SocialPresetsApi>(std::move(api), std::move(download));
    ptr<Session> session = getSession();
    session->changed.then(sessionListener.getToken(), followSession);
    instance->setToken(session->id);
}

void shutdownSocialPresetsApi() {
    // Dropping the subscription first means no session change can reach followSession once the
    // instance is gone.
    sessionListener.resetToken();
    instance.reset();
}

ptr<SocialPresetsApi> getSocialPresetsApi() {
    return instance;
}

std::wstring readApiUrl() {
    return readCloudSetting("api=", builtInApiUrl);
}

std::wstring readDownloadUrl() {
    return readCloudSetting("download=", builtInDownloadUrl);
}

} // namespace socialapi
