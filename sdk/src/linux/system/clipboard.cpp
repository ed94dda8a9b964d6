#include "linux/system/clipboard.h"

#include "linux/system/gtkinit.h"
#include "util/stringutil.h"
#include <gtk/gtk.h>

bool setClipboardText(const std::wstring& text) {
    if (!initGtk())
        return false;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const std::string utf8 = toUtf8(text);
    gtk_clipboard_set_text(clipboard, utf8.c_str(), static_cast<gint>(utf8.size()));
    // Hand the text to a clipboard manager, so that it outlives this process.
    gtk_clipboard_store(clipboard);
    return true;
}
