/*
 * Shows warnings and errors as modal GTK dialogs. When console alerts are switched on or GTK has
 * no display, it writes them to standard error and the log instead. An error alert carries a
 * hidden, scrolled full-text pane that "Show Details" toggles, and a button that copies that text.
 * Its dialog runs in a loop until some other response ends it. Each dialog is closed through
 * closeDialog, so it is gone from the screen before the caller goes on.
 */
#include "system/platform.h"

#include "linux/system/clipboard.h"
#include "linux/system/gtkinit.h"
#include "system/resource.h"
#include "util/log.h"
#include "util/stringutil.h"
#include <atomic>
#include <gtk/gtk.h>
#include <iostream>

namespace {

// Atomic, so setConsoleAlerts may be called from any thread. It is read before each alert.
std::atomic<bool> consoleAlerts{false};

// Alerts that nobody could answer go to the console.
bool canShowDialog() {
    // The flag is tested first, so with console alerts on, GTK is never initialised here.
    return !consoleAlerts && initGtk();
}

// Positive ids for the custom buttons. GTK's own ids, such as GTK_RESPONSE_OK and the one for
// closing the window, are negative, so they reach the loop's break.
enum AlertResponse { showDetailsResponse = 1, copyResponse = 2 };

// Without a display nobody could answer: the texts go to standard error and the log instead.
void writeToConsole(const std::wstring& title, const std::wstring& text) {
    std::cerr << toUtf8(title) << "\n" << toUtf8(text) << std::endl;
    logWarning(title + L"\n" + text);
}

// The children are shown once, then the pane is hidden and marked no-show-all. A later show-all on
// the dialog therefore leaves it hidden, and toggleDetails only has to flip the pane's own
// visibility.
GtkWidget* detailsView(const std::wstring& fullText) {
    GtkWidget* text = gtk_text_view_new();
    gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(text), FALSE);
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(text)), toUtf8(fullText).c_str(), -1);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
    gtk_container_add(GTK_CONTAINER(scroll), text);
    // Width 300 and height 0 while hidden; toggleDetails gives it 80 when shown.
    gtk_widget_set_size_request(scroll, 300, 0);
    gtk_widget_show_all(scroll);
    gtk_widget_set_no_show_all(scroll, TRUE);
    gtk_widget_hide(scroll);
    return scroll;
}

void setAlertIcon(GtkWidget* dialog) {
    const Resource* icon = Resource::get(L"winicons/mac.icns");
    // Without icon bytes the dialog keeps GTK's default image.
    if (icon->data.empty())
        return;
    GBytes* bytes = g_bytes_new(icon->data.data(), icon->data.size());
    GIcon* gicon = g_bytes_icon_new(bytes);
    GtkWidget* image = gtk_image_new_from_gicon(gicon, GTK_ICON_SIZE_DIALOG);
    // The image holds its own reference to the icon, so both local references can be dropped here.
    g_object_unref(gicon);
    g_bytes_unref(bytes);
    gtk_widget_show(image);
    // gtk_message_dialog_set_image is deprecated in GTK 3. The macros silence that warning for
    // this call only.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

void toggleDetails(GtkWidget* dialog, GtkWidget* details) {
    const bool show = !gtk_widget_get_visible(details);
    gtk_widget_set_size_request(details, 300, show ? 80 : 0);
    gtk_widget_set_visible(details, show);
    // Asking for 1x1 makes the window shrink to the smallest size that fits, so hiding the details
    // gives the space back.
    gtk_window_resize(GTK_WINDOW(dialog), 1, 1);
}

} // namespace

void setConsoleAlerts(bool enabled) {
    consoleAlerts = enabled;
}

void showAlert(const std::wstring& message, const std::wstring& informative) {
    if (!canShowDialog()) {
        writeToConsole(message, informative);
        return;
    }
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                               toUtf8(message).c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", toUtf8(informative).c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", GTK_RESPONSE_OK);
    // The response is not used: any answer, including closing the window, ends the alert.
    gtk_dialog_run(GTK_DIALOG(dialog));
    closeDialog(dialog);
}

void showErrorAlert(const Error& error) {
    const ErrorText text = error.describe();
    if (!canShowDialog()) {
        writeToConsole(L"Error", text.fullText);
        return;
    }
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", "Error");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", toUtf8(text.message).c_str());
    GtkWidget* details = detailsView(text.fullText);
    // Packed at the end of the message area, below the secondary text.
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), details, TRUE, TRUE, 0);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Ok", GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Show Details", showDetailsResponse);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Copy to Clipboard", copyResponse);
    setAlertIcon(dialog);
    // "Show Details" and "Copy to Clipboard" keep the alert open; only "Ok" (or closing it) ends it.
    for (;;) {
        const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (response == showDetailsResponse)
            toggleDetails(dialog, details);
        else if (response == copyResponse)
            setClipboardText(text.fullText);
        else
            break;
    }
    closeDialog(dialog);
}
