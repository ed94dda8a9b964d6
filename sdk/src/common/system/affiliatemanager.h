#pragma once

#include <string>
#include <vector>

// The affiliate code handed on to the account server and the web shop. A start that brings an argument in
// parentheses sets it; the data folder's "affiliate" file keeps it for later starts without one.
class AffiliateManager {
public:
    AffiliateManager() = default;

    void init(const std::vector<std::wstring>& arguments);
    void save();
    void load();

    std::wstring code;
};
