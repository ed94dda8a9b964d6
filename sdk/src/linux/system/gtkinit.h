#pragma once

#include <gtk/gtk.h>

// Initialises GTK on first need (main thread only); false when there is no display to use.
bool initGtk();

// Destroys a modal dialog and lets it vanish from the screen before the caller goes on.
void closeDialog(GtkWidget* dialog);
