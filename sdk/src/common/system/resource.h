#pragma once

#include "util/types.h"
#include <string>

// A file of the application bundle's "Contents/Resources" folder, read whole on first use and kept
// for the rest of the run. Main thread only.
class Resource {
public:
    virtual ~Resource() = default;

    // The cached resource of that name, loaded first when needed; never null, valid until
    // cleanupResources. A missing or unreadable file gives empty data, and stays empty.
    static Resource* get(const std::wstring& name);
    // Whether the name is a regular file in the resource folder; loads nothing.
    static bool exists(const std::wstring& name);

    std::string data;
    std::wstring name;
};

// The resource folder: the running executable's parent's parent / "Resources".
void initResourceFolder();
void cleanupResources();
