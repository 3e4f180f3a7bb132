// The baseline of start_bench: the least GTK 4 program with a window, built
// beside velkin with the same compiler and flags. "--version" prints one line
// and ends, as velkin's does. Otherwise it opens a 1366 x 768 window whose
// drawing area fills itself and shows one line of text with pango, reports
// its first drawn frame as velkin's window does (a line written to the
// descriptor VELKIN_FIRST_FRAME_FD names) and runs until it is closed.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Draw(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer) {
  cairo_set_source_rgb(cr, 0.95, 0.95, 0.95);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_text(layout, "velkin", -1);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, 20, 20);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (const char* fd = std::getenv("VELKIN_FIRST_FRAME_FD"); fd && *fd) {
    static const char kLine[] = "first frame\n";
    [[maybe_unused]] const ssize_t n = write(std::atoi(fd), kLine, sizeof(kLine) - 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("velkin_minimal_gtk 1\n");
    return 0;
  }
  if (!gtk_init_check()) return 2;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "velkin_minimal_gtk");
  gtk_window_set_default_size(GTK_WINDOW(window), 1366, 768);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), Draw, nullptr, nullptr);
  gtk_window_set_child(GTK_WINDOW(window), area);
  bool closed = false;
  g_signal_connect_swapped(window, "destroy", G_CALLBACK(+[](bool* c) { *c = true; }), &closed);
  gtk_window_present(GTK_WINDOW(window));
  while (!closed) g_main_context_iteration(nullptr, TRUE);
  return 0;
}
