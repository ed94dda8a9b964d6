#include "graphics/skgraphics.h"
#include "graphics/skfont.h"

#include <fontconfig/fontconfig.h>

void SkGraphics::Init() {
    FcInit();
    SkFont(); // reads the system's font list and opens the default typeface
}
