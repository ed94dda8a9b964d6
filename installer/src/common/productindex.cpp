/*
 * Places the product index as index.json directly in the system paths' data folder.
 */
#include "common/productindex.h"

#include "system/systempaths.h"

fs::path ProductIndex::getPath() const {
    return getSystemPaths().dataFolder / "index.json";
}
