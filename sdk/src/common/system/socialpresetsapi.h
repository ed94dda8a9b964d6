#pragma once

#include "util/types.h"
#include <string>

namespace socialapi {

// The client of the online presets service: its two base addresses (the data folder's "cloud.txt" may override
// them), the multipart boundary and the session token, which follows the process's session id.
class SocialPresetsApi {
public:
    SocialPresetsApi(std::wstring apiUrl, std::wstring downloadUrl);

    void setToken(std::wstring token);

    std::wstring apiUrl;
    std::wstring downloadUrl;
    std::wstring boundary;
    std::wstring boundaryDelimiter;
    std::wstring token;
};

// Creates the process's client and keeps its token in step with the session of initSession, which must exist.
void initSocialPresetsApi();
void shutdownSocialPresetsApi();
ptr<SocialPresetsApi> getSocialPresetsApi();

std::wstring readApiUrl();
std::wstring readDownloadUrl();

} // namespace socialapi
