#pragma once

#include "util/types.h"

// Owns the place of the product index: the newest regular release's product entries, which every successful load
// of the release index leaves in the data folder (apart from the download cache's own copy of the index).
class ProductIndex {
public:
    fs::path getPath() const;
};
