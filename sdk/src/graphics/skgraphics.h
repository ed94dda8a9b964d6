#pragma once

class SkGraphics {
public:
    // Prepares the font libraries; everything else initialises itself on first use, so calling it is optional.
    static void Init();
};
