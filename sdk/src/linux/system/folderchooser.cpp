/*
 * Shows a modal GTK folder chooser and returns the chosen local folder. It returns an empty path
 * when GTK has no display, the dialog is cancelled, or no filename comes back. A non-null parent
 * is cast to a GtkWindow, and startFolder is used only if it is an existing directory.
 */
#include "system/platform.h"

#include "linux/system/gtkinit.h"
#include "util/stringutil.h"
#include <boost/filesystem/operations.hpp>
#include <gtk/gtk.h>

fs::path chooseFolder(const std::wstring& title, const fs::path& startFolder, void* parentWindow) {
    if (!initGtk())
        return {};
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        toUtf8(title).c_str(), parentWindow ? GTK_WINDOW(parentWindow) : nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        "_Cancel", GTK_RESPONSE_CANCEL, "Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (fs::is_directory(startFolder))
        gtk_file_chooser_set_current_folder(chooser, startFolder.c_str());

    fs::path chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // gtk_file_chooser_get_filename returns a newly allocated string or null. It is copied
        // into the path and then freed.
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            chosen = name;
            g_free(name);
        }
    }
    closeDialog(dialog);
    return chosen;
}
