#pragma once
// The graphical half of the program: the libadwaita application, its
// start-up (fonts, theme, icons, actions) and activation.
#include <gtk/gtk.h>

namespace tarn_vault::app {

// True only for "1", "true", "TRUE" and "yes".
bool env_flag(const char* name);

// Adds "quit", "about" and "open-solscan" to the application.
void install_actions(GtkApplication* app);
// Ctrl+Q, F1 and Ctrl+L for "quit", "about" and "lock"; the wallet window
// gives its dialogs the lock key too.
void install_accels(GtkApplication* app);
void show_about(GtkApplication* app);

// Creates and runs the application with the process's own arguments; its exit status.
int run(int argc, char** argv);

}  // namespace tarn_vault::app
