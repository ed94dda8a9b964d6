/*
 * Keeps each loaded resource as a heap object in a list searched by name from the newest entry;
 * the pointers handed out stay valid as the list grows, until cleanupResources empties it.
 */
#include "system/resource.h"

#include "system/systempaths.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <list>
#include <memory>
#include <utility>

namespace {

fs::path resourceFolder;
// Newest first.
std::list<std::pair<std::wstring, std::unique_ptr<Resource>>> cache;

// Opening at the end lets tellg give the size; a file that cannot be opened or measured, or has
// zero size (only logged), leaves data empty.
void load(Resource& resource) {
    fs::ifstream in(resourceFolder / toUtf8(resource.name), std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (!in || size < 0)
        return;
    in.seekg(0);
    if (size < 1) {
        logWarning(L"Trying to load zero size resource: '" + resource.name + L"'");
        return;
    }
    resource.data.resize(static_cast<size_t>(size));
    in.read(resource.data.data(), size);
}

} // namespace

// A failed load is cached as well, so the file is not looked at again for that name.
Resource* Resource::get(const std::wstring& name) {
    for (const auto& [cachedName, resource] : cache)
        if (cachedName == name)
            return resource.get();
    auto resource = std::make_unique<Resource>();
    resource->name = name;
    load(*resource);
    cache.emplace_front(name, std::move(resource));
    return cache.front().second.get();
}

bool Resource::exists(const std::wstring& name) {
    boost::system::error_code ec;
    return fs::is_regular_file(fs::status(resourceFolder / toUtf8(name), ec));
}

void initResourceFolder() {
    // For /App/Contents/MacOS/app this gives /App/Contents/Resources.
    resourceFolder = fs::path(getExecutablePath()).parent_path().parent_path() / "Resources";
}

void cleanupResources() {
    cache.clear();
}
