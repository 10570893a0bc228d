// Compiled with the logic library's include paths only; it must not find the toolkit.
#include <gtk/gtk.h>

int logicLayerProbe() { return GTK_MAJOR_VERSION; }
