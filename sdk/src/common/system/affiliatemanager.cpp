/*
 * Decides the affiliate code at start-up and keeps it in the affiliate file. init takes the first
 * argument wrapped in parentheses and saves it. Otherwise it loads the file if anything is at its
 * path, or saves an empty code to create it. save and load report failures only as warnings, and a
 * failed load leaves the code empty.
 */
#include "system/affiliatemanager.h"

#include "system/systempaths.h"
#include "util/fileutil.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <exception>

void AffiliateManager::init(const std::vector<std::wstring>& arguments) {
    for (const std::wstring& argument : arguments) {
        if (startsWith(argument, L"(") && endsWith(argument, L")")) {
            // The parentheses are stripped, e.g. "(abc)" gives "abc", while "()" gives an empty
            // code that still overwrites the file.
            code = argument.substr(1, argument.size() - 2);
            save();
            return;
        }
    }
    boost::system::error_code ignored;
    // symlink_status counts a dangling link as present, so load runs and its failure clears the
    // code instead of the file being rewritten.
    if (fs::exists(fs::symlink_status(getSystemPaths().getAffiliateFilePath(), ignored))) {
        load();
    } else {
        code.clear();
        save();
    }
}

void AffiliateManager::save() {
    try {
        const fs::path path = getSystemPaths().getAffiliateFilePath();
        fs::ofstream out;
        out.exceptions(std::ios::failbit | std::ios::badbit);
        out.open(path, std::ios::binary | std::ios::trunc);
        // Permissions are relaxed right after the file is created, before the code is written into
        // it.
        relaxPermissions(path);
        writeString(code, out);
        out.close();
    } catch (const std::exception& e) {
        logWarning(L"Could not save affiliate file: ", e.what());
    }
}

void AffiliateManager::load() {
    try {
        fs::ifstream in;
        in.exceptions(std::ios::failbit | std::ios::badbit);
        in.open(getSystemPaths().getAffiliateFilePath(), std::ios::binary);
        code = readString(in, 0);
    } catch (const std::exception& e) {
        logWarning(L"Could not load affiliate file: ", e.what());
        code.clear();
    }
}
