/*
 * GTK is initialised once and the result is kept; closeDialog drains pending events after
 * destroying the dialog.
 */
#include "linux/system/gtkinit.h"

#include <gtk/gtk.h>

bool initGtk() {
    static const bool available = gtk_init_check(nullptr, nullptr);
    return available;
}

void closeDialog(GtkWidget* dialog) {
    gtk_widget_destroy(dialog);
    while (gtk_events_pending())
        gtk_main_iteration();
}
