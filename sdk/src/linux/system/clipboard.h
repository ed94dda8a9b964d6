#pragma once

#include <string>

// Puts the text on the CLIPBOARD selection; false when there is no display.
bool setClipboardText(const std::wstring& text);
